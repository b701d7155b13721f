#pragma once

#include <cstdint>

#include "html/view/event_view.h"

namespace html {

// One delivery of a key event through a view: the view's own handler and its
// key-subscribed behaviors, the sinking pass from the outermost owner down
// to the target, the bubbling pass back up, and the view-level handlers
// again. A bubbling event reaches each ancestor twice and the target twice;
// a non-bubbling one only the target, twice.
class key_route {
 public:
  // The caller keeps `view` alive for the route's life.
  explicit key_route(event_view& view) : view_(&view) {}

  // The view's keyboard entry: a bubbling event whose target lies outside
  // the view's event root goes to the event root first, and to the target
  // only when the root did not handle it.
  bool send_with_event_root(event_element* target, key_event& evt);

  // With `find_enabled`, a disabled target hands over to its lowest enabled
  // ancestor (none: nothing is called, false).
  bool send(event_element* target, key_event& evt, bool find_enabled);

  // The sinking and bubbling passes; each answers the event's handled bit.
  uint32_t sink(event_element* el, key_event& evt);
  uint32_t bubble(event_element* el, key_event& evt);

  // The first element whose default handler answered true, or null.
  event_element* first_handler() const { return first_handler_; }

 private:
  void run_default(event_element* el, key_event& evt);
  void offer_to_view_handlers(event_element* target, key_event& evt, bool view_first);

  event_view* view_;
  event_element* first_handler_ = nullptr;
};

// Delivers a mouse event through the view: its own handler, its
// mouse-subscribed behaviors (which receive the root element), the view's
// sinking and bubbling passes from the target, and the view-level handlers
// again. A target whose chain has no enabled element gets nothing (false).
bool dispatch_mouse_event(event_view& view, event_element* target, mouse_event& evt);

}  // namespace html
