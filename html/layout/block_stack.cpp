/*
 * Lays out a block whose flow children share one area and may overlap, so its intrinsic sizes come
 * from the largest child, not from a sum. The width pass places children across and measures their
 * heights; the height pass then places them down, and relies on the extent and width the first one
 * stored in the record. Sizes kept there let a pass with an unchanged extent return early. Sorting
 * by z-index rewrites the flow list itself, and hit testing walks that list from its end so that
 * the topmost child answers first.
 */
#include "html/layout/block_stack.h"

#include <algorithm>
#include <vector>

#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_metrics.h"
#include "html/layout/cell_placement.h"
#include "html/layout/positioned_table.h"
#include "html/layout/spring_list.h"

namespace html {

namespace {

constexpr int32_t unset = block_stack::unset;
constexpr int32_t inherit_marker = int32_t(0x80000001);

int32_t num(int32_t v) { return layout_value(v); }

style* style_of(view* v, element* el) { return el->used_style_of(v); }

bool is_skipped(view* v, element* c) { return is_display_none(v, c) || is_shown_as_popup(c); }
bool is_collapsed(view* v, element* c) {
  style* s = style_of(v, c);
  return s && !is_anonymous_text_block(c) && s->box.visibility == visibility_collapse;
}
// A text block without its own element style counts as in flow without a style lookup. Children
// that fail this test still get registered or placed across, but add nothing to the stack's size.
bool in_flow(view* v, element* c) {
  if (is_anonymous_text_block(c)) return true;
  style* s = style_of(v, c);
  const int32_t position = s ? s->box.position : unset;
  return position == unset || position == inherit_marker || position <= position_relative;
}

// A coordinate or size attribute as a length (bare numbers are dips);
// false when absent or unreadable.
bool attribute_length(element* c, int32_t attribute, length_spec& out) {
  tool::ustring text;
  if (is_anonymous_text_block(c) || !c->attributes.try_get(attribute, text)) return false;
  // Parsed into a local, so `out` keeps its value when the text is unreadable.
  length_spec l;
  if (!l.parse(text.chars(), bare_number::dips)) return false;
  out = l;
  return true;
}

// A child with an "x" ("y") attribute in a unit that names a place is
// placed there; without one, or relative to the stack's size, aligned.
bool placed_at(element* c, int32_t attribute, length_spec& out) {
  // `out` may be filled even when the answer is false: x="50%" parses, but the child is then
  // aligned like one without the attribute. Only x="10" and the like name a place.
  if (!attribute_length(c, attribute, out)) return false;
  switch (out.unit) {
    case LU_PERCENT:
    case LU_FLEX:
    case LU_WIDTH_PERCENT:
    case LU_HEIGHT_PERCENT:
    case LU_KEYWORD: return false;
    default: return true;
  }
}

// The stack's content width and height include these inner edges: the passes subtract them to get
// the children's area and add the left or top one back to a child's position.
int32_t inner_left(const html::layout_data* d) { return d->inner_border[side_left] + d->padding_inside[side_left]; }
int32_t inner_right(const html::layout_data* d) { return d->inner_border[side_right] + d->padding_inside[side_right]; }
int32_t inner_top(const html::layout_data* d) { return d->inner_border[side_top] + d->padding_inside[side_top]; }
int32_t inner_bottom(const html::layout_data* d) {
  return d->inner_border[side_bottom] + d->padding_inside[side_bottom];
}

}  // namespace

// The extents go together with the sizes, since both passes compare against them to decide whether
// earlier results still hold.
void block_stack::layout_data::drop_intrinsics() {
  block_layout_data::drop_intrinsics();
  extent_width = extent_height = unset;
  min_content_height = max_content_height = unset;
}

block_stack::layout_data* block_stack::record_of(element* el) {
  return el ? dynamic_cast<layout_data*>(el->layout_record()) : nullptr;
}

// Ties keep flow order through `flow_index`, which the sort leaves alone, so a z-index set back to
// 0 returns a child to its old place. With z 2, 0, 0 at indexes 0, 1, 2 the list becomes 1, 2, 0.
void block_stack::sort_by_z(view* v, element* stack) {
  layout_data* d = record_of(stack);
  if (!d || d->flow.length() < 2) return;
  // The key is the pair (z-index, flow index): no packing into one word,
  // so large z-indexes and long lists order correctly.
  struct keyed {
    int32_t z, index;
    tool::handle<element> el;
  };
  // The handles here keep the elements referenced while the list's slots are overwritten one by
  // one.
  std::vector<keyed> order;
  order.reserve(size_t(d->flow.length()));
  for (const auto& h : d->flow) {
    element* c = h.ptr();
    int32_t z = 0;
    if (!is_anonymous_text_block(c)) {
      style* s = style_of(v, c);
      z = s ? s->box.z_index : 0;
      if (z == unset || z == inherit_marker) z = 0;
    }
    order.push_back({z, c->flow_index, h});
  }
  std::stable_sort(order.begin(), order.end(),
                   [](const keyed& a, const keyed& b) { return a.z != b.z ? a.z < b.z : a.index < b.index; });
  bool moved = false;
  for (int32_t i = 0; i < d->flow.length(); ++i) {
    if (d->flow[i].ptr() != order[size_t(i)].el.ptr()) moved = true;
    d->flow[i] = order[size_t(i)].el;
  }
  // Children overlap and paint out of their vertical order: searches by
  // vertical extents do not apply.
  d->children_unordered = 1;
  (void)moved;
}

// Children in flow with outer widths 80 and 120 give 120. The heights are unset first, because the
// width pass reuses them only while they are set.
void block_stack::compute_intrinsic_widths(view* v, element* stack) {
  layout_data* d = record_of(stack);
  if (!d) return;
  d->min_content_height = d->max_content_height = unset;
  int32_t min = 0, max = 0;
  // A copy, so the loop keeps its children even if laying one out changes the record's list.
  tool::array<tool::handle<element>> flow(d->flow);
  for (const auto& h : flow) {
    element* c = h.ptr();
    if (is_skipped(v, c)) continue;
    ensure_layout(v, c);
    box_metrics m;
    compute_h_metrics(v, c, m, 0, 0);
    // Registered before the flow test below, so that positioned children which add no width are
    // not missed.
    if (!is_anonymous_text_block(c) && c->is_positioned(v)) register_positioned(v, c);
    if (!in_flow(v, c) || is_collapsed(v, c)) continue;
    const int32_t extra = outer_extra_width(c);
    min = std::max(min, layout_add(used_width(v, c, 0), extra));
    // The preferred width is the specified one where there is one, else the max-content width.
    int32_t preferred = specified_width(v, c, 0);
    if (preferred == unset) preferred = max_content_width(v, c);
    max = std::max(max, layout_add(num(preferred), extra));
  }
  int32_t e = 0;
  style* s = style_of(v, stack);
  if (s && (s->box.box_sizing_x() != box_sizing_content || s->box.box_sizing_y() != box_sizing_content))
    e = inner_left(d) + inner_right(d);
  d->min_content_width = layout_add(e, min);
  d->max_content_width = layout_add(e, std::max(min, max));
}

int32_t block_stack::layout_at_width(view* v, element* stack, int32_t width) {
  layout_data* d = record_of(stack);
  if (!d) return 0;
  tool::handle<html::layout_data> hold(d);
  d->content_width = width;
  d->last_width = width;
  style* s = style_of(v, stack);
  const int32_t left = inner_left(d), right = inner_right(d);
  // Evaluated again after the intrinsic widths are computed, since a scrolling stack is never
  // narrower inside than its min-content width. Width 100 with inner edges of 5 and 5 gives 90,
  // but 140 when the min-content width is 150.
  auto extent = [&] {
    int32_t ew = std::max(0, layout_value(width) - left - right);
    if (s && s->box.overflow_x != unset && s->box.overflow_x >= overflow_scroll)
      ew = std::max(ew, num(d->min_content_width) - left - right);
    return ew;
  };
  int32_t ew = extent();
  // The height from before this pass, the base for vertical lengths until the height pass runs.
  const int32_t eh = std::max(0, num(d->content_height) - inner_top(d) - inner_bottom(d));
  if (d->min_content_width != unset && d->min_content_height != unset && d->extent_width == ew &&
      d->height_for_last_width != unset)
    return num(d->min_content_height);
  d->extent_width = ew;
  // Unset so that the height pass cannot take its early return and places the children again.
  d->extent_height = unset;
  d->min_content_height = d->max_content_height = unset;
  d->height_for_last_width = d->laid_out_height = unset;
  if (d->min_content_width == unset || (stack->flags2 & EF2_WIDTH_BASE)) {
    d->max_content_width = unset;
    compute_intrinsic_widths(v, stack);
    ew = extent();
    d->extent_width = ew;
  }
  d->last_size.width = ew;
  const int32_t align = s ? s->content_halign() : 1;
  int32_t min = 0, max = 0;
  tool::array<tool::handle<element>> flow(d->flow);
  for (const auto& h : flow) {
    element* c = h.ptr();
    if (is_skipped(v, c) || is_collapsed(v, c)) continue;
    ensure_layout(v, c);
    html::layout_data* cd = c->layout_record();
    length_spec x;
    if (!placed_at(c, ATTR_X, x)) {
      place_in_cell_x(c, v, ew, true, align);
      cd->content_x = layout_add(cd->content_x, left);
    } else {
      box_metrics m;
      compute_h_metrics(v, c, m, ew, eh);
      const int32_t at = length_pixels(v, c, x, ew, eh, true);
      // The attribute gives the border box's edge, while `content_x` is the content's, so border
      // and outer padding are added: inner edge 5, x 10, border 1 and padding 4 give 20.
      cd->content_x = layout_add(layout_add(left, at), cd->border[side_left] + cd->padding_outside[side_left]);
      length_spec w;
      // A width attribute counts only for a child placed by its x; a negative one becomes 0.
      const int32_t given = attribute_length(c, ATTR_WIDTH, w) ? length_pixels(v, c, w, ew, eh, true) : unset;
      set_width(v, c, given != unset ? std::max(0, given) : child_width(v, c, style_of(v, c), ew, eh));
    }
    if (!is_anonymous_text_block(c) && c->is_positioned(v)) register_positioned(v, c);
    // Children out of flow have their horizontal place by now, but do not make the stack taller.
    if (!in_flow(v, c)) continue;
    box_metrics vm;
    compute_v_metrics(v, c, vm, ew, eh);
    const int32_t extra = outer_extra_height(c);
    const int32_t height = flow_height(v, c, ew, eh);
    min = std::max(min, layout_add(height, extra));
    int32_t preferred = specified_height(v, c, ew, eh);
    if (preferred == unset) preferred = height;
    max = std::max(max, layout_add(num(preferred), extra));
  }
  int32_t e = 0;
  if (s && s->box.box_sizing_y() != box_sizing_content) e = inner_top(d) + inner_bottom(d);
  d->min_content_height = layout_add(e, min);
  d->max_content_height = layout_add(e, std::max(min, max));
  d->height_for_last_width = d->laid_out_height = d->min_content_height;
  return d->min_content_height;
}

// Needs a width pass before it, and answers the width given to that pass, not a height. The sort
// comes before the early returns, so the order is current even when no child moves.
int32_t block_stack::layout_at_height(view* v, element* stack, int32_t height) {
  layout_data* d = record_of(stack);
  if (!d) return 0;
  sort_by_z(v, stack);
  const int32_t top = inner_top(d), bottom = inner_bottom(d);
  const int32_t eh = std::max(0, layout_value(height) - top - bottom);
  const int32_t ew = num(d->extent_width);
  if (d->flow.is_empty()) {
    d->extent_height = eh;
    return num(d->last_width);
  }
  // Same inner height and no width pass that did new work since: the vertical places still hold.
  if (d->min_content_height != unset && d->max_content_height != unset && d->extent_height == eh)
    return num(d->last_width);
  d->extent_height = eh;
  style* s = style_of(v, stack);
  const int32_t align = s ? s->content_valign(1) : 1;
  tool::array<tool::handle<element>> flow(d->flow);
  for (const auto& h : flow) {
    element* c = h.ptr();
    if (is_skipped(v, c) || is_collapsed(v, c) || is_out_of_flow(v, c)) continue;
    html::layout_data* cd = c->layout_record();
    length_spec y;
    if (!placed_at(c, ATTR_Y, y)) {
      vertical_cell cell;
      cell.height = eh;
      cell.align = align;
      place_in_cell_y(c, v, cell, true);
      // The cell starts at 0, so the stack's inner top edge is added afterwards.
      cd->content_y = layout_add(cd->content_y, top);
    } else {
      box_metrics m;
      compute_v_metrics(v, c, m, ew, eh);
      const int32_t at = length_pixels(v, c, y, ew, eh, false);
      cd->content_y = layout_add(layout_add(top, at), cd->border[side_top] + cd->padding_outside[side_top]);
      length_spec hl;
      const int32_t given = attribute_length(c, ATTR_HEIGHT, hl) ? length_pixels(v, c, hl, ew, eh, false) : unset;
      set_height(v, c, given != unset ? std::max(0, given) : flow_height(v, c, ew, eh));
    }
  }
  return num(d->last_width);
}

// `p` is in the stack's content coordinates and is moved into the child's before the child is
// asked. A child that answers null lets the one beneath it try.
element* block_stack::element_at(view* v, element* stack, gool::point p) {
  layout_data* d = record_of(stack);
  if (!d) return nullptr;
  // A style change since the last layout may have changed the order, so it is brought up to date
  // before the walk.
  sort_by_z(v, stack);
  tool::array<tool::handle<element>> flow(d->flow);
  for (int32_t i = flow.length() - 1; i >= 0; --i) {
    element* c = flow[i].ptr();
    if (c->is_view_owned() || float_side(v, c) || (!is_anonymous_text_block(c) && c->is_positioned(v)) ||
        !c->is_visible_chain(v, nullptr))
      continue;
    const html::layout_data* cd = c->layout_record();
    if (element* hit = c->element_at(v, gool::point(p.x - cd->content_x, p.y - cd->content_y), 0)) return hit;
  }
  return nullptr;
}

gool::rect block_stack::content_min_box(view* v, element* stack) {
  // Starts from a small box at the origin, which is also the answer for a stack without children;
  // the result always covers it.
  gool::rect box(0, 0, 1, 1);
  layout_data* d = record_of(stack);
  if (!d) return box;
  for (const auto& h : d->flow)
    if (!is_shown_as_popup(h.ptr())) box.unite(h->border_box(v, element::space_parent));
  return box;
}

}  // namespace html
