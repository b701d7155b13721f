/*
 * Decimal floating-point arithmetic on base-10^9 limbs, least significant first, read as a
 * fraction 0.d1d2d3... times 10^exponent: 12.5 is the limb 125000000 with exponent 2. An operation
 * deals with operands that have no digits, computes into a fresh block and passes it to install,
 * which swaps it into the result, strips leading zeros and rounds; operands must be read before
 * that swap. Division and square root convert their limbs to binary integers, work there and
 * convert back. Outcomes such as inexact, overflow or memory failure travel as status bits.
 */
#include "jsengine/bignum/bigdec.h"

#include <algorithm>
#include <cstring>

#include "jsengine/bignum/bignum_limbs.h"

namespace vjs {

namespace {

constexpr limb powers_of_ten[10] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

struct exponent_range {
  int64_t e_max;
  int64_t e_min;
};

// Exponent limits for a width of b bits: e_max is 2^(b-1) and e_min is 3 - e_max, so 8 bits give
// 128 and -125.
exponent_range range_of(uint32_t flags) {
  const int64_t e_max = int64_t(1) << (bignum_exp_bits(flags) - 1);
  return {e_max, 3 - e_max};
}

// Positions count digits from the least significant one, 0 upward. Outside the stored digits the
// answer is 0, so callers may ask about places above the top limb or below the lowest.
int digit_at(const limb* t, uint32_t length, int64_t pos) {
  if (pos < 0 || pos >= int64_t(length) * 9) return 0;
  return int(t[pos / 9] / powers_of_ten[pos % 9] % 10);
}

bool any_digit_below(const limb* t, uint32_t length, int64_t pos) {
  if (pos <= 0) return false;
  // A position above the top digit is cut back to the digit count, so the whole number is tested;
  // a remainder of digits then implies that t[whole] exists.
  pos = std::min<int64_t>(pos, int64_t(length) * 9);
  const int64_t whole = pos / 9;
  for (int64_t i = 0; i < whole; ++i) {
    if (t[i]) return true;
  }
  const int rest = int(pos % 9);
  return rest && t[whole] % powers_of_ten[rest] != 0;
}

// Exponents are computed in 64 bits and stored in 32; the clamp keeps a far-off value from
// wrapping to the other sign.
int32_t clamp_exponent(int64_t e) { return int32_t(std::clamp<int64_t>(e, -0x7FFFFFF0, 0x7FFFFFF0)); }

// Multiplies n limbs by 10^k (k < 9) in place; returns the carry limb.
limb shift_left_digits(limb* t, size_t n, int k) {
  double_limb carry = 0;
  for (size_t i = 0; i < n; ++i) {
    const double_limb v = double_limb(t[i]) * powers_of_ten[k] + carry;
    t[i] = limb(v % decimal_base);
    carry = v / decimal_base;
  }
  return limb(carry);
}

// Divides n limbs by 10^k (0 < k < 9) in place; returns whether a non-zero digit fell out.
bool shift_right_digits(limb* t, size_t n, int k, limb high = 0) {
  limb remainder = high;
  for (size_t i = n; i-- > 0;) {
    const limb v = t[i];
    // Digits dropped from the limb above enter at the top of this one. For the highest limb they
    // come from `high`, which lets a caller push a carried 1 in front of the number.
    t[i] = v / powers_of_ten[k] + remainder * powers_of_ten[9 - k];
    remainder = v % powers_of_ten[k];
  }
  return remainder != 0;
}

// Keeps the stored number short: low zero limbs add no value, and because the number is a fraction
// read from the top, the exponent stays the same when they go.
void drop_low_zero_limbs(bignum* r) {
  uint32_t low = 0;
  while (low < r->length && r->limbs[low] == 0) ++low;
  if (low == 0) return;
  const uint32_t n = r->length - low;
  std::memmove(r->limbs, r->limbs + low, n * sizeof(limb));
  // If the block cannot be shrunk it is kept, and only the length changes.
  if (bignum::resize(r, n) < 0) r->length = n;
}

// Rounds limbs whose top digit is already non-zero, in place, with `exp` as the exponent so far.
// It decides how many digits p to keep, judges the discarded ones by the mode, adds one unit in
// the last kept place if needed, checks the exponent range, and clears what was discarded.
int round_digits(bignum* r, int64_t exp, uint32_t prec, uint32_t flags) {
  const auto [e_max, e_min] = range_of(flags);
  const uint32_t mode = flags & bignum_rounding_mask;
  const int64_t total = int64_t(r->length) * 9;
  int64_t p;
  if (prec == bignum_prec_inf) {
    p = total;
  } else if (flags & bignum_flag_radix_point) {
    // Here prec counts digits after the decimal point: 12.345 has exponent 2, so prec 1 keeps p =
    // 3 digits, 12.3.
    p = int64_t(prec) + exp;
  } else if (exp < e_min && (flags & bignum_flag_subnormal)) {
    // Equals prec - (e_min - exp): each step of the exponent below e_min costs one digit of
    // precision.
    p = int64_t(prec) + exp + e_max - 3;
  } else {
    p = prec;
  }
  int status = 0, increment = 0;
  const int64_t d = total - p;  // digits below this position are discarded
  if (p < total) {
    const int round_digit = digit_at(r->limbs, r->length, d - 1);
    // The round digit is the highest discarded one; sticky tells whether anything non-zero lies
    // below it, which separates an exact tie from more than half.
    const bool sticky = mode == bignum_rndf || any_digit_below(r->limbs, r->length, d - 1);
    if (round_digit || sticky) status |= bignum_inexact;
    const int last = digit_at(r->limbs, r->length, d);
    switch (mode) {
      case bignum_rndn:
        // A tie goes to the even digit: 2.5 becomes 2 and 3.5 becomes 4, while 2.51 has the sticky
        // bit set and becomes 3.
        increment = round_digit > 5 || (round_digit == 5 && (sticky || (last & 1)));
        break;
      case bignum_rndna:
      case bignum_rndf:
        increment = round_digit >= 5;
        break;
      case bignum_rndz:
        break;
      case bignum_rndd:
        // Rounding changes the magnitude, so going toward minus infinity grows only negative
        // numbers; the next case mirrors this for positive ones.
        increment = r->sign && (round_digit || sticky);
        break;
      case bignum_rndu:
        increment = !r->sign && (round_digit || sticky);
        break;
      default:
        increment = round_digit || sticky;
        break;
    }
  }
  // No digit survives, so the result is zero or one unit of the last allowed place, 10^(exp - p).
  // Rounding 0.07 to one fraction digit has exp -1 and p 0, and gives limb 100000000 with exponent
  // 0, which is 0.1.
  if (p <= 0) {
    if (increment) {
      if (bignum::resize(r, 1) < 0) {
        bignum::set_nan(r);
        return bignum_memory_error;
      }
      r->limbs[0] = 100000000;
      r->exponent = clamp_exponent(exp + 1 - p);
    } else {
      bignum::set_zero(r, r->sign);
    }
    return status | bignum_underflow | bignum_inexact;
  }
  if (increment) {
    // The unit of the last kept digit sits at digit d, that is in limb d / 9 with weight 10^(d %
    // 9). An increment implies p < total, so d is at least 1 and the limb exists.
    const int64_t index = d / 9;
    limb carry = powers_of_ten[d % 9];
    for (int64_t i = index; i < r->length && carry; ++i) {
      const limb v = r->limbs[i] + carry;
      carry = v >= decimal_base;
      r->limbs[i] = carry ? v - decimal_base : v;
    }
    // A carry out of the top means that the kept digits were all nines and are now zeros; shifting
    // in a leading 1 and raising the exponent turns 0.999 into 0.1 times 10.
    if (carry) {
      shift_right_digits(r->limbs, r->length, 1, 1);
      ++exp;
    }
  }
  // Range checks come after the increment, since its carry can lift the exponent back to e_min or
  // past e_max.
  if (exp < e_min) {
    if (!(flags & bignum_flag_subnormal)) {
      bignum::set_zero(r, r->sign);
      return status | bignum_underflow | bignum_inexact;
    }
    if (status & bignum_inexact) status |= bignum_underflow;
  }
  if (exp > e_max) {
    bignum::set_inf(r, r->sign);
    return bignum_overflow | bignum_inexact;
  }
  // Discarded digits are still in the limbs and must be zeroed, or they would count as part of the
  // value.
  if (d > 0) {
    const int64_t index = d / 9;
    for (int64_t i = 0; i < index; ++i) r->limbs[i] = 0;
    const limb unit = powers_of_ten[d % 9];
    r->limbs[index] -= r->limbs[index] % unit;
  }
  r->exponent = clamp_exponent(exp);
  drop_low_zero_limbs(r);
  return status;
}

// Restores the rule that the top limb is at least 10^8, which round_digits depends on, then
// rounds. Each empty top limb lowers the exponent by 9 and each leading zero digit by 1: limb 1
// with exponent 9 becomes 100000000 with exponent 1.
int normalize_round(bignum* r, int64_t exp, uint32_t prec, uint32_t flags) {
  uint32_t l = r->length;
  while (l > 0 && r->limbs[l - 1] == 0) --l;
  if (l == 0) {
    bignum::set_zero(r, r->sign);
    return 0;
  }
  exp -= int64_t(r->length - l) * 9;
  int z = 0;
  while (r->limbs[l - 1] < powers_of_ten[8 - z]) ++z;
  if (z) {
    // The returned carry is zero by construction, as exactly the z leading zero digits are shifted
    // out.
    shift_left_digits(r->limbs, l, z);
    exp -= z;
  }
  r->length = l;
  return round_digits(r, exp, prec, flags);
}

// Takes ownership of `block`, which must come from r's context because it is later freed there.
// The old limbs go first, so an operand that is also r must not be read after this call.
int install(bignum* r, limb* block, uint32_t n, int sign, int64_t exp, uint32_t prec, uint32_t flags) {
  r->context->free(r->limbs);
  r->limbs = block;
  r->length = n;
  r->sign = sign;
  return normalize_round(r, exp, prec, flags);
}

// Decimal limbs (n, least significant first) to an exact binary integer.
int decimal_to_binary(bignum* out, const limb* t, size_t n) {
  bignum_context* ctx = out->context;
  limbs::scratch buffer(ctx);
  limb* b = buffer.allocate(n + 1);
  if (!b) return bignum_memory_error;
  size_t used = 0;
  // Horner's scheme from the top limb: value = value * 10^9 + t[i]. A limb below 10^9 fits in 32
  // bits, so n binary limbs hold the result and the extra one stays zero.
  for (size_t i = n; i-- > 0;) {
    limb carry = limbs::mul_1(b, b, used, decimal_base);
    if (carry) b[used++] = carry;
    carry = limbs::add_1(b, b, used, t[i]);
    if (carry) b[used++] = carry;
  }
  return bignum_install(out, buffer.release(), uint32_t(n + 1), 0, int64_t(n + 1) * 32, bignum_prec_inf,
                        bignum_flags_widest);
}

// An exact non-negative binary integer to decimal limbs; *count receives their number.
limb* binary_to_decimal(bignum_context* ctx, const bignum* a, size_t* count) {
  *count = 0;
  // Whole 32-bit limbs needed for the integer's bits, rounded up: exponent 33 gives (33 + 31) / 32
  // = 2. Zero has no bits and still gets one limb.
  const size_t n = a->is_zero() ? 1 : size_t((int64_t(a->exponent) + 31) / 32);
  limbs::scratch work(ctx), quotient(ctx), result(ctx);
  limb* t = work.allocate(n);
  limb* q = quotient.allocate(n);
  // A decimal limb holds more than 29 bits, since 10^9 exceeds 2^29, so this bounds the number of
  // divisions below.
  limb* out = result.allocate(n * 32 / 29 + 2);
  if (!t || !q || !out) return nullptr;
  if (!a->is_zero()) {
    // The integer's bits occupy [0, exponent).
    const int64_t low_bit = int64_t(a->exponent) - int64_t(a->length) * 32;
    // Places the stored limbs at their bit positions. Those that reach below bit 0 hold only zeros
    // there, because the value is an integer, so shifting them away loses nothing.
    for (uint32_t i = 0; i < a->length; ++i) {
      const int64_t pos = low_bit + int64_t(i) * 32;
      const limb v = a->limbs[i];
      if (pos >= 0) {
        t[pos >> 5] |= v << (pos & 31);
        if ((pos & 31) && size_t(pos >> 5) + 1 < n) t[(pos >> 5) + 1] |= v >> (32 - (pos & 31));
      } else if (pos > -32) {
        t[0] |= v >> (-pos);
      }
    }
  }
  size_t used = n, produced = 0;
  while (used > 0 && t[used - 1] == 0) --used;
  // Each division by 10^9 leaves the next decimal limb as its remainder, lowest first. The caller
  // owns the returned block, and zero yields one zero limb.
  while (used > 0) {
    out[produced++] = limbs::div1(q, t, used, decimal_base);
    std::memcpy(t, q, used * sizeof(limb));
    while (used > 0 && t[used - 1] == 0) --used;
  }
  *count = std::max<size_t>(produced, 1);
  return result.release();
}

// Shared by add and sub; b_negate flips b's sign. The digit loop drops its final borrow, so in a
// subtraction x must have the larger magnitude.
int add_internal(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags, int b_negate) {
  add_operands o;
  int status;
  if (add_without_digits(r, a, b, flags, b_negate, &o, &status,
                         [&](bignum* v) { return bigdec::round(v, prec, flags); })) {
    return status;
  }
  const bignum* x = o.x;
  const bignum* y = o.y;
  const int xs = o.xs;
  const bool subtract = o.subtract;
  bignum_context* ctx = r->context;
  const int64_t d = int64_t(x->exponent) - y->exponent;
  const uint32_t xlen = x->length, ylen = y->length;
  int64_t needed = prec;
  if (prec != bignum_prec_inf && (flags & bignum_flag_radix_point)) needed = std::max<int64_t>(0, prec + x->exponent);
  // With one limb in x and 10 significant digits wanted, this is max(1, 28 / 9) + 1 = 4 limbs, so
  // y is reduced to a sticky digit only when its exponent is more than 45 below x's. An exact sum
  // never takes that shortcut.
  const int64_t window = std::max<int64_t>(xlen, (needed + 18) / 9) + 1;
  if (prec != bignum_prec_inf && d > window * 9 + 9) {
    // y only touches the sticky digit.
    limbs::scratch buffer(ctx);
    if (!sticky_sum(buffer, x, window, subtract, decimal_base - 1)) {
      bignum::set_nan(r);
      return bignum_memory_error;
    }
    return install(r, buffer.release(), uint32_t(window), xs, x->exponent, prec, flags);
  }
  const int64_t w = std::max<int64_t>(xlen, ylen + (d + 8) / 9) + 1;  // plus a carry limb
  // Exact sums of operands with distant exponents need every digit in between; beyond this size
  // the request is reported as a memory failure.
  if (w > 0x3FFFFFFF / 9) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  limbs::scratch sum_buffer(ctx), y_buffer(ctx);
  limb* t = sum_buffer.allocate(size_t(w));
  limb* ya = y_buffer.allocate(size_t(w));
  if (!t || !ya) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  std::memcpy(t + (w - 1 - xlen), x->limbs, xlen * sizeof(limb));
  // x ends just under the carry limb, and y is placed d digits lower. With one limb each and d =
  // 4, w is 3 and s is 18 - 4 - 9 = 5: y moves up five digits inside the two low limbs.
  const int64_t s = (w - 1) * 9 - d - int64_t(ylen) * 9;  // y's left shift in digits
  std::memcpy(ya + s / 9, y->limbs, ylen * sizeof(limb));
  if (s % 9) ya[s / 9 + ylen] = shift_left_digits(ya + s / 9, ylen, int(s % 9));
  limb carry = 0;
  for (int64_t i = 0; i < w; ++i) {
    if (subtract) {
      const int64_t v = int64_t(t[i]) - ya[i] - carry;
      carry = v < 0;
      t[i] = limb(v < 0 ? v + decimal_base : v);
    } else {
      const limb v = t[i] + ya[i] + carry;
      carry = v >= decimal_base;
      t[i] = carry ? v - decimal_base : v;
    }
  }
  // The extra carry limb on top adds 9 to the exponent; normalizing takes it back when that limb
  // is zero.
  return install(r, sum_buffer.release(), uint32_t(w), xs, int64_t(x->exponent) + 9, prec, flags);
}

// Integer quotient and remainder of |a| / |b| for finite non-zero operands: q truncated, r exact.
int divrem_unsigned(bignum* q, bignum* r, const bignum* a, const bignum* b) {
  bignum_context* ctx = q->context;
  bignum_temp abs_a(ctx), abs_b(ctx), qt(ctx), product(ctx);
  int status = bignum::set(abs_a, a) | bignum::set(abs_b, b);
  abs_a->sign = abs_b->sign = 0;
  if (!status) {
    if (bignum::cmp_magnitude(abs_a, abs_b) < 0) {
      bignum::set_zero(qt, 0);
    } else {
      // Zero fraction digits with truncation give the integer quotient; being inexact is normal
      // here, so only a memory failure is kept.
      status = bigdec::div(qt, abs_a, abs_b, 0, bignum_flags_widest | bignum_flag_radix_point | bignum_rndz) &
               bignum_memory_error;
    }
  }
  if (!status) status = bigdec::mul(product, qt, abs_b, bignum_prec_inf, bignum_flags_widest);
  if (!status) status = bigdec::sub(r, abs_a, product, bignum_prec_inf, bignum_flags_widest);
  if (status) return bignum_memory_error;
  bignum::move(q, qt);
  return 0;
}

}  // namespace

int bigdec::get_digit(const bignum* a, int64_t pos) { return digit_at(a->limbs, a->length, pos); }

int bigdec::set_u64(bignum* r, uint64_t v) {
  r->sign = 0;
  if (v == 0) {
    bignum::set_zero(r, 0);
    return 0;
  }
  // The thresholds are 10^18 and 10^9, the first values that need a third and a second limb.
  const uint32_t n = v >= 1000000000000000000u ? 3 : v >= decimal_base ? 2 : 1;
  if (bignum::resize(r, n) < 0) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  for (uint32_t i = 0; i < n; ++i) {
    r->limbs[i] = limb(v % decimal_base);
    v /= decimal_base;
  }
  return normalize_round(r, int64_t(n) * 9, bignum_prec_inf, bignum_flags_widest);
}

int bigdec::set_i64(bignum* r, int64_t v) {
  // Negating as unsigned also covers the lowest int64, whose magnitude has no signed counterpart.
  const int status = set_u64(r, v < 0 ? 0 - uint64_t(v) : uint64_t(v));
  if (!r->is_nan()) r->sign = v < 0;
  return status;
}

// Expects a non-zero top digit; limbs that may start with zeros belong in normalize_and_round.
// Zeros, infinities and NaN have no limbs and pass unchanged.
int bigdec::round(bignum* r, uint32_t prec, uint32_t flags) {
  if (r->length == 0) return 0;
  return round_digits(r, r->exponent, prec, flags);
}

int bigdec::normalize_and_round(bignum* r, uint32_t prec, uint32_t flags) {
  if (r->length == 0) return 0;
  return normalize_round(r, r->exponent, prec, flags);
}

int bigdec::add(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  return add_internal(r, a, b, prec, flags, 0);
}

int bigdec::sub(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  return add_internal(r, a, b, prec, flags, 1);
}

int bigdec::add_i64(bignum* r, const bignum* a, int64_t b, uint32_t prec, uint32_t flags) {
  bignum_temp t(r->context);
  if (set_i64(t, b)) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  return add(r, a, t, prec, flags);
}

int bigdec::mul(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  const int sign = a->sign ^ b->sign;
  if (a->length == 0 || b->length == 0) {
    if (a->is_nan() || b->is_nan()) {
      bignum::set_nan(r);
      return 0;
    }
    if ((a->is_inf() && b->is_zero()) || (a->is_zero() && b->is_inf())) {
      bignum::set_nan(r);
      return bignum_invalid_op;
    }
    if (a->is_inf() || b->is_inf()) {
      bignum::set_inf(r, sign);
    } else {
      bignum::set_zero(r, sign);
    }
    return 0;
  }
  const size_t n = a->length, m = b->length;
  limbs::scratch buffer(r->context);
  limb* t = buffer.allocate(n + m);
  if (!t) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  for (size_t i = 0; i < n; ++i) {
    double_limb carry = 0;
    for (size_t j = 0; j < m; ++j) {
      // At most (10^9 - 1)^2 + 2 * (10^9 - 1) = 10^18 - 1, so the sum fits and the carry stays
      // below 10^9. The block must start zeroed, as t[i + j] is read before the first row has
      // written it.
      const double_limb v = double_limb(a->limbs[i]) * b->limbs[j] + t[i + j] + carry;
      t[i + j] = limb(v % decimal_base);
      carry = v / decimal_base;
    }
    t[i + m] = limb(carry);
  }
  return install(r, buffer.release(), uint32_t(n + m), sign, int64_t(a->exponent) + b->exponent, prec, flags);
}

// Pads a with low zero limbs, divides as integers and marks a lost remainder in the lowest digit,
// so that the final rounding sees whether the quotient was exact.
int bigdec::div(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  const int sign = a->sign ^ b->sign;
  if (a->length == 0 || b->length == 0) {
    if (a->is_nan() || b->is_nan()) {
      bignum::set_nan(r);
      return 0;
    }
    if ((a->is_inf() && b->is_inf()) || (a->is_zero() && b->is_zero())) {
      bignum::set_nan(r);
      return bignum_invalid_op;
    }
    if (a->is_inf()) {
      bignum::set_inf(r, sign);
      return 0;
    }
    if (b->is_zero()) {
      bignum::set_inf(r, sign);
      return bignum_divide_by_zero;
    }
    bignum::set_zero(r, sign);
    return 0;
  }
  size_t n;
  if (prec == bignum_prec_inf) {
    // Room for any terminating quotient: its digits never exceed a's plus
    // about 3.33 times b's (1 / 2^k has k significant digits).
    n = size_t(a->length) + 4 * size_t(b->length) + 2;
  } else if (flags & bignum_flag_radix_point) {
    n = size_t(std::max<int64_t>(0, int64_t(prec) + std::max<int64_t>(int64_t(a->exponent) - b->exponent, 0) + 12) / 9);
  } else {
    // Gives at least prec + 2 quotient digits, one to round on and one for the sticky mark: prec 7
    // gives 17 / 9 = 1 limb, nine digits.
    n = (size_t(prec) + 10) / 9;
  }
  // The numerator must have room for all of a's limbs, as they are copied in whole.
  n = std::max<size_t>(n, a->length);
  bignum_context* ctx = r->context;
  const size_t num_len = b->length + n;
  limbs::scratch num_buffer(ctx);
  limb* num = num_buffer.allocate(num_len);
  if (!num) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  std::memcpy(num + num_len - a->length, a->limbs, a->length * sizeof(limb));
  // The integer division runs in binary on the converted limbs.
  bignum_temp numerator(ctx), denominator(ctx), quotient(ctx), remainder(ctx);
  if (decimal_to_binary(numerator, num, num_len) || decimal_to_binary(denominator, b->limbs, b->length) ||
      bignum::divrem_unsigned(quotient, remainder, numerator, denominator)) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  size_t q_len = 0;
  limb* q = binary_to_decimal(ctx, quotient, &q_len);
  if (!q) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  if (!remainder->is_zero()) {
    // Infinite precision accepts only an exact quotient, so 1 / 3 ends as NaN. The quotient block
    // is a plain pointer here and has to be freed by hand.
    if (prec == bignum_prec_inf) {
      ctx->free(q);
      bignum::set_nan(r);
      return bignum_invalid_op;
    }
    // Setting the low bit makes the lowest digit odd, hence non-zero, and cannot carry, as an even
    // limb is at most 999999998.
    q[0] |= 1;  // sticky digit
  }
  // The quotient has n + 1 limb positions; fewer produced limbs are leading zeros.
  const int64_t exp = int64_t(a->exponent) - b->exponent + 9 - int64_t(n + 1 - q_len) * 9;
  // For 1 / 4 with prec 7, n is 1 and the integer quotient is 250000000 in one limb; exp is 1 - 1
  // + 9 - 9 = 0, which reads 0.25.
  return install(r, q, uint32_t(q_len), sign, exp, prec, flags);
}

int bigdec::divrem(bignum* q, bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags,
                   uint32_t quotient_mode) {
  const auto round_r = [&](bignum* x) { return round(x, prec, flags); };
  int status;
  if (divrem_specials(q, r, a, b, &status, round_r)) return status;
  // Signs and |b| are saved before the division, because q or r may be the same object as a or b.
  const int a_sign = a->sign, b_sign = b->sign;
  bignum_context* ctx = q->context;
  bignum_temp abs_b(ctx);
  status = bignum::set(abs_b, b);
  abs_b->sign = 0;
  // Truncated quotient and remainder of the magnitudes; quotient_mode is then applied as a
  // correction of at most one step.
  if (!status) status = divrem_unsigned(q, r, a, b);
  if (!status && !r->is_zero()) {
    int twice_r_vs_b = 0;
    bool q_odd = false;
    if (quotient_mode == bignum_rndn || quotient_mode == bignum_rndna) {
      bignum_temp twice(ctx);
      status = add(twice, r, r, bignum_prec_inf, bignum_flags_widest);
      twice_r_vs_b = bignum::cmp(twice, abs_b);
      // The units digit sits `exponent` digits below the top: 12 is limb 120000000 with exponent
      // 2, so position 7 holds the 2. If dropped zero limbs put it below the stored digits, it
      // reads as an even 0.
      q_odd = q->length && (get_digit(q, int64_t(q->length) * 9 - q->exponent) & 1);
    }
    if (!status && divrem_rounds_away(quotient_mode, a_sign, b_sign, twice_r_vs_b, q_odd)) {
      // Both change together so that q * |b| + r stays |a|: 7 by 2 gives 3 and 1, and one step
      // away gives 4 and -1.
      status = add_i64(q, q, 1, bignum_prec_inf, bignum_flags_widest);
      status |= sub(r, r, abs_b, bignum_prec_inf, bignum_flags_widest);
    }
  }
  return divrem_finish(q, r, status, a_sign, b_sign, round_r);
}

int bigdec::rem(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags, uint32_t quotient_mode) {
  bignum_temp q(r->context);
  return divrem(q, r, a, b, prec, flags, quotient_mode);
}

// Takes the integer root of the top 2n limbs and folds everything lost into one sticky digit.
// Infinite precision is refused along with negative operands.
int bigdec::sqrt(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->is_nan()) {
    bignum::set_nan(r);
    return 0;
  }
  if ((a->sign && !a->is_zero()) || prec == bignum_prec_inf) {
    bignum::set_nan(r);
    return bignum_invalid_op;
  }
  if (a->length == 0) return bignum::set(r, a);
  int64_t p = prec;
  if (flags & bignum_flag_radix_point) p = std::max<int64_t>(1, int64_t(prec) + (int64_t(a->exponent) + 1) / 2);
  // Limbs of the root, at least p + 2 digits; the operand needs twice as many.
  const size_t n = size_t((2 * p + 21) / 18);
  bignum_context* ctx = r->context;
  limbs::scratch buffer(ctx);
  limb* t = buffer.allocate(2 * n);
  if (!t) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  bool inexact = false;
  // Limbs of a that do not fit only matter as non-zero or zero.
  if (a->length >= 2 * n) {
    std::memcpy(t, a->limbs + a->length - 2 * n, 2 * n * sizeof(limb));
    for (size_t i = 0; i + 2 * n < a->length; ++i) inexact |= a->limbs[i] != 0;
  } else {
    std::memcpy(t + 2 * n - a->length, a->limbs, a->length * sizeof(limb));
  }
  // The exponent must be even to be halved, so an odd one moves the digits down by one place, as
  // if it were one higher.
  if (a->exponent & 1) inexact |= shift_right_digits(t, 2 * n, 1);
  // The integer root runs in binary on the converted limbs.
  bignum_temp operand(ctx), root(ctx), remainder(ctx);
  if (decimal_to_binary(operand, t, 2 * n) || (bignum::sqrtrem(root, remainder, operand) & bignum_memory_error)) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  inexact |= !remainder->is_zero();
  size_t root_len = 0;
  limb* s = binary_to_decimal(ctx, root, &root_len);
  if (!s) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  if (inexact) s[0] |= 1;
  // For 4 (0.4 with exponent 1) and prec 7, the operand becomes 0.04 with exponent 2, the integer
  // is 4 * 10^16 and its root 200000000; exp is (1 + 1) >> 1 = 1, which reads 2.
  const int64_t exp = ((int64_t(a->exponent) + 1) >> 1) - int64_t(n - root_len) * 9;
  return install(r, s, uint32_t(root_len), 0, exp, prec, flags);
}

// Binary powering from the top bit down, rounding after each product, so the errors of the steps
// add up when prec is finite. Power 0 gives 1 for any a, NaN included.
int bigdec::pow_u32(bignum* r, const bignum* a, uint32_t n, uint32_t prec, uint32_t flags) {
  if (n == 0) return set_u64(r, 1);
  bignum_temp base(r->context);
  if (bignum::set(base, a)) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  int status = bignum::set(r, base);
  if (status) return status;
  status = round(r, prec, flags);
  // The highest set bit is already covered by r = a. For n = 13 (binary 1101) r goes from a to
  // a^3, a^6 and a^13; n = 1 skips the loop.
  for (int bit = 30 - __builtin_clz(n); bit >= 0; --bit) {
    status |= mul(r, r, r, prec, flags);
    if ((n >> bit) & 1) status |= mul(r, r, base, prec, flags);
    if (status & bignum_memory_error) return status;
  }
  return status;
}

// Truncates toward zero. Finite values out of range saturate and report overflow; infinities
// saturate too and NaN gives INT32_MAX, but both return 0.
int bigdec::get_int32(int32_t* out, const bignum* a) {
  if (a->length == 0) {
    *out = a->is_zero() ? 0 : a->is_nan() || !a->sign ? INT32_MAX : INT32_MIN;
    return 0;
  }
  if (a->exponent <= 0) {
    *out = 0;
    return 0;
  }
  const limb top = a->limbs[a->length - 1];
  if (a->exponent <= 9) {
    // The integer part is the top `exponent` digits of this limb: for 12.5, 125000000 / 10^7 = 12.
    const int32_t v = int32_t(top / powers_of_ten[9 - a->exponent]);
    *out = a->sign ? -v : v;
    return 0;
  }
  const int64_t limit = a->sign ? int64_t(0x80000000) : int64_t(0x7FFFFFFF);
  *out = a->sign ? INT32_MIN : INT32_MAX;
  if (a->exponent > 10) return bignum_overflow;
  // Ten integer digits are the whole top limb plus the first digit of the next, which counts as 0
  // when it was dropped as zero. 64 bits hold any such value for the comparison with the limit.
  const int64_t v = int64_t(top) * 10 + (a->length > 1 ? a->limbs[a->length - 2] / 100000000 : 0);
  if (v > limit) return bignum_overflow;
  *out = int32_t(a->sign ? -v : v);
  return 0;
}

// Takes digit values 0 to 9, most significant first, with the point `exponent` places after the
// start: 1, 2, 3 with exponent 2 is 12.3. A short last group is filled with zeros on the right,
// and leading zeros are stripped by install.
int bigdec::from_digits(bignum* r, const uint8_t* digits, size_t count, int64_t exponent, uint32_t prec,
                        uint32_t flags) {
  const size_t n = (count + 8) / 9;
  limbs::scratch buffer(r->context);
  limb* t = buffer.allocate(n);
  if (!t) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  for (size_t i = 0; i < n; ++i) {
    limb v = 0;
    for (size_t j = 0; j < 9; ++j) {
      const size_t k = i * 9 + j;
      v = v * 10 + (k < count ? digits[k] : 0);
    }
    t[n - 1 - i] = v;
  }
  return install(r, buffer.release(), uint32_t(n), 0, exponent, prec, flags);
}

// Returns text that the caller owns, or null when a copy fails or prec is out of range. Fraction
// format takes prec as digits after the point, fixed format as significant digits; otherwise all
// digits are written. Rounding happens on a copy, as a must stay as it is.
char* bigdec::format(const bignum* a, int64_t prec, uint32_t flags, size_t* length) {
  bignum_context* ctx = a->context;
  char_buffer out(ctx);
  const uint32_t format = flags & bignum_format_mask;
  auto finish = [&]() -> char* {
    if (length) *length = out.length;
    return out.release();
  };
  if (a->is_nan()) {
    out.put("NaN");
    return finish();
  }
  // The sign is written before rounding, so -0.001 to two fraction digits under round-to-nearest
  // reads -0.00.
  if (a->sign) out.put('-');
  if (a->is_inf()) {
    out.put(flags & bignum_format_script ? "Infinity" : "Inf");
    return finish();
  }
  const uint32_t mode_flags = bignum_flags_widest | (flags & bignum_rounding_mask);
  bignum_temp t(ctx);
  if (bignum::set(t, a)) return nullptr;
  if (format == bignum_format_fraction) {
    if (prec < 0 || prec > bignum_prec_max) return nullptr;
    if (round(t, uint32_t(prec), mode_flags | bignum_flag_radix_point) & bignum_memory_error) return nullptr;
  } else if (format == bignum_format_fixed) {
    if (prec < 1 || prec > bignum_prec_max) return nullptr;
    if (round(t, uint32_t(prec), mode_flags) & bignum_memory_error) return nullptr;
  }
  // All digits of the mantissa, trailing zeros dropped.
  char_buffer digits(ctx);
  for (uint32_t i = t->length; i-- > 0;) {
    char group[10];
    limb v = t->limbs[i];
    for (int j = 8; j >= 0; --j) {
      group[j] = char('0' + v % 10);
      v /= 10;
    }
    digits.put(group, 9);
  }
  if (digits.failed) return nullptr;
  int64_t count = int64_t(digits.length);
  while (count > 0 && digits.data[count - 1] == '0') --count;
  // Number of digits before the point; zero or less means that zeros follow the point first.
  const int64_t n = t->is_zero() ? 1 : t->exponent;
  if (format == bignum_format_fraction) {
    if (t->is_zero() || n + prec <= 0) {
      out.put('0');
      if (prec > 0) {
        out.put('.');
        for (int64_t i = 0; i < prec; ++i) out.put('0');
      }
    } else if (n < 1) {
      // For 0.05 with prec 3, n is -1: one zero follows the point, then 3 - 1 = 2 digits, 5 and a
      // filler 0, giving 0.050.
      out.put("0.");
      for (int64_t i = 0; i < -n; ++i) out.put('0');
      for (int64_t i = 0; i < prec + n; ++i) out.put(i < count ? digits.data[i] : '0');
    } else {
      // For 12.5 with prec 2, four digits are written and the point goes in before the third:
      // 12.50. With prec 0 the loop ends before reaching the point.
      for (int64_t i = 0; i < n + prec; ++i) {
        if (i == n) out.put('.');
        out.put(i < count ? digits.data[i] : '0');
      }
    }
    return finish();
  }
  if (t->is_zero()) {
    if (format == bignum_format_fixed) {
      char_buffer zeros(ctx);
      for (int64_t i = 0; i < prec; ++i) zeros.put('0');
      bignum_write_digits(out, zeros.data, prec, 1, prec, 10, flags);
    } else {
      out.put('0');
    }
    return finish();
  }
  if (format == bignum_format_fixed) {
    // Exactly prec significant digits.
    char_buffer padded(ctx);
    for (int64_t i = 0; i < prec; ++i) padded.put(i < count ? digits.data[i] : '0');
    if (padded.failed) return nullptr;
    bignum_write_digits(out, padded.data, prec, n, prec, 10, flags);
  } else {
    bignum_write_digits(out, digits.data, count, n, count + 4, 10, flags);
  }
  return finish();
}

}  // namespace vjs
