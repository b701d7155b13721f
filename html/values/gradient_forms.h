#pragma once
// Gradients written in forms the point forms cannot say: stops that repeat
// along the line, a linear line aimed at a corner of the box, and colours
// that turn around a centre.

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

// conic-gradient(): the colours turn clockwise around a centre, starting
// at `from_angle`; stop positions are fractions of a whole turn.
class conic_gradient final : public gradient {
 public:
  float from_angle = 0;    // radians, 0 pointing up
  gradient_point center;   // unset: the middle of the box
  bool repeating = false;

  int32_t kind() const override { return conic; }
  tool::handle<gradient> clone() const override;
  bool same_shape(const gradient& other) const override;
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;
  tool::value to_value() const override;
  bool interpolate(pixels_view* view, pixels_element* element, const gradient& from, const gradient& to,
                   double t) override;
  tool::chars class_name() const override { return tool::chars("conic_gradient"); }

 protected:
  ~conic_gradient() override = default;
};

// Gives every stop of `g` its fraction once none waits for a length: the
// colour hints among the stops are taken out, the stops fixed up
// (gradient::fix_stops), and each hint drawn as a run of stops that bends
// the blend between its two neighbours so that it is half way at the hint.
void settle_stops(gradient& g);
// Whether a stop or hint of `g` is placed by a length, to be resolved when
// the gradient line's length is known.
bool has_length_stops(const gradient& g);

// Whether the stops of `g` repeat, each period as long as the span from the
// first stop to the last.
bool has_repeating_stops(const gradient& g);
// Whether `g` is a linear gradient aimed at a corner.
bool runs_towards_corner(const gradient& g);

}  // namespace html
