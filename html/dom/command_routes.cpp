/*
 * Dispatches scroll events and commands through one shared walk, send_along, which a route_kind of
 * member pointers specializes. The handled bit gathers in evt.type across the stages, and
 * event_sinking lets handlers tell the way down from the way up. execute_command and query_command
 * build on the command route: an event of type 0 asks, one of type 1 runs, and event_cancelled on
 * a handled query means disabled.
 */
#include "html/dom/command_routes.h"

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/view.h"

namespace html {

namespace {

// What distinguishes the two routes.
struct route_kind {
  uint32_t group;
  uint32_t subscription;
  bool (ctl::*behavior_hook)(view*, element*, event&);
  bool (element::*element_default)(view*, event&);
  element* (*next)(view*, element*);
};

element* parent_of(view*, element* el) { return el->parent_element(); }

// The view's own handler comes before the behaviors on the way down and after them on the way up.
// A handled answer doesn't end the walk.
void offer_to_view(view* v, element* target, event& evt, const route_kind& kind, bool view_first) {
  if (view_first && v->on_view_event(kind.group, evt)) evt.type |= event_handled;
  tool::handle<ctl> b = v->view_behaviors;
  while (b) {
    tool::handle<ctl> next = b->next;
    if ((b->subscription & kind.subscription) && ((*b).*kind.behavior_hook)(v, target, evt)) evt.type |= event_handled;
    b = next;
  }
  if (!view_first && v->on_view_event(kind.group, evt)) evt.type |= event_handled;
}

bool send_along(view* v, element* given, event& evt, const route_kind& kind, element*& first_handler) {
  // Handlers may drop the last outside reference to the view or the target, so both are held for
  // the whole walk.
  tool::handle<view> hold_view(v);
  tool::handle<element> target(given);
  if (target && evt.bubbles()) {
    target = element::first_enabled_in_chain(v, target.ptr());
    if (!target) return false;
  }
  evt.type |= event_sinking;
  offer_to_view(v, target.ptr(), evt, kind, true);
  if (target && target->get_view() == v) {
    if (evt.bubbles()) {
      // The outermost element runs first; the chain is gathered up front
      // (trees may be deep) and ends at the first element of another view.
      // Its first links stay on the stack: most chains are short.
      constexpr int32_t near_count = 16;
      tool::handle<element> near[near_count];
      tool::array<tool::handle<element>> far;
      int32_t count = 0;
      // Held in handles because a handler may remove elements still to come. With 20 ancestors, 0
      // to 15 go to near and 16 to 19 to far[0] to far[3]; running from 19 down gives outermost
      // first.
      for (element* e = kind.next(v, target.ptr()); e && e->get_view() == v; e = kind.next(v, e), ++count) {
        if (count < near_count)
          near[count] = e;
        else
          far.push(tool::handle<element>(e));
      }
      for (int32_t i = count - 1; i >= 0; --i) {
        element* e = i < near_count ? near[i].ptr() : far[i - near_count].ptr();
        // An earlier handler may have moved the element to another view, so that is checked again;
        // a handled answer lets the sinking go on.
        if (e->get_view() == v && ((*e).*kind.element_default)(v, evt)) evt.type |= event_handled;
      }
    }
    // The target runs once, with event_sinking still set; its ancestors may be called again below
    // without it.
    if (((*target).*kind.element_default)(v, evt)) {
      evt.type |= event_handled;
      first_handler = target.ptr();
    }
  }
  evt.type &= ~event_sinking;
  if (target) {
    tool::handle<element> e(kind.next(v, target.ptr()));
    // Runs even when the target handled the event, and stops at the first ancestor that does.
    while (e && e->get_view() == v) {
      if (((*e).*kind.element_default)(v, evt)) {
        evt.type |= event_handled;
        if (!first_handler) first_handler = e.ptr();
        break;
      }
      e = kind.next(v, e.ptr());
    }
  }
  offer_to_view(v, target.ptr(), evt, kind, false);
  // True with a null first_handler when only view-level handlers or sinking ancestors took the
  // event.
  return evt.is_handled();
}

const route_kind scroll_kind{EVENT_GROUP_SCROLL, ctl::HANDLE_SCROLL, &ctl::on_scroll, &element::on_scroll_default,
                             &parent_of};
const route_kind command_kind{EVENT_GROUP_COMMAND, ctl::HANDLE_OBJECT_MODEL, &ctl::on_command,
                              &element::on_om_event_default, &command_chain_next};

tool::handle<event_command> make_command(element* el, element* source, const tool::ustring& name,
                                         const tool::value& value, uint32_t phase) {
  tool::handle<event_command> evt(new event_command(el, source));
  evt->type = phase;
  evt->name = name;
  evt->data = value;
  return evt;
}

}  // namespace

element* command_chain_next(view* v, element* el) {
  if (!el) return nullptr;
  if (el->is_view_owned()) return el->owner_or_parent(v);
  if (element* owner = el->owner_element()) return owner;
  return el->parent_element();
}

bool scroll_route::send(element* target, event_scroll& evt) {
  return send_along(view_, target, evt, scroll_kind, first_handler_);
}

bool command_route::send(element* target, event_command& evt) {
  return send_along(view_, target, evt, command_kind, first_handler_);
}

bool execute_command(view* v, element* el, tool::wchars name, const tool::value& value) {
  if (!v || !el) return false;
  // Both passes share one copy of the name.
  const tool::ustring shared_name(name);
  tool::handle<event_command> query = make_command(el, el, shared_name, value, 0);
  if (!command_route(*v).send(el, *query) || (query->type & event_cancelled)) return false;
  // A new event, so the handled bit left by the query can't pass for an answer to the run.
  tool::handle<event_command> run = make_command(el, el, shared_name, value, 1);
  return command_route(*v).send(el, *run);
}

command_state query_command(view* v, element* source, element* el, tool::wchars name, const tool::value& value) {
  command_state out;
  if (!v || !el) return out;
  tool::handle<event_command> query = make_command(el, source, tool::ustring(name), value, 0);
  if (!command_route(*v).send(el, *query)) return out;
  out.handled = true;
  // A cancelled query reports 2 whatever result its handlers set.
  out.state = (query->type & event_cancelled) ? tool::value::from_int(2) : query->result();
  return out;
}

}  // namespace html
