// The block flow: children stacked down the width pass, margins collapsing
// between neighbours and through edges, floats placed beside them.

#include "html/layout/block_layout_internal.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/flow_stretch.h"
#include "html/dom/names.h"
#include "html/dom/view.h"
#include "html/layout/box_metrics.h"
#include "html/layout/cell_placement.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/lazy_flow.h"
#include "html/layout/positioned_table.h"
#include "html/layout/relayout.h"
#include "html/layout/scroll_ctx.h"
#include "html/layout/text_block_ops.h"

namespace html {

using namespace layout_detail;

namespace {

bool has_top_padding(const rect_style& b, int32_t side) { return !is_zero_length(b.padding[side]); }

// The child's `clear`, none for a wrapper of inline content.
int32_t clear_of(style* s, element* c) { return s && !is_anonymous_text_block(c) ? effective(s->box.clear) : 0; }

// A height or min-height that sets the block's size apart from its content.
bool gives_height(const length_spec& l) {
  return !l.is_auto() && !l.is_keyword(LK_MIN_CONTENT) && !l.is_keyword(LK_MAX_CONTENT) && !is_zero_length(l);
}

bool passes_margin(view* v, element* block, int32_t side) {
  style* s = style_of(v, block);
  if (!s || is_anonymous_text_block(block)) return false;
  const rect_style& b = s->box;
  if (b.overflow_y != style_unset && b.overflow_y != overflow_visible) return false;
  if (float_side(v, block)) return false;
  if (b.display != display_block && b.display != display_list_item) return false;
  if (b.has_border(side) || has_top_padding(b, side)) return false;
  if (b.margin[side].unit == LU_FLEX) return false;
  if (position_of(s) != position_static) return false;
  if (effective(b.clear) != 0) return false;
  if (flow_of(s) != 0) return false;
  // A block whose height is given does not end at its last child, so that
  // child's bottom margin stays inside it.
  if (side == side_bottom && (gives_height(b.height) || gives_height(b.min_height))) return false;
  // The document and BODY collect no child margins: a margin passed up to
  // them would be lost, so their children keep theirs.
  element* parent = block->layout_parent();
  return parent && flow_of(style_of(v, parent)) == 0 && !parent->is_document();
}

bool child_joins_margin(view* v, element* child, int32_t side) {
  if (is_anonymous_text_block(child)) return true;
  style* s = style_of(v, child);
  if (!s) return false;
  const rect_style& b = s->box;
  if (b.overflow_y != style_unset && b.overflow_y > overflow_visible) return false;
  if (float_side(v, child) || b.has_border(side) || has_top_padding(b, side)) return false;
  if (position_of(s) > position_static || effective(b.clear) != 0) return false;
  int32_t f = flow_of(s);
  return f == 0 || f == 10;
}

// The rendered flow children of `el` from one edge (the bottom one when
// `last`): neither hidden, shown as a popup, floated nor out of flow.
void rendered_flow_children(view* v, element* el, bool last, tool::array<element*>& out) {
  block_layout_data* d = block_record(el);
  if (!d) return;
  int32_t n = d->flow.length();
  for (int32_t k = 0; k < n; ++k) {
    element* c = d->flow[last ? n - 1 - k : k].ptr();
    if (is_display_none(v, c) || is_shown_as_popup(c) || float_side(v, c) || is_out_of_flow(v, c)) continue;
    out.push(c);
  }
}

// Nesting past which an empty block is taken as holding content: the walk
// recurses and input may nest deeply.
constexpr int32_t max_empty_block_depth = 64;

bool is_empty_block(view* v, element* el, int32_t depth);

// Whether node `n`, a child of an empty block candidate, puts nothing on a
// line and takes no room.
bool is_empty_content(view* v, style* parent_style, node* n, int32_t depth) {
  if (n->is_comment()) return true;
  if (n->is_text()) return n->is_blank() && (!parent_style || parent_style->character.collapses_white_space());
  if (!n->is_element()) return false;
  element* c = static_cast<element*>(n);
  // Out-of-flow boxes take no room in the flow.
  if (is_display_none(v, c) || (!is_anonymous_text_block(c) && is_out_of_flow(v, c))) return true;
  return is_empty_block(v, c, depth + 1);
}

// A block with no content, no height and nothing on its top and bottom
// sides: its top and bottom margins meet through it and collapse with the
// margins around it.
bool is_empty_block(view* v, element* el, int32_t depth) {
  if (depth > max_empty_block_depth || is_anonymous_text_block(el) || el->is_document()) return false;
  style* s = style_of(v, el);
  if (!s) return false;
  const rect_style& b = s->box;
  if (b.display != display_block) return false;
  if (b.overflow_y != style_unset && b.overflow_y != overflow_visible) return false;
  if (float_side(v, el) || position_of(s) > position_relative || effective(b.clear) != 0) return false;
  for (const int32_t side : {side_top, side_bottom})
    if (b.has_border(side) || has_top_padding(b, side) || b.margin[side].unit == LU_FLEX) return false;
  if (gives_height(b.height) || gives_height(b.min_height)) return false;
  const int32_t f = flow_of(s);
  if (f != 0 && f != 10) return false;
  return !el->visit_rendered_nodes([&](node* n) { return !is_empty_content(v, s, n, depth); });
}

// Adds both margins of the empty block `el` and those of the empty blocks
// inside it: they all meet in one place.
void add_empty_block_margins(view* v, element* el, margin_set& margins, int32_t depth = 0) {
  ensure_layout(v, el);
  box_metrics vm;
  compute_v_metrics(v, el, vm, 0, 0);
  margins.add(el->layout_record()->margin[side_top]);
  margins.add(el->layout_record()->margin[side_bottom]);
  if (depth > max_empty_block_depth) return;
  tool::array<element*> children;
  rendered_flow_children(v, el, false, children);
  for (element* c : children) add_empty_block_margins(v, c, margins, depth + 1);
}

}  // namespace

void margin_set::add(int32_t margin) {
  margin = layout_value(margin);
  positive = std::max(positive, margin);
  negative = std::min(negative, margin);
}

void margin_set::add(const margin_set& other) {
  positive = std::max(positive, other.positive);
  negative = std::min(negative, other.negative);
}

bool collapses_through(view* v, element* el) { return is_empty_block(v, el, 0); }

void margin_of(view* v, element* el, int32_t side, int32_t& flex, margin_set& margins) {
  style* s = style_of(v, el);
  flex = s && !is_anonymous_text_block(el) ? flex_of(s->box.margin[side]) : 0;
  margins.add(el->layout_record()->margin[side]);
  // Bounded by the nesting limit of the passes that reach here.
  for (element* e = el; e && !e->is_document() && e->tag_id() != TAG_BODY;) {
    if (!passes_margin(v, e, side)) break;
    tool::array<element*> children;
    rendered_flow_children(v, e, side == side_bottom, children);
    element* next = nullptr;
    // Empty children at the edge let the margin of the child after them
    // through as well.
    for (element* child : children) {
      if (!child_joins_margin(v, child, side)) break;
      // The child's margins may not be measured yet: vertical ones need no
      // container size.
      ensure_layout(v, child);
      box_metrics vm;
      compute_v_metrics(v, child, vm, 0, 0);
      style* cs = style_of(v, child);
      if (cs && !is_anonymous_text_block(child) && effective(cs->box.clear) != 0) break;
      margins.add(child->layout_record()->margin[side]);
      if (!collapses_through(v, child)) {
        next = child;
        break;
      }
      add_empty_block_margins(v, child, margins);
    }
    e = next;
  }
}

int32_t vertical_gap(view* v, element* parent, element* above, element* below, int32_t& flex,
                     const margin_set* between) {
  flex = 0;
  bool has_between = between && (between->positive != 0 || between->negative != 0);
  // Empty children at the flow's start (end) pass their margins through the
  // parent's top (bottom) edge when it lets them, as a child's own would go.
  if (has_between && ((!above && passes_margin(v, parent, side_top)) ||
                      (!below && passes_margin(v, parent, side_bottom))))
    has_between = false;
  if (!above && !below) return has_between ? between->collapsed() : unset;
  int32_t fa = 0, fb = 0;
  margin_set margins;
  if (above) margin_of(v, above, side_bottom, fa, margins);
  if (below) margin_of(v, below, side_top, fb, margins);
  if (has_between) margins.add(*between);
  flex = std::max(fa, fb);
  int32_t gap = margins.collapsed();
  if (flex == 0) {
    // A first (last) child's margin, negative ones too, goes through the
    // parent's edge: the parent's own margin already holds it, so it must
    // not count inside the parent as well.
    if (!above) {
      if (gap != 0 && passes_margin(v, parent, side_top) && child_joins_margin(v, below, side_top)) return unset;
    } else if (!below) {
      if (gap != 0 && passes_margin(v, parent, side_bottom) && child_joins_margin(v, above, side_bottom)) return unset;
    } else {
      // `auto` facing margins stand 12pt apart.
      const length_spec twelve_points(LU_PT, 12000);
      style* bs = style_of(v, below);
      if (bs && !is_anonymous_text_block(below) && is_auto_keyword(bs->box.margin[side_top]))
        margins.add(length_pixels(v, below, twelve_points, 0, 0, false));
      style* as = style_of(v, above);
      if (as && !is_anonymous_text_block(above) && is_auto_keyword(as->box.margin[side_bottom]))
        margins.add(length_pixels(v, above, twelve_points, 0, 0, false));
      gap = margins.collapsed();
    }
  }
  if (above && below) {
    style* ps = style_of(v, parent);
    if (ps && ps->box.border_spacing_y.is_set()) {
      int32_t spacing = length_pixels(v, parent, ps->box.border_spacing_y, 0,
                                      value_or_zero(parent->layout_record()->content_height), false);
      gap = collapse_margins(gap, spacing);
      flex = std::max(flex, flex_of(ps->box.border_spacing_y));
    }
  }
  return gap;
}

namespace {

// A band reached this many children or more past a stretch's or a gap's
// start leaves the children before it as a gap; as many after a band inside
// a gap stay one too.
constexpr int32_t min_gap_children = 32;

// Whether the width pass places `c` in the flow (it is neither hidden nor a
// shown popup).
bool takes_flow_place(view* v, element* c) { return !is_display_none(v, c) && !is_shown_as_popup(c); }

// Records left in `run` (a stretch or a gap) from an earlier pass would show
// old places to readers that do not settle: they stand at its pitch, with
// `mark` added to their flags. `with_records`, when given, lists the flow
// indexes in `run` that have one, found by a walk that already read them.
void stand_at_pitch(const tool::array<tool::handle<element>>& flow, const flow_stretch& run, uint32_t mark = 0,
                    const std::vector<int32_t>* with_records = nullptr) {
  auto stand = [&](int32_t k) {
    layout_data* kd = flow[k]->layout_record();
    if (kd == layout_data::empty_instance()) return;
    kd->flags |= mark;
    kd->content_y = layout_add(run.top, int32_t(int64_t(run.height) * (k - run.first) / std::max(1, run.count)));
  };
  const int32_t end = std::min(run.first + run.count, flow.length());
  if (with_records) {
    for (const int32_t k : *with_records)
      if (k >= run.first && k < end) stand(k);
    return;
  }
  for (int32_t k = run.first; k < end; ++k) stand(k);
}

// The first `count` children of `run` (a stretch or a gap, standing at its
// pitch from its top) left as a gap, with the pass's state where `run` starts.
flow_stretch leading_part(const tool::array<tool::handle<element>>& flow, const flow_stretch& run, int32_t count,
                          const std::vector<int32_t>* with_records = nullptr) {
  flow_stretch part = run;
  part.gaps.clear();
  part.count = count;
  part.height = int32_t(int64_t(run.height) * count / run.count);
  stand_at_pitch(flow, part, 0, with_records);
  return part;
}

// The last child of flow indexes [first, end) the pass places; `otherwise`
// when there is none.
element* last_taking_place(view* v, const tool::array<tool::handle<element>>& flow, int32_t first, int32_t end,
                           element* otherwise) {
  for (int32_t k = std::min(end, flow.length()) - 1; k >= first; --k)
    if (takes_flow_place(v, flow[k].ptr())) return flow[k].ptr();
  return otherwise;
}

// What a filled gap's children leave in the width pass's state.
struct gap_share {
  int32_t widest, overflow, lazy_min, lazy_max;
  bool provisional;
};

// Ends filling `gap`, whose children ended at `y` after `prev`: what follows
// it (children, later gaps, the stretch `rest`) moves by the difference from
// its estimate, and the flow takes the filled children's widths and
// overflow. Keeps `rest` with the `gaps` left; answers the difference.
int32_t settle_filled_gap(view* v, element* el, block_layout_data& d, const tool::array<tool::handle<element>>& flow,
                          flow_stretch rest, std::vector<flow_stretch> gaps, const flow_stretch& gap, int32_t y,
                          element* prev, const gap_share& share) {
  const int32_t after = gap.first + gap.count, end = std::min(rest.first, flow.length());
  int32_t next_gap = end;
  for (const flow_stretch& g : gaps)
    if (g.first >= after) {
      next_gap = std::min(next_gap, g.first);
      break;
    }
  int32_t next = after;
  while (next < next_gap && (flow[next]->layout_record() == layout_data::empty_instance() ||
                             !takes_flow_place(v, flow[next].ptr())))
    ++next;
  int32_t delta = layout_add(y, -layout_add(gap.top, gap.height));
  if (next < next_gap) {
    // The first child placed after the gap stands where the pass would put
    // it after the filled children.
    element* c = flow[next].ptr();
    const layout_data* cd = c->layout_record();
    int32_t gap_flex;
    const int32_t top = layout_add(layout_add(y, value_or_zero(vertical_gap(v, el, prev, c, gap_flex))),
                                   cd->border[side_top] + cd->padding_outside[side_top]);
    delta = layout_add(top, -cd->content_y);
  }
  if (delta) {
    for (int32_t k = after; k < end; ++k) {
      element* c = flow[k].ptr();
      layout_data* kd = c->layout_record();
      if (kd != layout_data::empty_instance() && !is_shown_as_popup(c))
        kd->content_y = layout_add(kd->content_y, delta);
    }
    for (flow_stretch& g : gaps)
      if (g.first >= after) g.top = layout_add(g.top, delta);
    rest.top = layout_add(rest.top, delta);
    d.height_for_last_width = layout_add(d.height_for_last_width, delta);
    d.laid_out_height = layout_add(d.laid_out_height, delta);
    d.intrinsic_extra[1] = d.height_for_last_width;
  }
  const int32_t overflow = share.overflow - gap.overflow;
  d.laid_out_height = layout_add(d.laid_out_height, overflow);
  rest.overflow = layout_add(rest.overflow, overflow);
  d.intrinsic_extra[0] = std::max(d.intrinsic_extra[0], share.widest);
  rest.widest = std::max(rest.widest, share.widest);
  rest.lazy_min = std::max(rest.lazy_min, share.lazy_min);
  rest.lazy_max = std::max(rest.lazy_max, share.lazy_max);
  if (share.provisional) {
    const int32_t e = intrinsic_extras_of(v, el);
    d.min_content_width = std::max(value_or_zero(d.min_content_width), layout_add(share.lazy_min, e));
    d.max_content_width = std::max({value_or_zero(d.max_content_width),
                                    layout_add(std::max(share.lazy_max, share.lazy_min), e), d.min_content_width});
  }
  rest.gaps = std::move(gaps);
  if (rest.count > 0 || !rest.gaps.empty()) set_flow_stretch(d, rest);
  return delta;
}

// The width pass of a block flow. With `resume`, it continues where the
// flow's stretch left it, out to the band given, at the width it had; a band
// far inside the stretch leaves the children before it as a gap. With
// `fill` (a gap's index), it places pending the gap's children the band
// meets (those far before or after it stay gaps) and moves what follows by
// the difference from the gap's estimate instead; it answers that
// difference then.
int32_t flow_width_pass(view* v, element* el, int32_t width, const lazy_band* resume, int32_t fill = -1) {
  style* s = style_of(v, el);
  tool::handle<layout_data> hold(el->layout_record());
  block_layout_data* d = block_record(el);
  if (!d) return 0;
  // The stretch's state, kept while its record is replaced.
  std::optional<flow_stretch> from;
  // Gaps left before the stretch; with `fill`, the one being filled.
  std::vector<flow_stretch> gaps;
  std::optional<flow_stretch> gap;
  if (resume) {
    const flow_stretch* kept = stretch_of(*d);
    if (!kept) return fill >= 0 ? 0 : value_or_zero(d->height_for_last_width);
    if (fill >= 0 && size_t(fill) >= kept->gaps.size()) return 0;
    from = *kept;
    drop_flow_stretch(*d);
    gaps = std::move(from->gaps);
    from->gaps.clear();
    if (fill >= 0) {
      gap = gaps[size_t(fill)];
      gaps.erase(gaps.begin() + fill);
    }
  }
  const int32_t given = d->content_width;
  d->content_width = width;
  int32_t cw = std::max(0, layout_value(width) - inner_width_extras(d));
  int32_t ch = std::max(0, layout_value(d->content_height) - inner_height_extras(d));
  // Scrollbars that take room narrow the children's area.
  if (scroll_ctx* sc = scroll_ctx::of(el, false)) {
    const gool::size taken = sc->room(v, *el);
    cw = std::max(0, cw - taken.width);
    ch = std::max(0, ch - taken.height);
  }
  if (!from && d->min_content_width != unset && d->height_for_last_width != unset && d->last_size.width == cw) {
    // The box changed but its content area did not: the content keeps its
    // layout and is aligned as a whole.
    if (given != width) align_content_h(v, el);
    return value_or_zero(d->height_for_last_width);
  }
  d->last_size = {cw, 0};
  // Filling a gap moves the heights the pass found by its difference.
  if (!gap) d->height_for_last_width = d->laid_out_height = unset;

  depth_scope level;
  if (!level.ok) {
    d->min_content_width = d->max_content_width = 0;
    d->height_for_last_width = d->laid_out_height = 0;
    return 0;
  }
  if (el->tag_id() == TAG_BR) {
    // One empty line of the element's font.
    tflow::text_run styled;
    styled.source = el;
    int32_t ascent = 0, descent = 0, x_height = 0;
    if (gool::font* f = styled.font(v)) f->metrics(ascent, descent, x_height);
    const int32_t h = std::max(0, ascent + descent);
    d->content_height = d->last_size.height = h;
    d->laid_out_height = d->height_for_last_width = h;
    if (d->min_content_width == unset) d->min_content_width = d->max_content_width = 0;
    return h;
  }
  // Nothing in the flow (most cells and items of a large grid or wrap):
  // the box is its inner border and padding, as the walk below would find
  // without a child to place.
  if (d->flow.is_empty() && !d->float_context && !d->has_pending_children()) {
    if (d->min_content_width == unset || (el->flags2 & EF2_WIDTH_BASE)) {
      d->max_content_width = unset;
      compute_intrinsic_widths(v, el);
    }
    d->children_unordered = 0;
    const int32_t h = layout_add(d->inner_border[side_top] + d->padding_inside[side_top],
                                 d->inner_border[side_bottom] + d->padding_inside[side_bottom]);
    d->height_for_last_width = d->laid_out_height = d->intrinsic_extra[1] = h;
    d->baseline = unset;
    d->vertical_springs = 0;
    d->intrinsic_extra[0] = value_or_zero(d->min_content_width);
    return h;
  }
  // A long flow in a fixed scroll view lays out what it shows and a view
  // height around it; the other children take the average height of those
  // laid out, and its intrinsic widths count only the laid-out children
  // (lazy_flow.h). Intrinsic widths counted so are measured again.
  // Children past the band stand as one stretch, placed when reached.
  const lazy_band band = from ? *resume : lazy_flow_band(v, *el, *d);
  bool lazy = band.active, given_up = false, restart = false;
  // The widths the children settled since added to the stretch's.
  const int32_t settled_min = from ? value_or_zero(d->min_content_width) : 0;
  const int32_t settled_max = from ? value_or_zero(d->max_content_width) : 0;
  if (d->has_pending_children() && !from) {
    d->set_pending_children(false);
    d->min_content_width = d->max_content_width = unset;
  }
  const bool provisional =
      from ? from->provisional : lazy && (d->min_content_width == unset || (el->flags2 & EF2_WIDTH_BASE));
  if (!from && !provisional && (d->min_content_width == unset || (el->flags2 & EF2_WIDTH_BASE))) {
    d->max_content_width = unset;
    compute_intrinsic_widths(v, el);
  }
  if (provisional && !from) d->min_content_width = d->max_content_width = unset;
  int32_t deferred = 0, lazy_min = 0, lazy_max = 0;
  int64_t height_sum = 0;
  int32_t height_count = 0;
  const bool scrolls_x = s && s->box.overflow_x != style_unset && s->box.overflow_x >= overflow_scroll;
  if (scrolls_x) cw = std::max(cw, value_or_zero(d->min_content_width));
  int32_t widest = 0, y = 0, overflow = 0, flex = 0;
  const int32_t x0 = d->inner_border[side_left] + d->padding_inside[side_left];
  // Held: laying a child out may run a size listener that changes the flow.
  tool::handle<element> prev;
  // After empty children (whose margins collapse through them), the child
  // before them (`above`, none at the flow's start) and their margins, which
  // collapse with the next gap; y stays at `above`'s bottom border edge.
  bool after_empty = false;
  tool::handle<element> above;
  margin_set empty_margins;
  float_owner_scope owner_scope(is_formatting_root(v, el) ? el : nullptr);
  const int32_t align = s ? s->content_halign() : 1;
  // The previous flow child's border-box bottom: a child starting above it
  // (negative margins) breaks the vertical order painting searches.
  int32_t previous_bottom = INT32_MIN;
  // Past this flow position the vertical bar is certain: its room is taken
  // and the flow laid out again from the start, as long as no float or
  // positioned child has been placed yet.
  int32_t bar_at = vertical_bar_threshold(v, *el);

  // Read in place, not copied: a copy would touch every child of a long
  // flow, most of them far from the band, to count its reference. A size
  // listener may set the flow up anew while a child is laid out: the child
  // at hand and the one before it are held, and every index is checked
  // against the list as it stands.
  const tool::array<tool::handle<element>>& flow = d->flow;
  const int32_t flow_top = d->inner_border[side_top] + d->padding_inside[side_top];
  // Children placed from the flow's top, for the stretch's average pitch.
  int32_t placed = 0;
  std::optional<flow_stretch> stretch;
  // A run of children from `first` left unplaced here, with the pass's
  // state, so that reaching it goes on from where the pass stands now.
  auto state_at = [&](int32_t first, int32_t count, int32_t top, int32_t height) {
    flow_stretch run;
    run.first = first;
    run.count = count;
    run.top = top;
    run.height = height;
    run.prev = prev ? flow_index_of(flow, *prev) : -1;
    run.widest = widest;
    run.overflow = overflow;
    run.flex = flex;
    run.deferred = deferred;
    run.lazy_min = lazy_min;
    run.lazy_max = lazy_max;
    run.bar_at = bar_at;
    run.height_sum = height_sum;
    run.height_count = height_count;
    run.provisional = provisional;
    return run;
  };
  // Where the pass stops: a gap being filled ends before the children after
  // it, or before those of its end that stay a gap.
  int32_t stop = flow.length();
  // Children of the gap being filled that stay a gap after the band.
  int32_t tail = 0;
  for (bool again = true; again;) {
    again = false;
    int32_t start = 0;
    stop = flow.length();
    if (from && !given_up && !restart) {
      // On from the stretch or the gap being filled: the children before it
      // stand as placed.
      const flow_stretch& at = gap ? *gap : *from;
      start = at.first;
      deferred = at.deferred;
      lazy_min = at.lazy_min;
      lazy_max = at.lazy_max;
      widest = at.widest;
      overflow = at.overflow;
      flex = at.flex;
      bar_at = at.bar_at;
      height_sum = at.height_sum;
      height_count = at.height_count;
      y = previous_bottom = at.top;
      after_empty = false;
      prev = at.prev >= 0 && at.prev < flow.length() ? flow[at.prev] : tool::handle<element>();
      placed = at.first;
      // Children before the band far inside the stretch or the gap stay a
      // gap at its pitch, and the band stands at that gap's end.
      int64_t skip = 0;
      // The children passed over that keep a record from an earlier pass,
      // noted while they are checked, so standing them at the gap's pitch
      // needs no second walk over the part.
      std::vector<int32_t> with_records;
      bool checked = false;
      if (gap) {
        stop = gap->first + gap->count;
        tail = 0;
        if (gap->height > 0) {
          skip = std::clamp<int64_t>((int64_t(band.top) - gap->top) * gap->count / gap->height, 0, gap->count);
          // The children the band meets at the gap's pitch, rounded out.
          const int64_t reach = std::clamp<int64_t>(
              ((int64_t(band.bottom) - gap->top) * gap->count + gap->height - 1) / gap->height, 0, gap->count);
          if (gap->count - reach >= min_gap_children) tail = gap->count - int32_t(reach);
          if (skip >= reach) skip = 0;
          stop -= tail;
        }
      } else if (int64_t(band.top) - from->top > 0 && from->height > 0) {
        skip = std::min<int64_t>(from->count - 1, (int64_t(band.top) - from->top) * from->count / from->height);
        // A child there that does not stack places the others: the pass goes
        // on through it (and lays the flow out whole). A gap's children
        // stack: one made to float or positioned lays the flow out anew.
        checked = true;
        for (int32_t k = from->first; k < from->first + skip && k < flow.length(); ++k) {
          if (takes_flow_place(v, flow[k].ptr()) && !keeps_stacking(v, *flow[k])) {
            skip = 0;
            break;
          }
          if (flow[k]->layout_record() != layout_data::empty_instance()) with_records.push_back(k);
        }
      }
      if (skip >= min_gap_children) {
        const flow_stretch passed = leading_part(flow, at, int32_t(skip), checked ? &with_records : nullptr);
        // In the order of the flow: a gap being filled was taken out at `fill`.
        gaps.insert(gap ? gaps.begin() + fill : gaps.end(), passed);
        start = at.first + int32_t(skip);
        y = previous_bottom = layout_add(at.top, passed.height);
        // The gap's last child in the flow meets the band's first.
        prev = last_taking_place(v, flow, at.first, start, prev.ptr());
        placed = start;
        // The gap's children wait.
        if (!gap) ++deferred;
      }
    } else {
      // A lazy pass given up lays the flow out whole, with its intrinsic widths.
      if (given_up && !lazy && (from || d->min_content_width == unset)) {
        d->min_content_width = d->max_content_width = unset;
        compute_intrinsic_widths(v, el);
      }
      deferred = lazy_min = lazy_max = 0;
      widest = value_or_zero(d->min_content_width);
      y = flow_top;
      overflow = flex = 0;
      prev = nullptr;
      after_empty = false;
      previous_bottom = INT32_MIN;
      placed = 0;
      d->children_unordered = 0;
      if (floats_ctx* own = floats_ctx::of(el, false)) own->reset();
      // Laid out from the start: no gap is left.
      gaps.clear();
      gap.reset();
    }
    stretch.reset();
    for (int32_t index = start; index < stop && index < flow.length(); ++index) {
      tool::handle<element> held(flow[index]);
      element* c = held.ptr();
      if (!takes_flow_place(v, c)) continue;
      if (lazy && !keeps_stacking(v, *c)) {
        // Floats, positioned, stretched or transformed children place the
        // others: the flow is laid out whole.
        lazy = false;
        given_up = again = true;
        gap.reset();
        break;
      }
      style* cs = style_of(v, c);
      if (const int32_t side = float_side(v, c)) {
        bar_at = INT_MAX;
        ensure_layout(v, c);
        box_metrics m;
        compute_h_metrics(v, c, m, cw, ch);
        compute_v_metrics(v, c, m, cw, ch);
        // Percentage widths of a float are of this block's content width.
        set_width(v, c, shrink_width(v, c, cw));
        set_height(v, c, flow_height(v, c, 0, 0));
        widest = std::max(widest, used_width(v, c, 0));
        int32_t top = y;
        if (prev) {
          // Below the previous child's bottom margin, with the margins of its
          // last children that pass through it; the float's own margin does
          // not collapse with it.
          int32_t flex = 0;
          margin_set below_prev;
          if (after_empty) {
            if (above) margin_of(v, above.ptr(), side_bottom, flex, below_prev);
            below_prev.add(empty_margins);
          } else {
            margin_of(v, prev.ptr(), side_bottom, flex, below_prev);
          }
          top = layout_add(top, below_prev.collapsed());
        }
        element* owner = current_float_owner();
        if (!owner) owner = float_context_owner(v, el);
        if (floats_ctx* fc = floats_ctx::of(owner, true)) {
          int32_t ox = 0, oy = 0;
          if (el != owner) position_in(el, owner, ox, oy);
          if (side == 1)
            fc->place_left(v, layout_add(top, oy), c);
          else
            fc->place_right(v, layout_add(top, oy), c);
        }
        // A relative float moves from where it was placed, as a flow child does.
        if (!is_anonymous_text_block(c) && position_of(cs) == position_relative) register_positioned(v, c);
        continue;
      }
      int32_t w = child_width(v, c, cs, cw, ch);
      // Sizing the child may have set its layout up anew: its record is read
      // (and held) only now.
      tool::handle<layout_data> hold_child(c->layout_record());
      layout_data* cd = hold_child.ptr();
      // A child with no record of its own (an inline that puts nothing on a
      // line, such as an empty generated one) has no box: it takes its turn
      // in the flow, but nothing is placed or moved, as the record it reads
      // is the one every boxless element shares.
      const bool has_box = cd != layout_data::empty_instance();
      const int32_t position = is_anonymous_text_block(c) ? 0 : position_of(cs);
      if (position >= position_relative || (!is_anonymous_text_block(c) && is_out_of_flow(v, c))) bar_at = INT_MAX;
      if (position > position_relative || (!is_anonymous_text_block(c) && is_out_of_flow(v, c))) {
        // The static position, where the box would have stood in the flow.
        // A box lifted into a layer keeps it but is sized by its layer, not
        // by this flow; a positioned one is placed by its ancestor.
        if (!has_box) continue;
        cd->content_x =
            x0 + cd->padding_outside[side_left] + cd->border[side_left] + layout_value(cd->margin[side_left]);
        cd->content_y = layout_add(y, cd->border[side_top] + cd->padding_outside[side_top] +
                                          layout_value(cd->margin[side_top]));
        if (position > position_relative) register_positioned(v, c);
        continue;
      }
      if (position == position_relative && has_box) register_positioned(v, c);
      if (cs && !is_anonymous_text_block(c) && cs->box.visibility == visibility_collapse) {
        set_width(v, c, w);
        if (has_box) cd->content_height = 0;
        continue;
      }
      if (cs && !is_anonymous_text_block(c)) flex = layout_add(flex, cs->box.vertical_flex());
      box_metrics vm;
      compute_v_metrics(v, c, vm, 0, 0);
      int32_t gap_flex;
      const int32_t above_bottom = y;
      y = layout_add(y, value_or_zero(after_empty ? vertical_gap(v, el, above.ptr(), c, gap_flex, &empty_margins)
                                                  : vertical_gap(v, el, prev.ptr(), c, gap_flex)));
      const int32_t clear = clear_of(cs, c);
      if (clear != 0) {
        // Right-only clearing clears like left: the float context answers for
        // both sides, and taking its 0 would lift the child over its siblings.
        element* owner = current_float_owner();
        if (floats_ctx* fc = owner ? floats_ctx::of(owner, false) : nullptr)
          y = std::max(y, fc->clearance(v, el, true));
      }
      if (y < previous_bottom || (cs && cs->transform && !is_anonymous_text_block(c))) {
        if (lazy) {
          // Children out of vertical order cannot be found by position.
          lazy = false;
          given_up = again = true;
          break;
        }
        d->children_unordered = 1;
      }
      y = layout_add(y, cd->border[side_top] + cd->padding_outside[side_top]);
      if (has_box) cd->content_y = y;
      const int32_t lead = layout_value(cd->margin[side_left]) + cd->border[side_left] + cd->padding_outside[side_left];
      int32_t free = cw - cd->padding_outside[side_right] - cd->border[side_right] -
                     layout_value(cd->margin[side_right]) - lead - w;
      if (free < 0 && s && s->box.overflow_x == overflow_none) free = 0;
      int32_t x = x0 + lead;
      if (align == text_align_right)
        x += free;
      else if (align == text_align_center)
        x += free / 2;
      if (has_box) cd->content_x = x;
      const bool deferrable = lazy && may_defer_child(v, *c);
      // A child laid out at this width already keeps its layout.
      const bool current = cd->height_for_last_width != unset && cd->content_width == w &&
                           !(cd->flags & layout_data::layout_pending);
      const int32_t estimate = height_count ? int32_t(height_sum / height_count) : unset;
      bool ends_band = false;
      if (deferrable && !current && estimate != unset &&
          (gap || y >= band.bottom || layout_add(y, estimate) <= band.top)) {
        ends_band = !gap && y >= band.bottom;
        cd->content_width = w;
        cd->content_height = estimate;
        cd->flags |= layout_data::layout_pending;
        ++deferred;
        y = layout_add(y, estimate);
        y = layout_add(y, cd->padding_outside[side_bottom] + cd->border[side_bottom]);
      } else {
        set_width(v, c, w);
        widest = std::max(widest, used_width(v, c, width));
        int32_t h = flow_height(v, c, 0, 0);
        y = layout_add(y, h);
        int32_t sh = specified_height(v, c, 0, 0);
        overflow = layout_add(overflow, std::max(0, value_or_zero(sh) - h));
        y = layout_add(y, cd->padding_outside[side_bottom] + cd->border[side_bottom]);
        if (flex == 0)
          set_height(v, c, h);
        else if (has_box)
          cd->content_height = h;
        if (deferrable) {
          height_sum += h;
          ++height_count;
        }
        if (provisional && lazy) {
          int32_t share = 0, preferred = 0;
          flow_child_intrinsic_share(v, c, share, preferred);
          lazy_min = std::max(lazy_min, share);
          lazy_max = std::max(lazy_max, preferred);
        }
      }
      previous_bottom = y;
      // Asked only of a child that took no room, as the question walks its
      // content.
      if (y == cd->content_y && has_box && flex == 0 && clear == 0 && collapses_through(v, c)) {
        // An empty child takes no room: its margins join the gap after it.
        if (!after_empty) {
          above = prev;
          empty_margins = margin_set();
          after_empty = true;
        }
        add_empty_block_margins(v, c, empty_margins);
        y = above_bottom;
      } else {
        after_empty = false;
      }
      // The hold passes on: no second count per child.
      prev = std::move(held);
      ++placed;
      if (y > bar_at) {
        bar_at = INT_MAX;
        if (take_vertical_bar_early(v, *el, y)) {
          cw = std::max(0, layout_value(width) - inner_width_extras(d) - scroll_ctx::of(el, false)->room(v, *el).width);
          d->last_size = {cw, 0};
          if (scrolls_x) cw = std::max(cw, value_or_zero(d->min_content_width));
          // The children before a stretch were laid out at the old width.
          restart = from.has_value();
          gap.reset();
          again = true;
          break;
        }
      }
      if (ends_band && index + 1 < flow.length()) {
        // Past the band: the rest of the flow stands as one stretch, the
        // average pitch of the children placed so far each, with no record
        // until reached.
        const int32_t count = flow.length() - (index + 1);
        const int64_t height = int64_t(count) * std::max(0, y - flow_top) / std::max(1, placed);
        stretch = state_at(index + 1, count, y, int32_t(std::min<int64_t>(INT32_MAX / 4, height)));
        stand_at_pitch(flow, *stretch, layout_data::layout_pending);
        y = layout_add(y, stretch->height);
        break;
      }
    }
  }
  if (gap) {
    if (tail) {
      // The gap's end past the band stays a gap at its pitch, from where
      // the filled children end.
      flow_stretch rest = state_at(stop, tail, y, int32_t(int64_t(gap->height) * tail / gap->count));
      stand_at_pitch(flow, rest);
      const auto before = std::find_if(gaps.begin(), gaps.end(), [&](const flow_stretch& g) { return g.first > stop; });
      gaps.insert(before, rest);
      y = layout_add(y, rest.height);
      prev = last_taking_place(v, flow, stop, stop + tail, prev.ptr());
    }
    return settle_filled_gap(v, el, *d, flow, *from, std::move(gaps), *gap, y, prev.ptr(),
                             {widest, overflow, lazy_min, lazy_max, provisional && lazy});
  }
  // A stretch's estimate holds the gap after the flow's last child.
  if (prev && !stretch) {
    int32_t gap_flex;
    y = layout_add(y, value_or_zero(after_empty ? vertical_gap(v, el, above.ptr(), nullptr, gap_flex, &empty_margins)
                                                : vertical_gap(v, el, prev.ptr(), nullptr, gap_flex)));
  }
  y = layout_add(y, d->inner_border[side_bottom] + d->padding_inside[side_bottom]);
  int32_t h = y;
  if (floats_ctx* own = floats_ctx::of(el, false); own && !own->is_empty())
    h = std::max(h, own->clearance(v, el, true));
  d->height_for_last_width = h;
  d->laid_out_height = layout_add(h, overflow);
  d->intrinsic_extra[1] = h;
  d->baseline = first_text_baseline(v, d->flow);
  d->vertical_springs = 0;
  if (flex != 0) {
    element* owner = current_float_owner();
    if (!owner) owner = float_context_owner(v, el);
    floats_ctx* fc = owner ? floats_ctx::of(owner, false) : nullptr;
    if (!fc || fc->is_empty()) d->vertical_springs = 1;
  }
  d->intrinsic_extra[0] = widest;
  if (provisional && lazy) {
    const int32_t e = intrinsic_extras_of(v, el);
    d->min_content_width = std::max(settled_min, layout_add(lazy_min, e));
    d->max_content_width = std::max({settled_max, layout_add(std::max(lazy_max, lazy_min), e), d->min_content_width});
  }
  d->set_pending_children(deferred > 0);
  if (deferred > 0 && (stretch || !gaps.empty())) {
    if (!stretch) {
      // Gaps alone: an empty stretch at the flow's end keeps them.
      stretch.emplace();
      stretch->first = flow.length();
      stretch->top = y;
      stretch->prev = prev ? flow_index_of(flow, *prev) : -1;
    }
    stretch->gaps = std::move(gaps);
    set_flow_stretch(*d, *stretch);
  }
  return h;
}

}  // namespace

int32_t layout_detail::flow_index_of(const tool::array<tool::handle<element>>& flow, const element& c) {
  // The flow usually lists the element children alone, in order.
  const int32_t at = c.node_index();
  if (at >= 0 && at < flow.length() && flow[at].ptr() == &c) return at;
  for (int32_t i = 0; i < flow.length(); ++i)
    if (flow[i].ptr() == &c) return i;
  return -1;
}

int32_t layout_detail::block_layout_at_width(view* v, element* el, int32_t width) {
  return flow_width_pass(v, el, width, nullptr);
}

bool layout_detail::continue_stretch(view* v, element* el, int32_t top, int32_t bottom) {
  block_layout_data* d = block_record(el);
  const flow_stretch* rest = d ? stretch_of(*d) : nullptr;
  if (!rest || rest->count == 0) return false;
  lazy_band band;
  band.active = true;
  band.top = top;
  band.bottom = bottom;
  (void)flow_width_pass(v, el, d->content_width, &band);
  return true;
}

int32_t layout_detail::fill_gap(view* v, element* el, int32_t index, int32_t top, int32_t bottom) {
  block_layout_data* d = block_record(el);
  const flow_stretch* rest = d ? stretch_of(*d) : nullptr;
  if (!rest || index < 0 || size_t(index) >= rest->gaps.size()) return 0;
  lazy_band band;
  band.active = true;
  band.top = top;
  band.bottom = bottom;
  return flow_width_pass(v, el, d->content_width, &band, index);
}

}  // namespace html
