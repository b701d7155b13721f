#include "html/view/scroll_animator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "html/dom/ctl.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/layout_data.h"
#include "html/dom/view.h"

namespace html {

namespace {

constexpr int32_t moving = 16;
constexpr int32_t scroll_notification = 13;
constexpr int32_t animation_start = 11;
constexpr int32_t animation_end = 12;
constexpr int16_t source_animator = 3;
// Target mode approaches by a third of the distance per step, counted in
// steps of this many device-independent pixels.
constexpr float target_unit_dips = 3.0f;
constexpr double pi = 3.14159265358979323846;

int32_t truncate_to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

void send_scroll(view* v, element* el, int32_t cmd, int32_t pos, bool vertical) {
  event_scroll evt(el, uint32_t(cmd));
  evt.pos = pos;
  evt.vertical = vertical;
  evt.source_kind = source_animator;
  (void)el->on_scroll_default(v, evt);
}

scroll_animator* ensure_animator(view* v, element* el) {
  if (scroll_animator* found = find_scroll_animator(el)) return found;
  tool::handle<scroll_animator> made(new scroll_animator());
  made->scrolled = el;
  if (!v->start_animation(el, made.ptr())) return nullptr;
  return made.ptr();
}

bool touch_like(int32_t kind) { return kind == 2 || kind == 3 || kind == 5; }

}  // namespace

scroll_animator* find_scroll_animator(const element* el) {
  if (!el) return nullptr;
  for (animation* a = animation::chain_of(el); a; a = a->next.ptr())
    if (auto* s = dynamic_cast<scroll_animator*>(a)) return s;
  return nullptr;
}

int32_t scroll_animator::start(view* v, element* el, tool::resource*, tool::resource*) {
  scrolled = el;
  v->close_popups_anchored_in(el);
  v->ensure_size(el);
  v->update(false);
  send_scroll(v, el, animation_start, el->scroll_offset().y, true);
  return moving;
}

int32_t scroll_animator::step(view* v, element* el, uint32_t time) {
  if (!el->is_visible_chain(v, nullptr)) return 0;
  v->ensure_size(el);
  v->update(false);
  int32_t result = 0;
  if (mode_x == kinetic) result = kinetic_step(v, el, time, false);
  else if (mode_x == target) result = target_step(v, el, time, false);
  if (mode_y == kinetic) result = std::max(result, kinetic_step(v, el, time, true));
  else if (mode_y == target) result = std::max(result, target_step(v, el, time, true));
  return result;
}

int32_t scroll_animator::kinetic_step(view* v, element* el, uint32_t time, bool vertical) {
  last_time = time;
  v->refresh_element(el);
  float& velocity = vertical ? velocity_y : velocity_x;
  const double delta = double(velocity) * -16.0;
  velocity *= decay;
  double d = delta;
  if (!elastic) {
    // A soft limiter: small steps shrink to about a third, none exceeds
    // twice the content size.
    const layout_data* ld = el->layout_record();
    const double r = 4.0 * (vertical ? ld->content_height : ld->content_width);
    if (r > 0) d = r * std::atan(delta / r) / pi;
  }
  const int32_t step = truncate_to_int(d);
  const bool moved = vertical ? scroll_to(v, el, 0, step) : scroll_to(v, el, step, 0);
  if (!moved) (vertical ? mode_y : mode_x) = idle;
  return moved ? moving : 0;
}

int32_t scroll_animator::target_step(view* v, element* el, uint32_t time, bool vertical) {
  const gool::point at = el->scroll_offset();
  const int32_t position = vertical ? at.y : at.x;
  const int32_t wanted = vertical ? target_y : target_x;
  if (position == wanted) return 0;
  const int64_t distance = int64_t(wanted) - position;
  const int32_t direction = distance > 0 ? 1 : -1;
  const gool::sizef unit_size = v->dips_to_pixels_f(target_unit_dips, target_unit_dips);
  const float unit = std::max(1.0f, vertical ? unit_size.height : unit_size.width);
  const layout_data* ld = el->layout_record();
  const int32_t extent = vertical ? ld->content_height : ld->content_width;
  int64_t n = int64_t(double(std::llabs(distance)) / unit);
  if (n < 1 || extent <= 1) n = 1;
  else if (n > extent) n = extent;
  int32_t next = int32_t(position + direction * n);
  // A target outside the scroll range stops at its end.
  scroll_info info;
  (void)el->get_scroll_info(v, info);
  const int32_t first = vertical ? info.content.top : info.content.left;
  const int32_t last = std::max(first, vertical ? info.content.bottom - info.page.height : info.content.right - info.page.width);
  next = std::clamp(next, std::min(first, position), std::max(last, position));
  if (vertical) (void)el->scroll_to_y(v, next, 0);
  else (void)el->scroll_to_x(v, next, 0);
  v->refresh_element(el);
  const gool::point now = el->scroll_offset();
  // A target the element cannot reach (out of its range) ends the axis
  // rather than stepping for ever.
  if ((vertical ? now.y : now.x) == position) {
    (vertical ? mode_y : mode_x) = idle;
    return 0;
  }
  on_scroll_event(v, el, vertical ? 0 : int32_t(n), vertical ? int32_t(n) : 0);
  last_time = time;
  return moving;
}

void scroll_animator::finish(view* v, element* el) {
  send_scroll(v, el, animation_end, el->scroll_offset().y, true);
  animation::finish(v, el);
  if (!snap_scroll(v, el)) v->recheck_hover(false);
}

void scroll_animator::add_velocity(view*, element*, float dx, float dy) {
  velocity_x += dx / velocity_divisor;
  velocity_y += dy / velocity_divisor;
}

namespace {

// An elastic overshoot goes at most an eighth of the view past the edge
// (elements without bars keep what they are given, so a fast fling would
// otherwise run off without bound).
int32_t past_edge(int32_t value, int32_t first, int32_t last, int32_t view_size) {
  const int32_t slack = std::max(0, view_size) / 8;
  return std::clamp(value, first - slack, last + slack);
}

}  // namespace

bool scroll_animator::scroll_to(view* v, element* el, int32_t dx, int32_t dy) {
  const bool contained_x = el->overscroll_contained_x(v, elastic);
  const bool contained_y = el->overscroll_contained_y(v, elastic);
  const gool::point old = el->scroll_offset();
  int32_t nx = old.x, ny = old.y;
  for (int pass = 0; pass < 2; ++pass) {
    scroll_info info;
    (void)el->get_scroll_info(v, info);
    const gool::point pos = el->scroll_offset();
    nx = truncate_to_int(double(pos.x) + dx);
    ny = truncate_to_int(double(pos.y) + dy);
    const int32_t max_x = std::max(info.content.left, info.content.right - info.page.width);
    const int32_t max_y = std::max(info.content.top, info.content.bottom - info.page.height);
    bool again = false;
    if (el->can_scroll_x(v, info.page, info.content)) {
      if (nx < info.content.left || nx > max_x) {
        const bool left = nx < info.content.left;
        if (pass == 0 && (left ? at_left_edge(v, el) : at_right_edge(v, el))) again = true;
        else if (contained_x) {
          velocity_x *= overscroll_damping;
          nx = past_edge(nx, info.content.left, max_x, info.page.width);
        } else nx = left ? info.content.left : max_x;
      }
    } else {
      nx = pos.x;
    }
    if (el->can_scroll_y(v, info.page, info.content)) {
      if (ny < info.content.top || ny > max_y) {
        const bool top = ny < info.content.top;
        if (pass == 0 && (top ? at_top_edge(v, el) : at_bottom_edge(v, el))) again = true;
        else if (contained_y) {
          velocity_y *= overscroll_damping;
          ny = past_edge(ny, info.content.top, max_y, info.page.height);
        } else ny = top ? info.content.top : max_y;
      }
    } else {
      ny = pos.y;
    }
    if (!again) break;
  }
  if (dx) (void)el->scroll_to_x(v, nx, contained_x ? 1 : 0);
  if (dy) (void)el->scroll_to_y(v, ny, contained_y ? 1 : 0);
  const gool::point now = el->scroll_offset();
  on_scroll_event(v, el, now.x - old.x, now.y - old.y);
  return now != old;
}

void scroll_animator::on_scroll_event(view* v, element* el, int32_t moved_x, int32_t moved_y) {
  const gool::point at = el->scroll_offset();
  if (moved_x) send_scroll(v, el, scroll_notification, at.x, false);
  if (moved_y) send_scroll(v, el, scroll_notification, at.y, true);
}

void scroll_animate_x_to(view* v, element* el, int32_t x) {
  if (scroll_animator* a = ensure_animator(v, el)) {
    a->target_x = x;
    a->mode_x = scroll_animator::target;
  }
}

void scroll_animate_y_to(view* v, element* el, int32_t y) {
  if (scroll_animator* a = ensure_animator(v, el)) {
    a->target_y = y;
    a->mode_y = scroll_animator::target;
  }
}

namespace {

void set_fling(scroll_animator* a, float velocity, int32_t input_kind, bool vertical) {
  a->elastic = touch_like(input_kind);
  a->decay = a->elastic ? scroll_animator::elastic_decay : scroll_animator::default_decay;
  const float v = a->elastic ? velocity : velocity / scroll_animator::velocity_divisor;
  (vertical ? a->velocity_y : a->velocity_x) = v;
  (vertical ? a->mode_y : a->mode_x) = scroll_animator::kinetic;
}

}  // namespace

void fling_x(view* v, element* el, float velocity, int32_t input_kind) {
  if (scroll_animator* a = ensure_animator(v, el)) set_fling(a, velocity, input_kind, false);
}

void fling_y(view* v, element* el, float velocity, int32_t input_kind) {
  if (scroll_animator* a = ensure_animator(v, el)) set_fling(a, velocity, input_kind, true);
}

bool fling(view* v, element* el, int32_t input_kind, float vx, float vy) {
  if (!v || !el) return false;
  // Behaviors take flings over first (the virtual list scrolls through
  // its own animator, which fills at the window's edges).
  tool::handle<element> hold(el);
  for (tool::handle<ctl> b = el->behaviors; b;) {
    tool::handle<ctl> next = next_of(b);
    if (b->on_kinetic_scroll(v, el, vx, vy, input_kind)) return true;
    b = next;
  }
  if (vx != 0) fling_x(v, el, vx, input_kind);
  if (vy != 0) fling_y(v, el, vy, input_kind);
  return true;
}

int32_t target_scroll_x(const element* el) {
  if (const scroll_animator* a = find_scroll_animator(el); a && a->mode_x == scroll_animator::target) return a->target_x;
  return el->scroll_offset().x;
}

int32_t target_scroll_y(const element* el) {
  if (const scroll_animator* a = find_scroll_animator(el); a && a->mode_y == scroll_animator::target) return a->target_y;
  return el->scroll_offset().y;
}

bool snap_scroll(view*, element*) {
  // FIXME: snapping starts here once styles define snap points.
  return false;
}

bool view::start_scroll_animation(element* el, gool::point to) {
  if (!el) return false;
  const gool::point from = el->scroll_offset();
  if (to.x != target_scroll_x(el) || to.x != from.x) scroll_animate_x_to(this, el, to.x);
  if (to.y != target_scroll_y(el) || to.y != from.y) scroll_animate_y_to(this, el, to.y);
  return find_scroll_animator(el) != nullptr;
}

bool view::smooth_scroll_by(element* el, int32_t axis, float delta) {
  if (!el || !smooth_scrolling) return false;
  if (axis == 0) scroll_animate_x_to(this, el, truncate_to_int(double(target_scroll_x(el)) + delta));
  else scroll_animate_y_to(this, el, truncate_to_int(double(target_scroll_y(el)) + delta));
  return find_scroll_animator(el) != nullptr;
}

}  // namespace html
