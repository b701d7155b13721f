// Frames and dialogs of the 2-D back-end: their window class and
// procedure, the host's callback, closes during creation, the main
// window's end of the loop, and the error box of a refused window.

#include "mswin/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "d2d/application.h"
#include "d2d/window.h"
#include "html/view/init_engine.h"
#include "platform/kernel32.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tests/d2d/test_fonts.h"

namespace {

// Evaluated before main; SetUp turns a false value into a failure of each fixture test.
const bool fonts_ready = d2d_test::use_test_fonts();
// Numbers from WM_USER up are private to a window class, so these two arrive only when a test
// sends them.
constexpr UINT answered_message = WM_USER + 5, passed_message = WM_USER + 6;

// Shared between a test and the callback through delegate_param. A test sets closes_to_send before
// creating a window, and the callback counts it down.
struct host_state {
  int closes_to_send = 0;
  int sizes_seen = 0;
};

// The return value counts only when *handled is set to TRUE. Otherwise the window goes on with its
// own processing, and whatever was returned is dropped.
LRESULT host_callback(HWND hwnd, UINT message, WPARAM, LPARAM, void* param, BOOL* handled) {
  auto* state = static_cast<host_state*>(param);
  if (message == answered_message) {
    *handled = TRUE;
    return 42;
  }
  if (message == passed_message) return 99;  // not handled: ignored
  if (message == WM_SIZE) {
    ++state->sizes_seen;
    if (state->closes_to_send > 0) {
      // Counted down before sending, because SendMessageW runs the window procedure at once: a
      // size message arriving inside that call would otherwise send another close.
      --state->closes_to_send;
      SendMessageW(hwnd, WM_CLOSE, 0, 0);
    }
  }
  return 0;
}

class frame_test : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fonts_ready);
    html::init_engine();
    d2d::application::install();
    // A borrowed pointer: install has made the application the process's own, and the fixture does
    // not release it.
    app_ = dynamic_cast<d2d::application*>(mswin::app());
    ASSERT_TRUE(app_);
  }
  void TearDown() override {
    // The order matters here. Windows are destroyed and their messages pumped while made_ still
    // holds the objects, and only then are the references dropped.
    for (auto& v : made_)
      if (auto* w = dynamic_cast<d2d::window*>(v.ptr()); w && w->handle() && IsWindow(w->handle()))
        DestroyWindow(w->handle());
    driver.pump();
    made_.clear();
    MSG msg;
    // A quit message left in the thread's queue would be found by the next test that looks for
    // one, so the queue is drained of them.
    while (PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
  mswin::window_params params(int32_t type, const char* html = "<html><body>frame</body></html>") {
    mswin::window_params p(type);
    p.x = 40;
    p.y = 40;
    p.width = 300;
    p.height = 200;
    p.url = tool::string("test:frame.htm");
    p.pushed = 1;
    p.pushed_data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(html), int32_t(std::strlen(html))));
    p.delegate = reinterpret_cast<void*>(&host_callback);
    // The windows keep this address, so host_ has to outlive them; TearDown destroys them before
    // the members go.
    p.delegate_param = &host_;
    return p;
  }
  // The reference stays in made_ until TearDown, so the pointer returned is borrowed. It is null
  // when the result is not a window of this back-end.
  d2d::window* frame(mswin::window_params& p) {
    made_.push_back(app_->create_frame_window(&p));
    return dynamic_cast<d2d::window*>(made_.back().ptr());
  }
  d2d::window* dialog(mswin::window_params& p) {
    made_.push_back(app_->create_dialog_window(&p));
    return dynamic_cast<d2d::window*>(made_.back().ptr());
  }

  platform::testing::test_driver driver;
  d2d::application* app_ = nullptr;
  host_state host_;
  std::vector<tool::handle<tool::resource>> made_;
};

TEST_F(frame_test, a_frame_has_its_class_and_its_document) {
  mswin::window_params p = params(mswin::window_params::FRAME_WINDOW);
  d2d::window* w = frame(p);
  ASSERT_TRUE(w && w->handle());
  char16_t name[64] = {};
  ASSERT_GT(GetClassNameW(w->handle(), name, 64), 0);
  EXPECT_EQ(std::u16string(name), u"R-VANTA-FRAME");
  EXPECT_TRUE(w->root);
  // The host already receives messages while the window is being created, which the test of early
  // closes depends on.
  EXPECT_GT(host_.sizes_seen, 0);
}

TEST_F(frame_test, the_host_callback_answers_only_what_it_handles) {
  mswin::window_params p = params(mswin::window_params::FRAME_WINDOW);
  d2d::window* w = frame(p);
  ASSERT_TRUE(w && w->handle());
  EXPECT_EQ(SendMessageW(w->handle(), answered_message, 0, 0), 42);
  // The callback returned 99 without marking the message handled, so the 0 comes from the window's
  // default processing.
  EXPECT_EQ(SendMessageW(w->handle(), passed_message, 0, 0), 0);
}

TEST_F(frame_test, a_close_during_creation_stops_a_frame_and_ends_a_dialog) {
  // The first size message arrives while the creation call is still running, and the callback
  // answers it with one close.
  host_.closes_to_send = 1;
  mswin::window_params p = params(mswin::window_params::FRAME_WINDOW);
  d2d::window* w = frame(p);
  ASSERT_TRUE(w && w->handle());
  // A frame only records the request: the system window survives, but no document is loaded into
  // it.
  EXPECT_TRUE(IsWindow(w->handle()));
  EXPECT_FALSE(w->root);  // never set up
  auto* f = dynamic_cast<mswin::frame<d2d::window>*>(w);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->close_requested());

  // The frame above used up the single close, so the counter is set again for the dialog.
  host_.closes_to_send = 1;
  mswin::window_params dp = params(mswin::window_params::DIALOG_WINDOW);
  d2d::window* d = dialog(dp);
  ASSERT_TRUE(d);
  // Either outcome is accepted, a cleared handle or one that no longer names a window. The object
  // itself still has to be returned.
  EXPECT_FALSE(d->handle() && IsWindow(d->handle()));
}

TEST_F(frame_test, the_main_window_ends_the_loop_with_zero) {
  mswin::window_params p = params(mswin::window_params::FRAME_WINDOW);
  // This flag makes the frame the main window, whose destruction posts the quit message. The
  // second frame leaves it unset and must not end the loop.
  p.closes_all_children = 1;
  d2d::window* w = frame(p);
  ASSERT_TRUE(w && w->handle());
  DestroyWindow(w->handle());
  MSG msg{};
  // The filter picks out quit messages alone, and PM_REMOVE takes this one away so that it cannot
  // satisfy the later check for the second window.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 0u);

  mswin::window_params other = params(mswin::window_params::FRAME_WINDOW);
  d2d::window* second = frame(other);
  ASSERT_TRUE(second && second->handle());
  DestroyWindow(second->handle());
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

TEST_F(frame_test, a_refused_window_shows_the_system_error) {
  mswin::window_params p = params(mswin::window_params::FRAME_WINDOW);
  // No window has this handle, so the system refuses the creation with error 1400.
  p.parent_window = reinterpret_cast<void*>(uintptr_t(0x7FFF1234));
  // Dropping earlier records ensures that a message box found below belongs to this creation.
  driver.clear_calls();
  d2d::window* w = frame(p);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->handle());
  bool boxed = false;
  for (const auto& c : driver.calls()) boxed |= c.name == "MessageBoxW" && c.a == 0 && c.b == MB_OK;
  EXPECT_TRUE(boxed);
  EXPECT_EQ(std::u16string(mswin::create_error_text(ERROR_INVALID_WINDOW_HANDLE).c_str()),
            u"CreateWindowEx failed with error 1400: Invalid window handle.\r\n");
  // The system has no text for this code, so the message ends after the colon and space instead of
  // failing.
  EXPECT_EQ(std::u16string(mswin::create_error_text(4242).c_str()), u"CreateWindowEx failed with error 4242: ");
}

TEST(system_messages, format_message_cases) {
  struct format_case {
    const char* name;
    DWORD flags;
    DWORD code;
    DWORD size;
    DWORD written;
    DWORD error;
  };
  const DWORD system = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  // The sentence has 27 characters and its line end two more, which gives 29; the closing zero is
  // not counted. Each failing row returns 0 and explains itself through the last error.
  const format_case cases[] = {
      {"known code", system, ERROR_INVALID_PARAMETER, 64, 29, 0},
      {"unknown code", system, 4242, 64, 0, ERROR_MR_MID_NOT_FOUND},
      {"buffer too small", system, ERROR_INVALID_PARAMETER, 10, 0, ERROR_INSUFFICIENT_BUFFER},
      {"not from the system", FORMAT_MESSAGE_FROM_STRING, 5, 64, 0, ERROR_INVALID_PARAMETER},
      {"allocated buffer", system | FORMAT_MESSAGE_ALLOCATE_BUFFER, 5, 64, 0, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t buffer[64] = {};
    // Cleared first, so an error left by an earlier row cannot pass for the one expected here.
    SetLastError(0);
    EXPECT_EQ(FormatMessageW(c.flags, nullptr, c.code, 0, buffer, c.size, nullptr), c.written);
    if (c.error) EXPECT_EQ(GetLastError(), c.error);
    else EXPECT_EQ(std::u16string(buffer), u"The parameter is incorrect.\r\n");
  }
}

}  // namespace
