#pragma once

#include <cstdint>

#include "html/dom/event.h"
#include "html/dom/view.h"

namespace html {

class element;

// One delivery of a key event through a view: the view's own handler and its
// key-subscribed behaviors, the sinking pass from the outermost owner down
// to the target, the bubbling pass back up, and the view-level handlers
// again. A bubbling event reaches each ancestor twice and the target twice;
// a non-bubbling one only the target, twice.
class key_route {
 public:
  // The caller keeps `v` alive for the route's life.
  explicit key_route(view& v) : view_(&v) {}

  // The view's keyboard entry: a bubbling event whose target lies outside
  // the view's focus scope goes to the scope first, and to the target only
  // when the scope did not handle it.
  bool send_with_event_root(element* target, event_key& evt);

  // With `find_enabled`, a disabled target hands over to its lowest enabled
  // ancestor (none: nothing is called, false).
  bool send(element* target, event_key& evt, bool find_enabled);

  // The sinking and bubbling passes; each answers the event's handled bit.
  uint32_t sink(element* el, event_key& evt);
  uint32_t bubble(element* el, event_key& evt);

  // The first element whose default handler answered true, or null.
  element* first_handler() const { return first_handler_; }

 private:
  void run_default(element* el, event_key& evt);
  void offer_to_view_handlers(element* target, event_key& evt, bool view_first);

  view* view_;
  element* first_handler_ = nullptr;
};

}  // namespace html
