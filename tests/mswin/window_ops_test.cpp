// Window states, custom frames, timers, nested loops and dialogs.
#include "html/dom/document.h"
#include "html/view/posted_event.h"
#include "mswin/window_controls.h"
#include "platform/comdlg32.h"
#include "tests/mswin/window_fixture.h"

namespace mswin_test {
namespace {

// These read the live style bits from the window system, not the engine's idea of them. The cast
// makes the signed LONG comparable with the WS_ masks.
DWORD style_of(HWND h) { return DWORD(GetWindowLongW(h, GWL_STYLE)); }
DWORD ex_style_of(HWND h) { return DWORD(GetWindowLongW(h, GWL_EXSTYLE)); }

// Takes one window through minimized, maximized, full screen, shown and hidden, comparing the
// engine's state with the native styles and with what the driver presents. Each step starts from
// the one before, so the order is part of the test.
TEST_F(window_test, states_follow_the_window) {
  tool::handle<recording_window> w = make();
  HWND h = w->handle();
  EXPECT_EQ(w->get_window_state(), mswin::STATE_SHOWN);
  ASSERT_TRUE(w->change_state(mswin::STATE_MINIMIZED));
  driver.pump();
  EXPECT_EQ(w->get_window_state(), mswin::STATE_MINIMIZED);
  EXPECT_TRUE(w->is_iconic());
  using shown = platform::window_backend::window_state;
  EXPECT_EQ(driver.presented(h).state, shown::minimized);
  // A minimised window reports its restored place.
  EXPECT_EQ(w->get_window_pos(), gool::point(100, 100));
  ASSERT_TRUE(w->change_state(mswin::STATE_MAXIMIZED));
  driver.pump();
  EXPECT_EQ(w->get_window_state(), mswin::STATE_MAXIMIZED);
  EXPECT_FALSE(w->is_iconic());
  EXPECT_EQ(driver.presented(h).state, shown::maximized);
  // Full screen takes the frame and makes the window topmost; back to
  // normal restores both.
  const DWORD before = style_of(h);
  ASSERT_TRUE(w->change_state(mswin::STATE_FULL_SCREEN));
  driver.pump();
  EXPECT_EQ(w->get_window_state(), mswin::STATE_FULL_SCREEN);
  EXPECT_TRUE(style_of(h) & WS_POPUP);
  EXPECT_FALSE(style_of(h) & WS_CAPTION);
  EXPECT_TRUE(ex_style_of(h) & WS_EX_TOPMOST);
  EXPECT_EQ(driver.presented(h).state, shown::full_screen);
  ASSERT_TRUE(w->change_state(mswin::STATE_SHOWN));
  driver.pump();
  EXPECT_EQ(driver.presented(h).state, shown::normal);
  EXPECT_EQ(w->get_window_state(), mswin::STATE_SHOWN);
  // WS_OVERLAPPEDWINDOW is several bits. Comparing the masked value with the mask asks for all of
  // them, where a plain truth test would pass with one.
  EXPECT_EQ(style_of(h) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(style_of(h) & WS_POPUP, before & WS_POPUP);
  EXPECT_FALSE(ex_style_of(h) & WS_EX_TOPMOST);
  ASSERT_TRUE(w->change_state(mswin::STATE_HIDDEN));
  driver.pump();
  EXPECT_EQ(w->get_window_state(), mswin::STATE_HIDDEN);
  // The state is also written to the root element as an attribute, where selectors and script can
  // see it.
  EXPECT_EQ(w->root->attributes.get(html::attribute_id("window-state")).chars(), tool::wchars(u"hidden"));
}

TEST_F(window_test, custom_frames_change_and_restore_the_styles) {
  // The page has a minimize role and no maximize role, which is why the custom frame is expected
  // to have WS_MINIMIZEBOX but not WS_MAXIMIZEBOX.
  tool::handle<recording_window> w = make("<html><body><div role=window-minimize/></body></html>");
  HWND h = w->handle();
  // This bit is set from outside the engine, so the test can see that a frame change keeps it and
  // does not rebuild the extended style from nothing.
  SetWindowLongW(h, GWL_EXSTYLE, LONG(ex_style_of(h) | WS_EX_APPWINDOW));
  const DWORD style = style_of(h), ex_style = ex_style_of(h);
  ASSERT_TRUE(w->change_frame(1));
  EXPECT_EQ(w->get_window_frame(), 1);
  EXPECT_FALSE(style_of(h) & WS_CAPTION);
  EXPECT_FALSE(style_of(h) & WS_THICKFRAME);
  EXPECT_TRUE(style_of(h) & WS_POPUP);
  EXPECT_TRUE(style_of(h) & WS_MINIMIZEBOX);
  EXPECT_FALSE(style_of(h) & WS_MAXIMIZEBOX);
  EXPECT_TRUE(ex_style_of(h) & WS_EX_LAYERED);
  EXPECT_TRUE(ex_style_of(h) & WS_EX_APPWINDOW);
  // Going straight from type 1 to type 2 must drop the layered bit, without a stop at the standard
  // frame.
  ASSERT_TRUE(w->change_frame(2));
  EXPECT_FALSE(ex_style_of(h) & WS_EX_LAYERED);
  ASSERT_TRUE(w->change_frame(0));
  EXPECT_EQ(w->get_window_frame(), 0);
  // Whole style words are compared here, not single bits: after two custom types the window must
  // be exactly as it was before the first.
  EXPECT_EQ(style_of(h), style);
  EXPECT_EQ(ex_style_of(h), ex_style);
  // "extended" keeps the styles.
  ASSERT_TRUE(w->change_frame(4));
  EXPECT_EQ(style_of(h), style);
  // As the styles still describe a standard frame, the extended type has to take over the client
  // area calculation; handled turning true shows that it does.
  bool handled = false;
  (void)w->on_nc_calc_size(true, 0, handled);
  EXPECT_TRUE(handled);
  ASSERT_TRUE(w->change_frame(0));
  // The attribute reaches the window through the root's parameters.
  (void)w->root->set_attribute(html::attribute_id("window-frame"), tool::wchars(u"solid"), w.ptr());
  w->update_caption_and_icon(w->root.ptr());
  // The frame was put back to 0 just before, so the 2 can only come from the attribute value
  // "solid".
  EXPECT_EQ(w->get_window_frame(), 2);
}

// Without a compositor there is no frame extension: every frame type
// answers false, and changing the frame still works.
TEST_F(window_test, a_glass_frame_needs_the_compositors_frame_extension) {
  tool::handle<recording_window> w = make();
  for (int32_t type = 0; type <= 4; ++type)
    for (bool flag : {false, true}) EXPECT_FALSE(w->set_glass_frame(type, flag)) << type << " " << flag;
  EXPECT_TRUE(w->change_frame(3));
  EXPECT_EQ(w->get_window_frame(), 3);
}

TEST_F(window_test, a_custom_frame_hit_test_without_answers_keeps_sizing_only_when_resizable) {
  tool::handle<recording_window> w = make();
  ASSERT_TRUE(w->change_frame(2));
  RECT r{};
  GetWindowRect(w->handle(), &r);
  // The hit test takes screen coordinates packed as in WM_NCHITTEST, y in the high 16 bits and x
  // in the low. For a window at (100, 100) of 400 by 300 the centre is x 300, y 250. The uint16_t
  // casts keep the sign of a negative coordinate out of the other half.
  const LPARAM centre = LPARAM((uint32_t(uint16_t((r.top + r.bottom) / 2)) << 16) | uint16_t((r.left + r.right) / 2));
  bool handled = false;
  EXPECT_EQ(w->hit_test_frame(0, centre, handled), HTCLIENT);
  EXPECT_TRUE(handled);
  // The standard frame leaves the hit test to the system.
  ASSERT_TRUE(w->change_frame(0));
  (void)w->hit_test_frame(0, centre, handled);
  // handled is still true from the custom frame's answer, so the call itself must have written
  // false.
  EXPECT_FALSE(handled);
}

// The custom frame answers the non-client hit test from the document's
// roles: resize borders and corners first, then icon and caption.
TEST_F(window_test, a_custom_frame_answers_the_hit_test_from_roles) {
  tool::handle<recording_window> w = make(
      "<html window-resizable=8><body style='margin:0'>"
      "<div role=window-caption style='height:40px'><span role=window-icon style='display:inline-block;"
      "width:30px;height:30px;margin:10px'/></div>page</body></html>");
  ASSERT_TRUE(w->change_frame(2));
  // Takes a point in client coordinates and converts it to the screen coordinates the hit test
  // expects. It also checks that each point was answered by the frame and not left to the system.
  auto at = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(w->handle(), &p);
    bool handled = false;
    const LRESULT code = w->hit_test_frame(0, LPARAM((uint32_t(uint16_t(p.y)) << 16) | uint16_t(p.x)), handled);
    EXPECT_TRUE(handled);
    return code;
  };
  // The points assume a client area of 400 by 300. (395, 5) is 5 pixels from both the right and
  // the top edge, so the corner wins over either side. The icon covers 10 to 40 in both
  // directions, so (25, 25) lies in icon and caption at once and the icon wins. (200, 150) is
  // below the 40 pixel caption.
  const struct {
    int x, y;
    LRESULT code;
  } cases[] = {
      {1, 1, HTTOPLEFT},    {200, 2, HTTOP},        {395, 5, HTTOPRIGHT}, {2, 150, HTLEFT},
      {397, 150, HTRIGHT},  {2, 295, HTBOTTOMLEFT}, {200, 297, HTBOTTOM}, {398, 298, HTBOTTOMRIGHT},
      {200, 20, HTCAPTION}, {25, 25, HTSYSMENU},    {200, 150, HTCLIENT},
  };
  for (const auto& c : cases) EXPECT_EQ(at(c.x, c.y), c.code) << c.x << "," << c.y;
  // A fixed window has no resize borders: the caption reaches the edge.
  w->set_window_resizable(false);
  // The same two points gave HTTOP and HTLEFT while the window could be resized.
  EXPECT_EQ(at(200, 2), HTCAPTION);
  EXPECT_EQ(at(2, 150), HTCLIENT);
}

TEST_F(window_test, many_pending_items_flush_through_the_idle_message) {
  tool::handle<recording_window> w = make();
  driver.advance(50);
  driver.pump();
  // Loading the page may have scheduled updates of its own. They must have run out here, or the
  // timer checks below would read their timer.
  ASSERT_EQ(w->update_timer_, 0u);
  for (int i = 0; i < 150; ++i) {
    // Each event gets its own code, so no two of the 150 are alike.
    html::event_behavior evt(w->root.ptr(), w->root.ptr(), html::BEHAVIOR_CUSTOM + uint32_t(i), 0);
    w->post_event(evt, false);
  }
  // Scheduled with more than 99 items: a posted message, no timer.
  KillTimer(w->handle(), mswin::update_timer_id);
  w->update_timer_ = 0;
  w->schedule_updates();
  EXPECT_EQ(w->update_timer_, 0u);
  MSG msg;
  // PM_NOREMOVE only looks. The message has to stay queued, since the pump below needs it to flush
  // the items.
  EXPECT_TRUE(PeekMessageW(&msg, w->handle(), mswin::idle_message(), mswin::idle_message(), PM_NOREMOVE));
  driver.pump();
  EXPECT_EQ(w->pending_work_count(), 0);
  // A few items go through the update timer, which stops once they ran.
  html::event_behavior one(w->root.ptr(), w->root.ptr(), html::BEHAVIOR_CUSTOM, 0);
  w->post_event(one, false);
  EXPECT_EQ(w->update_timer_, mswin::update_timer_id);
  // The driver's clock moves only when told to, so the timer becomes due here and the pump
  // delivers it.
  driver.advance(10);
  driver.pump();
  EXPECT_EQ(w->pending_work_count(), 0);
  EXPECT_EQ(w->update_timer_, 0u);
}

TEST_F(window_test, nested_loops_pass_the_quit_on) {
  tool::handle<recording_window> w = make();
  bool go_on = false;
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    // The quit is queued before the loop starts, because the test gets no control back while the
    // loop runs.
    PostQuitMessage(5);
    EXPECT_FALSE(w->track_modal_loop(mode, go_on));
    EXPECT_TRUE(go_on);
    MSG msg;
    // Finding the quit again, with its exit code 5, shows that the nested loop passed it on.
    // Removing it also leaves the queue ready for the next mode.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 5u);
  }
  // No quit is pending now, so an unknown mode has to return at once by itself.
  EXPECT_FALSE(w->track_modal_loop(7, go_on));
  // Mouse tracking ends on Esc with the continue flag down.
  driver.mouse_down(platform::testing::button::left, POINT{150, 150});
  driver.key_down(VK_ESCAPE);
  EXPECT_TRUE(w->track_modal_loop(3, go_on));
  EXPECT_FALSE(go_on);
  driver.key_up(VK_ESCAPE);
  driver.mouse_up(platform::testing::button::left, POINT{150, 150});
  // ... and on WM_QUIT, which is posted again.
  driver.pump();
  driver.mouse_down(platform::testing::button::left, POINT{150, 150});
  PostQuitMessage(3);
  EXPECT_FALSE(w->track_modal_loop(3, go_on));
  MSG msg;
  // The filter picks out the quit alone, as mouse messages may still be queued.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  driver.mouse_up(platform::testing::button::left, POINT{150, 150});
}

TEST_F(window_test, a_dialog_of_zero_size_is_not_shown) {
  tool::handle<recording_window> w = make();
  // SWP_NOMOVE makes the call ignore the zero position, so only the size changes.
  SetWindowPos(w->handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOZORDER);
  // Debug mode is on before show_modal, so that the refusal can be looked up in the debug ring
  // afterwards.
  w->set_debug_mode(1);
  EXPECT_FALSE(w->show_modal());
  bool reported = false;
  // The whole ring is searched, since the report need not be its only or its last record.
  for (int32_t i = 0; i < w->debug_ring.count(); ++i) {
    const html::debug_record& r = w->debug_ring[i];
    if (r.text.chars() == tool::wchars(u"dialog window of zero size") && r.severity == 2) reported = true;
  }
  EXPECT_TRUE(reported);
}

TEST_F(window_test, a_quit_inside_a_modal_dialog_ends_the_outer_loop_too) {
  tool::handle<recording_window> owner = make();
  tool::handle<recording_window> dialog = make("<html><body/></html>", mswin::window_params::DIALOG_WINDOW);
  dialog->set_parent_view(owner.ptr());
  PostQuitMessage(9);
  EXPECT_FALSE(dialog->show_modal());
  // The owner must be usable again however the dialog's loop ended; left disabled, it would take
  // no input.
  EXPECT_TRUE(IsWindowEnabled(owner->handle()));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 9u);
}

TEST_F(window_test, a_dialog_closed_from_its_own_handler_ends_its_loop) {
  tool::handle<recording_window> owner = make();
  tool::handle<recording_window> dialog = make("<html><body/></html>", mswin::window_params::DIALOG_WINDOW);
  dialog->set_parent_view(owner.ptr());
  // The native handle is kept in a local, because the window is gone by the time it is checked.
  HWND h = dialog->handle();
  // The dialog's close handler destroys it while the loop dispatches.
  PostMessageW(h, WM_CLOSE, 0, 0);
  (void)dialog->show_modal();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_TRUE(IsWindowEnabled(owner->handle()));
  MSG msg;
  // Closing a dialog ends only its own loop. A quit left in the queue would end the outer loop as
  // well.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(window_test, file_dialogs) {
  tool::handle<recording_window> w = make();
  // Several files: the first entry is the folder.
  driver.answer_dialog(platform::dialog_kind::open_file, std::u16string(u"C:\\docs\0a.txt\0b.txt\0c.txt", 25));
  // The answer's length of 25 counts the three embedded nulls: 7 for the folder, then three times
  // a null and 5 characters. The folder entry yields no path of its own, so three paths come back.
  tool::array<tool::ustring> paths = w->file_dialog(1, u"Pick", u"/home/me/notes.txt", u"txt", u"Text|*.txt");
  ASSERT_EQ(paths.length(), 3);
  EXPECT_EQ(paths[0].chars(), tool::wchars(u"C:/docs/a.txt"));
  EXPECT_EQ(paths[2].chars(), tool::wchars(u"C:/docs/c.txt"));
  const platform::dialog_request asked = platform::last_dialog_request();
  // The start path is split at its last slash and given native backslashes for the dialog. Results
  // go the other way and come back with forward slashes.
  EXPECT_EQ(asked.initial_folder, u"\\home\\me");
  EXPECT_EQ(asked.file_name, u"notes.txt");
  EXPECT_EQ(asked.title, u"Pick");
  // The whole flag word is compared, so an option added or dropped by accident shows up here.
  EXPECT_EQ(asked.flags, 0x880208u);
  driver.answer_dialog(platform::dialog_kind::open_file, std::u16string(u"C:\\docs\\one.txt"));
  paths = w->file_dialog(1, u"", u"", u"", u"");
  // A single file arrives as one full path with no folder entry, and must not be mistaken for a
  // folder without files.
  ASSERT_EQ(paths.length(), 1);
  EXPECT_EQ(paths[0].chars(), tool::wchars(u"C:/docs/one.txt"));
  driver.answer_dialog(platform::dialog_kind::save_file, std::u16string(u"/tmp/out.txt"));
  paths = w->file_dialog(2, u"", u"name", u"", u"");
  ASSERT_EQ(paths.length(), 1);
  EXPECT_EQ(platform::last_dialog_request().flags, 0x88000Eu);
  // Cancelled: nothing.
  driver.answer_dialog(platform::dialog_kind::open_file, std::nullopt);
  EXPECT_EQ(w->file_dialog(0, u"", u"", u"", u"").length(), 0);
  tool::ustring folder;
  driver.answer_dialog(platform::dialog_kind::folder, std::u16string(u"C:\\work"));
  ASSERT_TRUE(w->folder_dialog(u"Where", folder));
  EXPECT_EQ(folder.chars(), tool::wchars(u"C:/work"));
  driver.answer_dialog(platform::dialog_kind::folder, std::nullopt);
  // A cancel is told by the return value alone, as the string already holds the previous answer.
  EXPECT_FALSE(w->folder_dialog(u"Where", folder));
}

TEST_F(window_test, hot_keys_register_by_engine_key) {
  tool::handle<recording_window> w = make();
  // Success returns the id passed in and failure returns 0, so 0 cannot serve as an id.
  EXPECT_EQ(w->register_hot_key(7, 65, 0x1), 7);
  EXPECT_EQ(w->register_hot_key(8, 12345, 0x1), 0);
  // A second registration of the same keys fails.
  EXPECT_EQ(w->register_hot_key(9, 65, 0x1), 0);
  EXPECT_TRUE(w->unregister_hot_key(7));
  EXPECT_FALSE(w->unregister_hot_key(7));
  // Id 9 was refused for these keys while 7 held them; the same call works now that 7 is gone.
  EXPECT_EQ(w->register_hot_key(9, 65, 0x1), 9);
}

TEST_F(window_test, frame_margins_and_metrics) {
  tool::handle<recording_window> w = make();
  const gool::rect m = w->get_frame_margins();
  // The margins are found by growing a 100 by 100 client rectangle to its window rectangle. With a
  // frame of 8 pixels at each side, left would become -8 and right 108, giving margins of 8 and 8.
  RECT r{0, 0, 100, 100};
  AdjustWindowRectEx(&r, style_of(w->handle()), FALSE, ex_style_of(w->handle()));
  EXPECT_EQ(m, gool::rect(-r.left, -r.top, r.right - 100, r.bottom - 100));
  // The kinds are the engine's own numbers and not SM_ indexes: kind 19 is answered with
  // SM_CXVSCROLL.
  EXPECT_EQ(w->system_metric_kind(22), 1);
  EXPECT_EQ(w->system_metric_kind(99), 10);
  EXPECT_EQ(w->system_metric_kind(19), GetSystemMetrics(SM_CXVSCROLL));
  // The style sheets ask the window's metrics through its resolution
  // provider.
  gool::resolution_provider& provider = *w;
  EXPECT_EQ(provider.system_metric(19), GetSystemMetrics(SM_CXVSCROLL));
  EXPECT_EQ(provider.system_metric(22), 1);
  // A caption button is an odd number of pixels.
  EXPECT_EQ(w->caption_button_size(20) % 2, 1);
}

// A list sized by its items leaves room for a scroll bar of the system's
// width beside its widest item, so no item wraps under the bar.
TEST_F(window_test, a_list_makes_room_for_the_systems_scroll_bar) {
  // Three options in a list of size 2 make it scroll, and the automatic width makes the widest
  // item decide how wide it gets.
  tool::handle<recording_window> w = make(
      "<html><body><select id=list size=2 style='width: auto; height: auto'><option id=wide>Banana bread</option>"
      "<option>b</option><option>c</option></select></body></html>");
  html::element* list = w->root->get_element_by_id(tool::wchars(u"list", 4));
  html::element* wide = w->root->get_element_by_id(tool::wchars(u"wide", 4));
  ASSERT_TRUE(list && wide);
  // The content box is what the scroll bar leaves.
  EXPECT_GE(list->content_box(w.ptr(), 0).width(), wide->max_content_width(w.ptr()));
  // Banana bread stays on one line, as high as a one-letter item.
  html::element* narrow = list->nth_element_child(1);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(wide->content_box(w.ptr(), 0).height(), narrow->content_box(w.ptr(), 0).height());
}

}  // namespace
}  // namespace mswin_test
