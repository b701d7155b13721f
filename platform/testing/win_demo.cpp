/*
 * Shows one window that logs selected messages, draws a square at the last click and a bar per
 * typed character, and quits when destroyed. run_win_demo registers the class, creates the window,
 * then either blocks in a GetMessageW loop or feeds itself input and drains the queue between
 * steps. The window procedure and paint reach the click and the text through a file-level pointer
 * to a demo_state on run_win_demo's stack, so it must be set before the window exists. Clicks and
 * characters just change that state and invalidate the window; drawing waits for WM_PAINT.
 */
#include "platform/testing/win_demo.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gdi32.h"
#include "platform/kernel32.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace platform::testing {
namespace {

struct demo_state {
  POINT last_click{40, 40};
  std::u16string typed;
};
demo_state* state = nullptr;

// Null for a message outside the list, which the procedure takes as "do not log"; adding a case
// here is enough to have a message printed.
const char* message_name(UINT m) {
  switch (m) {
    case WM_CREATE: return "WM_CREATE";
    case WM_SIZE: return "WM_SIZE";
    case WM_MOVE: return "WM_MOVE";
    case WM_PAINT: return "WM_PAINT";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_LBUTTONDOWN: return "WM_LBUTTONDOWN";
    case WM_LBUTTONUP: return "WM_LBUTTONUP";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_CHAR: return "WM_CHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSCOMMAND: return "WM_SYSCOMMAND";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_ENTERSIZEMOVE: return "WM_ENTERSIZEMOVE";
    case WM_EXITSIZEMOVE: return "WM_EXITSIZEMOVE";
    case WM_MOUSEWHEEL: return "WM_MOUSEWHEEL";
  }
  return nullptr;
}

void paint(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  HBRUSH background = CreateSolidBrush(RGB(0xF4, 0xF1, 0xEA));
  // The whole client area is filled on each paint because the invalidations pass FALSE for erase
  // and the class has no background brush; without this, old squares would stay.
  FillRect(dc, &client, background);
  DeleteObject(background);
  // A square where the mouse last clicked, and one bar per typed character.
  HBRUSH accent = CreateSolidBrush(RGB(0x1F, 0x6F, 0xB2));
  RECT mark{state->last_click.x - 10, state->last_click.y - 10, state->last_click.x + 10, state->last_click.y + 10};
  FillRect(dc, &mark, accent);
  for (size_t i = 0; i < state->typed.size(); ++i) {
    // Heights run from 10 to 85 by the character code modulo 26: 'h' (104) gives 10, 'i' (105)
    // gives 13. Bars are 10 wide at a pitch of 14, so these two span x 20 to 30 and 34 to 44.
    int height = 10 + int(state->typed[i] % 26) * 3;
    RECT bar{20 + int(i) * 14, client.bottom - 20 - height, 30 + int(i) * 14, client.bottom - 20};
    FillRect(dc, &bar, accent);
  }
  DeleteObject(accent);
  EndPaint(hwnd, &ps);
}

LRESULT procedure(HWND hwnd, UINT m, WPARAM wp, LPARAM lp) {
  if (const char* name = message_name(m))
    std::printf("%-18s wParam=%#llx lParam=%#llx\n", name, (unsigned long long)wp, (unsigned long long)lp);
  switch (m) {
    case WM_PAINT: paint(hwnd); return 0;
    case WM_LBUTTONDOWN:
      state->last_click = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_CHAR:
      state->typed += char16_t(wp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  // WM_CLOSE and the Alt+F4 key message come here too; the default handling turns them into the
  // destruction that posts the quit.
  return DefWindowProcW(hwnd, m, wp, lp);
}

// Runs the queue until it is empty or the quit came.
bool pump(int& exit_code) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      exit_code = int(msg.wParam);
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

bool write_png(HWND hwnd, const std::string& path, test_driver* driver) {
  // With a driver the presented pixels are saved; otherwise the window's own surface is read, and
  // a handle that is no longer found gives false.
  if (driver) return driver->save_png(hwnd, path);
  auto w = find_window(hwnd);
  return w && save_pixels_png(w->surface_width, w->surface_height, w->surface.data(), path);
}

}  // namespace

int run_win_demo(int argc, char** argv) {
  bool automatic = false;
  std::string screenshot;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--auto")) automatic = true;
    else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = argv[++i];
    else {
      std::fprintf(stderr, "usage: win-demo [--auto] [--screenshot <file.png>]\n");
      return 2;
    }
  }
  // Without a display the demo is headless and drives itself.
  std::unique_ptr<test_driver> driver;
  if (backend().name() == "null") {
    driver = std::make_unique<test_driver>();
    // Must follow the driver's construction, which installs the virtual clock: the demo goes back
    // to real time.
    set_virtual_clock(false);
    automatic = true;
  }
  std::printf("back-end: %s\n", std::string(backend().name()).c_str());
  demo_state s;
  state = &s;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = procedure;
  wc.lpszClassName = u"vorlix-win-demo";
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassExW(&wc);
  HWND hwnd = CreateWindowExW(0, u"vorlix-win-demo", u"Window demo", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 480,
                              320, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) {
    std::fprintf(stderr, "win-demo: no window\n");
    return 1;
  }
  int exit_code = 0;
  if (!automatic) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    state = nullptr;
    return int(msg.wParam);
  }
  // Input through the routing that real input takes.
  auto click = [&](POINT p) {
    route_mouse(WM_MOUSEMOVE, p, 0, 0);
    route_mouse(WM_LBUTTONDOWN, p, 0, 0);
    route_mouse(WM_LBUTTONUP, p, 0, 0);
  };
  auto key = [&](int vk, std::u16string_view text) {
    route_key(vk, true, int(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC)), false, text);
    route_key(vk, false, int(MapVirtualKeyW(UINT(vk), MAPVK_VK_TO_VSC)), false, {});
  };
  pump(exit_code);
  SetForegroundWindow(hwnd);
  click(POINT{100 + 200, 100 + 150});
  pump(exit_code);
  key('H', u"h");
  key('I', u"i");
  pump(exit_code);
  std::printf("resize to 560x360\n");
  SetWindowPos(hwnd, nullptr, 0, 0, 560, 360, SWP_NOMOVE | SWP_NOZORDER);
  pump(exit_code);
  // Paints any pending region now, so that the screenshot shows both the new size and the typed
  // bars.
  UpdateWindow(hwnd);
  pump(exit_code);
  if (!screenshot.empty()) {
    bool saved = write_png(hwnd, screenshot, driver.get());
    std::printf("screenshot %s: %s\n", screenshot.c_str(), saved ? "written" : "failed");
    if (!saved) exit_code = 1;
  }
  // Alt+F4 closes the window and ends the loop.
  route_key(VK_MENU, true, 0x38, false, {});
  key(VK_F4, {});
  route_key(VK_MENU, false, 0x38, false, {});
  // Closing may take several rounds: each drains the queue, then waits up to 10 ms for more. After
  // 200 rounds, about 2 seconds, the loop gives up, and a window still open yields exit code 1.
  for (int round = 0; round < 200 && pump(exit_code); ++round)
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  std::printf("closed: %s\n", IsWindow(hwnd) ? "no" : "yes");
  state = nullptr;
  return IsWindow(hwnd) ? 1 : exit_code;
}

}  // namespace platform::testing
