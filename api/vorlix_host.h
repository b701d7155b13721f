#pragma once
// Host-side wrappers over the engine API table: small classes compiled into
// a host that turn the table's plain callbacks into virtual methods. A host
// object derives from `vorlix::window` (window events and object model) and
// `vorlix::host<vorlix::window>` (resource and life notifications) and
// overrides only what it needs.

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/vorlix_api.h"
#include "tool/om_asset.h"

namespace vorlix {

inline const vorlix_engine_api* api() { return vorlix_get_engine_api(); }

// The plain part of an event handler: no virtual table, no state.
struct event_handler_raw {};

// An event handler attached to a window or element. It is also an
// object-model asset: its class description (`om_describe`) is what
// scripts see of it. Counted: the constructor takes one reference, the
// engine's detach drops one.
class event_handler : public event_handler_raw, public om::asset<event_handler> {
 public:
  event_handler() { add_ref(); }

  // The procedure registered with window_attach_handler and
  // element_attach_handler; `tag` is the event_handler.
  static int32_t element_proc(void* tag, vorlix_element element, uint32_t group, void* record) {
    auto* self = static_cast<event_handler*>(tag);
    if (!self) return 0;
    switch (group) {
      case VORLIX_HANDLE_INITIALIZATION:
        if (static_cast<vorlix_initialization_params*>(record)->cmd == 0) self->detached(element);
        else self->attached(element);
        return 1;
      case VORLIX_HANDLE_MOUSE: return self->handle_mouse(element, *static_cast<vorlix_mouse_params*>(record));
      case VORLIX_HANDLE_KEY: return self->handle_key(element, *static_cast<vorlix_key_params*>(record));
      case VORLIX_HANDLE_FOCUS: return self->handle_focus(element, *static_cast<vorlix_focus_params*>(record));
      case VORLIX_HANDLE_SCROLL: return self->handle_scroll(element, *static_cast<vorlix_scroll_params*>(record));
      case VORLIX_HANDLE_TIMER: return self->handle_timer(element, *static_cast<vorlix_timer_params*>(record));
      case VORLIX_HANDLE_SIZE: self->handle_size(element); return 0;
      case VORLIX_HANDLE_DRAW: return self->handle_draw(element, *static_cast<vorlix_draw_params*>(record));
      case VORLIX_HANDLE_DATA_ARRIVED:
        return self->handle_data_arrived(element, *static_cast<vorlix_data_arrived_params*>(record));
      case VORLIX_HANDLE_BEHAVIOR_EVENT:
        return self->handle_event(element, *static_cast<vorlix_behavior_event_params*>(record));
      case VORLIX_HANDLE_METHOD_CALL: return self->handle_method_call(element, record);
      case VORLIX_HANDLE_SCRIPT_CALL:
        return self->handle_script_call(element, *static_cast<vorlix_script_call_params*>(record));
      case VORLIX_HANDLE_EXCHANGE: return self->handle_exchange(element, record);
      case VORLIX_HANDLE_GESTURE: return self->handle_gesture(element, record);
      case VORLIX_HANDLE_ATTRIBUTE_CHANGE:
        self->handle_attribute_change(element, *static_cast<vorlix_attribute_change_params*>(record));
        return 0;
      case VORLIX_HANDLE_OBJECT_MODEL: return self->on_object_model(element, record);
      case VORLIX_SUBSCRIPTIONS_REQUEST:
        return self->subscription(element, static_cast<vorlix_subscriptions_params*>(record)->mask);
      default: return 0;
    }
  }

  virtual void detached(vorlix_element) { release(); }
  virtual void attached(vorlix_element) {}
  virtual bool subscription(vorlix_element, uint32_t& groups) {
    groups = 0xFFFF;
    return true;
  }
  virtual bool handle_mouse(vorlix_element el, vorlix_mouse_params& p) { return on_mouse(el, p); }
  virtual bool handle_key(vorlix_element el, vorlix_key_params& p) { return on_key(el, p); }
  virtual bool handle_focus(vorlix_element el, vorlix_focus_params& p) { return on_focus(el, p); }
  virtual bool handle_timer(vorlix_element el, vorlix_timer_params& p) {
    return p.timer_id ? on_timer_id(el, p.timer_id) : on_timer(el);
  }
  virtual void handle_size(vorlix_element el) { on_size(el); }
  virtual bool handle_scroll(vorlix_element el, vorlix_scroll_params& p) { return on_scroll(el, p); }
  virtual bool handle_gesture(vorlix_element, void*) { return false; }
  virtual bool handle_exchange(vorlix_element, void*) { return false; }
  virtual bool handle_draw(vorlix_element el, vorlix_draw_params& p) { return on_draw(el, p); }
  virtual bool handle_method_call(vorlix_element el, void* p) { return on_method_call(el, p); }
  // Command 0 asks for the class description, command 1 for the asset record.
  virtual bool on_object_model(vorlix_element, void* record) {
    struct query {
      uint32_t cmd;
      const void* result;
    };
    auto* q = static_cast<query*>(record);
    if (q->cmd == 0) q->result = om_describe();
    else if (q->cmd == 1) q->result = static_cast<vom_asset_t*>(this);
    else return false;
    return true;
  }
  virtual bool handle_event(vorlix_element el, vorlix_behavior_event_params& p) { return on_event(el, p); }
  virtual bool handle_data_arrived(vorlix_element el, vorlix_data_arrived_params& p) { return on_data_arrived(el, p); }
  virtual bool handle_script_call(vorlix_element el, vorlix_script_call_params& p) { return on_script_call(el, p); }
  virtual void handle_attribute_change(vorlix_element el, vorlix_attribute_change_params& p) {
    on_attribute_change(el, p);
  }

  virtual bool on_mouse(vorlix_element, vorlix_mouse_params&) { return false; }
  virtual bool on_key(vorlix_element, vorlix_key_params&) { return false; }
  virtual bool on_focus(vorlix_element, vorlix_focus_params&) { return false; }
  virtual bool on_timer_id(vorlix_element, uintptr_t) { return false; }
  virtual bool on_timer(vorlix_element) { return false; }
  virtual bool on_draw(vorlix_element, vorlix_draw_params&) { return false; }
  virtual void on_size(vorlix_element) {}
  virtual bool on_method_call(vorlix_element, void*) { return false; }
  virtual bool on_script_call(vorlix_element, vorlix_script_call_params&) { return false; }
  virtual bool on_event(vorlix_element, vorlix_behavior_event_params&) { return false; }
  virtual bool on_data_arrived(vorlix_element, vorlix_data_arrived_params&) { return false; }
  virtual bool on_scroll(vorlix_element, vorlix_scroll_params&) { return false; }
  virtual void on_attribute_change(vorlix_element, vorlix_attribute_change_params&) {}

 protected:
  ~event_handler() override = default;
};

// An event handler of a whole window, with the window-message hook the
// creation delegate calls.
class window : public event_handler {
 public:
  window() { add_ref(); }
  virtual intptr_t on_message(vorlix_window, uint32_t, uintptr_t, intptr_t, int32_t*) { return 0; }

 protected:
  ~window() override = default;
};

// Makes handlers for behavior names a host offers (none by default).
class behavior_factory {
 public:
  virtual ~behavior_factory() = default;
  virtual const char* name() const = 0;
  // A new handler for the element, or null.
  virtual event_handler* create(vorlix_element element) = 0;
};

// The notifications of a window's host callback as virtual methods.
template <typename BASE>
class host {
 public:
  virtual ~host() = default;

  // The callback registered with set_callback; `param` is the host<BASE>.
  static uint32_t on_callback(vorlix_notification* record, void* param) {
    auto* self = static_cast<host*>(param);
    if (!self || !record) return 0;
    switch (record->code) {
      case VORLIX_LOAD_DATA: return self->on_load_data(reinterpret_cast<vorlix_load_data*>(record));
      case VORLIX_DATA_LOADED: return self->on_data_loaded(reinterpret_cast<vorlix_data_loaded*>(record));
      case VORLIX_ATTACH_BEHAVIOR: return self->attach_behavior(reinterpret_cast<vorlix_attach_behavior*>(record));
      case VORLIX_ENGINE_DESTROYED: return self->on_engine_destroyed(record);
      case VORLIX_POSTED_NOTIFICATION:
        return self->on_posted_notification(reinterpret_cast<vorlix_posted_notification*>(record));
      case VORLIX_GRAPHICS_FAILURE: self->on_graphics_failure(record); return 0;
      case VORLIX_NOTIFICATION_VALUES:
        self->on_notification_values(reinterpret_cast<vorlix_notification_values*>(record));
        return 0;
      case VORLIX_NOTIFICATION_VALUE_TEXT:
        self->on_notification_value_text(reinterpret_cast<vorlix_notification_value_text*>(record));
        return 0;
      default: return 0;
    }
  }

  virtual uint32_t on_load_data(vorlix_load_data*) { return 0; }
  virtual uint32_t on_data_loaded(vorlix_data_loaded*) { return 0; }
  // Offers the element a handler from the registered factories, by exact name.
  virtual uint32_t attach_behavior(vorlix_attach_behavior* record) {
    if (!record->behavior_name) return 0;
    for (behavior_factory* f : factories()) {
      if (std::strcmp(f->name(), record->behavior_name) != 0) continue;
      event_handler* handler = f->create(record->element);
      if (!handler) return 0;
      record->element_proc = &event_handler::element_proc;
      record->element_tag = handler;
      return 1;
    }
    return 0;
  }
  virtual uint32_t on_engine_destroyed(vorlix_notification*) { return 0; }
  virtual uint32_t on_posted_notification(vorlix_posted_notification*) { return 0; }
  virtual void on_graphics_failure(vorlix_notification*) {}
  virtual void on_notification_values(vorlix_notification_values*) {}
  virtual void on_notification_value_text(vorlix_notification_value_text*) {}

  // The host's behavior factories; they must outlive every window.
  static std::vector<behavior_factory*>& factories() {
    static std::vector<behavior_factory*> list;
    return list;
  }
};

}  // namespace vorlix
