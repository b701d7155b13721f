#pragma once
// Plain value types of the drawing stand-in: points, rectangles, colours,
// the 3 x 2 row-vector matrix and the enumerations whose numbers the
// graphics code stores (cap, join, dash, antialias, interpolation, combine).

#include <cmath>
#include <cstdint>

namespace d2d1 {

struct point_f {
  float x = 0, y = 0;
};
struct size_f {
  float width = 0, height = 0;
};
struct size_u {
  uint32_t width = 0, height = 0;
};
struct rect_f {
  float left = 0, top = 0, right = 0, bottom = 0;
  float width() const { return right - left; }
  float height() const { return bottom - top; }
};
struct rounded_rect {
  rect_f rect;
  float radius_x = 0, radius_y = 0;
};
struct ellipse {
  point_f center;
  float radius_x = 0, radius_y = 0;
};
// Channels 0..1, straight (not premultiplied) as the drawing calls take them.
struct color_f {
  float r = 0, g = 0, b = 0, a = 0;
};

// [x y 1] x M with M = | m11 m12 | m21 m22 | dx dy |.
struct matrix {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  static matrix translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  static matrix scale(float sx, float sy, point_f center) {
    return {sx, 0, 0, sy, center.x - sx * center.x, center.y - sy * center.y};
  }
  // Degrees, clockwise on screen, about the centre.
  static matrix rotation(float degrees, point_f center);
  // Angles in degrees, about the centre.
  static matrix skew(float angle_x, float angle_y, point_f center);

  float determinant() const { return m11 * m22 - m12 * m21; }
  // False (and the matrix unchanged) when it is singular or not finite.
  bool invert();
  bool is_finite() const {
    return std::isfinite(m11) && std::isfinite(m12) && std::isfinite(m21) && std::isfinite(m22) &&
           std::isfinite(dx) && std::isfinite(dy);
  }
  point_f apply(point_f p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
  // this x other: this applies first.
  matrix operator*(const matrix& o) const {
    return {m11 * o.m11 + m12 * o.m21, m11 * o.m12 + m12 * o.m22, m21 * o.m11 + m22 * o.m21,
            m21 * o.m12 + m22 * o.m22, dx * o.m11 + dy * o.m21 + o.dx, dx * o.m12 + dy * o.m22 + o.dy};
  }
};

enum class cap_style : int32_t { flat = 0, square = 1, round = 2, triangle = 3 };
enum class line_join : int32_t { miter = 0, bevel = 1, round = 2, miter_or_bevel = 3 };
enum class dash_style : int32_t { solid = 0, dash = 1, dot = 2, dash_dot = 3, dash_dot_dot = 4, custom = 5 };
enum class antialias_mode : int32_t { per_primitive = 0, aliased = 1 };
enum class text_antialias_mode : int32_t { default_mode = 0, cleartype = 1, grayscale = 2, aliased = 3 };
enum class interpolation_mode : int32_t {
  nearest_neighbor = 0,
  linear = 1,
  cubic = 2,
  multi_sample_linear = 3,
  anisotropic = 4,
  high_quality_cubic = 5
};
enum class extend_mode : int32_t { clamp = 0, wrap = 1, mirror = 2 };
enum class fill_mode : int32_t { alternate = 0, winding = 1 };
enum class figure_begin : int32_t { filled = 0, hollow = 1 };
enum class figure_end : int32_t { open = 0, closed = 1 };
enum class sweep_direction : int32_t { counter_clockwise = 0, clockwise = 1 };
enum class arc_size : int32_t { small = 0, large = 1 };
enum class combine_mode : int32_t { union_mode = 0, intersect = 1, xor_mode = 2, exclude = 3 };
enum class alpha_mode : int32_t { unknown = 0, premultiplied = 1, straight = 2, ignore = 3 };

// Results of the calls that can fail, as the system numbers them.
using result = int32_t;
inline constexpr result ok = 0;
inline constexpr result fail = int32_t(0x80004005u);
inline constexpr result invalid_arg = int32_t(0x80070057u);
inline constexpr result out_of_memory = int32_t(0x8007000Eu);
inline constexpr result wrong_state = int32_t(0x88990001u);
inline constexpr result recreate_target = int32_t(0x8899000Cu);
inline constexpr result no_color = int32_t(0x8898500Cu);
inline bool succeeded(result r) { return r >= 0; }

// The largest bitmap or target side a device accepts.
inline constexpr uint32_t maximum_bitmap_size = 16384;

}  // namespace d2d1
