#pragma once
// Painting of a block's flow children inside its clip rectangle, between
// the two layers of its positioned descendants. Blocks with many children
// in vertical order find the first visible child by binary search and stop
// at the first child below the clip, so a long list paints in time that
// grows with what is visible, not with its length.

#include <cstdint>

#include "gool/geom.h"
#include "html/layout/box_painter.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class view;

// Flow lists longer than this paint through the indexed walk.
constexpr int32_t indexed_paint_threshold = 8;

enum class clip_children { no, yes };

// The rectangle outside of which nothing of the element's children is
// painted, in its own space (content box at 0, 0): the box `clip-box`
// names (the content extent by default) for the view's root; for other
// elements the border box (or the named box) reaching one view width to
// each side where `overflow-x` is visible and ten view heights up and down
// where `overflow-y` is.
gool::rect clip_rect(view* v, element& el);
// The same moved by the element's content position (its parent's space).
gool::rect clip_rect_in_parent(view* v, element& el);

// Whether a flow child paints (and is hit) in the flow walk: not view-owned,
// not floated, not positioned, without a runtime size override.
bool is_flow_paint_candidate(view* v, element& child);

// The index of the first child of `flow` before `end` that `candidate`
// accepts and whose hit box ends below `y` (the block's content
// coordinates), by binary search: the candidates must stand in vertical
// order. `end` when there is none (children from `end` on, a long flow's
// stretch, have no placement).
int32_t first_child_below(view* v, const tool::array<tool::handle<element>>& flow, int32_t end, int32_t y,
                          bool (*candidate)(view*, element&));

// Paints the block's children with its content origin at `at`: positioned
// below layer, the flow children that meet the clip, the floats the block
// owns, the decorations of a clipping block, the positioned above layer.
// More than `indexed_paint_threshold` children in vertical order go
// through `draw_children_indexed`.
void draw_block_children(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip,
                         box_painter& painter);
void draw_children(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip,
                   box_painter& painter);
void draw_children_indexed(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip,
                           box_painter& painter);

}  // namespace html
