#include "html/layout/block_hit.h"

#include <algorithm>
#include <cmath>

#include "html/dom/element.h"
#include "html/dom/flow_stretch.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/block_paint.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/lazy_flow.h"
#include "html/layout/spring_list.h"

namespace html {

namespace {

const block_layout_data* block_record(const element& block) {
  return dynamic_cast<const block_layout_data*>(block.layout_record());
}

bool is_hit_candidate(view* v, element& child) {
  // A child in a gap of a long flow has no box yet.
  if (in_stretch(child)) return false;
  return is_flow_paint_candidate(v, child) && child.is_visible(v);
}

// Asks the child at `p` (the block's content coordinates); in the nearest
// mode a miss inside the child still answers the child.
element* ask(view* v, element& child, gool::point p, hit_mode mode) {
  const gool::point pos = child.layout_pos();
  element* hit = child.element_at(v, gool::point(p.x - pos.x, p.y - pos.y), 0);
  return hit || mode == hit_mode::exact ? hit : &child;
}

gool::rect in_block(view* v, element& child, const gool::rect& own) {
  (void)v;
  const gool::point pos = child.layout_pos();
  return own.moved(pos.x, pos.y);
}

int32_t lead_top(const layout_data* d) {
  return d->padding_outside[side_top] + d->border[side_top] + layout_value(d->margin[side_top]);
}

int32_t lead_bottom(const layout_data* d) {
  return d->padding_outside[side_bottom] + d->border[side_bottom] + layout_value(d->margin[side_bottom]);
}

}  // namespace

int64_t distance_to_segment(gool::point p, gool::point a, gool::point b) {
  const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
  const double length2 = dx * dx + dy * dy;
  float t = length2 > 0 ? float(((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / length2) : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  const int64_t milli = int64_t(t * 1000);
  const int64_t fx = a.x + (int64_t(b.x) - a.x) * milli / 1000;
  const int64_t fy = a.y + (int64_t(b.y) - a.y) * milli / 1000;
  const double ex = double(p.x - fx), ey = double(p.y - fy);
  return int64_t(std::sqrt(ex * ex + ey * ey));
}

int64_t distance_to_box(gool::point p, const gool::rect& box) {
  if (box.contains(p)) return 0;
  const gool::point tl(box.left, box.top), tr(box.right, box.top), br(box.right, box.bottom), bl(box.left, box.bottom);
  return std::min({distance_to_segment(p, tl, tr), distance_to_segment(p, tr, br), distance_to_segment(p, br, bl),
                   distance_to_segment(p, bl, tl)});
}

element* child_at_layout_point(view* v, element& block, gool::point p, hit_mode mode) {
  const block_layout_data* d = block_record(block);
  if (!d) return nullptr;
  // Every child is asked: a long flow's pending ones are laid out first.
  if (d->has_pending_children()) {
    settle_pending(v, block, INT32_MIN, INT32_MAX);
    d = block_record(block);
    if (!d) return nullptr;
  }
  const tool::array<tool::handle<element>> flow = d->flow;
  // Where settling is not allowed, a stretch left at the flow's end has no
  // boxes to ask.
  const int32_t end = std::min(placed_end(*d), flow.length());
  if (mode == hit_mode::exact) {
    for (int32_t i = end - 1; i >= 0; --i) {
      if (!flow[i] || !is_hit_candidate(v, *flow[i])) continue;
      if (element* hit = ask(v, *flow[i], p, mode)) return hit;
    }
    return nullptr;
  }
  element* nearest = nullptr;
  int64_t best = INT64_MAX;
  for (int32_t i = 0; i < end; ++i) {
    const tool::handle<element>& h = flow[i];
    if (!h || !is_hit_candidate(v, *h)) continue;
    const int64_t distance = distance_to_box(p, in_block(v, *h, h->margin_box(v, element::space_self)));
    if (distance <= best) {  // a later child wins a tie
      best = distance;
      nearest = h.ptr();
    }
  }
  return nearest ? ask(v, *nearest, p, mode) : nullptr;
}

element* hit_test_children(view* v, element& block, gool::point p, hit_mode mode) {
  const block_layout_data* d = block_record(block);
  if (!d) return nullptr;
  if (d->children_unordered) return child_at_layout_point(v, block, p, mode);
  // A pending child at the point is laid out (children after it move) until
  // the child found there is laid out.
  if (d->has_pending_children()) {
    settle_pending(v, block, p.y, layout_add(p.y, 1));
    d = block_record(block);
    if (!d) return nullptr;
  }
  // The search only reads the list: it is not copied (a copy would touch
  // every child of a long flow); the child found is held while asked.
  const tool::array<tool::handle<element>>& flow = d->flow;
  // The first candidate whose hit box ends below the point.
  const int32_t end = std::min(placed_end(*d), flow.length());
  const int32_t low = first_child_below(v, flow, end, p.y, &is_hit_candidate);
  if (low >= end) return nullptr;
  const tool::handle<element> child = flow[low];
  if (mode == hit_mode::exact && !in_block(v, *child, child->hit_box(v)).contains(p)) return nullptr;
  return ask(v, *child, p, mode);
}

bool block_baseline_metrics(view* v, element& block, int32_t& ascent, int32_t& descent, int32_t& height) {
  (void)v;
  const layout_data* d = block.layout_record();
  if (!block_record(block) || d->baseline == layout_data::unset) return false;
  const int32_t top = lead_top(d), bottom = lead_bottom(d);
  height = layout_add(layout_add(layout_value(d->content_height), top), bottom);
  ascent = layout_add(top, layout_value(d->baseline));
  descent = height - ascent;
  return true;
}

void float_free_span(view* v, element& block, int32_t y1, int32_t y2, element& el, span& inout) {
  floats_ctx* fc = floats_ctx::of(&block, false);
  if (!fc || fc->is_empty()) return;
  int32_t ex = 0, ey = 0;
  position_in(&el, &block, ex, ey);
  span free = fc->free_span(v, layout_add(y1, ey), layout_add(y2, ey), &el);
  free.left = layout_add(free.left, -ex);
  free.right = layout_add(free.right, -ex);
  inout.left = std::max({inout.left, 0, free.left});
  inout.right = std::min({inout.right, free.right, layout_value(el.layout_record()->content_width)});
}

}  // namespace html
