#pragma once
// The stroke and fill of vector shapes from an element's style.

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"
#include "tool/slice.h"
#include "tool/value.h"

namespace gool {
class bitmap;
class graphics;
class path;
}

namespace html {

class element;
class style;
class view;

// Sets the stroke and fill of the graphics from the style's SVG-like
// properties for a destination of `size`; returns the stroke width. The
// stroke is the style's stroke colour, else its text colour; the fill its
// fill colour, else the stroke colour with `fill_only`, else none. An
// opacity below 255 scales both alphas; the style's stroke width is
// multiplied by `scale`.
float set_fill_and_stroke(view* v, gool::graphics* g, const style& s, gool::sizef size, bool fill_only,
                          uint8_t opacity, float scale);
inline float apply_stroke_and_fill(view* v, gool::graphics* g, const style& s, gool::sizef size, bool fill_only,
                                   uint8_t opacity, float scale) {
  return set_fill_and_stroke(v, g, s, size, fill_only, opacity, scale);
}

// A path of a rectangle: the style's rounded outline of it when the style
// has rounded corners, else the plain rectangle.
tool::handle<gool::path> background_area_shape(view* v, gool::graphics* g, const style& s, const gool::rect& r);

// A style painted as a box into a rectangle (margins inset, background,
// shadows, borders, foreground).
void paint_box(view* v, element* el, gool::graphics* g, const gool::rect& r, const style& s);

// Applies a filter list to a layer's pixels for an element (the software
// filter graph).
void apply_filter_list(view* v, element* el, tool::slice<tool::value> list, gool::bitmap* pixels);

}  // namespace html
