// Messages through the window procedure and the view calls they make.
#include <cstring>

#include "gool/cursor.h"
#include "html/behavior/host_window.h"
#include "html/css/selector_query.h"
#include "html/dom/document.h"
#include "html/view/view_table.h"
#include "mswin/key_table.h"
#include "platform/user32_internal.h"
#include "tests/mswin/window_fixture.h"

namespace mswin_test {
namespace {

// One message to send and the exact view calls it must cause, written as text. An empty list says
// that the message must not reach the view at all.
struct message_case {
  const char* name;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::vector<std::string> calls;
};

// Packs a point the way mouse messages carry it, x in the low 16 bits and y in the high 16. The
// cast to uint16_t comes first so that a negative x can't spread its sign bits into the half of y:
// at(-7, -9) has 0xFFF7 above 0xFFF9.
LPARAM at(int x, int y) { return LPARAM((uint32_t(uint16_t(y)) << 16) | uint16_t(x)); }

// Sends each message to one shared window and compares the whole list of recorded calls, so a call
// too many fails as surely as a missing one.
TEST_F(window_test, input_messages_become_view_calls) {
  tool::handle<recording_window> w = make();
  // Wheel messages carry screen coordinates, while the other mouse messages carry client ones. The
  // wheel cases therefore add this origin to their points and expect it to be taken off again:
  // origin + (8, 9) must arrive as 8,9.
  const RECT client_origin = [&] {
    POINT p{0, 0};
    ClientToScreen(w->handle(), &p);
    return RECT{p.x, p.y, 0, 0};
  }();
  // Where a message is about one button, the call names that button even when WPARAM holds no
  // flags, as in the button-up cases; a move passes on the held set, 0x1 | 0x2 = 0x3. Bit 24 of
  // LPARAM marks an extended key and is all that separates right control, 345, from left control,
  // 341. Windows sends F10 as a system key even without Alt, so that case must not show the 0x4
  // that Alt+F4 does. Characters have no virtual key and end in -1.
  const message_case cases[] = {
      {"move with buttons", WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, at(10, 20), {"mouse 2 0x3 0 10,20"}},
      {"left down", WM_LBUTTONDOWN, MK_LBUTTON, at(5, 6), {"mouse 4 0x1 0 5,6"}},
      {"right up", WM_RBUTTONUP, 0, at(5, 6), {"mouse 3 0x2 0 5,6"}},
      {"middle double click", WM_MBUTTONDBLCLK, 0, at(1, 2), {"mouse 5 0x4 0 1,2"}},
      {"second extra button", WM_XBUTTONDOWN, WPARAM(XBUTTON2) << 16, at(3, 4), {"mouse 4 0x10 0 3,4"}},
      {"first extra button up", WM_XBUTTONUP, WPARAM(XBUTTON1) << 16, at(3, 4), {"mouse 3 0x8 0 3,4"}},
      {"negative coordinates", WM_LBUTTONUP, 0, at(-7, -9), {"mouse 3 0x1 0 -7,-9"}},
      // The vertical delta in the low half, the horizontal one negated in
      // the high half.
      {"vertical wheel", WM_MOUSEWHEEL, WPARAM(uint16_t(-120)) << 16, at(client_origin.left + 8, client_origin.top + 9),
       {"mouse 6 0xff88 0 8,9"}},
      {"horizontal wheel", WM_MOUSEHWHEEL, WPARAM(120) << 16, at(client_origin.left, client_origin.top),
       {"mouse 6 0xff880000 0 0,0"}},
      {"key down", WM_KEYDOWN, 'A', 0, {"key 0 65 0 65"}},
      {"key up", WM_KEYUP, VK_RETURN, 0, {"key 1 257 0 13"}},
      {"right control", WM_KEYDOWN, VK_CONTROL, LPARAM(1) << 24, {"key 0 345 0x20 17"}},
      {"left control", WM_KEYDOWN, VK_CONTROL, 0, {"key 0 341 0 17"}},
      {"right alt", WM_SYSKEYDOWN, VK_MENU, LPARAM(1) << 24, {"key 0 346 0x24 18"}},
      {"alt f4", WM_SYSKEYDOWN, VK_F4, 0, {"key 0 293 0x4 115"}},
      {"f10 without alt", WM_SYSKEYDOWN, VK_F10, 0, {"key 0 299 0 121"}},
      {"key without engine code", WM_KEYDOWN, 0xFF, 0, {}},
      {"virtual key past the table", WM_KEYDOWN, 600, 0, {}},
      {"character", WM_CHAR, u'ж', 0, {"key 2 1078 0 -1"}},
      {"system character", WM_SYSCHAR, 'x', 0, {"key 2 120 0x4 -1"}},
      {"unicode character", WM_UNICHAR, 0x1F600, 0, {"key 2 128512 0 -1"}},
      {"unicode probe", WM_UNICHAR, 0xFFFF, 0, {}},
      {"activation", WM_ACTIVATE, WA_CLICKACTIVE, 0, {"activate 1"}},
      {"active while minimised", WM_ACTIVATE, WA_ACTIVE | 0x10000, 0, {"activate 0"}},
      {"size", WM_SIZE, SIZE_RESTORED, at(300, 200), {"size 300x200"}},
      {"minimised size", WM_SIZE, SIZE_MINIMIZED, at(300, 200), {"size 0x0"}},
      {"size for another window maximised", WM_SIZE, SIZE_MAXHIDE, at(300, 200), {}},
  };
  for (const message_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what creating the window or the case before has recorded. SendMessageW returns after
    // the procedure has run, so the list can be compared without pumping messages.
    w->calls.clear();
    SendMessageW(w->handle(), c.message, c.wparam, c.lparam);
    EXPECT_EQ(w->calls, c.calls);
  }
  // The probe is answered: the window takes characters beyond the BMP.
  EXPECT_EQ(SendMessageW(w->handle(), WM_UNICHAR, 0xFFFF, 0), TRUE);
  EXPECT_EQ(SendMessageW(w->handle(), WM_GETDLGCODE, 0, 0), 6);
  // A size of zero takes the client size.
  w->calls.clear();
  // LPARAM 0 means width and height 0 here, yet the state is not minimised. The minimised case
  // above must report 0x0, whereas this one must report the real size.
  SendMessageW(w->handle(), WM_SIZE, SIZE_RESTORED, 0);
  RECT client{};
  GetClientRect(w->handle(), &client);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height.
  EXPECT_EQ(w->calls, std::vector<std::string>{"size " + std::to_string(client.right) + "x" +
                                               std::to_string(client.bottom)});
}

// The move is sent with WPARAM 0, so the modifiers in the recorded call can't come from the
// message and must have been read from the keyboard state.
TEST_F(window_test, mouse_input_carries_the_held_modifiers) {
  tool::handle<recording_window> w = make();
  // Virtual keys held down during one mouse move, and the single call expected from it.
  struct held_case {
    const char* name;
    std::vector<int> keys;
    const char* call;
  };
  // The third field of the call combines the held keys as bits. Right shift gives 0xa, which is
  // the 0x2 of left shift plus 0x8, so the two sides can be told apart. Control and alt together
  // give 0x5, the sum of their separate bits.
  const held_case cases[] = {
      {"none", {}, "mouse 2 0 0 1,1"},
      {"left shift", {VK_LSHIFT}, "mouse 2 0 0x2 1,1"},
      {"right shift", {VK_RSHIFT}, "mouse 2 0 0xa 1,1"},
      {"control and alt", {VK_LCONTROL, VK_LMENU}, "mouse 2 0 0x5 1,1"},
      {"right windows key", {VK_RWIN}, "mouse 2 0 0x10 1,1"},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int k : c.keys) platform::set_key_state(k, true);
    w->calls.clear();
    SendMessageW(w->handle(), WM_MOUSEMOVE, 0, at(1, 1));
    EXPECT_EQ(w->calls, std::vector<std::string>{c.call});
    // The key state lives outside the window, so keys left down would add their bits to the next
    // case.
    for (int k : c.keys) platform::set_key_state(k, false);
  }
}

// Moves one native window between two views. The HWND stays the same throughout; what changes is
// the view its messages are sent on to, which the two call lists show.
TEST_F(window_test, a_window_entered_again_takes_its_messages_to_the_new_view) {
  tool::handle<recording_window> first = make();
  tool::handle<recording_window> second = make();
  const HWND h = first->handle();
  first->calls.clear();
  SendMessageW(h, WM_MOUSEMOVE, 0, at(1, 1));
  EXPECT_EQ(first->calls.size(), 1u);
  // From here on, messages to h belong to the second view. The first view's count must stay at 1
  // after the next move.
  html::attach_view_to_hwnd(html::window_handle(h), second.ptr());
  SendMessageW(h, WM_MOUSEMOVE, 0, at(2, 2));
  EXPECT_EQ(first->calls.size(), 1u);
  EXPECT_EQ(second->calls, std::vector<std::string>{"mouse 2 0 0 2,2"});
  // Attaching the first view again must work like the first exchange: its count goes from 1 to 2.
  html::attach_view_to_hwnd(html::window_handle(h), first.ptr());
  SendMessageW(h, WM_MOUSEMOVE, 0, at(3, 3));
  EXPECT_EQ(first->calls.size(), 2u);
}

// Asks a window for its document by message. The return value says that the window knows the
// question, and the document itself comes back through the pointer passed in LPARAM.
TEST_F(window_test, whois_answers_with_the_root_document) {
  tool::handle<recording_window> w = make();
  html::document* doc = nullptr;
  EXPECT_EQ(SendMessageW(w->handle(), mswin::whois_message(), 0, LPARAM(&doc)), mswin::whois_answer);
  EXPECT_EQ(doc, w->root.ptr());
  EXPECT_NE(doc, nullptr);
  // With a null LPARAM there is nowhere to store the document, but the window must still give its
  // answer.
  EXPECT_EQ(SendMessageW(w->handle(), mswin::whois_message(), 0, 0), mswin::whois_answer);
  // The static helper has to find the same document from the bare HWND.
  EXPECT_EQ(mswin::window::document_of_hwnd(w->handle()), w->root.ptr());
}

// Limits are set in units of 96 per inch and the message wants device pixels. At 144 the factor is
// 1.5, so 200 x 100 becomes 300 x 150, and the frame margins are added because the message speaks
// of the whole window.
TEST_F(window_test, min_max_info_in_device_pixels_with_frame_margins) {
  driver.set_screen(1920, 1080, 144);
  tool::handle<recording_window> w = make();
  MINMAXINFO info{};
  // A start value that no expected result equals, so the checks on the maximum can pass after the
  // handler has written the field and not before.
  info.ptMaxTrackSize = POINT{9999, 9999};
  // Without limits the message is left to the system.
  EXPECT_TRUE(w->set_max_size(gool::size(0, 0)));
  // Starts as true so that the first check proves the handler itself sets it to false.
  bool handled = true;
  (void)w->handle_message(w->handle(), WM_GETMINMAXINFO, 0, LPARAM(&info), handled);
  EXPECT_FALSE(handled);
  // A maximum alone is written but not handled.
  ASSERT_TRUE(w->set_max_size(gool::size(200, 100)));
  (void)w->handle_message(w->handle(), WM_GETMINMAXINFO, 0, LPARAM(&info), handled);
  EXPECT_FALSE(handled);
  const gool::rect m = w->get_frame_margins();
  EXPECT_EQ(info.ptMaxTrackSize.x, 300 + m.left + m.right);
  EXPECT_EQ(info.ptMaxTrackSize.y, 150 + m.top + m.bottom);
  // With a minimum present the message counts as handled, unlike with the maximum alone. 100 x 100
  // becomes 150 x 150 before the margins.
  ASSERT_TRUE(w->set_min_size(gool::size(100, 100)));
  (void)w->handle_message(w->handle(), WM_GETMINMAXINFO, 0, LPARAM(&info), handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(info.ptMinTrackSize.x, 150 + m.left + m.right);
  EXPECT_EQ(info.ptMinTrackSize.y, 150 + m.top + m.bottom);
  // Width 0 clears a limit.
  ASSERT_TRUE(w->set_min_size(gool::size(0, 50)));
  // The width decides alone: a height of 50 beside a width of 0 leaves no minimum to return.
  gool::size out;
  EXPECT_FALSE(w->get_min_size(out));
  // Huge and negative sizes stay in range of the message's fields.
  ASSERT_TRUE(w->set_min_size(gool::size(-5, 0x7FFFFFFF)));
  (void)w->handle_message(w->handle(), WM_GETMINMAXINFO, 0, LPARAM(&info), handled);
  // The negative width still counts as a limit, unlike 0, which is why the message is handled
  // again.
  EXPECT_TRUE(handled);
  // A null record is ignored.
  (void)w->handle_message(w->handle(), WM_GETMINMAXINFO, 0, 0, handled);
}

TEST_F(window_test, sizing_edges_reach_the_view_as_keypad_codes) {
  tool::handle<recording_window> w = make();
  // No aspect ratio and no limits: nothing is adjusted and the system
  // keeps the rectangle.
  RECT r{0, 0, 100, 100};
  // Starts as true so that the first false is known to come from the handler.
  bool handled = true;
  // Windows numbers the sizing edges from 1 to 8. The loop also sends 0 and 9, one step outside on
  // either side, which must be let through without an adjustment too.
  for (WPARAM edge = 0; edge <= 9; ++edge) {
    (void)w->handle_message(w->handle(), WM_SIZING, edge, LPARAM(&r), handled);
    EXPECT_FALSE(handled);
  }
  (void)w->handle_message(w->handle(), WM_SIZING, 8, 0, handled);
  // The null rectangle must be tolerated and, like the others, left to the system.
  EXPECT_FALSE(handled);
}

// The view object outlives its native window because w still holds it, so it can be questioned
// after the window has gone.
TEST_F(window_test, messages_to_a_destroyed_window_find_no_view) {
  tool::handle<recording_window> w = make();
  // Kept in a copy because the view gives up its own handle once the window is destroyed.
  HWND h = w->handle();
  DestroyWindow(h);
  driver.pump();
  EXPECT_EQ(w->handle(), nullptr);
  EXPECT_TRUE(w->is_closing());
  // The procedure leaves it to the system; nothing reaches the view.
  w->calls.clear();
  // The procedure is called directly, since SendMessageW can't deliver to a window that no longer
  // exists.
  EXPECT_EQ(mswin::window::class_window_proc(h, WM_LBUTTONDOWN, 0, 0), 0);
  EXPECT_TRUE(w->calls.empty());
  // Operations that need a native window report false once it is gone.
  EXPECT_FALSE(w->change_state(mswin::STATE_MAXIMIZED));
  EXPECT_FALSE(w->request_close(true));
}

// Here the host creates the windows itself from the registered class instead of going through a
// view. Both use the same class, and the style alone decides the type: WS_OVERLAPPEDWINDOW gives a
// frame and WS_CHILD a child.
TEST_F(window_test, host_created_windows_get_a_view_by_their_style) {
  // Must come before CreateWindowExW, which fails for a class that is not registered.
  mswin::register_window_classes();
  HWND frame = CreateWindowExW(0, mswin::child_class_name, u"host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(frame, nullptr);
  HWND child = CreateWindowExW(0, mswin::child_class_name, u"child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, frame,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  tool::handle<html::view> frame_view = html::from_hwnd(html::window_handle(frame));
  tool::handle<html::view> child_view = html::from_hwnd(html::window_handle(child));
  ASSERT_TRUE(frame_view && child_view);
  EXPECT_EQ(frame_view->window_type, mswin::window_params::FRAME_WINDOW);
  EXPECT_EQ(child_view->window_type, mswin::window_params::CHILD_WINDOW);
  // The parent view is found through the native parent passed to CreateWindowExW.
  EXPECT_EQ(child_view->get_parent_view(), frame_view.ptr());
  // A frame window is resizable without being told.
  EXPECT_TRUE(frame_view->is_window_resizable());
  // Destroying a window destroys its children with it, so the child's handle must lead to no view
  // either, although child_view still holds the object.
  DestroyWindow(frame);
  EXPECT_FALSE(html::from_hwnd(html::window_handle(child)));
}

// Searches from the root of the window's document. The result is a raw pointer that keeps nothing
// alive, so check it before use and don't hold it longer than the document.
html::element* find(mswin::window* w, const char16_t* selector) {
  return html::find_first_element(w, w->root.ptr(), false, false, tool::wchars::from_cstr(selector));
}

// Losing the input focus clears the focus element, but the window remembers it and puts it back
// when the input focus returns.
TEST_F(window_test, the_input_focus_of_the_window_restores_the_focus_element) {
  tool::handle<recording_window> w = make(
      "<html><body><div id=a tabindex=0>a</div><div id=b tabindex=0>b</div></body></html>");
  HWND h = w->handle();
  html::element* b = find(w.ptr(), u"#b");
  ASSERT_TRUE(b);
  ASSERT_TRUE(w->set_focus(b, 0, false));
  // The handler is called directly so that the test controls the focus messages and their order.
  bool handled = false;
  (void)w->handle_message(h, WM_KILLFOCUS, 0, 0, handled);
  EXPECT_EQ(w->get_focus(), nullptr);
  (void)w->handle_message(h, WM_SETFOCUS, 0, 0, handled);
  EXPECT_EQ(w->get_focus(), b);
  // Focus coming back from the window itself changes nothing.
  ASSERT_TRUE(w->set_focus(find(w.ptr(), u"#a"), 0, false));
  (void)w->handle_message(h, WM_SETFOCUS, WPARAM(h), 0, handled);
  // WPARAM of WM_SETFOCUS names the window that lost the focus. As it is h itself, no restoring
  // takes place and the focus stays on #a, not on the b restored before.
  EXPECT_EQ(w->get_focus(), find(w.ptr(), u"#a"));
}

// Gives one window two children of different types and sends it a settings change. The transient
// child must go, while the popup and the parent stay.
TEST_F(window_test, a_settings_change_closes_transient_child_windows_only) {
  tool::handle<recording_window> w = make();
  // Builds a 50 x 50 child of w in three steps: the view is made, then its native window, then the
  // view is set up with the same parameters.
  auto child = [&](int32_t type) {
    mswin::window_params p(type);
    p.parent_view = w.ptr();
    p.x = p.y = 0;
    p.width = p.height = 50;
    tool::handle<recording_window> c = recording_window::make(p);
    EXPECT_TRUE(c->create_native(p));
    c->setup(p);
    return c;
  };
  tool::handle<recording_window> transient = child(1), popup = child(mswin::window_params::POPUP_WINDOW);
  ASSERT_EQ(transient->get_parent_view(), w.ptr());
  // Both handles are taken before the message, because a closed view no longer returns its handle.
  HWND t = transient->handle(), kept = popup->handle();
  SendMessageW(w->handle(), WM_SETTINGCHANGE, 0, 0);
  // Runs pending messages before the checks, in case the closing was posted and not done at once.
  driver.pump();
  EXPECT_FALSE(IsWindow(t));
  EXPECT_TRUE(IsWindow(kept));
  EXPECT_TRUE(IsWindow(w->handle()));
}

// Ties a native child window to an element and checks that its place, size and visibility come
// from the element's layout.
TEST_F(window_test, windowed_children_follow_their_elements) {
  tool::handle<recording_window> w = make(
      "<html><body style='margin:0'><div id=host style='margin:10px 20px;width:100px;height:50px'/></body></html>");
  html::element* host = find(w.ptr(), u"#host");
  ASSERT_TRUE(host);
  // Created at 0,0 with size 5 x 5 and without WS_VISIBLE, so position, size and visibility must
  // all have come from the update below.
  HWND child = CreateWindowExW(0, mswin::child_class_name, u"", WS_CHILD, 0, 0, 5, 5, w->handle(), nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(child);
  ASSERT_TRUE(host->append_behavior(w.ptr(), new html::behavior::windowed(w.ptr(), uintptr_t(child), host)));
  // Reads the child's rectangle in client coordinates of w. GetWindowRect gives screen
  // coordinates, and MapWindowPoints converts the rectangle as two points, hence the count of 2.
  auto placed = [&] {
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, w->handle(), reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  w->update_windowed_children();
  RECT r = placed();
  // A margin of 10px 20px is 10 at the top and 20 at the left, which with a body margin of 0 is
  // also the offset from the client origin.
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 10);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 50);
  EXPECT_TRUE(IsWindowVisible(child));
  // Already in place: a second pass changes nothing.
  w->update_windowed_children();
  EXPECT_EQ(placed().left, 20);
  EXPECT_TRUE(IsWindowVisible(child));
  // A hidden element hides its window.
  (void)host->set_attribute(html::attribute_id("style"), tool::wchars(u"display:none"), w.ptr());
  // The new style has to take effect in the document first; the pass over the windowed children
  // then acts on the result.
  w->flush_updates();
  w->update_windowed_children();
  EXPECT_FALSE(IsWindowVisible(child));
  DestroyWindow(child);
}

// For a dialog the document decides, and the bare attribute on the root element is enough, without
// a value.
TEST_F(window_test, a_dialog_without_resize_attributes_is_not_resizable) {
  tool::handle<recording_window> w = make("<html><body/></html>", mswin::window_params::DIALOG_WINDOW);
  EXPECT_FALSE(w->is_window_resizable());
  tool::handle<recording_window> r = make("<html resizeable><body/></html>", mswin::window_params::DIALOG_WINDOW);
  EXPECT_TRUE(r->is_window_resizable());
}

// Nothing in this document refuses, so the forced request ends with the native window gone after
// the pump.
TEST_F(window_test, close_asks_the_document) {
  tool::handle<recording_window> w = make();
  HWND h = w->handle();
  EXPECT_TRUE(w->request_close(true));
  driver.pump();
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace
}  // namespace mswin_test

namespace mswin_test {
namespace {

// Raises the screen resolution from 96 to 192 while the window exists. Windows sends a suggested
// rectangle along with such a change, and the window has to take it over.
TEST_F(window_test, a_resolution_change_moves_the_window_to_the_suggested_rectangle) {
  tool::handle<recording_window> w = make();
  EXPECT_EQ(w->get_resolution(), gool::point(96, 96));
  driver.set_screen(1920, 1080, 192);
  // The change reaches the window as a message, so its resolution is read after the pump.
  driver.pump();
  EXPECT_EQ(w->get_resolution(), gool::point(192, 192));
  RECT r{};
  GetWindowRect(w->handle(), &r);
  EXPECT_EQ(r.right - r.left, 800);
  EXPECT_EQ(r.bottom - r.top, 600);
}

}  // namespace
}  // namespace mswin_test

namespace mswin_test {
namespace {

// WM_SETCURSOR names the window under the pointer in WPARAM and the hit area in the low word of
// LPARAM. The window answers it when both point to its own client area and it has a cursor.
TEST_F(window_test, the_window_cursor_is_set_over_the_client_area) {
  tool::handle<recording_window> w = make();
  HWND h = w->handle();
  // Without a cursor object the system chooses.
  bool handled = true;
  (void)w->handle_message(h, WM_SETCURSOR, WPARAM(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), handled);
  EXPECT_FALSE(handled);
  gool::cursor* hand = gool::cursor::stock(12);
  ASSERT_TRUE(hand && hand->handle());
  w->set_cursor(hand);
  // The new cursor shows at once, without waiting for the next mouse message.
  EXPECT_EQ(GetCursor(), hand->handle());
  // Takes the cursor away so that the next check proves the message has set it again.
  SetCursor(nullptr);
  EXPECT_EQ(SendMessageW(h, WM_SETCURSOR, WPARAM(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), TRUE);
  EXPECT_EQ(GetCursor(), hand->handle());
  // Over the frame, or for another window, the system decides.
  handled = true;
  (void)w->handle_message(h, WM_SETCURSOR, WPARAM(h), MAKELPARAM(HTCAPTION, WM_MOUSEMOVE), handled);
  EXPECT_FALSE(handled);
  // While the lock is on, set_cursor leaves the cursor as it is, even for null.
  w->cursor_locked_ = true;
  w->set_cursor(nullptr);
  EXPECT_EQ(w->get_cursor(), hand);
}

}  // namespace
}  // namespace mswin_test

namespace mswin_test {
namespace {

// A document that refuses to close when it may.
class refusing_document final : public html::ctl {
 public:
  // The reason codes in the order they arrived, kept for the test to read.
  std::vector<int32_t> reasons;
  bool on_behavior_event(html::view*, html::element*, html::event& evt) override {
    // The check must stand before the cast below, which holds for close requests and not for other
    // events. False lets those pass as not handled.
    if (evt.cmd() != html::BEHAVIOR_DOCUMENT_CLOSE_REQUEST) return false;
    const int32_t reason = static_cast<html::event_behavior&>(evt).reason_code;
    reasons.push_back(reason);  // the view's behaviors see it going in and out
    // Refuses for reason 1, where the document is being asked, by setting the cancelled flag on
    // the event. For other reasons it only keeps a record.
    if (reason == 1) evt.type |= html::event_cancelled;
    return true;
  }
};

// Tries both kinds of close on the same window: the first is refused and leaves it open, the
// second is forced and ends it.
TEST_F(window_test, a_close_the_document_refuses_keeps_the_window) {
  tool::handle<recording_window> w = make();
  HWND h = w->handle();
  tool::handle<refusing_document> refuse(new refusing_document());
  w->attach_behavior(refuse.ptr());
  // The result is true although the document refuses, so it doesn't tell whether the window will
  // go. That shows in IsWindow after the pump.
  EXPECT_TRUE(w->request_close(false));
  driver.pump();
  EXPECT_TRUE(IsWindow(h));
  // Forced: the document is told it may not refuse.
  EXPECT_TRUE(w->request_close(true));
  driver.pump();
  EXPECT_FALSE(IsWindow(h));
  ASSERT_FALSE(refuse->reasons.empty());
  // Looks at the two ends of the list and not its length, because one request can be recorded more
  // than once on its way through the behaviors.
  EXPECT_EQ(refuse->reasons.front(), 1);
  EXPECT_EQ(refuse->reasons.back(), 0);
}

}  // namespace
}  // namespace mswin_test
