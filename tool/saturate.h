#pragma once
// Float to integer conversion that cannot overflow. A plain conversion of a
// value outside the integer's range is undefined, and pages, sheets and
// scripts hand the engine any float: such values become the nearest end of
// the range, NaN becomes 0.

#include <limits>
#include <type_traits>

namespace tool {

// `v` truncated toward zero and saturated to Int's range; NaN gives 0.
template <typename Int>
constexpr Int saturate_cast(double v) {
  static_assert(std::is_integral_v<Int>, "saturate_cast converts to integers");
  using limits = std::numeric_limits<Int>;
  // Both bounds are powers of two (or 0), exact as doubles: the lowest value
  // and one past the highest.
  constexpr double low = double(limits::min());
  constexpr double past_high = 2.0 * double((limits::max() >> 1) + 1);
  if (!(v == v)) return 0;
  if (v <= low) return limits::min();
  if (v >= past_high) return limits::max();
  return Int(v);
}

}  // namespace tool
