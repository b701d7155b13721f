#pragma once

// The objects behind GDI handles, shared by the GDI and window stand-ins and
// the test driver.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi32.h"
#include "platform/handle_table.h"

namespace platform {

// A 32-bit DIB section (bottom-up when its header's height was positive) or
// a monochrome-free device-dependent bitmap, which is the same here.
class bitmap_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::bitmap;
  bitmap_object() : handle_object(kind_tag) {}
  int width = 0;
  int height = 0;
  bool bottom_up = false;
  std::unique_ptr<uint32_t[]> pixels;  // width * height, zeroed
  uint32_t* row(int y) { return pixels.get() + size_t(bottom_up ? height - 1 - y : y) * size_t(width); }
};

class brush_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::brush;
  brush_object() : handle_object(kind_tag) {}
  COLORREF color = 0;
  bool hollow = false;
  bool stock = false;  // DeleteObject leaves stock objects alone
};

class icon_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::icon;
  icon_object() : handle_object(kind_tag) {}
  bool is_icon = true;
  int hotspot_x = 0;
  int hotspot_y = 0;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // premultiplied BGRA, top to bottom
  int system_id = 0;             // 32512.. for system cursors and icons
  bool shared = false;           // system ones are never destroyed
};

// A device context: over a selected bitmap (memory), a window's part of its
// top-level surface (window), or the screen.
class dc_object : public handle_object {
 public:
  static constexpr object_kind kind_tag = object_kind::device_context;
  dc_object() : handle_object(kind_tag) {}
  enum type_t { memory, window, screen, printer } type = memory;
  HWND hwnd = nullptr;
  HBITMAP selected = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  bool has_clip = false;
  RECT clip{};  // device coordinates (the window's client)
  DWORD layout = 0;
  COLORREF text_color = 0;
  COLORREF background_color = 0xFFFFFF;
  int map_mode = 1;
  POINT viewport_origin{};
};

// Pixels a DC draws into: `origin` is where device (0,0) lies in the buffer,
// `bounds` the part of the buffer the DC may touch (buffer coordinates).
struct dc_pixels {
  uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  bool bottom_up = false;
  POINT origin{};
  RECT bounds{};
  // Set while the buffer is a window surface whose clear is put off.
  bool* unset = nullptr;
  uint32_t* row(int y) const { return pixels + size_t(bottom_up ? height - 1 - y : y) * size_t(width); }
  // Clears a put-off surface before it is read or partly written.
  void settle() {
    if (!unset || !*unset) return;
    *unset = false;
    std::fill(pixels, pixels + size_t(width) * size_t(height), 0u);
  }
  // The caller writes every pixel of the buffer: a put-off clear is not needed.
  void overwritten() {
    if (unset) *unset = false;
  }
};

// The pixels of a memory or window DC; false for the screen or nothing
// selected. A window surface's put-off clear is carried out first unless
// `defer_clear`: then the caller calls settle() or overwritten() before it
// writes.
bool pixels_of(const dc_object& dc, dc_pixels& out, bool defer_clear = false);

HDC make_window_dc(HWND hwnd, const RECT* clip);
// Creates an icon object from premultiplied pixels.
HICON make_icon(int width, int height, const uint32_t* pixels, bool is_icon, int hotspot_x, int hotspot_y);
// The shared system cursor or icon of a resource id (IDC_ARROW ...), created on first use.
HICON system_cursor(int id);
// Ids of the two drag cursors among the system cursors.
inline constexpr int drag_copy_cursor_id = 32760, drag_move_cursor_id = 32761;

}  // namespace platform
