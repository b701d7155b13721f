#include "html/layout/lazy_flow.h"

#include <algorithm>
#include <climits>

#include "html/dom/element.h"
#include "html/dom/flow_stretch.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout_internal.h"
#include "html/layout/relayout.h"
#include "html/layout/scroll_ctx.h"

namespace html {

using namespace layout_detail;

namespace {

thread_local int32_t estimates_allowed = 0;
thread_local bool settling = false;
// Layout parents a geometry query walks up at most.
constexpr int32_t max_pending_walk = 4096;
// Rounds that settle the view height around a box: laying out the children
// above it moves it, and the band is taken again from where it stands.
constexpr int32_t settle_rounds = 4;

constexpr uint32_t no_vertical_scrollbar = 0x8000;

// Outside any layout pass, paint or hit search, and not from inside a
// settle (laying a child out, ranging the scroll bar).
bool may_settle(view* v) { return v && depth == 0 && estimates_allowed == 0 && !settling; }

struct settling_scope {
  settling_scope() { settling = true; }
  ~settling_scope() { settling = false; }
};

int32_t box_top(const layout_data* d) {
  return layout_add(d->content_y, -(d->padding_outside[side_top] + d->border[side_top]));
}
int32_t box_bottom(const layout_data* d) {
  return layout_add(d->content_y, layout_add(value_or_zero(d->content_height),
                                             d->padding_outside[side_bottom] + d->border[side_bottom]));
}

// A child the width pass placed: shown, in the flow, with a record.
bool is_placed(view* v, element& c) {
  return c.layout_record() != layout_data::empty_instance() && !is_shown_as_popup(&c) && !is_display_none(v, &c);
}

// The first child from `at` before `end` that the width pass placed, passing
// over the gaps of `rest` (a record set up there has no place yet); `end`
// when there is none.
int32_t next_placed(view* v, const tool::array<tool::handle<element>>& flow, const flow_stretch* rest, int32_t at,
                    int32_t end) {
  while (at < end) {
    if (rest && !rest->gaps.empty())
      if (const int32_t g = gap_holding(*rest, at); g >= 0) {
        const flow_stretch& gap = rest->gaps[size_t(g)];
        at = gap.first + gap.count;
        continue;
      }
    if (is_placed(v, *flow[at])) break;
    ++at;
  }
  return std::min(at, end);
}

// The last child before `at` that the width pass placed, passing over the
// gaps of `rest`; -1 when there is none.
int32_t last_placed_before(view* v, const tool::array<tool::handle<element>>& flow, const flow_stretch* rest,
                           int32_t at) {
  while (--at >= 0) {
    if (rest && !rest->gaps.empty())
      if (const int32_t g = gap_holding(*rest, at); g >= 0) {
        at = rest->gaps[size_t(g)].first;
        continue;
      }
    if (is_placed(v, *flow[at])) return at;
  }
  return -1;
}

// The first placed child before `end` whose box ends below `y`, by binary
// search: a lazy flow stands in vertical order. `end` when there is none.
int32_t first_below(view* v, const tool::array<tool::handle<element>>& flow, const flow_stretch* rest, int32_t end,
                    int32_t y) {
  int32_t low = 0, high = std::min(end, flow.length());
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    const int32_t probe = next_placed(v, flow, rest, mid, high);
    if (probe == high) {
      high = mid;
    } else if (box_bottom(flow[probe]->layout_record()) > y) {
      high = mid;
    } else {
      low = probe + 1;
    }
  }
  // `low` may stand in a gap: the child is the next one placed.
  return next_placed(v, flow, rest, low, std::min(end, flow.length()));
}

// Lays a pending child out at the width its flow gave it, where it stands;
// answers the change of its height. The flow's intrinsic widths take its
// share.
int32_t lay_out_pending(view* v, element& block, block_layout_data& d, element& c) {
  tool::handle<element> hold(&c);
  layout_data* cd = c.layout_record();
  const int32_t estimate = value_or_zero(cd->content_height);
  const int32_t x = cd->content_x, y = cd->content_y, width = cd->content_width;
  {
    float_owner_scope owner(&block);
    (void)set_width(v, &c, width);
    (void)set_height(v, &c, flow_height(v, &c, 0, 0));
  }
  cd = c.layout_record();
  cd->content_x = x;
  cd->content_y = y;
  int32_t share_min = 0, share_max = 0;
  flow_child_intrinsic_share(v, &c, share_min, share_max);
  const int32_t extras = intrinsic_extras_of(v, &block);
  d.min_content_width = std::max(value_or_zero(d.min_content_width), layout_add(share_min, extras));
  d.max_content_width = std::max({value_or_zero(d.max_content_width), layout_add(share_max, extras),
                                  d.min_content_width});
  return value_or_zero(cd->content_height) - estimate;
}

// Moves a gap by `delta`, with the records its children kept from an
// earlier pass (standing at estimates).
void move_gap(const tool::array<tool::handle<element>>& flow, flow_stretch& gap, int32_t delta) {
  gap.top = layout_add(gap.top, delta);
  for (int32_t k = gap.first; k < gap.first + gap.count && k < flow.length(); ++k) {
    layout_data* kd = flow[k]->layout_record();
    if (kd != layout_data::empty_instance()) kd->content_y = layout_add(kd->content_y, delta);
  }
}

// The first gap of `d`'s stretch meeting [top, bottom); -1 when none does.
int32_t gap_meeting(const block_layout_data& d, int32_t top, int32_t bottom) {
  const flow_stretch* rest = stretch_of(d);
  if (!rest) return -1;
  for (size_t g = 0; g < rest->gaps.size(); ++g) {
    const flow_stretch& gap = rest->gaps[g];
    if (gap.top < bottom && layout_add(gap.top, std::max(1, gap.height)) > top) return int32_t(g);
  }
  return -1;
}

// Lays out the pending children meeting [top, bottom), placing first those
// of the gaps and the stretch it reaches; true when any was.
bool settle_band(view* v, element& block, int32_t top, int32_t bottom) {
  block_layout_data* d = block_record(&block);
  // A flow waiting for its update is laid out anew by it.
  if (!d || !d->has_pending_children() || top >= bottom || !(block.flags & EF_LAYOUT_VALID)) return false;
  tool::handle<element> hold(&block);
  tool::handle<layout_data> hold_record(d);
  settling_scope scope;
  // The first child shown: children laid out above it move the scroll
  // position with them, so what shows stays in place.
  scroll_ctx* sc = scroll_ctx::of(&block, false);
  tool::handle<element> anchor;
  int32_t anchor_top = 0;
  if (sc && sc->vscrollbar() && sc->effective_y() > 0) {
    const flow_stretch* rest = stretch_of(*d);
    const int32_t y = block.scroll_offset().y;
    int32_t shown = first_below(v, d->flow, rest, placed_end(*d), y);
    // What shows starts in a gap: the gap stands still with the child before it.
    if (rest)
      for (const flow_stretch& gap : rest->gaps)
        if (gap.top <= y && y < layout_add(gap.top, gap.height)) {
          shown = last_placed_before(v, d->flow, rest, gap.first);
          break;
        }
    if (shown >= 0 && shown < placed_end(*d)) {
      anchor = d->flow[shown];
      anchor_top = anchor->layout_record()->content_y;
    }
  }
  // The parts of gaps meeting the band are placed pending first; what
  // follows a gap moves by its difference, and the band's end with it when
  // it was past the gap.
  bool filled = false;
  for (int32_t g, rounds = 0; rounds < max_pending_walk && (g = gap_meeting(*d, top, bottom)) >= 0; ++rounds) {
    const flow_stretch& gap = stretch_of(*d)->gaps[size_t(g)];
    const int32_t gap_end = layout_add(gap.top, gap.height);
    const int32_t delta = fill_gap(v, &block, g, top, bottom);
    if (bottom > gap_end) bottom = layout_add(bottom, delta);
    filled = true;
    d = block_record(&block);
    if (!d) return true;
    hold_record = d;
  }
  // The children before the stretch stay where they are.
  const flow_stretch* rest = stretch_of(*d);
  const bool continued = rest && bottom > rest->top && continue_stretch(v, &block, top, bottom);
  d = block_record(&block);
  if (!d) return continued || filled;
  hold_record = d;
  // Read in place, not copied: a copy would touch every child of a long
  // flow to count its reference. Laying a child out must not change the
  // list; the walk stops should it be set up anew meanwhile.
  const tool::array<tool::handle<element>>& flow = d->flow;
  const tool::handle<element>* const flow_items = flow.begin();
  const int32_t flow_length = flow.length();
  const int32_t end = placed_end(*d);
  int32_t i = first_below(v, flow, stretch_of(*d), end, top);
  // Nothing pending in the band: nothing to do (painting asks every frame).
  if (!continued && !filled) {
    bool any = false;
    for (int32_t k = next_placed(v, flow, stretch_of(*d), i, end); k < end && !any;
         k = next_placed(v, flow, stretch_of(*d), k + 1, end)) {
      const layout_data* cd = flow[k]->layout_record();
      if (box_top(cd) >= bottom) break;
      any = (cd->flags & layout_data::layout_pending) != 0;
    }
    if (!any) return false;
  }
  int32_t shift = 0;
  for (; i < end; ++i) {
    if (flow_stretch* r = stretch_of(*d); r && !r->gaps.empty()) {
      if (const int32_t g = gap_holding(*r, i); g >= 0) {
        // A gap outside the band waits whole and moves with the shift.
        flow_stretch& gap = r->gaps[size_t(g)];
        if (shift) move_gap(flow, gap, shift);
        i = gap.first + gap.count - 1;
        continue;
      }
    }
    element& c = *flow[i];
    if (!is_placed(v, c)) continue;
    layout_data* cd = c.layout_record();
    if (shift) cd->content_y = layout_add(cd->content_y, shift);
    if (box_top(cd) >= bottom) {
      if (!shift) break;
      continue;
    }
    if (!(cd->flags & layout_data::layout_pending) || box_bottom(cd) <= top) continue;
    shift = layout_add(shift, lay_out_pending(v, block, *d, c));
    if (block_record(&block) != d || flow.begin() != flow_items || flow.length() != flow_length) break;
  }
  if (shift) {
    if (flow_stretch* after = stretch_of(*d)) after->top = layout_add(after->top, shift);
    d->height_for_last_width = layout_add(d->height_for_last_width, shift);
    d->laid_out_height = layout_add(d->laid_out_height, shift);
    d->intrinsic_extra[1] = d->height_for_last_width;
  }
  layout_data::geometry_changed();
  const int32_t moved = anchor ? anchor->layout_record()->content_y - anchor_top : 0;
  // The scroll range follows the content, then the position the anchor.
  update_scrollbars(v, block);
  if (moved && sc && sc->vscrollbar()) (void)sc->scroll_to_y(v, block, sc->effective_y() + moved, false);
  v->refresh_element(&block);
  return true;
}

// The flow index of `c` in `d`, -1 when it is not there.
int32_t flow_index(const block_layout_data& d, const element& c) { return flow_index_of(d.flow, c); }

// Settles a view height of the flow around the pending child `c`.
void settle_around(view* v, element& c) {
  element* block = c.layout_parent();
  block_layout_data* d = block ? block_record(block) : nullptr;
  if (!d || !d->has_pending_children()) return;
  tool::handle<element> hold(block);
  const int32_t page = std::max(1, value_or_zero(d->content_height));
  // A child inside the stretch: the flow is placed on through it first
  // (each step reaches the stretch's estimated end at least).
  for (int32_t steps = 0; steps < max_pending_walk && (d = block_record(block)); ++steps) {
    const flow_stretch* rest = stretch_of(*d);
    if (!rest) break;
    const int32_t at = flow_index(*d, c);
    if (const int32_t g = gap_holding(*rest, at); g >= 0) {
      // A child in a gap: the part of the gap a view height around its
      // place at the gap's pitch is placed first.
      const flow_stretch& gap = rest->gaps[size_t(g)];
      const int32_t top =
          layout_add(gap.top, int32_t(int64_t(gap.height) * (at - gap.first) / std::max(1, gap.count)));
      if (!settle_band(v, *block, layout_add(top, -page), layout_add(top, page))) break;
      continue;
    }
    if (at < rest->first) break;
    settling_scope scope;
    // Children well before it are placed pending, the rest laid out.
    const int64_t reach =
        int64_t(rest->top) + int64_t(rest->height) * (at - rest->first + 1) / std::max(1, rest->count);
    const int32_t bottom = int32_t(std::min<int64_t>(INT32_MAX / 2, reach + page));
    if (!continue_stretch(v, block, std::max(rest->top, bottom - 3 * page), bottom)) break;
    layout_data::geometry_changed();
    update_scrollbars(v, *block);
    v->refresh_element(block);
  }
  d = block_record(block);
  if (!d || !d->has_pending_children()) return;
  for (int32_t round = 0; round < settle_rounds; ++round) {
    const layout_data* cd = c.layout_record();
    if (!settle_band(v, *block, layout_add(box_top(cd), -page), layout_add(box_bottom(cd), page))) break;
  }
}

}  // namespace

estimates_scope::estimates_scope() { ++estimates_allowed; }
estimates_scope::~estimates_scope() { --estimates_allowed; }

lazy_band lazy_flow_band(view* v, element& block, const block_layout_data& d) {
  lazy_band band;
  if (!v || v->is_print_view() || block.is_document() || block.layout_kind() != 0 || block.is_table() ||
      block.is_table_body() || d.flow.length() < lazy_flow_min_children || (block.flags2 & no_vertical_scrollbar))
    return band;
  const style* s = style_of(v, &block);
  if (!s || s->is_null() || !scrollbar_mode(effective(s->box.overflow_y))) return band;
  // A size of its own on both axes: neither its parent's sizing nor its own
  // width reads the content, and what it shows is a fixed band of it.
  if (height_depends_on_content(*s) || width_depends_on_content(*s) || !is_plain_length(s->box.width) ||
      s->box.width.unit == LU_PERCENT || s->box.height.unit == LU_FLEX)
    return band;
  if (block.rare().runtime_width != unset || block.rare().runtime_height != unset) return band;
  int32_t page = value_or_zero(d.content_height);
  if (page <= 0) page = value_or_zero(specified_height(v, &block, 0, 0));
  if (page <= 0) return band;
  const int32_t shown = block.scroll_offset().y;
  band.active = true;
  band.top = layout_add(shown, -page);
  band.bottom = layout_add(shown, 2 * page);
  return band;
}

bool keeps_stacking(view* v, element& child) {
  if (is_anonymous_text_block(&child)) return true;
  const style* s = style_of(v, &child);
  if (!s) return true;
  if (float_side(v, &child) || is_out_of_flow(v, &child) || position_of(const_cast<style*>(s)) != position_static)
    return false;
  const rect_style& b = s->box;
  return b.vertical_flex() == 0 && effective(b.clear) == 0 && !s->transform && b.visibility != visibility_collapse;
}

bool may_defer_child(view* v, element& child) {
  if (!text_record(&child) || (child.flags & EF_HIDDEN_FROM_LAYOUT)) return false;
  if (!is_anonymous_text_block(&child)) {
    const style* s = style_of(v, &child);
    if (!s || !(s->box.height.is_empty() || is_auto_keyword(s->box.height))) return false;
    if (child.rare().runtime_width != unset || child.rare().runtime_height != unset) return false;
  }
  return keeps_layout_inside(v, child);
}

void settle_pending(view* v, element& block, int32_t top, int32_t bottom) {
  if (!layout_data::has_pending_layout() || !may_settle(v)) return;
  (void)settle_band(v, block, top, bottom);
}

void settle_shown(view* v, element& block) {
  if (!layout_data::has_pending_layout() || !may_settle(v)) return;
  const int32_t page = std::max(1, value_or_zero(block.layout_record()->content_height));
  const int32_t shown = block.scroll_offset().y;
  (void)settle_band(v, block, layout_add(shown, -page), layout_add(shown, 2 * page));
}

bool in_stretch(const element& el) {
  if (!layout_data::has_pending_layout()) return false;
  element* parent = el.layout_parent();
  const block_layout_data* d = parent ? block_record(parent) : nullptr;
  const flow_stretch* rest = d ? stretch_of(*d) : nullptr;
  if (!rest) return false;
  const int32_t at = flow_index(*d, el);
  return at >= rest->first || gap_holding(*rest, at) >= 0;
}

void settle_geometry(view* v, element& el) {
  if (!layout_data::has_pending_layout() || !may_settle(v)) return;
  auto unsettled = [](const element& e) {
    return (e.layout_record()->flags & layout_data::layout_pending) || in_stretch(e);
  };
  tool::array<tool::handle<element>> chain;
  int32_t steps = 0;
  for (element* e = &el; e && steps < max_pending_walk; e = e->layout_parent(), ++steps)
    if (unsettled(*e)) chain.push(tool::handle<element>(e));
  // Outermost first: a pending box's own children have no layout yet.
  for (int32_t i = chain.length() - 1; i >= 0; --i)
    if (unsettled(*chain[i])) settle_around(v, *chain[i]);
}

void settle_all_pending(view* v, element& root) {
  if (!layout_data::has_pending_layout() || !may_settle(v)) return;
  tool::array<tool::handle<element>> stack;
  stack.push(tool::handle<element>(&root));
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    if (block_layout_data* d = block_record(el.ptr()); d && d->has_pending_children()) {
      (void)settle_band(v, *el, INT_MIN, INT_MAX);
      // Every child laid out, each adding its share to the intrinsic widths:
      // they are those of the whole flow.
      d = block_record(el.ptr());
      if (d && (el->flags & EF_LAYOUT_VALID)) d->set_pending_children(false);
    }
    for (element* c = el->last_element_child(); c; c = c->prev_element_sibling()) stack.push(tool::handle<element>(c));
  }
}

}  // namespace html
