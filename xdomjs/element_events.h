#pragma once
// The Element members through which scripts subscribe to events, send and
// post them, call widget methods and editing commands, run element timers
// and keep per-call-site signals.

namespace vjs {

class xcontext;

// Adds the members to the Element prototype of the context.
void register_element_event_members(xcontext& c);

}  // namespace vjs
