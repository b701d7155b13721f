// Box answers of geometry members, in device pixels or dips.
#include <cmath>
#include <cstring>

#include "html/dom/view.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/host/context.h"

namespace vjs {

// Builds a script array of `count` numbers; a count of 0 gives an empty one. If an item cannot be
// stored, the half-filled array is released here and the exception value goes back, so the caller
// owns an array only on success.
script_value xcontext::floats_to_js_array(const float* values, int32_t count) {
  const script_value a = create_array(ctx);
  if (value_is_exception(a)) return a;
  for (int32_t i = 0; i < count; ++i) {
    if (set_property_index(ctx, a, uint32_t(i), float_to_js(values[i])) < 0) {
      release_value(ctx, a);
      return value_exception;
    }
  }
  return a;
}

// A dip is 1/96 inch, so each axis is scaled by 96 / ppi on its own: at 192 ppi a left of 100
// becomes 50. Without a view the box stays as it is, and a resolution of zero or less gives the
// factor 1 instead of a bad division.
gool::rectf to_dips(html::view* v, float left, float top, float right, float bottom) {
  const gool::point ppi = v ? v->pixels_per_inch() : gool::point(96, 96);
  const float sx = ppi.x > 0 ? 96.0f / float(ppi.x) : 1.0f;
  const float sy = ppi.y > 0 ? 96.0f / float(ppi.y) : 1.0f;
  return gool::rectf(left * sx, top * sy, right * sx, bottom * sy);
}

script_value xcontext::point_to_js(float x, float y) { return vjs::point_to_js(ctx, gool::pointf(x, y)); }

script_value xcontext::box_to_js(html::view* v, const char* kind, int32_t left, int32_t top, int32_t right,
                                 int32_t bottom, bool device_pixels) {
  gool::rectf box{float(left), float(top), float(right), float(bottom)};
  if (!device_pixels) box = to_dips(v, box.left, box.top, box.right, box.bottom);
  const float l = box.left, t = box.top, r = box.right, b = box.bottom;
  // Taken after the conversion, so that sizes and edges share one unit. Edges in reverse order
  // still give a positive size: left 30 and right 10 make a width of 20.
  const float w = std::fabs(r - l);
  const float h = std::fabs(b - t);
  auto is = [kind](const char* name) { return std::strcmp(kind ? kind : "", name) == 0; };
  if (is("rectw") || is("ltwh") || is("xywh")) {
    const float values[] = {l, t, w, h};
    return floats_to_js_array(values, 4);
  }
  if (is("Rect")) return rect_to_js(ctx, gool::rectf(l, t, r, b));
  if (is("position")) {
    const float values[] = {l, t};
    return floats_to_js_array(values, 2);
  }
  if (is("Point")) return point_to_js(l, t);
  if (is("dimension")) {
    const float values[] = {w, h};
    return floats_to_js_array(values, 2);
  }
  if (is("Size")) return size_to_js(ctx, gool::sizef(w, h));
  if (is("left")) return float_to_js(l);
  if (is("right")) return float_to_js(r);
  if (is("top")) return float_to_js(t);
  if (is("bottom")) return float_to_js(b);
  if (is("width")) return float_to_js(w);
  if (is("height")) return float_to_js(h);
  // A null or unknown `kind` ends here with all four edges. The comparison is case-sensitive:
  // "rect" lands here, while "Rect" gives a rectangle value.
  const float values[] = {l, t, r, b};
  return floats_to_js_array(values, 4);
}

script_value xcontext::box_to_js_in_view(const char* kind, gool::rect r, bool device_pixels) {
  return box_to_js(get_view(), kind, r.left, r.top, r.right, r.bottom, device_pixels);
}

}  // namespace vjs
