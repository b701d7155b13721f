/*
 * Gives window tests a live engine window and a record of what reached it. A test calls make(),
 * which creates, loads and shows a window from an HTML string, pumps the driver and empties the
 * log, so later entries come from the test's own actions. The window's overrides turn input, size
 * and activation calls into text lines in one list, in order of arrival. Script checks go through
 * eval(), which runs in the window's document. TearDown destroys the thread's remaining windows
 * and pumps once more while the driver still exists.
 */
#pragma once
// An engine window over the headless test driver that records the view
// calls its window procedure makes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "html/dom/document.h"
#include "mswin/window.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tests/xdomjs/eval_text.h"
#include "xdomjs/host/document_context.h"

namespace mswin_test {

class recording_window final : public mswin::window {
 public:
  static tool::handle<recording_window> make(mswin::window_params& p) {
    return tool::handle<recording_window>(new recording_window(p));
  }
  std::vector<std::string> calls;

  bool on_mouse(uint32_t event, uint32_t buttons, uint32_t flags, gool::point p, int32_t) override {
    // Ticks and idle events stay out of the log, so its lines do not depend on how long a test
    // pumps.
    if (event == html::MOUSE_TICK || event == html::MOUSE_IDLE) return false;
    calls.push_back("mouse " + std::to_string(event) + " " + hex(buttons) + " " + hex(flags) + " " +
                    std::to_string(p.x) + "," + std::to_string(p.y));
    return false;
  }
  bool on_key_input(uint32_t event, uint32_t code, uint32_t flags, int32_t vk) override {
    calls.push_back("key " + std::to_string(event) + " " + std::to_string(code) + " " + hex(flags) + " " +
                    std::to_string(vk));
    return false;
  }
  void on_size(int32_t w, int32_t h) override {
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    // Size and activation go on to the base window after logging; mouse and key calls end here
    // with false.
    mswin::window::on_size(w, h);
  }
  bool on_activate(bool active) override {
    calls.push_back(std::string("activate ") + (active ? "1" : "0"));
    return mswin::window::on_activate(active);
  }
  static std::string hex(uint32_t v) {
    char text[16];
    // With %#x zero prints as "0" without a prefix, while 8 prints as "0x8".
    std::snprintf(text, sizeof text, "%#x", v);
    return text;
  }

 private:
  explicit recording_window(mswin::window_params& p) : mswin::window(p) {}
};

class window_test : public ::testing::Test {
 protected:
  // A frame window at (100, 100) 400×300 with the page in it, shown.
  tool::handle<recording_window> make(const char* html = "<html><body>page</body></html>",
                                      int32_t type = mswin::window_params::FRAME_WINDOW) {
    mswin::window_params p(type);
    p.x = 100;
    p.y = 100;
    p.width = 400;
    p.height = 300;
    p.url = tool::string("test:page.htm");
    p.pushed = 1;
    p.pushed_data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(html), int32_t(std::strlen(html))));
    tool::handle<recording_window> w = recording_window::make(p);
    EXPECT_TRUE(w->create_native(p));
    w->setup(p);
    ShowWindow(w->handle(), SW_SHOWNORMAL);
    driver.pump();
    w->calls.clear();
    return w;
  }
  void TearDown() override {
    // The list is complete before the first window is destroyed. Destroying one can take its owned
    // windows along, hence the IsWindow check.
    for (HWND h : windows_made())
      if (IsWindow(h)) DestroyWindow(h);
    driver.pump();
  }
  static std::vector<HWND> windows_made() {
    std::vector<HWND> out;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM list) -> BOOL {
          // The vector travels through the LPARAM; returning TRUE keeps the enumeration going to
          // the last top-level window.
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
          return TRUE;
        },
        LPARAM(&out));
    return out;
  }

  // The text of an expression's value in the window's document, or
  // "throws: " and the error's message.
  static std::string eval(mswin::window* w, const std::string& source) {
    return script_test::eval_text(vjs::script_context_of(w->root.ptr()),
                                  source, script_test::error_text::message);
  }

  platform::testing::test_driver driver;
};

}  // namespace mswin_test
