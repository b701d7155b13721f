/*
 * Places floats inside one owner element and answers how much width they leave free at a given
 * height. Each side keeps four lists in step by position: the floats, their margin-box bands, a
 * running lowest bottom and a search index; push_band() and remove_band() maintain the last three
 * together. Placing a float asks free_span() for room at the wanted top and, if that is too
 * narrow, find_y_for_width() for a lower one, then records the band that later placements must
 * avoid. reset() must run before a new pass, because it sets the limits that free_span() starts
 * from. Painting and hit testing walk the same lists in opposite orders.
 */
#include "html/layout/floats_ctx.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_painter.h"
#include "html/layout/spring_list.h"

namespace html {

void position_in(element* el, element* ancestor, int32_t& x, int32_t& y) {
  x = y = 0;
  // Bounded by the nesting limit of layout.
  // Each level adds its content position; the levels between take off
  // their scroll shift.
  for (element* e = el; e && e != ancestor; e = e->layout_parent()) {
    const layout_data* d = e->layout_record();
    x = layout_add(x, d->content_x);
    y = layout_add(y, d->content_y);
    // The ancestor's own shift is not taken off. With el at 10 in a parent shifted by 5, and that
    // parent at 20 in the ancestor, x is 10 - 5 + 20 = 25.
    if (element* up = e->layout_parent(); up && up != ancestor) {
      const layout_data* u = up->layout_record();
      x = layout_add(x, -u->content_shift_x);
      y = layout_add(y, -u->content_shift_y);
    }
  }
}

floats_ctx* floats_ctx::of(element* owner, bool create) {
  if (!owner) return nullptr;
  layout_data* d = owner->layout_record();
  // An owner that has only the shared empty record gets no context, even with `create`, so callers
  // must be ready for null.
  if (d == layout_data::empty_instance()) return nullptr;
  if (d->float_context) return static_cast<floats_ctx*>(d->float_context.ptr());
  if (!create) return nullptr;
  tool::handle<floats_ctx> ctx(new floats_ctx());
  ctx->owner_ = owner;
  ctx->reset();
  // The record holds the context from here on; the raw pointer returned is good for as long as it
  // does.
  d->float_context = ctx.ptr();
  return ctx.ptr();
}

void floats_ctx::reset() {
  left_limit_ = 0;
  right_limit_ = owner_ ? layout_value(owner_->layout_record()->content_width) : 0;
  for (auto* list : {&left_, &right_})
    for (const auto& f : *list) {
      // This must come before the lists are emptied, as they are what leads to the floats. A flag
      // left set would send place() looking for an entry that is gone.
      f->layout_record()->flags &= ~layout_data::float_listed;
      for (element* p = f->layout_parent(); p && p != owner_; p = p->layout_parent())
        p->layout_record()->drop_intrinsics();
    }
  left_.size(0);
  right_.size(0);
  left_bands_.size(0);
  right_bands_.size(0);
  left_reach_.size(0);
  right_reach_.size(0);
  left_index_.clear();
  right_index_.clear();
  // Starts at the minimum so that the first float's bottom wins the max in place(), even when it
  // is negative.
  lowest_bottom_ = INT32_MIN;
}

floats_ctx::band floats_ctx::margin_box(element* el) const {
  int32_t x, y;
  position_in(el, owner_, x, y);
  const layout_data* d = el->layout_record();
  band b;
  // Steps outward from the content edge: content at 30 with padding 5, border 1 and margin 10 puts
  // the left edge at 14.
  b.left = x - d->padding_outside[side_left] - d->border[side_left] - layout_value(d->margin[side_left]);
  b.top = y - d->padding_outside[side_top] - d->border[side_top] - layout_value(d->margin[side_top]);
  b.right = x + layout_value(d->content_width) + d->padding_outside[side_right] + d->border[side_right] +
            layout_value(d->margin[side_right]);
  b.bottom = y + layout_value(d->content_height) + d->padding_outside[side_bottom] + d->border[side_bottom] +
             layout_value(d->margin[side_bottom]);
  // Negative margins can pull the bottom above the top; the band then has no height rather than a
  // negative one.
  if (b.bottom < b.top) b.bottom = b.top;
  return b;
}

namespace {

constexpr int32_t no_edge = INT32_MIN;

// The edge a band offers its side's index: an empty band (no height) never
// meets a range, so it offers none.
int32_t index_edge(int32_t top, int32_t bottom, int32_t left, int32_t right, bool left_side) {
  if (bottom <= top) return no_edge;
  // Negating turns the smallest left edge into the largest value: right floats starting at 200 and
  // 150 offer -200 and -150, and the maximum, -150, is the one standing further in.
  return left_side ? right : -left;
}

}  // namespace

void floats_ctx::band_index::clear() {
  size_ = capacity_ = 0;
  min_bottom_.size(0);
  max_bottom_.size(0);
  edge_.size(0);
}

void floats_ctx::band_index::grow() {
  const int32_t old_capacity = capacity_;
  // Leaf i lives at capacity_ + i, so doubling the capacity moves every leaf; the old values are
  // copied out before the arrays are refilled.
  const tool::array<int32_t> old_min(min_bottom_), old_max(max_bottom_), old_edge(edge_);
  capacity_ = capacity_ ? capacity_ * 2 : 64;
  // Unused leaves meet every range but offer no edge.
  min_bottom_.size(0);
  max_bottom_.size(0);
  edge_.size(0);
  for (int32_t i = 0; i < 2 * capacity_; ++i) {
    min_bottom_.push(INT32_MAX);
    max_bottom_.push(INT32_MIN);
    edge_.push(no_edge);
  }
  for (int32_t i = 0; i < size_; ++i) {
    min_bottom_[capacity_ + i] = old_min[old_capacity + i];
    max_bottom_[capacity_ + i] = old_max[old_capacity + i];
    edge_[capacity_ + i] = old_edge[old_capacity + i];
  }
  // Runs from the last inner node down to the root, so both children are final before their parent
  // reads them.
  for (int32_t n = capacity_ - 1; n >= 1; --n) {
    min_bottom_[n] = std::min(min_bottom_[2 * n], min_bottom_[2 * n + 1]);
    max_bottom_[n] = std::max(max_bottom_[2 * n], max_bottom_[2 * n + 1]);
    edge_[n] = std::max(edge_[2 * n], edge_[2 * n + 1]);
  }
}

void floats_ctx::band_index::update(int32_t leaf) {
  // Only the leaf's ancestors change: with capacity 64, leaf 5 is node 69 and the walk refreshes
  // 34, 17, 8, 4, 2 and 1.
  for (int32_t n = (capacity_ + leaf) / 2; n >= 1; n /= 2) {
    min_bottom_[n] = std::min(min_bottom_[2 * n], min_bottom_[2 * n + 1]);
    max_bottom_[n] = std::max(max_bottom_[2 * n], max_bottom_[2 * n + 1]);
    edge_[n] = std::max(edge_[2 * n], edge_[2 * n + 1]);
  }
}

void floats_ctx::band_index::push(int32_t bottom, int32_t edge) {
  // Growing changes capacity_, so it has to happen before the leaf's place is worked out.
  if (size_ == capacity_) grow();
  const int32_t at = capacity_ + size_;
  min_bottom_[at] = bottom;
  max_bottom_[at] = bottom;
  edge_[at] = edge;
  update(size_++);
}

void floats_ctx::band_index::rebuild(const tool::array<band>& bands, bool left) {
  clear();
  for (const band& b : bands) push(b.bottom, index_edge(b.top, b.bottom, b.left, b.right, left));
}

void floats_ctx::band_index::search(int32_t node, int32_t lo, int32_t hi, int32_t count, int32_t y1,
                                    int32_t& best) const {
  // Nothing below y1 here, or nothing that could beat the best so far.
  if (lo >= count || max_bottom_[node] <= y1 || edge_[node] <= best) return;
  // A node counts as a whole only if all its leaves are among the first `count` and even its
  // lowest bottom value is past y1. The test above has already made sure that its edge beats
  // `best`.
  if (hi <= count && min_bottom_[node] > y1) {
    best = edge_[node];  // every band of the node meets the range
    return;
  }
  if (node >= capacity_) return;  // a leaf is wholly in or out
  const int32_t mid = lo + (hi - lo) / 2;
  // The later bands first: they usually stand further in.
  search(2 * node + 1, mid, hi, count, y1, best);
  search(2 * node, lo, mid, count, y1, best);
}

int32_t floats_ctx::band_index::innermost(int32_t count, int32_t y1) const {
  int32_t best = no_edge;
  if (count > 0 && capacity_ > 0) search(1, 0, capacity_, std::min(count, size_), y1, best);
  return best;
}

void floats_ctx::push_band(bool left, const band& b) {
  tool::array<int32_t>& reach = left ? left_reach_ : right_reach_;
  // A running maximum: bottoms 40, 100, 60 give 40, 100, 100. Because it never decreases, a scan
  // from the end may stop at the first value that is not past y1.
  reach.push(reach.is_empty() ? b.bottom : std::max(reach.last(), b.bottom));
  (left ? left_bands_ : right_bands_).push(b);
  (left ? left_index_ : right_index_).push(b.bottom, index_edge(b.top, b.bottom, b.left, b.right, left));
}

void floats_ctx::remove_band(bool left, int32_t i) {
  tool::array<band>& bands = left ? left_bands_ : right_bands_;
  tool::array<int32_t>& reach = left ? left_reach_ : right_reach_;
  bands.remove(i);
  // Values before i do not depend on the removed band and stay; the rest are recomputed. Removing
  // the 100 from bottoms 40, 100, 60 leaves 40, 60.
  reach.size(i);
  for (int32_t k = i; k < bands.length(); ++k)
    reach.push(reach.is_empty() ? bands[k].bottom : std::max(reach.last(), bands[k].bottom));
  (left ? left_index_ : right_index_).rebuild(bands, left);
}

span floats_ctx::free_span(view* v, int32_t y1, int32_t y2, element* el) {
  span s{left_limit_, right_limit_};
  for (element* p = el; p && p != owner_; p = p->layout_parent()) {
    style* st = p->used_style_of(v);
    // An inline ancestor does not narrow the span; only the other boxes on the way up to the owner
    // do.
    if (st && st->box.display == display_inline) continue;
    int32_t x, y;
    position_in(p, owner_, x, y);
    s.left = std::max(s.left, x);
    s.right = std::min(s.right, layout_add(x, p->layout_record()->content_width));
  }
  if (s.right < s.left) s.right = s.left;
  // An empty height range meets no float, so only the limits and the ancestors bound it.
  if (y2 < y1) return s;
  // A band meets [y1, y2] when it starts at or above y2 and ends below y1.
  // Tops never decrease along a list, so the first kind is a prefix.
  auto starting_by = [y2](const tool::array<band>& bands) {
    // Counts the leading bands with top <= y2: tops 0, 0, 20, 50 with y2 = 30 give 3. The index
    // then leaves out those among them that end at or above y1.
    return int32_t(std::upper_bound(bands.begin(), bands.end(), y2, [](int32_t y, const band& b) { return y < b.top; }) -
                   bands.begin());
  };
  if (const int32_t edge = left_index_.innermost(starting_by(left_bands_), y1); edge != no_edge)
    s.left = std::max(s.left, edge);
  if (const int32_t edge = right_index_.innermost(starting_by(right_bands_), y1); edge != no_edge)
    s.right = std::min(s.right, -edge);
  // Left and right floats may overlap here, which makes the width negative; a caller comparing it
  // with a wanted width then sees it as too narrow.
  return s;
}

int32_t floats_ctx::find_y_for_width(view* v, int32_t width, element* el, int32_t y1, int32_t y2) {
  if (is_empty()) return y1;
  tool::array<int32_t> lines;
  for (int side = 0; side < 2; ++side) {
    const tool::array<band>& bands = side == 0 ? left_bands_ : right_bands_;
    const tool::array<int32_t>& reach = side == 0 ? left_reach_ : right_reach_;
    for (int32_t i = bands.length() - 1; i >= 0 && reach[i] > y1; --i) {
      const band& b = bands[i];
      // The last line the band occupies; the loop below tries the line after it, so a band with
      // bottom 50 leads to a try at 50.
      if (b.bottom - 1 > y1) lines.push(b.bottom - 1);
      if (b.top > y1) lines.push(b.top);
    }
  }
  std::sort(lines.begin(), lines.end());
  // Floats in one band share their edges: each line is tried once.
  lines.size(int32_t(std::unique(lines.begin(), lines.end()) - lines.begin()));
  // y1 itself is not tried, since place() calls this after y1 has proved too narrow. When no line
  // fits, the last one tried is the answer.
  int32_t y = y1;
  const int32_t height = y2 > y1 ? y2 - y1 : 0;
  for (int32_t c : lines) {
    y = c + 1;
    span s = free_span(v, y, y + height, el);
    // A span untouched by floats or ancestors is taken even if it is narrower than `width`,
    // because moving further down could not widen it.
    if ((s.left == left_limit_ && s.right == right_limit_) || s.width() >= width) break;
  }
  return y;
}

int32_t floats_ctx::place(view* v, int32_t y, element* el, bool left) {
  // Holds the element while its old list entry, which may be the last reference, is removed.
  tool::handle<element> keep(el);
  layout_data* rec = el->layout_record();
  // Placed again in this pass: the old entry goes.
  if (rec->flags & layout_data::float_listed) {
    for (int32_t side = 0; side < 2; ++side) {
      auto& list = side == 0 ? left_ : right_;
      int32_t i = list.index_of(keep);
      if (i >= 0) {
        list.remove(i);
        // The same index must leave the bands too, or every later float would be matched with the
        // wrong band.
        remove_band(side == 0, i);
      }
    }
    rec->flags &= ~layout_data::float_listed;
  }
  style* s = el->used_style_of(v);
  // Comes after the old entry is removed, so a float that is no longer displayed stops taking up
  // room.
  if (!s || s->box.is_none_or_collapsed()) return y;
  const layout_data* d = el->layout_record();
  band own = margin_box(el);
  const int32_t w = own.right - own.left;
  const int32_t h = own.bottom - own.top;
  int32_t clear = effective(s->box.clear);
  const bool clears_left = clear == 1 || clear == 3;
  const bool clears_right = clear == 2 || clear == 3;
  int32_t t = y;
  tool::array<tool::handle<element>>& same = left ? left_ : right_;
  tool::array<band>& same_bands = left ? left_bands_ : right_bands_;
  if ((left ? clears_left : clears_right) && !same_bands.is_empty()) t = std::max(t, same_bands.last().bottom);
  // A float never stands higher than the last one placed on either side. This also keeps the tops
  // in each list in rising order, which the binary search in free_span() relies on.
  if (!left_bands_.is_empty()) t = std::max(t, left_bands_.last().top);
  if (!right_bands_.is_empty()) t = std::max(t, right_bands_.last().top);
  element* parent = el->layout_parent();
  // Bands are closed ranges: height 20 at top 100 asks for 100 to 119. A float without height is
  // tested as one line.
  span free = free_span(v, t, t + std::max(h, 1) - 1, parent);
  if (free.width() < w) {
    t = find_y_for_width(v, w, parent, t, t + std::max(h, 1) - 1);
    free = free_span(v, t, t + std::max(h, 1) - 1, parent);
  }
  same.push(keep);
  if (rec != layout_data::empty_instance()) rec->flags |= layout_data::float_listed;
  // The float's content position is relative to its layout parent.
  int32_t px = 0, py = 0;
  if (parent) position_in(parent, owner_, px, py);
  if (parent == owner_) px = py = 0;
  const int32_t lead_x = layout_value(d->margin[side_left]) + d->border[side_left] + d->padding_outside[side_left];
  const int32_t lead_y = layout_value(d->margin[side_top]) + d->border[side_top] + d->padding_outside[side_top];
  // From the margin edge to the content edge, then into the parent's coordinates: a right float
  // with free.right 300, w 100, lead_x 8 and px 20 gets 300 - 100 + 8 - 20 = 188.
  rec->content_x = (left ? free.left : free.right - w) + lead_x - px;
  rec->content_y = t + lead_y - py;
  band placed;
  placed.left = left ? free.left : free.right - w;
  placed.right = placed.left + w;
  placed.top = t;
  placed.bottom = t + h;
  push_band(left, placed);
  lowest_bottom_ = std::max(lowest_bottom_, placed.bottom);
  return t;
}

int32_t floats_ctx::clearance(view*, element* el, bool clear_all) {
  if (is_empty() || !clear_all) return 0;
  const int32_t bottom = lowest_bottom_;
  int32_t x, y;
  position_in(el, owner_, x, y);
  if (el == owner_) y = 0;
  // Not clamped: an element already at 120 with a lowest bottom of 100 gets -20.
  return bottom - y;
}

int32_t floats_ctx::min_width(view* v) {
  int32_t w = 0;
  // Takes the widest single float rather than a sum, since floats that do not fit side by side can
  // stand below each other.
  for (auto* list : {&left_, &right_})
    for (const auto& f : *list) w = std::max(w, layout_add(used_width(v, f.ptr(), 0), outer_extra_width(f.ptr())));
  return w;
}

int32_t floats_ctx::max_width(view* v) {
  int32_t w = 0;
  for (auto* list : {&left_, &right_})
    for (const auto& f : *list) {
      int32_t sw = specified_width(v, f.ptr(), 0);
      // A float without a specified width counts with its outer extras alone.
      w = std::max(w, layout_add(sw == layout_data::unset ? 0 : sw, outer_extra_width(f.ptr())));
    }
  return w;
}

namespace {

bool is_positioned(view* v, element* el) {
  const style* s = el->used_style_of(v);
  return s && effective(s->box.position) > 0;
}

// The innermost positioned box between a float and its context's owner
// (both excluded), which paints the float; null when the owner paints it.
element* positioned_holder(view* v, element* float_el, element* owner) {
  for (element* e = float_el->layout_parent(); e && e != owner; e = e->layout_parent())
    if (is_positioned(v, e)) return e;
  return nullptr;
}

void paint_float(view* v, box_painter& painter, element* el, gool::point at) {
  painter.paint(v, el, at, box_painter::op::paint);
  painter.paint(v, el, at, box_painter::op::draw_outline);
}

}  // namespace

void floats_ctx::draw(view* v, box_painter& painter, gool::point origin) {
  for (int side = 0; side < 2; ++side) {
    tool::array<tool::handle<element>>& list = side == 0 ? left_ : right_;
    tool::array<band>& bands = side == 0 ? left_bands_ : right_bands_;
    for (int32_t i = 0; i < list.length();) {
      element* el = list[i].ptr();
      if (!el->get_document()) {
        list.remove(i);
        if (i < bands.length()) remove_band(side == 0, i);
        // The next float has moved into slot i, so i stays where it is.
        continue;
      }
      // A float with a positioned holder is left to draw_held(), which keeps it from being painted
      // twice.
      if (!is_positioned(v, el) && !el->is_collapsed(v) && !positioned_holder(v, el, owner_)) {
        int32_t x = 0, y = 0;
        position_in(el, owner_, x, y);
        paint_float(v, painter, el, gool::point(origin.x + x, origin.y + y));
      }
      ++i;
    }
  }
}

void floats_ctx::draw_held(view* v, element& box, box_painter& painter, gool::point origin) {
  if (!is_positioned(v, &box)) return;
  // The contexts up to the first formatting root can hold floats placed
  // from inside the box.
  for (element* owner = box.layout_parent(); owner; owner = owner->layout_parent()) {
    if (tool::handle<floats_ctx> fc = of(owner, false); fc && !fc->is_empty()) {
      for (int side = 0; side < 2; ++side) {
        // A copy: painting may lay a float out and change the lists.
        const tool::array<tool::handle<element>> list = side == 0 ? fc->left_ : fc->right_;
        for (const auto& h : list) {
          element* el = h.ptr();
          // Only floats whose innermost positioned ancestor is this very box are painted, so with
          // nested positioned boxes each float belongs to exactly one of them.
          if (!el->get_document() || is_positioned(v, el) || el->is_collapsed(v) ||
              positioned_holder(v, el, owner) != &box)
            continue;
          int32_t x = 0, y = 0;
          // Measured from the box, not from the context's owner, because `origin` is the box's
          // content origin.
          position_in(el, &box, x, y);
          paint_float(v, painter, el, gool::point(origin.x + x, origin.y + y));
        }
      }
    }
    // Tested after the owner's floats are handled, so the formatting root's own context is still
    // included.
    if (is_formatting_root(v, owner)) break;
  }
}

element* floats_ctx::element_at(view* v, gool::point p) {
  // Right list before left, each from its end: the reverse of draw(), so the float on top is hit
  // first.
  for (int side = 1; side >= 0; --side) {
    const tool::array<tool::handle<element>>& list = side == 0 ? left_ : right_;
    for (int32_t i = list.length() - 1; i >= 0; --i) {
      element* el = list[i].ptr();
      if (!el->get_document() || el->is_collapsed(v)) continue;
      int32_t x = 0, y = 0;
      position_in(el, owner_, x, y);
      if (element* hit = el->element_at(v, gool::point(p.x - x, p.y - y), 0)) return hit;
    }
  }
  return nullptr;
}

}  // namespace html
