#pragma once
// What the block layout's files share among themselves: the running pass's
// float owner and nesting depth, small style readers, and the per-kind
// passes the entry points in block_layout.cpp dispatch to. Only the layout
// library's own files include it.

#include <atomic>
#include <algorithm>
#include <cstdint>

#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/spring_list.h"

namespace html::layout_detail {

extern std::atomic<int32_t> depth_limit;
extern thread_local element* float_owner;
extern thread_local int32_t depth;
extern thread_local bool depth_reported;

constexpr int32_t unset = layout_data::unset;
constexpr int32_t display_block = 3;
constexpr int32_t display_list_item = 5;
constexpr int32_t display_table = 6;
constexpr int32_t display_table_row = 9;
constexpr int32_t display_table_cell = 10;
constexpr int32_t view_owned_state = 0x8000000;

// Replaces the view's float owner for a pass; restored on every way out.
struct float_owner_scope {
  element* saved;
  explicit float_owner_scope(element* owner) : saved(float_owner) {
    if (owner) float_owner = owner;
  }
  ~float_owner_scope() { float_owner = saved; }
};

// Counts nesting; past the limit the element is not laid out.
struct depth_scope {
  bool ok;
  depth_scope();
  ~depth_scope() {
    if (--depth == 0) depth_reported = false;
  }
};

inline style* style_of(view* v, element* el) { return el->used_style_of(v); }

inline int32_t value_or_zero(int32_t v) { return v == unset ? 0 : layout_value(v); }

// A record's class never changes, so the first successful cast marks the
// record and later lookups skip the type walk (a bit of `flags` the record
// classes leave free: text records take bit 31, text block records bit 30).
// Text flows are never block records: their flag answers without a cast.
constexpr uint32_t known_block_record = 0x20000000u;
inline block_layout_data* block_record(element* el) {
  layout_data* d = el->layout_record();
  if (!d || (d->flags & tflow::text_flow::text_record)) return nullptr;
  if (d->flags & known_block_record) return static_cast<block_layout_data*>(d);
  block_layout_data* b = dynamic_cast<block_layout_data*>(d);
  if (b) b->flags |= known_block_record;
  return b;
}
inline text_block_data* text_record(element* el) { return text_block_data::of(el->layout_record()); }

inline bool is_keyword(const length_spec& l, int32_t k) { return l.unit == LU_KEYWORD && l.value == k; }
inline bool is_auto_keyword(const length_spec& l) { return is_keyword(l, LK_AUTO); }
// A length that converts to pixels: set, not `*` and not a keyword.
inline bool is_plain_length(const length_spec& l) { return l.is_set() && l.unit != LU_FLEX && l.unit != LU_KEYWORD; }

inline int32_t position_of(style* s) { return s ? effective(s->box.position) : 0; }
inline int32_t flow_of(style* s) { return s ? effective(s->box.flow) : 0; }

inline bool is_zero_length(const length_spec& l) { return l.is_empty() || (l.value == 0 && l.unit != LU_KEYWORD); }

// The outer borders and paddings of both horizontal sides (no margins).
inline int32_t outer_box_width(const layout_data* d) {
  return d->border[side_left] + d->border[side_right] + d->padding_outside[side_left] + d->padding_outside[side_right];
}
inline int32_t outer_box_height(const layout_data* d) {
  return d->border[side_top] + d->border[side_bottom] + d->padding_outside[side_top] + d->padding_outside[side_bottom];
}
// The least content size of a box: negative paddings may take back its
// content, but its border box never gets smaller than 0.
inline int32_t least_content_width(const layout_data* d) { return std::max(0, -outer_box_width(d)); }
inline int32_t least_content_height(const layout_data* d) { return std::max(0, -outer_box_height(d)); }

// The passes of each flow kind (block_flow, vertical_flow, horizontal_flow,
// text_block).
int32_t block_layout_at_width(view* v, element* el, int32_t width);
// Continues the width pass of a flow that ends in a stretch until the
// children meeting [top, bottom) of its content are placed; false when
// there is no stretch.
bool continue_stretch(view* v, element* el, int32_t top, int32_t bottom);
// Places pending the children of the stretch's gap `index` that meet
// [top, bottom) of the content at the gap's pitch (those far before or after
// stay gaps), moving what follows by the difference from the gap's
// estimate; answers it (0 when there is no such gap).
int32_t fill_gap(view* v, element* el, int32_t index, int32_t top, int32_t bottom);
// The index of `c` in `flow`, -1 when it is not there.
int32_t flow_index_of(const tool::array<tool::handle<element>>& flow, const element& c);
void vertical_layout_at_height(view* v, element* el, int32_t height);
int32_t horizontal_layout_at_width(view* v, element* el, int32_t width);
void horizontal_layout_at_height(view* v, element* el, int32_t height);
void horizontal_intrinsic_widths(view* v, element* el);
void text_intrinsic_widths(view* v, element* el);
int32_t text_layout_at_width(view* v, element* el, int32_t width);
// Places `children` down from `y` by their springs, six a child from
// spring `k` (gap, border, padding, height, padding, border; the spring
// after a child is its bottom margin).
void place_down(view* v, const tool::array<element*>& children, const spring_list& springs, int32_t k, int32_t y);
// What a flow child adds to its block's intrinsic widths: its min-content
// share and its preferred (max-content) width, with its outer margins,
// borders and paddings.
void flow_child_intrinsic_share(view* v, element* c, int32_t& min, int32_t& preferred);
// The block's inner border and padding that its intrinsic widths include
// (by its box sizing).
int32_t intrinsic_extras_of(view* v, element* el);
// Makes the element a text block laying out `run`.
void make_text_block(element* el, tool::array<tool::handle<node>> run);

}  // namespace html::layout_detail
