#pragma once

#include <cstdint>

#include "tool/resource.h"

namespace html {

// Flags in an event's command word.
enum : uint32_t {
  event_sinking = 0x8000,    // the sinking (capturing) phase
  event_handled = 0x10000,   // some handler answered true
  event_cancelled = 0x20000,
};

// An event as the window table and the event routes see it: a command word
// with phase and handled flags, and whether it bubbles. The view layer's
// event classes derive from these.
class event : public tool::resource, public tool::weakable {
 public:
  uint32_t cmd = 0;

  virtual bool bubbles() const { return true; }

  bool is_handled() const { return (cmd & event_handled) != 0; }
  bool is_sinking() const { return (cmd & event_sinking) != 0; }

 protected:
  ~event() override = default;
};

class key_event : public event {
 protected:
  ~key_event() override = default;
};

class mouse_event : public event {
 protected:
  ~mouse_event() override = default;
};

}  // namespace html
