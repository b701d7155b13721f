/*
 * Keeps each window's last presented frame in memory, composes those frames into screen captures
 * and picks the process-wide back-end. A whole-frame present copies nothing: it records in
 * unsaved_ that the surface still holds the frame, and save_frame copies it out when
 * keep_snapshot, read_screen or presented_of asks. Code that changes a surface must therefore call
 * keep_snapshot first while snapshot_pending is set. lock_ guards the window maps and the screen;
 * backend_lock separately guards the choice of back-end.
 */
#include "platform/null_backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/user32_internal.h"

namespace platform {

screen_info null_backend::screen() {
  std::lock_guard guard(lock_);
  return screen_;
}

void null_backend::set_screen(const screen_info& screen) {
  std::lock_guard guard(lock_);
  screen_ = screen;
}

void null_backend::create_window(window_object& window) {
  std::lock_guard guard(lock_);
  // Numbers count up from 1 and are not handed out again; 0 is what destroy_window leaves behind.
  window.native = next_native_++;
  windows_[window.hwnd()] = presented{};
}

void null_backend::destroy_window(window_object& window) {
  std::lock_guard guard(lock_);
  windows_.erase(window.hwnd());
  // The map holds a raw pointer, so it must go with the window. A frame still pending is dropped
  // uncopied.
  unsaved_.erase(window.hwnd());
  window.snapshot_pending = false;
  window.native = 0;
}

void null_backend::present(window_object& window, const RECT& dirty) {
  window.settle_surface();
  std::lock_guard guard(lock_);
  auto it = windows_.find(window.hwnd());
  if (it == windows_.end()) return;
  presented& p = it->second;
  ++p.count;
  // The surface has not changed since its last whole frame.
  if (unsaved_.count(window.hwnd())) return;
  const size_t count = size_t(window.surface_width) * size_t(window.surface_height);
  // Clip to the surface: on a 40-pixel-wide one, a dirty span of -5 to 50 becomes 0 to 40.
  RECT r{std::max(dirty.left, 0), std::max(dirty.top, 0), std::min(dirty.right, window.surface_width),
         std::min(dirty.bottom, window.surface_height)};
  if (r.left == 0 && r.top == 0 && r.right == window.surface_width && r.bottom == window.surface_height &&
      window.surface.size() >= count) {
    // A whole frame is the surface as it is now: copied only when the
    // surface is about to change or the frame is read.
    p.width = window.surface_width;
    p.height = window.surface_height;
    // Until save_frame refills it, pixels is empty although width and height are set, so readers
    // must call save_frame first.
    p.pixels.clear();
    unsaved_[window.hwnd()] = &window;
    window.snapshot_pending = true;
    return;
  }
  if (p.width != window.surface_width || p.height != window.surface_height) {
    // A partial frame of a new size starts from clear.
    p.width = window.surface_width;
    p.height = window.surface_height;
    p.pixels.assign(count, 0);
  }
  for (int y = r.top; y < r.bottom; ++y) {
    size_t at = size_t(y) * size_t(p.width) + size_t(r.left);
    // A dirty area wholly outside the surface can leave right at or below left, which would wrap
    // the byte count. Pixels take 4 bytes each.
    if (r.right > r.left) std::memcpy(&p.pixels[at], &window.surface[at], size_t(r.right - r.left) * 4);
  }
}

void null_backend::save_frame(HWND hwnd) {
  auto u = unsaved_.find(hwnd);
  if (u == unsaved_.end()) return;
  window_object& window = *u->second;
  unsaved_.erase(u);
  window.snapshot_pending.store(false, std::memory_order_release);
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  presented& p = it->second;
  // The size is that of the recorded frame, since the window's own may have moved on. A surface
  // too small to hold it yields a clear frame.
  const size_t count = size_t(p.width) * size_t(p.height);
  if (window.surface.size() >= count)
    p.pixels.assign(window.surface.begin(), window.surface.begin() + std::ptrdiff_t(count));
  else
    p.pixels.assign(count, 0);
}

void null_backend::keep_snapshot(window_object& window) {
  std::lock_guard guard(lock_);
  save_frame(window.hwnd());
}

void null_backend::begin_drag(window_object& window, LRESULT hit, POINT screen_point) {
  start_pointer_drag(window.hwnd(), hit, screen_point);
}

void null_backend::set_cursor(window_object& window, int system_cursor_id) {
  std::lock_guard guard(lock_);
  auto it = windows_.find(window.hwnd());
  if (it != windows_.end()) it->second.cursor_id = system_cursor_id;
}

void null_backend::set_window_state(window_object& window, window_state state) {
  std::lock_guard guard(lock_);
  auto it = windows_.find(window.hwnd());
  if (it != windows_.end()) it->second.state = state;
}

bool null_backend::read_screen(const RECT& area, uint32_t* pixels) {
  int w = area.right - area.left, h = area.bottom - area.top;
  if (w <= 0 || h <= 0) return false;
  std::fill(pixels, pixels + size_t(w) * size_t(h), 0xFF000000u);
  // Visible top-levels, bottom to top, composed over black.
  for (HWND hwnd : top_level_order()) {
    auto win = find_window(hwnd);
    if (!win || !(win->style & WS_VISIBLE)) continue;
    // Taken anew for each window, so other threads can present in between and a capture may mix
    // frames of different moments.
    std::lock_guard guard(lock_);
    save_frame(hwnd);
    auto it = windows_.find(hwnd);
    if (it == windows_.end()) continue;
    const presented& p = it->second;
    for (int y = 0; y < p.height; ++y) {
      int sy = win->rect.top + y - area.top;
      if (sy < 0 || sy >= h) continue;
      for (int x = 0; x < p.width; ++x) {
        // With the area starting at 90 and the window at 100, window column 0 lands in output
        // column 10.
        int sx = win->rect.left + x - area.left;
        if (sx < 0 || sx >= w) continue;
        uint32_t s = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
        // Without the layered style the alpha byte is ignored and the pixel replaces what lies
        // below.
        if (!(win->ex_style & WS_EX_LAYERED)) s |= 0xFF000000u;
        uint32_t& o = pixels[size_t(sy) * size_t(w) + size_t(sx)];
        // Source-over for premultiplied colour: a channel of 128 at alpha 128 over 255 gives 128 +
        // (255 * 127 + 127) / 255 = 255.
        uint32_t inv = 255 - (s >> 24);
        auto ch = [&](int shift) {
          return std::min<uint32_t>(255, ((s >> shift) & 0xFF) + (((o >> shift) & 0xFF) * inv + 127) / 255);
        };
        o = 0xFF000000u | (ch(16) << 16) | (ch(8) << 8) | ch(0);
      }
    }
  }
  return true;
}

null_backend::presented null_backend::presented_of(HWND hwnd) {
  std::lock_guard guard(lock_);
  save_frame(hwnd);
  auto it = windows_.find(hwnd);
  return it == windows_.end() ? presented{} : it->second;
}

std::unique_ptr<window_backend> make_null_backend() { return std::make_unique<null_backend>(); }

namespace {

std::mutex backend_lock;
std::unique_ptr<window_backend>& backend_slot() {
  // Never deleted, so the back-end stays usable while other statics are being destroyed at exit.
  static auto* slot = new std::unique_ptr<window_backend>;
  return *slot;
}

}  // namespace

window_backend& backend() {
  std::lock_guard guard(backend_lock);
  auto& slot = backend_slot();
  if (!slot) {
    const char* forced = std::getenv("VORLIX_WINDOW_BACKEND");
    bool headless = forced && std::strcmp(forced, "null") == 0;
    // DISPLAY is consulted unless the null back-end is forced; if no X11 back-end results, the
    // headless one fills the slot.
    if (!headless && std::getenv("DISPLAY")) slot = make_x11_backend();
    if (!slot) slot = make_null_backend();
  }
  return *slot;
}

// Destroys the previous back-end, so references obtained from backend() must no longer be in use.
// Passing null makes the next backend() call choose afresh.
void set_backend(std::unique_ptr<window_backend> replacement) {
  std::lock_guard guard(backend_lock);
  backend_slot() = std::move(replacement);
}

}  // namespace platform
