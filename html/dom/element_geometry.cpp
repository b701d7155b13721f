// Where an element is: positions in the coordinate spaces of its parent,
// document, view and screen, the transforms between them, its containers
// and its scroll offsets. Positions come from the layout record, which the
// layout engine fills.

#include <cmath>
#include <cstdint>
#include <limits>

#include "html/dom/deferred_rows.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/dom/view_transform_cache.h"
#include "html/dom/window_owner.h"
#include "html/values/transform_functions.h"
#include "html/values/transform_order.h"

namespace html {

namespace {

const style& used(const element* el, view* v) { return *el->used_style_of(v); }
int32_t position_of(const style& s) { return effective(s.box.position); }
constexpr int32_t position_fixed = 3;

// Float to int32, truncated toward zero and saturated; NaN gives 0.
int32_t saturate(double d) {
  if (std::isnan(d)) return 0;
  if (d >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (d <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(d);
}

gool::point add(gool::point a, gool::point b) { return gool::point(a.x + b.x, a.y + b.y); }
gool::point sub(gool::point a, gool::point b) { return gool::point(a.x - b.x, a.y - b.y); }

gool::point map(const gool::affine_mtx& m, gool::point p) {
  double x = p.x, y = p.y;
  return gool::point(saturate(m.m11 * x + m.m21 * y + m.dx), saturate(m.m12 * x + m.m22 * y + m.dy));
}

// Maps through the inverse; false when the matrix is singular.
bool unmap(const gool::affine_mtx& m, gool::point& p) {
  double det = double(m.m11) * m.m22 - double(m.m21) * m.m12;
  if (det == 0 || !std::isfinite(det)) return false;
  double u = (p.x - double(m.dx)) / det, v = (p.y - double(m.dy)) / det;
  p = gool::point(saturate(u * m.m22 - v * m.m21), saturate(v * m.m11 - u * m.m12));
  return true;
}

gool::affine_mtx translation(gool::point p) { return gool::affine_mtx(1, 0, 0, 1, float(p.x), float(p.y)); }

// The container an element is placed in when walking up to the view: the
// positioned ancestor for positioned elements, else the containing block.
element* placing_container(element* el, view* v) {
  const style& s = used(el, v);
  if (position_of(s) > position_relative) return el->find_positioned_ancestor(v, true);
  if (element::float_code(s) == 0 || el->is_view_owned()) return el->containing_block(v);
  // A float sits in its formatting root's float area, but layout records its
  // position from its layout parent, as painting and hit testing read it.
  element* c = el->layout_parent();
  while (c && !c->has_own_layout() && !c->is_table_row() && c->layout_parent() && c->is_inline(v))
    c = c->layout_parent();
  return c;
}

// The element's content origin in its placing container: the origin layout
// recorded for a positioned descendant (its own content position counts
// from its layout parent), else its content position.
gool::point placed_pos(element* el, element* container, view* v) {
  if (container && position_of(used(el, v)) > position_relative)
    if (const layout_data::positioned_entry* e = container->layout_record()->find_positioned(el))
      return gool::point(e->x, e->y);
  return el->layout_pos();
}

}  // namespace

gool::point element::layout_pos() const {
  settle_rows_of(*this);
  const layout_data* ld = layout_record();
  return gool::point(ld->content_x, ld->content_y);
}

gool::point element::pos_in_parent(view* v) {
  if (v && layout_data::has_pending_layout())
    if (layout_engine* engine = installed_layout_engine()) engine->settle_geometry(v, *this);
  // Iterative along the containers: a deep tree does not deepen the stack.
  gool::point sum;
  element* el = this;
  for (bool first = true; el; first = false) {
    if (!first && el->is_document()) break;  // the document is the origin of its content
    if (el->is_view_owned()) {
      document* doc = el->get_document();
      gool::point origin = doc && doc != el ? doc->view_pos(v) : gool::point();
      return add(sum, sub(el->layout_pos(), origin));
    }
    if (position_of(used(el, v)) == position_fixed) {
      // FIXME: the document's placement of fixed elements is the view's;
      // until then the content position counts from the document.
      el->find_positioned_ancestor(v, true);
      return add(sum, el->layout_pos());
    }
    element* c = placing_container(el, v);
    if (!c || c == el) break;
    sum = add(sum, sub(placed_pos(el, c, v), c->scroll_offset()));
    el = c;
  }
  return sum;
}

gool::point element::view_pos(view* v) {
  document* doc = get_document();
  gool::point p = pos_in_parent(v);
  if (doc && doc != this) p = add(p, doc->view_pos(v));
  return p;
}

gool::point document::pos_in_parent(view*) { return gool::point(); }

gool::point document::view_pos(view* v) {
  // The root's content box stands inside its margin, border and padding,
  // where layout placed it; its descendants count from there.
  if (!parent_element()) return layout_pos();
  // A frame's document: placed as an element of the outer document.
  return element::view_pos(v);
}

gool::point element::pos_in_container(view* v) {
  // Relative to the element whose window shows this one.
  const gool::point own = view_pos(v);
  element* owner = window_owner(v, *this, true);
  if (!owner || owner == this) return own;
  const gool::point base = owner->view_pos(v);
  return gool::point(own.x - base.x, own.y - base.y);
}

gool::point element::screen_pos(view* v) {
  gool::point origin = v ? v->screen_origin() : gool::point();
  return add(origin, view_pos(v));
}

gool::point element::pos_relative_to(view* v, element* other) {
  if (other == this) return gool::point();
  gool::point mine = view_pos(v);
  return other ? sub(mine, other->view_pos(v)) : mine;
}

gool::point element::relative_offset(view* v, element* container) {
  gool::point sum;
  for (element* el = this; el && el != container; el = el->parent_element()) {
    const style& s = used(el, v);
    if (position_of(s) != position_relative) continue;
    auto px = [&](const length_spec& l) { return l.to_pixels(s.character.font_size, 0, 0, v); };
    int32_t dx = s.box.left.is_set() && !s.box.left.is_auto()    ? px(s.box.left)
                 : s.box.right.is_set() && !s.box.right.is_auto() ? -px(s.box.right)
                                                                   : 0;
    int32_t dy = s.box.top.is_set() && !s.box.top.is_auto()         ? px(s.box.top)
                 : s.box.bottom.is_set() && !s.box.bottom.is_auto() ? -px(s.box.bottom)
                                                                     : 0;
    sum = add(sum, gool::point(dx, dy));
  }
  return sum;
}

bool element::own_transform(view* v, gool::affine_mtx& m) const {
  if (!layout_) return false;
  const style& s = used(this, v);
  if (!s.transform) return false;
  const layout_data* ld = layout_.ptr();
  // About the transform origin, by default the middle of the border box.
  int32_t left = -(ld->padding_outside[0] + ld->border[0]);
  int32_t top = -(ld->padding_outside[1] + ld->border[1]);
  int32_t width = ld->content_width - left + ld->padding_outside[2] + ld->border[2];
  int32_t height = ld->content_height - top + ld->padding_outside[3] + ld->border[3];
  auto origin = [&](const length_spec& l, int32_t extent) {
    if (!l.is_set()) return extent / 2;
    return l.to_pixels(s.character.font_size, extent, extent, v);
  };
  gool::point o(left + origin(s.box.transform_origin_x, width), top + origin(s.box.transform_origin_y, height));
  gool::affine_mtx t = translation(gool::point(-o.x, -o.y));
  transform_target target;
  target.border_box = gool::size(width, height);
  apply_transform_list(*s.transform, target, t);
  t.multiply(translation(o));
  m = t;
  return true;
}

gool::point element::transform_point(view* v, gool::point p) const {
  gool::affine_mtx m;
  return own_transform(v, m) ? map(m, p) : p;
}

bool element::untransform_point(view* v, gool::point& p) const {
  gool::affine_mtx m;
  if (!own_transform(v, m)) return true;
  return unmap(m, p);
}

gool::rect element::transform_rect(view* v, const gool::rect& r) const {
  gool::affine_mtx m;
  if (!own_transform(v, m)) return r;
  gool::rect out;
  const gool::point corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}};
  gool::point first = map(m, corners[0]);
  out = gool::rect(first.x, first.y, first.x, first.y);
  for (int i = 1; i < 4; ++i) {
    gool::point p = map(m, corners[i]);
    if (p.x < out.left) out.left = p.x;
    if (p.y < out.top) out.top = p.y;
    if (p.x > out.right) out.right = p.x;
    if (p.y > out.bottom) out.bottom = p.y;
  }
  return out;
}

namespace {

// The walk of element::view_transform. With a cache, an ancestor whose
// shift it remembers ends the walk, and when the result is a pure shift
// every element met on the way is remembered (a transform-free chain adds
// plain shifts: an element's own is the total minus what lay below it).
// Answers whether the result is a pure shift. Given `pure_shift`, a pure
// shift is stored there and `m` is left as it was (no matrix is built).
bool transform_walk(element* self, view* v, gool::affine_mtx& m, view_transform_cache* cache,
                    int64_t* pure_shift = nullptr) {
  gool::affine_mtx local;
  // Steps without a transform of their own only shift: their offsets are
  // summed and applied as one translation before the next matrix.
  int64_t shift_x = 0, shift_y = 0;  // wide: summed offsets never overflow
  bool transformed = false;
  auto shift_by = [&](gool::point p) {
    shift_x += p.x;
    shift_y += p.y;
  };
  auto flush_shift = [&] {
    if (shift_x || shift_y) local.multiply(gool::affine_mtx(1, 0, 0, 1, float(shift_x), float(shift_y)));
    shift_x = shift_y = 0;
  };
  if (cache) cache->clear_met();
  element* el = self;
  for (bool first = true; el; first = false) {
    if (!first && el->is_document()) break;
    if (cache) {
      if (!first) {
        if (const view_transform_cache::shift* known = cache->find(el)) {
          shift_x += known->x;
          shift_y += known->y;
          el = nullptr;
          break;
        }
      }
      // A document is walked differently when asked first: not remembered.
      if (!el->is_document()) cache->note_met(el, shift_x, shift_y);
    }
    gool::affine_mtx own;
    if (el->own_transform(v, own)) {
      flush_shift();
      local.multiply(own);
      transformed = true;
    }
    if (el->is_view_owned()) {
      shift_by(el->layout_pos());
      el = nullptr;
      break;
    }
    element* c = placing_container(el, v);
    if (!c || c == el) {
      el = nullptr;
      break;
    }
    shift_by(placed_pos(el, c, v));
    const gool::point scrolled = c->scroll_offset();
    shift_x -= scrolled.x;
    shift_y -= scrolled.y;
    el = c;
  }
  // A frame's document adds its own place in the outer view.
  if (el && el->is_document() && el->parent_element()) shift_by(el->view_pos(v));
  if (cache && !transformed)
    for (const view_transform_cache::shift* below = cache->met_begin(); below != cache->met_end(); ++below)
      cache->remember(below->el, shift_x - below->x, shift_y - below->y);
  if (pure_shift && !transformed) {
    pure_shift[0] = shift_x;
    pure_shift[1] = shift_y;
    return true;
  }
  flush_shift();
  m.multiply(local);
  return !transformed;
}

}  // namespace

void element::view_transform(view* v, gool::affine_mtx& m) { (void)transform_walk(this, v, m, nullptr); }

const view_transform_cache::shift* view_transform_cache::find(const element* el) const {
  if (!el) return nullptr;
  for (uint32_t i = slot_of(el);; i = (i + 1) & (slots - 1)) {
    if (shifts_[i].el == el) return &shifts_[i];
    if (!shifts_[i].el) return nullptr;
  }
}

void view_transform_cache::remember(element* el, int64_t x, int64_t y) {
  if (count_ >= capacity || !el) return;
  uint32_t i = slot_of(el);
  while (shifts_[i].el && shifts_[i].el != el) i = (i + 1) & (slots - 1);
  if (!shifts_[i].el) ++count_;
  shifts_[i] = shift{el, x, y};
}

bool view_transform_cache::view_to_local(element* el, gool::point& p) {
  if (const shift* known = find(el)) {
    p = gool::point(saturate(double(p.x) - double(known->x)), saturate(double(p.y) - double(known->y)));
    return true;
  }
  gool::affine_mtx m;
  int64_t total[2];
  if (transform_walk(el, view_, m, this, total)) {
    p = gool::point(saturate(double(p.x) - double(total[0])), saturate(double(p.y) - double(total[1])));
    return true;
  }
  return unmap(m, p);
}

bool element::view_to_local(view* v, gool::point& p) {
  gool::affine_mtx m;
  view_transform(v, m);
  return unmap(m, p);
}

gool::point element::local_to_view(view* v, gool::point p) {
  gool::affine_mtx m;
  view_transform(v, m);
  return map(m, p);
}

gool::point element::scroll_offset() const {
  const layout_data* ld = layout_record();
  const layout_data::scroll_state& sc = ld->scroll;
  int32_t x = sc.stored_x, y = sc.stored_y;
  if (sc.has_hscrollbar && !(flags2 & 0x10000)) x = sc.hscrollbar_pos;
  if (sc.has_vscrollbar && !(flags2 & 0x8000)) y = sc.vscrollbar_pos;
  return gool::point(x + ld->content_shift_x, y + ld->content_shift_y);
}

gool::point element::unscroll_point(gool::point p) const { return sub(p, scroll_offset()); }

gool::point element::scroll_origin() const {
  const layout_data* ld = layout_record();
  return gool::point(ld->content_shift_x + ld->scroll.origin_x, ld->content_shift_y + ld->scroll.origin_y);
}

bool element::has_hscrollbar() const { return layout_record()->scroll.exists && layout_record()->scroll.has_hscrollbar; }
bool element::has_vscrollbar() const { return layout_record()->scroll.exists && layout_record()->scroll.has_vscrollbar; }

element* element::containing_block(view* v) {
  if (!parent_element()) return nullptr;
  if (is_view_owned()) {
    document* root = v ? v->get_document() : nullptr;
    return root ? root : get_document();
  }
  const style& s = used(this, v);
  int32_t pos = position_of(s);
  if (pos == position_fixed) return get_document();
  if (pos == position_absolute) {
    if (element* a = find_positioned_ancestor(v, false)) return a;
  }
  if (float_code(s) != 0) return float_context_owner(v);
  // Table cells are placed in their rows, rows in their row groups (which
  // layout makes their owners): the layout parents lead there.
  element* c = layout_parent();
  while (c && !c->has_own_layout() && !c->is_table_row() && c->layout_parent() && c->is_inline(v))
    c = c->layout_parent();
  return c;
}

element* element::float_context_owner(view* v) {
  for (element* el = layout_parent(); el; el = el->layout_parent())
    if (el->is_formatting_root(v)) return el;
  return get_document();
}

element* element::offset_parent(view* v) {
  if (is_view_owned()) {
    document* root = v ? v->get_document() : nullptr;
    return root ? root : get_document();
  }
  const style& s = used(this, v);
  int32_t pos = position_of(s);
  if (pos == position_fixed) return get_document();
  if (pos > 0) return find_positioned_ancestor(v, false);
  if (float_code(s) != 0) return float_context_owner(v);
  element* lp = layout_parent();
  if (lp && lp->is_table_row_display(v) && lp->layout_parent()) return lp->layout_parent();
  return lp;
}

element* element::find_positioned_ancestor(view* v, bool refresh) {
  element* current = rare().positioned_ancestor.ptr();
  if (current && !refresh) return current;
  // The one walk: popups go to the view's root, `fixed` to the document,
  // others to the nearest containing box along the layout chain.
  element* a = nullptr;
  if (is_view_owned()) {
    document* root = v ? v->get_document() : nullptr;
    a = root ? root : get_document();
  } else if (position_of(used(this, v)) == position_fixed) {
    a = get_document();
  } else {
    for (element* up = layout_parent(); up; up = up->layout_parent())
      if (up->is_containing_box(v)) {
        a = up;
        break;
      }
    if (!a) a = get_document();
  }
  if (!refresh || !a || a == this) return a == this ? nullptr : a;
  // The refreshing form keeps the link and the ancestors' lists in step.
  if (current && current != a) current->layout_record()->remove_positioned(this);
  if (current != a) ensure_rare().positioned_ancestor = a;
  layout_data* ld = a->layout_record();
  if (!ld->has_positioned(this)) ld->add_positioned(v, this);
  return a;
}

bool element::overscroll_contained_x(view* v, bool flag) const {
  const style& s = used(this, v);
  if (s.box.overscroll_behavior_x == 1) return true;
  if (s.box.overscroll_behavior_x == 2) return false;
  return flag && s.box.overflow_x == overflow_scroll_indicator;
}

bool element::overscroll_contained_y(view* v, bool flag) const {
  const style& s = used(this, v);
  if (s.box.overscroll_behavior_y == 1) return true;
  if (s.box.overscroll_behavior_y == 2) return false;
  return flag && s.box.overflow_y == overflow_scroll_indicator;
}

void element::remove_positioned(element* descendant) { layout_record()->remove_positioned(descendant); }

// The layout record's list of positioned descendants.

namespace {

int32_t z_for_order(view* v, element* el) {
  int32_t z = el->used_style_of(v)->box.effective_z_index();
  return z == style_unset ? 0 : z;
}

// The content origin of `el` in `owner`'s content coordinates, along the
// layout chain (scroll shifts taken off); (0, 0) when `owner` is not on it.
gool::point origin_in(const element* el, const element* owner) {
  settle_rows_of(*el);
  gool::point sum;
  for (const element* e = el; e && e != owner; e = e->layout_parent()) {
    const layout_data* d = e->layout_record();
    sum = add(sum, gool::point(d->content_x, d->content_y));
    if (element* up = e->layout_parent(); up && up != owner) {
      const layout_data* u = up->layout_record();
      sum = sub(sum, gool::point(u->content_shift_x, u->content_shift_y));
    } else if (!up) {
      return gool::point();
    }
  }
  return sum;
}

}  // namespace

layout_data::positioned_entry* layout_data::find_positioned(const element* el) {
  // Only add_positioned puts an element in a list, and it sets the hint:
  // an element without one was never listed, and needs no search.
  const element_rare* r = el ? el->rare_if_made() : nullptr;
  if (!r || r->positioned_hint < 0) return nullptr;
  const int32_t h = r->positioned_hint;
  if (h < positioned.length() && positioned[h].el.ptr() == el) return &positioned[h];
  for (auto& e : positioned)
    if (e.el.ptr() == el) return &e;
  return nullptr;
}

layout_data::positioned_entry* layout_data::add_positioned(view* v, element* el) {
  if (this == empty_instance() || !el) return nullptr;  // the shared record stays pristine
  tool::handle<element> keep(el);
  // An element stands at most once in a list (this function keeps it so).
  if (positioned_entry* old = find_positioned(el)) positioned.remove(int32_t(old - positioned.begin()));
  const int32_t z = z_for_order(v, el);
  int32_t at = 0;
  for (int32_t i = positioned.length() - 1; i >= 0; --i) {
    element* other = positioned[i].el.ptr();
    if (!other->get_document()) {
      positioned.remove(i);
      continue;
    }
    if (z_for_order(v, other) <= z) {
      at = i + 1;
      break;
    }
  }
  positioned_entry e;
  e.el = keep;
  if (element* owner = el->rare().positioned_ancestor.ptr(); owner && owner->layout_record() == this) {
    gool::point o = origin_in(el, owner);
    e.x = o.x;
    e.y = o.y;
    e.static_x = el->layout_record()->content_x;
    e.static_y = el->layout_record()->content_y;
  }
  // A box gaining positioned descendants no longer hits as its border box.
  if (positioned.is_empty()) geometry_changed();
  positioned.insert(at, e);
  positioned_state = positioned_changed;
  el->ensure_rare().positioned_hint = at;
  return &positioned[at];
}

void layout_data::remove_positioned(const element* el) {
  for (int32_t i = positioned.length() - 1; i >= 0; --i)
    if (positioned[i].el.ptr() == el) {
      positioned.remove(i);
      positioned_state = positioned_changed;
      if (positioned.is_empty()) geometry_changed();
    }
}

element* layout_data::positioned_element_at(view* v, gool::point p) const {
  // Topmost first: the last one in the list paints last.
  for (int32_t i = positioned.length() - 1; i >= 0; --i) {
    const positioned_entry& e = positioned[i];
    element* el = e.el.ptr();
    if (!el || !el->get_document() || !el->is_visible(v)) continue;
    gool::point local = sub(p, gool::point(e.x, e.y));
    if (element* hit = el->element_at(v, local, 0)) return hit;
  }
  return nullptr;
}

}  // namespace html
