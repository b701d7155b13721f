#pragma once
// Script listeners of elements: the list an element keeps in its rare data
// (addEventListener and on append to it), and the step that runs an
// element's script handlers for one engine event: its listeners (the
// engine's newest first, addEventListener's in the order added), its "on" +
// type property, then the "on <event>[ at <selector>]"
// methods of the classes scripts put between its object and Element.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {
class element;
class event;
class subscription;
}  // namespace html

namespace vjs {

class object_proxy;
class xcontext;

class listener_list : public tool::resource {
 public:
  tool::array<tool::handle<html::subscription>> items;
  // Counts removals, so a pass can tell when entries moved under it.
  uint32_t removals = 0;
  void remove_at(int32_t i) {
    (void)items.remove(i);
    ++removals;
  }
  tool::chars class_name() const override { return tool::chars("listener_list"); }
};

// The element's list; null when it has none and `create` is false.
listener_list* listeners_of(html::element* el, bool create);

struct listener_flags {
  uint8_t capture = 0;
  uint8_t once = 0;
  uint8_t passive = 0;
  // addEventListener's: runs in the order added (see html::subscription).
  uint8_t in_added_order = 0;
};

// Calls `fn` with each name of a space-separated list: two spaces in a row
// make an empty name, a trailing space none.
template <typename F>
void each_event_name(tool::wchars names, F&& fn) {
  int32_t from = 0;
  for (int32_t i = 0; i <= names.size(); ++i) {
    if (i < names.size() && names[i] != u' ') continue;
    if (i < names.size() || i > from) fn(names.substr(from, i - from));
    from = i + 1;
  }
}

// Listener options: a boolean is the capture flag; an object gives
// "once", "capture" and "passive" (read in that order) by truth; anything
// else sets none.
listener_flags read_listener_options(xcontext& c, script_value options);

// One subscription per space-separated name (a leading space or two in a
// row give an empty name that matches nothing); the element is told each
// name's group and command.
void add_listeners(JSContext* ctx, html::element* el, tool::wchars names, tool::wchars selector, script_value handler,
                   listener_flags flags);
// Removes, newest first, the subscriptions that match the name (and the
// capture flag when `capture` is 0 or 1; 255 ignores it) and, when
// `handler` is a listener, whose handler is that value. True when any went.
bool remove_listeners(JSContext* ctx, html::element* el, tool::wchars name, script_value handler, uint8_t capture);
// Removes every subscription whose handler is `handler`.
bool remove_listeners_of(html::element* el, script_value handler);

// The handler proxy of a subscription; null when it has none or its realm
// let it go.
object_proxy* subscription_handler(const html::subscription& s);
// Whether the subscription's handler is the script value `handler`.
bool has_handler(const html::subscription& s, script_value handler);
// The pattern of a class method named "on <event>[ at <selector>]"; false
// for other keys.
bool parse_method_name(const char* key, html::subscription& out);

// A function, or an object with a "handleEvent" property.
bool is_event_listener(JSContext* ctx, script_value v);

// The script handlers of `el` for `evt` (its current element): true when
// one left the event handled.
bool call_script_handlers(xcontext& c, html::element* el, html::event& evt);

// The listener list alone of `el`, for an event on its way down to a
// target below `el` (the event carries the sinking bit).
bool call_capture_listeners(xcontext& c, html::element* el, html::event& evt);

}  // namespace vjs
