#include "html/layout/positioned_table.h"

#include <algorithm>

#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/box_metrics.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/spring_list.h"

namespace html {

namespace {

constexpr int32_t unset = layout_data::unset;

int32_t position_of(style* s) { return s ? effective(s->box.position) : 0; }

bool is_given(const length_spec& l) { return l.is_set() && !l.is_auto(); }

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

}  // namespace

int32_t effective_z_index(view* v, element* el) {
  style* s = el->used_style_of(v);
  if (!s) return unset;
  if (s->box.z_index != style_unset && s->box.z_index != style_inherit) return s->box.z_index;
  return s->box.has_overflow_clip() ? 0 : unset;
}

positioned_table::~positioned_table() { clear(); }

positioned_table* positioned_table::of(element* owner, bool create) {
  if (!owner) return nullptr;
  layout_data* d = owner->layout_record();
  if (d == layout_data::empty_instance()) return nullptr;
  if (d->positioned_table) return static_cast<positioned_table*>(d->positioned_table.ptr());
  if (!create) return nullptr;
  positioned_table* t = new positioned_table();
  d->positioned_table = t;
  return t;
}

void positioned_table::add(view* v, element* owner, element* el) {
  tool::handle<element> keep(el);
  for (int32_t i = entries_.length() - 1; i >= 0; --i)
    if (entries_[i].el == keep) entries_.remove(i);
  if (element* old = el->rare().positioned_ancestor.ptr(); old && old != owner)
    if (positioned_table* t = of(old, false)) t->remove(el);
  int32_t z = effective_z_index(v, el);
  if (z == unset) z = 0;
  state_ = state_changed;
  el->layout_record()->drop_intrinsics();
  el->ensure_rare().positioned_ancestor = owner;
  entry e;
  e.el = keep;
  position_in(el, owner, e.static_x, e.static_y);
  int32_t at = 0;
  for (int32_t i = entries_.length() - 1; i >= 0; --i) {
    element* other = entries_[i].el.ptr();
    if (!other->get_document()) {
      entries_.remove(i);
      continue;
    }
    int32_t oz = effective_z_index(v, other);
    if ((oz == unset ? 0 : oz) <= z) {
      at = i + 1;
      break;
    }
  }
  entries_.insert(at, e);
}

void positioned_table::remove(element* el) {
  for (int32_t i = entries_.length() - 1; i >= 0; --i)
    if (entries_[i].el.ptr() == el) {
      if (element_rare* r = el->rare_if_made()) r->positioned_ancestor.release();
      entries_.remove(i);
      state_ = state_changed;
    }
}

void positioned_table::clear() {
  for (auto& e : entries_)
    if (element_rare* r = e.el->rare_if_made()) r->positioned_ancestor.release();
  entries_.size(0);
}

void positioned_table::place_all(view* v, element* owner) {
  for (int32_t i = entries_.length() - 1; i >= 0; --i) {
    if (i >= entries_.length()) {
      i = entries_.length();
      continue;
    }
    element* el = entries_[i].el.ptr();
    if (!el->is_logical_descendant_of(v, owner, false) || position_of(el->used_style_of(v)) == 0) {
      if (element_rare* r = el->rare_if_made()) r->positioned_ancestor.release();
      entries_.remove(i);
      continue;
    }
    // Placing lays the element out, which may register more descendants
    // here: work on a copy and write it back to wherever the entry is now.
    entry copy = entries_[i];
    const int32_t count = entries_.length();
    place(v, owner, copy);
    if (entries_.length() == count && i < count && entries_[i].el == copy.el) {
      entries_[i] = copy;
      continue;
    }
    for (int32_t j = entries_.length() - 1; j >= 0; --j)
      if (entries_[j].el == copy.el) {
        entries_[j] = copy;
        break;
      }
  }
  state_ = state_placed;
}

void positioned_table::place(view* v, element* owner, entry& e) {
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
    int32_t dx = 0, dy = 0;
    if (given[0])
      dx = length_pixels(v, el, offset[0], 0, 0);
    else if (given[2])
      dx = -length_pixels(v, el, offset[2], 0, 0);
    if (given[1])
      dy = length_pixels(v, el, offset[1], 0, 0, false);
    else if (given[3])
      dy = -length_pixels(v, el, offset[3], 0, 0, false);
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
  int32_t x, y, w, h;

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
    w = std::max(0, right_edge - trail_x - length_pixels(v, el, offset[2], ref_width, 0) - x);
  } else {
    x = e.static_x;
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
    h = std::max(bottom_edge - (length_pixels(v, el, offset[3], 0, ref_height, false) + trail_y + y),
                 flow_height(v, el, 0, 0));
  } else {
    y = e.static_y;
    h = flow_height(v, el, ref_width, ref_height);
  }
  e.x = x;
  e.y = y;
  d->content_x = x - px;
  d->content_y = y - py;
  set_height(v, el, h);
}

element* find_positioned_ancestor(view* v, element* el) {
  style* s = el->used_style_of(v);
  element* top = el;
  for (element* p = el->layout_parent(); p; p = p->layout_parent()) {
    top = p;
    if (position_of(s) == 3) continue;  // fixed: the root
    if (p->is_document()) return p;
    if (position_of(p->used_style_of(v)) > position_static) return p;
  }
  return top == el ? nullptr : top;
}

void register_positioned(view* v, element* el) {
  element* owner = find_positioned_ancestor(v, el);
  if (!owner) return;
  if (positioned_table* t = positioned_table::of(owner, true)) t->add(v, owner, el);
}

void place_positioned(view* v, element* owner) {
  if (positioned_table* t = positioned_table::of(owner, false)) t->place_all(v, owner);
}

}  // namespace html
