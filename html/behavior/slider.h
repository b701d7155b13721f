#pragma once
// The "slider" behavior: a horizontal or vertical track with a knob child
// that the user drags, clicks, wheels or moves with keys. The value lies
// between a minimum and a maximum and snaps to a step; it is an integer
// unless one of the attributes is a floating-point number. The knob's
// offset goes to the style as the element variable "slider-position".

#include <limits>

#include "html/behavior/behavior.h"

namespace html::behavior {

class slider_ctl : public ctl {
 public:
  static constexpr double unset = std::numeric_limits<double>::infinity();

  slider_ctl() : ctl(uint32_t(-1)) {}

  tool::string name() const override { return tool::string("slider"); }
  int32_t control_type() const override { return 15; }
  bool attach(view* v, element* el) override;
  // "sliderRange"(min, max[, step]), "min"/"sliderMin", "max"/"sliderMax",
  // "step"/"sliderStep"; with one argument "min", "max" and "step" set.
  bool on_script_call(view* v, element* el, method_params& params) override;
  void on_size(view* v, element* el) override;
  void on_attribute_change(view* v, element* el, int32_t attribute) override;
  bool set_value(view* v, element* el, const tool::value& val) override;
  bool get_value(view* v, element* el, tool::value& out) override;
  bool set_text(view* v, element* el, tool::wchars text) override;
  bool draw_background(view* v, gool::graphics* g, element* el, const gool::rect& clip, gool::point at) override;
  bool is_focusable(const element* el) const override;
  bool on_mouse(view* v, element* el, event& evt) override;
  bool on_key(view* v, element* el, event& evt) override;
  bool on_gesture(view* v, element* el, event& evt) override;

  // The value normalised: range order, snapping to the step, clamping.
  double normalise(double value);
  // Applies a value; true when it changed (or `force`).
  bool apply(view* v, element* el, double value, bool force);
  // Steps by -3..3 (1 a step, 2 a sixth of the range, 3 to the end).
  bool step_by(view* v, element* el, int32_t direction);

  double min_value() const { return min_ == unset ? 0 : min_; }
  double max_value() const { return max_ == unset ? 0 : max_; }
  double value() const { return value_ == unset ? 0 : value_; }
  bool is_inverted() const { return inverted_; }
  bool is_real() const { return real_; }

 protected:
  ~slider_ctl() override = default;

 private:
  void read_attribute(element* el, int32_t attribute, double& field);
  element* knob(element* el) const;
  bool is_vertical(element* el) const;
  void publish(view* v, element* el);
  void from_pointer(view* v, element* el, gool::point p);
  tool::value as_value(double d) const;
  void notify(view* v, element* el, uint32_t cmd, bool by_mouse);

  bool dragging_ = false;
  bool inverted_ = false;
  int32_t knob_tag_ = 0;
  tool::ustring buddy_;
  double min_ = unset, max_ = unset, step_ = unset, value_ = unset;
  bool real_ = false;
};

}  // namespace html::behavior
