#pragma once

#include <cstdint>
#include <cstdlib>

namespace platform {

// a * b / c with a 64-bit intermediate, rounded half away from zero, as the
// Windows MulDiv does; -1 when c is 0 or the result does not fit in 32 bits.
inline int mul_div(int a, int b, int c) {
  if (c == 0) return -1;
  int64_t product = int64_t(a) * int64_t(b);
  bool negative = (product < 0) != (c < 0);
  uint64_t magnitude = uint64_t(product < 0 ? -product : product);
  uint64_t divisor = uint64_t(c < 0 ? -int64_t(c) : int64_t(c));
  uint64_t quotient = (magnitude + divisor / 2) / divisor;
  if (quotient > uint64_t(INT32_MAX) + (negative ? 1u : 0u)) return -1;
  return negative ? int(-int64_t(quotient)) : int(quotient);
}

}  // namespace platform
