// Division, remainders and square roots of binary big numbers, and the limb
// products and quotients they rest on.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "jsengine/bignum/bignum.h"
#include "jsengine/bignum/bignum_limbs.h"

namespace vjs {

namespace limbs {

// Schoolbook product of n by m limbs into the n + m limbs of r. Both lengths must be at least 1,
// because b[0] is read unconditionally, and r must not overlap an operand, since the first row is
// stored while later limbs of b are still to be read.
void mul_basecase(limb* r, const limb* a, size_t n, const limb* b, size_t m) {
  if (n < m) {
    std::swap(a, b);
    std::swap(n, m);
  }
  // One row per limb of the shorter operand.
  r[n] = mul_1(r, a, n, b[0]);
  // Row i starts i limbs up and its carry lands in r[n + i], a limb no earlier row has written, so
  // it is assigned and not added.
  for (size_t i = 1; i < m; ++i) r[n + i] = addmul_1(r + i, a, n, b[i]);
}

// The shorter operand decides the method, so a very long number times a short one stays with the
// row method. A nonzero result can come only from the transform path, and callers test it as a
// memory failure.
int mul(bignum_context* ctx, limb* r, const limb* a, size_t n, const limb* b, size_t m) {
  if (std::min(n, m) < transform_threshold) {
    mul_basecase(r, a, n, b, m);
    return 0;
  }
  return ntt_multiply(ctx, r, a, n, b, m);
}

// Division by one nonzero limb, from the top down. The running remainder stays below d, so num / d
// fits one limb. q may be the same array as a, since a[i] is read before q[i] is written.
limb div1(limb* q, const limb* a, size_t n, limb d) {
  double_limb rem = 0;
  for (size_t i = n; i-- > 0;) {
    const double_limb num = (rem << 32) | a[i];
    q[i] = limb(num / d);
    rem = num % d;
  }
  return limb(rem);
}

// Counted in limbs, and compared with the shorter of divisor and quotient in divnorm.
constexpr size_t large_division_threshold = 50;

// An exact number holding the integer of n limbs.
static int integer_from_limbs(bignum* r, const limb* t, size_t n) {
  if (bignum::resize(r, uint32_t(n)) < 0) return bignum_memory_error;
  std::memcpy(r->limbs, t, n * sizeof(limb));
  r->sign = 0;
  // With the mantissa read as a fraction, an n-limb integer has exponent 32n before normalising.
  // For example, the limbs {5, 0} start at exponent 64 and normalise to 0.625 x 2^3.
  r->exponent = int32_t(n * 32);
  return bignum::normalize_and_round(r, bignum_prec_inf, bignum_flags_widest);
}

// The non-negative integer a into n limbs (higher bits dropped).
static void integer_to_limbs(const bignum* a, limb* out, size_t n) {
  std::memset(out, 0, n * sizeof(limb));
  if (a->length == 0) return;
  // Weight of bit 0 of the lowest limb. It is negative when that limb reaches below the units: 5
  // is stored as 0xA0000000 with exponent 3, so low_bit is -29 and the limb shifted right by 29
  // gives 5 again.
  const int64_t low_bit = int64_t(a->exponent) - int64_t(a->length) * 32;
  for (uint32_t i = 0; i < a->length; ++i) {
    const int64_t pos = low_bit + int64_t(i) * 32;
    const limb v = a->limbs[i];
    if (pos >= 0) {
      if (size_t(pos >> 5) < n) out[pos >> 5] |= v << (pos & 31);
      // The test on pos & 31 also avoids a shift by 32, which is undefined for a 32-bit limb.
      if ((pos & 31) && size_t(pos >> 5) + 1 < n) out[(pos >> 5) + 1] |= v >> (32 - (pos & 31));
    } else if (pos > -32) {
      out[0] |= v >> (-pos);
    }
  }
}

// Quotient and remainder of long operands: the divisor's reciprocal by
// Newton's iteration (each step doubles its correct bits, the products going
// through the transform), the quotient estimated from it and corrected
// exactly. Same contract as divnorm.
static int divide_large(bignum_context* ctx, limb* q, limb* a, size_t n, const limb* d, size_t m) {
  const uint32_t wide = bignum_flags_widest;
  bignum_temp numerator(ctx), divisor(ctx), x(ctx), t(ctx), quotient(ctx), product(ctx), one(ctx);
  int status = integer_from_limbs(numerator, a, n) | integer_from_limbs(divisor, d, m) | bignum::set_u64(one, 1);
  // The quotient has at most (n - m + 1) x 32 bits; the reciprocal needs that many plus guard bits.
  const int64_t target = int64_t(n - m + 1) * 32 + 64;
  int64_t prec = 64;
  // The starting reciprocal needs 96 bits, so div asks divnorm for a quotient of about 4 limbs.
  // That is far below large_division_threshold, so this call cannot come back into divide_large.
  status |= bignum::div(x, one, divisor, uint32_t(prec + 32), wide);
  while (prec < target && !(status & bignum_memory_error)) {
    // The last step is cut to the target, so no iteration works at more precision than the
    // quotient needs. The 64 extra bits in p absorb the rounding of the three operations.
    prec = std::min(2 * prec, target);
    const uint32_t p = uint32_t(prec + 64);
    // x += x (1 - d x)
    status |= bignum::mul(t, divisor, x, p, wide);
    status |= bignum::sub(t, one, t, p, wide);
    status |= bignum::mul(t, x, t, p, wide);
    status |= bignum::add(x, x, t, p, wide);
  }
  status |= bignum::mul(quotient, numerator, x, uint32_t(target + 64), wide | bignum_rndz);
  // Precision 0 counted after the radix point truncates the estimate to an integer.
  status |= bignum::round(quotient, 0, wide | bignum_flag_radix_point | bignum_rndz);
  if (quotient->sign) bignum::set_zero(quotient, 0);
  // remainder = a - q d, corrected into [0, d).
  status |= bignum::mul(product, quotient, divisor, bignum_prec_inf, wide);
  status |= bignum::sub(t, numerator, product, bignum_prec_inf, wide);
  // The rounded reciprocal may be slightly high or low, so the estimate can miss in either
  // direction. Quotient and remainder move together by one divisor, which keeps numerator =
  // quotient x divisor + t true throughout.
  for (int step = 0; step < 8 && !(status & bignum_memory_error); ++step) {
    if (t->sign && !t->is_zero()) {
      status |= bignum::add(t, t, divisor, bignum_prec_inf, wide);
      status |= bignum::add_i64(quotient, quotient, -1, bignum_prec_inf, wide);
    } else if (bignum::cmp(t, divisor) >= 0) {
      status |= bignum::sub(t, t, divisor, bignum_prec_inf, wide);
      status |= bignum::add_i64(quotient, quotient, 1, bignum_prec_inf, wide);
    } else {
      break;
    }
  }
  // The rounded steps normally set the inexact bit, so only the memory bit counts as failure.
  if (status & bignum_memory_error) return -1;
  integer_to_limbs(quotient, q, n - m + 1);
  integer_to_limbs(t, a, n);
  return 0;
}

// Divides the n limbs of a by the m limbs of d. q receives n - m + 1 limbs and the low m limbs of
// a become the remainder. For m of 2 or more, the top bit of d must be set and n must be at least
// m. With m equal to 1 the limbs of a above a[0] keep their old values, so callers may read just
// the low m.
int divnorm(bignum_context* ctx, limb* q, limb* a, size_t n, const limb* d, size_t m) {
  if (m == 1) {
    a[0] = div1(q, a, n, d[0]);
    return 0;
  }
  if (std::min(n - m, m) >= large_division_threshold) return divide_large(ctx, q, a, n, d, m);
  // Knuth's algorithm D on a normalised divisor: one quotient limb per step.
  const size_t qn = n - m;
  // Since d has its top bit set, the leading quotient limb is 0 or 1. After this subtraction the
  // top m limbs are below d, which the loop relies on and restores at each step, so every later
  // quotient digit fits one limb.
  if (cmp_n(a + qn, d, m) >= 0) {
    sub_n(a + qn, a + qn, d, m);
    q[qn] = 1;
  } else {
    q[qn] = 0;
  }
  const limb d1 = d[m - 1], d0 = d[m - 2];
  for (size_t j = qn; j-- > 0;) {
    limb qhat;
    const limb top = a[j + m];
    if (top >= d1) {
      qhat = 0xFFFFFFFFu;
    } else {
      const double_limb num = (double_limb(top) << 32) | a[j + m - 1];
      double_limb estimate = num / d1;
      double_limb rhat = num % d1;
      // The second divisor limb trims the estimate. With d = {0xFFFFFFFF, 0x80000000} and the top
      // three limbs of a equal to 1, 0, 0, the first estimate is 2 with rhat 0. Since 2 x d0
      // exceeds 0, it drops to 1 and rhat becomes 0x80000000, where the test passes. Once rhat
      // reaches 2^32 the test can no longer fail, and shifting it would overflow.
      while (rhat < (double_limb(1) << 32) && estimate * d0 > ((rhat << 32) | a[j + m - 2])) {
        --estimate;
        rhat += d1;
      }
      qhat = limb(estimate);
    }
    const limb borrow = submul_1(a + j, d, m, qhat);
    bool negative = a[j + m] < borrow;
    a[j + m] -= borrow;
    // A borrow out of the top limb means qhat was too large. The divisor is added back until the
    // carry wraps the top limb from 0xFFFFFFFF to 0, the sign that the partial remainder is no
    // longer negative.
    while (negative) {
      --qhat;
      const limb carry = add_n(a + j, a + j, d, m);
      const limb old = a[j + m];
      a[j + m] += carry;
      if (carry && old == 0xFFFFFFFFu) negative = false;
    }
    q[j] = qhat;
  }
  return 0;
}

namespace {

uint64_t isqrt64(uint64_t x) {
  uint64_t s = uint64_t(std::sqrt(double(x)));
  // For x near 2^64 the conversion to double can round up to 2^64 and give s = 2^32, whose square
  // wraps to 0 in 64 bits. The clamp prevents that, and the loops around it repair the rounding of
  // the double, which holds 53 bits.
  if (s > 0xFFFFFFFFu) s = 0xFFFFFFFFu;
  while (s * s > x) --s;
  while (s < 0xFFFFFFFFu && (s + 1) * (s + 1) <= x) ++s;
  return s;
}

// Zimmermann's recursive square root. Returns the remainder's high bit, or
// -1 on memory failure.
int dc_sqrtrem(bignum_context* ctx, limb* sp, limb* np, size_t n) {
  // The remainder is at most 2s and may need 33 bits. For x = 2^64 - 1, s is 0xFFFFFFFF and the
  // remainder is 0x1FFFFFFFE: np[0] keeps 0xFFFFFFFE and 1 is returned.
  if (n == 1) {
    const uint64_t x = (uint64_t(np[1]) << 32) | np[0];
    const uint64_t s = isqrt64(x);
    const uint64_t rem = x - s * s;
    sp[0] = limb(s);
    np[0] = limb(rem);
    return int(rem >> 32);
  }
  const size_t l = n / 2, h = n - l;
  // The upper h limbs of the root come from the top 2h limbs of np, leaving their remainder in
  // place. The top limb of np must have one of its two highest bits set, so that this partial root
  // has its top bit set and can serve as divisor for divnorm.
  int q = dc_sqrtrem(ctx, sp + l, np + 2 * l, h);
  if (q < 0) return -1;
  // A set high bit means the remainder exceeds h limbs. One root is taken out here, and q keeps
  // that 1 as part of the quotient's top limb.
  if (q) sub_n(np + 2 * l, np + 2 * l, sp + l, h);
  scratch quotient_buffer(ctx), square_buffer(ctx);
  limb* quotient = quotient_buffer.allocate(l + 1);
  limb* square = square_buffer.allocate(2 * l);
  if (!quotient || !square) return -1;
  if (divnorm(ctx, quotient, np + l, n, sp + l, h) < 0) return -1;
  q += int(quotient[l]);
  std::memcpy(sp, quotient, l * sizeof(limb));
  // The division was by the upper root, but the next root limbs need division by twice that, so
  // the quotient is halved. An odd quotient leaves one upper root over: 7 becomes 3, and the root
  // goes back into the remainder below.
  int c = sp[0] & 1;
  rshift(sp, sp, l, 1, limb(q & 1));
  q >>= 1;
  if (c) c = int(add_n(np + l, np + l, sp + l, h));
  if (mul(ctx, square, sp, l, sp, l) < 0) return -1;
  const int b = q + int(sub_n(np, np, square, 2 * l));
  // With equal halves the square covers the whole n-limb remainder, so its borrow goes straight to
  // c. Otherwise h is l + 1 and the one remaining limb absorbs the borrow first.
  c -= l == h ? b : int(sub_1(np + 2 * l, np + 2 * l, 1, limb(b)));
  q = int(add_1(sp + l, sp + l, h, limb(q)));
  // A negative remainder means the root is one too large. Since (s - 1)^2 = s^2 - 2s + 1, the
  // remainder gains 2s - 1. It must be updated before sp is decremented, because it uses the old
  // s.
  if (c < 0) {
    c += int(addmul_1(np, sp, n, 2)) + 2 * q;
    c -= int(sub_1(np, np, n, 1));
    q -= int(sub_1(sp, sp, n, 1));
  }
  return c;
}

}  // namespace

// Takes 2n limbs in a and leaves the n-limb root in root and the remainder in the low n + 1 limbs
// of a, whose extra limb is the high bit.
int sqrtrem(bignum_context* ctx, limb* root, limb* a, size_t n) {
  const int high = dc_sqrtrem(ctx, root, a, n);
  if (high < 0) return -1;
  a[n] = limb(high);
  return 0;
}

}  // namespace limbs

// The products are formed in 64 bits because (s + 1)^2 can reach 2^32: for v = 0xFFFFFFFF, s is
// 65535 and 65536^2 would wrap to 0 in 32 bits.
uint32_t isqrt32(uint32_t v) {
  uint32_t s = uint32_t(std::sqrt(double(v)));
  while (uint64_t(s) * s > v) --s;
  while (uint64_t(s + 1) * (s + 1) <= v) ++s;
  return s;
}

int bignum::div(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  const int sign = a->sign ^ b->sign;
  // At least one operand is zero, infinite or NaN. The order matters: NaN wins first, and infinity
  // is tested before a zero divisor, so infinity / 0 is infinity without the divide-by-zero
  // status.
  if (a->length == 0 || b->length == 0) {
    if (a->is_nan() || b->is_nan()) {
      set_nan(r);
      return 0;
    }
    if (a->is_inf() && b->is_inf()) {
      set_nan(r);
      return bignum_invalid_op;
    }
    if (a->is_inf()) {
      set_inf(r, sign);
      return 0;
    }
    if (b->is_inf()) {
      set_zero(r, sign);
      return 0;
    }
    if (b->is_zero()) {
      if (a->is_zero()) {
        set_nan(r);
        return bignum_invalid_op;
      }
      set_inf(r, sign);
      return bignum_divide_by_zero;
    }
    set_zero(r, sign);
    return 0;
  }
  // A quotient may have no finite binary expansion, so infinite precision is refused even where
  // the division would be exact.
  if (prec == bignum_prec_inf) {
    set_nan(r);
    return bignum_invalid_op;
  }
  int64_t bits = prec;
  if (flags & bignum_flag_radix_point) bits = std::max<int64_t>(0, int64_t(prec) + a->exponent - b->exponent + 2);
  // Two bits beyond the precision are kept for rounding, and n is at least a->length so the whole
  // dividend fits in the numerator. A 53-bit quotient of a short dividend takes n = (53 + 33) / 32
  // = 2 limbs.
  const size_t n = std::max<size_t>(a->length, size_t((bits + 2 + 31) / 32));
  const size_t num_len = b->length + n;
  bignum_context* ctx = r->context;
  limbs::scratch num_buffer(ctx), q_buffer(ctx);
  limb* num = num_buffer.allocate(num_len);
  limb* q = q_buffer.allocate(n + 1);
  if (!num || !q || num_len + 2 > 0x3FFFFFFF) {
    set_nan(r);
    return bignum_memory_error;
  }
  std::memcpy(num + num_len - a->length, a->limbs, a->length * sizeof(limb));
  if (limbs::divnorm(ctx, q, num, num_len, b->limbs, b->length) < 0) {
    set_nan(r);
    return bignum_memory_error;
  }
  // A nonzero remainder marks the lowest bit, so that rounding can tell an exact tie from a value
  // slightly above it.
  if (!limbs::is_zero(num, b->length)) q[0] |= 1;  // sticky
  // The quotient fills n + 1 limbs with the units of the mantissa ratio in the top one, hence the
  // 32. For 1 / 2 the exponents are 1 and 2 and the ratio is 1, so exp is 31 and the mantissa
  // 2^-32, giving 2^-1.
  const int64_t exp = int64_t(a->exponent) - b->exponent + 32;
  return bignum_install(r, q_buffer.release(), uint32_t(n + 1), sign, exp, prec, flags);
}

namespace {

// Quotient and remainder of two positive integers a >= b by one limb division.
int divide_integers(bignum* q, bignum* r, const bignum* a, const bignum* b) {
  bignum_context* ctx = q->context;
  // The exponent of a positive integer is its bit length, so this rounds up to whole limbs, and
  // the top limb y[nb - 1] is nonzero as clz32 needs.
  const size_t na = size_t((int64_t(a->exponent) + 31) / 32), nb = size_t((int64_t(b->exponent) + 31) / 32);
  limbs::scratch a_buffer(ctx), b_buffer(ctx), q_buffer(ctx);
  limb* x = a_buffer.allocate(na + 1);
  limb* y = b_buffer.allocate(nb);
  limb* z = q_buffer.allocate(na + 1 - nb + 1);
  if (!x || !y || !z) return bignum_memory_error;
  limbs::integer_to_limbs(a, x, na);
  limbs::integer_to_limbs(b, y, nb);
  // Normalise the divisor's top limb; the numerator moves with it.
  const int shift = limbs::clz32(y[nb - 1]);
  if (shift) {
    limbs::lshift(y, y, nb, shift);
    x[na] = limbs::lshift(x, x, na, shift);
  }
  if (limbs::divnorm(ctx, z, x, na + 1, y, nb) < 0) return bignum_memory_error;
  // Scaling both operands leaves the quotient unchanged but scales the remainder, so the remainder
  // alone is shifted back.
  if (shift) limbs::rshift(x, x, nb, shift);
  int status = limbs::integer_from_limbs(q, z, na + 1 - nb + 1);
  status |= limbs::integer_from_limbs(r, x, nb);
  return status & bignum_memory_error;
}

}  // namespace

// Divides magnitudes with the quotient truncated. Integers take the exact limb division, a
// dividend below the divisor is its own remainder, and other values go through a rounded division.
// Results are built in temporaries and moved at the end, so q or r may alias an operand.
int bignum::divrem_unsigned(bignum* q, bignum* r, const bignum* a, const bignum* b) {
  bignum_context* ctx = q->context;
  bignum_temp qt(ctx), rt(ctx), product(ctx);
  int status = 0;
  if (cmp_magnitude(a, b) >= 0 && lowest_bit_exponent(a) >= 0 && lowest_bit_exponent(b) >= 0) {
    if (divide_integers(qt, rt, a, b)) {
      set_nan(q);
      set_nan(r);
      return bignum_memory_error;
    }
    move(q, qt);
    move(r, rt);
    return 0;
  }
  if (cmp_magnitude(a, b) < 0) {
    set_zero(qt, 0);
    status = set(rt, a);
  } else {
    // Bits enough for the integer part of the quotient. Both roundings go toward zero, so they
    // cannot step past the true integer part: 7.5 / 2 has p = 2, 3.75 truncates to 3, and the
    // remainder is 7.5 - 6 = 1.5.
    const int64_t p = std::max<int64_t>(int64_t(a->exponent) - b->exponent + 1, 2);
    status = div(qt, a, b, uint32_t(p), bignum_flags_widest | bignum_rndz);
    status |= round(qt, 0, bignum_flags_widest | bignum_flag_radix_point | bignum_rndz);
    status &= bignum_memory_error;
    if (!status) status = mul(product, qt, b, bignum_prec_inf, bignum_flags_widest);
    if (!status) status = sub(rt, a, product, bignum_prec_inf, bignum_flags_widest);
  }
  if (status & bignum_memory_error) {
    set_nan(q);
    set_nan(r);
    return bignum_memory_error;
  }
  move(q, qt);
  move(r, rt);
  return 0;
}

int bignum::divrem(bignum* q, bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags,
                   uint32_t quotient_mode) {
  const auto round_r = [&](bignum* x) { return round(x, prec, flags); };
  int status;
  if (divrem_specials(q, r, a, b, &status, round_r)) return status;
  // The signs are saved before q and r are written, since either may be the same number as a or b.
  const int a_sign = a->sign, b_sign = b->sign;
  bignum_context* ctx = q->context;
  bignum_temp abs_a(ctx), abs_b(ctx);
  status = set(abs_a, a) | set(abs_b, b);
  abs_a->sign = 0;
  abs_b->sign = 0;
  if (!status) status = divrem_unsigned(q, r, abs_a, abs_b);
  if (!status && !r->is_zero()) {
    int twice_r_vs_b = 0;
    bool q_odd = false;
    if (quotient_mode == bignum_rndn || quotient_mode == bignum_rndna) {
      bignum_temp half(ctx);
      status = set(half, abs_b);
      // Lowering the exponent halves |b| exactly, so comparing r with it equals comparing 2r with
      // |b| without touching r.
      half->exponent -= 1;
      twice_r_vs_b = cmp(r, half);
      q_odd = q->length && lowest_bit_exponent(q) == 0;
    }
    if (!status && divrem_rounds_away(quotient_mode, a_sign, b_sign, twice_r_vs_b, q_odd)) {
      // Moving the quotient one away from zero takes |b| from the remainder, which keeps a = q b +
      // r on the magnitudes. For 7 / 4 to nearest, q = 1 and r = 3 exceeds 2, so they become 2 and
      // -1.
      status = add_i64(q, q, 1, bignum_prec_inf, bignum_flags_widest);
      status |= sub(r, r, abs_b, bignum_prec_inf, bignum_flags_widest);
    }
  }
  return divrem_finish(q, r, status, a_sign, b_sign, round_r);
}

int bignum::rem(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags, uint32_t quotient_mode) {
  bignum_temp q(r->context);
  return divrem(q, r, a, b, prec, flags, quotient_mode);
}

int bignum::sqrt(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->length == 0) {
    if (a->is_nan()) {
      set_nan(r);
      return 0;
    }
    if (a->is_inf() && a->sign) {
      set_nan(r);
      return bignum_invalid_op;
    }
    // Zeros of either sign and plus infinity are their own roots.
    return set(r, a);
  }
  if (a->sign || prec == bignum_prec_inf) {
    set_nan(r);
    return bignum_invalid_op;
  }
  int64_t bits = prec;
  if (flags & bignum_flag_radix_point) bits = std::max<int64_t>(1, int64_t(prec) + (a->exponent + 1) / 2);
  // A root of n limbs needs 2n operand limbs, and two bits beyond the precision are kept. For 53
  // bits, (106 + 67) / 64 = 2 limbs of root.
  const size_t n = size_t((2 * bits + 4 + 63) / 64);
  bignum_context* ctx = r->context;
  limbs::scratch operand_buffer(ctx), root_buffer(ctx);
  limb* t = operand_buffer.allocate(2 * n + 1);
  limb* root = root_buffer.allocate(n);
  if (!t || !root) {
    set_nan(r);
    return bignum_memory_error;
  }
  bool inexact = false;
  if (a->length >= 2 * n) {
    std::memcpy(t, a->limbs + a->length - 2 * n, 2 * n * sizeof(limb));
    inexact = !limbs::is_zero(a->limbs, a->length - 2 * n);
  } else {
    std::memcpy(t + 2 * n - a->length, a->limbs, a->length * sizeof(limb));
  }
  // An odd exponent is made even by halving the mantissa, which stays at least 1/4 as
  // limbs::sqrtrem needs. For 4 = 0.5 x 2^3 this gives 0.25 x 2^4, whose root is 0.5 x 2^2. A bit
  // shifted out counts as inexact.
  if (a->exponent & 1) inexact |= limbs::rshift(t, t, 2 * n, 1) != 0;
  if (limbs::sqrtrem(ctx, root, t, n) < 0) {
    set_nan(r);
    return bignum_memory_error;
  }
  if (inexact || !limbs::is_zero(t, n + 1)) root[0] |= 1;
  // The shift rounds down for negative exponents too: -2 gives -1, where a division by 2 would
  // give 0.
  const int64_t exp = (int64_t(a->exponent) + 1) >> 1;
  return bignum_install(r, root_buffer.release(), uint32_t(n), 0, exp, prec, flags);
}

int bignum::sqrtrem(bignum* r, bignum* remainder, const bignum* a) {
  if (a->length == 0 || a->sign) {
    int status = 0;
    if (a->is_nan()) {
      set_nan(r);
    } else if (a->sign && !a->is_zero()) {
      set_nan(r);
      status = bignum_invalid_op;
    } else {
      status = set(r, a);
    }
    if (remainder) set_zero(remainder, 0);
    return status;
  }
  bignum_context* ctx = r->context;
  bignum_temp root(ctx), square(ctx);
  int status = 0;
  // An exponent of 0 or less means a is below 1, so the integer root is 0 and the remainder is a
  // itself.
  if (a->exponent <= 0) {
    set_zero(root, 0);
  } else {
    // The precision equals the bit length of the integer root, so truncation yields its floor. For
    // a = 10 the exponent is 4, two bits give 3, and the remainder is 1.
    status = sqrt(root, a, uint32_t((int64_t(a->exponent) + 1) / 2), bignum_flags_widest | bignum_rndz);
    status |= round(root, 0, bignum_flags_widest | bignum_flag_radix_point | bignum_rndz);
    status &= bignum_memory_error;
  }
  if (!status) status = mul(square, root, root, bignum_prec_inf, bignum_flags_widest);
  if (!status && remainder) status = sub(remainder, a, square, bignum_prec_inf, bignum_flags_widest);
  if (status & bignum_memory_error) {
    set_nan(r);
    if (remainder) set_nan(remainder);
    return bignum_memory_error;
  }
  const bool exact = cmp(square, a) == 0;
  move(r, root);
  return exact ? 0 : bignum_inexact;
}

}  // namespace vjs
