/*
 * Serves the slots that measure, repaint and scroll elements, show popups, run timers, deliver
 * events, bind child windows, call behaviors and start requests. A typical slot checks its
 * pointers on the caller's thread and passes a lambda to in_element_view, which holds the element
 * and view, runs the lambda on the view's thread and waits, so locals captured by reference
 * outlive the work. Popup showing and event firing do these steps by hand, because they need other
 * answers or may have no target. URL combining needs no view and stays on the caller's thread. The
 * status for an element without a view differs by slot.
 */
#include "api/geometry_api.h"

#include <algorithm>

#include "api/element_call.h"
#include "api/engine_api.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/request.h"
#include "html/behavior/host_window.h"
#include "html/dom/ctl.h"
#include "html/view/event_routes.h"
#include "html/view/view_table.h"
#include "mswin/popup.h"
#include "tool/utf8.h"

namespace api {

namespace {

// The coordinate frames of element_location, bits 0-3 of its flags.
int32_t space_of(uint32_t frame) {
  // Frames 0 and 4 give the same space. Frame 2 and anything above 4 fall to the element's own
  // space.
  switch (frame) {
    case 0: return html::element::space_view;  // the enclosing window's frame
    case 1: return html::element::space_parent;
    case 3: return html::element::space_content;
    case 4: return html::element::space_view;
    default: return html::element::space_self;
  }
}

vorlix_rect rect_of(const gool::rect& r) { return vorlix_rect{r.left, r.top, r.right, r.bottom}; }

}  // namespace

// The low four bits of flags choose the frame and the next four the box. 0x21 gives the border box
// relative to the parent, while 0x02 gives the content box in the element's own space. Higher bits
// are ignored.
int32_t element_location(vorlix_element e, vorlix_rect* out, uint32_t flags) {
  // The test for e comes first so that a null element is reported by in_element_view as an invalid
  // handle, even when the out pointer is null too. The other slots here that test e together with
  // a pointer follow the same rule.
  if (e && !out) return VORLIX_INVALID_PARAMETER;
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    const int32_t space = space_of(flags & 0x0F);
    gool::rect box;
    // Values other than 0x10, 0x20 and 0x30, 0 among them, mean the content box.
    switch (flags & 0xF0) {
      case 0x10: box = el->padding_box(v, space); break;
      case 0x20: box = el->border_box(v, space); break;
      case 0x30: box = el->margin_box(v, space); break;
      default: box = el->content_box(v, space); break;
    }
    *out = rect_of(box);  // engine boxes are already exclusive on the right and bottom
    return VORLIX_OK;
  });
}

// Bit 0 of flags is passed through and bit 0x10 picks the last argument, so flags 0x11 becomes
// queue_update(el, 1, 3) and flags 0 becomes queue_update(el, 0, 2).
int32_t element_update(vorlix_element e, uint32_t flags) {
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    v->update(false);
    v->queue_update(el, uint8_t(flags & 1), (flags & 0x10) ? 3 : 2);
    return VORLIX_OK;
  });
}

int32_t element_update_now(vorlix_element e, int32_t update_window) {
  return in_element_view(e, VORLIX_INVALID_WINDOW, [&](html::element* el, html::view* v) {
    (void)v->add_to_update(el, 1);
    v->refresh_element(el);
    // The element has been added and refreshed by now, so processing the updates here takes them
    // in before the caller goes on. With update_window 0 this step is left out.
    if (update_window) (void)v->process_updates();
    return VORLIX_OK;
  });
}

int32_t element_refresh_area(vorlix_element e, vorlix_rect area) {
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    const gool::rect r(area.left, area.top, area.right, area.bottom);
    // An empty area stands for the whole element, so a host can pass a zeroed rectangle to repaint
    // all of it.
    if (r.is_empty()) v->refresh_element(el);
    else v->refresh_element_area(el, r);
    return VORLIX_OK;
  });
}

int32_t element_set_capture(vorlix_element e) {
  return in_element_view(e, VORLIX_INVALID_WINDOW, [](html::element* el, html::view* v) {
    v->set_capture(el);
    return VORLIX_OK;
  });
}

int32_t element_release_capture(vorlix_element e) {
  // The element serves only to find the view. The capture is cleared on the view, without a check
  // that this element holds it.
  return in_element_view(e, VORLIX_INVALID_WINDOW, [](html::element*, html::view* v) {
    v->set_capture(nullptr);
    return VORLIX_OK;
  });
}

// The nearest popup window an element (or, with `root`, its document)
// shows in; elements in no popup are in the view's own window, which is 0
// for a view that is not a window.
int32_t element_window_handle(vorlix_element e, vorlix_window* out, int32_t root) {
  if (e && !out) return VORLIX_INVALID_PARAMETER;
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    html::element* from = el;
    // Starting at the document skips popups that lie inside it, so the answer is the window the
    // document itself shows in. If there is no document, the walk starts at the element.
    if (root)
      if (html::document* doc = el->get_document()) from = doc;
    // The fallback answer, kept when no ancestor owns a window.
    uintptr_t found = v->hwnd;
    for (html::element* at = from; at; at = at->parent_element())
      if (html::iwindow* w = at->owned_window(v)) {
        // The innermost owned window decides. If it is not a native popup the answer is 0, and the
        // walk still stops, so an outer window is not reported in its place.
        auto* native = dynamic_cast<mswin::popup*>(w);
        found = native ? reinterpret_cast<uintptr_t>(native->handle()) : 0;
        break;
      }
    *out = reinterpret_cast<vorlix_window>(found);
    return VORLIX_OK;
  });
}

// The buffer is both input and output: it brings the relative URL and leaves with the combined
// one. Size counts vorlix_wchar units, including room for the terminator. Only the document's base
// URL is needed, so an element without a view is served too.
int32_t element_combine_url(vorlix_element e, vorlix_wchar* buffer, uint32_t size) {
  if (!e) return VORLIX_INVALID_HANDLE;
  if (!buffer || !size) return VORLIX_INVALID_PARAMETER;
  html::document* doc = element_of(e)->get_document();
  if (!doc) return VORLIX_PASSIVE_HANDLE;
  // The buffer's text ends at its terminator or at its end.
  uint32_t length = 0;
  while (length < size && buffer[length]) ++length;
  // The conversion makes a separate copy, which is what lets the buffer be overwritten below. The
  // length is capped because wchars takes a signed 32-bit count.
  const tool::string relative = tool::to_utf8(tool::wchars(buffer, int32_t(std::min(length, uint32_t(INT32_MAX)))));
  const tool::string base = tool::to_utf8(doc->base_url().chars());
  const tool::ustring combined = tool::from_utf8(tool::combine_url(base.chars(), relative.chars()).chars());
  // size is at least 1 here, so size - 1 cannot wrap. A longer result is cut and still answers
  // VORLIX_OK: with size 10 and 25 units, 9 are copied and buffer[9] becomes the terminator.
  const uint32_t n = std::min(uint32_t(combined.length()), size - 1);
  std::copy(combined.c_str(), combined.c_str() + n, buffer);
  buffer[n] = 0;
  return VORLIX_OK;
}

namespace {

// Shared by both popup slots. It goes through the document to find the view, so a popup without a
// document and a document without a view get different answers.
int32_t show_popup(vorlix_element popup, html::element* anchor, gool::point at, uint32_t placement) {
  if (!popup) return VORLIX_INVALID_HANDLE;
  tool::handle<html::element> p(element_of(popup));
  html::document* doc = p->get_document();
  if (!doc) return VORLIX_PASSIVE_HANDLE;
  html::view* v = doc->get_view();
  if (!v) return VORLIX_INVALID_WINDOW;
  tool::handle<html::view> hold(v);
  // A null anchor makes the document the anchor, which is how a popup is shown at a bare position.
  // Both elements and the view are held until the work on the view's thread is over.
  tool::handle<html::element> a(anchor ? anchor : static_cast<html::element*>(doc));
  (void)v->call_in_ui_thread([&] {
    (void)v->show_popup(p.ptr(), a.ptr(), 2, placement, at.x, at.y, 1);
    return true;
  });
  return VORLIX_OK;
}

}  // namespace

int32_t element_show_popup(vorlix_element popup, vorlix_element anchor, uint32_t placement) {
  // Checked here because show_popup would take a null anchor as a request to anchor at the
  // document.
  if (!anchor) return VORLIX_INVALID_HANDLE;
  return show_popup(popup, element_of(anchor), gool::point(), placement);
}

int32_t element_show_popup_at(vorlix_element popup, vorlix_point position, uint32_t placement) {
  return show_popup(popup, nullptr, gool::point(position.x, position.y), placement);
}

int32_t element_hide_popup(vorlix_element e) {
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [](html::element* el, html::view* v) {
    // Starts at the element itself and climbs by layout parent, so a call on something inside a
    // popup closes the nearest popup around it. Finding none is answered as not handled, not as an
    // error.
    for (html::element* at = el; at; at = at->layout_parent())
      if (at->is_view_owned()) {
        v->close_popup(at);
        return VORLIX_OK;
      }
    return VORLIX_OK_NOT_HANDLED;
  });
}

int32_t element_scroll_info(vorlix_element e, vorlix_point* position, vorlix_rect* view_rect, vorlix_size* content_size) {
  // The three results are written together, so each pointer is required even if the host wants
  // only one of them.
  if (e && (!position || !view_rect || !content_size)) return VORLIX_INVALID_PARAMETER;
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    const gool::point at = el->scroll_offset();
    *position = vorlix_point{at.x, at.y};
    *view_rect = rect_of(el->content_extent(v));
    *content_size = vorlix_size{el->min_content_width(v), el->min_content_height(v)};
    return VORLIX_OK;
  });
}

int32_t element_set_scroll_pos(vorlix_element e, vorlix_point position, int32_t smooth) {
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    (void)v->scroll_element_to(el, gool::point(position.x, position.y), smooth ? 3 : 2, true, 0);
    return VORLIX_OK;
  });
}

int32_t element_min_max_width(vorlix_element e, int32_t* min_width, int32_t* max_width) {
  if (e && (!min_width || !max_width)) return VORLIX_INVALID_PARAMETER;
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    *min_width = el->min_content_width(v);
    *max_width = el->max_content_width(v);
    return VORLIX_OK;
  });
}

// The height depends on the width, so the width has to be set before the measurement, and it stays
// set after the call. A negative width counts as 0.
int32_t element_height_for_width(vorlix_element e, int32_t width, int32_t* height) {
  if (e && !height) return VORLIX_INVALID_PARAMETER;
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    (void)el->set_width(v, std::max(width, 0));
    *height = el->min_content_height(v);
    return VORLIX_OK;
  });
}

int32_t element_set_timer(vorlix_element e, uint32_t milliseconds, uintptr_t timer_id) {
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    // Zero milliseconds stops the timer. The interval is capped because start_timer takes a signed
    // value: 3000000000 becomes 2147483647. Start and stop pass the same TIMER_HOST kind, so an id
    // given here refers to the host's timer.
    if (milliseconds) (void)v->start_timer(el, int32_t(std::min(milliseconds, uint32_t(INT32_MAX))), timer_id, html::TIMER_HOST);
    else v->stop_timer(el, timer_id, html::TIMER_HOST);
    return VORLIX_OK;
  });
}

// Waits until the event has been sent, so it can tell whether it was handled. The handled pointer
// may be null, and it is left untouched when the element is null or has no view.
int32_t element_send_event(vorlix_element e, uint32_t code, vorlix_element source, uintptr_t reason, int32_t* handled) {
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    html::event_behavior evt(el, source ? element_of(source) : nullptr, code, int32_t(reason));
    const bool done = v->send_event(evt);
    if (handled) *handled = done ? 1 : 0;
    return VORLIX_OK;
  });
}

// Takes no handled pointer, because the event is only posted and its outcome is not known when
// this returns.
int32_t element_post_event(vorlix_element e, uint32_t code, vorlix_element source, uintptr_t reason) {
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    html::event_behavior evt(el, source ? element_of(source) : nullptr, code, int32_t(reason));
    v->post_event(evt, false);
    return VORLIX_OK;
  });
}

int32_t element_attach_window(vorlix_element e, vorlix_window child) {
  if (!e) return VORLIX_INVALID_HANDLE;
  const int32_t result = in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    const uintptr_t handle = reinterpret_cast<uintptr_t>(child);
    // An element that already has a window binding keeps that behavior and gets the new handle, so
    // a second one is not added. A null child detaches the binding, and with neither a binding nor
    // a child nothing changes.
    if (html::behavior::windowed* bound = html::behavior::windowed::of(el)) {
      if (handle) bound->set_host_window(handle);
      else (void)el->detach_behavior(v, bound);
    } else if (handle) {
      tool::handle<html::behavior::windowed> made(new html::behavior::windowed(v, handle, el));
      (void)el->append_behavior(v, made.ptr());
    }
    // Runs after the binding has changed, so the update works with the new set of child windows.
    v->update_windowed_children();
    return VORLIX_OK;
  });
  // Without a view, detaching nothing is no failure.
  return result == VORLIX_PASSIVE_HANDLE && !child ? VORLIX_OK : result;
}

int32_t element_call_method(vorlix_element e, void* record) {
  if (e && !record) return VORLIX_INVALID_PARAMETER;
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    // A host record starts with its method id. The value calls (set 0xFE and
    // get 0xFD with a value after the id, is-empty 0xFC with a flag) go to
    // the widgets' value slots, which hand host widgets the same records;
    // any other id is offered as a method call.
    const uint32_t id = *static_cast<const uint32_t*>(record);
    bool handled = false;
    if (id == 0xFC || id == 0xFD || id == 0xFE) {
      // Refers to the value inside the host's own record, so what a get stores here is what the
      // host reads. The cast relies on the size check in api/engine_api.cpp.
      tool::value& slot = *reinterpret_cast<tool::value*>(&static_cast<vorlix_value_method_params*>(record)->value);
      // The next behavior is taken and held before the current one is called, so the loop can go
      // on even if the call removes the current one. The first behavior that handles the call ends
      // the loop.
      for (tool::handle<html::ctl> b = el->behaviors, after = html::next_of(b); b && !handled; b = after, after = html::next_of(b)) {
        if (id == 0xFE) {
          handled = b->set_value(v, el, slot);
        } else if (id == 0xFD) {
          // A separate value keeps the host's record unchanged unless a behavior answers.
          tool::value got;
          if ((handled = b->get_value(v, el, got))) slot = std::move(got);
        } else {
          bool empty = false;
          if ((handled = b->is_empty(el, empty))) static_cast<vorlix_is_empty_params*>(record)->is_empty = empty ? 1 : 0;
        }
      }
    } else {
      html::method_params params;
      params.id = id;
      handled = el->call_behavior_method(v, params);
    }
    return handled ? VORLIX_OK : VORLIX_OK_NOT_HANDLED;
  });
}

int32_t element_traverse_ui_event(uint32_t type, void* record, int32_t* handled) {
  // The type has to be checked first, since it decides which record layout the pointer is cast to:
  // 1 for mouse and 2 for key. A null target passes this check and is answered by in_element_view.
  if ((type != 1 && type != 2) || !record || !handled) return VORLIX_INVALID_PARAMETER;
  // Both records carry the command and then the target.
  const vorlix_element target = type == 1 ? static_cast<vorlix_mouse_params*>(record)->target
                                          : static_cast<vorlix_key_params*>(record)->target;
  return in_element_view(target, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    // Saved because the mouse branch replaces the thread of ordinary input state with the host's
    // alt_state for the time of the event.
    const int32_t modifiers_before = html::current_modifiers();
    bool done = false;
    if (type == 1) {
      const auto& m = *static_cast<const vorlix_mouse_params*>(record);
      html::set_current_modifiers(int32_t(m.alt_state));
      html::event_mouse evt(el, m.cmd);
      evt.pos = gool::point(m.pos.x, m.pos.y);
      evt.view_pos = gool::point(m.pos_view.x, m.pos_view.y);
      evt.buttons_word = m.button_state;
      done = v->send_mouse_event(el, evt);
    } else {
      const auto& k = *static_cast<const vorlix_key_params*>(record);
      html::event_key evt(el, k.cmd, int32_t(k.key_code), int32_t(k.alt_state));
      html::key_route route(*v);
      done = route.send_with_event_root(el, evt);
    }
    // Without this, modifiers of an event made by the host would stay in force for later code that
    // reads them.
    html::set_current_modifiers(modifiers_before);
    *handled = done ? 1 : 0;
    return VORLIX_OK;
  });
}

int32_t element_request_data(vorlix_element e, const vorlix_wchar* url, uint32_t data_type, vorlix_element initiator) {
  if (e && !url) return VORLIX_INVALID_PARAMETER;
  // A null url gets this far only with a null element, which in_element_view then rejects. The
  // test keeps from_cstr from being called with null.
  const tool::ustring target(url ? tool::wchars::from_cstr(url) : tool::wchars());
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    tool::handle<html::request> rq = html::request::create(target.chars(), int32_t(data_type));
    // A handle is a node address, so the initiator is read as a node directly. Without one, the
    // element itself is the requester.
    rq->requester = initiator ? reinterpret_cast<html::node*>(initiator) : static_cast<html::node*>(el);
    (void)v->request_data(rq.ptr(), false);
    return VORLIX_OK;
  });
}

int32_t element_web_request(vorlix_element e, const vorlix_wchar* url, uint32_t data_type, uint32_t request_type,
                            const vorlix_request_param* params, uint32_t count) {
  if (e && (!url || request_type > 3 || (count && !params))) return VORLIX_INVALID_PARAMETER;
  const tool::ustring target(url ? tool::wchars::from_cstr(url) : tool::wchars());
  // The parameters become the request's form fields: the query of a GET and
  // the url-encoded body of a POST when the request goes out; a host that
  // serves it reads them through the request table.
  tool::array<html::form_field> fields;
  // A parameter without a name is skipped, and one without a value is sent with an empty value.
  for (uint32_t i = 0; i < count && params; ++i) {
    if (!params[i].name) continue;
    html::form_field field;
    field.name = tool::ustring(tool::wchars::from_cstr(params[i].name));
    if (params[i].value) field.value = tool::ustring(tool::wchars::from_cstr(params[i].value));
    fields.push(field);
  }
  // The four request types combine two choices: 0 is GET and 1 is POST, both asynchronous, while 2
  // and 3 are the same methods done synchronously.
  const bool post = request_type == 1 || request_type == 3;
  const bool synchronous = request_type >= 2;
  return in_element_view(e, VORLIX_PASSIVE_HANDLE, [&](html::element* el, html::view* v) {
    tool::handle<html::request> rq = html::request::create(target.chars(), int32_t(data_type));
    rq->requester = static_cast<html::node*>(el);
    rq->method = tool::string(post ? "POST" : "GET");
    rq->form_fields = fields;
    rq->synchronous = synchronous;
    const bool started = v->request_data(rq.ptr(), synchronous);
    // Only a synchronous request reports a failed start. An asynchronous one answers VORLIX_OK
    // whatever request_data returned.
    return synchronous && !started ? VORLIX_OPERATION_FAILED : VORLIX_OK;
  });
}

int32_t element_fire_event(const vorlix_event_record* event, int32_t post, int32_t* handled) {
  if (!event) return VORLIX_INVALID_PARAMETER;
  html::element* target = event->target ? element_of(event->target) : nullptr;
  html::element* source = event->source ? element_of(event->source) : nullptr;
  tool::handle<html::event_behavior> evt(new html::event_behavior(target, source, event->cmd, int32_t(event->reason)));
  // Reads the host's C record as the engine's value and assigns it, leaving the host's record as
  // it was.
  evt->data = *reinterpret_cast<const tool::value*>(&event->data);
  if (event->name) evt->name = tool::ustring(tool::wchars::from_cstr(event->name));
  // Cleared before the paths split, so the host reads 0 after a post or when the target has no
  // view.
  if (handled) *handled = 0;
  if (!target) {
    // Every view hears it.
    if (post) {
      html::post_event_to_all(*evt);
    } else {
      bool done = false;
      html::send_event_to_all(*evt, done);
      if (handled) *handled = done ? 1 : 0;
    }
    return VORLIX_OK;
  }
  // The view is looked up by hand because a null target, rejected by in_element_view, has its own
  // meaning here and was dealt with above.
  html::view* v = target->get_view();
  if (!v) return VORLIX_PASSIVE_HANDLE;
  tool::handle<html::view> hold(v);
  (void)v->call_in_ui_thread([&] {
    if (post) {
      v->post_event(*evt, false);
    } else {
      const bool done = v->send_event(*evt);
      if (handled) *handled = done ? 1 : 0;
    }
    return true;
  });
  return VORLIX_OK;
}

}  // namespace api
