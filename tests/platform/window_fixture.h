#pragma once

// A window class whose procedure logs every message it gets, over the test
// driver, for the window stand-in tests.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testing/test_driver.h"
#include "platform/user32.h"

namespace platform_test {

struct logged {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

class window_test : public ::testing::Test {
 protected:
  window_test();
  ~window_test() override;

  // A window of the logging class; top-level unless `parent` is given.
  HWND make(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, RECT r = {100, 100, 500, 400}, HWND parent = nullptr,
            DWORD ex_style = 0);
  // Messages logged for `hwnd` (or all) among `only` (or all), in order.
  std::vector<UINT> messages(HWND hwnd = nullptr, std::vector<UINT> only = {}) const;
  std::vector<logged> log;
  // Called by the procedure first; answer true with `result` to stop there.
  std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> handler;

  platform::testing::test_driver driver;

 private:
  static LRESULT procedure(HWND, UINT, WPARAM, LPARAM);
  std::vector<HWND> made_;
};

}  // namespace platform_test
