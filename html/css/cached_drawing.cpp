/*
 * Paints an element through a bitmap that is rendered when absent or of the wrong size and then
 * drawn onto the target on every call.
 */
#include "html/css/cached_drawing.h"

#include <cstdlib>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"

namespace html {

void draw_cached(drawing_cache& cache, cached_drawing_view& v, element* el, gool::graphics* target, int32_t x,
                 int32_t y) {
  if (!el || !target) return;
  gool::rect box = v.content_box(el);
  int32_t w = std::abs(box.right - box.left);
  int32_t h = std::abs(box.bottom - box.top);
  if (w == 0 || h == 0) return;  // nothing to show
  if (!cache.bitmap || cache.bitmap->width() != w || cache.bitmap->height() != h) {
    gool::application* app = v.graphics_application();
    cache.bitmap = app ? app->create_bitmap(w, h) : nullptr;
    // Moves the content box's corner to the bitmap's origin: a box at (10, 20) gives (-10, -20).
    cache.offset = gool::point(-box.left, -box.top);
    tool::handle<gool::graphics> gfx = cache.bitmap ? app->create_graphics_for(cache.bitmap.ptr()) : nullptr;
    if (!gfx) {
      // Dropping the bitmap makes the next paint try again instead of showing one that was never
      // rendered.
      cache.bitmap = nullptr;
      v.draw_content(el, target, gool::point(x, y));
      return;
    }
    gool::graphics* previous = v.current_graphics();
    // The view's current graphics is swapped only for the off-screen paint and put back
    // afterwards.
    v.set_current_graphics(gfx.ptr());
    gfx->clear_rect(gool::rect(0, 0, w, h));
    gfx->set_base_scale(1, 1);
    gfx->set_offset(cache.offset);
    v.draw_content(el, gfx.ptr(), gool::point(0, 0));
    v.offscreen_paint_done(gfx.ptr());
    v.set_current_graphics(previous);
  }
  // Subtracting the offset undoes the shift, so that box lands at (x + 10, y + 20).
  target->draw_image_in(cache.bitmap.ptr(), gool::rect(x - cache.offset.x, y - cache.offset.y,
                                                       x - cache.offset.x + w, y - cache.offset.y + h), 255);
}

}  // namespace html
