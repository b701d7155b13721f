/*
 * Draws on a software target laid over a bitmap's own pixels or, when that fails, on a separate
 * target whose pixels are copied back at the end. The constructor picks the way and begins
 * drawing; finalize ends it and hands over the result. in_place_ carries the choice between the
 * two.
 */
#include "d2d/offscreen_graphics.h"

#include <algorithm>

#include "gool/application.h"

namespace d2d {

bitmap_bits_graphics::bitmap_bits_graphics(gool::bitmap* b, gool::argb clear)
    : graphics(clear.a < 255), bitmap_(b) {
  // Negative sizes become 0 before the cast; -1 would otherwise turn into 4294967295.
  const d2d1::size_u size{uint32_t(std::max(0, b->width())), uint32_t(std::max(0, b->height()))};
  // Drawing goes straight into the bitmap's own pixels (held by bitmap_ for
  // as long as this graphics lives); a separate buffer and a copy at the end
  // only when they cannot be had.
  const gool::pixel_view own = b->ensure_pixels();
  tool::handle<d2d1::render_target> t;
  if (!own.is_empty()) {
    tool::handle<d2d1::device> dev(new d2d1::device());
    if (tool::handle<d2d1::bitmap> over =
            d2d1::bitmap::create_over(dev.ptr(), size, reinterpret_cast<uint8_t*>(own.pixels)))
      t = d2d1::render_target::create_for_bitmap(over.ptr());
  }
  in_place_ = t != nullptr;
  if (!t) t = d2d1::render_target::create(size);
  if (!t) return;
  if (clear.word() == gool::keep_pixels.word()) {
    // In place the old pixels already lie under the target, so only the separate buffer needs them
    // copied in.
    const gool::argb* pixels = in_place_ ? nullptr : b->ensure_pixels_for_reading();
    if (pixels) t->get_bitmap()->copy_from_memory(pixels, uint32_t(b->width()) * 4);
    set_target(t.ptr());
    t->begin_draw();
  } else {
    set_target(t.ptr());
    t->begin_draw();
    t->clear(to_color(clear));
  }
  set_clip_rect(gool::rect(0, 0, b->width(), b->height()));
  reset_counter();
}

void bitmap_bits_graphics::finalize() {
  unwind_all();
  if (d2d1::render_target* t = target()) {
    (void)t->end_draw();
    const d2d1::bitmap* pixels = t->get_bitmap();
    if (in_place_) {
      bitmap_->touch();
      set_target(nullptr);
      graphics::finalize();
      return;
    }
    const d2d1::size_u size = pixels->pixel_size();
    // A bitmap resized since the constructor ran no longer fits the buffer, so the drawing is
    // dropped instead of copied.
    if (int32_t(size.width) == bitmap_->width() && int32_t(size.height) == bitmap_->height()) {
      (void)bitmap_->set_pixels(tool::slice<gool::argb>(reinterpret_cast<const gool::argb*>(pixels->pixels()),
                                                        int32_t(size.width * size.height)));
    }
  }
  set_target(nullptr);
  graphics::finalize();
}

}  // namespace d2d
