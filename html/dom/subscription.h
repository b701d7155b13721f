#pragma once
// An event listener as the engine stores it: the group, command and reason
// its event name stands for, a custom name and namespace, and the handler
// the script layer calls. The parser turns a listener's name ("click",
// "~keydown.a.b", "exec:save", "my-event.ns") into a subscription; `matches`
// decides whether it accepts an event, `same_as` whether a removal pattern
// denotes it.

#include <cstdint>

#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class element;
class event;

class subscription : public tool::resource {
 public:
  int32_t group = -1;    // -1: the name gave none
  int32_t command = -1;  // -1: none
  int32_t reason = -1;   // -1: any
  tool::ustring name;          // custom event name (command 240)
  tool::ustring name_space;    // dot-separated parts
  tool::ustring selector;      // narrows the element the handler runs for
  tool::ustring command_name;  // of "exec:", "query:" and "check:" names
  uint8_t sinking = 0;
  uint8_t once = 0;
  uint8_t passive = 0;  // the listener promised not to cancel the event
  uint8_t own_target_only = 0;
  // Added by addEventListener: such listeners run in the order they were
  // added, where the engine's own run newest first.
  uint8_t in_added_order = 0;
  tool::weak_handle<tool::resource> receiver;
  // The script function; the script layer stores and reads it.
  tool::value handler;

  // Fills group, command, reason, name, namespace and command name from an
  // event name; "~" or "^" first makes it a sinking subscription.
  void parse(tool::wchars text);
  // Whether the subscription accepts `evt` (never a handled one).
  bool matches(const event& evt) const;
  // Whether the pattern `p` (a remove-listener call's arguments) denotes
  // this registered subscription.
  bool same_as(const subscription& p) const;

  tool::chars class_name() const override { return tool::chars("subscription"); }
};

// Whether `name` equals, ignoring case, a name of the event-name table.
bool is_event_name(tool::wchars name);

// The element's hook when a listener of (group, command) is added: marks
// the two listener kinds whose events are sent only when listened to
// (EF_SIZE_LISTENER and EF_VISUAL_STATE_LISTENER of the element's flags).
void on_subscribe(element* el, int32_t group, int32_t command);

}  // namespace html
