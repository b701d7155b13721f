#pragma once
// The two routes the document's defaults dispatch through. Both offer the
// event to the view's own handler and its subscribed behaviors, sink it
// from the top of the target's chain down, let the target and then its
// ancestors run their defaults, and offer it to the view-level handlers
// again. The scroll route walks parents and runs the scroll default; the
// command route walks owners (a popup's commands reach the element that
// owns it) and runs the command default.

#include <cstdint>

#include "html/dom/event.h"
#include "tool/value.h"

namespace html {

class element;
class view;

class scroll_route {
 public:
  // The caller keeps `v` alive for the route's life.
  explicit scroll_route(view& v) : view_(&v) {}
  // Answers the handled bit; a bubbling event's disabled target hands over
  // to its lowest enabled ancestor (none: false, nothing called).
  bool send(element* target, event_scroll& evt);
  element* first_handler() const { return first_handler_; }

 private:
  view* view_;
  element* first_handler_ = nullptr;
};

class command_route {
 public:
  explicit command_route(view& v) : view_(&v) {}
  bool send(element* target, event_command& evt);
  element* first_handler() const { return first_handler_; }

 private:
  view* view_;
  element* first_handler_ = nullptr;
};

// The next element of a command's way up: the owner of a view-owned
// element, else the element's explicit owner, else its parent.
element* command_chain_next(view* v, element* el);

// Runs a command for `el`: the query pass, then (when it was handled and
// not disabled) the execute pass, whose answer is the result.
bool execute_command(view* v, element* el, tool::wchars name, const tool::value& value);

// The query pass alone: not handled gives (false, undefined); disabled
// gives (true, 2); else (true, the handlers' result).
struct command_state {
  bool handled = false;
  tool::value state;
};
command_state query_command(view* v, element* source, element* el, tool::wchars name, const tool::value& value);

}  // namespace html
