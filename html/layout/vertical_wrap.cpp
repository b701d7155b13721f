// The vertical wrapping flow: children stacked in columns as tall as the
// element, columns side by side (right to left under `direction: rtl`).

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/block_layout_internal.h"
#include "html/layout/box_metrics.h"
#include "html/layout/cell_placement.h"
#include "html/layout/positioned_table.h"
#include "html/layout/spring_list.h"
#include "html/layout/wrap_flow.h"
#include "html/layout/wrap_groups.h"

namespace html {

namespace {

using wrap = block_vertical_wrap;
constexpr int32_t unset = wrap::unset;
constexpr int32_t clear_left = 1, clear_right = 2, clear_both = 3;

int32_t num(int32_t v) { return layout_value(v); }
style* style_of(view* v, element* el) { return el->used_style_of(v); }
// Null for an anonymous text block as well as for a missing style. Callers read null as "no box
// rules": not collapsed, no clear, no flex weights, no specified height.
const rect_style* box_of(view* v, element* el) {
  style* s = style_of(v, el);
  return s && !is_anonymous_text_block(el) ? &s->box : nullptr;
}

bool is_collapsed(view* v, element* c) {
  const rect_style* b = box_of(v, c);
  return b && b->visibility == visibility_collapse;
}

// build_columns, layout_column and content_column_height share this one test. They must agree on
// it, or a column would be broken at one height and filled at another.
bool takes_part(view* v, element* c) {
  return !is_display_none(v, c) && !is_out_of_flow(v, c) && !c->is_view_owned() && !is_collapsed(v, c);
}

// Zero stands for no clear and matches none of the clear_ codes above.
int32_t clear_of(view* v, element* c) {
  const rect_style* b = box_of(v, c);
  return b ? effective(b->clear) : 0;
}

// Lays one column out: children first..end-1 share `height` down, each
// placed across in the column's width by its alignment (the offset kept).
void layout_column(view* v, element* el, wrap::layout_data* d, int32_t first, int32_t end, int32_t x, int32_t y,
                   int32_t width, int32_t height) {
  tool::array<element*> children;
  spring_list springs;
  // Room for six springs a child (gap, top border, top padding, content, bottom padding, bottom
  // border) and one for the closing gap. Skipped children add none, so this is an upper bound.
  springs.init((end - first) * 6 + 1);
  element* prev = nullptr;
  for (int32_t i = first; i < end; ++i) {
    element* c = d->flow[i].ptr();
    if (!takes_part(v, c)) continue;
    layout_data* cd = c->layout_record();
    const int32_t lead = num(cd->margin[side_left]) + cd->border[side_left] + cd->padding_outside[side_left];
    const int32_t trail = num(cd->margin[side_right]) + cd->border[side_right] + cd->padding_outside[side_right];
    const int32_t w = child_width(v, c, style_of(v, c), width, 0);
    // What is left across once margins, borders, padding and content are taken. Width 100, lead
    // and trail 5 each and content 60 leave 30: a centred child moves by 15, a right aligned one
    // by 30.
    int32_t free = width - lead - trail - w;
    style* s = style_of(v, el);
    // A negative rest would pull a centred or right aligned child out past the column's left side.
    // With an overflow set on the container, the child starts at the left instead and sticks out
    // to the right.
    if (free < 0 && s && s->box.overflow_x != unset && s->box.overflow_x != overflow_none) free = 0;
    const int32_t halign = is_anonymous_text_block(c) ? text_align_left : style_of(v, c)->content_halign();
    int32_t cx = layout_add(x, lead);
    if (halign == text_align_right)
      cx = layout_add(cx, free);
    else if (halign == text_align_center)
      cx = layout_add(cx, free / 2);
    cd->content_x = cx;
    set_width(v, c, w);
    const rect_style* b = box_of(v, c);
    int32_t gap_flex = 0;
    // `prev` is the last child that took part, so a skipped child between two others does not
    // split their gap. It is null for the column's first child.
    springs.add(num(vertical_gap(v, el, prev, c, gap_flex)), unset, gap_flex);
    springs.add(cd->border[side_top], unset, b ? flex_of(b->border_width[side_top]) : 0);
    springs.add(cd->padding_outside[side_top], unset, b ? flex_of(b->padding[side_top]) : 0);
    const int32_t maximum = b ? specified_height(v, c, width, 0) : unset;
    // A flex height enters as a weight with no maximum and is measured against 0, not the column
    // width. Other heights get no weight, and a specified height becomes the spring's maximum.
    if (b && b->height.unit == LU_FLEX && flex_of(b->height) > 0)
      springs.add(flow_height(v, c, 0, 0), unset, flex_of(b->height));
    else
      springs.add(flow_height(v, c, width, 0), maximum == unset ? unset : std::max(0, maximum), 0);
    const bool content_box = !b || b->box_sizing_y() == box_sizing_content;
    springs.add(cd->padding_outside[side_bottom], unset, content_box && b ? flex_of(b->padding[side_bottom]) : 0);
    springs.add(cd->border[side_bottom], unset, b ? flex_of(b->border_width[side_bottom]) : 0);
    children.push(c);
    prev = c;
  }
  // A column may hold nothing but skipped children; the closing gap below needs a last child.
  if (children.is_empty()) return;
  int32_t gap_flex = 0;
  springs.add(num(vertical_gap(v, el, prev, nullptr, gap_flex)), unset, gap_flex);
  const int32_t used = springs.distribute(height, spring_list::star_mode::at_least_one);
  // Never negative, so an overfull column starts at `y` and runs over at the bottom. With height
  // 200 and 140 used, at most 60 is free, and middle alignment moves the children down by 30.
  const int32_t free = std::max(0, std::min(springs.free(), height - used));
  style* s = style_of(v, el);
  const int32_t display = s ? s->box.display : unset;
  if (display != display_inline && display != display_inline_block) {
    const int32_t align = s ? s->content_valign(1) : 1;
    if (align == vertical_align_middle)
      y += free / 2;
    else if (align == vertical_align_bottom)
      y += free;
  }
  // The springs were added in the order of `children`, six to each; that pairing has to hold here.
  layout_detail::place_down(v, children, springs, 0, y);
}

// The column height that `min-content` (every child alone in a column: the
// tallest) or `max-content` (every child in one column) asks for, measured
// off the children as build_columns places them. Laying the element out to
// learn it would ask for the height again, a layout nested as deep as the
// layout depth limit allows.
int32_t content_column_height(view* v, element* el, bool one_column) {
  // Children 40, 60 and 30 tall without gaps or margins: in one column the answer grows 40, 100,
  // 130; alone in columns it is the tallest, 60.
  wrap::layout_data* d = wrap::record_of(el);
  if (!d) return 0;
  int32_t column = 0, answer = 0;
  element* prev = nullptr;
  for (int32_t i = 0; i < d->flow.length(); ++i) {
    element* c = d->flow[i].ptr();
    if (!takes_part(v, c)) continue;
    ensure_layout(v, c);
    box_metrics m;
    compute_h_metrics(v, c, m, 0, 0);
    compute_v_metrics(v, c, m, 0, 0);
    const layout_data* cd = c->layout_record();
    int32_t gap_flex = 0;
    // Without `prev` the gap is that of a first child, as build_columns sees it at the top of a
    // new column.
    const int32_t gap = num(vertical_gap(v, el, one_column ? prev : nullptr, c, gap_flex));
    const int32_t ch = layout_add(flow_height(v, c, 0, 0), cd->border[side_top] + cd->border[side_bottom] +
                                                                cd->padding_outside[side_top] +
                                                                cd->padding_outside[side_bottom]);
    if (!one_column) column = 0;
    // What build_columns needs free for the child below those before it.
    answer = std::max(answer, layout_add(layout_add(num(cd->margin[side_bottom]), ch), layout_add(column, gap)));
    // The bottom margin stays out of the running height: once another child follows, the space
    // between the two comes from vertical_gap.
    column = layout_add(column, layout_add(gap, ch));
    prev = c;
  }
  return answer;
}

// Breaks the children into columns and lays each out; answers the column
// height.
int32_t build_columns(view* v, element* el) {
  wrap::layout_data* d = wrap::record_of(el);
  if (!d) return 0;
  // Every pass starts over: breaks, child positions and content sizes are all worked out again.
  d->columns.size(0);
  style* s = style_of(v, el);
  const int32_t inner_top = d->inner_border[side_top] + d->padding_inside[side_top];
  const int32_t inner_bottom = d->inner_border[side_bottom] + d->padding_inside[side_bottom];
  const int32_t inner_left = d->inner_border[side_left] + d->padding_inside[side_left];
  const int32_t inner_right = d->inner_border[side_right] + d->padding_inside[side_right];
  // The content height given includes the insets, so they come off: 170 with 10 above and below
  // leaves 150. When nothing is left, as before a height is known, fixed_height decides.
  int32_t height = std::max(0, num(d->content_height) - inner_top - inner_bottom);
  if (height == 0) height = std::max(0, wrap::fixed_height(v, el));
  if (d->flow.is_empty()) {
    d->min_content_width = d->max_content_width = inner_left + inner_right;
    d->min_content_height = d->max_content_height = inner_top + inner_bottom;
    return height;
  }
  const int32_t col_gap =
      s && s->box.border_spacing_x.is_set() ? length_pixels(v, el, s->box.border_spacing_x, 0, 0) : 0;
  const bool rtl = s && effective(s->character.direction) == direction_rtl;
  // The right edge that rtl columns start from. The maximum keeps it from falling left of
  // `inner_left` when the width is still 0 or smaller than the insets.
  const int32_t extent_right = std::max(num(d->content_width), inner_left + inner_right) - inner_right;
  int32_t running = rtl ? extent_right : inner_left;
  int32_t col_start = 0, col_height = 0, col_width = 0, pending_gap = 0, tallest = 0, sum_heights = 0;
  element* prev = nullptr;
  // Closes the column `col_start`..end-1 and lays it out. From left 10 with widths 50 and 70 and
  // gap 5, columns start at 10 and 65 and `running` ends at 135. Under rtl from 290 they start at
  // 240 and 165 and `running` ends at 160, the gap being taken after each column, the last one
  // too.
  auto close_column = [&](int32_t end) {
    wrap::column c;
    c.first = col_start;
    c.last = end - 1;
    d->columns.push(c);
    int32_t x;
    if (!rtl) {
      x = layout_add(running, pending_gap);
      running = layout_add(x, col_width);
    } else {
      x = layout_add(running, -col_width);
      running = layout_add(x, -col_gap);
    }
    layout_column(v, el, d, col_start, end, x, inner_top, col_width, height);
  };
  for (int32_t i = 0; i < d->flow.length(); ++i) {
    element* c = d->flow[i].ptr();
    if (is_display_none(v, c)) continue;
    if (!is_anonymous_text_block(c) && c->is_positioned(v)) register_positioned(v, c);
    // Children that take no part still get their metrics, but add nothing to the column's height
    // or width. Their flow indexes stay inside the column's range.
    if (!takes_part(v, c)) {
      box_metrics m;
      compute_h_metrics(v, c, m, 0, 0);
      compute_v_metrics(v, c, m, 0, 0);
      continue;
    }
    ensure_layout(v, c);
    box_metrics m;
    compute_h_metrics(v, c, m, 0, 0);
    compute_v_metrics(v, c, m, 0, 0);
    const layout_data* cd = c->layout_record();
    // Measured against 0 because the column's width is not known until its last child is in;
    // layout_column measures again with the final width.
    const int32_t cw = layout_add(child_width(v, c, style_of(v, c), 0, 0), outer_extra_width(c));
    // Kept apart from `col_width` until the break test is over, so a wide child that opens a new
    // column does not widen the one it leaves.
    const int32_t candidate = std::max(cw, col_width);
    int32_t gap_flex = 0;
    const int32_t gap = num(vertical_gap(v, el, prev, c, gap_flex));
    const int32_t ch = layout_add(flow_height(v, c, 0, 0), cd->border[side_top] + cd->border[side_bottom] +
                                                                cd->padding_outside[side_top] +
                                                                cd->padding_outside[side_bottom]);
    // The first child of a column is never tested. One taller than the column thus gets a column
    // to itself, and the retry below cannot loop forever.
    if (prev) {
      const int32_t clear = clear_of(v, c), prev_clear = clear_of(v, prev);
      // The bottom margin must fit too: 150 filled, gap 10, child 35 and margin 10 need 205, which
      // breaks a column of 200.
      const int32_t needed = layout_add(layout_add(num(cd->margin[side_bottom]), ch), layout_add(col_height, gap));
      // `clear` left or both breaks before the child carrying it; right or both breaks after it.
      if (needed > height || clear == clear_left || clear == clear_both || prev_clear == clear_right ||
          prev_clear == clear_both) {
        close_column(i);
        col_start = i;
        col_height = col_width = 0;
        pending_gap = col_gap;
        prev = nullptr;
        --i;  // the same child again, first of the new column
        continue;
      }
    }
    col_height = layout_add(col_height, layout_add(gap, ch));
    col_width = candidate;
    tallest = std::max(tallest, layout_add(flow_height(v, c, 0, 0), outer_extra_height(c)));
    sum_heights = layout_add(sum_heights, ch);
    prev = c;
  }
  // The loop closes a column only when the next one begins, so the last is still open here.
  if (col_start < d->flow.length()) close_column(d->flow.length());
  // Under rtl the distance covered, less the gap taken after the last column, plus the left inset:
  // 290 - 160 - 5 + 10 = 135, the same as left to right.
  const int32_t used = rtl ? extent_right - running - col_gap + inner_left : running;
  // Minimum and maximum are equal because the breaks follow from the height, not from the width.
  d->min_content_width = d->max_content_width = layout_add(std::max(used, inner_left), inner_right);
  d->min_content_height = layout_add(tallest, inner_top + inner_bottom);
  d->max_content_height = layout_add(sum_heights, inner_top + inner_bottom);
  return height;
}

}  // namespace

// ---------------------------------------------------------------------------
// The record and its queries

int32_t block_vertical_wrap::layout_data::row_count() const { return wrap_groups::longest(columns); }

// A row past the longest column still answers true but adds no items; row_range then answers
// false, as there is nothing to merge.
bool block_vertical_wrap::layout_data::row_items(int32_t row, tool::array<element*>& out) const {
  return wrap_groups::nth_items(flow, columns, row, out);
}

// A column is a plain index range, so children that were skipped in layout are listed too, and
// row_count counts them.
bool block_vertical_wrap::layout_data::column_items(int32_t index, tool::array<element*>& out) const {
  return wrap_groups::group_items(flow, columns, index, out);
}

bool block_vertical_wrap::layout_data::column_range(int32_t index, int32_t& start, int32_t& end) const {
  tool::array<element*> items;
  return column_items(index, items) && wrap_groups::merged_extent(items, true, start, end);
}

bool block_vertical_wrap::layout_data::row_range(int32_t row, int32_t& start, int32_t& end) const {
  tool::array<element*> items;
  return row_items(row, items) && wrap_groups::merged_extent(items, false, start, end);
}

// The end is exclusive and a point in a gap belongs to no column. With columns at 10 to 60 and 65
// to 135, x = 60 finds none and 65 finds the second. `index` is left alone on failure.
bool block_vertical_wrap::layout_data::column_at(int32_t x, int32_t& index) const {
  for (int32_t i = 0; i < columns.length(); ++i) {
    int32_t start = 0, end = 0;
    if (column_range(i, start, end) && x >= start && x < end) {
      index = i;
      return true;
    }
  }
  return false;
}

// The groups here are columns, so the column index goes first and the row is the place within it.
element* block_vertical_wrap::layout_data::item_at(int32_t row, int32_t index) const {
  return wrap_groups::item(flow, columns, index, row);
}

// Null for a null element, one without a record, or one whose record belongs to another kind of
// flow; the passes below test for this before working.
block_vertical_wrap::layout_data* block_vertical_wrap::record_of(element* el) {
  return el ? dynamic_cast<layout_data*>(el->layout_record()) : nullptr;
}

// ---------------------------------------------------------------------------
// Passes

int32_t block_vertical_wrap::fixed_height(view* v, element* el) {
  // A runtime height wins over the style. The two content keywords are measured from the children,
  // flex and the other keywords fall back to the default, and a length is clamped at 0.
  const element_rare& r = el->rare();
  if (r.runtime_height != unset) return num(r.runtime_height);
  style* s = style_of(v, el);
  if (!s || !s->box.height.is_set() || s->box.height.is_auto()) return default_height;
  const length_spec& h = s->box.height;
  if (h.unit == LU_KEYWORD && h.value == LK_MIN_CONTENT) return content_column_height(v, el, false);
  if (h.unit == LU_KEYWORD && h.value == LK_MAX_CONTENT) return content_column_height(v, el, true);
  if (h.unit == LU_FLEX || h.unit == LU_KEYWORD) return default_height;
  return std::max(0, length_pixels(v, el, h, 0, 0, false));
}

void block_vertical_wrap::compute_intrinsic_widths(view* v, element* el) {
  if (!record_of(el)) return;
  box_metrics m;
  compute_h_metrics(v, el, m, 0, 0);
  // A full build, which also places the children at whatever width the record holds. The widths
  // wanted here are left in the record by it.
  build_columns(v, el);
}

int32_t block_vertical_wrap::layout_at_width(view* v, element* el, int32_t width) {
  layout_data* d = record_of(el);
  if (!d) return 0;
  // Keeps the record alive for the whole pass, since its fields are written after the children
  // have been laid out.
  tool::handle<html::layout_data> hold(d);
  d->content_width = width;
  const int32_t h = build_columns(v, el);
  // build_columns answers the height without insets: 150 with 10 above and below is recorded as
  // 170.
  const int32_t total = layout_add(h, d->inner_border[side_top] + d->padding_inside[side_top] +
                                          d->inner_border[side_bottom] + d->padding_inside[side_bottom]);
  d->height_for_last_width = d->laid_out_height = total;
  return total;
}

int32_t block_vertical_wrap::layout_at_height(view* v, element* el, int32_t height) {
  layout_data* d = record_of(el);
  if (!d) return 0;
  d->content_height = height;
  build_columns(v, el);
  // The height decides the width: three children 80 tall, without gaps or margins, take three
  // columns at height 100 but one at 240.
  return num(d->min_content_width);
}

}  // namespace html
