#pragma once
// Gradients written in forms the point forms cannot say: stops that repeat
// along the line, and a linear line aimed at a corner of the box.

#include "html/values/gradient.h"

namespace html {

// A linear gradient whose stops repeat or whose line aims at a corner.
class linear_gradient_form final : public linear_gradient {
 public:
  bool repeating = false;
  // With a start corner and no end: the line runs from that corner towards
  // the opposite one, at right angles to the diagonal joining the other
  // two, whatever the box's shape.
  bool towards_corner = false;

  tool::handle<gradient> clone() const override;
  bool same_shape(const gradient& other) const override;
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;
  tool::chars class_name() const override { return tool::chars("linear_gradient_form"); }

 protected:
  ~linear_gradient_form() override = default;
};

// A radial gradient whose stops repeat.
class repeating_radial_gradient final : public radial_gradient {
 public:
  tool::handle<gradient> clone() const override;
  bool same_shape(const gradient& other) const override;
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;
  tool::chars class_name() const override { return tool::chars("repeating_radial_gradient"); }

 protected:
  ~repeating_radial_gradient() override = default;
};

// Whether the stops of `g` repeat, each period as long as the span from the
// first stop to the last.
bool has_repeating_stops(const gradient& g);
// Whether `g` is a linear gradient aimed at a corner.
bool runs_towards_corner(const gradient& g);

}  // namespace html
