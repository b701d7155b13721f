// The horizontal wrapping flow: children break into lines, each line
// shared out like a row, the lines sharing the element's height.

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "html/dom/element.h"
#include "html/dom/element_script_hooks.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_layout.h"
#include "html/layout/block_layout_internal.h"
#include "html/layout/box_metrics.h"
#include "html/layout/cell_placement.h"
#include "html/layout/positioned_table.h"
#include "html/layout/relayout.h"
#include "html/layout/spring_list.h"
#include "html/layout/twin_run.h"
#include "html/layout/wrap_flow.h"
#include "html/layout/wrap_groups.h"

namespace html {

namespace {

using wrap = block_horizontal_wrap;
constexpr int32_t unset = wrap::unset;
constexpr int32_t inherit_marker = int32_t(0x80000001);
constexpr int32_t clear_left = 1, clear_right = 2, clear_both = 3;
// One `1*`: the flex weights a line holds at most.
constexpr int32_t line_weight_budget = 1000;
// What a child without `width` weighs when lines break.
constexpr int32_t auto_width_weight = 10;

int32_t num(int32_t v) { return layout_value(v); }
style* style_of(view* v, element* el) { return el->used_style_of(v); }
const rect_style* box_of(view* v, element* el) {
  style* s = style_of(v, el);
  return s && !is_anonymous_text_block(el) ? &s->box : nullptr;
}

int32_t outer_sides_x(const layout_data* d) {
  return d->border[side_left] + d->border[side_right] + d->padding_outside[side_left] + d->padding_outside[side_right];
}
int32_t inner_x(const layout_data* d) {
  return d->inner_border[side_left] + d->inner_border[side_right] + d->padding_inside[side_left] +
         d->padding_inside[side_right];
}
int32_t inner_y(const layout_data* d) {
  return d->inner_border[side_top] + d->inner_border[side_bottom] + d->padding_inside[side_top] +
         d->padding_inside[side_bottom];
}

// What the passes ask of a child before anything else, from one read of
// its style: its box style (none for an engine-made text wrapper) and
// whether it takes no place on a line.
struct child_style {
  const rect_style* box = nullptr;
  bool hidden = false;     // `display: none`, or shown as a popup
  bool collapsed = false;  // `visibility: collapse`
  bool skipped() const { return hidden || collapsed; }
};
child_style read_child(view* v, element* c) {
  child_style r;
  const bool anonymous = is_anonymous_text_block(c);
  const style* s = style_of(v, c);
  r.box = s && !anonymous ? &s->box : nullptr;
  // A text wrapper displays as a block; only a box the view owns can be
  // shown as a popup (a bit test before the call).
  r.hidden = (!anonymous && (!s || s->box.is_display_none())) || (c->is_view_owned() && is_shown_as_popup(c));
  r.collapsed = r.box && r.box->visibility == visibility_collapse;
  return r;
}

// Whether ensure_layout would leave `c` as it is (the test it makes before
// anything else): set up, with a record of its own, and not one of the
// engine's marker or shade boxes.
bool is_set_up(const element* c) {
  return (c->flags & EF_LAYOUT_VALID) && c->layout_record() != layout_data::empty_instance() && c->tag != TAG_MARKER &&
         c->tag != TAG_SHADE;
}

// The element sibling before `c`, found the long way.
element* prev_element_sibling_of(element* c, element* flow_prev) {
  if (flow_prev) {
    element* parent = c->parent_element();
    const int32_t i = c->node_index();
    if (parent && i > 0 && i < parent->children.length() && parent->children[i].ptr() == c &&
        parent->children[i - 1].ptr() == flow_prev)
      return flow_prev;
  }
  return c->prev_element_sibling();
}

// The `clear` of a box; 0 without one.
int32_t clear_of(const rect_style* box) { return box ? effective(box->clear) : 0; }

// clears_before past its common case: the previous element sibling found
// the long way.
bool clears_after_sibling(view* v, element* c, element* flow_prev, int32_t flow_prev_clear) {
  if (element* prev = prev_element_sibling_of(c, flow_prev)) {
    const int32_t clear = prev == flow_prev ? flow_prev_clear : clear_of(box_of(v, prev));
    if (clear == clear_right || clear == clear_both) return true;
  }
  return false;
}

// `clear` on the child, or on its previous element sibling, breaks before
// it; `flow_prev` is the flow child of `wrap_el` before it. `box` is box_of
// the child, `flow_prev_clear` clear_of `flow_prev`: the callers read both
// anyway. Inline: every child asks.
[[gnu::always_inline]] inline bool clears_before(view* v, const element* wrap_el, element* c, const rect_style* box,
                                                 element* flow_prev, int32_t flow_prev_clear) {
  if (box) {
    const int32_t clear = effective(box->clear);
    if (clear == clear_left || clear == clear_both) return true;
  } else if (is_anonymous_text_block(c)) {
    // Only a child without a box can be a text wrapper.
    return false;
  }
  // The previous element sibling is most often `flow_prev`, right before
  // the child among the wrap's own children: that answer needs no search.
  const int32_t i = c->node_index();
  const auto& own = wrap_el->children;
  if (i > 0 && i < own.length() && own[i].ptr() == c && own[i - 1].ptr() == flow_prev)
    return flow_prev_clear == clear_right || flow_prev_clear == clear_both;
  return clears_after_sibling(v, c, flow_prev, flow_prev_clear);
}

int16_t side_value(int32_t v) { return int16_t(std::clamp(v, int32_t(INT16_MIN), int32_t(INT16_MAX))); }

int32_t gap_between(view* v, element* row, element* left, element* right, int32_t& flex) {
  return num(horizontal_gap(v, row, left, right, flex));
}

struct line_out {
  int32_t min_height = 0, max_height = unset, baseline = unset, weight = unset;
};

// What the width pass measured of one flow child while breaking lines,
// read again when its line is laid out: the horizontal metrics in the
// record stay as that measure left them until the line sets the child's
// width. Lives for one pass only.
struct child_measure {
  // The record measured: a child set up anew meanwhile (a size hook may
  // restyle) is measured again.
  const layout_data* record = nullptr;
  bool has_metrics = false;       // the record holds the child's horizontal metrics at that width
  bool measured = false;
  int32_t gap = 0, gap_flex = 0;  // before the child, from the previous one on its line
  int32_t used = 0;               // used_width at the line's content width
  int32_t specified = unset;      // specified_width at that width
  int32_t max_content = unset;    // asked only for an auto width
  const rect_style* box = nullptr;  // box_of the child
  // The twin run it measured in (the child measured in full and the twins
  // that copied it share one), -1 for none.
  int32_t run = -1;
};

// One part of a line across (a gap, a side or a child's width) as the
// spring list takes it; `minimum` holds the part's length once shared out.
struct line_part {
  int32_t minimum, maximum, flexibility;
};

// The lists one line's layout fills, kept across the lines of a pass so
// that their room is allocated once rather than line by line.
struct line_scratch {
  // A line's shown children in placing order: flow index, and what the
  // line breaking measured of it (null when the record changed since).
  struct line_child {
    int32_t index;
    const child_measure* known;
  };
  tool::array<line_child> order;
  tool::array<element*> placed;
  tool::array<line_part> parts;
  spring_list springs;
  // The parts of a child of twin run `sides_run` after its gap: its sides
  // and width, the same for every child of the run.
  int32_t sides_run = -1;
  line_part sides[5] = {};
  bool sides_flex = false;
  // Children alike given one width take the layout of the one before
  // them, on this line or one before.
  leaf_width_memo widths;
  // The child last measured in full along the height, on this line or one
  // before (every line has the same width), and what it measured.
  twin_run vertical_twins{twin_axis::vertical};
  // The child it remembers, and its twin run when remembered while no size
  // hook could have run on its line (-1 otherwise): every child of that run
  // then has its style.
  const element* vertical_last = nullptr;
  int32_t vertical_run = -1;
  struct height_measure {
    int32_t laid_out_for_width = unset, laid_out = unset;  // flow_height reads these of the record
    // Its flow and specified heights with its vertical sides.
    int32_t outer_height = 0, outer_specified = unset;
    const rect_style* box = nullptr;  // box_of it
  } twin_heights;
};

// layout_add of two layout_add sums or layout values, never one of the two
// special values: each reads clamped to the layout limit, and two such
// cannot reach the bound at which layout_add saturates.
int32_t add_sums(int32_t a, int32_t b) {
  return std::clamp(a, -layout_limit, layout_limit) + std::clamp(b, -layout_limit, layout_limit);
}

int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Where a line's first child starts: the content edge, moved by the room
// the line leaves as the wrap's alignment asks.
inline int32_t line_start_x(const layout_data* d, const style* s, int32_t leftover) {
  const int32_t align = s ? s->content_halign() : text_align_left;
  const int32_t x = d->inner_border[side_left] + d->padding_inside[side_left];
  if (align == text_align_center) return x + leftover / 2;
  if (align == text_align_right) return x + leftover;
  return x;
}

// Whether `c`, found a plain block leaf with record `cd`, still has that
// record set up, with nothing in its flow and no float or scroll context.
[[gnu::always_inline]] inline bool keeps_leaf_record(const element* c, const layout_data* cd) {
  if (!(c->flags & EF_LAYOUT_VALID) || c->layout_record() != cd) return false;
  const block_layout_data* b = layout_detail::block_record(const_cast<element*>(c));
  return b && b->flow.is_empty() && !b->float_context && !b->scroll_context && !b->has_pending_children();
}

// Shares `length` over the line's parts as a spring list does, leaving each
// part's length in its minimum, and answers the length used; `free` gets
// what was not given out. Without flexible parts every part keeps its
// minimum: that needs no spring list.
int32_t share_line(line_scratch& scratch, int32_t count, bool flexes, int32_t length, int32_t& free) {
  line_part* parts = scratch.parts.begin();
  if (!flexes) {
    // The spring list's sums, saturated part by part as it adds them.
    int32_t minimum_sum = 0;
    for (int32_t i = 0; i < count; ++i) {
      parts[i].minimum = layout_value(parts[i].minimum);
      minimum_sum = saturate(int64_t(minimum_sum) + parts[i].minimum);
    }
    free = saturate(int64_t(layout_value(length)) - minimum_sum);
    return minimum_sum;
  }
  spring_list& springs = scratch.springs;
  springs.init(count);
  for (int32_t i = 0; i < count; ++i) springs.add(parts[i].minimum, parts[i].maximum, parts[i].flexibility);
  const int32_t used = std::max(springs.distribute(length, spring_list::star_mode::at_least_one), springs.minimum_sum());
  free = springs.free();
  for (int32_t i = 0; i < count; ++i) parts[i].minimum = springs.value(i);
  return used;
}

// The five parts of a child after its gap (left border and padding, width,
// right padding and border), written to `out`; answers whether one flexes.
// `known` is what the line breaking measured of it, if anything.
bool child_parts(view* v, const wrap::layout_data* d, element* c, const layout_data* cd, const rect_style* b,
                 const child_measure* known, int32_t w, line_part* out) {
  out[0] = {cd->border[side_left], unset, b ? flex_of(b->border_width[side_left]) : 0};
  out[1] = {cd->padding_outside[side_left], unset, b ? flex_of(b->padding[side_left]) : 0};
  int32_t minimum = known ? known->used : used_width(v, c, w);
  const int32_t extras = outer_sides_x(cd);
  int32_t maximum = b ? (known ? known->specified : specified_width(v, c, w)) : unset;
  int32_t weight = 0;
  if (b && b->min_width.unit == LU_KEYWORD && b->min_width.value == LK_AUTO)
    minimum = std::max(0, num(d->widest_min) - extras);
  if (!b || !b->width.is_set() || b->width.is_auto()) {
    if (maximum == unset) maximum = known && known->max_content != unset ? known->max_content : max_content_width(v, c);
    weight = 1;
  } else if (b->width.unit == LU_FLEX) {
    weight = flex_of(b->width);
  }
  if (b && b->max_width.unit == LU_KEYWORD && b->max_width.value == LK_AUTO)
    maximum = std::max(0, num(d->widest_max) - extras);
  out[2] = {minimum, maximum == unset ? unset : std::max(maximum, minimum), weight};
  const bool content_box = !b || b->box_sizing_x() == box_sizing_content;
  out[3] = {cd->padding_outside[side_right], unset, content_box && b ? flex_of(b->padding[side_right]) : 0};
  out[4] = {cd->border[side_right], unset, b ? flex_of(b->border_width[side_right]) : 0};
  // A negative flexibility counts as none, as in the spring list.
  return std::any_of(out, out + 5, [](const line_part& p) { return p.flexibility > 0; });
}

// What a line's height measures gather child by child.
struct line_heights {
  line_out& out;
  int32_t ascent = 0, descent = 0;
  bool has_baseline = false;
  // No size hook has run on this line: every child placed so far is of a
  // twin run (a plain leaf) without a size listener.
  bool quiet = true;
};

// Adds child `c` (record `cd`), just given its width, to the line's height
// measures; `run` is its twin run from the line breaking, -1 for none.
// Inline, as place_across: a line calls both for every child.
[[gnu::always_inline]] inline void measure_height(view* v, element* el, element* c, layout_data* cd, int32_t run,
                                                  int32_t w, line_scratch& scratch, line_heights& line) {
  line_scratch::height_measure& twin_heights = scratch.twin_heights;
  twin_run& vertical_twins = scratch.vertical_twins;
  line_out& out = line.out;
  // The line's height measures; a twin of the last child measured in
  // full whose laid-out heights are those it had shares its measure, and
  // its box style: matching, it has the same style.
  int32_t outer_height = 0, outer_specified = unset;
  const rect_style* b = nullptr;
  // Without a hook since the line breaking matched it, a child of the
  // remembered child's run keeps that style and stays a plain leaf, but
  // for what its own layout may have added to its record.
  const bool vertical_twin =
      cd->height_for_last_width != unset &&
      (line.quiet && run == scratch.vertical_run && c != scratch.vertical_last ? keeps_leaf_record(c, cd)
                                                                               : vertical_twins.matches(v, c));
  if (vertical_twin && cd->height_for_last_width == twin_heights.laid_out_for_width &&
      cd->laid_out_height == twin_heights.laid_out) {
    vertical_twins.copy_sides(c);
    outer_height = twin_heights.outer_height;
    outer_specified = twin_heights.outer_specified;
    b = twin_heights.box;
  } else {
    twin_heights.laid_out_for_width = cd->height_for_last_width;
    twin_heights.laid_out = cd->laid_out_height;
    box_metrics vm;
    compute_v_metrics(v, c, vm, w, 0);
    const int32_t height = flow_height(v, c, w, 0);
    const int32_t specified = specified_height(v, c, w, 0);
    const bool same_record = c->layout_record() == cd;
    const bool remembered = same_record && vertical_twins.remember(v, c);
    if (!same_record) vertical_twins.end();
    scratch.vertical_last = c;
    scratch.vertical_run = remembered && line.quiet ? run : -1;
    const int32_t outer = num(cd->margin[side_top]) + num(cd->margin[side_bottom]) + cd->border[side_top] +
                          cd->border[side_bottom] + cd->padding_outside[side_top] + cd->padding_outside[side_bottom];
    // A layout_add sum is never unset.
    outer_height = twin_heights.outer_height = layout_add(outer, height);
    outer_specified = twin_heights.outer_specified = specified != unset ? layout_add(outer, specified) : unset;
    b = twin_heights.box = box_of(v, c);
  }
  out.min_height = std::max(out.min_height, outer_height);
  if (outer_specified != unset)
    out.max_height = std::max({out.max_height == unset ? 0 : out.max_height, out.min_height, outer_specified});
  if (b && b->height.unit == LU_FLEX) out.weight = std::max(out.weight == unset ? 0 : out.weight, flex_of(b->height));
  const int32_t valign = b ? b->vertical_align : unset;
  if (valign == vertical_align_baseline || valign == vertical_align_sub || valign == vertical_align_super) {
    int32_t a = 0, dsc = 0, h = 0;
    c->baseline_metrics(v, a, dsc, h);
    const int32_t shift = valign == vertical_align_baseline ? 0 : c->valign_shift(v, el);
    line.ascent = std::max(line.ascent, layout_add(a, -shift));
    line.descent = std::max(line.descent, layout_add(shift, dsc));
    line.has_baseline = line.has_baseline || a != 0;
  }
}

// Settles the line's height measures once every child is measured.
void finish_heights(line_heights& line) {
  line_out& out = line.out;
  if (line.has_baseline) {
    const int32_t sum = layout_add(line.ascent, line.descent);
    if (out.min_height > sum && sum > 0)
      out.baseline = int32_t(int64_t(out.min_height) * line.ascent / sum);
    else {
      out.baseline = line.ascent;
      out.min_height = std::max(out.min_height, sum);
    }
  }
  if (out.max_height != unset) out.max_height = std::max(out.max_height, out.min_height);
  if (out.max_height != unset && out.max_height <= 0) out.max_height = unset;
  if (out.weight != unset && out.weight <= 0) out.weight = unset;
}

// A child's parts across as shared out: the gaps before and after it, its
// sides (clamped as the record keeps them) and width, and the sums by which
// its place advances.
struct child_across {
  int32_t gap_before = 0, gap_after = 0;
  int16_t border_left = 0, padding_left = 0, padding_right = 0, border_right = 0;
  int32_t width = 0;
  int32_t lead = 0;   // left border and padding
  int32_t trail = 0;  // width, right padding and border

  // Parts 1 to 5 of a child (left border and padding, width, right padding
  // and border).
  void set_sides(const int32_t* part) {
    border_left = side_value(part[0]);
    padding_left = side_value(part[1]);
    width = part[2];
    padding_right = side_value(part[3]);
    border_right = side_value(part[4]);
    lead = part[0] + part[1];
    trail = part[2] + part[3] + part[4];
  }
};

// Gives child `c` its place and width across; `x` advances past its border
// box.
[[gnu::always_inline]] inline void place_across(view* v, element* c, layout_data* cd, const child_measure* known,
                                                const child_across& across, int32_t& x, leaf_width_memo& widths,
                                                line_heights& line) {
  // Measured before the line's first layout: stands while no hook runs.
  const int32_t run = known ? known->run : -1;
  line.quiet = line.quiet && run >= 0 && !(c->flags2 & EF2_SIZE_CHANGING_LISTENER);
  // Quiet, the box measured is the child's style still.
  const bool positioned = line.quiet && known->box ? effective(known->box->position) > 0
                                                   : !is_anonymous_text_block(c) && c->is_positioned(v);
  if (positioned) register_positioned(v, c);
  cd->margin[side_left] = across.gap_before;
  cd->border[side_left] = across.border_left;
  cd->padding_outside[side_left] = across.padding_left;
  x = add_sums(x, across.gap_before + across.lead);
  cd->content_x = x;
  widths.set_width(v, c, across.width);
  cd->padding_outside[side_right] = across.padding_right;
  cd->border[side_right] = across.border_right;
  x = add_sums(x, across.trail);
  cd->margin[side_right] = across.gap_after;
}

// A line of children of one twin run, each measured by the line breaking,
// laid out left to right: their parts are the run's sides and width after
// each child's gap, none flexible and none negative, so each keeps its
// minimum and the line's sum needs no saturating step by step. Answers
// false, having done nothing, for any other line.
bool layout_run_line(view* v, element* el, wrap::layout_data* d, int32_t first, int32_t last, int32_t w,
                     const tool::array<child_measure>& measures, line_scratch& scratch, line_out& out, style* s) {
  // `measures` as layout_line takes it.
  if (first > last || last >= d->flow.length() || last - first >= measures.length()) return false;
  const tool::handle<element>* flow = d->flow.begin();
  // By index from the line's first child.
  const child_measure* measured = measures.begin();
  const int32_t run = measured[0].run;
  if (run < 0) return false;
  int64_t gaps = 0;
  for (int32_t i = first; i <= last; ++i) {
    const child_measure& m = measured[i - first];
    element* c = flow[i].ptr();
    if (!m.measured || m.run != run || m.gap_flex > 0 || m.gap < 0 || m.record != c->layout_record() ||
        !(c->flags & EF_LAYOUT_VALID))
      return false;
    gaps += m.gap;
  }
  element* last_child = flow[last].ptr();
  int32_t closing_flex = 0;
  const int32_t closing = gap_between(v, el, last_child, nullptr, closing_flex);
  if (closing_flex > 0 || closing < 0) return false;
  if (scratch.sides_run != run) {
    element* c = flow[first].ptr();
    const child_measure& m = measured[0];
    scratch.sides_flex = child_parts(v, d, c, c->layout_record(), m.box, &m, w, scratch.sides);
    scratch.sides_run = run;
  }
  if (scratch.sides_flex) return false;
  int32_t sides[5];
  int64_t sides_sum = 0;
  for (int32_t i = 0; i < 5; ++i) {
    sides[i] = layout_value(scratch.sides[i].minimum);
    if (sides[i] < 0) return false;
    sides_sum += sides[i];
  }
  // Gaps are layout values already.
  const int32_t minimum_sum = saturate(gaps + closing + sides_sum * (last - first + 1));
  const int32_t free = saturate(int64_t(layout_value(w)) - minimum_sum);
  int32_t x = line_start_x(d, s, std::max(0, std::min(free, w - minimum_sum)));
  line_heights line{out};
  child_across across;
  across.set_sides(sides);
  for (int32_t i = first; i <= last; ++i) {
    element* c = flow[i].ptr();
    layout_data* cd = c->layout_record();
    const child_measure* known = &measured[i - first];
    across.gap_before = known->gap;
    across.gap_after = i < last ? known[1].gap : closing;
    place_across(v, c, cd, known, across, x, scratch.widths, line);
    measure_height(v, el, c, cd, run, w, scratch, line);
  }
  finish_heights(line);
  return true;
}

// Shares the content width over one line's children and places them
// across; fills the line's height measures.
// `measures` holds what the line breaking measured, by index from the
// line's first child; a child it did not measure is measured here.
void layout_line(view* v, element* el, wrap::layout_data* d, int32_t first, int32_t last, int32_t content_width,
                 const tool::array<child_measure>& measures, line_scratch& scratch, line_out& out) {
  style* s = style_of(v, el);
  const bool rtl = s && effective(s->character.direction) == direction_rtl;
  if (!rtl && layout_run_line(v, el, d, first, last, content_width, measures, scratch, out, s)) return;
  tool::array<line_scratch::line_child>& order = scratch.order;
  order.size(0);
  (void)order.reserve(std::max(0, std::min(last, d->flow.length() - 1) - first + 1));
  // What the line breaking measured of a child stands while its record does.
  const tool::handle<element>* flow = d->flow.begin();
  const child_measure* measured = measures.begin();
  const int32_t measured_count = measures.length();
  auto known_of = [&](int32_t index, element* c) -> const child_measure* {
    const int32_t slot = index - first;
    return slot < measured_count && measured[slot].measured && measured[slot].record == c->layout_record() &&
                   (c->flags & EF_LAYOUT_VALID)
               ? &measured[slot]
               : nullptr;
  };
  for (int32_t i = first; i <= last && i < d->flow.length(); ++i) {
    element* c = flow[i].ptr();
    // A child measured is in flow and shown: the line breaking asked.
    const child_measure* known = known_of(i, c);
    if (!known && read_child(v, c).skipped()) continue;
    order.push({i, known});
  }
  if (rtl) std::reverse(order.begin(), order.end());
  const int32_t w = content_width;
  // Six parts a child (gap, left border and padding, width, right padding
  // and border) and the gap closing the line.
  if (!scratch.parts.size(order.length() * 6 + 1)) return;
  line_part* parts = scratch.parts.begin();
  int32_t part_count = 0;
  bool flexes = false;
  auto add = [&](int32_t minimum, int32_t maximum, int32_t flexibility) {
    parts[part_count++] = {minimum, maximum, flexibility};
    flexes = flexes || flexibility > 0;
  };
  tool::array<element*>& placed = scratch.placed;
  placed.size(0);
  (void)placed.reserve(order.length());
  element* prev = nullptr;
  for (const auto& [index, known] : order) {
    element* c = flow[index].ptr();
    if (!known && is_out_of_flow(v, c)) continue;
    if (!known) {
      ensure_layout(v, c);
      box_metrics m;
      compute_h_metrics(v, c, m, w, 0);
    }
    layout_data* cd = c->layout_record();
    const rect_style* b = known ? known->box : box_of(v, c);
    int32_t flex = 0;
    // Left to right the line breaking saw the same neighbours.
    const int32_t gap = known && !rtl ? (flex = known->gap_flex, known->gap) : gap_between(v, el, prev, c, flex);
    add(gap, unset, flex);
    if (known && known->run >= 0 && known->run == scratch.sides_run) {
      // A child of the run last taken: the same sides, style and sizes.
      std::copy(scratch.sides, scratch.sides + 5, parts + part_count);
      part_count += 5;
      flexes = flexes || scratch.sides_flex;
    } else {
      const bool sides_flex = child_parts(v, d, c, cd, b, known, w, parts + part_count);
      if (known && known->run >= 0) {
        std::copy(parts + part_count, parts + part_count + 5, scratch.sides);
        scratch.sides_run = known->run;
        scratch.sides_flex = sides_flex;
      }
      part_count += 5;
      flexes = flexes || sides_flex;
    }
    placed.push(c);
    prev = c;
  }
  {
    int32_t flex = 0;
    add(gap_between(v, el, prev, nullptr, flex), unset, flex);
  }
  int32_t free = 0;
  const int32_t used = share_line(scratch, part_count, flexes, w, free);
  int32_t x = line_start_x(d, s, std::max(0, std::min(free, w - used)));
  int32_t k = 0, next = 0;
  line_heights line{out};
  element* const* placed_children = placed.begin();
  const int32_t placed_count = placed.length();
  for (const auto& [index, known] : order) {
    element* c = flow[index].ptr();
    layout_data* cd = c->layout_record();
    if (next >= placed_count || placed_children[next] != c) {
      // Out of flow: its static place on the line.
      box_metrics m;
      compute_h_metrics(v, c, m, w, 0);
      compute_v_metrics(v, c, m, w, 0);
      cd->content_x = layout_add(x, num(cd->margin[side_left]) + cd->border[side_left] + cd->padding_outside[side_left]);
      cd->content_y = num(cd->margin[side_top]) + cd->border[side_top] + cd->padding_outside[side_top];
      register_positioned(v, c);
      continue;
    }
    ++next;
    child_across across;
    const int32_t sides[5] = {parts[k + 1].minimum, parts[k + 2].minimum, parts[k + 3].minimum, parts[k + 4].minimum,
                              parts[k + 5].minimum};
    across.set_sides(sides);
    across.gap_before = parts[k].minimum;
    across.gap_after = parts[k + 6].minimum;
    k += 6;
    place_across(v, c, cd, known, across, x, scratch.widths, line);
    measure_height(v, el, c, cd, known ? known->run : -1, w, scratch, line);
  }
  finish_heights(line);
}

}  // namespace

// ---------------------------------------------------------------------------
// The record and its queries

void block_horizontal_wrap::layout_data::drop_intrinsics() {
  block_layout_data::drop_intrinsics();
  cached_width = cached_height = unset;
  min_content_height = max_content_height = unset;
}

int32_t block_horizontal_wrap::layout_data::column_count() const { return wrap_groups::longest(lines); }

bool block_horizontal_wrap::layout_data::row_items(int32_t row, tool::array<element*>& out) const {
  return wrap_groups::group_items(flow, lines, row, out);
}

bool block_horizontal_wrap::layout_data::column_items(int32_t column, tool::array<element*>& out) const {
  return wrap_groups::nth_items(flow, lines, column, out);
}

bool block_horizontal_wrap::layout_data::column_range(int32_t column, int32_t& start, int32_t& end) const {
  tool::array<element*> items;
  return column_items(column, items) && wrap_groups::merged_extent(items, true, start, end);
}

bool block_horizontal_wrap::layout_data::row_range(int32_t row, int32_t& start, int32_t& end) const {
  if (row < 0 || row >= lines.length()) return false;
  start = lines[row].y;
  end = layout_add(lines[row].y, lines[row].height);
  return true;
}

bool block_horizontal_wrap::layout_data::row_at(int32_t y, int32_t& row) const {
  for (int32_t i = 0; i < lines.length(); ++i) {
    if (y >= lines[i].y && y < layout_add(lines[i].y, lines[i].height)) {
      row = i;
      return true;
    }
  }
  return false;
}

element* block_horizontal_wrap::layout_data::item_at(int32_t row, int32_t column) const {
  return wrap_groups::item(flow, lines, row, column);
}

block_horizontal_wrap::layout_data* block_horizontal_wrap::record_of(element* el) {
  return el ? dynamic_cast<layout_data*>(el->layout_record()) : nullptr;
}

// ---------------------------------------------------------------------------
// Passes

void block_horizontal_wrap::compute_intrinsic_widths(view* v, element* el) {
  layout_data* d = record_of(el);
  if (!d) return;
  d->min_content_height = d->max_content_height = unset;
  const int32_t inner = inner_x(d);
  int32_t widest_min = 0, widest_max = 0, longest = 0, line_sum = 0;
  element* prev = nullptr;
  int32_t prev_clear = 0;
  // Children measuring like the last one measured in full take its sides,
  // sizes and the gap after it (the previous child is always of the run:
  // one measured in full starts a new one).
  twin_run twins(twin_axis::horizontal);
  struct {
    const rect_style* box = nullptr;
    int32_t used = 0, preferred = 0;
    // A twin after one of its run: the gap is the run's, and so are the
    // child's widths with it.
    bool has_pair = false;
    int32_t min = 0, max = 0;
  } shared;
  tool::handle<html::layout_data> hold(d);
  for (int32_t i = 0; i < d->flow.length(); ++i) {
    element* c = d->flow[i].ptr();
    if (is_display_none(v, c) || (c->is_view_owned() && is_shown_as_popup(c))) continue;
    ensure_layout(v, c);
    const bool twin = twins.matches(v, c);
    if (twin) {
      twins.copy_sides(c);
    } else {
      box_metrics m;
      compute_h_metrics(v, c, m, 0, 0);
    }
    // A twin has the style of the child it copies, which does not float.
    if (c->is_out_of_flow(v) || (!twin && float_side(v, c))) continue;
    const rect_style* box = twin ? shared.box : box_of(v, c);
    int32_t min = 0, max = 0;
    if (twin && prev && shared.has_pair) {
      min = shared.min;
      max = shared.max;
    } else {
      int32_t flex = 0;
      const int32_t gap = gap_between(v, el, prev, c, flex);
      const int32_t extras = outer_sides_x(c->layout_record());
      if (!twin) {
        const int32_t specified = specified_width(v, c, 0);
        shared.used = used_width_from_specified(v, c, 0, specified);
        shared.preferred = box ? specified : unset;
        if (shared.preferred == unset) shared.preferred = max_content_width(v, c);
        shared.box = box;
        shared.has_pair = false;
        twins.remember(v, c);
      }
      min = layout_add(layout_add(extras, shared.used), gap);
      max = layout_add(layout_add(extras, shared.preferred), gap);
      if (twin && prev) {
        shared.has_pair = true;
        shared.min = min;
        shared.max = max;
      }
    }
    widest_min = std::max(widest_min, min);
    widest_max = std::max(widest_max, max);
    if (prev && clears_before(v, el, c, box, prev, prev_clear)) line_sum = 0;
    line_sum = add_sums(line_sum, max);
    longest = std::max(longest, line_sum);
    prev = c;
    prev_clear = clear_of(box);
  }
  d->widest_min = widest_min;
  d->widest_max = widest_max;
  int32_t flex = 0;
  const int32_t last_gap = prev ? gap_between(v, el, prev, nullptr, flex) : 0;
  d->min_content_width = layout_add(std::max(inner, widest_min), last_gap);
  d->max_content_width = layout_add(std::max({inner, longest, widest_min}), last_gap);
}

int32_t block_horizontal_wrap::layout_at_width(view* v, element* el, int32_t width) {
  layout_data* d = record_of(el);
  if (!d) return 0;
  tool::handle<html::layout_data> hold(d);
  d->content_width = width;
  d->last_width = width;
  const int32_t inner = inner_x(d);
  const int32_t w = std::max(0, num(width) - inner);
  if (d->min_content_width != unset && d->min_content_height != unset && d->cached_width == w &&
      d->height_for_last_width != unset)
    return num(d->min_content_height);
  d->cached_width = w;
  d->cached_height = unset;
  d->min_content_height = d->max_content_height = unset;
  d->height_for_last_width = d->laid_out_height = unset;
  d->last_size.width = w;
  if (d->min_content_width == unset || (el->flags2 & EF2_WIDTH_BASE)) {
    d->max_content_width = unset;
    compute_intrinsic_widths(v, el);
  }
  d->lines.size(0);
  style* s = style_of(v, el);
  const int32_t row_gap =
      s && s->box.border_spacing_y.is_set() ? length_pixels(v, el, s->box.border_spacing_y, w, 0, false) : 0;
  int32_t line_start = 0, line_width = 0, weight_sum = 0, running_max = 0, longest = 0, min_w = 0, heights = 0;
  element* prev = nullptr;
  int32_t prev_clear = 0;
  // The containing width of the children's parent, asked once for all
  // children of that parent.
  element* containing_of = nullptr;
  int32_t containing = unset;
  // One entry a child of the line being broken, by index from its first
  // child: a line reads only its own, so the list stays as long as the
  // longest line, its entries taken again line after line. An entry is
  // marked unmeasured when the line first reaches it (`fresh` counts those
  // reached); the rest is written before it is read. Without room the
  // lines measure for themselves.
  tool::array<child_measure> measures;
  int32_t fresh = 0;
  child_measure scratch;
  line_scratch line_lists;
  // Children measuring like the last one measured in full (twin_run) take
  // its results: what breaking a line derives from the record's sides and
  // the style.
  twin_run twins(twin_axis::horizontal);
  struct {
    element* parent = nullptr;
    const rect_style* box = nullptr;  // the remembered child's
    int32_t run = -1;
    int32_t weight = 0, size = 0, specified = unset, used = 0, max_content = unset;
    // Sums of the above and the sides, the same for every twin.
    int32_t fit = 0, margin_fit = 0, used_outer = 0, preferred_outer = 0;
    // The gap before a twin: at a line's start, and after the previous
    // child of its line (always of the same run: a child measured in full
    // starts a new one).
    bool has_lead_gap = false, has_pair_gap = false;
    int32_t lead_gap = 0, lead_flex = 0, pair_gap = 0, pair_flex = 0;
    // After the pair gap: what the line's width and its preferred width
    // grow by.
    int32_t pair_step = 0, pair_reach = 0;
  } shared;
  int32_t runs = 0;
  auto close_line = [&](int32_t last) {
    line l;
    l.first = line_start;
    l.last = last;
    line_out out;
    layout_line(v, el, d, line_start, last, w, measures, line_lists, out);
    l.min_height = out.min_height;
    l.max_height = out.max_height;
    l.baseline = out.baseline;
    l.weight = out.weight;
    d->lines.push(l);
    heights = layout_add(heights, l.min_height);
    longest = std::max(longest, running_max);
  };
  for (int32_t i = 0; i < d->flow.length(); ++i) {
    element* c = d->flow[i].ptr();
    const int32_t slot = i - line_start;
    if (slot >= measures.length() && !measures.size(slot + 1)) measures.size(0);
    child_measure& measure = slot < measures.length() ? measures[slot] : (scratch = child_measure());
    if (slot >= fresh) {
      measure.has_metrics = measure.measured = false;
      fresh = slot + 1;
    }
    // A child that starts a new line comes round again: its record still
    // holds this measure (one measured as a twin is matched again).
    const bool remeasure =
        !measure.has_metrics || measure.record != c->layout_record() || !(c->flags & EF_LAYOUT_VALID);
    // A twin has the style of the child its run remembers, shown and in
    // the flow: only being shown as a popup or lifted out of the flow can
    // set it apart. One not set up yet is matched once it is.
    const bool set_up = is_set_up(c);
    bool twin = remeasure && set_up && twins.matches(v, c) && c->layout_parent() == shared.parent;
    child_style look;
    if (twin) {
      look.box = shared.box;
      look.hidden = c->is_view_owned() && is_shown_as_popup(c);
    } else {
      look = read_child(v, c);
    }
    if (look.skipped() || c->is_out_of_flow(v)) continue;
    if (remeasure) {
      if (!set_up) {
        ensure_layout(v, c);
        twin = twins.matches(v, c) && c->layout_parent() == shared.parent;
      }
      if (twin) {
        twins.copy_sides(c);
      } else {
        box_metrics m;
        compute_h_metrics(v, c, m, w, 0);
      }
      measure.has_metrics = true;
      measure.record = c->layout_record();
    }
    int32_t flex = 0, gap = 0;
    if (twin && (prev ? shared.has_pair_gap : shared.has_lead_gap)) {
      gap = prev ? shared.pair_gap : shared.lead_gap;
      flex = prev ? shared.pair_flex : shared.lead_flex;
    } else {
      gap = gap_between(v, el, prev, c, flex);
      if (twin && prev) {
        shared.has_pair_gap = true;
        shared.pair_gap = gap;
        shared.pair_flex = flex;
        shared.pair_step = layout_add(gap, shared.fit);
        shared.pair_reach = layout_add(shared.preferred_outer, gap);
      } else if (twin && !prev) {
        shared.has_lead_gap = true;
        shared.lead_gap = gap;
        shared.lead_flex = flex;
      }
    }
    // Measuring sets up no style: the box read above stands.
    const rect_style* b = look.box;
    const html::layout_data* cd = c->layout_record();
    int32_t weight = 0, size = 0, fit = 0, margin_fit = 0;
    if (twin) {
      weight = shared.weight;
      size = shared.size;
      fit = shared.fit;
      margin_fit = shared.margin_fit;
    } else {
      const int32_t extras = outer_sides_x(cd);
      if (!b || !b->width.is_set() || b->width.is_auto())
        weight = auto_width_weight;
      else if (b->width.unit == LU_FLEX)
        weight = flex_of(b->width);
      if (b && b->min_width.unit == LU_KEYWORD && b->min_width.value == LK_AUTO)
        size = std::max(0, num(d->widest_min) - extras);
      if (b && b->max_width.unit == LU_KEYWORD && b->max_width.value == LK_AUTO)
        size = std::max(size, num(d->widest_max) - extras);
      if (size == 0 && weight == 0) {
        element* parent = c->layout_parent();
        if (containing == unset || parent != containing_of) {
          containing = parent ? containing_width(v, parent) : (v ? v->get_client_size().width : 0);
          containing_of = parent;
        }
        size = shrink_width(v, c, w, containing);
      } else if (size == 0) {
        size = used_width(v, c, w);
      }
      fit = layout_add(extras, size);
      margin_fit = layout_add(num(cd->margin[side_right]), fit);
    }
    if (prev) {
      const int32_t needed = add_sums(margin_fit, add_sums(line_width, gap));
      if (needed > w || weight_sum + weight > line_weight_budget || clears_before(v, el, c, b, prev, prev_clear)) {
        close_line(i - 1);
        line_start = i;
        line_width = weight_sum = running_max = 0;
        prev = nullptr;
        --i;  // the same child again, first of the new line
        if (twin) {
          // Measured as a twin: it comes round as one.
          measure.has_metrics = false;
        }
        // Its measure opens the new line's list.
        if (slot > 0 && slot < measures.length()) measures[0] = measure;
        fresh = 1;
        continue;
      }
    }
    // A twin after one of its run steps as the run's others do.
    const bool paired = twin && prev;
    line_width = add_sums(line_width, paired ? shared.pair_step : add_sums(gap, fit));
    weight_sum = std::min(weight_sum + weight, line_weight_budget + 1);
    measure.measured = true;
    measure.box = b;
    measure.gap = gap;
    measure.gap_flex = flex;
    int32_t used_outer = 0, preferred_outer = 0;
    if (twin) {
      measure.run = shared.run;
      measure.used = shared.used;
      measure.specified = shared.specified;
      measure.max_content = shared.max_content;
      used_outer = shared.used_outer;
      preferred_outer = shared.preferred_outer;
    } else {
      const int32_t specified = specified_width(v, c, w);
      measure.used = used_width_from_specified(v, c, w, specified);
      const int32_t outer = outer_extra_width(c);
      measure.specified = b ? specified : unset;
      measure.max_content = measure.specified == unset ? max_content_width(v, c) : unset;
      used_outer = layout_add(measure.used, outer);
      const int32_t preferred = measure.specified == unset ? measure.max_content : measure.specified;
      preferred_outer = layout_add(preferred, outer);
    }
    min_w = std::max(min_w, used_outer);
    running_max = add_sums(running_max, paired ? shared.pair_reach : add_sums(preferred_outer, gap));
    if (!twin) {
      // Measured in full: the children after it that measure alike take this.
      shared.run = measure.run = twins.remember(v, c) ? runs++ : -1;
      shared.parent = c->layout_parent();
      shared.box = box_of(v, c);
      shared.weight = weight;
      shared.size = size;
      shared.specified = measure.specified;
      shared.used = measure.used;
      shared.max_content = measure.max_content;
      shared.fit = fit;
      shared.margin_fit = margin_fit;
      shared.used_outer = used_outer;
      shared.preferred_outer = preferred_outer;
      shared.has_lead_gap = shared.has_pair_gap = false;
    }
    prev = c;
    prev_clear = clear_of(b);
  }
  if (line_start < d->flow.length()) close_line(d->flow.length() - 1);
  const int32_t h = layout_add(layout_add(inner_y(d), heights),
                               int32_t(std::min<int64_t>(int64_t(std::max(0, d->lines.length() - 1)) * row_gap,
                                                         layout_limit)));
  d->min_content_height = d->max_content_height = h;
  d->min_content_width = layout_add(min_w, inner);
  d->max_content_width = layout_add(std::max(longest, min_w), inner);
  d->height_for_last_width = d->laid_out_height = h;
  return h;
}

int32_t block_horizontal_wrap::layout_at_height(view* v, element* el, int32_t height) {
  layout_data* d = record_of(el);
  if (!d) return 0;
  const int32_t h = num(height);
  if (d->lines.is_empty()) {
    d->cached_height = h;
    return num(d->last_width);
  }
  if (d->min_content_height != unset && d->cached_height == h) return num(d->last_width);
  d->cached_height = h;
  style* s = style_of(v, el);
  spring_list springs;
  springs.init(d->lines.length() * 2 + 3);
  springs.add(d->inner_border[side_top], unset, 0);
  springs.add(d->padding_inside[side_top], unset, 0);
  int32_t gap = 0, gap_flex = 0;
  if (s && s->box.border_spacing_y.is_set()) {
    gap = length_pixels(v, el, s->box.border_spacing_y, num(d->cached_width), h, false);
    gap_flex = flex_of(s->box.border_spacing_y);
  }
  for (int32_t i = 0; i < d->lines.length(); ++i) {
    const line& l = d->lines[i];
    if (i > 0) springs.add(gap, unset, gap_flex);
    springs.add(l.min_height, l.max_height, l.weight == unset ? 0 : l.weight);
  }
  springs.add(d->padding_inside[side_bottom], unset, 0);
  springs.add(d->inner_border[side_bottom], unset, 0);
  const int32_t used = std::max(springs.distribute(h, spring_list::star_mode::at_least_one),
                                num(d->min_content_height));
  int32_t free = std::min(springs.free(), h - used);
  const int32_t overflow_y = s ? s->box.overflow_y : unset;
  if (free < 0 && overflow_y != unset && overflow_y != inherit_marker &&
      (overflow_y >= overflow_scroll || overflow_y == overflow_none))
    free = 0;
  int32_t y = springs.value(0) + springs.value(1);
  const int32_t display = s ? s->box.display : unset;
  if (display != display_inline && display != display_inline_block) {
    const int32_t align = s ? s->content_valign(1) : 1;
    if (align == vertical_align_middle)
      y += free / 2;
    else if (align == vertical_align_bottom)
      y += free;
  }
  int32_t k = 2;
  // Alike leaves take the height layout of one before them, on any line.
  leaf_height_memo heights;
  twin_run twins(twin_axis::vertical);
  struct {
    int32_t line_height = unset;
    const rect_style* box = nullptr;  // box_of the child remembered
    int32_t laid_out_for_width = unset, laid_out = unset;
    int32_t content = 0, content_y = 0;
  } twin_place;
  for (int32_t i = 0; i < d->lines.length(); ++i) {
    line& l = d->lines[i];
    if (i > 0) y = layout_add(y, springs.value(k++));
    l.y = y;
    l.height = springs.value(k++);
    // A line's cells are alike: a twin of the last child placed in full
    // in a line of this height (its laid-out heights the same, not aligned
    // by baselines) is placed as it was.
    if (l.height != twin_place.line_height) {
      twins.end();
      twin_place.line_height = l.height;
    }
    for (int32_t n = l.first; n <= l.last && n < d->flow.length(); ++n) {
      element* c = d->flow[n].ptr();
      // A twin has the style of the child the run remembers: shown unless
      // as a popup, and aligned by its box, not by baselines.
      const bool twin = twins.matches(v, c);
      child_style look;
      if (twin) {
        look.box = twin_place.box;
        look.hidden = c->is_view_owned() && is_shown_as_popup(c);
      } else {
        look = read_child(v, c);
      }
      if (look.skipped()) continue;
      html::layout_data* cd = c->layout_record();
      if (c->is_out_of_flow(v)) {
        cd->content_y = layout_add(l.y, num(cd->margin[side_top]) + cd->border[side_top] + cd->padding_outside[side_top]);
        continue;
      }
      if (twin && cd->height_for_last_width != unset && cd->height_for_last_width == twin_place.laid_out_for_width &&
          cd->laid_out_height == twin_place.laid_out) {
        twins.copy_sides(c);
        cd->content_y = twin_place.content_y;
        heights.set_height(v, c, twin_place.content);
      } else {
        vertical_cell cell;
        cell.height = l.height;
        cell.align = look.box ? look.box->vertical_align : unset;
        if (cell.align == unset || cell.align == inherit_marker) cell.align = vertical_align_top;
        cell.baseline = l.baseline;
        const bool by_baseline = cell.align == vertical_align_baseline || cell.align == vertical_align_sub ||
                                 cell.align == vertical_align_super;
        twin_place.laid_out_for_width = cd->height_for_last_width;
        twin_place.laid_out = cd->laid_out_height;
        // The cell placement computes the child's vertical metrics itself.
        twin_place.content = place_in_cell_y(c, v, cell, true);
        const bool same_record = c->layout_record() == cd;
        cd = c->layout_record();
        twin_place.content_y = cd->content_y;
        if (!by_baseline && same_record && twins.remember(v, c))
          twin_place.box = box_of(v, c);
        else
          twins.end();
      }
      cd->content_y = layout_add(cd->content_y, l.y);
    }
    y = layout_add(y, l.height);
  }
  return num(d->last_width);
}

}  // namespace html
