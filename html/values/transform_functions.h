#pragma once
// The functions of the CSS transform property and their list: fields,
// neutral values, copies, equality, hashes, blending, matrices, CSS texts
// and value forms.

#include <cstdint>

#include "gool/affine_mtx.h"
#include "gool/geom.h"
#include "html/values/length_spec.h"
#include "html/values/style_object.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

class pixels_view;
class pixels_element;

// What a transform is applied for: the view and element that resolve
// lengths, and the element's border box (percentages of translations and
// rotation origins are of its width and height).
struct transform_target {
  pixels_view* view = nullptr;
  pixels_element* element = nullptr;
  gool::size border_box;
};

// One transform function. Immutable once in a computed record, except the
// working copies that transitions blend with `interpolate`.
class transform_t : public tool::resource {
 public:
  enum kind_code : int32_t { translation = 0, rotation = 1, scaling = 2, skew = 3, matrix = 4 };

  virtual int32_t kind() const = 0;
  // m = m x this function's matrix (m's transform first).
  virtual void apply_to(const transform_target& target, gool::affine_mtx& m) const = 0;
  // The same function with its identity arguments.
  virtual tool::handle<transform_t> make_neutral() const = 0;
  virtual tool::handle<transform_t> clone() const = 0;
  virtual bool equals(const transform_t& other) const = 0;
  // Sets this object to the blend of `from` and `to` (both of this kind) at
  // the ratio t.
  virtual void interpolate(pixels_view* view, pixels_element* element, const transform_t& from,
                           const transform_t& to, double t) = 0;
  virtual tool::ustring to_css_text() const = 0;
  virtual tool::value to_value() const = 0;
  virtual uint32_t hash() const = 0;

 protected:
  ~transform_t() override = default;
};

class x_translation final : public transform_t {
 public:
  length_spec x, y;

  int32_t kind() const override { return translation; }
  void apply_to(const transform_target& target, gool::affine_mtx& m) const override;
  tool::handle<transform_t> make_neutral() const override;
  tool::handle<transform_t> clone() const override;
  bool equals(const transform_t& other) const override;
  void interpolate(pixels_view* view, pixels_element* element, const transform_t& from, const transform_t& to,
                   double t) override;
  tool::ustring to_css_text() const override;
  tool::value to_value() const override;
  uint32_t hash() const override;

 protected:
  ~x_translation() override = default;
};

// A rotation by `angle` radians, about (origin_x, origin_y) of the border
// box when both are given.
class x_rotation final : public transform_t {
 public:
  float angle = 0;
  length_spec origin_x, origin_y;

  int32_t kind() const override { return rotation; }
  void apply_to(const transform_target& target, gool::affine_mtx& m) const override;
  tool::handle<transform_t> make_neutral() const override;
  tool::handle<transform_t> clone() const override;
  bool equals(const transform_t& other) const override;
  void interpolate(pixels_view* view, pixels_element* element, const transform_t& from, const transform_t& to,
                   double t) override;
  tool::ustring to_css_text() const override;
  tool::value to_value() const override;
  uint32_t hash() const override;

 protected:
  ~x_rotation() override = default;
};

class x_scaling final : public transform_t {
 public:
  float sx = 1, sy = 1;

  int32_t kind() const override { return scaling; }
  void apply_to(const transform_target& target, gool::affine_mtx& m) const override;
  tool::handle<transform_t> make_neutral() const override;
  tool::handle<transform_t> clone() const override;
  bool equals(const transform_t& other) const override;
  void interpolate(pixels_view* view, pixels_element* element, const transform_t& from, const transform_t& to,
                   double t) override;
  tool::ustring to_css_text() const override;
  tool::value to_value() const override;
  uint32_t hash() const override;

 protected:
  ~x_scaling() override = default;
};

// Skew angles in radians.
class x_skew final : public transform_t {
 public:
  float ax = 0, ay = 0;

  int32_t kind() const override { return skew; }
  void apply_to(const transform_target& target, gool::affine_mtx& m) const override;
  tool::handle<transform_t> make_neutral() const override;
  tool::handle<transform_t> clone() const override;
  bool equals(const transform_t& other) const override;
  void interpolate(pixels_view* view, pixels_element* element, const transform_t& from, const transform_t& to,
                   double t) override;
  tool::ustring to_css_text() const override;
  tool::value to_value() const override;
  uint32_t hash() const override;

 protected:
  ~x_skew() override = default;
};

// An affine matrix (a, b, c, d, e, f) = (m11, m12, m21, m22, dx, dy). It
// does not blend: a transition keeps the working copy as it was.
class x_matrix final : public transform_t {
 public:
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

  int32_t kind() const override { return matrix; }
  void apply_to(const transform_target& target, gool::affine_mtx& m) const override;
  tool::handle<transform_t> make_neutral() const override;
  tool::handle<transform_t> clone() const override;
  bool equals(const transform_t& other) const override;
  void interpolate(pixels_view* view, pixels_element* element, const transform_t& from, const transform_t& to,
                   double t) override;
  tool::ustring to_css_text() const override;
  tool::value to_value() const override;
  uint32_t hash() const override;

 protected:
  ~x_matrix() override = default;
};

// The transform property's value: its functions in declaration order. An
// empty list is what "none" gives.
class transforms final : public style_object {
 public:
  tool::array<tool::handle<transform_t>> items;

  // A new list of each item's neutral function / clone.
  tool::handle<transforms> neutral_copy() const;
  tool::handle<transforms> clone() const;
  // Same length and the same kinds item by item: the lists blend item by
  // item.
  bool same_kinds(const transforms& other) const;
  // Same length and every item equal. Null compares with the neutral copy,
  // so an identity list (and the empty one) equals null.
  bool equals(const transforms* other) const;
  bool equals(const style_object& other) const override;
  uint32_t hash() const override;
  // Blends item i from `from` and `to` into item i of this list; the caller
  // guarantees three lists of the same kinds.
  void interpolate(pixels_view* view, pixels_element* element, const transforms& from, const transforms& to,
                   double t);
  // m = m x each function's matrix in order.
  void apply_to(const transform_target& target, gool::affine_mtx& m) const;
  // An array of the items' value forms.
  tool::value to_value() const override;

 protected:
  ~transforms() override = default;
};

}  // namespace html
