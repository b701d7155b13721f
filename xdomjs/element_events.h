#pragma once
// The Element members through which scripts subscribe to events, send and
// post them, call widget methods and editing commands, run element timers
// and keep per-call-site signals.

#include "jsengine/runtime/value.h"

namespace vjs {

class xcontext;

// addEventListener, removeEventListener and dispatchEvent of Element; the
// global functions of the same names run them on the document.
script_value element_add_event_listener(xcontext& c, script_value self, int argc, script_value* argv);
script_value element_remove_event_listener(xcontext& c, script_value self, int argc, script_value* argv);
script_value element_dispatch_event(xcontext& c, script_value self, int argc, script_value* argv);

// Adds the members to the Element prototype of the context.
void register_element_event_members(xcontext& c);

}  // namespace vjs
