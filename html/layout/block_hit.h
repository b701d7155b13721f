#pragma once
// What a block answers about its flow children besides painting them: the
// child under a point (exactly, or the nearest one), its baseline and the
// span of a line band its floats leave free.

#include <cstdint>

#include "gool/geom.h"

namespace html {

class element;
class view;
struct span;

enum class hit_mode { exact, nearest };

// The element under `p` (the block's content coordinates) among its flow
// children, asked from the last child to the first. `nearest` asks the
// child whose margin box lies nearest to the point (a later child wins a
// tie) whether or not the point is inside it. Null when no child answers.
element* child_at_layout_point(view* v, element& block, gool::point p, hit_mode mode);
// The same through binary search over the children's hit boxes when they
// stand in vertical order: the child whose vertical extent holds the
// point, or (`nearest`) the first one below it.
element* hit_test_children(view* v, element& block, gool::point p, hit_mode mode);

// The distance from `p` to the segment [a, b]: the foot point is found at
// the projection parameter clamped to [0, 1] in thousandths.
int64_t distance_to_segment(gool::point p, gool::point a, gool::point b);
// 0 inside the box, else the distance to its nearest edge.
int64_t distance_to_box(gool::point p, const gool::rect& box);

// Ascent, descent and height of the block from its margin edge when it
// stored a baseline; false otherwise (the element's default applies).
bool block_baseline_metrics(view* v, element& block, int32_t& ascent, int32_t& descent, int32_t& height);

// Narrows [l, r] to what the block's floats leave free over the band
// [y1, y2] of `el` (in `el`'s coordinates), within `el`'s content box.
void float_free_span(view* v, element& block, int32_t y1, int32_t y2, element& el, span& inout);

}  // namespace html
