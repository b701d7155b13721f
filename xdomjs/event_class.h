#pragma once
// The script Event class: a wrapper of an engine event that reads the live
// event while it exists and a clone of it afterwards, so a handler that
// keeps its Event still reads the values it was given.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "xdomjs/host/hvalue.h"

namespace html {
class event;
class event_behavior;
}  // namespace html

namespace vjs {

class xcontext;

// A new Event object for `evt`.
script_value event_to_js(JSContext* ctx, html::event& evt);
// The event behind an Event object; om::type_error "Event was deleted" for
// any other value and for a wrapper whose event is gone.
html::event* js_to_event(script_value v);
// Whether `v` is an Event object (its event may be gone).
bool is_event_object(script_value v);

// The Event objects of the handler calls for one event at one element. To
// scripts every call gets a new object; one that no script kept or changed
// (one reference, no own property, no weak-map entry, prototype and
// extensibility as made) is bound again and handed to the next call instead
// of being freed and made anew.
class handler_event_objects {
 public:
  explicit handler_event_objects(JSContext* ctx) : ctx_(ctx) {}
  ~handler_event_objects();
  handler_event_objects(const handler_event_objects&) = delete;
  handler_event_objects& operator=(const handler_event_objects&) = delete;

  // An Event object for `evt`; the exception marker on failure.
  hvalue acquire(html::event& evt);
  // Takes back an object `acquire` gave once its call returned.
  void give_back(hvalue object);

 private:
  JSContext* ctx_;
  hvalue spare_;
  void* spare_proxy_ = nullptr;  // the spare object's event record
  // The object last handed out and its event record.
  JSObject* given_ = nullptr;
  void* given_proxy_ = nullptr;
  JSObject* proto_ = nullptr;
};

// Registration (row 11 of the context set-up).
void register_event_class(xcontext& c);

}  // namespace vjs
