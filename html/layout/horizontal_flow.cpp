// The horizontal flow: a row of children side by side, sized by springs
// across and placed in cells as high as the row.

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

// A row of children side by side: 6n+5 springs (the block's inner left
// border and padding, per child the gap before it, its outer left border and
// padding, its width, its outer right padding and border, then the last
// gap and the inner right padding and border). Neighbouring margins collapse
// into one gap spring. Popups shown by the view take no part and stay put.
bool takes_part_in_row(view* v, element* c) {
  if (is_display_none(v, c) || is_shown_as_popup(c) || is_out_of_flow(v, c)) return false;
  style* cs = style_of(v, c);
  return !cs || is_anonymous_text_block(c) || cs->box.visibility != visibility_collapse;
}

// The gap spring between two neighbours of a row (either may be null).
void add_row_gap(view* v, element* row, element* prev, element* next, spring_list& springs) {
  int32_t flex = 0;
  springs.add(horizontal_gap(v, row, prev, next, flex), unset, flex);
}

}  // namespace

int32_t horizontal_gap(view* v, element* row, element* left, element* right, int32_t& flex) {
  flex = 0;
  if (!left && !right) return 0;
  auto side_flex = [&](element* e, int32_t side) {
    style* es = style_of(v, e);
    return es && !is_anonymous_text_block(e) ? flex_of(es->box.margin[side]) : 0;
  };
  const int32_t mp = left ? layout_value(left->layout_record()->margin[side_right]) : 0;
  const int32_t mq = right ? layout_value(right->layout_record()->margin[side_left]) : 0;
  flex = std::max(left ? side_flex(left, side_right) : 0, right ? side_flex(right, side_left) : 0);
  int32_t minimum = collapse_margins(mp, mq);
  style* rs = style_of(v, row);
  if (left && right && rs && rs->box.border_spacing_x.is_set()) {
    minimum = collapse_margins(minimum, length_pixels(v, row, rs->box.border_spacing_x, 0, 0));
    flex = std::max(flex, flex_of(rs->box.border_spacing_x));
  }
  return minimum;
}

int32_t layout_detail::horizontal_layout_at_width(view* v, element* el, int32_t width) {
  style* s = style_of(v, el);
  tool::handle<layout_data> hold(el->layout_record());
  block_layout_data* d = block_record(el);
  if (!d) return 0;
  d->content_width = width;
  const int32_t inner_w = inner_width_extras(d);
  const int32_t cw = std::max(0, layout_value(width) - inner_w);
  if (d->min_content_width != unset && d->height_for_last_width != unset && d->last_size.width == cw)
    return value_or_zero(d->height_for_last_width);
  d->last_size = {cw, 0};
  d->height_for_last_width = d->laid_out_height = unset;
  depth_scope level;
  if (!level.ok) {
    d->min_content_width = d->max_content_width = d->height_for_last_width = d->laid_out_height = 0;
    return 0;
  }
  compute_intrinsic_widths(v, el);
  tool::array<element*> order;
  for (const auto& handle : d->flow) order.push(handle.ptr());
  if (s && effective(s->character.direction) == direction_rtl) std::reverse(order.begin(), order.end());

  tool::array<element*> children;
  spring_list springs;
  springs.init(order.length() * 6 + 5);
  springs.add(d->inner_border[side_left], unset, 0);
  springs.add(d->padding_inside[side_left], unset, 0);
  element* prev = nullptr;
  for (element* c : order) {
    if (!takes_part_in_row(v, c)) continue;
    ensure_layout(v, c);
    style* cs = style_of(v, c);
    const bool plain = !cs || is_anonymous_text_block(c);
    box_metrics m;
    compute_h_metrics(v, c, m, cw, 0);
    layout_data* cd = c->layout_record();
    const rect_style* b = plain ? nullptr : &cs->box;
    add_row_gap(v, el, prev, c, springs);
    springs.add(cd->border[side_left], unset, plain ? 0 : flex_of(b->border_width[side_left]));
    springs.add(cd->padding_outside[side_left], unset, plain ? 0 : flex_of(b->padding[side_left]));
    // Negative paddings take back at most the content: the box keeps 0.
    const int32_t minimum = std::max(used_width(v, c, cw), least_content_width(cd));
    int32_t specified = plain ? unset : specified_width(v, c, cw);
    if (specified != unset) specified = std::max(specified, minimum);
    if (!plain && b->width.is_set()) {
      springs.add(minimum, specified, flex_of(b->width));
    } else if (plain || b->min_width.is_empty()) {
      // An auto width weighs ten stars up to its max-content width.
      springs.add(minimum, specified != unset ? specified : max_content_width(v, c), 10000);
    } else {
      springs.add(minimum, specified, 0);
    }
    const bool content_box = plain || b->box_sizing_x() == box_sizing_content;
    springs.add(cd->padding_outside[side_right], unset, content_box && !plain ? flex_of(b->padding[side_right]) : 0);
    springs.add(cd->border[side_right], unset, plain ? 0 : flex_of(b->border_width[side_right]));
    children.push(c);
    prev = c;
  }
  add_row_gap(v, el, prev, nullptr, springs);
  springs.add(d->padding_inside[side_right], unset, 0);
  springs.add(d->inner_border[side_right], unset, 0);

  const int32_t total = layout_add(cw, inner_w);
  const int32_t used = std::max(springs.distribute(total, spring_list::star_mode::at_least_one), springs.minimum_sum());
  int32_t leftover = std::min(springs.free(), total - used);
  const int32_t overflow_x = s ? s->box.overflow_x : style_unset;
  if (leftover < 0 && !(overflow_x == style_unset || overflow_x == overflow_visible || overflow_x == overflow_hidden))
    leftover = 0;
  const int32_t align = s ? s->content_halign() : text_align_left;
  int32_t x = align == text_align_center ? leftover / 2 : align == text_align_right ? leftover : 0;
  x = layout_add(x, springs.value(0) + springs.value(1));
  const int32_t y0 = d->inner_border[side_top] + d->padding_inside[side_top];

  int32_t tallest = 0, k = 2, next_child = 0;
  int32_t ascent = 0, descent = 0;  // of the baseline-aligned children
  for (element* c : order) {
    layout_data* cd = c->layout_record();
    if (next_child >= children.length() || children[next_child] != c) {
      if (is_out_of_flow(v, c) && !is_display_none(v, c)) {
        // Out-of-flow children keep their static place in the row.
        box_metrics m;
        compute_h_metrics(v, c, m, cw, 0);
        compute_v_metrics(v, c, m, cw, 0);
        cd->content_x = layout_add(x, layout_value(cd->margin[side_left]) + cd->border[side_left] +
                                          cd->padding_outside[side_left]);
        cd->content_y = layout_add(y0, layout_value(cd->margin[side_top]) + cd->border[side_top] +
                                           cd->padding_outside[side_top]);
        register_positioned(v, c);
      }
      continue;
    }
    ++next_child;
    if (is_anonymous_text_block(c) ? false : position_of(style_of(v, c)) == position_relative)
      register_positioned(v, c);
    cd->margin[side_left] = springs.value(k);
    x = layout_add(x, springs.value(k) + springs.value(k + 1) + springs.value(k + 2));
    cd->content_x = x;
    set_width(v, c, springs.value(k + 3));
    x = layout_add(x, springs.value(k + 3) + springs.value(k + 4) + springs.value(k + 5));
    cd->margin[side_right] = springs.value(k + 6);
    box_metrics vm;
    compute_v_metrics(v, c, vm, cw, 0);
    cd->content_y = layout_add(y0, layout_value(cd->margin[side_top]) + cd->border[side_top] +
                                       cd->padding_outside[side_top]);
    const int32_t outer_height = layout_add(flow_height(v, c, cw, 0), outer_extra_height(c));
    tallest = std::max(tallest, outer_height);
    style* cs = style_of(v, c);
    int32_t valign = cs && !is_anonymous_text_block(c) ? cs->box.vertical_align : style_unset;
    if (valign == style_unset || valign == style_inherit) valign = s ? s->content_valign(1) : 1;
    if (valign == vertical_align_baseline || valign == vertical_align_sub || valign == vertical_align_super) {
      // Sub and super boxes stand lower or higher by their shift: positive
      // shifts go down.
      const int32_t shift = valign == vertical_align_baseline ? 0 : c->valign_shift(v, el);
      const int32_t a = int32_t(baseline(v, c));
      ascent = std::max(ascent, layout_add(a, -shift));
      descent = std::max(descent, layout_add(outer_height - a, shift));
    }
    k += 6;
  }
  // The row's baseline: the tallest ascent, scaled into the row when the
  // baseline group is shorter than the tallest child.
  const int32_t group = layout_add(ascent, descent);
  d->row_baseline = unset;
  if (ascent != 0) {
    if (group > 0 && group < tallest) {
      d->row_baseline = int32_t(int64_t(ascent) * tallest / group);
    } else {
      d->row_baseline = ascent;
      tallest = std::max(tallest, group);
    }
  }
  const int32_t h = layout_add(tallest, inner_height_extras(d));
  d->height_for_last_width = d->laid_out_height = d->intrinsic_extra[1] = h;
  return h;
}

// Places the row's children in its height, each in a cell as high as the
// row: an `auto` height without an alignment fills it, others keep theirs,
// aligned top, middle, bottom or on the row's baseline.
void layout_detail::horizontal_layout_at_height(view* v, element* el, int32_t height) {
  block_layout_data* d = block_record(el);
  if (!d) return;
  style* s = style_of(v, el);
  vertical_cell cell;
  cell.height = std::max(0, layout_value(height) - inner_height_extras(d));
  cell.baseline = d->row_baseline;
  const int32_t y0 = d->inner_border[side_top] + d->padding_inside[side_top];
  for (const auto& handle : d->flow) {
    element* c = handle.ptr();
    if (!takes_part_in_row(v, c)) continue;
    style* cs = style_of(v, c);
    const bool plain = !cs || is_anonymous_text_block(c);
    cell.align = plain ? style_unset : cs->box.vertical_align;
    if (cell.align == style_unset || cell.align == style_inherit) cell.align = s ? s->content_valign(0) : 0;
    place_in_cell_y(c, v, cell, true);
    layout_data* cd = c->layout_record();
    cd->content_y = layout_add(cd->content_y, y0);
  }
}

void layout_detail::horizontal_intrinsic_widths(view* v, element* el) {
  layout_data* d = el->layout_record();
  block_layout_data* b = block_record(el);
  if (!b || (d->min_content_width != unset && d->max_content_width != unset)) return;
  depth_scope level;
  int32_t min = inner_width_extras(d), max = min;
  if (level.ok) {
    tool::array<tool::handle<element>> flow(b->flow);
    element* prev = nullptr;
    for (const auto& handle : flow) {
      element* c = handle.ptr();
      ensure_layout(v, c);
      if (!takes_part_in_row(v, c)) continue;
      box_metrics m;
      compute_h_metrics(v, c, m, 0, 0);
      compute_v_metrics(v, c, m, 0, 0);
      const layout_data* cd = c->layout_record();
      const int32_t gap = collapse_margins(prev ? prev->layout_record()->margin[side_right] : 0,
                                           cd->margin[side_left]);
      const int32_t sides = outer_box_width(cd);
      const int32_t least = least_content_width(cd);
      min = layout_add(min, layout_add(sides + gap, std::max(used_width(v, c, 0), least)));
      int32_t preferred = specified_width(v, c, 0);
      if (preferred == unset) preferred = max_content_width(v, c);
      preferred = std::max(preferred, least);
      max = layout_add(max, layout_add(sides + gap, preferred));
      prev = c;
    }
    if (prev) {
      min = layout_add(min, std::max(0, layout_value(prev->layout_record()->margin[side_right])));
      max = layout_add(max, std::max(0, layout_value(prev->layout_record()->margin[side_right])));
    }
  }
  d->min_content_width = min;
  d->max_content_width = std::max(min, max);
}

}  // namespace html
