// What an element does by itself with a wheel turn and a scroll request
// (home, end, steps, pages, a position): per-axis settings from the style's
// "scroll-manner-x"/"scroll-manner-y" decide step sizes and animation.

#include <algorithm>
#include <cmath>

#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/view/gesture.h"
#include "html/view/scroll_animator.h"

namespace html {

namespace {

constexpr int32_t notch = 120;
// A wheel notch moves this share of the view by default.
constexpr double wheel_step_share = 0.18;
constexpr int16_t source_wheel = 4;
constexpr uint32_t scroll_notification = 13;

enum scroll_command : uint32_t {
  cmd_home = 0, cmd_end = 1, cmd_step_forward = 2, cmd_step_back = 3,
  cmd_page_forward = 4, cmd_page_back = 5, cmd_set_position = 6,
  cmd_animation_start = 11, cmd_animation_end = 12,
};

bool overflow_scrolls(int32_t overflow) { return overflow >= overflow_scroll && overflow <= overflow_scroll_indicator; }

const tool::value& manner_of(const style& s, bool vertical) {
  return vertical ? s.character.scroll_manner_y : s.character.scroll_manner_x;
}

tool::value manner_item(const style& s, bool vertical, const char* name) {
  const tool::value& manner = manner_of(s, vertical);
  if (!manner.is_function()) return tool::value();
  return manner.get_item(tool::chars(name));
}

// A boolean setting; a missing one takes `fallback`.
bool manner_flag(const style& s, bool vertical, const char* name, bool fallback) {
  tool::value v = manner_item(s, vertical, name);
  return v.is_undefined() ? fallback : tool::get_bool(v, fallback);
}

bool animation_setting(const style& s, bool vertical, const char* name) {
  return manner_flag(s, vertical, name, manner_flag(s, vertical, "animation", true));
}

bool is_auto(const tool::value& v) {
  if (v.is_string()) return v.get_string() == u"auto";
  return v.is_length() && v.units() == tool::value::unit_keyword;
}

// A length setting in device pixels, with the view size of the axis as the
// percentage base; false when unset or not a length.
bool length_setting(view* v, const tool::value& value, int32_t base, bool vertical, int32_t& out) {
  if (!value.is_length() || is_auto(value)) return false;
  const double n = value.length_as_double();
  double px = n;
  switch (value.units()) {
    case tool::value::unit_percent:
    case tool::value::unit_percent_width:
    case tool::value::unit_percent_height: px = base * n / 100.0; break;
    case tool::value::unit_dip: {
      const gool::sizef s = v->dips_to_pixels_f(float(n), float(n));
      px = vertical ? s.height : s.width;
      break;
    }
    case tool::value::unit_in: px = n * (vertical ? v->get_resolution().y : v->get_resolution().x); break;
    case tool::value::unit_pt: px = n * (vertical ? v->get_resolution().y : v->get_resolution().x) / 72.0; break;
    default: break;
  }
  if (!std::isfinite(px)) return false;
  out = int32_t(std::clamp(px, -1e9, 1e9));
  return true;
}

int32_t wheel_step(view* v, const style& s, bool vertical, int32_t view_size) {
  int32_t px = 0;
  if (length_setting(v, manner_item(s, vertical, "wheel-step"), view_size, vertical, px)) return px;
  return int32_t(view_size * wheel_step_share);
}

// The element's rows (vertical) or columns: its child elements' margin
// boxes in content coordinates.
struct rows {
  view* v;
  element* el;
  bool vertical;
  tool::array<gool::rect> boxes;
  rows(view* vw, element* e, bool vert) : v(vw), el(e), vertical(vert) {
    for (const auto& n : el->children)
      if (n && n->is_element()) boxes.push(static_cast<element*>(n.ptr())->margin_box(v, element::space_content));
  }
  int32_t count() const { return boxes.length(); }
  int32_t start(int32_t k) const { return vertical ? boxes[k].top : boxes[k].left; }
  int32_t end(int32_t k) const { return vertical ? boxes[k].bottom : boxes[k].right; }
  int32_t size(int32_t k) const { return std::max(0, end(k) - start(k)); }
  int32_t at(int32_t pos) const {
    for (int32_t k = 0; k < count(); ++k)
      if (pos >= start(k) && pos < end(k)) return k;
    return -1;
  }
};

// Walk A (step forward) and C (page forward, `page` true): the start of
// the next row that fits the view, else the end of the row.
bool walk_forward(const rows& r, int32_t k, int32_t s, int32_t view_size, bool page, int32_t& out) {
  for (int tries = 0; tries < 2; ++tries, ++k) {
    if (k < 0 || k >= r.count()) return false;
    if (page && k + 1 < r.count()) {
      if (r.start(k) > s && r.size(k) < view_size) return out = r.start(k), true;
      continue;
    }
    if (!page && k + 1 < r.count()) {
      if (r.start(k + 1) > s && r.size(k + 1) < view_size) return out = r.start(k + 1), true;
      continue;
    }
    if (r.size(k) < view_size) return out = r.end(k), true;
  }
  return false;
}

bool walk_back(const rows& r, int32_t k, int32_t s, int32_t view_size, int32_t& out) {
  for (int tries = 0; tries < 2; ++tries, --k) {
    if (k < 0 || k >= r.count()) return false;
    if (r.start(k) < s && r.size(k) < view_size) return out = r.start(k), true;
  }
  return false;
}

// One of the eight step and page operations; answers the new position.
int32_t step_position(view* v, element* el, const style& s, uint32_t cmd, bool vertical, int32_t view_size) {
  const bool page = cmd == cmd_page_forward || cmd == cmd_page_back;
  const bool forward = cmd == cmd_step_forward || cmd == cmd_page_forward;
  const int32_t at = vertical ? target_scroll_y(el) : target_scroll_x(el);
  const int32_t default_move = page ? view_size : view_size / 10;
  const int32_t fallback = forward ? at + default_move : at - default_move;
  const tool::value setting = manner_item(s, vertical, page ? "page" : "step");
  int32_t length = 0;
  if (length_setting(v, setting, view_size, vertical, length)) return forward ? at + length : at - length;
  if (!is_auto(setting)) return fallback;
  const rows r(v, el, vertical);
  int32_t out = 0;
  if (forward) {
    const int32_t k = r.at(page ? at + view_size - 1 : at);
    if (k >= 0 && walk_forward(r, k, at, view_size, page, out)) return out;
  } else {
    const int32_t k = r.at(page ? at - view_size + 1 : at);
    if (k >= 0 && walk_back(r, k, at, view_size, out)) return out;
  }
  return fallback;
}

int32_t clamp_axis(int32_t pos, int32_t start, int32_t end, int32_t view_size) {
  const int32_t last = end - view_size;
  if (last <= start) return start;
  return std::clamp(pos, start, last);
}

// The axes a gesture may pan (flags2 bits 22-23): 1 horizontal, 2 vertical,
// taken at the gesture's start from the element's scroll bars.
constexpr uint32_t pan_mask_shift = 22;
constexpr uint32_t pan_mask_bits = 0x3u << pan_mask_shift;
constexpr uint32_t pan_x = 1, pan_y = 2;

uint32_t pan_mask(const element* el) { return (el->flags2 & pan_mask_bits) >> pan_mask_shift; }
void set_pan_mask(element* el, uint32_t mask) { el->flags2 = (el->flags2 & ~pan_mask_bits) | (mask << pan_mask_shift); }

// A touch takes the scrolling over from a running animation.
void stop_scroll_animation(view* v, element* el) {
  if (scroll_animator* a = find_scroll_animator(el)) v->remove_animation_of(el, a);
}

int32_t clamp_to_int(double v) { return int32_t(std::clamp(v, -1e9, 1e9)); }

}  // namespace

bool element_gesture_default(view* v, element* el, event_gesture& evt) {
  if (!v || !el) return false;
  tool::handle<element> hold(el);
  if (evt.type == (event_sinking | GESTURE_START) || evt.type == (event_sinking | event_handled | GESTURE_START))
    set_pan_mask(el, 0);
  // The behaviors see every pan (a slider pans without scroll bars); only
  // the scrolling below needs the axes taken at the start.
  if (v->on_gesture_event(el, evt)) return true;
  switch (evt.type) {
    case GESTURE_START:
    case event_handled | GESTURE_START: {
      const uint32_t mask = (el->has_hscrollbar() ? pan_x : 0) | (el->has_vscrollbar() ? pan_y : 0);
      set_pan_mask(el, mask);
      evt.wanted |= uint8_t(mask);
      stop_scroll_animation(v, el);
      return false;
    }
    case GESTURE_END:
    case event_handled | GESTURE_END: (void)snap_scroll(v, el); return false;
    case GESTURE_PRESS: stop_scroll_animation(v, el); return true;
    case GESTURE_PAN: {
      if (pan_mask(el) == 0) return false;
      stop_scroll_animation(v, el);
      scroll_info info;
      (void)el->get_scroll_info(v, info);
      const gool::sizef d = v->dips_to_pixels_f(evt.record.delta_x, evt.record.delta_y);
      const gool::point pos = el->scroll_offset();
      if (el->can_scroll_x(v, info.page, info.content))
        (void)el->scroll_to_x(v, clamp_to_int(double(pos.x) - d.width), el->overscroll_contained_x(v, true) ? 1 : 0);
      if (el->can_scroll_y(v, info.page, info.content))
        (void)el->scroll_to_y(v, clamp_to_int(double(pos.y) - d.height), el->overscroll_contained_y(v, true) ? 1 : 0);
      v->refresh_element(el);
      return true;
    }
    case GESTURE_SWIPE: {
      if (pan_mask(el) == 0) return false;
      scroll_info info;
      (void)el->get_scroll_info(v, info);
      // Swipe speeds are dips per second; flings take pixels per 1/1000.
      const gool::sizef one = v->dips_to_pixels_f(1.0f, 1.0f);
      float vx = evt.record.velocity_x * one.width / 1000.0f;
      float vy = evt.record.velocity_y * one.height / 1000.0f;
      if (!el->can_scroll_x(v, info.page, info.content) || !std::isfinite(vx)) vx = 0;
      if (!el->can_scroll_y(v, info.page, info.content) || !std::isfinite(vy)) vy = 0;
      if (vx == 0 && vy == 0) return false;
      return fling(v, el, evt.device, vx, vy);
    }
    default: return false;
  }
}

bool element_wheel_default(view* v, element* el, event_mouse& evt) {
  if (v->on_mouse_event(el, evt)) return true;
  if (evt.modifiers() & MOD_CTRL) return false;
  const style* s = el->used_style_of(v);
  if (!s || s->is_null()) return false;
  scroll_info info;
  (void)el->get_scroll_info(v, info);
  const bool can_x = el->can_scroll_x(v, info.page, info.content);
  const bool can_y = el->can_scroll_y(v, info.page, info.content);
  if (!can_x && !can_y) return false;
  const gool::point raw = evt.wheel_deltas();
  double dx = double(raw.x) / notch, dy = double(raw.y) / notch;
  const int32_t kind = evt.device_kind ? evt.device_kind : evt.pointer_kind();
  if (kind != 5) {
    const bool only_x = overflow_scrolls(effective(s->box.overflow_x)) && !overflow_scrolls(effective(s->box.overflow_y));
    if (only_x && dx == 0 && dy != 0) std::swap(dx, dy);
    dx *= wheel_step(v, *s, false, info.page.width);
    dy *= wheel_step(v, *s, true, info.page.height);
  }
  if (dx == 0 && dy == 0) return false;
  if (!(el->flags & EF_LAYOUT_VALID)) v->update(false);
  if (!can_x) dx = 0;
  if (!can_y) dy = 0;
  gool::rect content = info.content;
  if (content.width() < info.page.width) content.left = 0, content.right = info.page.width;
  if (content.height() < info.page.height) content.top = 0, content.bottom = info.page.height;
  // The wheel's animation setting is read from the vertical manner only.
  if (v->smooth_scrolling && animation_setting(*s, true, "wheel-animation")) {
    const gool::sizef one = v->dips_to_pixels_f(1.0f, 1.0f);
    const float vx = float(dx / std::max(0.01f, one.width)), vy = float(dy / std::max(0.01f, one.height));
    if (scroll_animator* a = find_scroll_animator(el)) a->add_velocity(v, el, vx, vy);
    else (void)fling(v, el, kind, vx, vy);
    return true;
  }
  const gool::point pos = el->scroll_offset();
  const int32_t nx = clamp_axis(int32_t(std::clamp(pos.x - dx, -1e9, 1e9)), content.left, content.right, info.page.width);
  const int32_t ny = clamp_axis(int32_t(std::clamp(pos.y - dy, -1e9, 1e9)), content.top, content.bottom, info.page.height);
  for (bool vertical : {true, false}) {
    if ((vertical ? dy : dx) == 0) continue;
    event_scroll notice(el, scroll_notification);
    notice.pos = vertical ? ny : nx;
    notice.vertical = vertical;
    notice.source_kind = source_wheel;
    (void)el->on_scroll_default(v, notice);
  }
  if (!v->scroll_element_to(el, gool::point(nx, ny), 2, true, 0)) return el->is_view_owned();
  return true;
}

bool view::element_scroll_default(element* el, event& evt) {
  if (!el) return false;
  tool::handle<element> hold(el);
  if (on_scroll_event(el, evt)) return true;
  // The scroll route runs its target's own default while the event still
  // sinks (bubbling starts at the parent), so the target is the one element
  // that acts on a sinking event: a focused scroller, or the document when
  // nothing has focus, moves by the keys. Once an element has taken the
  // event, its ancestors leave it alone.
  if ((evt.is_sinking() && !evt.is_target_of(el)) || evt.type == scroll_notification || evt.is_handled()) return false;
  const style* s = el->used_style_of(this);
  if (!s || s->is_null()) return false;
  const int32_t ox = effective(s->box.overflow_x), oy = effective(s->box.overflow_y);
  if (!overflow_scrolls(std::max(ox, oy))) return false;
  const uint32_t cmd = evt.cmd();
  if (cmd == cmd_animation_start || cmd == cmd_animation_end) return false;
  const bool vertical = evt.scroll_is_vertical();
  if (!overflow_scrolls(vertical ? oy : ox)) return false;
  scroll_info info;
  (void)el->get_scroll_info(this, info);
  const gool::point from = el->scroll_offset();
  gool::point to = from;
  int32_t& axis = vertical ? to.y : to.x;
  const int32_t view_size = vertical ? info.page.height : info.page.width;
  bool animated = false;
  switch (cmd) {
    case cmd_home:
    case cmd_end:
      axis = cmd == cmd_home ? (vertical ? info.content.top : info.content.left)
                             : (vertical ? info.content.bottom : info.content.right);
      animated = animation_setting(*s, vertical, "home-animation");
      break;
    case cmd_step_forward:
    case cmd_step_back:
      axis = step_position(this, el, *s, cmd, vertical, view_size);
      animated = animation_setting(*s, vertical, "step-animation");
      break;
    case cmd_page_forward:
    case cmd_page_back:
      axis = step_position(this, el, *s, cmd, vertical, view_size);
      animated = animation_setting(*s, vertical, "page-animation");
      break;
    case cmd_set_position: axis = evt.scroll_position(); break;
    default: return false;
  }
  if (cmd != cmd_set_position) {
    to.x = clamp_axis(to.x, info.content.left, info.content.right, info.page.width);
    to.y = clamp_axis(to.y, info.content.top, info.content.bottom, info.page.height);
  }
  if (to == from) return false;
  return scroll_element_to(el, to, animated ? 3 : 2, true, 0);
}

}  // namespace html
