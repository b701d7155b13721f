#pragma once
// Cached drawing of an element whose layer property is "force": its content
// is rendered once into an off-screen bitmap of the content box's size, and
// later paints draw the bitmap.

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"

namespace gool {
class application;
class bitmap;
class graphics;
}  // namespace gool

namespace html {

class element;

// The element's cache: the bitmap and the offset (minus the content box's
// left and top) at which the content was rendered into it.
struct drawing_cache {
  tool::handle<gool::bitmap> bitmap;
  gool::point offset;
};

// What cached drawing asks of the view that paints the element.
class cached_drawing_view {
 public:
  virtual gool::application* graphics_application() = 0;
  virtual gool::graphics* current_graphics() = 0;
  virtual void set_current_graphics(gool::graphics* gfx) = 0;
  // The element's content box in view coordinates.
  virtual gool::rect content_box(element* el) = 0;
  // Paints the element's content into `gfx` at `at`.
  virtual void draw_content(element* el, gool::graphics* gfx, gool::point at) = 0;
  // An off-screen paint into `gfx` has ended.
  virtual void offscreen_paint_done(gool::graphics* gfx) = 0;

 protected:
  ~cached_drawing_view() = default;
};

// Paints `el` at (x, y) of `target` through `cache`. The content is rendered
// again only when the cache is empty or the box changed size; an element of
// zero width or height draws nothing. When no graphics can be made for the
// bitmap the content is painted directly.
// FIXME: the element's layout data holds the cache once the draw operation
// of the element reads the layer property.
void draw_cached(drawing_cache& cache, cached_drawing_view& v, element* el, gool::graphics* target, int32_t x,
                 int32_t y);

}  // namespace html
