#pragma once

#include <cstdlib>
#include <type_traits>

namespace gool::geom {

// A point (x, y); integer points also serve as integer sizes where a record
// keeps the two-int layout.
template <typename T>
struct point_t {
  T x{};
  T y{};

  constexpr point_t() = default;
  constexpr point_t(T x_, T y_) : x(x_), y(y_) {}

  constexpr bool operator==(const point_t& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const point_t& o) const { return x != o.x || y != o.y; }
};

// A size (width, height) with the same layout as a point.
template <typename T>
struct dimension_t {
  T width{};
  T height{};

  constexpr dimension_t() = default;
  constexpr dimension_t(T w, T h) : width(w), height(h) {}

  constexpr bool operator==(const dimension_t& o) const { return width == o.width && height == o.height; }
  constexpr bool operator!=(const dimension_t& o) const { return width != o.width || height != o.height; }
};

// A rectangle by its edges. It is empty when left >= right or top >= bottom;
// `contains` nevertheless takes both edges as inside, so an empty rectangle
// still answers for the points on its border.
template <typename T>
struct rect_t {
  T left{};
  T top{};
  T right{};
  T bottom{};

  constexpr rect_t() = default;
  constexpr rect_t(T l, T t, T r, T b) : left(l), top(t), right(r), bottom(b) {}
  constexpr rect_t(point_t<T> origin, dimension_t<T> size)
      : left(origin.x), top(origin.y), right(origin.x + size.width), bottom(origin.y + size.height) {}

  // Each coordinate truncated towards zero.
  static constexpr rect_t from_float(const rect_t<float>& r)
    requires std::is_same_v<T, int>
  {
    return rect_t(int(r.left), int(r.top), int(r.right), int(r.bottom));
  }

  constexpr bool is_empty() const { return left >= right || top >= bottom; }
  constexpr T width() const { return right - left; }
  constexpr T height() const { return bottom - top; }
  constexpr point_t<T> origin() const { return point_t<T>(left, top); }
  constexpr dimension_t<T> size() const { return dimension_t<T>(width(), height()); }

  constexpr bool operator==(const rect_t& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  constexpr bool operator!=(const rect_t& o) const { return !(*this == o); }

  // A copy offset by (dx, dy).
  constexpr rect_t moved(T dx, T dy) const { return rect_t(left + dx, top + dy, right + dx, bottom + dy); }

  // Intersection in place; the result may be empty.
  constexpr rect_t& operator&=(const rect_t& o) {
    if (o.left > left) left = o.left;
    if (o.top > top) top = o.top;
    if (o.right < right) right = o.right;
    if (o.bottom < bottom) bottom = o.bottom;
    return *this;
  }

  // Union in place: an empty rectangle becomes the other one; an empty other
  // changes nothing.
  constexpr rect_t& unite(const rect_t& o) {
    if (is_empty()) {
      *this = o;
    } else if (!o.is_empty()) {
      if (o.left < left) left = o.left;
      if (o.top < top) top = o.top;
      if (o.right > right) right = o.right;
      if (o.bottom > bottom) bottom = o.bottom;
    }
    return *this;
  }

  // Grows the rectangle to take in a point; an empty rectangle becomes the
  // degenerate rectangle at the point (which is itself empty).
  constexpr rect_t& unite(point_t<T> p) {
    if (is_empty()) {
      *this = rect_t(p.x, p.y, p.x, p.y);
    } else {
      if (p.x < left) left = p.x;
      if (p.y < top) top = p.y;
      if (p.x > right) right = p.x;
      if (p.y > bottom) bottom = p.y;
    }
    return *this;
  }

  // Both edges inclusive.
  constexpr bool contains(point_t<T> p) const {
    return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
  }

  // The point at a numeric-keypad position: 7 8 9 along the top, 4 5 6 through
  // the middle, 1 2 3 along the bottom; any other position gives (0, 0).
  constexpr point_t<T> point_at(int position) const {
    T cx = middle(left, right);
    T cy = middle(top, bottom);
    switch (position) {
      case 7: return {left, top};
      case 8: return {cx, top};
      case 9: return {right, top};
      case 4: return {left, cy};
      case 5: return {cx, cy};
      case 6: return {right, cy};
      case 1: return {left, bottom};
      case 2: return {cx, bottom};
      case 3: return {right, bottom};
      default: return {};
    }
  }

  // Moves the rectangle, keeping its size, so that its point at the keypad
  // position lies on `p`. Other positions leave it unchanged.
  constexpr rect_t& place_at(int position, point_t<T> p) {
    if (position < 1 || position > 9) return *this;
    T w = absolute(right - left);
    T h = absolute(bottom - top);
    int column = (position - 1) % 3;  // 0 left, 1 centre, 2 right
    int row = (position - 1) / 3;     // 0 bottom, 1 middle, 2 top
    T new_left = column == 0 ? p.x : column == 1 ? p.x - half(w) : p.x - w;
    T new_top = row == 2 ? p.y : row == 1 ? p.y - half(h) : p.y - h;
    T old_width = right - left;
    T old_height = bottom - top;
    left = new_left;
    top = new_top;
    right = new_left + old_width;
    bottom = new_top + old_height;
    return *this;
  }

 private:
  static constexpr T middle(T a, T b) {
    if constexpr (std::is_integral_v<T>)
      return (a + b) / 2;  // integer division truncates towards zero
    else
      return (a + b) * T(0.5);
  }
  static constexpr T half(T v) {
    if constexpr (std::is_integral_v<T>)
      return v / 2;
    else
      return v * T(0.5);
  }
  static constexpr T absolute(T v) { return v < 0 ? -v : v; }
};

}  // namespace gool::geom

namespace gool {

using point = geom::point_t<int>;
using pointf = geom::point_t<float>;
using size = geom::dimension_t<int>;
using sizef = geom::dimension_t<float>;
using rect = geom::rect_t<int>;
using rectf = geom::rect_t<float>;

}  // namespace gool
