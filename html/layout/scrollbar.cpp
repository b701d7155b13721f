/*
 * Lays out, paints and runs a scrollbar made of buttons, page areas and a slider, and an indicator
 * variant that fades in and out. Layout fetches the part styles, then derives the button and
 * slider lengths from the box, range and position; painting, hit testing and dragging read those
 * stored lengths, so layout has to run again after the box or range changes. Mouse handling does
 * not store a new position: it works out the wanted one and sends it to the element as a scroll
 * event, while set_range and set_position do the storing. The indicator reuses the mouse, style
 * and slider logic and adds timers that step its fade.
 */
#include "html/layout/scrollbar.h"

#include <algorithm>
#include <cstdlib>

#include "gool/cursor.h"
#include "gool/graphics.h"
#include "html/css/style_bag.h"
#include "html/dom/element.h"
#include "html/dom/event.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/dom/ui_state.h"
#include "html/dom/view.h"
#include "html/layout/box_metrics.h"

namespace html {

namespace {

// One painter shared by all bars. While it is null, scrollbar::paint draws nothing and the
// indicator skips a slider that has a style.
scrollbar_part_painter part_painter_ = nullptr;

// System metrics of the bar thickness (vertical width, horizontal height).
constexpr int32_t metric_vscroll_width = 19, metric_hscroll_height = 18;
constexpr int32_t no_window_metric = 10;
// The indicator's thin size without a "back" part that gives one.
constexpr float indicator_thin_dips = 7.0f;

// Part names in style-index order, and the part code each is styled as.
constexpr const char16_t* part_names[scrollbar::style_count] = {u"base",      u"back",      u"next",   u"prev",
                                                               u"next-page", u"prev-page", u"slider", u"corner"};
// Must stay in step with part_names, since both are read with the same index. The code is what
// part_state compares with active_part_: the "slider" entry has code 3, so its style gets the
// hover state when the active part is 3.
constexpr int32_t part_codes[scrollbar::style_count] = {7, 0, 1, 2, 5, 4, 3, 6};

// a / b rounded half up, saturated to 32 bits; 0 for b = 0.
int32_t rounded_div(int64_t a, int64_t b) {
  // Callers rely on this for an empty scroll span or track: the quotient 0 puts the slider at the
  // track's start, or the position at min_.
  if (b == 0) return 0;
  int64_t q = a / b, r = a % b;
  // The signs come from the remainder and divisor because a truncated quotient of 0 has none. The
  // step goes away from zero: -1 / 2 truncates to 0 with remainder -1 and becomes -1.
  if (std::llabs(r) >= std::llabs(b) / 2 && r != 0) q += ((r < 0) != (b < 0)) ? -1 : 1;
  return int32_t(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}

// Falls back to a fixed thickness both without a view and when the view reports zero or less, so
// the result is positive.
int32_t system_metric(view* v, int32_t index) {
  if (!v) return no_window_metric;
  const int32_t m = v->system_metric(index);
  return m > 0 ? m : no_window_metric;
}

bool is_displayed(const style& s) { return s.box.display != display_none; }

}  // namespace

void set_scrollbar_part_painter(scrollbar_part_painter painter) { part_painter_ = painter; }

// ---- range and position ----

void scrollbar::set_range(view* v, element& el, int32_t min, int32_t max, int32_t page, int32_t step) {
  min_ = min;
  max_ = max;
  page_ = page;
  step_ = step;
  const int64_t last = int64_t(max) - page;
  // The new fields must be stored before these checks, because position() of a reversed bar is
  // computed from max_ and page_. The lower bound is checked last, so min wins when the page is
  // larger than the range.
  if (position() > last) (void)set_position(v, el, int32_t(std::max<int64_t>(last, INT32_MIN)), false);
  if (position() < min) (void)set_position(v, el, min, false);
}

int32_t scrollbar::position() const {
  // An unset position follows min_ when the range changes, until a position is stored.
  if (!reversed_) return position_ == unset_position ? min_ : position_;
  // A reversed bar stores the distance from the end; unset counts as 0.
  const int64_t distance = position_ == unset_position ? 0 : position_;
  // Keeping the distance from the end makes a reversed bar stay at the end as content grows: with
  // distance 0 and page 100, a max of 1000 gives 900, and a max of 1200 gives 1100.
  return int32_t(std::clamp<int64_t>(int64_t(max_) - page_ - distance, INT32_MIN, INT32_MAX));
}

// Returns the position before the call, so a caller can tell whether it changed. Unclamped values
// may lie outside the range, as for overscroll.
int32_t scrollbar::set_position(view*, element&, int32_t value, bool unclamped) {
  const int32_t before = position();
  if (!unclamped) {
    const int64_t last = int64_t(max_) - page_;
    // The highest position is max_ - page_, which puts the last page in view. When the page covers
    // the whole range, only min_ is left; testing that first also keeps the clamp bounds in order.
    value = min_ >= last ? min_ : int32_t(std::clamp<int64_t>(value, min_, last));
  }
  // Leaves position_ untouched, so an unset bar asked for the position it already reports stays
  // unset.
  if (value == before) return before;
  // A reversed bar stores the distance: with max 1000 and page 100, the value 850 is stored as 50.
  // On a plain bar, a value equal to unset_position is stored one higher, or it would read back as
  // unset.
  position_ = reversed_ ? int32_t(std::clamp<int64_t>(int64_t(max_) - page_ - value, INT32_MIN + 1, INT32_MAX))
                        : (value == unset_position ? value + 1 : value);
  return before;
}

gool::rect scrollbar::box_size() const { return gool::rect(0, 0, std::abs(box_.width()), std::abs(box_.height())); }

int32_t scrollbar::thickness() const { return vertical_ ? std::abs(box_.width()) : std::abs(box_.height()); }
int32_t scrollbar::length() const { return vertical_ ? std::abs(box_.height()) : std::abs(box_.width()); }

// Maps a position to the slider's start, measured from the start of the bar. Only the track left
// free by the slider counts: with length 200, buttons of 16, a slider of 42 and range 0 to 400
// with page 100, the free track is 126, so position 150 gives 16 + 126 * 150 / 300 = 79.
int32_t scrollbar::pos_to_pixels(int32_t pos, int32_t len) const {
  const int64_t track = int64_t(len) - slider_length_ - next_length_ - prev_length_;
  return int32_t(std::clamp<int64_t>(prev_length_ + int64_t(rounded_div(track * (int64_t(pos) - min_),
                                                                        int64_t(max_) - page_ - min_)),
                                     INT32_MIN, INT32_MAX));
}

// The inverse of pos_to_pixels: in the same example, pixel 79 gives (79 - 16) * 300 / 126 = 150.
// The result is limited to max_, not to max_ - page_; notify_scroll applies the tighter limit
// before the element sees it.
int32_t scrollbar::pixels_to_pos(int32_t pixels, int32_t len) const {
  if (min_ >= max_) return min_;
  const int64_t track = int64_t(len) - slider_length_ - next_length_ - prev_length_;
  const int64_t pos = int64_t(min_) + rounded_div((int64_t(pixels) - prev_length_) * (int64_t(max_) - page_ - min_), track);
  return int32_t(std::clamp<int64_t>(pos, min_, max_));
}

// ---- geometry ----

// An unclamped position (overscroll, a list's item count) keeps the slider
// on its track instead of over the buttons or past the box.
int32_t scrollbar::slider_offset_in_track(int32_t length) const {
  const int32_t offset = pos_to_pixels(position(), length);
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp
  // requires, when the buttons and slider leave no room.
  return std::clamp(offset, prev_length_, std::max(prev_length_, length - next_length_ - slider_length_));
}

void scrollbar::layout(view* v, element& el) {
  // Comes first because the button and slider sizes below are read from the part styles. Buttons
  // without a usable styled size become as long as the bar is thick.
  layout_parts(v, el);
  const int32_t thick = thickness(), len = length();
  prev_length_ = prev_button_size(v, el, thick);
  next_length_ = next_button_size(v, el, thick);
  slider_length_ = slider_offset_ = 0;
  if (max_ <= min_) return;
  // A bar too short for both buttons is split between them and has no slider: length 15 gives 7
  // and 8, so no pixel is lost to rounding.
  if (len < prev_length_ + next_length_) {
    prev_length_ = len / 2;
    next_length_ = len - prev_length_;
    return;
  }
  const int32_t track = len - prev_length_ - next_length_;
  // The slider takes the share of the track that the page has of the range: page 100 of 400 on a
  // track of 168 gives 42. The two minimums below keep it big enough to grab when the content is
  // long.
  int64_t slider = int64_t(page_) * track / (int64_t(max_) - min_);
  slider = std::max<int64_t>(slider, slider_size(v, el, 4));
  slider = std::max<int64_t>(slider, thick / 2);
  // A slider that would fill the track is dropped. Its length stays 0, which makes paint draw the
  // track as one "back" part.
  if (slider >= track) {
    slider_offset_ = thick;
    return;
  }
  // The length has to be stored before the offset is computed, because pos_to_pixels subtracts it
  // from the track.
  slider_length_ = int32_t(slider);
  slider_offset_ = slider_offset_in_track(len);
}

// Looks only at the coordinate along the bar, so callers check the box themselves. Each part
// includes its first pixel and excludes its end; points before the bar count as the previous
// button and points past it as the next one, which matters while the mouse is held outside.
int32_t scrollbar::part_at(gool::point p) const {
  const int32_t offset = vertical_ ? p.y - box_.top : p.x - box_.left;
  if (offset < prev_length_) return part_prev;
  if (offset < slider_offset_) return part_prev_page;
  if (offset < slider_offset_ + slider_length_) return part_slider;
  if (offset < length() - next_length_) return part_next_page;
  return part_next;
}

// Yields 1 for normal, 2 for hovered, 3 for pressed and 4 for disabled. Disabled wins over the
// others, except for the corner, which does not follow the bar's enabled state.
int32_t scrollbar::part_state(int32_t part) const {
  if (!is_enabled() && part != part_corner) return 4;
  if (part != active_part_) return 1;
  return pressed_ ? 3 : 2;
}

uint32_t scrollbar::part_ui_state(int32_t part) const {
  switch (part_state(part)) {
    case 2: return STATE_HOVER;
    case 3: return STATE_HOVER | STATE_ACTIVE;
    case 4: return STATE_DISABLED;
    default: return 0;
  }
}

// ---- part styles ----

void scrollbar::layout_parts(view* v, element& el) {
  // The element's style names the style set for each axis; an empty name selects the standard set,
  // and "none" selects no set.
  const style* s = el.used_style_of(v);
  tool::string name = s ? (vertical_ ? s->paragraph.vertical_scrollbar : s->paragraph.horizontal_scrollbar)
                        : tool::string();
  if (name.is_empty()) name = vertical_ ? tool::string("std-v-scrollbar") : tool::string("std-h-scrollbar");
  style_bag* set = name == tool::string("none") ? nullptr : find_style_set(el.get_document(), name.chars());
  if (!set) {
    // Without a set the bar works but paints nothing.
    release_parts();
    // Set after release_parts, which resets the stored name.
    set_name_ = name;
    return;
  }
  const bool enabled = is_enabled();
  // Part styles depend on the set, the enabled state and which part is hovered or pressed, so they
  // are fetched again only when one of these changes. A new input to part_ui_state has to be added
  // to this test, or parts would keep stale styles.
  if (name == set_name_ && enabled == cached_enabled_ && pressed_ == cached_pressed_ &&
      active_part_ == cached_active_)
    return;
  for (int32_t i = 0; i < style_count; ++i) {
    tool::handle<style> made = set->part_style(tool::wchars(part_names[i], std::char_traits<char16_t>::length(part_names[i])),
                                               part_ui_state(part_codes[i]), 0);
    if (made.ptr() != parts_[i].ptr()) parts_[i] = made;
  }
  set_name_ = name;
  cached_enabled_ = enabled;
  cached_pressed_ = pressed_;
  cached_active_ = active_part_;
}

// Resetting the cached name and active part as well makes the next layout_parts fetch the styles
// again instead of trusting the cache.
void scrollbar::release_parts() {
  for (auto& p : parts_) p = nullptr;
  set_name_ = tool::string();
  cached_active_ = -1;
}

// Reads a part's length along the bar, or its minimum length when min_size is set. A part with
// display none has length 0, which is how a style set removes a button, but this test is skipped
// for minimum sizes. A missing style, an unset length or a negative result gives the fallback.
int32_t scrollbar::part_length(view* v, element& el, style_index i, int32_t fallback, bool min_size) {
  const style* s = parts_[i].ptr();
  if (!s) return fallback;
  if (!min_size && !is_displayed(*s)) return 0;
  const length_spec& l = min_size ? (vertical_ ? s->box.min_height : s->box.min_width)
                                  : (vertical_ ? s->box.height : s->box.width);
  if (!l.is_set()) return fallback;
  const int32_t px = length_pixels(v, &el, l, 0, 0, !vertical_);
  return px < 0 ? fallback : px;
}

int32_t scrollbar::prev_button_size(view* v, element& el, int32_t fallback) {
  return part_length(v, el, style_prev, fallback, false);
}

int32_t scrollbar::next_button_size(view* v, element& el, int32_t fallback) {
  return part_length(v, el, style_next, fallback, false);
}

int32_t scrollbar::slider_size(view* v, element& el, int32_t fallback) {
  return part_length(v, el, style_slider, fallback, true);
}

int32_t scrollbar::thickness_from_parts(view* v, element& el, bool width, bool with_base) {
  layout_parts(v, el);
  // The first part with a set, non-negative size wins, "base" before "back". A size of 0 is
  // accepted and gives a bar without thickness; the system metric is used only when neither part
  // decides.
  for (style_index i : {style_base, style_back}) {
    const style* s = parts_[i].ptr();
    if (!s || (i == style_base && !with_base)) continue;
    const length_spec& l = width ? s->box.width : s->box.height;
    if (!l.is_set()) continue;
    if (int32_t px = length_pixels(v, &el, l, 0, 0, width); px >= 0) return px;
  }
  return system_metric(v, width ? metric_vscroll_width : metric_hscroll_height);
}

int32_t scrollbar::vertical_thickness(view* v, element& el) { return thickness_from_parts(v, el, true, true); }
int32_t scrollbar::horizontal_thickness(view* v, element& el) { return thickness_from_parts(v, el, false, true); }

// ---- painting ----

void scrollbar::paint(view* v, gool::graphics* g, element& el, const gool::rect& box, const gool::rect& corner) {
  if (!part_painter_ || !g) return;
  auto draw = [&](style_index i, const gool::rect& r) {
    if (const style* s = parts_[i].ptr(); s && !r.is_empty()) part_painter_(v, g, *s, r, &el);
  };
  // Along the bar's axis, from `from` over `len` pixels.
  auto span = [&](int32_t from, int32_t len) {
    // Positions are relative to the box passed in, not to box_, so the caller can paint the bar at
    // an offset.
    return vertical_ ? gool::rect(box.left, box.top + from, box.right, box.top + from + len)
                     : gool::rect(box.left + from, box.top, box.left + from + len, box.bottom);
  };
  const int32_t len = vertical_ ? box.height() : box.width();
  draw(style_base, box);
  draw(style_prev, span(0, prev_length_));
  gool::rect track = span(prev_length_, len - prev_length_ - next_length_);
  // Without a slider, or when disabled, there are no page areas to tell apart, so a single "back"
  // part fills the space between the buttons.
  if (slider_length_ <= 0 || !is_enabled()) {
    draw(style_back, track);
  } else {
    // Clipping keeps the slider and page areas off the buttons. With length 200, buttons of 16 and
    // a slider of 42 at 79, the parts cover 16 to 79, 79 to 121 and 121 to 184.
    auto clipped = [&](gool::rect r) { return r &= track; };
    draw(style_prev_page, clipped(span(prev_length_, slider_offset_ - prev_length_)));
    draw(style_slider, clipped(span(slider_offset_, slider_length_)));
    const int32_t slider_end = slider_offset_ + slider_length_;
    draw(style_next_page, clipped(span(slider_end, len - next_length_ - slider_end)));
  }
  draw(style_next, span(len - next_length_, next_length_));
  // Only the vertical bar paints the corner, so it is not drawn twice when both bars are shown.
  if (vertical_) draw(style_corner, corner);
}

void scrollbar::refresh(view* v, element& el) {
  if (v && el.parent_element()) el.refresh_area(v);
}

// ---- mouse ----

void scrollbar::set_active(view* v, element& el, int32_t part) {
  if (active_part_ == part) return;
  active_part_ = part;
  refresh(v, el);
}

// Moves the slider under the pointer at once and then asks the element to scroll; position_ is not
// written here. Subtracting grab_offset_ keeps the grabbed point under the pointer: a slider at 79
// pressed at 90 has a grab offset of 11, so the pointer at 100 puts it at 89.
void scrollbar::drag_to(view* v, element& el, int32_t offset) {
  const int32_t len = length();
  const int32_t last = std::max(prev_length_, len - slider_length_ - next_length_);
  slider_offset_ = std::clamp(offset - grab_offset_, prev_length_, last);
  const int32_t pos = pixels_to_pos(slider_offset_, len);
  refresh(v, el);
  notify_scroll(v, el, cmd_position, pos, part_slider);
}

void scrollbar::press(view* v, element& el, event_mouse& evt, int32_t offset) {
  // Capture is taken on the first press only, not on the repeats that MOUSE_TICK sends through
  // here.
  if (evt.cmd() == MOUSE_DOWN && v) v->set_capture_strict(&el);
  if (evt.modifiers() & MOD_SHIFT) {
    // Shift-click: the slider's centre jumps to the pointer.
    const int32_t keep = grab_offset_;
    // The grab offset is zeroed for this one call, as drag_to would otherwise subtract an older
    // one from the centred offset. The branch returns without setting pressed_, so a shift-click
    // alone starts neither a drag nor a repeat.
    grab_offset_ = 0;
    drag_to(v, el, offset - slider_length_ / 2);
    grab_offset_ = keep;
    return;
  }
  const int32_t part = part_at(evt.pos);
  // Repeats arrive with pressed_ already set and keep the part that was pressed first.
  if (!pressed_) {
    active_part_ = part;
    pressed_ = true;
  }
  refresh(v, el);
  // The targets below are summed in 64 bits so that a large step or page cannot overflow. They may
  // pass the end, as notify_scroll limits them: with range 0 to 400 and page 100, a page down from
  // 250 asks for 350 and sends 300.
  const int32_t at = position();
  switch (part) {
    case part_next: notify_scroll(v, el, cmd_step_plus, int32_t(std::clamp<int64_t>(int64_t(at) + step_, INT32_MIN, INT32_MAX)), part); break;
    case part_prev: notify_scroll(v, el, cmd_step_minus, int32_t(std::clamp<int64_t>(int64_t(at) - step_, INT32_MIN, INT32_MAX)), part); break;
    case part_slider:
      grab_offset_ = offset - slider_offset_;
      notify_scroll(v, el, cmd_slider_pressed, at, part);
      break;
    case part_prev_page: notify_scroll(v, el, cmd_page_minus, int32_t(std::clamp<int64_t>(int64_t(at) - page_, INT32_MIN, INT32_MAX)), part); break;
    case part_next_page: notify_scroll(v, el, cmd_page_plus, int32_t(std::clamp<int64_t>(int64_t(at) + page_, INT32_MIN, INT32_MAX)), part); break;
    case part_corner: notify_scroll(v, el, cmd_corner_pressed, 0, part); break;
    default: break;
  }
}

bool scrollbar::on_mouse(view* v, element& el, event_mouse& evt) {
  // Scroll handlers run inside this call and may drop the bar or element, while members are still
  // written after they return; the handles keep both alive until then.
  tool::handle<scrollbar> hold(this);
  tool::handle<element> hold_el(&el);
  // A pressed bar goes on handling events outside its box, so a drag survives the pointer leaving
  // it. Otherwise, leaving the box clears the hovered part and the event is left to others.
  if (!pressed_ && !box_.contains(evt.pos)) {
    if (active_part_ != part_none) set_active(v, el, part_none);
    return false;
  }
  element* target = evt.target.ptr();
  if (!target || !target->is_descendant_of(&el, true)) return false;
  const int32_t offset = vertical_ ? evt.pos.y - box_.top : evt.pos.x - box_.left;
  evt.cursor = gool::cursor::stock(0);
  // True only when the left button is the sole button held.
  const bool left_button = evt.buttons_word == 1;
  const bool sinking = evt.is_sinking();
  switch (evt.cmd()) {
    case MOUSE_LEAVE:
      if (!left_button) set_active(v, el, part_none);
      return false;
    case 0xFFF: return true;
    case MOUSE_MOVE:
      if (!sinking) return false;
      if (target != &el) return false;
      if (active_part_ == part_slider && pressed_ && left_button) {
        drag_to(v, el, offset);
        return true;
      }
      if (!left_button) set_active(v, el, part_at(evt.pos));
      return true;
    case MOUSE_UP:
      if (!sinking) return false;
      // Capture is released before pressed_ is tested, because a shift-click takes capture without
      // setting pressed_.
      if (v) v->set_capture(nullptr);
      if (!pressed_) {
        set_active(v, el, part_at(evt.pos));
        return true;
      }
      if (left_button) {
        if (active_part_ == part_slider) notify_scroll(v, el, cmd_slider_released, position(), part_slider);
        else if (active_part_ == part_corner) notify_scroll(v, el, cmd_corner_released, 0, part_corner);
      }
      // Cleared after the release event, so handlers of that event still find the bar pressed, and
      // cleared even when no such event was sent.
      pressed_ = false;
      refresh(v, el);
      return true;
    case MOUSE_DOWN:
    case MOUSE_DCLICK:
    case MOUSE_TCLICK:
      if (!sinking || !left_button || target != &el) return false;
      press(v, el, evt, offset);
      return true;
    case MOUSE_TICK:
      // Held buttons repeat over the part they pressed; the slider does not.
      if (sinking && left_button && pressed_ && target == &el && active_part_ != part_slider && part_at(evt.pos) == active_part_)
        press(v, el, evt, offset);
      return true;
    default: return false;
  }
}

bool scrollbar::on_timer(view*, element&, uint64_t) { return false; }

void scrollbar::on_remove(view*, element&) {}

// The single way out for scroll requests: it limits the value to the range min_ to max_ - page_,
// or to min_ when the page covers the range, and hands it to the element. The bar's own position
// changes only if set_position or set_range is called in turn.
void scrollbar::notify_scroll(view* v, element& el, uint32_t cmd, int32_t value, int32_t part) {
  const int64_t last = int64_t(max_) - page_;
  value = min_ < last ? int32_t(std::clamp<int64_t>(value, min_, last)) : min_;
  event_scroll evt(&el, cmd);
  evt.pos = value;
  evt.vertical = vertical_;
  evt.source_kind = source_scrollbar;
  evt.extra = int16_t(part);
  (void)el.on_scroll_default(v, evt);
}

// ---- indicator ----

void scrollbar_indicator::layout(view* v, element& el) {
  layout_parts(v, el);
  const int32_t thick = thickness(), len = length();
  // With no buttons, the whole length is the track, and the shared slider arithmetic works
  // unchanged.
  prev_length_ = next_length_ = 0;
  slider_length_ = slider_offset_ = 0;
  if (max_ <= min_) return;
  int64_t slider = int64_t(page_) * len / (int64_t(max_) - min_);
  slider = std::max<int64_t>(slider, slider_size(v, el, thick));
  slider = std::max<int64_t>(slider, thick / 2);
  // A slider exactly as long as the bar is kept here, whereas the base layout drops one that
  // equals its track.
  if (slider > len) {
    slider_offset_ = thick;
    return;
  }
  slider_length_ = int32_t(slider);
  slider_offset_ = slider_offset_in_track(len);
}

// The indicator takes its thickness from the "back" part only.
int32_t scrollbar_indicator::vertical_thickness(view* v, element& el) { return thickness_from_parts(v, el, true, false); }
int32_t scrollbar_indicator::horizontal_thickness(view* v, element& el) {
  return thickness_from_parts(v, el, false, false);
}

void scrollbar_indicator::refresh(view* v, element& el) {
  if (!v) return;
  element* parent = el.layout_parent();
  (parent ? parent : &el)->refresh_area(v);
}

bool scrollbar_indicator::on_mouse(view* v, element& el, event_mouse& evt) {
  // The base handler runs first because the timers below depend on the active_part_ it has just
  // updated.
  const bool handled = scrollbar::on_mouse(v, el, evt);
  if (!v || !evt.is_sinking()) return handled;
  if (evt.cmd() == MOUSE_MOVE && active_part_ != part_none) v->start_timer(&el, show_delay_ms, timer_show, TIMER_ENGINE);
  else if (evt.cmd() == MOUSE_IDLE && active_part_ == part_none && fade_step_ != 0)
    v->start_timer(&el, hide_delay_ms, timer_hide, TIMER_ENGINE);
  return handled;
}

void scrollbar_indicator::on_element_leave(view* v, element& el) {
  // A drag in progress keeps the indicator shown even though the pointer has left the element.
  if (pressed_) return;
  if (v && fade_step_ != 0) v->start_timer(&el, hide_delay_ms, timer_hide, TIMER_ENGINE);
  refresh(v, el);
}

// Runs the fade as a step between 0 (thin) and fade_steps (full), with fade_direction_ telling
// which way the fade timer moves it. Returns true only for a fade tick that moved the step.
bool scrollbar_indicator::on_timer(view* v, element& el, uint64_t key) {
  bool keep = false;
  switch (key) {
    case timer_show:
      // Starts only from the fully faded state and only if a part is still hovered when the delay
      // ends, so a pointer just passing over does not open the indicator.
      if (fade_step_ == 0 && active_part_ != part_none) {
        if (v) v->start_timer(&el, fade_period_ms, timer_fade, TIMER_ENGINE);
        fade_step_ = 1;
        fade_direction_ = 1;
      }
      break;
    case timer_hide:
      if (fade_step_ >= 1) {
        fade_direction_ = -1;
        // Starts one below the top because the fade timer moves only steps strictly between 0 and
        // fade_steps; left at fade_steps, the fade would stop at its first tick.
        fade_step_ = fade_steps - 1;
        if (v) v->start_timer(&el, fade_period_ms, timer_fade, TIMER_ENGINE);
      }
      break;
    case timer_fade:
      if (fade_step_ >= 1 && fade_step_ < fade_steps) {
        fade_step_ += fade_direction_;
        keep = true;
      } else {
        // The step has reached either end, so the fade is over and the result stays false.
        fade_direction_ = 0;
      }
      break;
    default: return false;
  }
  refresh(v, el);
  return keep;
}

void scrollbar_indicator::paint(view* v, gool::graphics* g, element& el, const gool::rect& box, const gool::rect&) {
  if (!g || slider_length_ <= 0) return;
  // While faded out, the indicator is still painted in its thin form as long as the element is
  // hovered.
  if (fade_step_ == 0 && !(el.state.low & STATE_HOVER)) return;
  int32_t thin = 0;
  const style* back = parts_[style_back].ptr();
  const length_spec* thin_spec = back ? (vertical_ ? &back->box.min_width : &back->box.min_height) : nullptr;
  // The thin size comes from the "back" part's minimum size across the bar; its normal size gives
  // the full thickness.
  if (thin_spec && thin_spec->is_set()) {
    thin = std::max(0, length_pixels(v, &el, *thin_spec, 0, 0, vertical_));
  } else {
    const gool::sizef px = v ? v->dips_to_pixels_f(indicator_thin_dips, indicator_thin_dips)
                             : gool::sizef(indicator_thin_dips, indicator_thin_dips);
    thin = int32_t(vertical_ ? px.width : px.height);
  }
  const int32_t across = vertical_ ? box.width() : box.height();
  // Grows from the thin size to the full one: with 16 across and 7 thin, step 0 gives 7, halfway
  // gives 12, and the last step gives 17, which the clip to the box cuts to 16.
  const int32_t depth = (across - thin + 1) * fade_step_ / fade_steps + thin;
  const style* s = el.used_style_of(v);
  const bool rtl = s && effective(s->character.direction) == direction_rtl;
  gool::rect r;
  if (vertical_) {
    const int32_t top = box.top + slider_offset_;
    // The vertical indicator grows from the left edge in right-to-left text and from the right
    // edge otherwise.
    r = rtl ? gool::rect(box.left, top, box.left + depth, top + slider_length_)
            : gool::rect(box.right - depth, top, box.right, top + slider_length_);
  } else {
    const int32_t left = box.left + slider_offset_;
    r = gool::rect(left, box.bottom - depth, left + slider_length_, box.bottom);
  }
  r &= box;
  if (r.is_empty()) return;
  if (const style* slider = parts_[style_slider].ptr()) {
    if (part_painter_) part_painter_(v, g, *slider, r, &el);
    return;
  }
  r = gool::rect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1);
  // Black over light backgrounds, white over dark ones.
  bool light = true;
  // Climbs to the nearest element whose background can be judged, passing over colours with flags
  // set and fully transparent ones. If none is found, the background counts as light.
  for (element* e = &el; e; e = e->parent_element()) {
    const style* es = e->used_style_of(v);
    if (!es || es->box.background_color.flags != 0) continue;
    const gool::argb c = gool::argb::from_colorref(es->box.background_color.word);
    if (c.a == 0) continue;
    // The weights add up to 256, so the result is a brightness from 0 to 255: pure green gives 150
    // and counts as light, pure red gives 76 and counts as dark.
    light = (77 * c.r + 151 * c.g + 28 * c.b) / 256 >= 128;
    break;
  }
  const uint8_t shade = light ? 0 : 255;
  // The strip behind the slider fades with the step and is fully transparent at step 0, while the
  // slider's own opacity depends only on the background and on whether it is the active part.
  g->fill_rect_color(gool::argb(shade, shade, shade, uint8_t((light ? 22 : 43) * fade_step_ / fade_steps)), box);
  const uint8_t alpha = active_part_ == part_slider ? (light ? 128 : 248) : (light ? 64 : 128);
  if (!r.is_empty()) g->fill_rect_color(gool::argb(shade, shade, shade, alpha), r);
}

}  // namespace html
