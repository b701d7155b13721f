#pragma once

// The headless window back-end: a virtual screen (1920×1080 at 96 dpi unless
// changed) on which top-level windows exist only as their presented pixels.
// Input comes from the test driver; move and sizing drags follow its mouse.

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "platform/window_backend.h"

namespace platform {

class null_backend : public window_backend {
 public:
  std::string_view name() const override { return "null"; }
  screen_info screen() override;
  void set_screen(const screen_info& screen);

  void create_window(window_object& window) override;
  void destroy_window(window_object& window) override;
  void show_window(window_object&, bool) override {}
  void place_window(window_object&) override {}
  void set_title(window_object&) override {}
  void present(window_object& window, const RECT& dirty) override;
  void keep_snapshot(window_object& window) override;
  void begin_drag(window_object& window, LRESULT hit, POINT screen_point) override;
  void set_cursor(window_object& window, int system_cursor_id) override;
  bool read_screen(const RECT& area, uint32_t* pixels) override;
  void set_window_state(window_object& window, window_state state) override;
  // One desktop, 0, holds every window; the driver can make another the
  // current one to see windows leave it.
  int current_desktop() override { return current_desktop_.load(); }
  int window_desktop(window_object&) override { return 0; }
  void set_current_desktop(int index) { current_desktop_ = index; }

  // What the window last presented: premultiplied BGRA rows top to bottom.
  struct presented {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    int count = 0;  // presents so far
    int cursor_id = 0;
    window_state state = window_state::normal;  // the last one asked for
  };
  presented presented_of(HWND hwnd);

 private:
  std::mutex lock_;
  screen_info screen_;
  std::map<HWND, presented> windows_;
  // Windows whose last whole frame is still their surface (copied when the
  // surface changes or the frame is read, never when the window goes first).
  std::map<HWND, window_object*> unsaved_;
  void save_frame(HWND hwnd);  // with lock_ held
  uintptr_t next_native_ = 1;
  std::atomic<int> current_desktop_{0};
};

}  // namespace platform
