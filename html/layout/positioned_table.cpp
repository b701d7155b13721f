#include "html/layout/positioned_table.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_metrics.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/image_box.h"
#include "html/layout/spring_list.h"

namespace html {

namespace {

constexpr int32_t unset = layout_data::unset;

int32_t position_of(style* s) { return s ? effective(s->box.position) : 0; }

bool is_given(const length_spec& l) { return l.is_set() && !l.is_auto(); }

bool is_auto_margin(const length_spec& l) { return l.unit == LU_FLEX && l.value == auto_margin_flex; }
bool is_plain_length(const length_spec& l) { return l.is_set() && l.unit != LU_FLEX && l.unit != LU_KEYWORD; }

// Offsets in the order left, top, right, bottom after `mapping`: mirrored
// layout swaps left and right, rotated layout turns them.
void mapped_offsets(const style* s, length_spec out[4]) {
  const rect_style& b = s->box;
  out[0] = b.left;
  out[1] = b.top;
  out[2] = b.right;
  out[3] = b.bottom;
  const int32_t mapping = (s->character.mapping >> 24) & 7;  // the layout group
  if (mapping == 3) {
    std::swap(out[0], out[2]);
  } else if (mapping == 4) {
    length_spec left = b.left, top = b.top, right = b.right, bottom = b.bottom;
    out[1] = left;
    out[0] = bottom;
    out[3] = right;
    out[2] = top;
  }
}

// The shift `left`/`top` (else `right`/`bottom`) give a relatively
// positioned box; percentages resolve against 0.
gool::point relative_shift(view* v, element* el, const style* s) {
  length_spec offset[4];
  mapped_offsets(s, offset);
  int32_t dx = 0, dy = 0;
  if (is_given(offset[0]))
    dx = length_pixels(v, el, offset[0], 0, 0);
  else if (is_given(offset[2]))
    dx = -length_pixels(v, el, offset[2], 0, 0);
  if (is_given(offset[1]))
    dy = length_pixels(v, el, offset[1], 0, 0, false);
  else if (is_given(offset[3]))
    dy = -length_pixels(v, el, offset[3], 0, 0, false);
  return gool::point(dx, dy);
}

// What the relative shifts of the boxes from `from` up to `owner` (not
// included) still owe their content positions: a box placed by another
// table may be shifted after this one is placed.
gool::point pending_shifts(view* v, element* from, element* owner) {
  gool::point owed;
  for (element* a = from; a && a != owner; a = a->layout_parent()) {
    style* s = a->used_style_of(v);
    if (position_of(s) != position_relative) continue;
    const element_rare* r = a->rare_if_made();
    element* table_owner = r ? r->positioned_ancestor.ptr() : nullptr;
    const layout_data::positioned_entry* e =
        table_owner ? table_owner->layout_record()->find_positioned(a) : nullptr;
    if (!e) continue;  // never placed: never shifted
    const gool::point shift = relative_shift(v, a, s);
    owed.x = layout_add(owed.x, shift.x - e->shift_x);
    owed.y = layout_add(owed.y, shift.y - e->shift_y);
  }
  return owed;
}

}  // namespace

int32_t effective_z_index(view* v, element* el) {
  style* s = el->used_style_of(v);
  return s ? s->box.effective_z_index() : unset;
}

bool establishes_stacking_context(view* v, element* el) {
  if (el->is_document() || !el->layout_parent() || el->is_view_owned()) return true;
  style* s = el->used_style_of(v);
  if (!s) return false;
  if (position_of(s) > position_static && s->box.z_index != style_unset && s->box.z_index != style_inherit) return true;
  return s->transform || s->box.has_overflow_clip();
}

namespace {

layout_data* own_record(element* owner) {
  if (!owner) return nullptr;
  layout_data* d = owner->layout_record();
  return d == layout_data::empty_instance() ? nullptr : d;
}

const tool::array<layout_data::positioned_entry>& no_entries() {
  static const tool::array<layout_data::positioned_entry> none;
  return none;
}

gool::point origin_of(element* el, element* owner) {
  int32_t x = 0, y = 0;
  position_in(el, owner, x, y);
  return gool::point(x, y);
}

// Paints one box: the box itself, then its outline when it clips its
// overflow, else its content.
void paint_box(view* v, box_painter& painter, element* el, gool::point at) {
  painter.paint(v, el, at, box_painter::op::paint);
  style* s = el->used_style_of(v);
  const bool clips = s && s->box.has_overflow_clip();
  painter.paint(v, el, at, clips ? box_painter::op::draw_outline : box_painter::op::draw_content);
}

}  // namespace

positioned_table::positioned_table(element* owner) : owner_(owner), record_(own_record(owner)) {}

const tool::array<positioned_table::entry>& positioned_table::entries() const {
  return record_ ? record_->positioned : no_entries();
}

positioned_table::entry* positioned_table::add(view* v, element* el) {
  if (!record_ || !el) return nullptr;
  if (element* old = el->rare().positioned_ancestor.ptr(); old && old != owner_) old->remove_positioned(el);
  el->ensure_rare().positioned_ancestor = owner_;
  el->layout_record()->drop_intrinsics();
  entry* e = record_->add_positioned(v, el);
  if (e) {
    position_in(el, owner_, e->x, e->y);
    // The flow's place for the box, in its layout parent: the parent's
    // own place is read again when the box is placed.
    e->static_x = el->layout_record()->content_x;
    e->static_y = el->layout_record()->content_y;
  }
  return e;
}

void positioned_table::remove(element* el) {
  if (!record_) return;
  if (element_rare* r = el->rare_if_made(); r && r->positioned_ancestor.ptr() == owner_) r->positioned_ancestor.release();
  record_->remove_positioned(el);
}

void positioned_table::clear() {
  if (!record_) return;
  for (auto& e : record_->positioned)
    if (element_rare* r = e.el->rare_if_made(); r && r->positioned_ancestor.ptr() == owner_)
      r->positioned_ancestor.release();
  record_->positioned.size(0);
  record_->positioned_state = layout_data::positioned_changed;
}

namespace {

// Layout parents between `el` and `owner`: a box nested deeper stands after
// its positioned ancestors in the placing order.
int32_t depth_below(element* el, element* owner) {
  int32_t depth = 0;
  for (element* p = el->layout_parent(); p && p != owner; p = p->layout_parent()) ++depth;
  return depth;
}

}  // namespace

void positioned_table::place_all(view* v) {
  if (!record_) return;
  tool::array<entry>& list = record_->positioned;
  // Most boxes hold no positioned boxes: nothing to order or place.
  if (list.is_empty()) {
    record_->positioned_state = layout_data::positioned_placed;
    return;
  }
  // Relative boxes first, as they only shift; then the others, outer boxes
  // before the boxes inside them. A box placed against its parent's position
  // so never sees that parent move afterwards (a fixed box inside a
  // relatively offset one keeps its own offsets).
  struct pending {
    tool::handle<element> el;
    int32_t rank;
  };
  std::vector<pending> order;
  std::unordered_set<const element*> placed;
  // Placing a box lays it out, which may register boxes inside it here (a
  // fixed box inside an absolute one): they are placed in a further round.
  constexpr int32_t max_rounds = 16;
  for (int32_t round = 0; round < max_rounds; ++round) {
    order.clear();
    for (int32_t i = list.length() - 1; i >= 0; --i) {
      if (i >= list.length()) {
        i = list.length();  // entries left meanwhile: start again from the end
        continue;
      }
      element* el = list[i].el.ptr();
      if (placed.count(el)) continue;
      style* s = el->used_style_of(v);
      if (!el->get_document() || !el->is_logical_descendant_of(v, owner_, false) || position_of(s) == 0) {
        remove(el);
        continue;
      }
      // Its ancestor changed (a box between became positioned, say): the
      // finder moves it to the new ancestor's list.
      if (el->find_positioned_ancestor(v, true) != owner_) {
        record_->remove_positioned(el);
        continue;
      }
      if (!el->is_rendered_chain(v, owner_)) continue;
      const int32_t depth = depth_below(el, owner_);
      order.push_back({list[i].el, position_of(s) == position_relative ? depth : layout_limit + depth});
    }
    if (order.empty()) break;
    std::stable_sort(order.begin(), order.end(), [](const pending& a, const pending& b) { return a.rank < b.rank; });
    for (const pending& p : order) {
      placed.insert(p.el.ptr());
      // Work on a copy and write it back to wherever the entry is now.
      entry* e = record_->find_positioned(p.el.ptr());
      if (!e) continue;
      entry copy = *e;
      place(v, copy);
      if (entry* now = record_->find_positioned(p.el.ptr())) *now = copy;
    }
  }
  record_->positioned_state = layout_data::positioned_placed;
}

void positioned_table::collect_stacked(view* v, tool::array<tool::handle<element>>& out, bool outermost) {
  if (!record_) return;
  if (!outermost && effective_z_index(v, owner_) != unset) return;  // its own stacking context
  tool::array<entry>& list = record_->positioned;
  const int32_t first = out.length();
  for (int32_t i = 0; i < list.length(); ++i) {
    element* el = list[i].el.ptr();
    if (!el->get_document() || !el->is_logical_descendant_of(v, owner_, false)) {
      remove(el);
      --i;
      continue;
    }
    if (!el->is_visible_chain(v, owner_)) continue;
    if (effective_z_index(v, el) != unset) out.push(list[i].el);
    positioned_table(el).collect_stacked(v, out, false);
  }
  if (!outermost) return;
  // Ascending z-index; a stable insertion sort keeps the walk's order among
  // equals (lists are short).
  for (int32_t i = first + 1; i < out.length(); ++i) {
    tool::handle<element> h = out[i];
    const int32_t z = effective_z_index(v, h.ptr());
    int32_t j = i;
    for (; j > first && effective_z_index(v, out[j - 1].ptr()) > z; --j) out[j] = out[j - 1];
    out[j] = h;
  }
}

void positioned_table::paint(view* v, box_painter& painter, bool above, gool::point origin) {
  if (!record_) return;
  if (record_->positioned_state != layout_data::positioned_placed) place_all(v);
  tool::array<tool::handle<element>> stacked;
  if (establishes_stacking_context(v, owner_)) collect_stacked(v, stacked);
  auto at = [&](element* el) {
    gool::point o = origin_of(el, owner_);
    return gool::point(origin.x + o.x, origin.y + o.y);
  };
  if (!above) {
    for (auto& h : stacked)
      if (effective_z_index(v, h.ptr()) < 0) paint_box(v, painter, h.ptr(), at(h.ptr()));
    return;
  }
  tool::array<entry>& list = record_->positioned;
  for (int32_t i = 0; i < list.length(); ++i) {
    element* el = list[i].el.ptr();
    if (position_of(el->used_style_of(v)) == 0) {
      remove(el);
      --i;
      continue;
    }
    if (effective_z_index(v, el) != unset || el->is_view_owned() || !el->is_visible_chain(v, owner_) ||
        !el->is_rendered_chain(v, owner_))
      continue;
    paint_box(v, painter, el, gool::point(origin.x + list[i].x, origin.y + list[i].y));
  }
  for (auto& h : stacked)
    if (effective_z_index(v, h.ptr()) >= 0) paint_box(v, painter, h.ptr(), at(h.ptr()));
}

element* positioned_table::hit_test(view* v, gool::point p) {
  if (!record_) return nullptr;
  if (record_->positioned_state != layout_data::positioned_placed) place_all(v);
  style* s = owner_->used_style_of(v);
  if (s && s->box.has_overflow_clip()) {
    const layout_data* d = record_;
    gool::rect extent(-d->padding_outside[side_left], -d->padding_outside[side_top],
                      layout_add(d->content_width, d->padding_outside[side_right]),
                      layout_add(d->content_height, d->padding_outside[side_bottom]));
    if (!extent.contains(p)) return nullptr;
  }
  if (establishes_stacking_context(v, owner_)) {
    tool::array<tool::handle<element>> stacked;
    collect_stacked(v, stacked);
    for (int32_t i = stacked.length() - 1; i >= 0; --i) {
      element* el = stacked[i].ptr();
      gool::point o = origin_of(el, owner_);
      if (element* hit = el->element_at(v, gool::point(p.x - o.x, p.y - o.y), 0)) return hit;
    }
  }
  tool::array<entry>& list = record_->positioned;
  for (int32_t i = list.length() - 1; i >= 0; --i) {
    if (i >= list.length()) continue;
    element* el = list[i].el.ptr();
    if (!el->get_document() || !el->is_logical_descendant_of(v, owner_, false) ||
        position_of(el->used_style_of(v)) == 0) {
      remove(el);
      continue;
    }
    if (effective_z_index(v, el) != unset || !el->is_visible(v)) continue;
    if (element* hit = el->element_at(v, gool::point(p.x - list[i].x, p.y - list[i].y), 0)) return hit;
  }
  return nullptr;
}

void positioned_table::place(view* v, entry& e) {
  element* owner = owner_;
  element* el = e.el.ptr();
  style* s = el->used_style_of(v);
  element* parent = el->layout_parent();
  if (!s || !parent) return;
  layout_data* d = el->layout_record();
  const layout_data* od = owner->layout_record();
  length_spec offset[4];
  mapped_offsets(s, offset);
  const bool given[4] = {is_given(offset[0]), is_given(offset[1]), is_given(offset[2]), is_given(offset[3])};
  int32_t px = 0, py = 0;
  if (parent != owner) position_in(parent, owner, px, py);

  if (position_of(s) == position_relative) {
    const gool::point shift = relative_shift(v, el, s);
    const int32_t dx = shift.x, dy = shift.y;
    d->content_x = layout_add(d->content_x, dx - e.shift_x);
    d->content_y = layout_add(d->content_y, dy - e.shift_y);
    e.shift_x = dx;
    e.shift_y = dy;
    e.x = layout_add(px, d->content_x);
    e.y = layout_add(py, d->content_y);
    return;
  }

  // The reference box: the owner's content box grown by its outer paddings.
  const int32_t left_edge = -od->padding_outside[side_left];
  const int32_t top_edge = -od->padding_outside[side_top];
  const int32_t right_edge = layout_add(od->content_width, od->padding_outside[side_right]);
  const int32_t bottom_edge = layout_add(od->content_height, od->padding_outside[side_bottom]);
  const int32_t ref_width = right_edge - left_edge, ref_height = bottom_edge - top_edge;
  const layout_data* pd = parent->layout_record();
  const int32_t w0 = child_width(v, el, s, layout_value(pd->content_width), layout_value(pd->content_height));
  const int32_t lead_x = layout_value(d->margin[side_left]) + d->border[side_left] + d->padding_outside[side_left];
  const int32_t trail_x = layout_value(d->margin[side_right]) + d->border[side_right] + d->padding_outside[side_right];
  const int32_t lead_y = layout_value(d->margin[side_top]) + d->border[side_top] + d->padding_outside[side_top];
  const int32_t trail_y =
      layout_value(d->margin[side_bottom]) + d->border[side_bottom] + d->padding_outside[side_bottom];
  const rect_style& b = s->box;
  // An image keeps its own size between two offsets: it does not stretch.
  const bool replaced = el->layout_kind() == image_box_kind;
  int32_t x, y, w, h;
  // The static position: the flow's place for the box within its parent,
  // the parent where it stands now, with the shifts still owed by the
  // relatively positioned boxes between.
  gool::point static_pos;
  if ((!given[0] && !given[2]) || (!given[1] && !given[3])) {
    const gool::point owed = pending_shifts(v, parent, owner);
    static_pos.x = layout_add(layout_add(px, e.static_x), owed.x);
    static_pos.y = layout_add(layout_add(py, e.static_y), owed.y);
  }

  auto starred = [&](int32_t first, const length_spec& size, bool horizontal, int32_t& pos, int32_t& extent) {
    const int32_t second = first + 2;
    spring_list springs;
    springs.init(7);
    const int32_t start_side = horizontal ? side_left : side_top;
    const int32_t end_side = horizontal ? side_right : side_bottom;
    const bool content_box = (horizontal ? b.box_sizing_x() : b.box_sizing_y()) == box_sizing_content;
    springs.add(given[first] ? length_pixels(v, el, offset[first], 0, 0, horizontal) : 0, unset, flex_of(offset[first]));
    springs.add(d->border[start_side], unset, flex_of(b.border_width[start_side]));
    springs.add(d->padding_outside[start_side], unset, flex_of(b.padding[start_side]));
    int32_t minimum = horizontal ? used_width(v, el, 0) : flow_height(v, el, 0, 0);
    int32_t flex = size.unit == LU_FLEX ? flex_of(size) : size.is_auto() ? 100 : 0;
    int32_t maximum = horizontal ? specified_width(v, el, 0) : specified_height(v, el, 0, 0);
    springs.add(minimum, maximum, flex);
    springs.add(d->padding_outside[end_side], unset, content_box ? flex_of(b.padding[end_side]) : 0);
    springs.add(d->border[end_side], unset, flex_of(b.border_width[end_side]));
    springs.add(given[second] ? length_pixels(v, el, offset[second], 0, 0, horizontal) : 0, unset,
                flex_of(offset[second]));
    springs.distribute(horizontal ? ref_width : ref_height, spring_list::star_mode::at_least_one);
    pos = (horizontal ? left_edge : top_edge) + springs.value(0) + springs.value(1) + springs.value(2);
    extent = springs.value(3);
  };

  if (offset[0].unit == LU_FLEX || offset[2].unit == LU_FLEX || b.width.unit == LU_FLEX) {
    starred(0, b.width, true, x, w);
  } else if (given[0] && !given[2]) {
    x = left_edge + length_pixels(v, el, offset[0], ref_width, ref_height) + lead_x;
    w = w0;
  } else if (given[2] && !given[0]) {
    w = w0;
    x = right_edge - length_pixels(v, el, offset[2], ref_width, ref_height) - trail_x - w;
  } else if (given[0] && given[2]) {
    x = left_edge + length_pixels(v, el, offset[0], ref_width, 0) + lead_x;
    if (is_given(b.width) || replaced) {
      // A given width, or an image's own, wins over `right`, as
      // over-constrained offsets drop the trailing one; auto margins share
      // the room the three leave.
      w = w0;
      const bool left_auto = is_auto_margin(b.margin[side_left]), right_auto = is_auto_margin(b.margin[side_right]);
      const int32_t room = right_edge - trail_x - length_pixels(v, el, offset[2], ref_width, 0) - x - w;
      if (left_auto || right_auto) {
        const int32_t to_left = !left_auto ? 0 : right_auto ? std::max(0, room) / 2 : room;
        x += to_left;
        d->margin[side_left] = layout_add(layout_value(d->margin[side_left]), to_left);
        if (right_auto) d->margin[side_right] = layout_add(layout_value(d->margin[side_right]), room - to_left);
      }
    } else {
      // The room between the offsets, within the element's min and max widths.
      w = std::max(0, right_edge - trail_x - length_pixels(v, el, offset[2], ref_width, 0) - x);
      if (is_plain_length(b.max_width)) w = std::min(w, length_pixels(v, el, b.max_width, ref_width, 0));
      if (is_plain_length(b.min_width)) w = std::max(w, length_pixels(v, el, b.min_width, ref_width, 0));
    }
  } else {
    x = static_pos.x;
    w = w0;
  }
  set_width(v, el, w);

  if (offset[1].unit == LU_FLEX || offset[3].unit == LU_FLEX || b.height.unit == LU_FLEX) {
    starred(1, b.height, false, y, h);
  } else if (given[1] && !given[3]) {
    y = top_edge + length_pixels(v, el, offset[1], ref_width, ref_height, false) + lead_y;
    h = flow_height(v, el, ref_width, ref_height);
  } else if (given[3] && !given[1]) {
    h = flow_height(v, el, ref_width, ref_height);
    y = bottom_edge - length_pixels(v, el, offset[3], ref_width, ref_height, false) - trail_y - h;
  } else if (given[1] && given[3]) {
    y = top_edge + length_pixels(v, el, offset[1], 0, ref_height, false) + lead_y;
    if (is_plain_length(b.height) || replaced) {
      // A given height, or an image's own, wins over `bottom`, as `width`
      // over `right`.
      h = flow_height(v, el, ref_width, ref_height);
    } else {
      h = std::max(bottom_edge - (length_pixels(v, el, offset[3], 0, ref_height, false) + trail_y + y),
                   flow_height(v, el, 0, 0));
      if (is_plain_length(b.max_height)) h = std::min(h, length_pixels(v, el, b.max_height, 0, ref_height, false));
    }
  } else {
    y = static_pos.y;
    h = flow_height(v, el, ref_width, ref_height);
  }
  e.x = x;
  e.y = y;
  d->content_x = x - px;
  d->content_y = y - py;
  set_height(v, el, h);
}

void register_positioned(view* v, element* el) {
  element* owner = el->find_positioned_ancestor(v, true);
  if (!owner) return;
  positioned_table(owner).add(v, el);
}

void place_positioned(view* v, element* owner) { positioned_table(owner).place_all(v); }

gool::point positioned_child_pos(element* owner, const element* child) {
  layout_data* d = own_record(owner);
  if (!d) return gool::point();
  const layout_data::positioned_entry* e = d->find_positioned(child);
  return e ? gool::point(e->x, e->y) : gool::point();
}

}  // namespace html
