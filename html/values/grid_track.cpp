/*
 * Turns one declared track size into whole pixel limits and a flex share, with the record as input
 * as well as output: the keyword cases copy `content` and `min`, so the caller must have filled
 * them first.
 */
#include "html/values/grid_track.h"

#include <cmath>

#include "html/values/length_spec.h"
#include "html/values/pixels.h"
#include "html/values/style_value_context.h"

namespace html {

namespace {

// Saturates, since casting a float outside the int32_t range is undefined; 10.7 gives 10.
int32_t to_int(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

}  // namespace

void grid_track::from_value(pixels_view* view, pixels_element* element, bool vertical, const tool::value& v) {
  gool::size bases = element ? element->content_dim() : gool::size();
  auto measure = [&](const length_spec& l) {
    pixels p(view, element, l, bases.width, bases.height);
    return to_int(vertical ? p.height() : p.width());
  };
  if (v.is_function_named("minmax")) {
    int32_t n = argument_count(v);
    if (n == 1 || n == 2) {
      min = base = measure(length_spec::from_value(argument(v, 0)));
      max = 0;
      if (n == 2) {
        max = measure(length_spec::from_value(argument(v, 1)));
        // A limit below the minimum is dropped: minmax(100px, 50px) leaves `max` at 0, no limit.
        if (max < min) max = 0;
      }
      flex = 1000;
      return;
    }
  }
  length_spec l;
  if (!l.parse_value(v, bare_number::number)) return;
  if (l.is_keyword(LK_MAX_CONTENT)) {
    min = base = content;
    flex = 0;
  } else if (l.is_keyword(LK_MIN_CONTENT)) {
    max = base = min;
    flex = 0;
  } else if (l.unit == LU_NONE || l.unit == LU_PERCENT || l.unit == LU_WIDTH_PERCENT ||
             l.unit == LU_HEIGHT_PERCENT) {
    // left as the caller prepared it
  } else if (l.unit == LU_FLEX) {
    // The value is already in thousandths of a share, so two shares are 2000.
    flex = l.value < 0 ? 0 : l.value;
    if (l.min_unit) min = base = measure(l.get_min());
    if (l.max_unit) max = measure(l.get_max());
  } else {
    min = max = base = measure(l);
    flex = 0;
  }
}

}  // namespace html
