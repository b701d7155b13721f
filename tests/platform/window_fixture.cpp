/*
 * Gives each test its own registered window class and routes the messages of its windows into that
 * test's log. The window procedure is static, so it finds the test through a file-level pointer,
 * which allows one live test object at a time. The destructor clears that pointer last because
 * destroying windows still sends messages.
 */
#include "tests/platform/window_fixture.h"

#include <algorithm>

namespace platform_test {
namespace {

window_test* current = nullptr;
constexpr char16_t class_name[] = u"vorlix-test-window";

}  // namespace

window_test::window_test() {
  current = this;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = &procedure;
  wc.lpszClassName = class_name;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(uintptr_t(COLOR_WINDOW + 1));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassExW(&wc);
}

window_test::~window_test() {
  // A test may have destroyed a window already, or its parent, so each handle is checked first.
  for (HWND h : made_)
    if (IsWindow(h)) DestroyWindow(h);
  driver.pump();
  UnregisterClassW(class_name, nullptr);
  current = nullptr;
}

HWND window_test::make(DWORD style, RECT r, HWND parent, DWORD ex_style) {
  HWND h = CreateWindowExW(ex_style, class_name, u"test", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           parent, nullptr, nullptr, nullptr);
  if (h) made_.push_back(h);
  return h;
}

std::vector<UINT> window_test::messages(HWND hwnd, std::vector<UINT> only) const {
  std::vector<UINT> out;
  for (const auto& m : log)
    if ((!hwnd || m.hwnd == hwnd) && (only.empty() || std::count(only.begin(), only.end(), m.message)))
      out.push_back(m.message);
  return out;
}

LRESULT window_test::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (current) {
    // Logged before the handler runs, so messages the handler swallows are recorded too.
    current->log.push_back({hwnd, message, wparam, lparam});
    LRESULT result = 0;
    if (current->handler && current->handler(hwnd, message, wparam, lparam, result)) return result;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace platform_test
