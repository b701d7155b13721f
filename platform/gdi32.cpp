// GDI core over 32-bit pixel buffers: device contexts, DIB sections, block
// transfers, solid fills, icons and the system cursors.

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/gdi_internal.h"
#include "platform/printer_driver.h"
#include "platform/user32_internal.h"
#include "platform/window_backend.h"

namespace platform {
namespace {

// Widest or tallest bitmap, and the most pixels one may hold.
constexpr int max_bitmap_side = 65535;
// 2^27 pixels at 4 bytes each come to 2^29 bytes, so the DWORD image sizes that GetDIBits and
// GetObjectW compute cannot wrap.
constexpr int64_t max_bitmap_pixels = int64_t(1) << 27;

// COLORREF keeps red in the low byte, while the buffers keep blue there, so the outer channels
// swap and alpha becomes opaque: 0x0000FF (red) turns into 0xFFFF0000.
uint32_t pixel_of(COLORREF c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
// The reverse of pixel_of. Alpha is dropped, because a COLORREF has no place for it.
COLORREF colorref_of(uint32_t px) { return RGB(int((px >> 16) & 0xFF), int((px >> 8) & 0xFF), int(px & 0xFF)); }

// Shared by the bitmap creators and GetIconInfo. It returns an object without a handle; the caller
// registers it with add_handle. On failure the result is null and the last error is already set.
std::shared_ptr<bitmap_object> new_bitmap(int width, int height, bool bottom_up) {
  if (width <= 0 || height <= 0 || width > max_bitmap_side || height > max_bitmap_side ||
      int64_t(width) * height > max_bitmap_pixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = std::make_shared<bitmap_object>();
  // The trailing () zeroes the pixels, so a new bitmap starts as transparent black. With nothrow a
  // failed allocation shows up as null, which the next test turns into an error code.
  b->pixels.reset(new (std::nothrow) uint32_t[size_t(width) * size_t(height)]());
  if (!b->pixels) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  b->width = width;
  b->height = height;
  b->bottom_up = bottom_up;
  return b;
}

// Creates each stock brush on first request and keeps its handle, so repeated calls return the
// same value. The lock covers both the test and the store; otherwise two threads could each
// register a brush for one index.
HGDIOBJ stock_object(int index) {
  static HGDIOBJ objects[20] = {};
  static std::mutex lock;
  if (index < 0 || index >= 20) return nullptr;
  std::lock_guard guard(lock);
  if (!objects[index]) {
    auto b = std::make_shared<brush_object>();
    // DeleteObject tests this flag and reports success without removing the handle, which keeps
    // the cached value valid for later callers.
    b->stock = true;
    switch (index) {
      case WHITE_BRUSH: b->color = 0xFFFFFF; break;
      case 1: b->color = 0xC0C0C0; break;
      case 2: b->color = 0x808080; break;
      case 3: b->color = 0x404040; break;
      case BLACK_BRUSH: b->color = 0; break;
      case NULL_BRUSH: b->hollow = true; break;
      case DC_BRUSH: b->color = 0xFFFFFF; break;
      // Indexes without a brush here leave before anything is registered or cached.
      default: return nullptr;
    }
    objects[index] = reinterpret_cast<HGDIOBJ>(add_handle(b));
  }
  return objects[index];
}

// Device rect -> buffer rect, clipped; false when nothing is left.
bool to_buffer(const dc_object& dc, const dc_pixels& px, RECT r, RECT& out) {
  // With bounds 200 wide, device x 10..40 becomes 160..190. Left and right trade places in the
  // subtraction, so the result still has left below right.
  if (dc.layout & LAYOUT_RTL) {
    // Mirrored: device x runs right to left across the DC's width.
    int width = px.bounds.right - px.bounds.left;
    RECT m{width - r.right, r.top, width - r.left, r.bottom};
    r = m;
  }
  // The origin is added after mirroring, since mirroring works in device coordinates and the
  // bounds used for clipping are in buffer coordinates.
  r.left += px.origin.x, r.right += px.origin.x, r.top += px.origin.y, r.bottom += px.origin.y;
  RECT c = px.bounds;
  out = RECT{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right), std::min(r.bottom, c.bottom)};
  return out.right > out.left && out.bottom > out.top;
}

// Does no clipping of its own: the rectangle must come from to_buffer, or the writes would leave
// the row.
void fill(const dc_pixels& px, const RECT& r, uint32_t value) {
  for (int y = r.top; y < r.bottom; ++y) std::fill(px.row(y) + r.left, px.row(y) + r.right, value);
}

// Source pixel reader over a DC, a packed DIB or nothing.
struct source_image {
  // When dc is set, the fields below are ignored and the view's own origin and bounds apply.
  // Otherwise bits, the size, the row order and the stride describe a DIB in the caller's memory.
  const dc_pixels* dc = nullptr;
  const uint8_t* bits = nullptr;
  int width = 0, height = 0, bit_count = 32;
  bool bottom_up = false;
  size_t stride = 0;
  // Returns false outside the source and leaves out untouched. blit relies on this to keep the
  // destination pixel where the source has nothing to offer.
  bool get(int x, int y, uint32_t& out) const {
    if (dc) {
      int bx = x + dc->origin.x, by = y + dc->origin.y;
      if (bx < dc->bounds.left || bx >= dc->bounds.right || by < dc->bounds.top || by >= dc->bounds.bottom) return false;
      out = dc->row(by)[bx];
      return true;
    }
    if (x < 0 || y < 0 || x >= width || y >= height) return false;
    // y counts from the top of the picture. A bottom-up DIB stores its last row first, so in a
    // 10-row image y 0 is read from stored row 9.
    const uint8_t* row = bits + stride * size_t(bottom_up ? height - 1 - y : y);
    if (bit_count == 32) {
      // Copied bytewise, because the caller's bits need not be aligned for a uint32_t.
      std::memcpy(&out, row + size_t(x) * 4, 4);
    } else {
      // 24-bit pixels are stored blue, green, red. They carry no alpha, so they are made opaque.
      const uint8_t* p = row + size_t(x) * 3;
      out = 0xFF000000u | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    return true;
  }
};

// Copies (and scales, nearest pixel) a source rectangle into a destination
// rectangle of a DC.
bool blit(HDC dest, int x, int y, int width, int height, const source_image& src, int sx, int sy, int swidth,
          int sheight, DWORD rop) {
  auto d = find_as<dc_object>(dest);
  dc_pixels px;
  // The clear of a window surface is put off here, because it is wasted work if the copy turns out
  // to replace the whole buffer. That is decided further down, before the first write.
  if (!d || !pixels_of(*d, px, true)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (width == 0 || height == 0 || swidth == 0 || sheight == 0) return true;
  // Only differing signs mirror the picture: two negative widths cancel out. This must be worked
  // out before the sizes are made positive below.
  bool flip_x = (width < 0) != (swidth < 0), flip_y = (height < 0) != (sheight < 0);
  // A negative size extends to the left or upwards from the start point: x 10 with width -4
  // becomes x 6 with width 4. The source rectangle is normalised the same way.
  if (width < 0) x += width, width = -width;
  if (height < 0) y += height, height = -height;
  if (swidth < 0) sx += swidth, swidth = -swidth;
  if (sheight < 0) sy += sheight, sheight = -sheight;
  // A right-to-left layout moves the rectangle and also mirrors its contents, unless the layout
  // asks for bitmaps to keep their orientation. Mirroring an already flipped copy restores it.
  bool mirrored = (d->layout & LAYOUT_RTL) && !(d->layout & LAYOUT_BITMAPORIENTATIONPRESERVED);
  if (mirrored) flip_x = !flip_x;
  RECT target;
  // The far edges are added in 64 bits and capped, so a huge width is clipped instead of wrapping
  // to a negative coordinate.
  if (!to_buffer(*d, px, RECT{x, y, int(std::min<int64_t>(int64_t(x) + width, INT32_MAX)),
                              int(std::min<int64_t>(int64_t(y) + height, INT32_MAX))},
                 target))
    return true;
  // Buffer position of the unclipped destination's left-top corner.
  int full_left, full_top = y + px.origin.y;
  // Must match the mirroring in to_buffer: with a DC 200 wide, x 10 and width 30, the left edge
  // lands at 200 - 40 = 160, plus the origin.
  if (d->layout & LAYOUT_RTL) {
    int dcw = px.bounds.right - px.bounds.left;
    full_left = dcw - (x + width) + px.origin.x;
  } else {
    full_left = x + px.origin.x;
  }
  // An unscaled, unflipped copy from 32-bit memory copies rows.
  const bool row_copy = !flip_x && !flip_y && width == swidth && height == sheight && rop != BLACKNESS &&
                        rop != WHITENESS && !src.dc && src.bits && src.bit_count == 32;
  // A row copy over the whole buffer, with a source row for every line and
  // source columns across every row, leaves nothing of a put-off clear.
  const bool covers_all = row_copy && target.left == 0 && target.top == 0 && target.right == px.width &&
                          target.bottom == px.height && sy + (target.top - full_top) >= 0 &&
                          int64_t(sy) + (target.bottom - 1 - full_top) < src.height && full_left - sx <= 0 &&
                          int64_t(full_left) - sx + src.width >= px.width;
  // One of the two has to run before the loop: overwritten when the copy replaces every pixel,
  // settle when some old pixels stay visible. A clear carried out after the loop would wipe the
  // copied rows.
  if (covers_all) px.overwritten();
  else px.settle();
  for (int by = target.top; by < target.bottom; ++by) {
    // Measured from the unclipped top, so cutting off part of the target does not shift or rescale
    // what remains.
    int64_t ry = by - full_top;
    if (flip_y) ry = height - 1 - ry;
    // Nearest-row scaling, multiplied in 64 bits: 2 source rows over 4 destination rows give 0, 0,
    // 1, 1.
    int src_y = sy + int(ry * sheight / height);
    uint32_t* out = px.row(by);
    if (row_copy) {
      // A line with no source row keeps its old contents, as get does for single pixels on the
      // slow path.
      if (src_y < 0 || src_y >= src.height) continue;
      // Source columns 0 .. width-1 land at full_left - sx onwards.
      const int from = std::max(target.left, full_left - sx), to = std::min(target.right, full_left - sx + src.width);
      const uint8_t* row = src.bits + src.stride * size_t(src.bottom_up ? src.height - 1 - src_y : src_y);
      // The column is converted back to the source: with full_left 10, sx 5 and from 12, copying
      // starts at source column 7. The test also skips rows where source and target do not
      // overlap, whose length would be negative.
      if (to > from) std::memcpy(out + from, row + size_t(sx + from - full_left) * 4, size_t(to - from) * 4);
      continue;
    }
    for (int bx = target.left; bx < target.right; ++bx) {
      int64_t rx = bx - full_left;
      if (flip_x) rx = width - 1 - rx;
      // The same mapping as for rows. For a flipped copy rx was already counted from the other
      // end.
      int src_x = sx + int(rx * swidth / width);
      uint32_t value;
      switch (rop) {
        case BLACKNESS: out[bx] = 0xFF000000u; continue;
        case WHITENESS: out[bx] = 0xFFFFFFFFu; continue;
        default:
          if (src.get(src_x, src_y, value)) out[bx] = value;
      }
    }
  }
  return true;
}

// The arrow pointer drawn as a 32×32 premultiplied image, hotspot (0,0):
// black outline, white body.
std::vector<uint32_t> arrow_pixels() {
  static const char* const rows[] = {
      "X",           "XX",           "X.X",          "X..X",          "X...X",        "X....X",
      "X.....X",     "X......X",     "X.......X",    "X........X",    "X.....XXXXX",  "X..X..X",
      "X.X X..X",    "XX  X..X",     "X    X..X",    "      X..X",    "       XX",
  };
  std::vector<uint32_t> px(32 * 32, 0);
  // The strings differ in length and each ends the inner loop at its terminator. Whatever they do
  // not cover stays 0, which is fully transparent.
  for (int y = 0; y < int(std::size(rows)); ++y)
    for (int x = 0; rows[y][x]; ++x) {
      char c = rows[y][x];
      if (c == 'X') px[size_t(y) * 32 + size_t(x)] = 0xFF000000u;
      if (c == '.') px[size_t(y) * 32 + size_t(x)] = 0xFFFFFFFFu;
    }
  return px;
}

}  // namespace

// Turns a DC into a raw view of pixels for the drawing calls. It succeeds for a memory DC with a
// bitmap selected and for a window DC whose top-level window has a surface; screen and printer DCs
// give false. The view holds plain pointers, so use it at once, before the bitmap is deleted or
// the surface is reallocated.
bool pixels_of(const dc_object& dc, dc_pixels& out, bool defer_clear) {
  if (dc.type == dc_object::memory) {
    auto b = find_as<bitmap_object>(dc.selected);
    if (!b) return false;
    // A bitmap is its own coordinate space: origin 0,0 and bounds covering the whole image. unset
    // is not supplied, since put-off clears belong to window surfaces.
    out = dc_pixels{b->pixels.get(), b->width, b->height, b->bottom_up, POINT{0, 0}, RECT{0, 0, b->width, b->height}};
    return true;
  }
  if (dc.type == dc_object::window) {
    auto w = find_window(dc.hwnd);
    // Child windows have no buffer of their own here: they draw into the surface of their
    // top-level window, shifted by their offset in it.
    auto top = top_level_of(w);
    if (!top || top->surface.empty()) return false;
    POINT o = offset_in_top_level(w);
    out.pixels = top->surface.data();
    out.width = top->surface_width;
    out.height = top->surface_height;
    out.bottom_up = false;
    // Runs on each request for a window's pixels, reads included, and before the view can be used
    // to change them.
    top->before_surface_change();
    out.unset = &top->surface_unset;
    // Without defer_clear the pending clear is done now, so callers such as FillRect and GetPixel
    // see settled pixels. A caller passing true takes over the duty to call settle or overwritten.
    if (!defer_clear) out.settle();
    out.origin = o;
    // The client area in surface coordinates. The DC's clip is relative to the client area, so it
    // is shifted by the same offset before the two are intersected.
    RECT client{o.x, o.y, o.x + w->width(), o.y + w->client_height()};
    if (dc.has_clip)
      client = RECT{std::max(client.left, dc.clip.left + o.x), std::max(client.top, dc.clip.top + o.y),
                    std::min(client.right, dc.clip.right + o.x), std::min(client.bottom, dc.clip.bottom + o.y)};
    // Cut to the surface itself: a child at x 10, 100 wide, on a surface 80 wide gets bounds
    // 10..80.
    out.bounds = RECT{std::max(client.left, 0), std::max(client.top, 0), std::min(client.right, out.width),
                      std::min(client.bottom, out.height)};
    // A window wholly outside its clip or surface would give right below left. Collapsing that to
    // an empty rectangle keeps width calculations from going negative.
    if (out.bounds.right < out.bounds.left) out.bounds.right = out.bounds.left;
    if (out.bounds.bottom < out.bounds.top) out.bounds.bottom = out.bounds.top;
    return true;
  }
  return false;
}

// The clip is copied, so the caller's RECT may go away afterwards. Layout is taken from the
// window's extended style at this moment; a later style change does not reach an existing DC.
HDC make_window_dc(HWND hwnd, const RECT* clip) {
  if (!IsWindow(hwnd)) return nullptr;
  auto dc = std::make_shared<dc_object>();
  dc->type = dc_object::window;
  dc->hwnd = hwnd;
  if (clip) {
    dc->has_clip = true;
    dc->clip = *clip;
  }
  auto w = find_window(hwnd);
  if (w && (w->ex_style & WS_EX_LAYOUTRTL)) dc->layout = LAYOUT_RTL;
  return reinterpret_cast<HDC>(add_handle(dc));
}

// Copies width * height pixels, row by row from the top, into a new icon object. The pixels must
// already be premultiplied, because DrawIconEx blends them as such. The 1024 limit applies to each
// side.
HICON make_icon(int width, int height, const uint32_t* pixels, bool is_icon, int hotspot_x, int hotspot_y) {
  if (width <= 0 || height <= 0 || width > 1024 || height > 1024 || !pixels) return nullptr;
  auto icon = std::make_shared<icon_object>();
  icon->is_icon = is_icon;
  icon->width = width;
  icon->height = height;
  icon->hotspot_x = hotspot_x;
  icon->hotspot_y = hotspot_y;
  icon->pixels.assign(pixels, pixels + size_t(width) * size_t(height));
  return reinterpret_cast<HICON>(add_handle(icon));
}

// Negative ids ask for icons and positive ones for cursors, so the signed id serves as the cache
// key. The lock is held while a picture is made, so concurrent callers get one shared handle per
// id.
HICON system_cursor(int id) {
  static std::mutex lock;
  static std::vector<std::pair<int, HICON>> made;
  std::lock_guard guard(lock);
  for (auto& [known, icon] : made)
    if (known == id) return icon;
  bool is_icon = id < 0;
  int resource = is_icon ? -id : id;
  // Only cursors are range-checked, with the two drag cursors let through by their own ids. An
  // unknown cursor gives null and is not cached.
  if (!is_icon && (resource < 32512 || resource > 32651) && resource != drag_copy_cursor_id &&
      resource != drag_move_cursor_id)
    return nullptr;
  auto icon = std::make_shared<icon_object>();
  icon->is_icon = is_icon;
  icon->system_id = resource;
  // Makes DestroyIcon report success without freeing, since the cached handle is handed out again.
  icon->shared = true;
  icon->width = icon->height = 32;
  if (!is_icon && resource == 32512) {
    icon->pixels = arrow_pixels();
  } else {
    // Other system pictures are plain stand-ins: the window system draws
    // the real pointer from the id.
    icon->pixels.assign(32 * 32, 0);
  }
  HICON h = reinterpret_cast<HICON>(add_handle(icon));
  made.emplace_back(id, h);
  return h;
}

}  // namespace platform

using namespace platform;

// The new DC cannot be drawn on until SelectObject gives it a bitmap, because pixels_of needs one
// for a memory DC.
HDC CreateCompatibleDC(HDC) {
  auto dc = std::make_shared<dc_object>();
  dc->type = dc_object::memory;
  return reinterpret_cast<HDC>(add_handle(dc));
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const void* devmode) {
  // The display, else a printer of the installed driver.
  static const std::u16string display = u"DISPLAY";
  // The null test comes first because a string cannot be compared with a null pointer. The name
  // must match exactly, case included. With neither driver nor device given, the display is meant.
  if ((driver && display == driver) || (!driver && !device)) {
    auto dc = std::make_shared<dc_object>();
    dc->type = dc_object::screen;
    return reinterpret_cast<HDC>(add_handle(dc));
  }
  // If the driver does not know the device and returns null, control falls through to the error
  // below.
  if (printer_driver* printers = installed_printer_driver(); printers && device)
    if (HDC dc = printers->create_dc(device, devmode)) return dc;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

namespace platform {
namespace {
// A plain pointer that nothing here deletes: the driver has to outlive its installation. Null
// means no printing, and callers test for that.
printer_driver* the_printer_driver = nullptr;
}
void set_printer_driver(printer_driver* driver) { the_printer_driver = driver; }
printer_driver* installed_printer_driver() { return the_printer_driver; }
}  // namespace platform

// The four document calls hand the DC straight to the printer driver and return its answer, or -1
// when none is installed.
int StartDocW(HDC dc, const DOCINFOW* info) {
  printer_driver* printers = installed_printer_driver();
  return printers ? printers->start_doc(dc, info) : -1;
}

int StartPage(HDC dc) {
  printer_driver* printers = installed_printer_driver();
  return printers ? printers->start_page(dc) : -1;
}

int EndPage(HDC dc) {
  printer_driver* printers = installed_printer_driver();
  return printers ? printers->end_page(dc) : -1;
}

int EndDoc(HDC dc) {
  printer_driver* printers = installed_printer_driver();
  return printers ? printers->end_doc(dc) : -1;
}

BOOL DeleteDC(HDC dc) {
  if (!find_as<dc_object>(dc)) return FALSE;
  // The driver is told first, while the handle can still be looked up.
  if (printer_driver* printers = installed_printer_driver()) printers->delete_dc(dc);
  return remove_handle(reinterpret_cast<uintptr_t>(dc)) ? TRUE : FALSE;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
  // Cleared before validation, so a failed call does not leave a stale pointer with the caller.
  if (bits) *bits = nullptr;
  if (!info || usage != DIB_RGB_COLORS || section || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) ||
      info->bmiHeader.biBitCount != 32 ||
      (info->bmiHeader.biCompression != BI_RGB && info->bmiHeader.biCompression != BI_BITFIELDS) ||
      info->bmiHeader.biHeight == INT32_MIN) {
    // FIXME: only 32-bit sections in memory are supported.
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The sign of biHeight gives the row order: 480 is bottom-up and -480 top-down, both 480 rows
  // high. INT32_MIN was refused above because it has no positive counterpart.
  LONG h = info->bmiHeader.biHeight;
  auto b = new_bitmap(info->bmiHeader.biWidth, h < 0 ? -h : h, h > 0);
  if (!b) return nullptr;
  // The caller writes straight into the bitmap's own storage. The bitmap still owns it, so the
  // pointer must not be used once the object is gone.
  if (bits) *bits = b->pixels.get();
  return reinterpret_cast<HBITMAP>(add_handle(b));
}

int GetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage) {
  auto b = std::static_pointer_cast<bitmap_object>(
      find_handle(reinterpret_cast<uintptr_t>(bitmap), object_kind::bitmap));
  if (!b || !info || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  // Without a buffer the call is a query: it fills in the header, with negative height for
  // top-down, and keeps the caller's biSize.
  if (!bits) {
    h = BITMAPINFOHEADER{h.biSize, b->width, b->bottom_up ? b->height : -b->height, 1, 32, BI_RGB,
                         DWORD(b->width) * DWORD(b->height) * 4, 0, 0, 0, 0};
    return 1;
  }
  // FIXME: only 32-bit BI_RGB output of the bitmap's own size.
  const bool top_down = h.biHeight < 0;
  // The height is negated in 64 bits, because INT32_MIN cannot be negated in 32.
  if (h.biBitCount != 32 || h.biCompression != BI_RGB || h.biWidth != b->width ||
      (top_down ? -int64_t(h.biHeight) : int64_t(h.biHeight)) != b->height) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (start >= UINT(b->height)) return 0;
  // start is below the height at this point, so the unsigned subtraction cannot wrap. With height
  // 100, start 90 and 20 lines asked for, 10 are copied.
  const UINT count = std::min<UINT>(lines, UINT(b->height) - start);
  // Scan line s is row s from the top of a top-down image, from the bottom otherwise.
  auto* out = static_cast<uint32_t*>(bits);
  for (UINT s = start; s < start + count; ++s) {
    const int y = top_down ? int(s) : b->height - 1 - int(s);
    // Output begins at the start of the buffer whatever start is. 32-bit rows need no padding.
    std::memcpy(out + size_t(s - start) * size_t(b->width), b->row(y), size_t(b->width) * 4);
  }
  return int(count);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  auto b = new_bitmap(width, height, false);
  return b ? reinterpret_cast<HBITMAP>(add_handle(b)) : nullptr;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void* bits) {
  if (planes != 1 || (bits_per_pixel != 32 && bits_per_pixel != 1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto b = new_bitmap(width, height, false);
  if (!b) return nullptr;
  if (bits && bits_per_pixel == 32) {
    std::memcpy(b->pixels.get(), bits, size_t(width) * size_t(height) * 4);
  } else if (bits) {
    // Monochrome rows are padded to 16 bits; a set bit is white.
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    // 17 pixels take 32 bits, that is 4 bytes: (17 + 15) / 16 * 2. Within a byte the leftmost
    // pixel is the highest bit.
    size_t stride = size_t((width + 15) / 16 * 2);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        b->row(y)[x] = (p[size_t(y) * stride + size_t(x / 8)] & (0x80 >> (x % 8))) ? 0xFFFFFFFFu : 0xFF000000u;
  }
  return reinterpret_cast<HBITMAP>(add_handle(b));
}

// The handle's kind decides which slot of the DC is replaced. The DC stores just the handle, so
// the object has to outlive its selection.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto d = find_as<dc_object>(dc);
  if (!d || !object) return nullptr;
  uintptr_t value = reinterpret_cast<uintptr_t>(object);
  if (find_handle(value, object_kind::bitmap)) {
    // Window DCs draw on their surface, so a bitmap can be selected into a memory DC only.
    if (d->type != dc_object::memory) return nullptr;
    HGDIOBJ old = d->selected;
    d->selected = static_cast<HBITMAP>(object);
    // Null would read as failure, so when nothing was selected before, the new object itself is
    // returned. The brush branch uses the white stock brush for this.
    return old ? old : object;
  }
  if (find_handle(value, object_kind::brush)) {
    HGDIOBJ old = d->brush ? d->brush : stock_object(WHITE_BRUSH);
    d->brush = static_cast<HBRUSH>(object);
    return old;
  }
  if (find_handle(value, object_kind::font)) {
    HGDIOBJ old = d->font;
    d->font = static_cast<HFONT>(object);
    return old ? old : object;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  auto d = find_as<dc_object>(dc);
  if (!d) return nullptr;
  if (type == UINT(OBJ_BITMAP)) return d->selected;
  if (type == UINT(OBJ_BRUSH)) return d->brush ? d->brush : stock_object(WHITE_BRUSH);
  return nullptr;
}

BOOL DeleteObject(HGDIOBJ object) {
  uintptr_t value = reinterpret_cast<uintptr_t>(object);
  // Brushes come first because stock ones must survive deletion. Icons are not handled here; they
  // go through DestroyIcon.
  if (auto b = std::static_pointer_cast<brush_object>(find_handle(value, object_kind::brush))) {
    if (b->stock) return TRUE;
    return remove_handle(value) ? TRUE : FALSE;
  }
  if (find_handle(value, object_kind::bitmap) || find_handle(value, object_kind::font))
    return remove_handle(value) ? TRUE : FALSE;
  return FALSE;
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  auto b = std::static_pointer_cast<bitmap_object>(
      find_handle(reinterpret_cast<uintptr_t>(object), object_kind::bitmap));
  if (!b) return 0;
  if (!out) return int(sizeof(BITMAP));
  // An exact DIBSECTION size gets the long form, for bitmaps of every origin. Other sizes that can
  // hold a BITMAP get that one, and smaller ones get 0.
  if (size == int(sizeof(DIBSECTION))) {
    auto* ds = static_cast<DIBSECTION*>(out);
    std::memset(ds, 0, sizeof *ds);
    ds->dsBm = BITMAP{0, b->width, b->height, b->width * 4, 1, 32, b->pixels.get()};
    ds->dsBmih = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), b->width, b->bottom_up ? b->height : -b->height, 1, 32,
                                  BI_RGB, DWORD(b->width) * DWORD(b->height) * 4, 0, 0, 0, 0};
    return int(sizeof(DIBSECTION));
  }
  if (size < int(sizeof(BITMAP))) return 0;
  *static_cast<BITMAP*>(out) = BITMAP{0, b->width, b->height, b->width * 4, 1, 32, b->pixels.get()};
  return int(sizeof(BITMAP));
}

HGDIOBJ GetStockObject(int index) { return stock_object(index); }

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<brush_object>();
  b->color = color & 0xFFFFFF;
  return reinterpret_cast<HBRUSH>(add_handle(b));
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto d = find_as<dc_object>(dc);
  if (!d || !rect) return 0;
  // A small number stands for a system colour: COLOR_* + 1.
  uintptr_t value = reinterpret_cast<uintptr_t>(brush);
  COLORREF color;
  if (value >= 1 && value <= 31) {
    color = GetSysColor(int(value - 1));
  } else {
    auto b = find_as<brush_object>(brush);
    if (!b) return 0;
    // A hollow brush paints nothing, which counts as success.
    if (b->hollow) return 1;
    color = b->color;
  }
  dc_pixels px;
  if (!pixels_of(*d, px)) return 0;
  RECT r;
  if (to_buffer(*d, px, *rect, r)) fill(px, r, pixel_of(color));
  return 1;
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  auto d = find_as<dc_object>(dc);
  dc_pixels px;
  if (!d || !pixels_of(*d, px)) return FALSE;
  // A negative size is turned into the same area with a positive one: x 10 and width -4 cover
  // 6..10.
  if (width < 0) x += width, width = -width;
  if (height < 0) y += height, height = -height;
  uint32_t value;
  if (rop == BLACKNESS) {
    value = 0xFF000000u;
  } else if (rop == WHITENESS) {
    value = 0xFFFFFFFFu;
  } else if (rop == PATCOPY) {
    auto b = find_as<brush_object>(d->brush ? d->brush : static_cast<HBRUSH>(stock_object(WHITE_BRUSH)));
    if (!b || b->hollow) return TRUE;
    value = pixel_of(b->color);
  } else {
    return FALSE;
  }
  RECT r;
  if (to_buffer(*d, px, RECT{x, y, x + width, y + height}, r)) fill(px, r, value);
  return TRUE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return StretchBlt(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth, int sheight,
                DWORD rop) {
  // These two operations need no source, so they are dealt with before the source DC is looked up,
  // and it may be null.
  if (rop == BLACKNESS || rop == WHITENESS) return PatBlt(dest, x, y, width, height, rop);
  if (rop != SRCCOPY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto s = find_as<dc_object>(source);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (s->type == dc_object::screen) {
    // The screen is read through the back-end into a temporary buffer.
    int w = std::abs(swidth), h = std::abs(sheight);
    if (w == 0 || h == 0 || int64_t(w) * h > max_bitmap_pixels) return FALSE;
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    // Negative sizes reach back from the start point: sx 100 with swidth -50 reads columns
    // 50..100.
    int left = swidth < 0 ? sx + swidth : sx, top = sheight < 0 ? sy + sheight : sy;
    if (!backend().read_screen(RECT{left, top, left + w, top + h}, pixels.data())) return FALSE;
    // The origin undoes the offset, so blit can go on using screen coordinates: with left 50,
    // column 50 is read from buffer column 0.
    dc_pixels tmp{pixels.data(), w, h, false, POINT{-left, -top}, RECT{0, 0, w, h}};
    source_image src;
    src.dc = &tmp;
    return blit(dest, x, y, width, height, src, sx, sy, swidth, sheight, rop) ? TRUE : FALSE;
  }
  dc_pixels from;
  if (!pixels_of(*s, from)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Copy first: source and destination may share pixels.
  std::vector<uint32_t> copy(from.pixels, from.pixels + size_t(from.width) * size_t(from.height));
  dc_pixels snapshot = from;
  // The snapshot keeps the origin and bounds of the real DC, so reads stay confined to the same
  // area and only the storage differs.
  snapshot.pixels = copy.data();
  source_image src;
  src.dc = &snapshot;
  return blit(dest, x, y, width, height, src, sx, sy, swidth, sheight, rop) ? TRUE : FALSE;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (!bits || !info || usage != DIB_RGB_COLORS || rop != SRCCOPY ||
      (info->bmiHeader.biBitCount != 32 && info->bmiHeader.biBitCount != 24) ||
      info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0 || info->bmiHeader.biHeight == INT32_MIN ||
      info->bmiHeader.biWidth > max_bitmap_side) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  source_image src;
  src.bits = static_cast<const uint8_t*>(bits);
  src.width = info->bmiHeader.biWidth;
  src.height = std::abs(info->bmiHeader.biHeight);
  src.bottom_up = info->bmiHeader.biHeight > 0;
  src.bit_count = info->bmiHeader.biBitCount;
  // DIB rows are padded to 4 bytes: 5 pixels at 24 bits are 15 bytes, stored in 16.
  src.stride = (size_t(src.width) * size_t(src.bit_count) / 8 + 3) & ~size_t(3);
  // DIB source coordinates count from the bottom row for bottom-up bitmaps.
  int top = src.bottom_up ? src.height - sy - std::abs(sheight) : sy;
  if (!blit(dc, x, y, width, height, src, sx, top, swidth, sheight, rop)) return 0;
  return std::abs(sheight);
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT, UINT scan_lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  // Checked while still unsigned: a DWORD above INT_MAX would turn negative in the casts below and
  // be taken for a mirrored copy.
  if (width > DWORD(max_bitmap_side) || height > DWORD(max_bitmap_side)) return 0;
  return StretchDIBits(dc, x, y, int(width), int(height), sx, sy, int(width), int(height), bits, info, usage, SRCCOPY)
             ? int(scan_lines)
             : 0;
}

BOOL GdiFlush() { return TRUE; }

// The stored value is read by to_buffer and blit on each drawing call, so a change affects later
// drawing and not pixels already there.
DWORD SetLayout(HDC dc, DWORD layout) {
  auto d = find_as<dc_object>(dc);
  if (!d) return GDI_ERROR;
  DWORD old = d->layout;
  d->layout = layout;
  return old;
}

DWORD GetLayout(HDC dc) {
  auto d = find_as<dc_object>(dc);
  return d ? d->layout : GDI_ERROR;
}

int GetDeviceCaps(HDC dc, int index) {
  auto d = find_as<dc_object>(dc);
  if (!d) return 0;
  // A printer DC asks its driver first. An index the driver does not answer falls through to the
  // screen values.
  if (int answer = 0; d->type == dc_object::printer && installed_printer_driver() &&
                      installed_printer_driver()->device_caps(dc, index, answer))
    return answer;
  screen_info screen = backend().screen();
  int width = screen.bounds.right - screen.bounds.left, height = screen.bounds.bottom - screen.bounds.top;
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return screen.dpi;
    case HORZRES:
    case DESKTOPHORZRES: return width;
    case VERTRES:
    case DESKTOPVERTRES: return height;
    // Pixels to millimetres at 25.4 mm per inch in whole numbers: 1920 pixels at 96 dpi give 1920
    // * 254 / 960 = 508.
    case HORZSIZE: return width * 254 / (screen.dpi * 10);
    case VERTSIZE: return height * 254 / (screen.dpi * 10);
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP;
    case VREFRESH: return 60;
    case SHADEBLENDCAPS: return 0x3;  // SB_CONST_ALPHA | SB_PIXEL_ALPHA
    case PHYSICALWIDTH:
    case PHYSICALHEIGHT:
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;  // not a printer
  }
  return 0;
}

int SetMapMode(HDC dc, int mode) {
  auto d = find_as<dc_object>(dc);
  if (!d || mode != MM_TEXT) return 0;  // only the identity mapping
  int old = d->map_mode;
  d->map_mode = mode;
  return old;
}

// The colour is stored in the DC as given. 0xFFFFFFFF signals a bad DC, and SetBkColor works the
// same way.
COLORREF SetTextColor(HDC dc, COLORREF color) {
  auto d = find_as<dc_object>(dc);
  if (!d) return 0xFFFFFFFF;
  COLORREF old = d->text_color;
  d->text_color = color;
  return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  auto d = find_as<dc_object>(dc);
  if (!d) return 0xFFFFFFFF;
  COLORREF old = d->background_color;
  d->background_color = color;
  return old;
}

// The point is passed through to_buffer as a 1 x 1 rectangle, so it gets the same mirroring,
// offset and clipping as drawing. A clipped point gives 0xFFFFFFFF, which no real colour equals
// because the top byte is otherwise 0.
COLORREF GetPixel(HDC dc, int x, int y) {
  auto d = find_as<dc_object>(dc);
  dc_pixels px;
  RECT r;
  if (!d || !pixels_of(*d, px) || !to_buffer(*d, px, RECT{x, y, x + 1, y + 1}, r)) return 0xFFFFFFFF;
  return colorref_of(px.row(r.top)[r.left]);
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto d = find_as<dc_object>(dc);
  dc_pixels px;
  RECT r;
  if (!d || !pixels_of(*d, px) || !to_buffer(*d, px, RECT{x, y, x + 1, y + 1}, r)) return 0xFFFFFFFF;
  px.row(r.top)[r.left] = pixel_of(color);
  return color & 0xFFFFFF;
}

// The bounds are in buffer coordinates, so the origin is subtracted to get back to those of the
// DC.
int GetClipBox(HDC dc, RECT* out) {
  auto d = find_as<dc_object>(dc);
  dc_pixels px;
  if (!d || !out) return 0;
  if (!pixels_of(*d, px)) {
    *out = RECT{};
    return 1;  // NULLREGION
  }
  *out = RECT{px.bounds.left - px.origin.x, px.bounds.top - px.origin.y, px.bounds.right - px.origin.x,
              px.bounds.bottom - px.origin.y};
  return 2;  // SIMPLEREGION
}

HICON CreateIconIndirect(ICONINFO* info) {
  if (!info) return nullptr;
  auto color = find_as<bitmap_object>(info->hbmColor);
  auto mask = find_as<bitmap_object>(info->hbmMask);
  if (!color && !mask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  int width = color ? color->width : mask->width, height = color ? color->height : mask->height;
  if (width > 1024 || height > 1024) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  // A single non-zero alpha value marks the whole colour bitmap as having alpha, and the mask is
  // then ignored. Without one, the mask alone decides between opaque and transparent.
  bool any_alpha = false;
  if (color)
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) any_alpha |= (color->row(y)[x] >> 24) != 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t px = color ? color->row(y)[x] : 0xFF000000u;
      // A mask pixel that is not black means transparent. Pixels beyond a smaller mask count as
      // visible.
      bool masked_out = mask && y < mask->height && x < mask->width && (mask->row(y)[x] & 0xFFFFFF) != 0;
      if (!any_alpha) px = masked_out ? 0 : (px | 0xFF000000u);
      if (any_alpha) {
        // 32-bit colour with alpha: straight alpha in, premultiplied out.
        uint32_t a = px >> 24;
        // Half-transparent red, 0x80FF0000, has a = 128 and becomes 0x80800000.
        px = (a << 24) | ((((px >> 16) & 0xFF) * a / 255) << 16) | ((((px >> 8) & 0xFF) * a / 255) << 8) |
             ((px & 0xFF) * a / 255);
      }
      pixels[size_t(y) * size_t(width) + size_t(x)] = px;
    }
  }
  return make_icon(width, height, pixels.data(), info->fIcon != FALSE, int(info->xHotspot), int(info->yHotspot));
}

// Builds two new bitmaps from the icon. They belong to the caller, who frees each with
// DeleteObject. Handles are made only after both allocations have succeeded, so a failure leaves
// none behind.
BOOL GetIconInfo(HICON icon, ICONINFO* out) {
  auto i = find_as<icon_object>(icon);
  if (!i || !out) return FALSE;
  auto color = new_bitmap(i->width, i->height, false);
  auto mask = new_bitmap(i->width, i->height, false);
  if (!color || !mask) return FALSE;
  for (int y = 0; y < i->height; ++y)
    for (int x = 0; x < i->width; ++x) {
      uint32_t px = i->pixels[size_t(y) * size_t(i->width) + size_t(x)];
      color->row(y)[x] = px;
      // The mask is derived from alpha: black where anything is visible, white where the pixel is
      // fully transparent.
      mask->row(y)[x] = (px >> 24) ? 0xFF000000u : 0xFFFFFFFFu;
    }
  out->fIcon = i->is_icon ? TRUE : FALSE;
  // Icons report their centre as the hotspot, 16,16 for a 32 x 32 one, whatever is stored. Cursors
  // report the stored point.
  out->xHotspot = DWORD(i->is_icon ? i->width / 2 : i->hotspot_x);
  out->yHotspot = DWORD(i->is_icon ? i->height / 2 : i->hotspot_y);
  out->hbmColor = reinterpret_cast<HBITMAP>(add_handle(color));
  out->hbmMask = reinterpret_cast<HBITMAP>(add_handle(mask));
  return TRUE;
}

BOOL DestroyIcon(HICON icon) {
  auto i = find_as<icon_object>(icon);
  if (!i) return FALSE;
  // Shared pictures stay in the cache of system_cursor, so destroying one does nothing but still
  // succeeds.
  if (i->shared) return TRUE;
  return remove_handle(reinterpret_cast<uintptr_t>(icon)) ? TRUE : FALSE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

// The copy has its own pixels and its own handle, so it can outlive the original.
HICON CopyIcon(HICON icon) {
  auto i = find_as<icon_object>(icon);
  if (!i) return nullptr;
  return make_icon(i->width, i->height, i->pixels.data(), i->is_icon, i->hotspot_x, i->hotspot_y);
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT, HBRUSH, UINT) {
  auto i = find_as<icon_object>(icon);
  auto d = find_as<dc_object>(dc);
  dc_pixels px;
  if (!i || !d || !pixels_of(*d, px)) return FALSE;
  // A size of zero or less means the icon's natural size. It also keeps the scaling below from
  // dividing by zero.
  if (width <= 0) width = i->width;
  if (height <= 0) height = i->height;
  RECT r;
  if (!to_buffer(*d, px, RECT{x, y, x + width, y + height}, r)) return TRUE;
  int left = x + px.origin.x, top = y + px.origin.y;
  for (int by = r.top; by < r.bottom; ++by) {
    int sy = (by - top) * i->height / height;
    for (int bx = r.left; bx < r.right; ++bx) {
      int sx = (bx - left) * i->width / width;
      uint32_t s = i->pixels[size_t(sy) * size_t(i->width) + size_t(sx)];
      uint32_t& o = px.row(by)[bx];
      // The share of the old pixel that shows through. With alpha 128 it is 127: a source channel
      // of 128 over 255 gives 128 + (255 * 127 + 127) / 255 = 255. Adding 127 rounds to nearest,
      // and the cap at 255 below stops a channel brighter than its alpha from spilling into the
      // next one.
      uint32_t inv = 255 - (s >> 24);
      // Premultiplied source over.
      auto ch = [&](int shift) { return ((s >> shift) & 0xFF) + (((o >> shift) & 0xFF) * inv + 127) / 255; };
      o = (std::min<uint32_t>(255, ch(24)) << 24) | (std::min<uint32_t>(255, ch(16)) << 16) |
          (std::min<uint32_t>(255, ch(8)) << 8) | std::min<uint32_t>(255, ch(0));
    }
  }
  return TRUE;
}
