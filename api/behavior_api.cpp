// Host-driven behaviors: the records of each event group, handed to the
// host's procedure, and the slots that attach procedures to windows and
// elements.
#include "api/behavior_api.h"

#include <cmath>

#include "api/element_call.h"
#include "api/engine_api.h"
#include "gool/cursor.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/mouse_drag.h"
#include "html/dom/names.h"
#include "html/dom/request.h"
#include "html/view/behavior_plugins.h"
#include "html/view/gesture.h"

namespace api {

namespace {

// Each call from this file into a host procedure goes through here. The behavior stores the
// procedure as an untyped pointer, so it is cast back to its real signature first. The record is
// passed by address, which is how the host's edits become visible to the code that built it.
int32_t call_proc(html::ext_ctl& b, html::element* el, uint32_t group, void* record) {
  auto proc = reinterpret_cast<vorlix_element_proc>(b.event_proc());
  return proc(b.tag(), handle_of(el), group, record);
}

// Builds the record for the event's group, calls the host and copies back the fields the host may
// change. A non-zero answer means handled. Mouse, key, behavior and exchange records are written
// back only in that case, so edits by a host that declines the event are dropped.
bool forward_event(html::ext_ctl& b, html::ext_call& call) {
  html::event& evt = *call.evt;
  switch (call.group) {
    case html::ctl::HANDLE_MOUSE: {
      vorlix_mouse_params p{};
      p.cmd = evt.type;
      p.target = handle_of(evt.target.ptr());
      p.pos = {evt.position().x, evt.position().y};
      p.pos_view = {evt.view_position().x, evt.view_position().y};
      p.button_state = evt.buttons();
      p.alt_state = uint32_t(evt.modifiers());
      // Set explicitly because the zeroed record would hold 0 here and not the -1 that stands for
      // no choice.
      p.cursor_type = -1;
      p.is_on_icon = evt.icon_element() ? 1 : 0;
      // The host is called even when the event is not an event_mouse, but then there is no object
      // to take a cursor or a drag, so the write-back is skipped.
      auto* mouse = dynamic_cast<html::event_mouse*>(&evt);
      const html::mouse_drag* carried = mouse ? html::mouse_drag::of(*mouse) : nullptr;
      if (carried) {
        p.dragging = handle_of(carried->dragged.ptr());
        p.dragging_mode = carried->mode;
      }
      if (!call_proc(b, call.el, call.group, &p)) return false;
      if (!mouse) return true;
      // A stock cursor code the host chose replaces the element's cursor;
      // -1 (or any other value) keeps it.
      if (gool::cursor* chosen = gool::cursor::stock(p.cursor_type)) mouse->cursor = chosen;
      // The dragging element and mode go back onto the event: on a drag
      // request they start that element's drag.
      html::node* named = node_of(p.dragging);
      // The handle is first read as a node and kept only when it is an element. Any other node
      // leaves the dragging element null.
      html::element* dragging = named && named->is_element() ? static_cast<html::element*>(named) : nullptr;
      // An element or a non-zero mode makes a new payload, also when the host left the incoming
      // values alone. If the host cleared both, the payload the event carried is dropped. With
      // none before and none asked for, nothing is written.
      if (dragging || p.dragging_mode)
        mouse->drag_payload = new html::mouse_drag(dragging, p.dragging_mode);
      else if (carried)
        mouse->drag_payload = nullptr;
      return true;
    }
    case html::ctl::HANDLE_KEY: {
      vorlix_key_params p{};
      p.cmd = evt.type;
      p.target = handle_of(evt.target.ptr());
      p.key_code = uint32_t(evt.key_code());
      p.alt_state = uint32_t(evt.modifiers());
      if (!call_proc(b, call.el, call.group, &p)) return false;
      // The key code is the one key field read back, so the host can replace the key the event
      // goes on with.
      evt.set_key_code(int32_t(p.key_code));
      return true;
    }
    case html::ctl::HANDLE_FOCUS: {
      vorlix_focus_params p{};
      p.cmd = evt.type;
      p.target = handle_of(evt.target.ptr());
      p.cause = uint32_t(evt.reason());
      return call_proc(b, call.el, call.group, &p) != 0;
    }
    case html::ctl::HANDLE_SCROLL: {
      vorlix_scroll_params p{};
      p.cmd = evt.type;
      p.target = handle_of(evt.target.ptr());
      p.pos = evt.scroll_position();
      p.vertical = evt.scroll_is_vertical() ? 1 : 0;
      // Events in this group of another type leave the source at the zero from the initializer.
      if (auto* s = dynamic_cast<html::event_scroll*>(&evt)) p.source = uint32_t(s->source_kind);
      p.reason = uint32_t(evt.reason());
      return call_proc(b, call.el, call.group, &p) != 0;
    }
    case html::ctl::HANDLE_BEHAVIOR_EVENT: {
      vorlix_behavior_event_params p{};
      p.cmd = evt.type;
      p.target = handle_of(evt.target.ptr());
      p.source = handle_of(evt.source());
      // Widened to pointer size with its sign, so a reason of -1 arrives with all bits set.
      p.reason = uintptr_t(intptr_t(evt.reason()));
      // The value field of the record is used in place as a tool::value. It carries the event's
      // data in and the host's data out through the same storage.
      tool::value data = evt.get_data();
      *reinterpret_cast<tool::value*>(&p.data) = data;
      auto* named = dynamic_cast<html::event_behavior*>(&evt);
      // The pointer is lent from the event's own string, so the host must copy a name it wants to
      // keep. Other events give an empty string and not null.
      p.name = named ? named->name.c_str() : u"";
      const bool handled = call_proc(b, call.el, call.group, &p) != 0;
      tool::value& out = *reinterpret_cast<tool::value*>(&p.data);
      if (handled) {
        evt.set_source(element_of(p.source));
        evt.set_data(out);
      }
      // The value sits in a plain API record, so it is cleared by hand on both outcomes, and only
      // after set_data has read it.
      out.clear();
      return handled;
    }
    case html::ctl::HANDLE_EXCHANGE: {
      auto* x = dynamic_cast<html::event_exchange*>(&evt);
      // Without the exchange type there are no positions or data to report, so the host is not
      // called and the event counts as unhandled.
      if (!x) return false;
      vorlix_exchange_params p{};
      p.cmd = evt.type;
      p.target = handle_of(evt.target.ptr());
      p.source = handle_of(x->source_element.ptr());
      p.pos = {x->pos.x, x->pos.y};
      p.pos_view = {x->view_pos.x, x->view_pos.y};
      p.mode = uint32_t(x->extra);
      tool::value& data = *reinterpret_cast<tool::value*>(&p.data);
      data = x->script_data();
      const bool handled = call_proc(b, call.el, call.group, &p) != 0;
      if (handled) x->extra = int32_t(p.mode);
      data.clear();
      return handled;
    }
    case html::ctl::HANDLE_GESTURE: {
      auto* g = dynamic_cast<html::event_gesture*>(&evt);
      if (!g) return false;
      vorlix_gesture_params p{};
      p.cmd = evt.type;
      p.target = handle_of(evt.target.ptr());
      p.x = g->pos.x;
      p.y = g->pos.y;
      const html::gesture_record& r = g->record;
      // One number stands for the gesture: the scale for a pinch, else the larger delta with its
      // sign. Deltas of x 3 and y -8 give -8; on a tie such as 5 and -5 the x delta wins.
      p.delta = r.code == html::GESTURE_PINCH                       ? r.scale
                : std::fabs(r.delta_x) >= std::fabs(r.delta_y) ? r.delta_x
                                                               : r.delta_y;
      p.flags = r.flags;
      return call_proc(b, call.el, call.group, &p) != 0;
    }
    default: {
      // Groups without a record of their own still reach the host, with just the command and the
      // target.
      struct {
        uint32_t cmd;
        vorlix_element target;
      } p{evt.type, handle_of(evt.target.ptr())};
      return call_proc(b, call.el, call.group, &p) != 0;
    }
  }
}

// Calls that carry an event go to forward_event; the others are told apart by group. The return
// value says only whether the host handled the call. Its actual answers travel back in the fields
// of the call, such as mask, flag, asset or value.
bool forward(html::ext_ctl& b, html::ext_call& call) {
  if (call.evt) return forward_event(b, call);
  switch (call.group) {
    case VORLIX_SUBSCRIPTIONS_REQUEST: {
      vorlix_subscriptions_params p{};
      const bool answered = call_proc(b, call.el, call.group, &p) != 0;
      // A host that does not answer gets an empty mask, whatever it wrote into the record.
      call.mask = answered ? p.mask : 0;
      return answered;
    }
    case VORLIX_HANDLE_INITIALIZATION: {
      vorlix_initialization_params p{call.command};
      return call_proc(b, call.el, call.group, &p) != 0;
    }
    case VORLIX_HANDLE_TIMER: {
      vorlix_timer_params p{uintptr_t(call.timer_id)};
      return call_proc(b, call.el, call.group, &p) != 0;
    }
    // The size group has no record, so the procedure must accept a null pointer here.
    case VORLIX_HANDLE_SIZE: return call_proc(b, call.el, call.group, nullptr) != 0;
    case VORLIX_HANDLE_DRAW: {
      vorlix_draw_params p{};
      p.cmd = call.command;
      p.graphics = reinterpret_cast<vorlix_graphics>(call.graphics);
      p.area = {call.area.left, call.area.top, call.area.right, call.area.bottom};
      return call_proc(b, call.el, call.group, &p) != 0;
    }
    case VORLIX_HANDLE_DATA_ARRIVED: {
      if (!call.rq) return false;
      vorlix_data_arrived_params p{};
      html::node* requester = call.rq->requester.ptr();
      // The requester may be absent or a node that is not an element; both are reported as a null
      // initiator.
      p.initiator = requester && requester->is_element() ? handle_of(static_cast<html::element*>(requester)) : nullptr;
      // The data and the URL point into the request's own buffers, so the host must copy what it
      // needs after the call.
      p.data = call.rq->data.begin();
      p.data_size = uint32_t(call.rq->data.length());
      p.data_type = uint32_t(call.rq->type);
      p.status = uint32_t(call.rq->status);
      p.uri = call.rq->url.c_str();
      return call_proc(b, call.el, call.group, &p) != 0;
    }
    case VORLIX_HANDLE_METHOD_CALL: {
      // Parameters supplied by the caller are passed through as they are, and the host writes
      // straight into them. The records below serve calls known only by their command number.
      if (call.params) return call_proc(b, call.el, call.group, call.params) != 0;
      if (call.command == 0xFC) {
        vorlix_is_empty_params p{0xFC, 0};
        if (!call_proc(b, call.el, call.group, &p)) return false;
        call.flag = p.is_empty != 0;
        return true;
      }
      vorlix_value_method_params p{};
      p.method_id = call.command;
      tool::value& slot = *reinterpret_cast<tool::value*>(&p.value);
      // The slot is input for 0xFE and output for 0xFD: the value is copied in before the call for
      // the first, and copied out after a handled call for the second.
      if (call.command == 0xFE && call.value) slot = *call.value;
      const bool handled = call_proc(b, call.el, call.group, &p) != 0;
      if (handled && call.command == 0xFD && call.value) *call.value = slot;
      slot.clear();
      return handled;
    }
    case VORLIX_HANDLE_SCRIPT_CALL: {
      if (!call.params) return false;
      vorlix_script_call_params p{};
      p.name = call.params->name.c_str();
      p.argc = uint32_t(call.params->arguments.length());
      // The arguments are lent in place, not copied. This relies on tool::value and the API value
      // type having the same layout.
      p.argv = reinterpret_cast<const vorlix_value*>(call.params->arguments.begin());
      const bool handled = call_proc(b, call.el, call.group, &p) != 0;
      tool::value& result = *reinterpret_cast<tool::value*>(&p.result);
      if (handled) call.params->result = result;
      // Cleared after the copy above, and also when the call was not handled, since the host may
      // have filled the result and then declined.
      result.clear();
      return handled;
    }
    case VORLIX_HANDLE_OBJECT_MODEL: {
      vorlix_object_model_params query{call.command, nullptr};
      if (!call_proc(b, call.el, call.group, &query)) return false;
      call.asset = query.result;
      // A host that says handled but gives no asset still counts as not having answered.
      return query.result != nullptr;
    }
    case VORLIX_HANDLE_ATTRIBUTE_CHANGE: {
      if (!call.el) return false;
      // The name and the value are kept in locals so that the pointers in the record stay valid
      // during the call.
      const tool::string name = html::attribute_name(call.attribute);
      tool::ustring value;
      const bool present = call.el->attributes.try_get(call.attribute, value);
      // A null value tells the host that the attribute is absent, which differs from present but
      // empty. The value is read from the element now, not taken from the call.
      vorlix_attribute_change_params p{handle_of(call.el), name.c_str(), present ? value.c_str() : nullptr};
      return call_proc(b, call.el, call.group, &p) != 0;
    }
    default: return false;
  }
}

// The handler of `proc` and `tag` in a chain, or null.
tool::handle<html::ctl> find_handler(const tool::handle<html::ctl>& head, vorlix_element_proc proc, void* tag) {
  // The tag lets one procedure be attached several times and still be told apart. Of exact
  // duplicates the one nearest the head is found, so each detach removes the earliest attached
  // one.
  for (tool::handle<html::ctl> b = head; b; b = html::next_of(b)) {
    auto* host = dynamic_cast<html::ext_ctl*>(b.ptr());
    if (host && host->name().is_empty() && host->event_proc() == reinterpret_cast<void*>(proc) && host->tag() == tag)
      return b;
  }
  return nullptr;
}

// New handlers go to the end, so a walk from the head meets them in the order they were attached.
// The chain keeps its members alive through the head and next handles.
void append_to_chain(tool::handle<html::ctl>& head, html::ctl* added) {
  if (!head) {
    head = added;
    return;
  }
  tool::handle<html::ctl> last = head;
  while (last->next) last = last->next;
  last->next = added;
}

// Compares by address and does nothing when the handler is not in the chain. Unlinking drops the
// chain's reference, so a caller that still needs the handler must hold its own handle.
void remove_from_chain(tool::handle<html::ctl>& head, html::ctl* removed) {
  if (head.ptr() == removed) {
    head = removed->next;
    return;
  }
  for (tool::handle<html::ctl> b = head; b && b->next; b = b->next)
    if (b->next.ptr() == removed) {
      b->next = removed->next;
      return;
    }
}

}  // namespace

void install_behavior_forwarding() { html::set_ext_forwarder(&forward); }

int32_t window_attach_handler(vorlix_window w, vorlix_element_proc proc, void* tag, uint32_t mask) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return VORLIX_INVALID_WINDOW;
  // A window handler gets its event groups from this mask, so an empty one is refused. Element
  // handlers are created with host_subscription instead.
  if (!proc || !mask) return VORLIX_INVALID_PARAMETER;
  int32_t result = VORLIX_OK;
  if (!run_on_view_thread(v.ptr(), [&] {
        tool::handle<html::ctl> handler(new html::ext_ctl(tool::chars(), reinterpret_cast<void*>(proc), tag, mask));
        // Linked before it is attached, so the handler can already be found in the chain while its
        // attach runs.
        append_to_chain(v->view_behaviors, handler.ptr());
        (void)handler->attach(v.ptr(), v->root.ptr());
        return true;
      }))
    result = VORLIX_OPERATION_FAILED;
  return result;
}

int32_t window_detach_handler(vorlix_window w, vorlix_element_proc proc, void* tag) {
  tool::handle<html::view> v = view_of(w);
  if (!v) return VORLIX_INVALID_WINDOW;
  if (!proc) return VORLIX_INVALID_PARAMETER;
  (void)run_on_view_thread(v.ptr(), [&] {
    tool::handle<html::ctl> found = find_handler(v->view_behaviors, proc, tag);
    if (found) {
      // Unlinked first, so the chain no longer leads to the handler during detach; the local
      // handle keeps it alive until then. No match is not an error.
      remove_from_chain(v->view_behaviors, found.ptr());
      found->detach(v.ptr(), v->root.ptr());
    }
    return true;
  });
  return VORLIX_OK;
}

// The view is checked before the procedure, so a null procedure on an element outside a view
// reports a passive handle. Once these checks pass the answer is OK, whatever attach returns.
int32_t element_attach_handler(vorlix_element e, vorlix_element_proc proc, void* tag) {
  if (!e) return VORLIX_INVALID_HANDLE;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return VORLIX_PASSIVE_HANDLE;
  if (!proc) return VORLIX_INVALID_PARAMETER;
  tool::handle<html::view> hold(v);
  (void)run_on_view_thread(v, [&] {
    tool::handle<html::ctl> handler(
        new html::ext_ctl(tool::chars(), reinterpret_cast<void*>(proc), tag, html::ext_ctl::host_subscription));
    append_to_chain(el->behaviors, handler.ptr());
    (void)handler->attach(v, el.ptr());
    return true;
  });
  return VORLIX_OK;
}

int32_t element_detach_handler(vorlix_element e, vorlix_element_proc proc, void* tag) {
  if (!e) return VORLIX_INVALID_HANDLE;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return VORLIX_PASSIVE_HANDLE;
  tool::handle<html::view> hold(v);
  (void)run_on_view_thread(v, [&] {
    tool::handle<html::ctl> found = find_handler(el->behaviors, proc, tag);
    if (found) {
      // Same order as for windows: unlink, then detach, with the local handle keeping the handler
      // alive. One call removes one handler.
      remove_from_chain(el->behaviors, found.ptr());
      found->detach(v, el.ptr());
    }
    return true;
  });
  return VORLIX_OK;
}

// Either a procedure or a tag is enough to pass the argument check, but the search still compares
// both exactly. The output is written only when a handler matches and gives a non-null asset;
// otherwise the call fails and leaves it alone.
int32_t element_handler_asset(vorlix_element e, vorlix_element_proc proc, void* tag, vom_asset_t** out) {
  if (!e) return VORLIX_INVALID_HANDLE;
  if ((!proc && !tag) || !out) return VORLIX_INVALID_PARAMETER;
  tool::handle<html::element> el(element_of(e));
  html::view* v = el->get_view();
  if (!v) return VORLIX_PASSIVE_HANDLE;
  tool::handle<html::view> hold(v);
  int32_t result = VORLIX_OPERATION_FAILED;
  (void)run_on_view_thread(v, [&] {
    tool::handle<html::ctl> found = find_handler(el->behaviors, proc, tag);
    auto* host = dynamic_cast<html::ext_ctl*>(found.ptr());
    if (!host) return true;
    if (void* asset = host->object_model_asset(v, el.ptr())) {
      *out = static_cast<vom_asset_t*>(asset);
      result = VORLIX_OK;
    }
    return true;
  });
  return result;
}

}  // namespace api
