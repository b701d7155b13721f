// Setting and clearing an element's UI state bits with their consequences.

#include "html/dom/ctl.h"
#include "html/dom/disabled_state.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/state_generation.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/values/eval_vm.h"

namespace html {

namespace {

// Only these bits of the high word take part when states are compared.
constexpr uint32_t compared_high = STATE2_STORED_MASK;
// The current (checked) bit whose siblings hold it one at a time.
constexpr uint32_t exclusive_checked = STATE_CURRENT;

// The changed set of a request: expanded and collapsed change together, and
// so do checked and unchecked.
uint32_t changed_low(uint32_t low) {
  if (low & (STATE_EXPANDED | STATE_COLLAPSED)) low |= STATE_EXPANDED | STATE_COLLAPSED;
  if (low & (STATE_CHECKED | STATE_UNCHECKED)) low |= STATE_CHECKED | STATE_UNCHECKED;
  return low;
}

// True when the element's used style (resolved first when stale) assigns
// the style attribute "-disabled" a true value: the style engine's truth
// test, with the words "false" and "0" and empty text read as false (a
// sheet's `attr(-disabled): false` keeps the word).
bool style_disables(view* v, const element* el) {
  static const int32_t disabled_id = attribute_id("-disabled");
  const style* s = el->used_style_of(v);
  tool::value assigned;
  if (!s || !s->attribute_assignments.try_get(disabled_id, assigned)) return false;
  if (assigned.is_string()) {
    const tool::ustring text = assigned.get_string();
    return !(text.is_empty() || text == u"false" || text == u"0");
  }
  return tool::eval::is_true(assigned);
}

// When a style rule tested a changed bit on the element: repaints its
// nearest block and queues it for a refresh, and restyles the later
// siblings that sibling selectors made depend on it.
void restyle_for_state(view* v, element* el, uint32_t changed_low, uint32_t changed_high) {
  if (!el->style_depends_on_state(changed_low, changed_high)) return;
  element* block = el->nearest_block(true);
  if (!block) block = el;
  v->refresh_element(block);
  v->add_to_update(block, 1);
  // An inline element between blocks lies in an anonymous block that is
  // not its parent: restyling that block does not reach it.
  if (block != el && !el->is_descendant_of(block, false)) v->add_to_update(el, 1);
  el->restyle_dependent_siblings(v);
}

// Sends `evt`'s kind with `reason` to the element and every descendant, each
// to its default behavior handling, in document order (an explicit stack:
// trees may be deep).
void send_to_subtree(view* v, element* top, uint32_t cmd, int32_t reason, bool drop_styles) {
  tool::array<tool::handle<element>> stack;
  stack.push(tool::handle<element>(top));
  while (!stack.is_empty()) {
    tool::handle<element> el = stack.pop();
    if (drop_styles) el->drop_style();
    event_behavior evt(el.ptr(), el.ptr(), cmd, reason);
    el->on_behavior_event_default(v, evt);
    for (int32_t i = el->children.length() - 1; i >= 0; --i) {
      node* n = el->children[i].ptr();
      if (n && n->is_element()) stack.push(tool::handle<element>(static_cast<element*>(n)));
    }
  }
}

// The descendants' cached disabled and read-only answers of their parents
// go stale with the element's own bits; the next reads compute them again.
void drop_inherited_caches(element* el) {
  tool::array<element*> stack;
  stack.push(el);
  while (!stack.is_empty()) {
    element* e = stack.pop();
    for (const auto& n : e->children)
      if (n && n->is_element()) {
        auto* child = static_cast<element*>(n.ptr());
        child->flags &= ~EF_INHERITED_CACHED;
        stack.push(child);
      }
  }
}

void propagate_disabled(view* v, element* el, bool on) {
  drop_inherited_caches(el);
  v->refresh_element(el);
  tool::handle<element> hold(el);
  tool::weak_handle<view> weak_view(v);
  // FIXME: an element that owns a native window enables or disables it too.
  v->post_call([hold, weak_view, on] {
    if (view* now = weak_view.ptr()) send_to_subtree(now, hold.ptr(), BEHAVIOR_DISABLED_STATUS_CHANGED, on ? 1 : 0, true);
  });
}

void propagate_readonly(view* v, element* el, bool on) {
  drop_inherited_caches(el);
  send_to_subtree(v, el, BEHAVIOR_READONLY_STATUS_CHANGED, on ? 1 : 0, false);
}

}  // namespace

namespace {
thread_local uint32_t current_generation = 0;
}  // namespace

uint32_t current_state_generation() { return current_generation; }
void note_current_state_change() { ++current_generation; }

bool element::set_state(view* v, uint32_t low, uint32_t high) {
  if ((state.low & low) || (state.high & high & compared_high)) return true;
  if (low & STATE_CURRENT) note_current_state_change();
  if (low & (STATE_EXPANDED | STATE_COLLAPSED))
    if (v) v->add_to_update(this, 5);
  const uint32_t changed = changed_low(low);
  tool::handle<element> hold(this);
  if ((low & exclusive_checked) && v) {
    if (element* parent = layout_parent()) {
      tool::array<tool::handle<node>> siblings;
      parent->nodes_with_generated(siblings);
      for (const auto& n : siblings)
        if (n && n.ptr() != this && n->is_element()) {
          auto* sibling = static_cast<element*>(n.ptr());
          if (sibling->state.has_low(exclusive_checked)) sibling->clear_state(v, exclusive_checked, 0);
        }
    }
    event_behavior evt(this, this, BEHAVIOR_CHECKED_SIBLING, 0);
    v->post_event(evt, true);
  }
  if ((low & STATE_DISABLED) && v && layout_parent()) {
    element* focused = v->get_focus();
    if (focused && focused->is_descendant_of(this, true)) v->move_focus_out_of(this);
  }
  style_ref keep = used_style;
  state.add(low, high);
  if (!v || !get_document()) return false;
  restyle_for_state(v, this, changed, high);
  if (low & STATE_DISABLED) propagate_disabled(v, this, true);
  if (low & STATE_READONLY) propagate_readonly(v, this, true);
  return true;
}

bool element::clear_state(view* v, uint32_t low, uint32_t high) {
  if (!v || !get_document()) {
    state.remove(low, high);
    return false;
  }
  if ((high & STATE2_OWNS_FOCUS) && this == static_cast<element*>(v->get_document()) && v->is_active())
    high &= ~STATE2_OWNS_FOCUS;
  if ((low & STATE_OWNS_POPUP) && v->popup_of_anchor(this)) low &= ~STATE_OWNS_POPUP;
  if (!(state.low & low) && !(state.high & high & compared_high)) return true;
  tool::handle<element> hold(this);
  if ((low & STATE_POPUP) && state.has_low(STATE_POPUP)) {
    v->close_popup(this);
    if (low == STATE_POPUP && high == 0) return true;
  }
  restyle_for_state(v, this, changed_low(low), high);
  const bool was_disabled = state.has_low(STATE_DISABLED);
  const bool was_readonly = state.has_low(STATE_READONLY);
  state.remove(low, high);
  if ((low & STATE_DISABLED) && was_disabled) propagate_disabled(v, this, false);
  if ((low & STATE_READONLY) && was_readonly) propagate_readonly(v, this, false);
  return true;
}

bool element::set_state_via_behaviors(view* v, uint32_t low, uint32_t high) {
  if (!low && !high) return false;
  if (!v) {
    state.add(low, high);
    return false;
  }
  if (low & STATE_FOCUS) {
    v->set_focus(this, 0, false);
    low &= ~STATE_FOCUS;
    if (!low && !high) return true;
  }
  if (low & (STATE_CURRENT | STATE_CHECKED))
    for (tool::handle<element> e(this); e; e = e->layout_parent())
      for (tool::handle<ctl> b = e->behaviors, after = next_of(b); b; b = after, after = next_of(b))
        if (b->set_state(v, this, low, high)) return true;
  return set_state(v, low, high);
}

bool element::clear_state_via_behaviors(view* v, uint32_t low, uint32_t high) {
  if (!low && !high) return false;
  if (!v) {
    state.remove(low, high);
    return false;
  }
  if (low & (STATE_CURRENT | STATE_CHECKED))
    for (tool::handle<element> e(this); e; e = e->layout_parent())
      for (tool::handle<ctl> b = e->behaviors, after = next_of(b); b; b = after, after = next_of(b))
        if (b->clear_state(v, this, low, high)) return true;
  return clear_state(v, low, high);
}

bool element::set_focus_state(view* v, bool from_keyboard) {
  state.add(STATE_FOCUS | (from_keyboard ? uint32_t(STATE_TAB_FOCUS) : 0u), 0);
  if (!v || !get_document()) return false;
  v->request_restyle(this);
  return true;
}

bool element::clear_focus_state(view* v) {
  state.remove(STATE_FOCUS | STATE_TAB_FOCUS, 0);
  if (!v || !get_document()) return false;
  v->request_restyle(this);
  return true;
}

element* element::first_enabled_in_chain(view* v, element* el) {
  tool::array<element*> chain;
  for (element* e = el; e; e = e->owner_or_parent(v)) chain.push(e);
  tool::array<bool> disabled;
  if (!disabled.size(chain.length())) return nullptr;
  disabled_in_chain_each(chain.begin(), chain.length(), disabled.begin());
  element* answer = nullptr;
  for (int32_t i = 0; i < chain.length(); ++i) {
    element* e = chain[i];
    if (disabled[i] || style_disables(v, e)) answer = nullptr;
    else if (!answer) answer = e;
  }
  return answer;
}

bool element::can_take_focus(view* v) {
  element* focused = v ? v->get_focus() : nullptr;
  if (focused && focused->is_descendant_of(this, true)) return true;
  // A vertically scrolling container above takes the keys instead.
  for (element* a = owner_or_parent(v); a; a = a->owner_or_parent(v))
    if (a->has_vscrollbar()) return false;
  return true;
}

}  // namespace html
