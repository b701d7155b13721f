#pragma once

#include "html/dom/event.h"

namespace html {

// The copy of a behavior event waiting in a view's posted-event list.
class posted_event : public event_behavior {
 public:
  explicit posted_event(const event_behavior& evt) : event_behavior(evt) {}
  posted_event(const posted_event& other) = default;
  ~posted_event() override { notify_proxy(); }

  // FIXME: the script value of the event's data arrives with the script
  // view; native posts carry none.
  tool::value script_value;

  tool::handle<event> clone() const override { return tool::handle<event>(new posted_event(*this)); }
  bool is_posted() const override { return true; }
};

}  // namespace html
