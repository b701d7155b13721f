/*
 * Holds the pixels a window is painted into and brings them to the screen. One form draws into a
 * bitmap and copies an area of it to a device context; the layered form draws where possible
 * straight into a DIB section from which the window is updated with its alpha. A drawing runs from
 * begin() to end(), followed by present(). A size change means a new target and is put off while a
 * drawing is in progress. A target with its own buffer starts uncleared, and unset_ remembers this
 * until settle() or a full fill takes care of it.
 */
#include "d2d/window_graphics.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi32.h"
#include "platform/user32.h"

namespace d2d {

namespace {

// A null window or a failed query gives an empty size.
gool::size client_size_of(HWND window) {
  RECT r{};
  if (!window || !GetClientRect(window, &r)) return gool::size();
  return gool::size(std::max<LONG>(0, r.right - r.left), std::max<LONG>(0, r.bottom - r.top));
}

BITMAPINFO top_down_info(int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  // The negative height makes the rows run from the top down, the order in which the bitmap stores
  // them.
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

}  // namespace

// ---- window_graphics ----

window_graphics::window_graphics(bool transparent, HWND window, int32_t kind)
    : graphics(transparent), window_(window), kind_(kind), transparent_(transparent) {}

tool::handle<window_graphics> window_graphics::create_for_hwnd(bool transparent, HWND window, int32_t kind) {
  tool::handle<window_graphics> g(new window_graphics(transparent, window, kind));
  const gool::size client = client_size_of(window);
  if (!g->make_target(client.width, client.height)) return nullptr;
  // The one device here is a software one, whatever was asked.
  g->kind_ = 2;
  return g;
}

// Draws into `memory` when it is given and can be wrapped, otherwise into a buffer of its own. The
// caller's memory must outlive the target. width_ and height_ keep the true size, so for a window
// of no area they hold 0 while the bitmap is 1 by 1.
bool window_graphics::make_target(int width, int height, void* memory) {
  // A window of no area still gets a target, so that painting it is a
  // plain no-op rather than a failure.
  const d2d1::size_u size{uint32_t(std::max(1, width)), uint32_t(std::max(1, height))};
  tool::handle<d2d1::render_target> t;
  if (memory && width > 0 && height > 0) {
    tool::handle<d2d1::device> dev(new d2d1::device());
    if (tool::handle<d2d1::bitmap> over = d2d1::bitmap::create_over(dev.ptr(), size, static_cast<uint8_t*>(memory)))
      t = d2d1::render_target::create_for_bitmap(over.ptr());
  }
  bool fresh = false;
  if (!t) {
    // Its clear waits for the first begin: a whole-area fill makes it unneeded.
    t = d2d1::render_target::create(size, d2d1::alpha_mode::premultiplied, false);
    fresh = true;
  }
  if (!t) return false;
  set_target(t.ptr());
  unset_ = fresh;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  set_clip_rect(gool::rect(0, 0, width_, height_));
  return true;
}

void window_graphics::resize(int width, int height) {
  // An empty size or a running drawing keeps the present target, and only the clip below follows
  // the new size. A new target does not take over the old pixels.
  if (width > 0 && height > 0 && (width != width_ || height != height_) && !(target() && target()->is_drawing()))
    (void)make_target(width, height);
  set_clip_rect(gool::rect(0, 0, std::max(0, width), std::max(0, height)));
}

// The flag is cleared first, so a target is zeroed at most once. The bytes are written behind the
// bitmap's back, hence the mark_dirty().
void window_graphics::settle() {
  if (!unset_) return;
  unset_ = false;
  d2d1::bitmap* b = target() ? target()->get_bitmap() : nullptr;
  if (!b || !b->pixels()) return;
  std::memset(b->pixels(), 0, size_t(b->pitch()) * b->pixel_size().height);
  b->mark_dirty();
}

void window_graphics::begin(const gool::rect& area, const d2d1::color_f* fill) {
  d2d1::render_target* t = target();
  if (!t) return;
  const d2d1::size_u size = t->pixel_size();
  // On an 800 by 600 target a fill of 0,0 to 800,600 skips the zeroing. A fill of 0,0 to 400,600
  // does not, as the right half would be left with undefined pixels.
  if (fill && area.left <= 0 && area.top <= 0 && area.right >= int(size.width) && area.bottom >= int(size.height))
    unset_ = false;  // the fill below writes every pixel
  settle();
  reset_counter();
  t->begin_draw();
  t->set_transform(d2d1::matrix());
  set_clip_rect(area);
  t->push_axis_aligned_clip({float(area.left), float(area.top), float(area.right), float(area.bottom)},
                            d2d1::antialias_mode::aliased);
  if (fill) t->clear(*fill);
}

d2d1::result window_graphics::end() {
  d2d1::render_target* t = target();
  if (!t) return d2d1::wrong_state;
  // States saved during the drawing are unwound before the clip that begin() pushed is popped, and
  // both must be gone before end_draw().
  unwind_all();
  if (t->push_depth() > 0) t->pop_axis_aligned_clip();
  return t->end_draw();
}

bool window_graphics::present(HDC dc, const gool::rect& area) {
  d2d1::render_target* t = target();
  if (!t || width_ <= 0 || height_ <= 0) return false;
  settle();
  const d2d1::bitmap* pixels = t->get_bitmap();
  const d2d1::size_u size = pixels->pixel_size();
  const gool::rect shown = area.is_empty() ? gool::rect(0, 0, width_, height_) : area;
  // The area is cut to the bitmap: -5,10 to 900,50 on 800 by 600 becomes 0,10 to 800,50. An empty
  // result counts as success.
  const int left = std::max(0, shown.left), top = std::max(0, shown.top);
  const int right = std::min<int>(int(size.width), shown.right), bottom = std::min<int>(int(size.height), shown.bottom);
  if (right <= left || bottom <= top) return true;
  HDC use = dc ? dc : GetDC(window_);
  if (!use) return false;
  const BITMAPINFO bi = top_down_info(int(size.width), int(size.height));
  // Rows of the area only: a partial repaint copies what changed.
  const int copied = SetDIBitsToDevice(use, left, top, DWORD(right - left), DWORD(bottom - top), left, top, 0,
                                       UINT(size.height), pixels->pixels(), &bi, DIB_RGB_COLORS);
  // Only a device context fetched here is released; one passed in stays with the caller.
  if (!dc) ReleaseDC(window_, use);
  return copied > 0;
}

// ---- layered_window_graphics ----

layered_window_graphics::layered_window_graphics(HWND window, int32_t kind) : window_graphics(true, window, kind) {}

layered_window_graphics::~layered_window_graphics() { release_dib(); }

tool::handle<layered_window_graphics> layered_window_graphics::create(HWND window, int32_t kind) {
  tool::handle<layered_window_graphics> g(new layered_window_graphics(window, kind));
  const gool::size client = client_size_of(window);
  g->resize(client.width, client.height);
  // resize() does the work and has no result, so a missing target is the sign of failure.
  if (!g->target()) return nullptr;
  g->kind_ = 2;
  return g;
}

void layered_window_graphics::release_dib() {
  // A target drawing into the DIB goes first.
  if (bits_ && target() && target()->get_bitmap() && target()->get_bitmap()->pixels() == bits_) set_target(nullptr);
  if (memory_dc_) {
    // The old bitmap goes back into the memory context first, because GDI does not delete a bitmap
    // that is still selected. The fields are nulled at the end, so a second call does nothing.
    if (previous_) SelectObject(memory_dc_, previous_);
    DeleteDC(memory_dc_);
  }
  if (dib_) DeleteObject(dib_);
  memory_dc_ = nullptr;
  dib_ = nullptr;
  previous_ = nullptr;
  bits_ = nullptr;
}

void layered_window_graphics::resize(int width, int height) {
  width = std::max(0, width);
  height = std::max(0, height);
  // Requires dib_ too, so a surface that had to do without a DIB tries for one again even at the
  // same size.
  if (target() && dib_ && width == width_ && height == height_) return;
  if (target() && target()->is_drawing()) return;
  release_dib();
  update_.init(width, height);
  // The target draws into the DIB the window is updated from: no buffer of
  // its own and no copy at every update.
  if (width > 0 && height > 0) {
    const BITMAPINFO bi = top_down_info(width, height);
    dib_ = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits_, nullptr, 0);
    memory_dc_ = dib_ ? CreateCompatibleDC(nullptr) : nullptr;
    if (memory_dc_) previous_ = SelectObject(memory_dc_, dib_);
    else release_dib();
  }
  // After a failed DIB bits_ is null and the target gets its own buffer: drawing still works, but
  // present() answers false.
  if (!make_target(width, height, bits_)) release_dib();
}

// Looks at up to 10 by 10 pixels, 40 bytes in each row and all four channels. Having no target or
// no area counts as blank.
bool layered_window_graphics::corner_is_blank() const {
  const d2d1::render_target* t = target();
  if (!t) return true;
  const d2d1::bitmap* b = t->get_bitmap();
  const uint32_t w = std::min<uint32_t>(10, uint32_t(width_)), h = std::min<uint32_t>(10, uint32_t(height_));
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = b->pixels() + size_t(y) * b->pitch();
    for (uint32_t x = 0; x < w * 4; ++x)
      if (row[x]) return false;
  }
  return true;
}

bool layered_window_graphics::present(HDC, const gool::rect&) {
  d2d1::render_target* t = target();
  if (!t || !bits_ || !memory_dc_) return false;
  const d2d1::bitmap* pixels = t->get_bitmap();
  if (int(pixels->pixel_size().width) != width_ || int(pixels->pixel_size().height) != height_) return false;
  // Copies only when the target could not wrap the DIB and drew into its own buffer. The size
  // check above makes both blocks equal: 200 by 100 pixels are 80,000 bytes.
  if (pixels->pixels() != bits_) std::memcpy(bits_, pixels->pixels(), size_t(width_) * size_t(height_) * 4);
  return update_.update(window_, memory_dc_);
}

}  // namespace d2d
