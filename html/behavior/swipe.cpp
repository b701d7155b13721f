/*
 * Follows a left-button drag as a ring of pointer deltas and turns it into scrolling, momentum or
 * a swipe event. A press in on_mouse clears the ring and notes the start; a move is recorded,
 * offered to detect until a swipe has been posted, then handed to drag_step; the release records a
 * last sample and calls drag_end. tracking_ marks a stroke that may still become a swipe, while
 * swiped_ keeps the drag going after one and suppresses the momentum.
 */
#include "html/behavior/swipe.h"

#include <algorithm>
#include <cstdlib>

#include "html/dom/view.h"
#include "html/view/scroll_animator.h"

namespace html::behavior {

namespace {

// Momentum kind that keeps the velocity as given (decay 0.97).
constexpr int32_t raw_kinetic_kind = 2;
// Newest samples the release velocity averages.
constexpr int32_t velocity_samples = 3;

int32_t saturate(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void swipe_touch_ctl::record(int32_t x, int32_t y, int32_t t) {
  // Deltas are previous minus current, the way the scroll offset has to go: from x = 100 to 90
  // gives dx = 10. The 64-bit subtraction cannot overflow.
  ring_[write_] = sample{saturate(int64_t(last_x_) - x), saturate(int64_t(last_y_) - y), saturate(int64_t(t) - last_time_)};
  write_ = (write_ + 1) % ring_size;
  count_ = std::min(count_ + 1, ring_size);
  last_x_ = x;
  last_y_ = y;
  last_time_ = t;
}

bool swipe_ctl::detect(view* v, element* el, bool can_x, bool can_y) {
  if (count_ < min_samples) return false;
  int32_t direction = 0;
  // Every sample kept has to pass, so one crooked, slow or motionless sample blocks the swipe
  // until it drops out of the ring.
  auto all = [&](auto pred) {
    for (int32_t i = 0; i < count_; ++i)
      if (!pred(nth(i))) return false;
    return true;
  };
  if (!can_x && all([](const sample& s) { return s.dt <= horizontal_ms && std::abs(s.dx) > 3 * int64_t(std::abs(s.dy)); })) {
    int64_t sum = 0;
    // The minus undoes the samples' sign, so a positive sum means the pointer went right.
    for (int32_t i = 0; i < count_; ++i) sum -= nth(i).dx;
    direction = sum > 0 ? right : left;
  } else if (!can_y &&
             all([](const sample& s) { return s.dt <= vertical_ms && std::abs(s.dy) > 3 * int64_t(std::abs(s.dx)); })) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count_; ++i) sum -= nth(i).dy;
    direction = sum > 0 ? down : up;
  }
  if (!direction) return false;
  post_event(v, press_target_ ? press_target_.ptr() : el, el, swipe_event, direction);
  swiped_ = true;
  return true;
}

void swipe_ctl::drag_step(view* v, element* el, bool can_x, bool can_y) {
  if (count_ == 0 || !v) return;
  const sample& s = nth(0);
  const gool::point from = el->scroll_offset();
  gool::point to = from;
  const int64_t ax = std::abs(int64_t(s.dx)), ay = std::abs(int64_t(s.dy));
  // One axis must exceed three times the other, so at most one scrolls: dx = 10 with dy = 2 moves
  // x, with dy = 4 neither.
  if (can_x && ax > 0 && 3 * ay < ax) to.x = saturate(int64_t(to.x) + s.dx);
  if (can_y && ay > 0 && 3 * ax < ay) to.y = saturate(int64_t(to.y) + s.dy);
  if (to == from) return;
  (void)v->scroll_element_to(el, to, 2, false, 0);
  v->refresh_now(el);
  dragged_ = true;
}

void swipe_ctl::drag_end(view* v, element* el, bool can_x, bool can_y) {
  if (dragged_ && !swiped_ && v) {
    // Three samples of 30, 20 and 10 pixels, 10 ms each, average to 2 pixels per millisecond.
    const int32_t n = std::min(count_, velocity_samples);
    double vx = 0, vy = 0;
    for (int32_t i = 0; i < n; ++i) {
      const sample& s = nth(i);
      // Samples within one tick count as 1 ms, which avoids dividing by zero.
      const double dt = s.dt > 0 ? s.dt : 1;
      vx += std::clamp(s.dx / dt, -max_speed, max_speed);
      vy += std::clamp(s.dy / dt, -max_speed, max_speed);
    }
    if (n > 0) vx /= n, vy /= n;
    if (can_x && vx != 0) fling_x(v, el, float(vx), raw_kinetic_kind);
    if (can_y && vy != 0) fling_y(v, el, float(vy), raw_kinetic_kind);
  }
  dragged_ = false;
  press_target_ = nullptr;
}

bool swipe_ctl::on_mouse(view* v, element* el, event& evt) {
  auto* mouse = dynamic_cast<event_mouse*>(&evt);
  if (!mouse || !el || !v || evt.is_sinking()) return false;
  tool::handle<element> hold(el);
  const bool left_button = mouse->buttons_word == 1;
  // The point in the element's own space: the same for every phase.
  gool::point at = mouse->view_pos;
  if (!el->view_to_local(v, at)) return false;
  const int32_t now = int32_t(v->tick_count());
  switch (evt.cmd()) {
    case MOUSE_DOWN:
    case MOUSE_DCLICK:
      if (!left_button) return false;
      tracking_ = true;
      swiped_ = false;
      (void)v->set_focus(el, 0, false);
      v->set_capture(el);
      press_target_ = evt.target;
      clear_samples();
      // The first move is measured from this time and point.
      last_time_ = now;
      last_x_ = at.x;
      last_y_ = at.y;
      return false;
    case MOUSE_MOVE: {
      if (!left_button || (!tracking_ && !swiped_)) return false;
      record(at.x, at.y, now);
      const bool can_x = el->has_hscrollbar(), can_y = el->has_vscrollbar();
      // One swipe per press at most.
      if (tracking_ && detect(v, el, can_x, can_y)) {
        tracking_ = false;
        press_target_ = nullptr;
      }
      drag_step(v, el, can_x, can_y);
      return false;
    }
    case MOUSE_UP: {
      // Done before the button check, so the capture goes on any release that gets this far.
      v->release_capture(el);
      if (!left_button || (!tracking_ && !swiped_)) return false;
      record(at.x, at.y, now);
      tracking_ = false;
      drag_end(v, el, el->has_hscrollbar(), el->has_vscrollbar());
      return false;
    }
    default: return false;
  }
}

void register_swipe_behaviors() {
  register_one<swipe_ctl>("swipe");
  register_one<swipe_touch_ctl>("swipe-touch");
}

}  // namespace html::behavior
