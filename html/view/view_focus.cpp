// The focus: a change with its sequence of focus events, delegation through
// "for"/"at", the tab order and focus navigation, the focus scope, and the
// focus a disabled or inactive window remembers.

#include <algorithm>

#include "html/css/selector_query.h"
#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/names.h"
#include "html/dom/tree_helpers.h"
#include "html/dom/view.h"
#include "html/view/edit_commit.h"

namespace html {

namespace {

enum focus_code : uint32_t { focus_out = 0, focus_in = 1, focus_gained = 2, focus_blur = 3, focus_request = 4, navigation_request = 5 };
enum : int32_t { nav_next = 0, nav_prior = 1, nav_first = 2, nav_last = 3, nav_first_on_activation = 8, nav_last_alt = 9 };
constexpr int32_t no_tab_index = int32_t(0x80000000u);
constexpr int32_t auto_tab_index = int32_t(0x80000001u);
// Longest walk up through popups and parents (popups may chain).
constexpr int32_t max_focus_walk = 4096;
constexpr int32_t max_nested_changes = 32;
// The element being told it loses the focus, and the nesting of changes
// made from inside focus events (view thread only).
thread_local element* leaving_element = nullptr;
thread_local int32_t change_depth = 0;

bool tri_is_set(int32_t tri) { return tri != 0 && tri != -1 && tri != tri_unset; }

bool attached_here(view* v, element* el) { return el && el->get_document() && el->get_view() == v; }

// The focus events that travel past the target: all but focus and blur.
bool focus_bubbles(const event_focus& evt) {
  const uint32_t c = evt.cmd();
  return c == focus_out || c == focus_in || c == navigation_request;
}

// Sinking pass from the top down to `target`, then bubbling up to `stop`
// (exclusive); events that do not bubble visit the target only.
void focus_passes(view* v, element* target, element* stop, event_focus& evt) {
  tool::array<tool::handle<element>> chain;
  if (focus_bubbles(evt)) {
    for (element* e = target; e && e != stop && e->get_view() == v; e = e->owner_or_parent(v))
      chain.push(tool::handle<element>(e));
  } else {
    chain.push(tool::handle<element>(target));
  }
  evt.type |= event_sinking;
  for (int32_t i = chain.length() - 1; i >= 0; --i)
    if (chain[i]->get_view() == v && v->element_focus_default(chain[i].ptr(), evt)) evt.type |= event_handled;
  evt.type &= ~event_sinking;
  for (int32_t i = 0; i < chain.length(); ++i) {
    if (chain[i]->get_view() != v) break;
    if (v->element_focus_default(chain[i].ptr(), evt)) evt.type |= event_handled;
  }
}

void to_view_behaviors(view* v, event_focus& evt) {
  element* doc = v->get_document();
  for (tool::handle<ctl> b = v->view_behaviors, after = next_of(b); b; b = after, after = next_of(b))
    if ((b->subscription & ctl::HANDLE_FOCUS) && b->on_focus(v, doc, evt)) evt.type |= event_handled;
}

tool::ustring attribute_text(element* el, const char* name) {
  tool::ustring out;
  (void)el->attributes.try_get(attribute_id(name), out);
  return out;
}

}  // namespace

bool view::send_focus_event(element* target, event_focus& evt, bool first_enabled) {
  tool::handle<view> hold(this);
  tool::handle<element> to(target);
  if (first_enabled) {
    to = element::first_enabled_in_chain(this, target);
    if (!to) return false;
  }
  evt.type |= event_sinking;
  if (on_view_event(EVENT_GROUP_FOCUS, evt)) evt.type |= event_handled;
  to_view_behaviors(this, evt);
  evt.type &= ~event_sinking;
  if (to) focus_passes(this, to.ptr(), nullptr, evt);
  to_view_behaviors(this, evt);
  if (on_view_event(EVENT_GROUP_FOCUS, evt)) evt.type |= event_handled;
  return evt.is_handled();
}

bool view::send_focus_in_scope(element* target, event_focus& evt) {
  element* scope = focus_scope.ptr();
  const bool bubbles = focus_bubbles(evt);
  if (scope && bubbles && target && !target->is_descendant_of(scope, true) && send_focus_event(scope, evt, true))
    return true;
  return send_focus_event(target, evt, bubbles);
}

bool view::set_focus(element* el, int32_t cause, bool request) {
  const int32_t saved = in_set_focus;
  in_set_focus = 1;
  const bool result = change_focus(el, cause, request);
  in_set_focus = saved;
  return result;
}

namespace {

bool change_focus_step(view* v, element* el, int32_t cause, bool request) {
  tool::handle<view> hold_view(v);
  tool::handle<element> e(el);
  if (e && e == v->focus.ptr() && e->state.has_low(STATE_FOCUS)) return true;
  if (e && !attached_here(v, e.ptr())) return true;
  if (!v->is_window_enabled()) {
    v->last_focus = e.ptr();
    return false;
  }
  v->update(false);
  tool::handle<element> old(v->focus.ptr());
  if (old && !attached_here(v, old.ptr())) {
    v->focus = nullptr;
    old = nullptr;
  }
  const bool asked = bool(e);
  if (e) {
    event_focus req(e.ptr(), old.ptr(), focus_request, cause, request ? 1 : 0);
    if (v->send_focus_in_scope(e.ptr(), req)) {
      if (req.type & event_cancelled) return true;
      if (req.target && req.target.ptr() != e.ptr()) e = req.target;
      v->focus_redirected = 1;
    }
    element* delegated = v->focus_target_for(e.ptr());
    if (delegated != e.ptr()) {
      e = delegated;
      v->focus_redirected = 1;
    }
  }
  if (e && !e->is_document()) {
    element* walk = e.ptr();
    for (int32_t guard = 0; walk && !walk->focus_tab_index(v); ++guard)
      walk = guard < max_focus_walk ? (v->has_shown_popup(walk) ? v->popup_anchor_of(walk) : walk->parent_element()) : nullptr;
    e = walk;
  }
  if (e && e == old && !request) {
    if (!e->state.has_low(STATE_FOCUS)) (void)e->set_focus_state(v, cause == 2 || cause == 3);
    return true;
  }
  if (asked && !e) {
    if (old) return true;
    e = v->root.ptr();
  }
  element* stop = e && old ? static_cast<element*>(common_view_ancestor(e.ptr(), old.ptr(), v)) : nullptr;
  // A focusout handler may move the focus itself: the nested change does
  // not tell the leaving element again.
  // An edit in the element losing the focus is committed before it hears so.
  if (old && old->get_view()) commit_edit(v, old.ptr(), true);
  if (old && old->get_view() && old.ptr() != leaving_element) {
    element* saved = leaving_element;
    leaving_element = old.ptr();
    event_focus out(old.ptr(), e.ptr(), focus_out, cause, request ? 1 : 0);
    focus_passes(v, old.ptr(), stop, out);
    leaving_element = saved;
    if ((out.type & event_cancelled) || v->focus.ptr() != old.ptr()) return true;
  }
  v->focus = e.ptr();
  const bool editing_now = e && e->has_editing_behavior(0);
  const bool editing_before = old && old->has_editing_behavior(0);
  if (editing_now != editing_before && e) v->notify_host_text(e.ptr(), tool::value::from_bool(editing_now));
  v->close_popup_on_blur(old.ptr(), false);
  if (e) {
    event_focus in(v->focus.ptr(), old.ptr(), focus_in, cause, request ? 1 : 0);
    if (in.target) focus_passes(v, in.target.ptr(), stop, in);
    if (v->focus.ptr() != v->last_focus.ptr() && !e->state.has_low(STATE_POPUP)) v->queue_update(e.ptr(), 0, 0);
    v->last_focus = v->focus.ptr();
    v->close_popup_on_blur(e.ptr(), true);
  }
  if (old) {
    event_focus blur(old.ptr(), e.ptr(), focus_blur, cause, request ? 1 : 0);
    (void)v->send_focus_in_scope(old.ptr(), blur);
    (void)old->clear_focus_state(v);
  }
  bool wants_text = false;
  if (element* now = v->focus.ptr()) {
    event_focus gained(now, old.ptr(), focus_gained, cause, request ? 1 : 0);
    (void)v->send_focus_in_scope(now, gained);
    wants_text = !(gained.type & event_cancelled) && gained.answer != 0;
  }
  v->set_ime_enabled(wants_text);
  return true;
}

}  // namespace

bool view::change_focus(element* el, int32_t cause, bool request) {
  // Handlers that keep moving the focus from inside its events end here.
  if (change_depth >= max_nested_changes) return false;
  ++change_depth;
  const bool result = change_focus_step(this, el, cause, request);
  --change_depth;
  return result;
}

void view::close_popup_on_blur(element* el, bool keep) {
  if (keep || !el) return;
  // A popup lies in the element it is anchored at.
  int32_t guard = 0;
  for (element* f = focus.ptr(); f && guard < max_focus_walk; ++guard) {
    if (f == el) return;
    f = has_shown_popup(f) ? popup_anchor_of(f) : f->owner_or_parent(this);
  }
  close_if_popup_shown(false, el);
}

element* view::focus_target_for(element* el) {
  if (!el) return el;
  const tool::ustring selector = attribute_text(el, "for");
  if (selector.is_empty()) return el;
  element* scope = nullptr;
  const tool::ustring at = attribute_text(el, "at");
  if (!at.is_empty()) scope = closest(el, at.chars(), 0x7FFFFFFF);
  else scope = el->get_document();
  if (!scope) return el;
  element* found = find_first_element(this, scope, false, false, selector.chars());
  return found ? found : el;
}

element* view::next_in_tab_order(int32_t command, element* from, bool& wrapped) {
  wrapped = false;
  if (!from) from = focus.ptr();
  element* top = focus_scope.ptr();
  if (!top) top = root.ptr();
  if (!top) return nullptr;
  struct entry {
    element* el;
    int32_t key;
    int32_t position;
  };
  tool::array<entry> list;
  // Document order with an explicit stack: trees may be very deep.
  tool::array<element*> stack;
  stack.push(top);
  int32_t position = 0;
  while (!stack.is_empty()) {
    element* x = stack.pop();
    if (x != top) {
      const int32_t t = x->tab_index();
      if (t != no_tab_index && (t == auto_tab_index || t >= 0) && x->focus_tab_index(this) &&
          x->is_visible_chain(this, nullptr))
        list.push(entry{x, t > 0 && t != auto_tab_index ? t : 0x7FFFFFFF, ++position});
    }
    const bool enter = x->state.has_low(STATE_POPUP) || x->is_visible_chain(this, nullptr);
    if (!enter || x->is_editable()) continue;
    for (int32_t i = x->children.length() - 1; i >= 0; --i) {
      node* n = x->children[i].ptr();
      if (n && n->is_element()) stack.push(static_cast<element*>(n));
    }
  }
  if (list.is_empty()) list.push(entry{top, 0, 0});
  std::stable_sort(list.begin(), list.end(), [](const entry& a, const entry& b) {
    return a.key != b.key ? a.key < b.key : a.position < b.position;
  });
  // Never empty here: the list holds at least `top`.
  const tool::slice<entry> order = list.as_slice();
  const int32_t n = int32_t(order.size());
  int32_t i = -1;
  for (int32_t k = 0; k < n; ++k)
    if (order[k].el == from) i = k;
  element* const first = order[0].el;
  element* const last = order[n - 1].el;
  switch (command) {
    case nav_next:
      if (i < 0) return first;
      if (i + 1 < n) return order[i + 1].el;
      wrapped = true;
      return focus_wraps() ? first : nullptr;
    case nav_prior:
      if (i < 0) return last;
      if (i > 0) return order[i - 1].el;
      wrapped = true;
      return focus_wraps() ? last : nullptr;
    case nav_first:
    case nav_first_on_activation: return first;
    case nav_last:
    case nav_last_alt: return last;
    default: return i >= 0 ? from : nullptr;
  }
}

bool view::focus_navigate(int32_t command) {
  tool::handle<view> hold(this);
  bool wrapped = false;
  tool::handle<element> next(next_in_tab_order(command, nullptr, wrapped));
  event_focus nav(focus.ptr(), next.ptr(), navigation_request, command | (wrapped ? 0x8000 : 0), 0);
  if (send_focus_in_scope(next.ptr(), nav)) return false;
  int32_t cause = 0;
  switch (command) {
    case nav_next: case nav_first: cause = 2; break;
    case nav_prior: case nav_last: cause = 3; break;
    default: break;
  }
  if (wrapped && (command == nav_next || command == nav_prior) && focus_leaves_view(command == nav_next)) return true;
  if (next.ptr() != focus.ptr()) return set_focus(next.ptr(), cause, false);
  return false;
}

bool view::on_view_focus(bool gained) {
  tool::handle<view> hold(this);
  if (gained) {
    if (tri_is_set(in_set_focus)) return true;
    tool::handle<element> remembered(last_focus.ptr());
    if (remembered && !attached_here(this, remembered.ptr())) remembered = nullptr;
    tool::handle<event_focus> notice;
    if (!remembered) {
      if (get_media_kind() == 2 && root)
        remembered = find_first_element(this, root.ptr(), false, false, tool::wchars(u"[role='default-button']"));
      if (!remembered) {
        (void)focus_navigate(nav_first_on_activation);
        notice = new event_focus(focus.ptr(), nullptr, focus_in, 0, 1);
      }
    }
    if (!notice) {
      (void)set_focus(remembered.ptr(), 0, false);
      notice = new event_focus(focus.ptr(), remembered.ptr(), focus_in, 0, 1);
    }
    to_view_behaviors(this, *notice);
    return true;
  }
  (void)set_focus(nullptr, 0, true);
  event_focus notice(focus.ptr(), last_focus.ptr(), focus_out, 0, 1);
  to_view_behaviors(this, notice);
  return true;
}

void view::enable_window(bool enable) {
  if (enable) {
    window_disabled = 0;
    if (element* remembered = last_focus.ptr()) (void)set_focus(remembered, 0, true);
  } else {
    window_disabled = 1;
  }
}

bool view::is_window_enabled() const { return !tri_is_set(window_disabled); }

}  // namespace html
