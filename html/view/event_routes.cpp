#include "html/view/event_routes.h"

#include <vector>

namespace html {

namespace {

void mark(event& evt, bool handled) {
  if (handled) evt.type |= event_handled;
}

// Offers the event to every behavior of the view's chain that subscribes to
// `group`, in chain order, holding the current and the next link so that a
// handler may detach behaviors during the walk.
template <typename Event, typename Target, typename Ask>
void offer_to_behaviors(event_view& view, uint32_t group, Event& evt, Target* target, Ask ask) {
  tool::handle<view_behavior> b(view.first_behavior());
  while (b) {
    tool::handle<view_behavior> next = b->next;
    if (b->subscriptions & group) mark(evt, ask(*b, view, target, evt));
    b = next;
  }
}

bool ask_key(view_behavior& b, event_view& v, event_element* t, key_event& e) { return b.on_key(v, t, e); }
bool ask_mouse(view_behavior& b, event_view& v, event_element* t, mouse_event& e) {
  return b.on_mouse(v, t, e);
}

}  // namespace

void key_route::run_default(event_element* el, key_event& evt) {
  if (el->on_key_default(*view_, evt)) {
    evt.type |= event_handled;
    if (!first_handler_) first_handler_ = el;
  }
}

void key_route::offer_to_view_handlers(event_element* target, key_event& evt, bool view_first) {
  if (view_first) mark(evt, view_->on_key(*view_, target, evt));
  offer_to_behaviors(*view_, view_behavior::subscribes_keys, evt, target, ask_key);
  if (!view_first) mark(evt, view_->on_key(*view_, target, evt));
}

bool key_route::send_with_event_root(event_element* target, key_event& evt) {
  tool::handle<event_view> hold(view_);
  tool::handle<event_element> root(view_->event_root());
  if (root && evt.bubbles()) {
    bool inside = target && target->is_descendant_of(root.ptr(), true);
    if (!inside && send(root.ptr(), evt, evt.bubbles())) return true;
  }
  return send(target, evt, evt.bubbles());
}

bool key_route::send(event_element* given, key_event& evt, bool find_enabled) {
  tool::handle<event_element> target(given);
  if (target && find_enabled) {
    target = target->first_enabled_in_chain();
    if (!target) return false;
  }
  evt.type |= event_sinking;
  offer_to_view_handlers(target.ptr(), evt, true);

  if (target) {
    if (target->get_view() == view_) {
      if (evt.bubbles()) sink(target->owner_element(), evt);
      if (target->get_view() == view_) run_default(target.ptr(), evt);
    }
    evt.type &= ~event_sinking;
    bubble(target.ptr(), evt);
  } else {
    evt.type &= ~event_sinking;
  }

  offer_to_view_handlers(target.ptr(), evt, false);
  return evt.is_handled();
}

uint32_t key_route::sink(event_element* el, key_event& evt) {
  if (!el || el->get_view() != view_) return 0;
  if (!evt.bubbles()) {
    tool::handle<event_element> hold(el);
    run_default(el, evt);
    return evt.type & event_handled;
  }
  // The outermost element runs first. The chain is gathered up front (an
  // explicit list rather than recursion: documents may nest deeply) and
  // ends at the top or at the first element of another view.
  std::vector<tool::handle<event_element>> chain;
  for (event_element* e = el; e && e->get_view() == view_; e = e->owner_element()) chain.emplace_back(e);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    if ((*it)->get_view() == view_) run_default(it->ptr(), evt);
  return evt.type & event_handled;
}

uint32_t key_route::bubble(event_element* el, key_event& evt) {
  if (!evt.bubbles()) {
    if (el) {
      tool::handle<event_element> hold(el);
      run_default(el, evt);
    }
    return evt.type & event_handled;
  }
  tool::handle<event_element> e(el);
  while (e && e->get_view() == view_) {
    run_default(e.ptr(), evt);
    e = e->owner_element();
  }
  return evt.type & event_handled;
}

bool dispatch_mouse_event(event_view& view, event_element* given, mouse_event& evt) {
  tool::handle<event_element> target(given ? given->first_enabled_in_chain() : nullptr);
  if (!target) return false;
  tool::handle<event_view> hold(&view);
  evt.type |= event_sinking;
  mark(evt, view.on_mouse(view, target.ptr(), evt));

  tool::handle<event_element> root(view.root_element());
  offer_to_behaviors(view, view_behavior::subscribes_mouse, evt, root.ptr(), ask_mouse);

  mark(evt, view.sink_mouse_event(target.ptr(), nullptr, evt));
  evt.type &= ~event_sinking;
  mark(evt, view.bubble_mouse_event(target.ptr(), nullptr, evt));

  offer_to_behaviors(view, view_behavior::subscribes_mouse, evt, root.ptr(), ask_mouse);
  mark(evt, view.on_mouse(view, target.ptr(), evt));
  return evt.is_handled();
}

}  // namespace html
