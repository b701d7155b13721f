#pragma once

// Drives the window stand-ins from tests: installs the headless back-end and
// a virtual clock, feeds input that is routed like real input (capture,
// hit testing, activation), runs the calling thread's queue, and reads back
// what windows presented.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/comdlg32.h"
#include "platform/null_backend.h"
#include "platform/shell32.h"
#include "platform/user32.h"

namespace platform::testing {

enum class button { left, right, middle, x1, x2 };

// The mark a pen or touch contact leaves on its mouse messages
// (GetMessageExtraInfo), with the touch bit for touch.
constexpr LPARAM pen_signature = LPARAM(0xFF515700);
constexpr LPARAM touch_signature = LPARAM(0xFF515780);

class test_driver {
 public:
  // Installs a fresh null back-end (1920×1080, 96 dpi), the virtual clock
  // and a clean input state. One driver at a time.
  test_driver();
  ~test_driver();
  test_driver(const test_driver&) = delete;
  test_driver& operator=(const test_driver&) = delete;

  // Virtual time: timers fall due only when advanced.
  void advance(int64_t ms);
  int64_t now() const;

  // Changes the screen; top-level windows get WM_DISPLAYCHANGE, and
  // WM_DPICHANGED with a suggested rectangle when the resolution changed.
  void set_screen(int width, int height, int dpi);
  void set_metric(int index, int value);
  // Makes desktop `index` the current one (every window stays on desktop
  // 0) and tells the virtual-desktop service's sinks, as a switch would.
  void switch_desktop(int index);

  // Mouse input at screen points; `extra_info` marks pen or touch.
  void mouse_move(POINT screen, LPARAM extra_info = 0);
  void mouse_down(button b, POINT screen, LPARAM extra_info = 0);
  void mouse_up(button b, POINT screen, LPARAM extra_info = 0);
  void click(POINT screen, button b = button::left);
  void wheel(int delta, POINT screen, bool horizontal = false);
  // Keys: virtual key with the characters it types (WM_CHAR per UTF-16 unit).
  void key_down(int virtual_key, std::u16string_view text = {});
  void key_up(int virtual_key);
  // Down and up for each character (letters and digits by their key, the
  // rest as a packet key).
  void type(std::u16string_view text);
  // Chooses an item of the window's menu bar as a user would, clicking the
  // drawn bar and menus: `path` names the items from the bar down by their
  // text (what comes before a tab), submenus on the way; the window is
  // posted WM_COMMAND with the last item's command id. False, with nothing
  // clicked, when the path names no command item.
  bool choose_menu_item(HWND hwnd, std::initializer_list<std::u16string_view> path);

  // Runs the calling thread's queue (translate and dispatch) until nothing
  // is left; answers the number of messages dispatched. Stops at WM_QUIT,
  // which it leaves in `quit_code`.
  int pump(int limit = 10000);
  bool quit_seen = false;
  int quit_code = 0;

  // Host answers: the next dialog of a kind, the "runas" policy, opened
  // documents (recorded instead of started), device loss for drawing.
  void answer_dialog(dialog_kind kind, std::optional<std::u16string> answer);
  void set_runas(runas_policy policy);
  std::vector<std::u16string> opened_documents() const;
  void lose_device();

  // What a top-level window last presented.
  null_backend::presented presented(HWND hwnd);
  // Writes the presented pixels as a PNG file; false on failure.
  [[nodiscard]] bool save_png(HWND hwnd, const std::string& path);

  // Calls the stand-ins recorded instead of acting (NotifyWinEvent, ...).
  struct call {
    std::string name;
    uintptr_t a, b, c;
  };
  std::vector<call> calls() const;
  void clear_calls();

  null_backend& screen_backend() { return *backend_; }

 private:
  null_backend* backend_;
  std::deque<RECT> suggested_rects_;  // of posted WM_DPICHANGED messages
  std::vector<std::u16string> opened_;
};

// Writes premultiplied BGRA pixels (rows top to bottom) as a PNG file.
[[nodiscard]] bool save_pixels_png(int width, int height, const uint32_t* pixels, const std::string& path);

}  // namespace platform::testing
