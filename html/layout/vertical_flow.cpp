// The vertical flow: the height pass that shares a block's height over
// its children by springs.

#include "html/layout/block_layout_internal.h"

#include <algorithm>
#include <climits>

#include "html/dom/document.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/layout/box_metrics.h"
#include "html/layout/cell_placement.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/positioned_table.h"
#include "html/layout/text_block_ops.h"

namespace html {

using namespace layout_detail;

namespace {

// Whether a child takes part in the vertical distribution: shown, in flow,
// not floated and not a popup.
bool takes_part_in_column(view* v, element* c) {
  if (is_display_none(v, c) || float_side(v, c) || is_out_of_flow(v, c) || c->is_view_owned()) return false;
  style* cs = style_of(v, c);
  return !cs || is_anonymous_text_block(c) || cs->box.visibility != visibility_collapse;
}

int16_t side_value(int32_t v) { return int16_t(std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX))); }

}  // namespace

// Shares the height a block was given over its children's vertical parts
// (gaps, borders, paddings and heights, `*` lengths growing) and places
// the leftover by the content's vertical alignment: 6n+5 springs for n
// children, the block's inner top and bottom parts at the ends.
void layout_detail::vertical_layout_at_height(view* v, element* el, int32_t height) {
  block_layout_data* d = block_record(el);
  if (!d) return;
  style* s = style_of(v, el);
  const int32_t wx = std::max(0, value_or_zero(d->content_width) - inner_width_extras(d));
  const int32_t hx = std::max(0, layout_value(height) - inner_height_extras(d));
  if (d->flow.is_empty()) return;
  if (d->height_for_last_width != unset && d->laid_out_height != unset && d->last_size.height == hx &&
      d->given_size == d->last_size)
    return;  // laid out at this height already: nothing moves
  tool::array<element*> children;
  spring_list springs;
  springs.init(d->flow.length() * 6 + 5);
  springs.add(d->inner_border[side_top], unset, 0);
  springs.add(d->padding_inside[side_top], unset, 0);
  element* prev = nullptr;
  for (const auto& handle : d->flow) {
    element* c = handle.ptr();
    if (!takes_part_in_column(v, c)) continue;
    style* cs = style_of(v, c);
    const bool plain = !cs || is_anonymous_text_block(c);
    const rect_style* b = plain ? nullptr : &cs->box;
    layout_data* cd = c->layout_record();
    box_metrics m;
    compute_v_metrics(v, c, m, wx, hx);
    int32_t gap_flex;
    const int32_t gap = value_or_zero(vertical_gap(v, el, prev, c, gap_flex));
    springs.add(gap, unset, gap_flex);
    springs.add(cd->border[side_top], unset, plain ? 0 : flex_of(b->border_width[side_top]));
    springs.add(cd->padding_outside[side_top], unset, plain ? 0 : flex_of(b->padding[side_top]));
    const int32_t maximum = specified_height(v, c, wx, hx);
    springs.add(flow_height(v, c, wx, hx), maximum == unset ? unset : std::max(maximum, 0),
                plain || b->height.unit != LU_FLEX ? 0 : flex_of(b->height));
    const bool content_box = !plain && b->box_sizing_y() == box_sizing_content;
    springs.add(cd->padding_outside[side_bottom], unset, content_box ? flex_of(b->padding[side_bottom]) : 0);
    springs.add(cd->border[side_bottom], unset, plain ? 0 : flex_of(b->border_width[side_bottom]));
    children.push(c);
    prev = c;
  }
  if (children.is_empty()) return;
  int32_t gap_flex;
  const int32_t last_gap = value_or_zero(vertical_gap(v, el, prev, nullptr, gap_flex));
  springs.add(last_gap, unset, gap_flex);
  springs.add(d->padding_inside[side_bottom], unset, 0);
  springs.add(d->inner_border[side_bottom], unset, 0);

  const int32_t total = layout_value(height);
  const int32_t used = std::max(springs.distribute(total, spring_list::star_mode::at_least_one),
                                value_or_zero(d->height_for_last_width));
  int32_t leftover = std::min(springs.free(), total - used);
  const int32_t overflow_y = s ? s->box.overflow_y : style_unset;
  if (leftover < 0 && !(overflow_y == style_unset || overflow_y == overflow_visible || overflow_y == overflow_hidden))
    leftover = 0;
  int32_t offset = 0;
  const int32_t display = s ? s->box.display : style_unset;
  if (display != display_inline && display != display_inline_block) {
    const int32_t align = s ? s->content_valign(1) : 1;
    offset = align == vertical_align_middle ? leftover / 2 : align == vertical_align_bottom ? leftover : 0;
  }
  place_down(v, children, springs, 2, layout_add(offset, springs.value(0) + springs.value(1)));
}

void layout_detail::place_down(view* v, const tool::array<element*>& children, const spring_list& springs,
                               int32_t k, int32_t y) {
  for (element* c : children) {
    layout_data* cd = c->layout_record();
    y = layout_add(y, springs.value(k) + springs.value(k + 1) + springs.value(k + 2));
    // A child with no record of its own (an empty generated inline in a
    // block) has no box to place: the record every boxless element shares
    // is never written.
    if (cd != layout_data::empty_instance()) {
      cd->margin[side_top] = springs.value(k);
      cd->border[side_top] = side_value(springs.value(k + 1));
      cd->padding_outside[side_top] = side_value(springs.value(k + 2));
      cd->content_y = y;
      set_height(v, c, springs.value(k + 3));
      y = layout_add(y, value_or_zero(cd->content_height));
      cd->padding_outside[side_bottom] = side_value(springs.value(k + 4));
      cd->border[side_bottom] = side_value(springs.value(k + 5));
      cd->margin[side_bottom] = springs.value(k + 6);
    }
    y = layout_add(y, springs.value(k + 4) + springs.value(k + 5));
    k += 6;
  }
}

}  // namespace html
