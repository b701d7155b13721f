#pragma once
// Long flows in a scroll view: a block of fixed size that scrolls its
// content and holds many children lays out only the children near what it
// shows. The others stand with an estimated height, marked pending, and are
// laid out when their geometry is read (painting, hit tests, the caret,
// boxes, scrolling to them, dumps); the children after them move by the
// difference and the scroll range follows. Past what it shows, the flow
// stops at its first pending child and leaves the rest as one stretch
// (flow_stretch): those children get no record or placement until a reader
// reaches them, and the width pass then goes on from there. Laying out
// children above the first one shown keeps the shown part where it is on
// screen.

#include <cstdint>

namespace html {

class block_layout_data;
class element;
class view;

// Flows with fewer children are always laid out whole.
constexpr int32_t lazy_flow_min_children = 400;

// The part of a flow (the block's content coordinates) a width pass lays
// out: a view height above and below what the block shows. Not `active`
// when the block lays out all of its children: too few of them, a print
// view, or a size or overflow that does not make it a fixed scroll view.
struct lazy_band {
  bool active = false;
  int32_t top = 0, bottom = 0;
};
lazy_band lazy_flow_band(view* v, element& block, const block_layout_data& d);

// Whether a flow child may stand with an estimated height: a text block in
// the flow, static, of auto height, whose content places nothing outside it.
bool may_defer_child(view* v, element& child);
// Whether a flow child keeps the children after it where a stacking flow
// puts them (not floated, positioned, stretched or moved): a lazy flow
// holds only such children.
bool keeps_stacking(view* v, element& child);

// Lays out the pending children of `block` whose boxes meet [top, bottom)
// of its content, moving the children after each one laid out.
void settle_pending(view* v, element& block, int32_t top, int32_t bottom);
// Lays out the pending children of what `block` shows now, with a view
// height above and below (after it scrolled).
void settle_shown(view* v, element& block);
// Whether `el` stands in its flow's stretch: past what a long flow placed,
// with no geometry of its own until reached.
bool in_stretch(const element& el);
// Lays out the pending boxes holding `el` (and a view height of their
// flow above and below each), so that its geometry is exact.
void settle_geometry(view* v, element& el);
// Lays out every pending child in `root`'s subtree; flows left with none
// measure their intrinsic widths exactly again.
void settle_all_pending(view* v, element& root);

// While alive, geometry queries read estimates as they stand: searches over
// a flow's boxes must not lay out the children they pass.
struct estimates_scope {
  estimates_scope();
  ~estimates_scope();
  estimates_scope(const estimates_scope&) = delete;
  estimates_scope& operator=(const estimates_scope&) = delete;
};

}  // namespace html
