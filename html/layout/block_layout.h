#pragma once
// The block layout core: setting an element's layout up (its class from
// `display` and `flow`, its record, its flow list with inline runs wrapped),
// sizing flow children, the vertical flow of a block, intrinsic widths and
// the horizontal flow. Elements keep their C++ class; the layout class is
// the element's layout kind, and these functions dispatch on it.

#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/layout/text_flow.h"
#include "tool/array.h"

namespace html {

class element;
class node;
class style;
class view;

// Nesting deeper than this is not laid out (one diagnostic per pass): the
// parser's own bound.
constexpr int32_t default_layout_depth_limit = 512;
void set_layout_depth_limit(int32_t limit);
int32_t layout_depth_limit();

// Second flag word: the element's width / height served as a percentage base.
enum : uint32_t { EF2_WIDTH_BASE = 0x2, EF2_HEIGHT_BASE = 0x4 };

// The record of a text block: the run of inline nodes it lays out and,
// built from them on demand, the text flow that measures and breaks it.
class text_block_data : public tflow::text_flow {
 public:
  // A bit of layout_data::flags beside text_flow::text_record: tells a text
  // block's record from a bare flow without a cast (asked per box per pass).
  static constexpr uint32_t text_block_record = 0x40000000u;
  text_block_data() { flags |= text_block_record; }
  static text_block_data* of(layout_data* d) {
    return d && (d->flags & text_block_record) ? static_cast<text_block_data*>(d) : nullptr;
  }

  tool::array<tool::handle<node>> run;
  bool text_built = false;  // the flow holds the run's current text
  bool beside_floats = false;  // floats shaped the last lines: no cached height

  // Builds the flow from `run` unless it is current.
  void ensure_text(view* v, element* block);

  void reset() override;
  void drop_intrinsics() override;
  bool caret_rect(view* v, const element& block, const bookmark& bm, gool::rect& out) const override;
  bool position_at(view* v, element& block, gool::point p, bookmark& out) const override;
  // The caret position at the left or right end of the line `bm` stands
  // on: what position_at answers far beyond that side of the line, found
  // from the line itself. False where the flow cannot measure `bm`.
  bool line_edge_position(const element& block, const bookmark& bm, bool right, bookmark& out) const;
  bool line_metrics(view* v, const element& block, bool last, int32_t& top, int32_t& bottom,
                    int32_t& baseline) const override;
  // A caret stop: a position of the flow that starts its cluster. Before
  // the flow is built any position passes.
  bool contains_bookmark(const bookmark& bm) const override;
  element* inline_element_at(view* v, element& block, gool::point p) override;

  tool::chars class_name() const override { return tool::chars("html::text_block::layout_data"); }

 protected:
  ~text_block_data() override = default;

 private:
  // The caret position a hit on character `index` (its trailing half when
  // `after`) stands for.
  bool hit_position(int32_t index, bool after, bookmark& out) const;
};

// Makes the ::marker text block of a list item: a TAG_MARKER element
// holding `marker_text`, linked up to the item (which owns it) and with
// its flow built. The caller keeps the handle.
tool::handle<element> make_marker(view* v, element* list_item, tool::wchars marker_text);
// The node of the first / last run of a text block's flow (null without
// runs); for another element its first / last child.
node* first_inline_node(element* block);
node* last_inline_node(element* block);

// A ::marker or ::shade made by the owner's style (not a list item's
// marker): laid out over its owner whenever asked.
bool is_style_pseudo(const element* el);

// An engine-made TEXT element that wraps a run of inline content.
inline bool is_anonymous_text_block(const element* el) {
  // The raw tag: the reserved ids that tag_id() reads as 0 are never TEXT.
  return el && el->tag == TAG_TEXT && (el->flags & EF_MANAGED_CHILDREN);
}

// The display code layout reads: wrappers are blocks; unset reads none.
// Asked several times per element and pass, so read inline.
inline int32_t display_of(view* v, element* el) {
  constexpr int32_t block = 3;  // the display code of `block`
  if (is_anonymous_text_block(el)) return block;
  const style* s = el->used_style_of(v);
  if (!s || s->box.is_display_none()) return display_none;
  return s->box.display;
}
inline bool is_display_none(view* v, element* el) { return display_of(v, el) == display_none; }

// What a run's look past a float for line content found, kept across the
// runs taken from one node list: starts in [from, until] answer `found`.
struct inline_run_scan {
  int32_t from = -1, until = -2;
  bool found = false;
};
// The first run of inline content at `pos` of `nodes` for flow code `flow`:
// advances `pos` past it and answers the run (empty at a block-level node).
// A float joins the run when text or an inline box stands beside it.
tool::array<tool::handle<node>> take_inline_run(view* v, element* parent, const tool::array<tool::handle<node>>& nodes,
                                                int32_t& pos, int32_t flow, inline_run_scan* scan = nullptr);
// True when every node of the run is blank or display none; with
// `text_hidden` any text counts as blank.
bool run_is_ignorable(view* v, const tool::array<tool::handle<node>>& run, bool text_hidden = false);

// Sets the element's layout up; answers the flow code in force (0 when the
// element gets no layout of its own).
int32_t update_layout(view* v, element* el);
// Sets the layout up when it is missing or stale. A box already set up is
// the common case and is answered inline; style-made pseudo-elements are
// laid out again on every call.
void ensure_layout_slow(view* v, element* el);
inline void ensure_layout(view* v, element* el) {
  if (el && (el->flags & EF_LAYOUT_VALID) && el->layout_record() != layout_data::empty_instance() &&
      el->tag != TAG_MARKER && el->tag != TAG_SHADE)  // raw tags, as in is_anonymous_text_block
    return;
  ensure_layout_slow(v, el);
}

// A parent gives a child its width (answers the content height), then its
// height (answers the content width).
int32_t set_width(view* v, element* el, int32_t width);
int32_t set_height(view* v, element* el, int32_t height);
// set_width in parts, for a flow that may give a box the layout of an
// alike one (leaf_width_memo) instead of layout_at_width: the hook tells
// the element's size listeners and answers the record to lay out (null:
// nothing to lay out; `width` becomes a runtime width where one is set);
// the end applies a runtime height to the height laid out and answers it.
layout_data* begin_set_width(view* v, element* el, int32_t& width);
int32_t end_set_width(element* el, layout_data* d, int32_t height);
// set_height in parts, the same way (leaf_height_memo): the hook tells the
// element's size listeners and answers the record to lay out (null:
// nothing to lay out); the end places positioned children, brings
// scrollbars in line, reports a changed size and answers `width`, what
// the layout at the height answered.
layout_data* begin_set_height(view* v, element* el, int32_t height);
int32_t end_set_height(view* v, element* el, layout_data* d, int32_t width);
int32_t layout_at_width(view* v, element* el, int32_t width);
int32_t layout_at_height(view* v, element* el, int32_t height);

void compute_intrinsic_widths(view* v, element* el);
int32_t min_content_width(view* v, element* el);
int32_t max_content_width(view* v, element* el);

// What the element's behaviors (widgets) want for an `auto` width or height:
// the first that answers; unset when none does.
int32_t behavior_intrinsic_width(view* v, element* el);
int32_t behavior_intrinsic_height(view* v, element* el, int32_t width);

// Sizes of flow children.
int32_t child_width(view* v, element* child, style* s, int32_t container_width, int32_t container_height);
int32_t shrink_width(view* v, element* el, int32_t base);
// The same with the width of the parent's containing block already known:
// siblings share it, so a flow sizing many children walks up once.
int32_t shrink_width(view* v, element* el, int32_t base, int32_t containing);
int32_t flow_height(view* v, element* el, int32_t base_width, int32_t base_height);
// What an auto width stands for: during layout its floor (the widgets'
// width, else min-content); asked from outside, the width it was laid out
// at (before any layout, the floor).
enum class auto_width_rule { floor, laid_out };
int32_t used_width(view* v, element* el, int32_t container_width, auto_width_rule rule = auto_width_rule::floor);
// The same from the element's specified_width at `container_width`, where
// the caller has it already.
int32_t used_width_from_specified(view* v, element* el, int32_t container_width, int32_t specified,
                                  auto_width_rule rule = auto_width_rule::floor);
// Unset for auto, `*` and no width.
int32_t specified_width(view* v, element* el, int32_t container_width);
int32_t specified_height(view* v, element* el, int32_t base_width, int32_t base_height);
int32_t containing_width(view* v, element* el);
// Margins, outer borders and outer paddings of both horizontal sides.
int32_t outer_extra_width(const element* el);
int32_t outer_extra_height(const element* el);

// Box queries.
int32_t float_side(view* v, element* el);
// Asked per child and pass: inline, straight to the element's answer.
inline bool is_out_of_flow(view* v, element* el) { return el->is_out_of_flow(v); }
// A child the view shows as a popup: the view sizes and places it (against
// its anchor, in its own window), so the flow holding it neither measures,
// sizes nor moves it, and it adds nothing to the flow's sizes. Asked per
// child and pass: the state bit, tested inline, answers for most.
inline bool is_shown_as_popup(const element* el) { return el->is_view_owned() && el->popup_kind() != 0; }
bool is_formatting_root(view* v, element* el);
// The nearest formatting root at or above the element.
element* float_context_owner(view* v, element* el);

// Element queries over the layout record.
// The first element upwards with its own valid layout and a positive size;
// the walk also stops at a view-owned element or the top element.
element* nearest_sized_block(view* v, element* el);
// The first element upwards (atomic ones skipped) that is a table cell, is
// view-owned, floats, is the document or BODY, or clips its overflow.
element* nearest_formatting_container(view* v, element* el);
// The element itself or its nearest table-cell ancestor.
element* enclosing_cell(view* v, element* el);
// The inner border and padding a box's content sits in, across and down
// (inline: asked several times per box and pass).
inline int32_t inner_width_extras(const layout_data* d) {
  return d->inner_border[side_left] + d->inner_border[side_right] + d->padding_inside[side_left] +
         d->padding_inside[side_right];
}
inline int32_t inner_height_extras(const layout_data* d) {
  return d->inner_border[side_top] + d->inner_border[side_bottom] + d->padding_inside[side_top] +
         d->padding_inside[side_bottom];
}
// The baseline from the top of the margin box: the stored baseline plus the
// top margin, outer border and padding; without one, the last line's, or
// the bottom border edge of a box without lines. A block that scrolls
// vertically answers its content bottom.
float baseline(view* v, element* el);
// The baseline of the first in-flow text block of a flow list, from the
// list owner's content top (its content position plus its own baseline);
// unset when there is none or it has no line.
int32_t first_text_baseline(view* v, const tool::array<tool::handle<element>>& flow);

// The content shift that aligns a block's content as a whole: horizontally
// by its min-content width (false when the content does not fit or the box
// scrolls), vertically by its laid-out height.
bool align_content_h(view* v, element* el);
void align_content_v(view* v, element* el);

// Margin collapsing: the larger positive part less the larger negative one.
int32_t collapse_margins(int32_t a, int32_t b);

// Margins that meet in one place collapse together: the largest positive
// one less the largest magnitude of the negative ones. Collapsing them two at
// a time would not give that (10, -20 and 30 would give 20, not 10).
struct margin_set {
  int32_t positive = 0, negative = 0;
  void add(int32_t margin);
  void add(const margin_set& other);
  int32_t collapsed() const { return positive + negative; }
};
// Whether `el` is an empty block (no content, no height, no top or bottom
// border or padding) whose top and bottom margins collapse through it.
bool collapses_through(view* v, element* el);
// Adds the element's margin on one side to `margins`, with the margins of
// first (last) children that pass through it, and of the children after
// empty ones there; `flex` gets its `*` weight.
void margin_of(view* v, element* el, int32_t side, int32_t& flex, margin_set& margins);
// The gap between two vertically adjacent flow children of `parent`
// (either may be null), with the parent's `border-spacing-y`; unset when
// neither is given. `between` holds the margins of empty blocks between the
// two, which collapse with theirs. `flex` gets the larger `*` weight.
int32_t vertical_gap(view* v, element* parent, element* above, element* below, int32_t& flex,
                     const margin_set* between = nullptr);
// The gap between two horizontally adjacent children of `row` (either may
// be null): the right margin of `left` and the left margin of `right`
// collapsed, with the row's `border-spacing-x` between two children.
// A margin never passes through the row's edges.
int32_t horizontal_gap(view* v, element* row, element* left, element* right, int32_t& flex);

// The float owner of the running pass: the block whose float context
// receives floats. Replaced for a pass and restored after it.
element* current_float_owner();

}  // namespace html
