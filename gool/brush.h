#pragma once

#include <cstdint>

#include "gool/affine_mtx.h"
#include "gool/argb.h"
#include "gool/geom.h"
#include "gool/graphics_types.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace gool {

// A paint: solid colour, linear or radial gradient, or image tile. A brush
// applies itself to a graphics as its fill or stroke.
class brush : public tool::resource_x<brush> {
 public:
  enum kind : int32_t { gradient_kind = 0, solid_kind = 1, linear_kind = 2, radial_kind = 3, tile_kind = 4 };

  virtual int32_t type() const = 0;
  virtual uint32_t hash() const = 0;
  virtual void apply_fill(graphics* gfx) const = 0;
  virtual void apply_stroke(graphics* gfx) const = 0;
  virtual affine_mtx get_transform() const { return affine_mtx(); }
  virtual void set_transform(const affine_mtx&) {}
  virtual bool is_gradient() const { return false; }
  virtual bool equals(const brush& other) const = 0;

 protected:
  ~brush() override = default;
};

class solid_brush : public brush {
 public:
  explicit solid_brush(argb color) : color_(color) {}
  argb color() const { return color_; }

  int32_t type() const override { return solid_kind; }
  uint32_t hash() const override;
  void apply_fill(graphics* gfx) const override;
  void apply_stroke(graphics* gfx) const override;
  bool equals(const brush& other) const override;

 private:
  argb color_{};
};

// Base of the linear and radial brushes: a transform and colour stops in
// the order added.
class gradient_brush : public brush {
 public:
  struct stop {
    argb color{};
    float position = 0;
  };

  void add_stop(float position, argb color) { stops_.push(stop{color, position}); }
  tool::slice<stop> stops() const { return stops_.as_slice(); }

  int32_t type() const override { return gradient_kind; }
  uint32_t hash() const override { return uint32_t(type()); }
  void apply_fill(graphics* gfx) const override;
  void apply_stroke(graphics* gfx) const override;
  affine_mtx get_transform() const override { return transform_; }
  void set_transform(const affine_mtx& m) override { transform_ = m; }
  bool is_gradient() const override { return true; }
  bool equals(const brush& other) const override { return &other == this; }

 protected:
  // The hash of the stop list, combined with the geometry by the subclasses.
  uint32_t stops_hash() const;
  bool same_stops(const gradient_brush& other) const;
  static uint32_t combine(uint32_t h, uint32_t v) { return (h << 6) + (h >> 2) + v + 0x9E3779B9u; }
  static uint32_t float_hash(float f);

  affine_mtx transform_;
  tool::array<stop> stops_;
  mutable int32_t cached_hash_ = -1;  // -1 not computed; -2 computed as 0
};

// From a start point along a signed extent to the end point. The start
// point is not part of the hash or of equality: back-ends cache native
// brushes by this key and place them with the transform.
class linear_brush : public gradient_brush {
 public:
  linear_brush(float x1, float y1, float x2, float y2);
  pointf start() const { return start_; }
  sizef extents() const { return extents_; }

  int32_t type() const override { return linear_kind; }
  uint32_t hash() const override;
  void apply_fill(graphics* gfx) const override;
  void apply_stroke(graphics* gfx) const override;
  bool equals(const brush& other) const override;

 private:
  pointf start_;
  sizef extents_;
};

// Centre first, then four further geometry values (radii and focus offset).
class radial_brush : public gradient_brush {
 public:
  radial_brush(float cx, float cy, float a, float b, float c, float d)
      : center_(cx, cy), values_{a, b, c, d} {}
  pointf center() const { return center_; }
  const float* values() const { return values_; }

  int32_t type() const override { return radial_kind; }
  uint32_t hash() const override;
  void apply_fill(graphics* gfx) const override;
  void apply_stroke(graphics* gfx) const override;
  bool equals(const brush& other) const override;

 private:
  pointf center_;
  float values_[4];
};

class tile_brush : public brush {
 public:
  explicit tile_brush(image* img);
  image* tile() const { return image_.ptr(); }

  int32_t type() const override { return tile_kind; }
  uint32_t hash() const override { return uint32_t(type()); }
  void apply_fill(graphics* gfx) const override;
  void apply_stroke(graphics*) const override {}
  bool equals(const brush& other) const override { return &other == this; }

 protected:
  ~tile_brush() override;

 private:
  tool::handle<image> image_;
};

}  // namespace gool
