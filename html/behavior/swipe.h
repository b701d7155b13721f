#pragma once
// The "swipe" behavior: dragging an element's content with the mouse, with
// quick straight strokes along an axis the element cannot scroll reported
// as swipe events, and momentum after a drag. "swipe-touch" keeps the same
// data but handles no events.

#include "html/behavior/behavior.h"

namespace html::behavior {

class swipe_touch_ctl : public ctl {
 public:
  // The swipe behavior event; its reason is the direction.
  static constexpr uint32_t swipe_event = 176;
  enum direction : int32_t { down = 2, left = 4, right = 6, up = 8 };
  static constexpr int32_t ring_size = 16, min_samples = 4;
  static constexpr int32_t horizontal_ms = 800, vertical_ms = 200;
  // Momentum speed limit in pixels per millisecond.
  static constexpr double max_speed = 3.0;

  struct sample {
    int32_t dx = 0, dy = 0, dt = 0;
  };

  tool::string name() const override { return tool::string("swipe-touch"); }
  int32_t control_type() const override { return 19; }

  int32_t sample_count() const { return count_; }
  // Sample `i`, 0 the newest.
  const sample& nth(int32_t i) const { return ring_[(write_ - 1 - i + 2 * ring_size) % ring_size]; }

 protected:
  ~swipe_touch_ctl() override = default;

  void record(int32_t x, int32_t y, int32_t t);
  void clear_samples() { count_ = write_ = 0; }

  bool tracking_ = false;
  bool dragged_ = false;
  bool swiped_ = false;
  int32_t last_x_ = 0, last_y_ = 0, last_time_ = 0;
  sample ring_[ring_size];
  int32_t write_ = 0, count_ = 0;
  tool::handle<element> press_target_;
};

class swipe_ctl : public swipe_touch_ctl {
 public:
  tool::string name() const override { return tool::string("swipe"); }
  bool on_mouse(view* v, element* el, event& evt) override;

 protected:
  ~swipe_ctl() override = default;

 private:
  // Posts a swipe when the samples make one; true then.
  bool detect(view* v, element* el, bool can_x, bool can_y);
  void drag_step(view* v, element* el, bool can_x, bool can_y);
  void drag_end(view* v, element* el, bool can_x, bool can_y);
};

}  // namespace html::behavior
