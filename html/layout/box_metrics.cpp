#include "html/layout/box_metrics.h"

#include <algorithm>

#include "html/css/element_context.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/spring_list.h"
#include "html/layout/table_layout.h"
#include "html/values/border_style_codes.h"

namespace html {

box_metrics::box_metrics() { std::fill(maximum, maximum + count, layout_data::unset); }

namespace {

int32_t clamp_pixels(float f) {
  if (!(f == f)) return 0;  // NaN
  if (f > float(layout_limit)) return layout_limit;
  if (f < -float(layout_limit)) return -layout_limit;
  return int32_t(f);
}

// Units whose pixels are the number times a factor of the context;
// keywords, relative steps and expressions are not. Viewport units are
// left out: measuring one marks the view as viewport-dependent.
bool scales_its_number(int32_t unit) {
  switch (unit) {
    case LU_EM: case LU_EX: case LU_PERCENT: case LU_PX: case LU_IN: case LU_CM: case LU_MM: case LU_PT:
    case LU_PC: case LU_DIP: case LU_NUMBER: case LU_WIDTH_PERCENT: case LU_HEIGHT_PERCENT: case LU_REM:
    case LU_PPX: case LU_CH: return true;
    default: return false;
  }
}

// Lengths that convert without a context: none, flex (both 0), plain
// pixels (a view's pixels are never dips) and a zero of a unit that scales
// its number (a table cell's default `0dip` borders, say), which is zero
// pixels whatever the scale.
inline bool converts_plainly(const length_spec& l, int32_t& px) {
  if (l.is_empty() || l.unit == LU_FLEX || (l.value == 0 && scales_its_number(l.unit))) {
    px = 0;
    return true;
  }
  if (l.unit == LU_PX) {
    px = clamp_pixels(float(l.value) / 1000);
    return true;
  }
  return false;
}

int32_t convert(view* v, element* el, const length_spec& l, int32_t bw, int32_t bh, bool horizontal) {
  if (int32_t px = 0; converts_plainly(l, px)) return px;
  view_pixels pv(v);
  element_context ctx(el);
  pixels p(&pv, &ctx, l, layout_value(bw), layout_value(bh));
  return clamp_pixels(horizontal ? p.width() : p.height());
}

// A side with a length to convert (out of line: most sides have none).
[[gnu::noinline]] int32_t converted_side_pixels(view* v, element* el, const length_spec& l, int32_t bw, int32_t bh,
                                          bool horizontal, bool apply_minimum, int32_t& maximum) {
  maximum = l.max_unit != LU_NONE ? convert(v, el, l.get_max(), bw, bh, horizontal) : layout_data::unset;
  int32_t px = convert(v, el, l, bw, bh, horizontal);
  if (apply_minimum && l.min_unit != LU_NONE) px = std::max(px, convert(v, el, l.get_min(), bw, bh, horizontal));
  return px;
}

// The side's pixels; with `apply_minimum` a minimum part raises the value.
inline int32_t side_pixels(view* v, element* el, const length_spec& l, int32_t bw, int32_t bh, bool horizontal,
                           bool apply_minimum, int32_t& maximum) {
  // Most sides are not set at all or set plainly: no call, no context.
  if (int32_t px = 0; l.min_unit == LU_NONE && l.max_unit == LU_NONE && converts_plainly(l, px)) {
    maximum = layout_data::unset;
    return px;
  }
  return converted_side_pixels(v, el, l, bw, bh, horizontal, apply_minimum, maximum);
}

int16_t narrow(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// A styled border without a width is medium; an unstyled one has none.
const length_spec medium_border(LU_KEYWORD, LK_MEDIUM), no_border;

// Writes every maximum of `out` (unset where nothing is measured).
void compute_metrics(view* v, element* el, box_metrics& out, int32_t bw, int32_t bh, bool horizontal) {
  style* s = el->used_style_of(v);
  layout_data* d = el->layout_record();
  if (!s || d == layout_data::empty_instance()) {
    std::fill(out.maximum, out.maximum + box_metrics::count, layout_data::unset);
    return;
  }
  const rect_style& b = s->box;
  const int32_t first = horizontal ? side_left : side_top;
  const int32_t second = horizontal ? side_right : side_bottom;
  const bool apply_minimum = horizontal;
  const int32_t sizing = horizontal ? b.box_sizing_x() : b.box_sizing_y();
  int32_t sides[2] = {first, second};
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t side = sides[i];
    int32_t maximum;
    d->margin[side] = side_pixels(v, el, b.margin[side], bw, bh, horizontal, apply_minimum, maximum);
    out.maximum[box_metrics::margin_first + i] = maximum;

    int32_t padding = side_pixels(v, el, b.padding[side], bw, bh, horizontal, apply_minimum, maximum);
    if (sizing == box_sizing_content) {
      d->padding_outside[side] = narrow(padding);
      d->padding_inside[side] = 0;
      out.maximum[box_metrics::outer_padding_first + i] = maximum;
      out.maximum[box_metrics::inner_padding_first + i] = 0;
    } else {
      d->padding_inside[side] = narrow(padding);
      d->padding_outside[side] = 0;
      out.maximum[box_metrics::inner_padding_first + i] = maximum;
      out.maximum[box_metrics::outer_padding_first + i] = 0;
    }

    const int32_t border_style = b.border_style[side];
    const bool styled =
        border_style != style_unset && border_style != border_style_none && border_style != border_style_hidden;
    const length_spec& width =
        styled ? (b.border_width[side].is_set() ? b.border_width[side] : medium_border) : no_border;
    int32_t border = side_pixels(v, el, width, bw, bh, horizontal, apply_minimum, maximum);
    if (sizing == box_sizing_border) {
      d->inner_border[side] = narrow(border);
      d->border[side] = 0;
      out.maximum[box_metrics::inner_border_first + i] = maximum;
      out.maximum[box_metrics::outer_border_first + i] = 0;
    } else {
      d->border[side] = narrow(border);
      d->inner_border[side] = 0;
      out.maximum[box_metrics::outer_border_first + i] = maximum;
      out.maximum[box_metrics::inner_border_first + i] = 0;
    }
  }
}

}  // namespace

bool converts_without_context(const length_spec& l) {
  int32_t px = 0;
  return converts_plainly(l, px);
}

int32_t length_pixels(view* v, element* el, const length_spec& l, int32_t bw, int32_t bh, bool horizontal) {
  return convert(v, el, l, bw, bh, horizontal);
}

void compute_h_metrics(view* v, element* el, box_metrics& out, int32_t bw, int32_t bh) {
  compute_metrics(v, el, out, bw, bh, true);
  if (el->is_table())
    collapse_table_paddings(v, el, true);
  else if (const element* p = el->layout_parent(); p && p->is_table_row())
    collapse_cell_borders(v, el, true);
}

void compute_v_metrics(view* v, element* el, box_metrics& out, int32_t, int32_t) {
  compute_metrics(v, el, out, 0, 0, false);
  if (el->is_table())
    collapse_table_paddings(v, el, false);
  else if (const element* p = el->layout_parent(); p && p->is_table_row())
    collapse_cell_borders(v, el, false);
}

}  // namespace html
