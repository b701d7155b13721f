#pragma once
// The Element members through which scripts subscribe to events, send and
// post them, call widget methods and editing commands, run element timers
// and keep per-call-site signals.

#include "jsengine/runtime/value.h"

namespace vjs {

class xcontext;

// Adds the members to the Element prototype of the context.
void register_element_event_members(xcontext& c);

// The global addEventListener and removeEventListener: the document's
// members of those names (answering the document object).
script_value document_add_event_listener(xcontext& c, int argc, script_value* argv);
script_value document_remove_event_listener(xcontext& c, int argc, script_value* argv);
// The global dispatchEvent(target, event, post): `target`'s dispatchEvent
// with the arguments after it.
script_value dispatch_event_to(xcontext& c, script_value target, int argc, script_value* argv);

}  // namespace vjs
