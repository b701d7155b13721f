#pragma once
// Margins, borders and paddings in pixels: each side split, by box-sizing,
// into the part outside the declared size and the part inside it, written
// into the element's layout record. Also the length conversions the layout
// passes share: every converted length is clamped to ±2^25 pixels.

#include <cstdint>

#include "html/css/element_context.h"
#include "html/values/length_spec.h"
#include "html/values/pixels.h"

namespace html {

class element;
class style;
class view;

// The maxima that lengths carry, which springs use as upper limits; each
// unset until written. First side left (top), second side right (bottom).
struct box_metrics {
  enum : int32_t {
    margin_first, margin_second,
    outer_border_first, outer_border_second,
    inner_border_first, inner_border_second,
    outer_padding_first, outer_padding_second,
    inner_padding_first, inner_padding_second,
    count
  };
  int32_t maximum[count];
  box_metrics();
};

// The length in pixels for the element against percentage bases, along one
// axis; flex lengths and empty ones give 0.
int32_t length_pixels(view* v, element* el, const length_spec& l, int32_t base_width, int32_t base_height,
                      bool horizontal = true);
// Whether the length converts to the same pixels for every element, base
// and view: none, `*` (both 0), plain pixels, or a zero of a unit that
// scales its number.
bool converts_without_context(const length_spec& l);
// The `*` share of a flex length (thousandths), else 0; negatives read 0.
inline int32_t flex_of(const length_spec& l) { return l.unit == LU_FLEX && l.value > 0 ? l.value : 0; }
// The flexibility an `auto` side margin gets in the computed style (0.01*):
// layout tells such a margin from the others by it.
constexpr int32_t auto_margin_flex = 10;

void compute_h_metrics(view* v, element* el, box_metrics& out, int32_t base_width, int32_t base_height);
// Vertical lengths take percentage bases 0, 0 whatever is given, and no
// minimum part.
void compute_v_metrics(view* v, element* el, box_metrics& out, int32_t base_width, int32_t base_height);

}  // namespace html
