#include "html/layout/block_paint.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/flow_stretch.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_grid.h"
#include "html/layout/block_stack.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/lazy_flow.h"
#include "html/layout/positioned_table.h"
#include "html/layout/text_flow.h"

namespace html {

namespace {

// How far children of an element that does not clip an axis may paint
// beyond its box: view widths to each side, view heights up and down.
constexpr int32_t visible_reach_widths = 1;
constexpr int32_t visible_reach_heights = 10;

bool meets(gool::rect a, const gool::rect& b) { return !(a &= b).is_empty(); }

int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

const style* used_style(view* v, const element& el) {
  const style* s = el.used_style_of(v);
  return s && !s->is_null() ? s : nullptr;
}

const tool::array<tool::handle<element>>* flow_of(const element& block) {
  const auto* d = dynamic_cast<const block_layout_data*>(block.layout_record());
  return d ? &d->flow : nullptr;
}

// Where the block's placed children end: a stretch at its flow's end has
// nothing placed to paint.
int32_t placed_end_of(const element& block, int32_t count) {
  const auto* d = dynamic_cast<const block_layout_data*>(block.layout_record());
  return d ? std::min(count, placed_end(*d)) : count;
}

// Paints one flow child whose ink box meets the clip.
void paint_child(view* v, element& child, gool::point origin, box_painter& painter) {
  const gool::point pos = child.layout_pos();
  painter.paint(v, &child, gool::point(origin.x + pos.x, origin.y + pos.y), box_painter::op::paint);
}

// How far a text block's lines reach up and down, glyphs included: a line
// height below the font's, or lines past a fixed height, put glyphs outside
// the box. False for other children and for one that clips its overflow.
bool text_reach(view* v, element& child, int32_t& top, int32_t& bottom) {
  const tflow::text_flow* flow = tflow::text_flow::of(child.layout_record());
  if (!flow || flow->lines.is_empty()) return false;
  flow->ensure_glyphs();
  const style* s = used_style(v, child);
  if (s && s->box.has_overflow_clip()) return false;
  const int32_t shift = flow->content_shift_y;
  top = INT32_MAX;
  bottom = INT32_MIN;
  for (const tflow::line_box& line : flow->lines) {
    top = std::min(top, line.top - shift);
    bottom = std::max(bottom, line.top + line.height - shift);
  }
  for (const tflow::glyph_run& run : flow->glyph_runs) {
    if (!run.run_font || run.line < 0 || run.line >= flow->lines.length()) continue;
    const tflow::line_box& line = flow->lines[run.line];
    int32_t ascent = 0, descent = 0, x_height = 0;
    run.run_font->metrics(ascent, descent, x_height);
    const int64_t baseline = int64_t(line.top) + line.baseline - shift;
    top = std::min(top, saturate(baseline - ascent));
    bottom = std::max(bottom, saturate(baseline + descent));
  }
  return true;
}

// Whether the child's transform is already known to the caller.
enum class transform_known { no, untransformed };

// The child's ink box in the painter's coordinates, its lines included: a
// line that reaches into the clip paints though its block's box does not.
gool::rect ink_at(view* v, element& child, gool::point origin, transform_known known = transform_known::no) {
  const gool::point pos = child.layout_pos();
  gool::rect ink = child.ink_box(v);
  int32_t top = 0, bottom = 0;
  gool::affine_mtx m;
  const bool untransformed = known == transform_known::untransformed || !child.own_transform(v, m);
  if (untransformed && text_reach(v, child, top, bottom)) {
    ink.top = std::min(ink.top, top);
    ink.bottom = std::max(ink.bottom, bottom);
  }
  return ink.moved(origin.x + pos.x, origin.y + pos.y);
}

// What both walks share: the clip scope, the content origin, the layers
// and floats around the flow children.
class children_scope {
 public:
  children_scope(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip, bool with_graphics_clip)
      : v_(v), block_(block) {
    const auto* flow = flow_of(block);
    positioned_table table(&block);
    has_positioned_ = table.is_valid() && !table.entries().is_empty();
    if ((!flow || flow->is_empty()) && !has_positioned_) return;
    clip_ = clip_rect(v, block);
    if (clip_.is_empty() && clip == clip_children::yes) return;
    clip_ = clip_.moved(at.x, at.y);
    // The graphics' own clip narrows the walk where its coordinates are the
    // painter's (no transform in force).
    if (with_graphics_clip && g && !g->clip_rect().is_empty() && g->get_transform().is_identity(1e-7f)) {
      clip_ &= g->clip_rect();
      if (clip_.is_empty()) return;
    }
    const style* s = used_style(v, block);
    clipping_ = clip == clip_children::yes && s && s->box.has_overflow_clip();
    if (g && clipping_) guard_.emplace(g, clip_, true, s->is_background_opaque() ? 0 : 255);
    const gool::point shift = block.scroll_offset();
    origin_ = gool::point(at.x - shift.x, at.y - shift.y);
    active_ = true;
  }

  bool active() const { return active_; }
  const gool::rect& clip() const { return clip_; }
  gool::point origin() const { return origin_; }

  void below(box_painter& painter) {
    if (has_positioned_) positioned_table(&block_).paint(v_, painter, false, origin_);
  }
  // Floats the block owns, then the decorations of a clipping block (its
  // outline pass), then the positioned above layer.
  void above(box_painter& painter) {
    if (floats_ctx* fc = floats_ctx::of(&block_, false); fc && !fc->is_empty()) fc->draw(v_, painter, origin_);
    floats_ctx::draw_held(v_, block_, painter, origin_);
    if (clipping_ || !block_.parent_element()) painter.paint(v_, &block_, origin_, box_painter::op::draw_content);
    if (has_positioned_) positioned_table(&block_).paint(v_, painter, true, origin_);
  }

 private:
  view* v_;
  element& block_;
  gool::rect clip_;
  gool::point origin_;
  bool has_positioned_ = false;
  bool clipping_ = false;
  bool active_ = false;
  std::optional<gool::graphics::clip_guard> guard_;
};

// Whether the child is left out of the indexed walk before any box test.
bool skipped_in_index(view* v, element& child) {
  // A child in a gap of a long flow has no box yet.
  if (in_stretch(child)) return true;
  const style* s = used_style(v, child);
  if (!s || s->box.is_display_none()) return true;
  return !is_flow_paint_candidate(v, child);
}

// The bottom of the child's hit box in the block's content coordinates
// (scroll offset applied by the caller).
int32_t hit_bottom(view* v, element& child) {
  return saturate(int64_t(child.hit_box(v).bottom) + child.layout_pos().y);
}

// Where the children's walk starts: at the first child, or, for a grid,
// at the first child that ends below the clip's top.
enum class start_at { first, grid_search };

void walk_children(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip,
                   box_painter& painter, start_at start);

}  // namespace

gool::rect clip_rect(view* v, element& el) {
  const style* s = used_style(v, el);
  const int32_t code = s ? effective(s->box.clip_box) : 0;
  const layout_data* d = el.layout_record();
  gool::rect box;
  switch (code) {
    case 1: box = gool::rect(0, 0, d->content_width, d->content_height); break;
    case 2: box = el.padding_box(v, element::space_self); break;
    case 3: box = el.border_box(v, element::space_self); break;
    case 4: box = el.margin_box(v, element::space_self); break;
    case 5: box = el.hit_box(v); break;
    default: box = el.content_extent(v); break;
  }
  if (v && static_cast<element*>(v->root.ptr()) == &el) return box;
  if (code <= 0 || code > 5) box = el.border_box(v, element::space_self);
  const gool::size client = v ? v->get_client_size() : gool::size();
  if (!s || effective(s->box.overflow_x) <= 0) {
    const int64_t reach = int64_t(client.width) * visible_reach_widths;
    box.left = saturate(box.left - reach);
    box.right = saturate(box.right + reach);
  }
  if (!s || effective(s->box.overflow_y) <= 0) {
    const int64_t reach = int64_t(client.height) * visible_reach_heights;
    box.top = saturate(box.top - reach);
    box.bottom = saturate(box.bottom + reach);
  }
  return box;
}

gool::rect clip_rect_in_parent(view* v, element& el) {
  const gool::point pos = el.layout_pos();
  return clip_rect(v, el).moved(pos.x, pos.y);
}

bool is_flow_paint_candidate(view* v, element& child) {
  if (child.is_view_owned() || child.has_runtime_size()) return false;
  const style* s = used_style(v, child);
  if (!s) return true;
  return effective(s->box.position) <= 0 && element::float_code(*s) == 0;
}

int32_t first_child_below(view* v, const tool::array<tool::handle<element>>& flow, int32_t end, int32_t y,
                          bool (*candidate)(view*, element&)) {
  // The probes read boxes as they stand: callers settle what they show.
  estimates_scope estimates;
  end = std::min(end, flow.length());
  // Other children are passed over at a probe.
  int32_t low = 0, high = end;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    int32_t probe = mid;
    while (probe < high && (!flow[probe] || !candidate(v, *flow[probe]))) ++probe;
    if (probe == high) {
      high = mid;
      continue;
    }
    if (hit_bottom(v, *flow[probe]) > y)
      high = mid;
    else
      low = probe + 1;
  }
  while (low < end && (!flow[low] || !candidate(v, *flow[low]))) ++low;
  return low;
}

void draw_block_children(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip,
                         box_painter& painter) {
  const int32_t kind = block.layout_kind();
  // A stack paints by z-index as it stands now: a style change may have
  // reordered it since its layout.
  if (kind == 9 && !block.is_document()) block_stack::sort_by_z(v, &block);
  const auto* d = dynamic_cast<const block_layout_data*>(block.layout_record());
  // Only vertical flows keep their children in vertical order.
  if (d && d->flow.length() > indexed_paint_threshold && !d->children_unordered && (kind == 0 || kind == 1))
    draw_children_indexed(v, g, block, at, clip, painter);
  else
    walk_children(v, g, block, at, clip, painter,
                  d && kind == 5 && d->flow.length() > indexed_paint_threshold && !(v && v->is_print_view())
                      ? start_at::grid_search
                      : start_at::first);
}

void draw_children(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip,
                   box_painter& painter) {
  walk_children(v, g, block, at, clip, painter, start_at::first);
}

namespace {

void walk_children(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip,
                   box_painter& painter, start_at start) {
  tool::handle<element> hold(&block);
  // A grid's search reads the graphics' clip too, as the indexed walk does.
  children_scope scope(v, g, block, at, clip, start == start_at::grid_search);
  if (!scope.active()) return;
  scope.below(painter);
  if (const auto* flow = flow_of(block)) {
    // A copy: painting may lay a child out and rebuild the list.
    const tool::array<tool::handle<element>> children = *flow;
    const int32_t first = start == start_at::grid_search
                              ? block_grid::first_child_to_paint(v, &block, scope.clip().top - scope.origin().y)
                              : 0;
    for (int32_t i = first; i < children.length(); ++i) {
      const auto& h = children[i];
      if (!h) break;
      element& child = *h;
      if (!is_flow_paint_candidate(v, child)) continue;
      if (meets(ink_at(v, child, scope.origin()), scope.clip())) paint_child(v, child, scope.origin(), painter);
    }
  }
  scope.above(painter);
}

}  // namespace

void draw_children_indexed(view* v, gool::graphics* g, element& block, gool::point at, clip_children clip,
                           box_painter& painter) {
  tool::handle<element> hold(&block);
  children_scope scope(v, g, block, at, clip, true);
  if (!scope.active()) return;
  // Children a long flow left pending are laid out where the clip shows
  // them; nothing above the clip moves.
  settle_pending(v, block, scope.clip().top - scope.origin().y, scope.clip().bottom - scope.origin().y);
  // The positioned below layer before the children, as the plain walk does:
  // content with a negative z-index stays visible in long blocks too.
  scope.below(painter);
  if (const auto* flow = flow_of(block)) {
    // The search and the scan for the last child meeting the clip read the
    // list in place (the record held); only that run is copied for
    // painting, which may lay a child out and rebuild the list. A list
    // changed by the reads falls back to a copy of all of it.
    tool::handle<layout_data> record(block.layout_record());
    const int32_t count = flow->length();
    const int32_t end = placed_end_of(block, count);
    const void* items = flow->data_block();
    const int32_t clip_top = scope.clip().top - scope.origin().y;  // content coordinates
    auto candidate = [](view* in, element& c) { return !skipped_in_index(in, c); };
    const bool print = v && v->is_print_view();
    int32_t low = first_child_below(v, *flow, end, clip_top, candidate);
    int32_t high = end;
    // What the scan learns of each child of the run, so painting does not
    // ask again: skipped, transformed, and the ink box of the others.
    struct scanned {
      gool::rect ink;
      bool skipped = false;
      bool transformed = false;
    };
    std::vector<scanned> scan;
    if (!print) {
      // The first child below the clip is read as it stands.
      estimates_scope estimates;
      scan.reserve(size_t(std::max(0, count - low)));
      // Plain pointers: the held record keeps the list and its children,
      // and the scan only reads.
      for (int32_t i = low; i < std::min(end, flow->length()); ++i) {
        element* child = (*flow)[i].ptr();
        if (!child) break;
        scanned& s = scan.emplace_back();
        gool::affine_mtx m;
        s.skipped = skipped_in_index(v, *child);
        if (s.skipped) continue;
        s.transformed = child->own_transform(v, m);
        if (s.transformed) continue;
        s.ink = ink_at(v, *child, scope.origin(), transform_known::untransformed);
        if (s.ink.top >= scope.clip().bottom) {
          high = i + 1;
          break;
        }
      }
    }
    tool::array<tool::handle<element>> children;
    int32_t start = 0;
    if (flow_of(block) == flow && flow->data_block() == items && flow->length() == count) {
      high = std::min(high, count);
      (void)children.reserve(high - low);
      for (int32_t i = low; i < high; ++i) children.push((*flow)[i]);
    } else {
      children = *flow;
      (void)children.size(placed_end_of(block, children.length()));
      start = first_child_below(v, children, children.length(), clip_top, candidate);
      scan.clear();
    }
    for (int32_t i = start; i < children.length(); ++i) {
      if (!children[i]) break;
      element& child = *children[i];
      const scanned* known = size_t(i) < scan.size() ? &scan[size_t(i)] : nullptr;
      if (known ? known->skipped : skipped_in_index(v, child)) continue;
      gool::affine_mtx m;
      const bool transformed = known ? known->transformed : !print && child.own_transform(v, m);
      const gool::rect ink = known && !transformed ? known->ink : ink_at(v, child, scope.origin());
      if (!print && !transformed) {
        if (ink.bottom <= scope.clip().top) continue;
        if (ink.top >= scope.clip().bottom) break;
      }
      if (meets(ink, scope.clip())) paint_child(v, child, scope.origin(), painter);
    }
  }
  scope.above(painter);
}

}  // namespace html
