// The application's switches, loop, monitors, keys and window parameters.
#include <gtest/gtest.h>

#include "gool/font.h"
#include "gool/graphics.h"
#include "gool/path.h"
#include "html/dom/window_params.h"
#include "mswin/application.h"
#include "mswin/func_proxy.h"
#include "platform/kernel32.h"
#include "mswin/window.h"
#include "tool/system_info.h"
#include "mswin/key_table.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tests/mswin/stub_application.h"
#include "tests/xdomjs/script_page.h"

namespace {

using mswin_test::stub_application;

TEST(window_params, styles_by_type) {
  struct row {
    int32_t type;
    uint32_t style, ex_style;
  };
  // Types 1 and 7 lie on either side of the known range 2 to 6 and get no styles at all.
  const row rows[] = {{2, 0x80000000u, 0x8},    {3, 0x00CF0000u, 0x180}, {4, 0x40000000u, 0x200},
                      {5, 0x00CF0000u, 0x40100}, {6, 0x80CC0000u, 0x101}, {1, 0, 0},
                      {7, 0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.type);
    mswin::window_params p(r.type);
    EXPECT_EQ(p.style, r.style);
    EXPECT_EQ(p.ex_style, r.ex_style);
  }
  mswin::window_params p(2);
  p.window_type = 6;
  // Setting window_type alone leaves the old styles in place; this call recomputes them. They are
  // replaced and not merged: going from type 2 to 6 turns ex_style 0x8 into 0x101, with the 0x8
  // bit gone.
  p.apply_kind_styles();
  EXPECT_EQ(p.style, 0x80CC0000u);
  EXPECT_EQ(p.ex_style, 0x101u);
  EXPECT_TRUE(mswin::window_params::is_unset(int32_t(0x80000001u)));
  // A rectangle needs both sides: an unset width fails even with a height of 100, and a height of
  // 0 fails even with a width of 100.
  p.width = int32_t(0x80000000u);
  p.height = 100;
  EXPECT_FALSE(p.has_rect());
  p.width = 100;
  p.height = 0;
  EXPECT_FALSE(p.has_rect());
}

TEST(application, graphics_switches) {
  struct row {
    const char16_t* arguments[3];
    int32_t code;
  };
  // The first row shows that an earlier switch wins: d2d sets 1 and the gdi after it does not
  // change that. Others cover surrounding spaces, upper case and an argument that is not a switch.
  const row rows[] = {
      {{u"vorlix-gfx=d2d", u"vorlix-gfx=gdi", nullptr}, 1},
      {{u" vorlix-gfx=skia ", nullptr, nullptr}, 4},
      {{u"VORLIX-GFX=GDI", nullptr, nullptr}, 3},
      {{u"vorlix-gfx=d2d-warp", nullptr, nullptr}, 2},
      {{u"vorlix-gfx=skia-opengl", u"other", nullptr}, 5},
  };
  for (const row& r : rows) {
    // The back end is a process-wide value, so each row starts again from 3 and does not inherit
    // the previous row's result.
    gool::gfx_backend = 3;
    for (const char16_t* a : r.arguments)
      if (a) mswin::apply_graphics_switch(tool::wchars::from_cstr(a));
    EXPECT_EQ(gool::gfx_backend, r.code);
  }
  // This switch clears a global flag, which is set back right after the check so later tests find
  // it unchanged.
  mswin::apply_graphics_switch(u"ux-theming");
  EXPECT_FALSE(mswin::uses_platform_themes);
  mswin::uses_platform_themes = true;
  gool::gfx_backend = gool::default_gfx_backend(tool::current_os_version_code);
  // The default steps down with the version code: 305 gives 3, 304 gives 2 and 303 gives 1.
  EXPECT_EQ(gool::default_gfx_backend(305), 3);
  EXPECT_EQ(gool::default_gfx_backend(304), 2);
  EXPECT_EQ(gool::default_gfx_backend(303), 1);
}

// Has to run before the next test registers makers, because those stay registered for the process.
TEST(application, no_back_end_no_application) {
  EXPECT_EQ(mswin::app(), nullptr);
}

TEST(application, made_once_by_the_back_end_the_code_names) {
  ASSERT_EQ(mswin::app(), nullptr);
  // Static, so the lambdas can count without capturing. It keeps its value when the test is
  // repeated in one process, hence the reset.
  static int made;
  made = 0;
  mswin::set_application_makers(
      [] {
        ++made;
        return tool::handle<mswin::application>(new stub_application(3));
      },
      [] {
        ++made;
        return tool::handle<mswin::application>(new stub_application(1));
      });
  // Code 3 selects the first maker; the second would give a stub of kind 1. It must be set before
  // the first call to app(), which makes the object and keeps it.
  gool::gfx_backend = 3;
  mswin::application* a = mswin::app();
  ASSERT_NE(a, nullptr);
  // The process keeps the application it made: the stub goes at the end.
  mswin_test::dropped_stub drop(a);
  EXPECT_EQ(static_cast<stub_application*>(a)->kind, 3);
  EXPECT_EQ(mswin::app(), a);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(gool::process_application(), a);
  EXPECT_EQ(a->class_name(), tool::chars("application"));
  // Without a window there is no desktop to ask about: the answer is 255, neither 0 nor 1, and the
  // id is undefined.
  EXPECT_EQ(a->on_current_desktop(nullptr), 255);
  EXPECT_TRUE(a->desktop_id(nullptr).is_undefined());
  a->quit(4);
  MSG msg;
  // Besides checking the code, this takes WM_QUIT off the queue, where it would end the next
  // message loop on this thread at once.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 4u);
  tool::ustring family;
  int32_t size = 0, weight = 0;
  bool italic = true;
  // The named font may be absent on a system, so its values are checked only when the lookup
  // succeeds.
  if (a->system_font_named(tool::chars("system-status"), family, size, weight, italic)) {
    EXPECT_GT(size, 0);
    EXPECT_FALSE(family.is_empty());
  }
  gool::gfx_backend = gool::default_gfx_backend(tool::current_os_version_code);
}

// A message filter hook: returning nonzero tells the loop that the message is dealt with and must
// not be dispatched. Other messages go on to the next hook.
LRESULT drop_char_filter(int code, WPARAM wparam, LPARAM lparam) {
  auto* msg = reinterpret_cast<MSG*>(lparam);
  if (msg && msg->message == WM_USER + 5) return 1;
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(application, the_loop_ends_with_the_quit_code_and_drops_filtered_messages) {
  platform::testing::test_driver driver;
  static int dispatched;
  dispatched = 0;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // Counts only messages from WM_USER up, so those sent while the window is created and
    // destroyed stay out of the total.
    if (m >= WM_USER) ++dispatched;
    return DefWindowProcW(h, m, w, l);
  };
  wc.lpszClassName = u"mswin-loop-test";
  RegisterClassExW(&wc);
  HWND h = CreateWindowExW(0, u"mswin-loop-test", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HHOOK hook = SetWindowsHookExW(WH_MSGFILTER, &drop_char_filter, nullptr, GetCurrentThreadId());
  PostMessageW(h, WM_USER + 5, 0, 0);
  PostMessageW(h, WM_USER + 1, 0, 0);
  // Posted to the thread so that it keeps its place in the queue. PostQuitMessage would deliver
  // WM_QUIT only after the posted messages ran out, and WM_USER + 2 would be dispatched first.
  PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 7, 0);
  PostMessageW(h, WM_USER + 2, 0, 0);
  EXPECT_EQ(mswin::run_message_loop(), 7);
  // The filtered message was dropped; the one behind the quit never ran.
  EXPECT_EQ(dispatched, 1);
  UnhookWindowsHookEx(hook);
  DestroyWindow(h);
}

// Promise reactions (those "@sys" callbacks settle among them) run in the
// loop's idle step, before the idle hook.
TEST(application, the_idle_step_runs_the_scripts_pending_jobs) {
  platform::testing::test_driver driver;
  xdomjs_test::script_page page;
  // The final expression is read before the reaction runs, so the result is still 'no' although
  // the promise is already resolved.
  EXPECT_EQ(page.eval("globalThis.done = 'no'; Promise.resolve().then(() => { globalThis.done = 'yes'; }); done"), "no");
  static std::string seen;
  static xdomjs_test::script_page* current;
  current = &page;
  // The hook looks at the page and then ends the loop. Were it called before the pending jobs, it
  // would record "no".
  mswin::set_idle_hook([] {
    seen = current->eval("done");
    PostQuitMessage(0);
  });
  EXPECT_EQ(mswin::run_message_loop(), 0);
  // The hook reaches a page that lives on this test's stack, so it must be removed before the page
  // goes away.
  mswin::set_idle_hook(nullptr);
  EXPECT_EQ(seen, "yes");
}

TEST(application, monitors) {
  platform::testing::test_driver driver;
  mswin::monitor_info info;
  // Index -1 stands for the whole virtual screen, whose work area equals its full area; 0 is the
  // primary monitor, and an index with no monitor returns false.
  ASSERT_TRUE(mswin::get_monitor_info(-1, info));
  EXPECT_EQ(info.monitor, gool::rect(0, 0, GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)));
  EXPECT_EQ(info.work, info.monitor);
  EXPECT_EQ(info.dpi_x, 96);
  ASSERT_TRUE(mswin::get_monitor_info(0, info));
  EXPECT_TRUE(info.primary);
  EXPECT_FALSE(mswin::get_monitor_info(99, info));
  EXPECT_EQ(mswin::monitor_name(3).chars(), tool::wchars(u"monitor 3"));
}

TEST(key_table, engine_keys) {
  struct row {
    WPARAM vk;
    LPARAM lparam;
    int32_t code;
  };
  // Bit 24 of lparam is the extended-key flag, which separates the right Ctrl, 345, from the left,
  // 341. The last rows probe the edges: unmapped keys, 511, 512 and the largest WPARAM all give 0
  // and must not read outside the table.
  const row rows[] = {{0x08, 0, 259},   {'A', 0, 65},           {'7', 0, 55},  {0x60, 0, 320},
                      {0x87, 0, 313},   {VK_CONTROL, 0, 341},   {VK_CONTROL, LPARAM(1) << 24, 345},
                      {VK_MENU, 0, 342}, {0xDE, 0, 39},          {0xFF, 0, 0},  {511, 0, 0},
                      {512, 0, 0},      {WPARAM(-1), 0, 0}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.vk);
    EXPECT_EQ(mswin::key_code_of(r.vk, r.lparam), r.code);
  }
  EXPECT_EQ(mswin::virtual_key_of(65), 'A');
  EXPECT_EQ(mswin::virtual_key_of(99999), 0);
  platform::testing::test_driver driver;
  EXPECT_FALSE(mswin::system_key_state(65));
  driver.key_down('A', u"a");
  // The state is asked by engine code, 65, which is translated back to the virtual key the driver
  // pressed. A code without a key, like 12345 below, reads as not pressed.
  EXPECT_TRUE(mswin::system_key_state(65));
  driver.key_up('A');
  EXPECT_FALSE(mswin::system_key_state(12345));
  // Caps Lock reads true while its toggle is on, also with the key up.
  const bool caps_before = mswin::system_key_state(280);
  driver.key_down(VK_CAPITAL);
  driver.key_up(VK_CAPITAL);
  // The starting state of the toggle is unknown, so the test compares with it instead of expecting
  // true. The second press puts the toggle back.
  EXPECT_NE(mswin::system_key_state(280), caps_before);
  driver.key_down(VK_CAPITAL);
  driver.key_up(VK_CAPITAL);
  EXPECT_EQ(mswin::system_key_state(280), caps_before);
}

}  // namespace

namespace {

TEST(func_proxy, binds_once_and_remembers_a_missing_function) {
  // The export must be hidden before load() is called, since that is when the proxy looks it up.
  platform::hide_system_export(u"user32.dll", "GetSystemMetricsForDpi");
  mswin::func_proxy<int(int, UINT)> missing(u"user32.dll", "GetSystemMetricsForDpi");
  EXPECT_FALSE(missing.load());
  // Bound means that the lookup was made, not that it found something.
  EXPECT_TRUE(missing.is_bound());
  // Provided later, it stays missing: binding was tried once.
  platform::reset_system_exports();
  EXPECT_FALSE(missing.load());
  // A new proxy does its own lookup, so it finds the export that the older one still reports as
  // missing.
  mswin::func_proxy<int(int, UINT)> present(u"user32.dll", "GetSystemMetricsForDpi");
  ASSERT_TRUE(present.load());
  EXPECT_EQ(present.get()(SM_CXEDGE, 96), GetSystemMetricsForDpi(SM_CXEDGE, 96));
  // A library that cannot be loaded is reported in the same way as a missing function.
  mswin::func_proxy<int()> absent(u"nosuch.dll", "Nothing");
  EXPECT_FALSE(absent.load());
}

}  // namespace
