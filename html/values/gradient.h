#pragma once
// Background and foreground gradients as computed-style values: colour
// stops with their fix-up, equality and shape tests, hashes, copies, value
// forms and blending.

#include <cstdint>
#include <limits>

#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "html/values/style_object.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class pixels_view;
class pixels_element;

// A colour stop: a fraction 0..1 of the gradient line, +infinity while no
// position was given.
struct color_stop {
  static constexpr float no_position = std::numeric_limits<float>::infinity();
  color_value color;
  float position = no_position;
  // A position written as a length (px, em, calc): the length of the
  // gradient line is known only when the gradient is painted, so the
  // fraction stays unset until then.
  length_spec offset;
  // A colour hint waiting for such a length: only its place counts, its
  // colour is unused.
  bool is_hint = false;

  bool has_position() const { return position != no_position; }
  bool has_offset() const { return offset.is_set(); }
  bool operator==(const color_stop& o) const {
    return color == o.color && position == o.position && offset == o.offset && is_hint == o.is_hint;
  }
};

// A point of a gradient: an x and a y length (either may be empty).
struct gradient_point {
  length_spec x, y;
  bool operator==(const gradient_point& o) const { return x == o.x && y == o.y; }
};

class gradient : public style_object {
 public:
  enum kind_code : int32_t { none = 0, linear = 1, radial = 2, conic = 3 };

  tool::array<color_stop> stops;

  virtual int32_t kind() const = 0;
  virtual tool::handle<gradient> clone() const = 0;
  // Kinds and stop counts equal, and the lengths set alike: transitions
  // blend two gradients only then.
  virtual bool same_shape(const gradient& other) const;
  // No stops, or a stop whose colour resolves to an alpha below 255.
  bool has_transparency() const;
  bool differs(const gradient& other) const { return !equals(other); }
  // Sets this gradient to the blend of `from` and `to` (both of its shape)
  // at the ratio t; false, with nothing changed, when the kinds differ.
  virtual bool interpolate(pixels_view* view, pixels_element* element, const gradient& from, const gradient& to,
                           double t);

  void add_stop(float position, const color_value& color) {
    color_stop s;
    s.color = color;
    s.position = position;
    stops.push(s);
  }
  // Gives every stop a position after the last one was added: positions
  // never go back, and stops without one are spread evenly between their
  // positioned neighbours (the first at the previous position, the last at 1).
  void fix_stops();

 protected:
  ~gradient() override = default;
  bool stops_equal(const gradient& other) const;
  // The kind, stop count and stops mixed into a hash.
  uint32_t stops_hash() const;
  void copy_stops_to(gradient& target) const { target.stops = stops; }
  void blend_stops(const gradient& from, const gradient& to, double t);
};

// "none": the one shared instance stands for every gradient that is not
// there.
class null_gradient final : public gradient {
 public:
  static null_gradient* shared();

  int32_t kind() const override { return none; }
  tool::handle<gradient> clone() const override;
  bool equals(const style_object& other) const override;
  uint32_t hash() const override { return stops_hash(); }
  tool::value to_value() const override { return tool::value(); }
  bool interpolate(pixels_view*, pixels_element*, const gradient&, const gradient&, double) override {
    return false;
  }
  tool::chars class_name() const override { return tool::chars("null_gradient"); }

 protected:
  ~null_gradient() override = default;
};

class linear_gradient : public gradient {
 public:
  static constexpr float no_angle = std::numeric_limits<float>::infinity();
  gradient_point start, end;
  float angle = no_angle;  // radians

  static const void* type_tag() { return &tag_; }
  const void* type_id() const override { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }

  int32_t kind() const override { return linear; }
  tool::handle<gradient> clone() const override;
  bool same_shape(const gradient& other) const override;
  // An unset angle equals 0.
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;
  tool::value to_value() const override;
  bool interpolate(pixels_view* view, pixels_element* element, const gradient& from, const gradient& to,
                   double t) override;
  tool::chars class_name() const override { return tool::chars("linear_gradient"); }

 protected:
  ~linear_gradient() override = default;

 private:
  static inline const char tag_ = 0;
};

// Shape 0 explicit radii, 1 circle, 2 ellipse; extent 0 closest-side, 1
// closest-corner, 2 farthest-side, 3 farthest-corner. points[0] is the
// centre, points[1] the radii; points[2] is kept but never filled.
class radial_gradient : public gradient {
 public:
  enum shape_code : int32_t { explicit_radii = 0, circle = 1, ellipse = 2 };
  enum extent_code : int32_t { closest_side = 0, closest_corner = 1, farthest_side = 2, farthest_corner = 3 };
  int32_t shape = ellipse;
  int32_t extent = farthest_corner;
  gradient_point points[3];

  gradient_point& center() { return points[0]; }
  gradient_point& radius() { return points[1]; }

  static const void* type_tag() { return &tag_; }
  const void* type_id() const override { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }

  int32_t kind() const override { return radial; }
  tool::handle<gradient> clone() const override;
  bool same_shape(const gradient& other) const override;
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;
  tool::value to_value() const override;
  bool interpolate(pixels_view* view, pixels_element* element, const gradient& from, const gradient& to,
                   double t) override;
  tool::chars class_name() const override { return tool::chars("radial_gradient"); }

 protected:
  ~radial_gradient() override = default;

 private:
  static inline const char tag_ = 0;
};

}  // namespace html
