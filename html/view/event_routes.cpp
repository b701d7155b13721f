/*
 * Carries a key event through a view in two passes. While the sinking bit is set, the view's
 * handlers come first, then the elements from the outermost ancestor down to the target; with the
 * bit cleared, the elements run from the target up, and the view's handlers come last. A handled
 * event still completes both passes: each step only adds the handled bit, which becomes the
 * answer.
 */
#include "html/view/event_routes.h"

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"

namespace html {

namespace {

void mark(event& evt, bool handled) {
  if (handled) evt.type |= event_handled;
}

}  // namespace

void key_route::run_default(element* el, event_key& evt) {
  if (el->on_key_default(view_, evt)) {
    evt.type |= event_handled;
    // Later handlers, in either pass, do not replace the first one.
    if (!first_handler_) first_handler_ = el;
  }
}

void key_route::offer_to_view_handlers(element* target, event_key& evt, bool view_first) {
  if (view_first) mark(evt, view_->on_view_event(EVENT_GROUP_KEY, evt));
  // Each link is held, and the next read before the call, so a handler may
  // detach behaviors during the walk.
  tool::handle<ctl> b = view_->view_behaviors;
  while (b) {
    tool::handle<ctl> next = b->next;
    if (b->subscription & ctl::HANDLE_KEY) mark(evt, b->on_key(view_, target, evt));
    b = next;
  }
  if (!view_first) mark(evt, view_->on_view_event(EVENT_GROUP_KEY, evt));
}

// A focus scope that does not contain the target gets a full pass of its own first; the target
// sees the event only if that pass leaves it unhandled.
bool key_route::send_with_event_root(element* target, event_key& evt) {
  tool::handle<view> hold(view_);
  tool::handle<element> scope(view_->get_focus_scope());
  if (scope && evt.bubbles()) {
    bool inside = target && target->is_descendant_of(scope.ptr(), true);
    if (!inside && send(scope.ptr(), evt, evt.bubbles())) return true;
  }
  return send(target, evt, evt.bubbles());
}

bool key_route::send(element* given, event_key& evt, bool find_enabled) {
  tool::handle<element> target(given);
  if (target && find_enabled) {
    target = element::first_enabled_in_chain(view_, target.ptr());
    // With no enabled element in the chain, even the view's handlers are not offered the event.
    if (!target) return false;
  }
  evt.type |= event_sinking;
  offer_to_view_handlers(target.ptr(), evt, true);

  if (target) {
    if (target->get_view() == view_) {
      if (evt.bubbles()) sink(target->owner_or_parent(view_), evt);
      // Checked again because an ancestor's default may have moved the target out of this view.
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

uint32_t key_route::sink(element* el, event_key& evt) {
  if (!el || el->get_view() != view_) return 0;
  if (!evt.bubbles()) {
    tool::handle<element> hold(el);
    run_default(el, evt);
    return evt.type & event_handled;
  }
  // The outermost element runs first. The chain is gathered up front (an
  // explicit list rather than recursion: documents may nest deeply) and
  // ends at the top or at the first element of another view.
  tool::array<tool::handle<element>> chain;
  for (element* e = el; e && e->get_view() == view_; e = e->owner_or_parent(view_)) chain.push(tool::handle<element>(e));
  // For a parent P inside G the chain is P, G, so G runs before P.
  for (int32_t i = chain.length() - 1; i >= 0; --i)
    if (chain[i]->get_view() == view_) run_default(chain[i].ptr(), evt);
  return evt.type & event_handled;
}

uint32_t key_route::bubble(element* el, event_key& evt) {
  if (!evt.bubbles()) {
    if (el) {
      tool::handle<element> hold(el);
      run_default(el, evt);
    }
    return evt.type & event_handled;
  }
  tool::handle<element> e(el);
  while (e && e->get_view() == view_) {
    run_default(e.ptr(), evt);
    // The parent is read after the default has run, so the walk follows the tree as that default
    // left it.
    e = e->owner_or_parent(view_);
  }
  return evt.type & event_handled;
}

}  // namespace html
