#include "html/behavior/select.h"

#include <algorithm>

#include "html/dom/document.h"
#include "html/dom/known_names.h"
#include "html/dom/names.h"
#include "html/dom/state_generation.h"
#include "html/dom/view.h"
#include "html/layout/box_metrics.h"
#include "html/layout/text_flow.h"
#include "tool/engine_api.h"
#include "tool/utf8.h"
#include "tool/vom.h"

namespace html::behavior {

namespace {

constexpr int32_t default_rows = 8;
constexpr uint32_t main_button = 1;

// Pre-order walk of the elements under `root` (excluded), explicit stack;
// `fn` answers whether to descend. The children arrays are read directly:
// a long list is walked on every move.
template <class F>
void each_below(element* root, F&& fn) {
  struct level {
    element* parent;
    int32_t next;
  };
  tool::array<level> stack;
  stack.push(level{root, 0});
  while (!stack.is_empty()) {
    level& top = stack[stack.length() - 1];
    if (top.next >= top.parent->children.length()) {
      stack.pop();
      continue;
    }
    node* n = top.parent->children[top.next++].ptr();
    if (!n || !n->is_element()) continue;
    element* e = static_cast<element*>(n);
    if (fn(e) && !e->children.is_empty()) stack.push(level{e, 0});
  }
}

// The element after `e` in document order below `root`, or null.
element* next_below(element* root, element* e) {
  if (element* child = e->first_element_child()) return child;
  for (; e && e != root; e = e->parent_element())
    if (element* sibling = e->next_element_sibling()) return sibling;
  return nullptr;
}

// The last element in document order below `e` (`e` when it has none).
element* last_below(element* e) {
  while (element* child = e->last_element_child()) e = child;
  return e;
}

// The element before `e` in document order below `root`, or null.
element* prev_below(element* root, element* e) {
  if (e == root) return nullptr;
  if (element* sibling = e->prev_element_sibling()) return last_below(sibling);
  element* parent = e->parent_element();
  return parent == root ? nullptr : parent;
}

// Whether the list lays its content out in rows ("flow: horizontal" and
// its wrapping form).
bool lays_out_horizontally(element* el) {
  const element::layout_class c = el->get_layout_class();
  return c == element::layout_class::horizontal || c == element::layout_class::horizontal_wrap;
}

bool has_role_option(element* el) { return has_role(el, tool::wchars(u"option", 6)); }

// An option of a multi-value list, nodes excluded.
bool is_value_option(element* el) {
  return (el->tag_id() == TAG_OPTION || has_role_option(el)) && !(el->effective_state().high & STATE2_NODE);
}

char16_t upper(char16_t c) { return c >= 'a' && c <= 'z' ? char16_t(c - 'a' + 'A') : c; }

}  // namespace

bool is_option(view* v, element* el) {
  if (el->tag_id() != TAG_OPTION && !has_role_option(el)) return false;
  return el->is_visible(v) && !is_disabled_element(el);
}

element* select_ctl::owner_element(element* el) {
  if (!hosted) return el;
  element* parent = el->parent_element();
  if (parent && parent->tag_id() == known::tag_popup) parent = parent->parent_element();
  return parent ? parent : el;
}

void select_ctl::items(view* v, tool::array<element*>& out) {
  element* el = element_.ptr();
  if (!el) return;
  each_below(el, [&](element* e) {
    if (is_item(v, e)) out.push(e);
    return true;
  });
}

element* select_ctl::item_at(view* v, element* from) {
  element* el = element_.ptr();
  for (element* e = from; e && e != el; e = e->parent_element())
    if (is_item(v, e)) return e;
  return nullptr;
}

bool select_ctl::owns_item(view* v, element* item) {
  element* el = element_.ptr();
  return item && el && item != el && is_item(v, item) && is_within(item, el);
}

tool::value select_ctl::item_value(view* v, element* item) {
  tool::ustring text;
  if (item->attributes.try_get(ATTR_VALUE, text)) return convert_value(converter, text);
  if (item->attributes.try_get(attr("key"), text)) return tool::value::from_string(text);
  return tool::value::from_string(trimmed_text(v, item));
}

bool select_ctl::attach(view* v, element* el) {
  element_ = el;
  current = nullptr;
  checked = nullptr;
  element* parent = el->parent_element();
  hosted = parent && ((parent->tag_id() == known::tag_popup && attribute_text(parent, "type") == u"select") ||
                      parent->control_type() == 10 ||
                      (parent->tag_id() == known::tag_popup && parent->parent_element() &&
                       parent->parent_element()->control_type() == 10) ||
                      (el->tag_id() == known::tag_popup && parent->control_type() == 10));
  converter = value_kind_of(hosted ? owner_element(el) : el);
  tool::ustring text;
  if (el->attributes.try_get(ATTR_VALUE, text)) {
    (void)set_value(v, el, tool::value::from_string(text));
    return true;
  }
  tool::array<element*> all;
  items(v, all);
  static const int32_t selected_id = attr("selected");
  for (element* item : all)
    if (item->attributes.contains(selected_id)) {
      item->state.add(STATE_CURRENT | STATE_CHECKED, 0);
      current = item;
      checked = item;
      restyle(v, item);
      return true;
    }
  if (hosted && all.length()) {
    all[0]->state.add(STATE_CURRENT, 0);
    current = all[0];
    restyle(v, all[0]);
  }
  return true;
}

void select_ctl::detach(view*, element*) {
  current = nullptr;
  checked = nullptr;
  element_ = nullptr;
}

bool select_ctl::get_value(view* v, element*, tool::value& out) {
  element* item = checked.ptr();
  out = item ? item_value(v, item) : tool::value();
  return true;
}

bool select_ctl::set_value(view* v, element* el, const tool::value& val) {
  const bool was = in_change;
  in_change = true;
  element* found = nullptr;
  if (!val.is_undefined()) {
    tool::array<element*> all;
    items(v, all);
    for (element* item : all)
      if (item_value(v, item).equals(val)) {
        found = item;
        break;
      }
  }
  if (found)
    (void)set_current(v, el, found, 0, true);
  else
    (void)clear_selection(v, el, true);
  in_change = was;
  return true;
}

bool select_ctl::value_as_text(view* v, element*, tool::ustring& out) {
  element* item = checked.ptr();
  if (!item) return false;
  out = item->get_text_via_behaviors(v);
  return true;
}

bool select_ctl::current_item(view*, element*, tool::handle<element>& out) {
  out = current.ptr();
  return bool(out);
}

void select_ctl::change_item_state(view* v, element* el, element* item, uint32_t set_low, uint32_t set_high,
                                   uint32_t clear_low, uint32_t clear_high) {
  tool::handle<element> hold(item);
  if ((item->state.low & set_low) != set_low || (item->state.high & set_high) != set_high) {
    if (set_low & STATE_CURRENT) {
      element* old = current.ptr();
      if (old && old != item) {
        old->state.remove(STATE_CURRENT, 0);
        restyle(v, old);
      }
      current = item;
    }
    const bool newly_checked = (set_low & STATE_CHECKED) && !item->state.has_low(STATE_CHECKED);
    item->state.add(set_low, set_high);
    restyle(v, item);
    if (newly_checked) notify_checked(v, el, item, true);
  }
  if ((item->state.low & clear_low) || (item->state.high & clear_high)) {
    const bool unchecking = (clear_low & STATE_CHECKED) && item->state.has_low(STATE_CHECKED);
    item->state.remove(clear_low, clear_high);
    restyle(v, item);
    if (unchecking) notify_checked(v, el, item, false);
    if ((clear_low & STATE_CURRENT) && current.ptr() == item) current = nullptr;
  }
}

bool select_ctl::set_current(view* v, element* el, element* item, int32_t, bool also_select) {
  if (!item) return false;
  tool::handle<element> hold(item);
  const uint32_t bits = STATE_CURRENT | (also_select ? uint32_t(STATE_CHECKED) : 0u);
  if (current.ptr() == item && (item->state.low & bits) == bits) return false;
  if (element* old = current.ptr()) clear_item_state(v, el, old, bits, 0);
  if (also_select)
    if (element* old = checked.ptr()) clear_item_state(v, el, old, bits, 0);
  current = item;
  if (also_select) checked = item;
  // Any other :current below the list goes. Only code other than this
  // list leaves one behind, which the generations tell: a long list is not
  // walked on every move.
  const uint32_t state_generation = current_state_generation(), tree_generation = document::tree_generation();
  element* list = element_.ptr();
  if (list && (state_generation != walked_state_generation || tree_generation != walked_tree_generation)) {
    walked_state_generation = state_generation;
    walked_tree_generation = tree_generation;
    each_below(list, [&](element* other) {
      if (other != item && other->state.has_low(STATE_CURRENT) && is_item(v, other)) {
        other->state.remove(STATE_CURRENT, 0);
        restyle(v, other);
      }
      return true;
    });
  }
  change_item_state(v, el, item, bits, 0, 0, 0);
  current = item;
  v->queue_update(item, 0, 2);
  return true;
}

bool select_ctl::clear_selection(view* v, element* el, bool with_anchor) {
  bool cleared = false;
  const uint32_t bits = selection_bits() | (with_anchor ? uint32_t(STATE_ANCHOR) : 0u);
  tool::array<element*> all;
  items(v, all);
  for (element* item : all)
    if (item->state.has_low(STATE_CURRENT | STATE_CHECKED | STATE_ANCHOR)) {
      clear_item_state(v, el, item, bits, 0);
      cleared = true;
    }
  current = nullptr;
  checked = nullptr;
  return cleared;
}

bool select_ctl::send_changing(view* v, element* el, element* item, int32_t reason) {
  if (in_change) return false;
  return send_event(v, el, item, EVT_ITEM_CHECKED, reason);
}

void select_ctl::notify_change(view* v, element* el, element* item, int32_t reason) {
  if (in_change) return;
  if (send_changing(v, el, item, reason)) return;
  post_event(v, el, el, hosted ? EVT_SELECT_VALUE_CHANGED : EVT_SELECT_STATE_CHANGED, reason, true);
}

void select_ctl::notify_checked(view* v, element* el, element*, bool on) {
  if (in_change) return;
  in_change = true;
  (void)send_event(v, el, el, EVT_ITEM_CHECKED, on ? 1 : 0);
  in_change = false;
}

void select_ctl::notify_selection(view* v, element* el, element*, int32_t) {
  (void)send_event(v, el, el, EVT_SELECT_SELECTION_CHANGED, 0);
}

bool select_ctl::on_item_mouse(view* v, element* el, event& evt, element* item) {
  if (!item) return false;
  const int32_t mode = selection_mode(el);
  switch (evt.cmd()) {
    case MOUSE_MOVE:
      if (item == current.ptr()) return false;
      if (set_current(v, el, item, evt.modifiers(), true)) notify_change(v, el, item, REASON_MOUSE);
      return true;
    case MOUSE_DOWN:
      if (mode == SELECT_MULTIPLE) {
        if (set_current(v, el, item, evt.modifiers() & 3, true)) notify_change(v, el, item, REASON_MOUSE);
        return true;
      }
      if (item == checked.ptr() && mode == SELECT_SINGLE) return true;
      if (set_current(v, el, item, 0, true))
        notify_change(v, el, item, evt.icon_element() ? REASON_MARKER : REASON_MOUSE);
      return true;
    default: return false;
  }
}

bool select_ctl::on_mouse(view* v, element* el, event& evt) {
  if (evt.is_sinking() || !(evt.buttons() & main_button)) return false;
  tool::handle<element> hold(el);
  switch (evt.cmd()) {
    case MOUSE_DOWN:
      v->set_capture(el);
      (void)v->set_focus(el, 1, false);
      (void)on_item_mouse(v, el, evt, item_at(v, evt.get_target()));
      return true;
    case MOUSE_MOVE: {
      if (!el->state.has_low(STATE_PRESSED)) return false;
      element* under = v->element_at(evt.view_position());
      return on_item_mouse(v, el, evt, under && is_within(under, el) ? item_at(v, under) : nullptr);
    }
    case MOUSE_UP:
      if (!el->state.has_low(STATE_PRESSED)) return false;
      v->release_capture(el);
      return on_item_mouse(v, el, evt, item_at(v, evt.get_target()));
    case MOUSE_DCLICK:
      if (!el->state.has_low(STATE_PRESSED)) return false;
      return on_item_mouse(v, el, evt, item_at(v, evt.get_target()));
    default: return false;
  }
}

bool select_ctl::first_letter(view* v, element* el, char16_t c) {
  tool::array<element*> all;
  items(v, all);
  const char16_t wanted = upper(c);
  element* first = nullptr;
  element* after = nullptr;
  bool past_current = current.ptr() == nullptr;
  for (element* item : all) {
    if (!is_value_option(item)) continue;
    if (item == current.ptr()) {
      past_current = true;
      continue;
    }
    tool::ustring text = trimmed_text(v, item);
    if (text.is_empty() || upper(text.chars().start[0]) != wanted) continue;
    if (!first) first = item;
    if (past_current && !after) after = item;
  }
  element* chosen = after ? after : first;
  if (!chosen) return false;
  if (set_current(v, el, chosen, 0, true)) notify_change(v, el, chosen, REASON_KEYBOARD);
  return true;
}

bool select_ctl::on_key(view* v, element* el, event& evt) {
  if (evt.is_sinking()) return false;
  if (evt.cmd() == 2) {  // keypress: a character selects by first letter
    const int32_t c = evt.key_code();
    if (!no_modifiers(evt) || c <= ' ') return false;
    return first_letter(v, el, char16_t(c));
  }
  if (evt.cmd() != 0) return false;
  const bool horizontal = lays_out_horizontally(el);
  int32_t direction = 0;
  switch (evt.key_code()) {
    case KEY_DOWN: direction = horizontal ? NAV_GRID_DOWN : NAV_NEXT; break;
    case KEY_UP: direction = horizontal ? NAV_GRID_UP : NAV_PREVIOUS; break;
    case KEY_RIGHT: direction = horizontal ? NAV_NEXT : NAV_GRID_RIGHT; break;
    case KEY_LEFT: direction = horizontal ? NAV_PREVIOUS : NAV_GRID_LEFT; break;
    case KEY_PAGE_DOWN: direction = NAV_PAGE_DOWN; break;
    case KEY_PAGE_UP: direction = NAV_PAGE_UP; break;
    case KEY_END: direction = NAV_LAST; break;
    case KEY_HOME: direction = NAV_FIRST; break;
    default: return false;
  }
  return navigate(v, el, direction, evt.modifiers(), REASON_KEYBOARD);
}

element* select_ctl::item_after(view* v, element* from) {
  element* list = element_.ptr();
  if (!list) return nullptr;
  for (element* e = next_below(list, from ? from : list); e; e = next_below(list, e))
    if (is_item(v, e)) return e;
  return nullptr;
}

element* select_ctl::item_before(view* v, element* from) {
  element* list = element_.ptr();
  if (!list) return nullptr;
  element* e = from ? prev_below(list, from) : list->last_element_child() ? last_below(list) : nullptr;
  for (; e; e = prev_below(list, e))
    if (is_item(v, e)) return e;
  return nullptr;
}

element* select_ctl::grid_neighbour(view* v, element* from, int32_t direction) {
  element* list = element_.ptr();
  if (!list || !from) return nullptr;
  // The row group holding the item's cell answers its grid position.
  for (element* owner = from->layout_parent(); owner && owner != list; owner = owner->layout_parent()) {
    int32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
    if (!owner->layout_record()->cell_position(*owner, *from, first_row, last_row, first_column, last_column)) continue;
    int32_t rows = 0, columns = 0;
    if (!owner->layout_record()->grid_size(rows, columns)) return nullptr;
    const int32_t dr = direction == NAV_GRID_DOWN ? 1 : direction == NAV_GRID_UP ? -1 : 0;
    const int32_t dc = direction == NAV_GRID_RIGHT ? 1 : direction == NAV_GRID_LEFT ? -1 : 0;
    int32_t r = dr > 0 ? last_row + 1 : dr < 0 ? first_row - 1 : first_row;
    int32_t c = dc > 0 ? last_column + 1 : dc < 0 ? first_column - 1 : first_column;
    // Spanned positions hold no cell of their own: step on to the next one.
    for (; r >= 0 && r < rows && c >= 0 && c < columns; r += dr, c += dc) {
      element* cell = owner->layout_record()->cell_at(r, c);
      if (!cell) {
        if (!dr && !dc) break;
        continue;
      }
      if (is_item(v, cell)) return cell;
      if (element* inside = item_after(v, cell); inside && is_within(inside, cell)) return inside;
    }
    return nullptr;
  }
  return nullptr;
}

bool select_ctl::navigate(view* v, element* el, int32_t direction, int32_t modifiers, int32_t reason) {
  // Moves walk the items from the current one in document order, so a
  // step costs the distance moved, not the list's length. The moves that do
  // not start from it leave it untested (the test reads its style, which
  // the last move left to resolve).
  element* cur = nullptr;
  if (direction != NAV_FIRST && direction != NAV_LAST && direction != NAV_INITIAL) {
    cur = current.ptr();
    if (cur && !owns_item(v, cur)) cur = nullptr;
  }
  element* target = nullptr;
  switch (direction) {
    case NAV_INITIAL: {
      static const int32_t selected_id = attr("selected");
      element* first = item_after(v, nullptr);
      if (!first) return false;
      for (element* item = first; item; item = item_after(v, item))
        if (item->attributes.contains(selected_id)) return set_current(v, el, item, modifiers, true);
      return set_current(v, el, first, modifiers, false);
    }
    case NAV_GRID_RIGHT:
    case NAV_GRID_DOWN:
      target = grid_neighbour(v, cur, direction);
      if (!target) target = cur ? item_after(v, cur) : item_after(v, nullptr);
      break;
    case NAV_GRID_LEFT:
    case NAV_GRID_UP:
      target = grid_neighbour(v, cur, direction);
      if (!target) target = cur ? item_before(v, cur) : item_before(v, nullptr);
      break;
    case NAV_NEXT: target = cur ? item_after(v, cur) : item_after(v, nullptr); break;
    case NAV_PREVIOUS: target = cur ? item_before(v, cur) : item_before(v, nullptr); break;
    case NAV_FIRST: target = item_after(v, nullptr); break;
    case NAV_LAST: target = item_before(v, nullptr); break;
    case NAV_PAGE_DOWN:
    case NAV_PAGE_UP: {
      if (!cur) {
        target = direction > 0 ? item_before(v, nullptr) : item_after(v, nullptr);
        break;
      }
      // In a vertical list the items past the box's far edge are past it
      // all: the walk stops there.
      const bool vertical = !lays_out_horizontally(el);
      if (vertical && page_target_by_rows(v, el, cur, direction, target)) {
        if (target == cur) target = nullptr;
        break;
      }
      const gool::rect box = el->border_box(v, 5);
      const gool::rect from = cur->border_box(v, 5);
      const int32_t height = box.height();
      if (direction > 0) {
        for (element* i = item_after(v, cur); i; i = item_after(v, i)) {
          const gool::rect r = i->border_box(v, 5);
          if (r.top >= box.top && r.bottom <= box.bottom) target = i;
          else if (vertical && r.top >= box.bottom) break;
        }
        if (!target)
          for (element* i = item_after(v, cur); i && !target; i = item_after(v, i))
            if (i->border_box(v, 5).bottom >= from.top + height) target = i;
        if (!target) target = item_before(v, nullptr);
        if (target == cur) target = nullptr;
      } else {
        // The first fully visible item before the current one.
        for (element* i = item_before(v, cur); i; i = item_before(v, i)) {
          const gool::rect r = i->border_box(v, 5);
          if (r.top >= box.top && r.bottom <= box.bottom) target = i;
          else if (vertical && r.top < box.top) break;
        }
        if (!target) {
          // Else the first item at or below the line a box height above
          // the current one's bottom.
          for (element* i = item_before(v, cur); i; i = item_before(v, i)) {
            if (i->border_box(v, 5).top < from.bottom - height) break;
            target = i;
          }
        }
        if (!target) target = item_after(v, nullptr);
        if (target == cur) target = nullptr;
      }
      break;
    }
    default: return false;
  }
  if (!target) return false;
  if (set_current(v, el, target, modifiers, true)) notify_change(v, el, target, reason);
  return true;
}

namespace {

// The screen border boxes of a list's rows from their laid-out positions:
// a child the list places in its own flow stands at the list's content
// origin, less its scroll offset, plus the child's position in the list's
// content (what border_box finds walking up to the screen, once per row).
class list_rows {
 public:
  list_rows(view* v, element* list) : v_(v), list_(list) {
    const gool::point origin = list->screen_pos(v), scroll = list->scroll_offset();
    base_ = gool::point(origin.x - scroll.x, origin.y - scroll.y);
  }
  // The child's box; false when the list does not place it in its flow
  // (positioned, floated, in-line, hidden or owned by the view).
  bool box(element* child, gool::rect& out) const {
    if (child->layout_parent() != list_ || !child->has_own_layout() || child->is_view_owned()) return false;
    // In the flow: its containing block is then its layout parent, the
    // list (which has a layout of its own).
    const style* s = child->used_style_of(v_);
    if (!s || s->box.is_display_none()) return false;
    const int32_t position = effective(s->box.position);
    if (position > position_relative || element::float_code(*s) != 0) return false;
    out = child->border_box(v_, element::space_content).moved(base_.x, base_.y);
    return true;
  }
  // The first child index in [lo, hi) whose box satisfies `reached`, which
  // holds for a suffix of the rows (rows stack down in document order);
  // `hi` when none does. The answer is looked for near the `lo` end (or
  // the `hi` end with `near_end`) first, in steps doubling away from it,
  // then bisected: a page's rows cost a few probes however long the list.
  // False when a probed child is not a placed row.
  template <class F>
  bool first_reaching(int32_t lo, int32_t hi, F&& reached, int32_t& out, bool near_end = false) const {
    // 1 reached, 0 not, -1 no element in [i, hi), -2 not a placed row; `at`
    // is the element probed (the first at or after `i`).
    auto probe = [&](int32_t i, int32_t& at) -> int32_t {
      const tool::array<tool::handle<node>>& kids = list_->children;
      for (at = i; at < hi && !(kids[at] && kids[at]->is_element()); ++at) {}
      if (at == hi) return -1;
      gool::rect r;
      if (!box(static_cast<element*>(kids[at].ptr()), r)) return -2;
      return reached(r) ? 1 : 0;
    };
    int32_t at = 0;
    for (int32_t span = 1; lo < hi; span *= 2) {
      const int32_t i = near_end ? hi - span : lo + span - 1;
      if (near_end ? i <= lo : i >= hi - 1) break;
      const int32_t answer = probe(i, at);
      if (answer == -2) return false;
      if (answer == 1 || answer == -1) {
        hi = near_end ? i : (answer == 1 ? at + 1 : i);
        if (!near_end) break;
      } else {
        lo = at + 1;
        if (near_end) break;
      }
    }
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      const int32_t answer = probe(mid, at);
      if (answer == -2) return false;
      if (answer == 0)
        lo = at + 1;
      else
        hi = mid;  // the first element reaching is the one at `at` or one before `mid`
    }
    out = lo;
    return true;
  }

 private:
  view* v_;
  element* list_;
  gool::point base_;
};

bool fully_inside(const gool::rect& r, const gool::rect& box) { return r.top >= box.top && r.bottom <= box.bottom; }

}  // namespace

bool select_ctl::is_flat(element* el) {
  const uint32_t generation = document::tree_generation();
  if (generation == flat_tree_generation) return flat;
  flat = true;
  for (int32_t i = 0, n = el->children.length(); i < n && flat; ++i) {
    node* c = el->children[i].ptr();
    if (c && c->is_element() && static_cast<element*>(c)->first_element_child()) flat = false;
  }
  flat_tree_generation = generation;
  return flat;
}

bool select_ctl::page_target_by_rows(view* v, element* el, element* cur, int32_t direction, element*& target) {
  // The items are then the list's children, whose boxes stack down in
  // document order: the walk's answers are the rows at the edges a
  // bisection finds, with the walk's own tests applied next to them.
  target = nullptr;
  if (cur->parent_element() != el || !el->has_own_layout() || !is_flat(el)) return false;
  const list_rows rows(v, el);
  gool::rect from;
  if (!rows.box(cur, from)) return false;
  const gool::rect box = el->border_box(v, 5);
  const int32_t height = box.height();
  const int32_t at = cur->node_index(), count = el->children.length();
  // The first element child from index `i` on, or null.
  auto element_from = [&](int32_t i) -> element* {
    for (; i < count; ++i)
      if (node* n = el->children[i].ptr(); n && n->is_element()) return static_cast<element*>(n);
    return nullptr;
  };
  // The first item from child `i` on, before `stop`; null when none.
  auto item_from = [&](int32_t i, element* stop) -> element* {
    for (; i < count; ++i) {
      node* n = el->children[i].ptr();
      if (n == stop) return nullptr;
      if (n && n->is_element() && is_item(v, static_cast<element*>(n))) return static_cast<element*>(n);
    }
    return nullptr;
  };
  int32_t k = 0;
  gool::rect r;
  if (direction > 0) {
    // The last fully visible item after the current one, before the first
    // one wholly past the box's bottom.
    auto past_bottom = [&](const gool::rect& q) { return q.top >= box.bottom && q.bottom > box.bottom; };
    if (!rows.first_reaching(at + 1, count, past_bottom, k)) return false;
    element* past = element_from(k);
    for (element* i = past ? item_before(v, past) : item_before(v, nullptr); i && i != cur; i = item_before(v, i)) {
      if (!rows.box(i, r)) return false;
      if (fully_inside(r, box)) {
        target = i;
        return true;
      }
      if (r.top < box.top) break;
    }
    // Else the first item whose bottom reaches a box height below the
    // current one's top.
    const int32_t y = from.top + height;
    if (!rows.first_reaching(at + 1, count, [&](const gool::rect& q) { return q.bottom >= y; }, k)) return false;
    target = item_from(k, nullptr);
    if (!target) target = item_before(v, nullptr);
    return true;
  }
  // The first fully visible item before the current one, after the last
  // one reaching above the box's top.
  if (!rows.first_reaching(0, at, [&](const gool::rect& q) { return q.top >= box.top; }, k, true)) return false;
  if (element* i = item_from(k, cur)) {
    if (!rows.box(i, r)) return false;
    if (fully_inside(r, box)) {
      target = i;
      return true;
    }
  }
  // Else the first item at or below the line a box height above the
  // current one's bottom.
  const int32_t y = from.bottom - height;
  if (!rows.first_reaching(0, at, [&](const gool::rect& q) { return q.top >= y; }, k, true)) return false;
  target = item_from(k, cur);
  if (!target) target = item_after(v, nullptr);
  return true;
}

bool select_ctl::on_focus(view*, element*, event& evt) { return evt.cmd() == 0 || evt.cmd() == 1; }

bool select_ctl::on_behavior_event(view* v, element* el, event& evt) {
  const uint32_t cmd = evt.cmd();
  if (cmd == EVT_DEFAULT_ACTION && selection_mode(el) == SELECT_SINGLE) {
    element* item = evt.get_target();
    if (!owns_item(v, item)) return false;
    if (set_current(v, el, item, 0, true)) notify_change(v, el, item, REASON_DEFAULT_ACTION);
    return true;
  }
  if (cmd == EVT_ACTIVATE_ITEM && selection_mode(el) == SELECT_SINGLE) {
    element* item = evt.source();
    if (!owns_item(v, item)) return false;
    const bool was = in_change;
    in_change = true;
    (void)set_current(v, el, item, 0, true);
    in_change = was;
    return false;
  }
  if (cmd == EVT_CONTENT_CHANGED) {
    if (element* c = current.ptr(); c && !is_within(c, el)) {
      c->state.remove(STATE_CURRENT, 0);
      current = nullptr;
    }
    if (element* c = checked.ptr(); c && !is_within(c, el)) {
      c->state.remove(STATE_CHECKED, 0);
      checked = nullptr;
    }
  }
  return false;
}

bool select_ctl::on_command(view* v, element* el, event& evt) {
  if (evt.command_name() != u"set-current") return false;
  element* target = evt.get_target();
  element* item = nullptr;
  for (element* e = target; e && e != el && !item; e = e->parent_element())
    if (is_item(v, e) && !is_disabled_element(e)) item = e;
  if (!item) return false;
  if (evt.cmd() == 1) {  // the execute pass selects; the query pass answers supported
    const bool was = in_change;
    in_change = true;
    (void)set_current(v, el, item, 0, true);
    in_change = was;
  }
  evt.set_result(tool::value::from_bool(true));
  return true;
}

namespace {

// One line of the element's text: its line-height over its font.
int32_t line_height_of(view* v, element* el) {
  tool::handle<gool::font> f = tflow::font_of(v, el);
  if (!f) return 0;
  int32_t ascent = f->ascent, descent = f->descent, x_height = 0;
  f->metrics(ascent, descent, x_height);
  const int32_t natural = ascent + descent;
  const style* s = el->used_style_of(v);
  if (!s || !s->character.line_height.is_set()) return natural;
  const length_spec& lh = s->character.line_height;
  if (lh.unit == LU_PERCENT || lh.unit == LU_NUMBER)
    return int32_t(f->size * float(std::max(0, lh.value)) / (lh.unit == LU_PERCENT ? 100000.0f : 1000.0f));
  return length_pixels(v, el, lh, natural, natural, false);
}

select_ctl* select_of(vom_asset_t* self) { return dynamic_cast<select_ctl*>(ctl::from_vom_asset(self)); }

// "options": the element that holds the options, the list itself.
int32_t get_options(vom_asset_t* self, vorlix_value* result) {
  select_ctl* s = select_of(self);
  element* el = s ? s->element_.ptr() : nullptr;
  if (!el) return 0;
  reinterpret_cast<tool::value*>(result)->set_object(el, 0);
  return 1;
}

// "currentOption": the selected item, or null.
int32_t get_current_option(vom_asset_t* self, vorlix_value* result) {
  select_ctl* s = select_of(self);
  if (!s) return 0;
  tool::value& out = *reinterpret_cast<tool::value*>(result);
  if (element* item = s->checked.ptr()) out.set_object(item, 0);
  else out = tool::value::make_null();
  return 1;
}

// Selects the given element of the list, or clears the selection for null,
// raising no event. Anything else (an element outside the list included)
// is refused and changes nothing.
int32_t set_current_option(vom_asset_t* self, const vorlix_value* value) {
  tool::handle<select_ctl> s(select_of(self));
  tool::handle<element> el(s ? s->element_.ptr() : nullptr);
  view* v = el ? el->get_view() : nullptr;
  if (!v) return 0;
  const tool::value& val = *reinterpret_cast<const tool::value*>(value);
  element* item = nullptr;
  if (tool::resource* r = val.get_resource()) {
    if (!r->is_of_type(node::type_tag()) || !static_cast<node*>(r)->is_element()) return 0;
    item = static_cast<element*>(r);
    if (item == el.ptr() || !is_within(item, el.ptr())) return 0;
  } else if (!val.is_null() && !val.is_undefined()) {
    return 0;
  }
  if (item == s->checked.ptr()) return 1;
  tool::handle<element> hold(item);
  const bool was = s->in_change;
  s->in_change = true;
  (void)s->clear_selection(v, el.ptr(), true);
  if (item) (void)s->set_current(v, el.ptr(), item, 0, true);
  s->in_change = was;
  return 1;
}

}  // namespace

const vom_passport_t* select_ctl::om_describe() const {
  // Atoms belong to the calling thread's script runtime.
  thread_local const vom_property_def_t properties[] = {
      {0, vorlix::name_atom("options"), &get_options, nullptr},
      {0, vorlix::name_atom("currentOption"), &get_current_option, &set_current_option},
  };
  thread_local const vom_passport_t passport{vorlix::name_atom("select"), nullptr, 0, properties, 2, nullptr, nullptr, nullptr};
  return &passport;
}

bool select_ctl::intrinsic_width(view* v, element* el, int32_t& out) {
  // The widest child at its max-content width with its own insets, plus
  // room for a vertical scrollbar.
  // The insets are read from the layout record's sides: the boxes would
  // place every item (an in-line item's through its line runs) only to
  // subtract them.
  int32_t widest = 0;
  for (const tool::handle<node>& n : el->children) {
    if (!n || !n->is_element()) continue;
    element* child = static_cast<element*>(n.ptr());
    const int32_t width = child->max_content_width(v);
    const layout_data* ld = child->layout_record();
    const int32_t insets = ld->margin[0] + ld->margin[2] + ld->border[0] + ld->border[2] + ld->padding_outside[0] +
                           ld->padding_outside[2];
    widest = std::max(widest, width + std::max(0, insets));
  }
  // Kind 19 of the window's metrics: the vertical scroll bar's width.
  out = widest + (v ? v->system_metric(19) : 0);
  return widest > 0;
}

bool select_ctl::intrinsic_height(view* v, element* el, int32_t, int32_t& out) {
  element* size_holder = el->tag_id() == known::tag_popup && hosted ? owner_element(el) : el;
  int32_t rows = default_rows;
  double given = 0;
  if (attribute_number(size_holder, attr("size"), given)) rows = int32_t(given);
  if (rows <= 0) return false;
  // Rows of the first item's height; an empty list counts lines.
  element* first = item_after(v, nullptr);
  out = rows * (first ? first->margin_box(v, 0).height() : line_height_of(v, el));
  if (out <= 0) return false;
  // A dropdown's list: at least as high as the dropdown, at most two fifths
  // of the monitor's work area left beside it.
  if (hosted && v) {
    element* host = owner_element(el);
    const int32_t host_height = host && host != el ? host->border_box(v, 0).height() : 0;
    const gool::rect work = v->monitor_rect();
    if (host_height > 0 && work.height() > 0) {
      const int32_t bound = (work.height() - host_height) * 2 / 5;
      out = host_height < bound ? std::clamp(out, host_height, bound) : host_height;
    }
  }
  return true;
}

void select_ctl::check_values(view* v, element* el, const tool::value& val) {
  auto check = [&](const tool::value& wanted) {
    each_below(el, [&](element* e) {
      if (is_value_option(e) && item_value(v, e).equals(wanted)) change_item_state(v, el, e, STATE_CHECKED, 0, 0, 0);
      return true;
    });
  };
  if (const tool::value list = list_of(val); list.is_array())
    for (const tool::value& item : list.elements()) check(item);
  else if (!val.is_undefined())
    check(val);
}

void select_ctl::attach_selected(view* v, element* el, uint32_t every, uint32_t first) {
  element_ = el;
  current = nullptr;
  checked = nullptr;
  converter = value_kind_of(el);
  tool::array<element*> all;
  items(v, all);
  static const int32_t selected_id = attr("selected");
  for (element* item : all)
    if (item->attributes.contains(selected_id)) {
      item->state.add(every | (current ? 0u : first), 0);
      if (!current) current = item;
      restyle(v, item);
    }
}

// ---- select-multiple ----

bool select_multiple_ctl::attach(view* v, element* el) {
  attach_selected(v, el, STATE_CURRENT | STATE_CHECKED, 0);
  return true;
}

bool select_multiple_ctl::get_value(view* v, element* el, tool::value& out) {
  out = tool::value::make_array(0);
  each_below(el, [&](element* e) {
    if (is_value_option(e) && e->state.has_low(STATE_CHECKED)) out.push(item_value(v, e));
    return true;
  });
  return true;
}

bool select_multiple_ctl::set_value(view* v, element* el, const tool::value& val) {
  const bool was = in_change;
  in_change = true;
  if (element* c = current.ptr()) clear_item_state(v, el, c, STATE_CURRENT, 0);
  (void)clear_selection(v, el, true);
  check_values(v, el, val);
  in_change = was;
  return true;
}

bool select_multiple_ctl::set_current(view* v, element* el, element* item, int32_t modifiers, bool also_select) {
  if (!item) return false;
  tool::handle<element> hold(item);
  const bool ctrl = modifiers & MOD_CTRL;
  const bool shift = modifiers & MOD_SHIFT;
  if (ctrl && !shift) {
    if (item->state.has_low(STATE_CHECKED))
      clear_item_state(v, el, item, STATE_CHECKED, 0);
    else
      change_item_state(v, el, item, STATE_CHECKED, 0, 0, 0);
    tool::array<element*> all;
    items(v, all);
    for (element* other : all)
      if (other != item) clear_item_state(v, el, other, STATE_ANCHOR, 0);
    change_item_state(v, el, item, STATE_CURRENT | STATE_ANCHOR, 0, 0, 0);
  } else if (shift) {
    tool::array<element*> all;
    items(v, all);
    element* anchor = nullptr;
    for (element* other : all)
      if (other->state.has_low(STATE_ANCHOR)) anchor = other;
    if (!ctrl) (void)clear_selection(v, el, false);
    if (anchor) {
      int32_t a = -1, b = -1;
      for (int32_t i = 0; i < all.length(); ++i) {
        if (all[i] == anchor) a = i;
        if (all[i] == item) b = i;
      }
      if (a > b) std::swap(a, b);
      for (int32_t i = a; i >= 0 && i <= b; ++i) change_item_state(v, el, all[i], STATE_CHECKED, 0, 0, 0);
      change_item_state(v, el, item, STATE_CURRENT, 0, 0, 0);
    } else {
      change_item_state(v, el, item, STATE_CURRENT, 0, STATE_CHECKED, 0);
    }
  } else {
    (void)clear_selection(v, el, true);
    change_item_state(v, el, item, STATE_ANCHOR | (also_select ? uint32_t(STATE_CHECKED) : 0u) | STATE_CURRENT, 0, 0, 0);
  }
  current = item;
  checked = item;
  v->queue_update(item, 0, 2);
  return true;
}

// ---- select-checkmarks ----

bool select_checkmarks_ctl::attach(view* v, element* el) {
  attach_selected(v, el, STATE_CHECKED, STATE_CURRENT);
  return true;
}

bool select_checkmarks_ctl::set_current(view* v, element* el, element* item, int32_t modifiers, bool) {
  return select_ctl::set_current(v, el, item, modifiers, false);
}

void select_checkmarks_ctl::toggle_item(view* v, element* el, element* item, int32_t reason) {
  if (!item) return;
  if (item->state.has_low(STATE_CHECKED))
    change_item_state(v, el, item, STATE_UNCHECKED, 0, STATE_CHECKED, 0);
  else
    change_item_state(v, el, item, STATE_CHECKED, 0, STATE_UNCHECKED, 0);
  notify_change(v, el, item, reason);
}

bool select_checkmarks_ctl::on_item_mouse(view* v, element* el, event& evt, element* item) {
  if (evt.cmd() == MOUSE_UP && item && evt.icon_element() == item) toggle_item(v, el, item, REASON_MARKER);
  return select_ctl::on_item_mouse(v, el, evt, item);
}

bool select_checkmarks_ctl::on_key(view* v, element* el, event& evt) {
  if (!evt.is_sinking() && evt.cmd() == 0) {
    if (evt.key_code() == KEY_SPACE && no_modifiers(evt) && current) {
      toggle_item(v, el, current.ptr(), REASON_KEYBOARD);
      return true;
    }
    if (evt.key_code() == KEY_A && (evt.modifiers() & ~MOD_EXTENDED) == MOD_CTRL) {
      tool::array<element*> all;
      items(v, all);
      if (all.is_empty()) return true;
      const bool check = !all[0]->state.has_low(STATE_CHECKED);
      for (element* item : all)
        if (check)
          change_item_state(v, el, item, STATE_CHECKED, 0, STATE_UNCHECKED, 0);
        else
          change_item_state(v, el, item, STATE_UNCHECKED, 0, STATE_CHECKED, 0);
      return true;
    }
  }
  return select_ctl::on_key(v, el, evt);
}

void select_checkmarks_ctl::notify_change(view* v, element* el, element* item, int32_t reason) {
  if (in_change) return;
  post_event(v, el, item, EVT_CHECKMARK_CLICK, reason);
}

void select_ctl::move_next_quietly(view* v, element* el) {
  const bool was = in_change;
  in_change = true;
  (void)navigate(v, el, NAV_NEXT, 0, REASON_MOUSE);
  in_change = was;
}

void register_select_behaviors() {
  register_one<select_ctl>("select");
  register_one<select_multiple_ctl>("select-multiple");
  register_one<select_checkmarks_ctl>("select-checkmarks");
}

}  // namespace html::behavior
