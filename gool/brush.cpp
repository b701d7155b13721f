/*
 * Lets each brush hand itself to a graphics through the setter for its kind, and gives brushes a
 * hash and an equality for use as cache keys. Both must cover the same values, or equal brushes
 * would hash apart. Linear and radial brushes compute their hash once, so all stops must be added
 * before the first hash call.
 */
#include "gool/brush.h"

#include <cmath>
#include <cstring>

#include "gool/graphics.h"
#include "gool/image.h"
#include "tool/hash.h"

namespace gool {

uint32_t solid_brush::hash() const { return tool::hash_uint32(color_.to_colorref()); }
void solid_brush::apply_fill(graphics* gfx) const { gfx->set_fill_color(color_); }
void solid_brush::apply_stroke(graphics* gfx) const { gfx->set_stroke_color(color_); }
// The type test must come first, since it alone makes the static_cast valid.
bool solid_brush::equals(const brush& other) const {
  return other.type() == solid_kind && static_cast<const solid_brush&>(other).color_ == color_;
}

// A gradient without geometry paints transparent black; the linear and radial brushes override
// this.
void gradient_brush::apply_fill(graphics* gfx) const { gfx->set_fill_color(argb(0, 0, 0, 0)); }
void gradient_brush::apply_stroke(graphics* gfx) const { gfx->set_stroke_color(argb(0, 0, 0, 0)); }

uint32_t gradient_brush::float_hash(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return tool::hash_uint32(bits);
}

// Seeded with the count and mixed in list order, so the same stops added in another order normally
// hash differently.
uint32_t gradient_brush::stops_hash() const {
  uint32_t h = uint32_t(stops_.length());
  for (const stop& s : stops_) h = combine(h, tool::hash_uint32(s.color.to_colorref()) ^ float_hash(s.position));
  return h;
}

bool gradient_brush::same_stops(const gradient_brush& other) const {
  if (stops_.length() != other.stops_.length()) return false;
  for (int32_t i = 0; i < stops_.length(); ++i)
    if (stops_[i].color != other.stops_[i].color || stops_[i].position != other.stops_[i].position) return false;
  return true;
}

linear_brush::linear_brush(float x1, float y1, float x2, float y2) : start_(x1, y1), extents_(x2 - x1, y2 - y1) {}

uint32_t linear_brush::hash() const {
  if (cached_hash_ == -1) {
    uint32_t h = uint32_t(type());
    h = combine(h, stops_hash());
    h = combine(h, float_hash(extents_.width));
    h = combine(h, float_hash(extents_.height));
    // A hash of 0 is stored as -2. A hash of 0xFFFFFFFF is stored as -1 and so recomputed each
    // time, with the same result.
    cached_hash_ = h == 0 ? -2 : int32_t(h);
  }
  return cached_hash_ == -2 ? 0 : uint32_t(cached_hash_);
}

void linear_brush::apply_fill(graphics* gfx) const { gfx->set_fill_linear(*this); }
void linear_brush::apply_stroke(graphics* gfx) const { gfx->set_stroke_linear(*this); }

// The transform, like the start point, is not compared.
bool linear_brush::equals(const brush& other) const {
  if (other.type() != linear_kind) return false;
  const auto& o = static_cast<const linear_brush&>(other);
  return o.extents_ == extents_ && same_stops(o);
}

// The centre and the transform stay out of both the hash and equals.
uint32_t radial_brush::hash() const {
  if (cached_hash_ == -1) {
    uint32_t h = uint32_t(type());
    h = combine(h, stops_hash());
    for (float v : values_) h = combine(h, float_hash(v));
    cached_hash_ = h == 0 ? -2 : int32_t(h);
  }
  return cached_hash_ == -2 ? 0 : uint32_t(cached_hash_);
}

void radial_brush::apply_fill(graphics* gfx) const { gfx->set_fill_radial(*this); }
void radial_brush::apply_stroke(graphics* gfx) const { gfx->set_stroke_radial(*this); }

bool radial_brush::equals(const brush& other) const {
  if (other.type() != radial_kind) return false;
  const auto& o = static_cast<const radial_brush&>(other);
  for (int i = 0; i < 4; ++i)
    if (o.values_[i] != values_[i]) return false;
  return same_stops(o);
}

tile_brush::tile_brush(image* img) : image_(img) {}
tile_brush::~tile_brush() = default;
// Tiles act only as fills: apply_stroke is empty and leaves the current stroke unchanged.
void tile_brush::apply_fill(graphics* gfx) const { gfx->set_fill_image(image_.ptr()); }

}  // namespace gool
