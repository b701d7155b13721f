#pragma once
// Touch and touchpad gestures: the records the platform's recogniser hands
// in, the gesture event documents see, and the view's synthesis (interaction
// state, the press timer, swipe speed, target choice, sinking and bubbling).

#include <cstdint>

#include "gool/geom.h"
#include "html/dom/event.h"

namespace html {

class view;

enum gesture_code : int32_t {
  GESTURE_START = 0,
  GESTURE_END = 1,
  GESTURE_PRESS = 2,
  GESTURE_PAN = 3,
  GESTURE_SWIPE = 4,
  GESTURE_PINCH = 5,
};

// One recognised step; deltas in device-independent units, velocities in
// units per second, scale relative to the last update (1: unchanged).
struct gesture_record {
  int32_t code = 0;
  uint8_t flags = 1;
  float delta_x = 0, delta_y = 0;
  float velocity_x = 0, velocity_y = 0;
  float scale = 0;
  float angle = 0;
};

// Bits of the wanted-gestures byte that "gesture-start" handlers set.
enum : uint8_t { WANT_PAN = 0x3, WANT_PINCH = 0xC };

class event_gesture : public event {
 public:
  int32_t device = 0;  // 2 touch, 5 touchpad, 0 the press timer
  uint8_t wanted = 0;
  gool::point pos;       // in the handling element's coordinates
  gool::point view_pos;  // where the interaction started, in the view
  gesture_record record;

  event_gesture(element* to, int32_t device_kind, const gesture_record& r, gool::point at)
      : event(uint32_t(r.code), to), device(device_kind), view_pos(at), record(r) {}
  event_gesture(const event_gesture&) = default;
  // A script wrapper still watching gets its clone while this is whole.
  ~event_gesture() override { notify_proxy(); }

  tool::chars class_name() const override { return tool::chars("event_gesture"); }
  tool::handle<event> clone() const override { return tool::handle<event>(new event_gesture(*this)); }
  uint32_t event_group() const override { return EVENT_GROUP_GESTURE; }
  gool::point position() const override { return pos; }
  gool::point view_position() const override { return view_pos; }
};

// A view's interaction state.
struct gesture_state {
  int32_t active = 0;  // between "gesture-start" and "gesture-end"
  uint32_t start_time = 0;
  float pan_x = 0, pan_y = 0;
  gool::point start;  // client coordinates
  uint8_t mask = 0;   // the wanted-gestures byte of the last start
};

// The press timer of the view's engine timers and its period; pans past
// this distance and swipes slower than this speed are not presses/swipes.
inline constexpr uint64_t gesture_press_timer = 15;
inline constexpr int32_t gesture_press_ms = 100;
inline constexpr float gesture_press_slop = 10;
inline constexpr float gesture_swipe_min_speed = 1024;

// Turns a record into a gesture event and sends it; for a start the answer
// is whether a handler wanted any gesture, else whether one handled it.
bool handle_gesture_input(view& v, gesture_state& state, int32_t device, gesture_record record);
// To the target, or to the focus scope when the target lies outside it.
bool send_gesture(view& v, element* target, event_gesture& evt);
// The view's handlers, then sinking from the root to the target, bubbling
// back, and the view's handlers again; answers whether it was handled.
bool deliver_gesture(view& v, element* target, event_gesture& evt);
// The element's own gesture handling at each element of the walk: its
// behaviors, then scrolling by pans and swipes (the axes with scroll bars
// at the gesture's start), snapping at the end.
bool element_gesture_default(view* v, element* el, event_gesture& evt);

}  // namespace html
