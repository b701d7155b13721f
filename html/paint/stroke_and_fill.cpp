/*
 * Turns an element's style into drawing state and shapes on a graphics. Stroke and fill are set up
 * in one pass: colours are resolved first, then faded by the opacity, then the stroke width
 * decides whether a stroke brush and dashes are set at all. The two box functions hand their work
 * to the shared box painters, with a plain rectangle path as the fallback for unrounded boxes.
 */
#include "html/paint/stroke_and_fill.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gool/bitmap.h"
#include "gool/brush.h"
#include "gool/graphics.h"
#include "gool/path.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/paint/box_painters.h"
#include "html/paint/filter_graph.h"

namespace html {

namespace {

// Dash lists longer than this are cut: no back-end dashes more finely.
constexpr int32_t max_dashes = 256;

// An unresolved `inherit` counts as no colour, so callers take their fallback instead of
// converting it.
bool is_defined(const color_value& c) { return !c.is_undefined() && !c.is_inherit(); }

// A bare number is scaled as it stands; anything else is read as a length, with zero as the base
// for percentages. An unset length gives 0.
float dash_value(view* v, const style& s, const tool::value& item, float scale) {
  if (item.is_number()) return float(item.get_double()) * scale;
  const length_spec l = length_spec::from_value(item);
  return l.is_set() ? float(l.to_pixels(s.character.font_size, 0, 0, v)) * scale : 0.0f;
}

}  // namespace

float set_fill_and_stroke(view* v, gool::graphics* g, const style& s, gool::sizef size, bool fill_only,
                          uint8_t opacity, float scale) {
  // The stroke is resolved first because the fill may copy it, and both before the fade, so a
  // copied colour is faded just once.
  gool::argb stroke = is_defined(s.character.stroke) ? s.character.stroke.to_argb() : text_color(s);
  gool::argb fill = is_defined(s.character.fill) ? s.character.fill.to_argb()
                    : fill_only                      ? stroke
                                                     : gool::argb(0, 0, 0, 0);
  if (opacity < 255) {
    // The product is computed as int, so it can't wrap: alpha 200 at opacity 128 gives 25600 / 255
    // = 100.
    stroke.a = uint8_t(stroke.a * opacity / 255);
    fill.a = uint8_t(fill.a * opacity / 255);
  }
  float width = fill_only ? 0.0f : 1.0f;
  // A set width replaces the default even with `fill_only`, so such a shape can still be stroked.
  if (s.character.stroke_width.is_set())
    width = float(s.character.stroke_width.to_pixels(s.character.font_size, int32_t(size.width),
                                                     int32_t(size.height), v)) *
            scale;
  if (width > 0) {
    tool::handle<gool::brush> brush(new gool::solid_brush(stroke));
    const float miter = std::isinf(s.character.stroke_miterlimit) ? 4.0f : s.character.stroke_miterlimit;
    g->set_stroke_brush(brush.ptr(), width, gool::cap_style(effective(s.character.stroke_linecap) & 3),
                        gool::join_style(effective(s.character.stroke_linejoin) & 3), miter);
    const tool::value& dashes = s.character.stroke_dasharray;
    if (dashes.is_array() && dashes.size() > 0) {
      std::vector<float> list;
      for (const tool::value& item : dashes.elements()) {
        if (int32_t(list.size()) >= max_dashes) break;
        list.push_back(std::max(0.0f, dash_value(v, s, item, scale)));
      }
      // An odd list repeats its last value.
      if (list.size() % 2) list.push_back(list.back());
      const length_spec& offset = s.character.stroke_dashoffset;
      const float phase = offset.unit == LU_NUMBER ? float(offset.value) / 1000.0f : 0.0f;
      g->set_dashes(list.data(), int(list.size()), phase);
    }
  } else {
    // Clears any stroke left by an earlier shape on the same graphics.
    g->set_stroke_color(gool::argb(0, 0, 0, 0));
  }
  if (fill.a != 0) {
    tool::handle<gool::brush> brush(new gool::solid_brush(fill));
    g->set_fill_brush(brush.ptr());
  } else {
    g->set_fill_color(gool::argb(0, 0, 0, 0));
  }
  return width;
}

tool::handle<gool::path> background_area_shape(view* v, gool::graphics* g, const style& s, const gool::rect& r) {
  // Null when the graphics can't create a path, so callers must check.
  if (path_lease p = rounded_box_path(v, g, s, r)) return p.keep();
  tool::handle<gool::path> p = g->create_path();
  if (p) p->add_rect_xywh(float(r.left), float(r.top), float(r.width()), float(r.height()));
  return p;
}

void paint_box(view* v, element* el, gool::graphics* g, const gool::rect& r, const style& s) {
  draw_box_in_margins(v, g, s, r, el);
}

}  // namespace html
