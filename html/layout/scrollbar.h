#pragma once
// A scrollbar: not an element, but a range with a position, the geometry of
// its parts (buttons, track, slider) in a box of its element, the computed
// styles of those parts from a named style set, and the mouse handling that
// turns presses and drags into scroll events for the element. The scroll
// context of a scrolling element owns up to two; the "scroll-bar" widget
// embeds one. `scrollbar_indicator` is the thin overlay that fades in and
// out (`overflow: scroll-indicator`).

#include <cstdint>

#include "gool/geom.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace gool {
class graphics;
}

namespace html {

class element;
class event_mouse;
class style;
class view;

// Paints one part style as a box into a rectangle (margins, background,
// borders, images). Painting installs it at start-up; bars paint nothing
// before.
using scrollbar_part_painter = void (*)(view* v, gool::graphics* g, const style& s, const gool::rect& r, element* el);
void set_scrollbar_part_painter(scrollbar_part_painter painter);

class scrollbar : public tool::resource {
 public:
  // Parts: what hit tests and presses answer.
  enum part : int32_t {
    part_none = 0, part_next = 1, part_prev = 2, part_slider = 3,
    part_prev_page = 4, part_next_page = 5, part_corner = 6,
  };
  // Indexes of the part styles.
  enum style_index : int32_t {
    style_base, style_back, style_next, style_prev, style_next_page, style_prev_page, style_slider, style_corner,
    style_count
  };
  // Scroll commands the bar sends.
  enum command : uint32_t {
    cmd_step_plus = 2, cmd_step_minus = 3, cmd_page_plus = 4, cmd_page_minus = 5, cmd_position = 6,
    cmd_slider_released = 7, cmd_corner_pressed = 8, cmd_corner_released = 9, cmd_slider_pressed = 10,
  };
  static constexpr int32_t unset_position = int32_t(0x80000000u);
  // Source code of the scroll events a bar sends.
  static constexpr int16_t source_scrollbar = 2;
  // Element timers of the indicator: fade step, hide, show.
  static constexpr uint64_t timer_fade = 3, timer_hide = 8, timer_show = 9;

  scrollbar(bool vertical, bool reversed) : vertical_(vertical), reversed_(reversed) {}

  bool is_vertical() const { return vertical_; }
  bool is_reversed() const { return reversed_; }
  int32_t min() const { return min_; }
  int32_t max() const { return max_; }
  int32_t page() const { return page_; }
  int32_t step() const { return step_; }
  int32_t slider_length() const { return slider_length_; }
  int32_t slider_offset() const { return slider_offset_; }
  int32_t prev_length() const { return prev_length_; }
  int32_t next_length() const { return next_length_; }
  int32_t active_part() const { return active_part_; }
  bool is_pressed() const { return pressed_; }
  // min < max and the page fits the range.
  bool is_enabled() const { return min_ < max_ && int64_t(max_) - min_ >= page_; }
  // The part style of an index; null until `layout_parts` resolved it.
  const style* part_style(style_index i) const { return parts_[i].ptr(); }

  virtual bool on_mouse(view* v, element& el, event_mouse& evt);
  virtual bool on_timer(view* v, element& el, uint64_t key);
  virtual void on_remove(view* v, element& el);
  // Button, slider and offset lengths for the box.
  virtual void layout(view* v, element& el);
  void set_range(view* v, element& el, int32_t min, int32_t max, int32_t page, int32_t step);
  int32_t position() const;
  // Clamps into [min, max - page] unless `unclamped`; answers the previous
  // reading.
  int32_t set_position(view* v, element& el, int32_t value, bool unclamped);
  gool::rect box_size() const;
  virtual void paint(view* v, gool::graphics* g, element& el, const gool::rect& box, const gool::rect& corner);
  virtual void refresh(view* v, element& el);
  void set_box(const gool::rect& r) { box_ = r; }
  const gool::rect& box() const { return box_; }
  virtual bool is_behavior() const { return false; }
  virtual int32_t vertical_thickness(view* v, element& el);
  virtual int32_t horizontal_thickness(view* v, element& el);
  virtual bool is_overlay() const { return false; }
  virtual void on_element_enter(view*, element&) {}
  virtual void on_element_leave(view*, element&) {}
  int32_t part_at(gool::point p) const;
  void release_parts();
  int32_t pos_to_pixels(int32_t position, int32_t length) const;
  // The slider's offset for the position, kept between the buttons.
  int32_t slider_offset_in_track(int32_t length) const;
  int32_t pixels_to_pos(int32_t pixels, int32_t length) const;
  // 1 normal, 2 hover, 3 pressed, 4 disabled.
  int32_t part_state(int32_t part) const;
  // The element state bits a part is styled in.
  uint32_t part_ui_state(int32_t part) const;
  // Resolves the part styles from the element's style set when the set or
  // the bar's state changed.
  void layout_parts(view* v, element& el);
  int32_t slider_size(view* v, element& el, int32_t fallback);
  virtual int32_t prev_button_size(view* v, element& el, int32_t fallback);
  virtual int32_t next_button_size(view* v, element& el, int32_t fallback);
  // Sends a scroll event with the value clamped into the range to the
  // element's default scroll handling.
  void notify_scroll(view* v, element& el, uint32_t cmd, int32_t value, int32_t part);
  // True for bars that take room from the content.
  virtual bool is_native() const { return !is_behavior(); }

  tool::chars class_name() const override { return tool::chars("html::scrollbar"); }

 protected:
  ~scrollbar() override = default;
  // A part length from its style (`height` of a vertical bar's part, else
  // `width`); `fallback` without the style, 0 when not displayed.
  int32_t part_length(view* v, element& el, style_index i, int32_t fallback, bool min_size);
  int32_t thickness() const;
  // The part width (`width`) or height across the bar from "base" (when
  // `with_base`) or "back", else the system metric.
  int32_t thickness_from_parts(view* v, element& el, bool width, bool with_base);
  int32_t length() const;
  void set_active(view* v, element& el, int32_t part);
  void drag_to(view* v, element& el, int32_t offset);
  void press(view* v, element& el, event_mouse& evt, int32_t offset);

  bool vertical_ = false;
  int32_t min_ = 0, max_ = 100, page_ = 10, step_ = 1;
  int32_t position_ = unset_position;
  int32_t slider_length_ = 0, slider_offset_ = 0;
  int32_t prev_length_ = 0, next_length_ = 0;
  int32_t grab_offset_ = 0;
  bool pressed_ = false;
  int32_t active_part_ = part_none;
  gool::rect box_;
  bool reversed_ = false;
  tool::handle<style> parts_[style_count];
  bool cached_pressed_ = false;
  int32_t cached_active_ = -1;
  bool cached_enabled_ = false;
  tool::string set_name_;
};

class scrollbar_indicator : public scrollbar {
 public:
  static constexpr int32_t fade_steps = 10;
  static constexpr int32_t show_delay_ms = 100, hide_delay_ms = 2000, fade_period_ms = 16;

  scrollbar_indicator(bool vertical, bool reversed) : scrollbar(vertical, reversed) {}

  int32_t fade_step() const { return fade_step_; }
  int32_t fade_direction() const { return fade_direction_; }

  bool on_mouse(view* v, element& el, event_mouse& evt) override;
  bool on_timer(view* v, element& el, uint64_t key) override;
  void layout(view* v, element& el) override;
  void paint(view* v, gool::graphics* g, element& el, const gool::rect& box, const gool::rect& corner) override;
  void refresh(view* v, element& el) override;
  int32_t vertical_thickness(view* v, element& el) override;
  int32_t horizontal_thickness(view* v, element& el) override;
  bool is_overlay() const override { return true; }
  void on_element_enter(view* v, element& el) override { refresh(v, el); }
  void on_element_leave(view* v, element& el) override;
  int32_t prev_button_size(view*, element&, int32_t) override { return 0; }
  int32_t next_button_size(view*, element&, int32_t) override { return 0; }
  bool is_native() const override { return false; }

  tool::chars class_name() const override { return tool::chars("html::scrollbar_indicator"); }

 protected:
  ~scrollbar_indicator() override = default;

 private:
  int32_t fade_step_ = 0;
  int32_t fade_direction_ = 0;
};

}  // namespace html
