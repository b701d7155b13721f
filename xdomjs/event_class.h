#pragma once
// The script Event class: a wrapper of an engine event that reads the live
// event while it exists and a clone of it afterwards, so a handler that
// keeps its Event still reads the values it was given.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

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

// Registration (row 11 of the context set-up).
void register_event_class(xcontext& c);

}  // namespace vjs
