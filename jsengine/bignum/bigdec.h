#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/bignum/bignum.h"

// Decimal floating numbers (BigDecimal values): the record of `bignum` with
// limbs of nine decimal digits (0..999999999), a decimal exponent and
// precision counted in digits. A finite non-zero number is normalised: its
// top limb is at least 100000000 and its lowest limb is not zero; its value is
// sign x 0.d1d2d3... x 10^exponent. Comparison and the special values are
// those of `bignum` (bignum::cmp works on both).
namespace vjs {

inline constexpr limb decimal_base = 1000000000;

struct bigdec {
  static int set_u64(bignum* r, uint64_t v);
  static int set_i64(bignum* r, int64_t v);
  static int round(bignum* r, uint32_t prec, uint32_t flags);
  static int normalize_and_round(bignum* r, uint32_t prec, uint32_t flags);
  static int add(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags);
  static int sub(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags);
  static int add_i64(bignum* r, const bignum* a, int64_t b, uint32_t prec, uint32_t flags);
  static int mul(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags);
  // With infinite precision the quotient must be exact, else NaN and status 1.
  static int div(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags);
  static int divrem(bignum* q, bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags,
                    uint32_t quotient_mode);
  static int rem(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags, uint32_t quotient_mode);
  static int sqrt(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int pow_u32(bignum* r, const bignum* a, uint32_t n, uint32_t prec, uint32_t flags);
  // Truncated integer part, saturated with status 4.
  static int get_int32(int32_t* out, const bignum* a);
  // Digit at position `pos` counted from 0 at the lowest digit of the lowest limb.
  static int get_digit(const bignum* a, int64_t pos);

  // r = 0.d1d2...dn x 10^exponent from digit values (most significant first), rounded.
  static int from_digits(bignum* r, const uint8_t* digits, size_t count, int64_t exponent, uint32_t prec,
                         uint32_t flags);
  // Text of a decimal number (formats and flags of bignum::format); null on memory failure.
  static char* format(const bignum* a, int64_t prec, uint32_t flags, size_t* length);
};

}  // namespace vjs
