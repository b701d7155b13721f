// Correctly rounded elementary functions of binary big numbers (Ziv's
// strategy: evaluate with guard bits, retry with more until the result rounds
// unambiguously) and the constants pi and log 2, cached in the context.
#include <algorithm>
#include <cmath>

#include "jsengine/bignum/bignum.h"
#include "jsengine/bignum/bignum_limbs.h"

namespace vjs {

namespace {

// Sums and products meant to be exact pass inf_prec together with these flags; the other
// intermediate steps round to a working precision that carries guard bits.
constexpr uint32_t work = bignum_flags_widest;                // RNDN, widest exponent range
constexpr uint32_t work_faithful = bignum_flags_widest | bignum_rndf;
constexpr uint32_t inf_prec = bignum_prec_inf;

// Working precisions are computed in 64 bits and clamped here to what the library accepts, so
// large guard terms can't wrap when narrowed to uint32_t.
uint32_t prec32(int64_t p) { return uint32_t(std::clamp<int64_t>(p, 2, bignum_prec_max)); }

struct exponent_range {
  int64_t e_max, e_min;
};
// Values are a mantissa in [1/2, 1) times 2^exponent, so 1 has exponent 1. With 11 exponent bits
// e_max is 1024 and e_min is -1021, the range of a normal double in this convention.
exponent_range range_of(uint32_t flags) {
  const int64_t e_max = int64_t(1) << (bignum_exp_bits(flags) - 1);
  return {e_max, 3 - e_max};
}

// Approximate value as a double (exponent clamped so that huge values stay finite in magnitude order).
double approx(const bignum* a) {
  double d;
  (void)bignum::get_float64(&d, a);
  return d;
}

// Binary splitting of log 2 = 3/4 x sum (-1)^k (k!)^2 / (2^k (2k+1)!).
int log2_split(bignum* p_out, bignum* q_out, bignum* t_out, int64_t a, int64_t b, bool need_p) {
  bignum_context* ctx = q_out->context;
  // Leaf for term a: P/Q is the ratio to the previous term, and term 0 carries the leading 3/4.
  // Terms 0 and 1 give 3/4 x (1 - 1/12) = 0.6875, already near 0.6931.
  if (b - a == 1) {
    int status = bignum::set_i64(p_out, a == 0 ? 3 : -a);
    status |= bignum::set_i64(q_out, 4 * (2 * a + 1));
    status |= bignum::set(t_out, p_out);
    return status;
  }
  // Halving keeps the operands of each product similar in size, so most of the work falls in a few
  // large multiplications. The left half must have its P because T2 is scaled by P1; the right
  // half needs P only when the caller does.
  const int64_t m = (a + b) / 2;
  bignum_temp p1(ctx), q1(ctx), t1(ctx), p2(ctx), q2(ctx), t2(ctx);
  int status = log2_split(p1, q1, t1, a, m, true);
  status |= log2_split(p2, q2, t2, m, b, need_p);
  if (status) return status;
  // T = T1 x Q2 + T2 x P1, P = P1 x P2, Q = Q1 x Q2.
  status = bignum::mul(t1, t1, q2, inf_prec, work);
  status |= bignum::mul(t2, t2, p1, inf_prec, work);
  status |= bignum::add(t_out, t1, t2, inf_prec, work);
  if (need_p) status |= bignum::mul(p_out, p1, p2, inf_prec, work);
  status |= bignum::mul(q_out, q1, q2, inf_prec, work);
  return status;
}

// Consecutive terms shrink by a factor approaching 8, so one term yields about 3 bits, hence prec
// / 3 terms plus a small reserve. For prec = 64 that is 79 / 3 + 1 = 27 terms. The sum is exact up
// to the single rounding in the final division, whose inexact flag is masked out so that non-zero
// means only a memory error.
int compute_log2(bignum* r, int64_t prec) {
  bignum_context* ctx = r->context;
  bignum_temp p(ctx), q(ctx), t(ctx);
  const int64_t terms = (prec + 15) / 3 + 1;
  int status = log2_split(p, q, t, 0, terms, false);
  if (status) return bignum_memory_error;
  return bignum::div(r, t, q, prec32(prec), work) & bignum_memory_error;
}

// Chudnovsky's series by binary splitting over leaves b = a+1 .. b.
int pi_split(bignum* p_out, bignum* q_out, bignum* g_out, int64_t a, int64_t b, bool need_g) {
  bignum_context* ctx = q_out->context;
  if (b - a == 1) {
    // The leaf stands for term n = b, so the range 0 .. terms covers terms 1 .. terms; term 0 is
    // missing here and is added in compute_pi.
    const int64_t n = b;
    int status = bignum::set_i64(g_out, (2 * n - 1) * (6 * n - 1));
    status |= bignum::mul_i64(g_out, g_out, 6 * n - 5, inf_prec, work);
    status |= bignum::mul_i64(p_out, g_out, 545140134 * n + 13591409, inf_prec, work);
    // The series alternates, and odd terms are negative. Only P carries the sign; G and Q stay
    // positive.
    if (n & 1) p_out->sign ^= 1;
    status |= bignum::set_i64(q_out, n);
    status |= bignum::mul_i64(q_out, q_out, n * n, inf_prec, work);
    status |= bignum::mul_i64(q_out, q_out, 10939058860032000LL, inf_prec, work);
    return status;
  }
  const int64_t m = (a + b) / 2;
  bignum_temp p1(ctx), q1(ctx), g1(ctx), p2(ctx), q2(ctx), g2(ctx);
  int status = pi_split(p1, q1, g1, a, m, true);
  status |= pi_split(p2, q2, g2, m, b, need_g);
  if (status) return status;
  // P = P1 x Q2 + P2 x G1, Q = Q1 x Q2, G = G1 x G2.
  status = bignum::mul(p1, p1, q2, inf_prec, work);
  status |= bignum::mul(p2, p2, g1, inf_prec, work);
  status |= bignum::add(p_out, p1, p2, inf_prec, work);
  status |= bignum::mul(q_out, q1, q2, inf_prec, work);
  if (need_g) status |= bignum::mul(g_out, g1, g2, inf_prec, work);
  return status;
}

// Evaluates pi = 53360 x Q x sqrt(640320) / (13591409 x Q + P), where 13591409 x Q is term 0
// brought to the common denominator. Each term adds a little over 47 bits, so prec = 64 takes 64 /
// 47 + 1 = 2 terms. The quotient and the root carry 32 extra bits so that their errors vanish in
// the last rounding.
int compute_pi(bignum* r, int64_t prec) {
  bignum_context* ctx = r->context;
  bignum_temp p(ctx), q(ctx), g(ctx), numerator(ctx), denominator(ctx), root(ctx);
  const int64_t terms = prec / 47 + 1;
  const uint32_t w = prec32(prec + 32);
  int status = pi_split(p, q, g, 0, terms, false);
  if (status) return bignum_memory_error;
  status = bignum::mul_i64(numerator, q, 53360, inf_prec, work);
  status |= bignum::mul_i64(denominator, q, 13591409, inf_prec, work);
  status |= bignum::add(denominator, denominator, p, inf_prec, work);
  status |= bignum::div(numerator, numerator, denominator, w, work_faithful);
  status |= bignum::set_u64(root, 640320);
  status |= bignum::sqrt(root, root, w, work_faithful);
  status |= bignum::mul(r, numerator, root, prec32(prec), work);
  return status & bignum_memory_error;
}

using constant_function = int (*)(bignum*, int64_t);

// Serves a constant from its cache and recomputes only when the cached precision is too low. The
// cached value is not itself correctly rounded for the caller, so can_round must first confirm
// that its error can't change the result; otherwise the guard bits grow 32, 48, 72 and so on until
// a longer value is computed.
int cached_constant(bignum* r, bignum_const_cache* cache, constant_function compute, uint32_t prec, uint32_t flags) {
  int64_t extra = 32;
  for (;;) {
    const int64_t p = int64_t(prec) + extra;
    if (cache->precision < p) {
      if (compute(&cache->value, p)) {
        // A failed computation may have left a partial value behind; precision 0 makes the next
        // call compute it again instead of using it.
        cache->precision = 0;
        bignum::set_nan(r);
        return bignum_memory_error;
      }
      cache->precision = uint32_t(p);
    }
    if (bignum::set(r, &cache->value)) return bignum_memory_error;
    // The test uses the precision of the cache, not p, since an earlier request may have left a
    // longer value there.
    if (bignum::can_round(r, prec, flags & bignum_rounding_mask, cache->precision)) {
      return bignum::round(r, prec, flags);
    }
    extra += extra / 2;
  }
}

// e^a for finite a at working precision prec (Ziv internal routine).
int exp_internal(bignum* r, const bignum* a, int64_t prec, void*) {
  bignum_context* ctx = r->context;
  const int64_t l = isqrt32(uint32_t((prec + 1) / 2));
  const int64_t n = (prec - 1) / l + 1;
  // The term 2 x (l + n) covers rounding errors, which the squarings amplify. The exponent of a is
  // added because subtracting k log 2 cancels that many leading bits of a.
  const int64_t w = prec + 2 * (l + n) + 26 + std::max<int32_t>(a->exponent, 0);
  const uint32_t pw = prec32(w);
  bignum_temp t(ctx), k_log2(ctx), term(ctx), log2(ctx);
  int status = 0;
  int64_t k = 0;
  // Here |a| < 1/2, so k needs no division. For negative a, k = -1 moves t to a + log 2, which is
  // positive: a = -0.25 gives t = 0.443.
  if (a->exponent < 0) {
    k = a->sign ? -1 : 0;
  } else {
    // K = trunc(a / log 2) at 32 bits.
    status |= bignum::const_log2(log2, 32, work | bignum_rndz);
    status |= bignum::div(t, a, log2, 32, work | bignum_rndd);
    int32_t k32 = 0;
    (void)bignum::get_int32(&k32, t, 0);
    k = k32;
  }
  status |= bignum::const_log2(log2, pw, work_faithful);
  status |= bignum::mul_i64(k_log2, log2, k, pw, work);
  status |= bignum::sub(t, a, k_log2, pw, work);
  status |= bignum::mul_2exp(t, -l, pw, work);
  status |= bignum::set_u64(r, 1);
  // Horner's scheme from the innermost term outwards: r = 1 + (t / i) x r, which ends as 1 + t +
  // t^2 / 2! + ... + t^n / n!.
  for (int64_t i = n; i >= 1; --i) {
    bignum_temp divisor(ctx);
    status |= bignum::set_u64(divisor, uint64_t(i));
    status |= bignum::div(term, t, divisor, pw, work);
    status |= bignum::mul(r, r, term, pw, work);
    status |= bignum::add_i64(r, r, 1, pw, work);
    if (status & bignum_memory_error) return bignum_memory_error;
  }
  // Undoes the division by 2^l, since (e^(t / 2^l))^(2^l) = e^t. Each squaring doubles the
  // relative error, which costs about one guard bit per round.
  for (int64_t i = 0; i < l; ++i) status |= bignum::mul(r, r, r, pw, work);
  status |= bignum::mul_2exp(r, k, inf_prec, bignum_flags_widest | 1);
  if (status & bignum_memory_error) return bignum_memory_error;
  return bignum_inexact;
}

// Splits a into t x 2^e with t near 1, halves log t l times by square roots, sums the atanh series
// and adds e log 2. For a = 3, t = 0.75 and e = 2, so the result is -0.2877 + 1.3863 = 1.0986. The
// argument must be positive and finite with a normalized top limb.
int log_internal(bignum* r, const bignum* a, int64_t prec, void*) {
  bignum_context* ctx = r->context;
  bignum_temp t(ctx), u(ctx), v(ctx), w2(ctx), term(ctx), root(ctx), log2(ctx), e_log2(ctx), divisor(ctx);
  int status = bignum::set(t, a);
  int64_t e = a->exponent;
  t->exponent = 0;
  // t in [2/3, 4/3).
  if (t->limbs[t->length - 1] < 0xAAAAAAAAu) {
    t->exponent = 1;
    --e;
  }
  const int64_t l = isqrt32(uint32_t((prec + 1) / 2));
  const int64_t n = prec / (2 * l) + 1;
  const uint32_t p = prec32(prec + l + 2 * n + 32);
  // The subtraction is exact, so for a close to 1 u keeps all the significant bits of its small
  // difference. The loop then works on u = t - 1 instead of t for the same reason. A zero u means
  // a is a power of two, and only e log 2 remains.
  status |= bignum::add_i64(u, t, -1, inf_prec, work);
  for (int64_t i = 0; i < l && !u->is_zero(); ++i) {
    // u = u / (1 + sqrt(1 + u)): each step halves the logarithm.
    status |= bignum::add_i64(root, u, 1, p, work);
    status |= bignum::sqrt(root, root, p, work_faithful);
    status |= bignum::add_i64(root, root, 1, p, work);
    status |= bignum::div(u, u, root, p, work);
  }
  // log t = 2^(l+1) atanh(v), v = u / (u + 2).
  status |= bignum::add_i64(v, u, 2, p, work);
  status |= bignum::div(v, u, v, p, work);
  status |= bignum::mul(w2, v, v, p, work);
  bignum::set_zero(r, 0);
  // Builds w2/3 + w2^2/5 + ... from the last term down; adding 1 and multiplying by v afterwards
  // gives atanh(v) without handling the leading term in the loop.
  for (int64_t i = n; i >= 1; --i) {
    status |= bignum::set_u64(divisor, uint64_t(2 * i + 1));
    status |= bignum::set_u64(term, 1);
    status |= bignum::div(term, term, divisor, p, work);
    status |= bignum::add(r, r, term, p, work);
    status |= bignum::mul(r, r, w2, p, work);
    if (status & bignum_memory_error) return bignum_memory_error;
  }
  status |= bignum::add_i64(r, r, 1, p, work);
  status |= bignum::mul(r, r, v, p, work);
  status |= bignum::mul_2exp(r, l + 1, p, work);
  if (e != 0) {
    status |= bignum::const_log2(log2, p, work_faithful);
    status |= bignum::mul_i64(e_log2, log2, e, p, work);
    status |= bignum::add(r, r, e_log2, p, work);
  }
  if (status & bignum_memory_error) return bignum_memory_error;
  return bignum_inexact;
}

// Sine and cosine of finite a at working precision prec; either output may be null.
int sincos_internal(bignum* s_out, bignum* c_out, const bignum* a, int64_t prec) {
  bignum_context* ctx = a->context;
  const int64_t l = isqrt32(uint32_t(std::max<int64_t>(prec / 2, 1)));
  const int64_t n = prec / (2 * l) + 1;
  const int64_t p = prec + 2 * l + prec / (2 * l) + 9;
  bignum_temp t(ctx), q(ctx), half_pi(ctx), s(ctx), r(ctx), term(ctx), c(ctx), sine(ctx);
  int status = 0;
  uint32_t k = 0;
  // Below 1/2 in magnitude a is already small enough and stays in quadrant 0. From 1/2 upwards pi
  // needs the integer bits of a in addition to p, because the quotient multiplies pi's error.
  if (a->exponent >= 0) {
    int64_t e = 0;
    for (int attempt = 0; attempt < 64; ++attempt) {
      const int64_t p1 = p + a->exponent + e;
      status |= bignum::const_pi(half_pi, prec32(p1), work_faithful);
      status |= bignum::mul_2exp(half_pi, -1, inf_prec, work);
      // The quotient is rounded to nearest, so |t| is at most about pi/4. When a lies close to a
      // multiple of pi/2, the leading bits cancel and t is left with few good ones; the loop then
      // repeats with e more bits of pi.
      status |= bignum::divrem(q, t, a, half_pi, prec32(p1), work, bignum_rndn);
      if (status & bignum_memory_error) return bignum_memory_error;
      int64_t k64 = 0;
      (void)bignum::get_int64(&k64, q, 1);
      k = uint32_t(k64);
      if (q->is_zero() || (!t->is_zero() && t->exponent + p1 >= p - 1)) break;
      e = std::max<int64_t>((3 * e + 3) / 2, t->is_zero() ? e + 64 : -int64_t(t->exponent));
    }
    // Only k mod 4 matters, as the quadrants repeat after a full turn. The unsigned conversion
    // makes this work for negative quotients too: a = -2 gives q = -1, so k = 3 and t = -0.429.
    k &= 3;
  } else {
    status |= bignum::set(t, a);
  }
  const uint32_t pw = prec32(p);
  // The series runs in x^2 with x = t / 2^l, so the scaling shifts by 2l.
  status |= bignum::mul(s, t, t, pw, work);
  status |= bignum::mul_2exp(s, -2 * l, pw, work);
  status |= bignum::set_u64(r, 1);
  for (int64_t i = n; i >= 1; --i) {
    bignum_temp divisor(ctx);
    status |= bignum::set_u64(divisor, uint64_t((2 * i - 1) * 2 * i));
    status |= bignum::div(term, s, divisor, pw, work);
    status |= bignum::mul(r, r, term, pw, work);
    r->sign ^= r->is_nan() ? 0 : 1;
    // The last pass skips the + 1, which leaves cos x - 1 in r. Near x = 0 the cosine is almost 1,
    // and storing it directly would lose the small difference that both the doublings and the sine
    // depend on.
    if (i != 1) status |= bignum::add_i64(r, r, 1, pw, work);
    if (status & bignum_memory_error) return bignum_memory_error;
  }
  // l doublings of cos x - 1: 2 x (r^2 + 2r).
  for (int64_t i = 0; i < l; ++i) {
    // With r = cos x - 1, cos 2x - 1 = 2 x ((1 + r)^2 - 1) = 2 x (r^2 + 2r), so the doubling never
    // forms the cosine itself.
    status |= bignum::add_i64(term, r, 2, pw, work);
    status |= bignum::mul(r, r, term, pw, work);
    status |= bignum::mul_2exp(r, 1, pw, work);
  }
  status |= bignum::add_i64(c, r, 1, pw, work);
  // sin = sqrt(-(r^2 + 2r)) with t's sign.
  status |= bignum::add_i64(term, r, 2, pw, work);
  status |= bignum::mul(sine, r, term, pw, work);
  if (!sine->is_zero()) sine->sign ^= 1;
  // Rounding must not hand a negative value to the square root, so such a result is replaced by
  // zero.
  if (sine->sign) bignum::set_zero(sine, 0);
  status |= bignum::sqrt(sine, sine, pw, work_faithful);
  sine->sign = t->sign;
  if (status & bignum_memory_error) return bignum_memory_error;
  bignum* cosine_value = c;
  bignum* sine_value = sine;
  // Applies sin(t + pi/2) = cos t and cos(t + pi/2) = -sin t; the k & 2 step then adds a half
  // turn, which negates both. For a = -2, k = 3 yields sin a = -cos(-0.429) = -0.909 and cos a =
  // sin(-0.429) = -0.416.
  if (k & 1) {
    std::swap(cosine_value, sine_value);
    if (!cosine_value->is_nan()) cosine_value->sign ^= 1;
  }
  if (k & 2) {
    if (cosine_value->length || cosine_value->is_zero()) cosine_value->sign ^= 1;
    if (sine_value->length || sine_value->is_zero()) sine_value->sign ^= 1;
  }
  if (s_out) bignum::move(s_out, sine_value);
  if (c_out) bignum::move(c_out, cosine_value);
  return bignum_inexact;
}

int sin_internal(bignum* r, const bignum* a, int64_t prec, void*) { return sincos_internal(r, nullptr, a, prec); }
int cos_internal(bignum* r, const bignum* a, int64_t prec, void*) { return sincos_internal(nullptr, r, a, prec); }
// The 8 extra bits absorb the errors of both functions and of the division.
int tan_internal(bignum* r, const bignum* a, int64_t prec, void*) {
  bignum_temp s(r->context), c(r->context);
  int status = sincos_internal(s, c, a, prec + 8);
  if (status & bignum_memory_error) return status;
  status |= bignum::div(r, s, c, prec32(prec + 8), work_faithful);
  return (status & bignum_memory_error) | bignum_inexact;
}

// Arctangent plus k x pi/2 (k passed through `opaque` as an int*).
int atan_internal(bignum* r, const bignum* a, int64_t prec, void* opaque) {
  bignum_context* ctx = r->context;
  int k = opaque ? *static_cast<int*>(opaque) : 0;
  const int64_t l = isqrt32(uint32_t((prec + 1) / 2));
  const int64_t n = prec / (2 * l) + 1;
  const uint32_t p = prec32(prec + l + 2 * n + 32);
  bignum_temp t(ctx), x2(ctx), term(ctx), root(ctx), divisor(ctx), pi(ctx);
  int status = 0;
  const bool large = a->exponent > 0;
  if (large) {
    status |= bignum::set_u64(term, 1);
    status |= bignum::div(t, term, a, p, work);
  } else {
    status |= bignum::set(t, a);
  }
  for (int64_t i = 0; i < l; ++i) {
    // t = t / (1 + sqrt(1 + t^2)): halves the angle.
    status |= bignum::mul(root, t, t, p, work);
    status |= bignum::add_i64(root, root, 1, p, work);
    status |= bignum::sqrt(root, root, p, work);
    status |= bignum::add_i64(root, root, 1, p, work);
    status |= bignum::div(t, t, root, p, work);
  }
  status |= bignum::mul(x2, t, t, p, work);
  bignum::set_zero(r, 0);
  for (int64_t i = n; i >= 1; --i) {
    status |= bignum::set_u64(divisor, uint64_t(2 * i + 1));
    status |= bignum::set_u64(term, 1);
    status |= bignum::div(term, term, divisor, p, work);
    // Negating the partial sum before each addition gives the alternating signs: r = x2 x (1/3 -
    // x2 x (1/5 - ...)).
    if (!r->is_zero()) r->sign ^= 1;
    status |= bignum::add(r, r, term, p, work);
    status |= bignum::mul(r, r, x2, p, work);
    if (status & bignum_memory_error) return bignum_memory_error;
  }
  // r = (1 - r) x t x 2^l.
  if (!r->is_zero()) r->sign ^= 1;
  status |= bignum::add_i64(r, r, 1, p, work);
  status |= bignum::mul(r, r, t, p, work);
  status |= bignum::mul_2exp(r, l, p, work);
  if (large) {
    r->sign ^= 1;
    // Merging this pi/2 with the caller's k avoids adding and then cancelling multiples of pi. For
    // acos 0.9 the argument is -2.06 and k = 1 becomes 0, so the result is just atan(0.484) =
    // 0.451. For acos -0.9 k becomes 2, giving pi - 0.451 = 2.691.
    k += 1 - 2 * a->sign;
  }
  if (k != 0) {
    status |= bignum::const_pi(pi, p, work_faithful);
    if (k == 1 || k == -1) status |= bignum::mul_2exp(pi, -1, inf_prec, work);
    if (k < 0) pi->sign = 1;
    status |= bignum::add(r, r, pi, p, work);
  }
  if (status & bignum_memory_error) return bignum_memory_error;
  return bignum_inexact;
}

// asin (k = 0) or acos (k = 1) through the arctangent of a / sqrt(1 - a^2).
int asin_internal(bignum* r, const bignum* a, int64_t prec, void* opaque) {
  bignum_context* ctx = r->context;
  int k = *static_cast<int*>(opaque);
  const uint32_t p = prec32(prec + 8);
  bignum_temp w(ctx), t(ctx);
  // The square is exact and 1 - a^2 is rounded once, so nothing is lost to cancellation when |a|
  // is close to 1, and w is zero exactly when |a| = 1.
  int status = bignum::mul(w, a, a, inf_prec, work);
  w->sign = 1;
  status |= bignum::add_i64(w, w, 1, p, work);
  if (w->is_zero()) {
    // |a| = 1: asin is +-pi/2, acos 0 or pi.
    bignum::set_inf(t, a->sign);
  } else {
    status |= bignum::sqrt(w, w, p, work);
    status |= bignum::div(t, a, w, p, work);
  }
  // For acos the sign is flipped because acos a = pi/2 - asin a = pi/2 + atan(-a / sqrt(1 - a^2)).
  if (k && !t->is_nan()) t->sign ^= 1;
  if (status & bignum_memory_error) return bignum_memory_error;
  if (t->is_inf()) {
    // atan(+-inf) + k pi/2.
    bignum_temp pi(ctx);
    status = bignum::const_pi(pi, p, work_faithful);
    // Counts quarter turns: asin 1 gives 1 and asin -1 gives -1, both +-pi/2, while acos 1 gives 0
    // and acos -1 gives 2, which is pi.
    int total = k + (t->sign ? -1 : 1);
    if (total == 0) {
      bignum::set_zero(r, 0);
      return 0;
    }
    if (total == 1 || total == -1) status |= bignum::mul_2exp(pi, -1, inf_prec, work);
    pi->sign = total < 0;
    bignum::move(r, pi);
    return (status & bignum_memory_error) | bignum_inexact;
  }
  return atan_internal(r, t, prec, &k);
}

// Holds a borrowed pointer; the number must outlive the ziv_round call that receives this operand.
struct atan2_operand {
  const bignum* x;
};

// Takes atan(y / x) and, for negative x, adds pi with the sign of y. For y = 1, x = -1 that is
// -pi/4 + pi = 3pi/4. The two indeterminate quotients are replaced first: inf / inf by +-1 and 0 /
// 0 by a signed zero.
int atan2_internal(bignum* r, const bignum* y, int64_t prec, void* opaque) {
  const bignum* x = static_cast<atan2_operand*>(opaque)->x;
  bignum_context* ctx = r->context;
  bignum_temp t(ctx), pi(ctx);
  const uint32_t p = prec32(prec + 32);
  int status = 0;
  if (y->is_inf() && x->is_inf()) {
    status |= bignum::set_i64(t, (y->sign ^ x->sign) ? -1 : 1);
  } else if (y->is_zero() && x->is_zero()) {
    bignum::set_zero(t, y->sign ^ x->sign);
  } else {
    status |= bignum::div(t, y, x, p, work_faithful);
  }
  int inexact = 0;
  if (t->is_zero()) {
    bignum::set_zero(r, t->sign);
  } else if (t->is_inf()) {
    status |= bignum::const_pi(r, p, work_faithful);
    status |= bignum::mul_2exp(r, -1, inf_prec, work);
    r->sign = t->sign;
    inexact = bignum_inexact;
  } else {
    status |= atan_internal(r, t, p, nullptr);
    inexact = bignum_inexact;
  }
  // Tests the sign bit, so x = -0 counts as negative: y = 1 gives t = -inf, then -pi/2 + pi =
  // pi/2. A zero y with negative x becomes pi with the sign of y.
  if (x->sign) {
    status |= bignum::const_pi(pi, p, work_faithful);
    pi->sign = y->sign;
    status |= bignum::add(r, r, pi, p, work);
    inexact = bignum_inexact;
  }
  if (status & bignum_memory_error) return bignum_memory_error;
  return inexact;
}

// Integer power at working precision: x^n for |n| < 2^31.
struct pow_integer_operand {
  int64_t n;
};

// Raises x to |n| with guard bits that grow with the bit length of n, and inverts at the end for
// negative n; n = 10 has 4 bits and gets 2 x 4 + 8 = 16 guard bits. n must not be zero, as
// __builtin_clzll(0) is undefined.
int pow_integer_internal(bignum* r, const bignum* x, int64_t prec, void* opaque) {
  const int64_t n = static_cast<pow_integer_operand*>(opaque)->n;
  const uint64_t magnitude = uint64_t(n < 0 ? -n : n);
  const int log_n = 64 - __builtin_clzll(magnitude);
  const uint32_t p = prec32(prec + 2 * log_n + 8);
  int status = bignum::pow_u32(r, x, uint32_t(magnitude), p, work);
  if (n < 0) {
    bignum_temp one(r->context);
    status |= bignum::set_u64(one, 1);
    status |= bignum::div(r, one, r, p, work);
  }
  if (status & bignum_memory_error) return bignum_memory_error;
  // Unlike the series routines, this passes the real inexact flag on, so an exact power such as
  // 3^2 ends the loop in ziv_round on its first pass.
  return status & bignum_inexact;
}

struct pow_generic_operand {
  const bignum* y;
};

// e^(y log x) for x > 0.
int pow_generic_internal(bignum* r, const bignum* x, int64_t prec, void* opaque) {
  const bignum* y = static_cast<pow_generic_operand*>(opaque)->y;
  bignum_temp t(r->context);
  // The exponential turns an absolute error of y log x into a relative error of the result, so a
  // large product needs a more precise logarithm; the 32 extra bits provide it.
  int status = log_internal(t, x, prec + 32, nullptr);
  status |= bignum::mul(t, t, y, prec32(prec + 32), work);
  if (status & bignum_memory_error) return bignum_memory_error;
  if (t->is_zero()) return bignum::set_u64(r, 1);
  return exp_internal(r, t, prec, nullptr);
}

// Overflow or underflow decided from an estimate of log2 of the result;
// returns -1 when the computation must go on.
int range_precheck(bignum* r, double log2_estimate, uint32_t prec, uint32_t flags, int sign) {
  const auto [e_max, e_min_raw] = range_of(flags);
  int64_t e_min = e_min_raw;
  // Subnormals reach prec - 1 bits lower. With 11 exponent bits and prec = 53, e_min becomes -1021
  // - 52 = -1073, and a mantissa of 1/2 then stands for 2^-1074.
  if (flags & bignum_flag_subnormal) e_min -= int64_t(prec) - 1;
  if (log2_estimate > double(e_max) + 2) return bignum::set_overflow(r, sign, prec, flags);
  if (log2_estimate < double(e_min) - 4) {
    const uint32_t mode = flags & bignum_rounding_mask;
    // Only modes that round away from zero for this sign may turn a tiny result into the smallest
    // number; the others give a signed zero.
    if ((mode == bignum_rndu && !sign) || (mode == bignum_rndd && sign) || mode == bignum_rnda) {
      // The smallest positive number.
      (void)bignum::set_u64(r, 1);
      r->exponent = int32_t(e_min);
      r->sign = sign;
    } else {
      bignum::set_zero(r, sign);
    }
    return bignum_underflow | bignum_inexact;
  }
  return -1;
}

// log2|a| as a double for any finite non-zero a.
double log2_of(const bignum* a) {
  const double top = double(a->limbs[a->length - 1]) / 4294967296.0;
  return double(a->exponent) + std::log2(top);
}

}  // namespace

// Calls f with prec + 32 bits, then doubles the guard bits until the approximation can round only
// one way. f must deliver about p correct bits and may overwrite r before it has finished with a,
// so a must not be r; the public functions pass copies for this reason.
int bignum::ziv_round(bignum* r, const bignum* a, uint32_t prec, uint32_t flags, ziv_function f, void* opaque) {
  const uint32_t mode = flags & bignum_rounding_mask;
  int status;
  // Faithful rounding accepts either neighbour, so one evaluation without a retry is enough.
  if (mode == bignum_rndf) {
    status = f(r, a, prec, opaque);
    if (status & bignum_memory_error) {
      set_nan(r);
      return status;
    }
    return round(r, prec, flags);
  }
  int64_t extra = 32;
  for (;;) {
    const int64_t p = int64_t(prec) + extra;
    status = f(r, a, p, opaque);
    if (status & (bignum_overflow | bignum_underflow | bignum_memory_error)) {
      if (status & bignum_memory_error) set_nan(r);
      return status;
    }
    // Without the inexact flag r is the true value, and a single rounding settles it whatever the
    // guard bits look like.
    if (!(status & bignum_inexact)) {
      status = 0;
      break;
    }
    if (can_round(r, prec, mode, p)) {
      status = bignum_inexact;
      break;
    }
    // Stops before the precision can outgrow the library's limit; running out of precision is
    // reported like running out of memory.
    if (p > bignum_prec_max / 2) {
      set_nan(r);
      return bignum_memory_error;
    }
    extra *= 2;
  }
  // Zero, infinity and NaN have no mantissa to round.
  if (r->length == 0) return status;
  return round(r, prec, flags) | status;
}

// Returns a + sign x 2^e, correctly rounded. It stands in for a series whose remainder is too
// small to reach the result digits: only the side on which the true value lies matters, for
// directed rounding and the inexact flag. Since 1 has exponent 1, 2^e has exponent e + 1.
int bignum::add_epsilon(bignum* r, const bignum* a, int64_t e, int sign, uint32_t prec, uint32_t flags) {
  bignum_temp t(r->context);
  int status = set_u64(t, 1);
  if (status) return status;
  t->exponent = int32_t(std::clamp<int64_t>(e + 1, -0x3FFFFFFF, 0x3FFFFFFF));
  t->sign = sign;
  return add(r, a, t, prec, flags);
}

int bignum::const_pi(bignum* r, uint32_t prec, uint32_t flags) {
  return cached_constant(r, &r->context->pi_cache, compute_pi, prec, flags);
}

int bignum::const_log2(bignum* r, uint32_t prec, uint32_t flags) {
  return cached_constant(r, &r->context->log2_cache, compute_log2, prec, flags);
}

int bignum::exp(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->length == 0) {
    if (a->is_nan()) {
      set_nan(r);
    } else if (a->is_inf()) {
      if (a->sign) {
        set_zero(r, 0);
      } else {
        set_inf(r, 0);
      }
    } else {
      return set_u64(r, 1);
    }
    return 0;
  }
  // e^a = 2^(a / log 2).
  const int pre = range_precheck(r, approx(a) * 1.4426950408889634, prec, flags, 0);
  if (pre >= 0) return pre;
  // Here |a| < 2^-(prec + 2), so e^a differs from 1 by less than rounding can resolve, and the
  // sign of a tells on which side it lies.
  if (a->exponent < 0 && -int64_t(a->exponent) >= int64_t(prec) + 2) {
    bignum_temp one(r->context);
    if (set_u64(one, 1)) return bignum_memory_error;
    return add_epsilon(r, one, -int64_t(prec) - 2, a->sign, prec, flags);
  }
  // The copy allows r and a to be the same number, since the internal routine writes r while a is
  // still needed for a retry.
  bignum_temp copy(r->context);
  if (set(copy, a)) return bignum_memory_error;
  return ziv_round(r, copy, prec, flags, exp_internal, nullptr);
}

int bignum::log(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  // The order of the tests matters: NaN comes before the sign, and zero comes before it as well,
  // so that log(-0) is -inf and not an invalid operation.
  if (a->length == 0 || a->sign) {
    if (a->is_nan()) {
      set_nan(r);
    } else if (a->is_zero()) {
      set_inf(r, 1);
    } else if (a->sign) {
      set_nan(r);
      return bignum_invalid_op;
    } else {
      set_inf(r, 0);
    }
    return 0;
  }
  // log 1 = 0 is exact, but log_internal reports its result as inexact, so this case is answered
  // here.
  if (a->exponent == 1 && a->length == 1 && a->limbs[0] == 0x80000000u) {
    set_zero(r, 0);
    return 0;
  }
  bignum_temp copy(r->context);
  if (set(copy, a)) return bignum_memory_error;
  return ziv_round(r, copy, prec, flags, log_internal, nullptr);
}

// Settles special values, reduces to a positive x, and then picks the cheapest exact or
// approximate route. x and y are copied because both are modified below and either may be r.
int bignum::pow(bignum* r, const bignum* x_in, const bignum* y_in, uint32_t prec, uint32_t flags) {
  bignum_context* ctx = r->context;
  bignum_temp x(ctx), y(ctx);
  if (set(x, x_in) || set(y, y_in)) {
    set_nan(r);
    return bignum_memory_error;
  }
  // Selects the ECMAScript rule that 1 or -1 to an infinite or NaN power is NaN, where IEEE 754
  // pow gives 1 for most of these. The flag is removed so that it doesn't reach the rounding code.
  const bool script = flags & bignum_flag_script_pow;
  flags &= ~bignum_flag_script_pow;
  if (x->length == 0 || y->length == 0) {
    if (y->is_zero()) return set_u64(r, 1);
    if (x->is_nan()) {
      set_nan(r);
      return 0;
    }
    bignum_temp one(ctx);
    (void)set_u64(one, 1);
    if (cmp_magnitude(x, one) == 0) {
      if (script && (y->is_inf() || y->is_nan())) {
        set_nan(r);
        return 0;
      }
      if (!x->sign || y->is_inf()) return set_u64(r, 1);
      set_nan(r);  // -1 to a NaN power
      return 0;
    }
    if (y->is_inf()) {
      const bool big = cmp_magnitude(x, one) > 0;
      // |x| > 1 with y = +inf and |x| < 1 with y = -inf both diverge; the other two combinations
      // tend to zero.
      if (big != bool(y->sign)) {
        set_inf(r, 0);
      } else {
        set_zero(r, 0);
      }
      return 0;
    }
    if (y->is_nan()) {
      set_nan(r);
      return 0;
    }
    // x is zero or infinite, y finite and non-zero.
    const int sign = x->sign && y->length && lowest_bit_exponent(y) == 0;
    // Zero to a negative power and infinity to a positive one are infinite. Only the zero case
    // raises divide-by-zero.
    if (x->is_zero() == bool(y->sign)) {
      set_inf(r, sign);
      return x->is_zero() ? bignum_divide_by_zero : 0;
    }
    set_zero(r, sign);
    return 0;
  }
  // The position of y's lowest set bit classifies it: negative for a fraction, 0 for an odd
  // integer, positive for an even one. 0.75 gives -2, 3 gives 0 and 6 gives 1.
  int c = lowest_bit_exponent(y);
  int sign = 0;
  if (x->sign) {
    if (c < 0) {
      set_nan(r);
      return bignum_invalid_op;
    }
    sign = c == 0;
    x->sign = 0;
    const uint32_t mode = flags & bignum_rounding_mask;
    // From here on only the magnitude is computed and finish puts the sign back. Rounding a
    // negative result down means rounding its magnitude up, so the two directed modes change
    // places.
    if (sign && (mode == bignum_rndd || mode == bignum_rndu)) flags ^= bignum_rndd ^ bignum_rndu;
  }
  auto finish = [&](int status) {
    if (!r->is_nan()) r->sign = sign;
    return status;
  };
  {
    bignum_temp one(ctx);
    (void)set_u64(one, 1);
    if (cmp(x, one) == 0) return finish(set_u64(r, 1));
  }
  double y_approx = approx(y);
  const int pre = range_precheck(r, y_approx * log2_of(x), prec, flags, 0);
  if (pre >= 0) return finish(pre);
  if (c < 0 && (flags & bignum_rounding_mask) != bignum_rndf) {
    // An exact 2^k-th power stays exact: replace x by its root, y by y x 2^k.
    const int k = -c;
    const int32_t low = lowest_bit_exponent(x);
    // x can be a 2^k-th power only if its power-of-two factor is one. For 2.25^1.5, k = 1 and 2.25
    // = 9 x 2^-2; the root is 3 x 2^-1 = 1.5 and y becomes 3, giving exactly 3.375. Finding this
    // matters because the generic route reports inexact and could not settle an exact value.
    bool exact = k < 32 && (low % (int64_t(1) << k)) == 0;
    bignum_temp odd(ctx), root(ctx), rem(ctx);
    if (exact) {
      exact = set(odd, x) == 0;
      odd->exponent -= low;
      int64_t low_bits = 0;
      (void)get_int64(&low_bits, odd, 1);
      // Every odd square is 1 modulo 8 (9, 25, 49), which rejects most candidates before any
      // square root is taken.
      exact = exact && (low_bits & 7) == 1;
      for (int i = 0; exact && i < k; ++i) {
        exact = sqrtrem(root, rem, odd) == 0;
        if (exact) move(odd, root);
      }
    }
    if (exact) {
      move(x, odd);
      x->exponent += low >> k;
      y->exponent += k;
      c = 0;
      (void)c;
    } else {
      pow_generic_operand operand = {y};
      return finish(ziv_round(r, x, prec, flags, pow_generic_internal, &operand));
    }
  }
  // Integer y.
  const int64_t bits = int64_t(x->exponent) - lowest_bit_exponent(x);
  if (bits == 1) {
    // x = 2^(E-1): the result is a power of two.
    int64_t e = 0;
    bignum_temp scaled(ctx);
    // The exponent of the result is (E - 1) x y: for x = 8, E = 4, and y = -2 gives e = -6.
    // Clamping to 32 bits keeps an enormous e far out of range, so that the final rounding deals
    // with overflow or underflow.
    const int status = mul_i64(scaled, y, int64_t(x->exponent) - 1, 64, work | bignum_rndz);
    (void)status;
    (void)get_int64(&e, scaled, 0);
    e = std::clamp<int64_t>(e, INT32_MIN, INT32_MAX);
    (void)set_u64(r, 1);
    return finish(bignum_round_bits(r, 1 + e, prec, flags));
  }
  // Unlimited precision allows only exact results, so a negative power is refused as invalid, and
  // an exponent above 0x1FFFFFFF is reported as overflow instead of being computed.
  if (prec == bignum_prec_inf) {
    int32_t n = 0;
    (void)get_int32(&n, y, 0);
    if (n > 0x1FFFFFFF) {
      set_inf(r, 0);
      return finish(bignum_overflow | bignum_inexact);
    }
    if (n < 0) {
      set_nan(r);
      return finish(bignum_invalid_op);
    }
    return finish(pow_u32(r, x, uint32_t(n), prec, flags));
  }
  // Below 2^31 in magnitude y fits the repeated multiplication; larger exponents go through e^(y
  // log x).
  if (y->exponent < 32) {
    int64_t n = 0;
    (void)get_int64(&n, y, 0);
    pow_integer_operand operand = {n};
    return finish(ziv_round(r, x, prec, flags, pow_integer_internal, &operand));
  }
  pow_generic_operand operand = {y};
  return finish(ziv_round(r, x, prec, flags, pow_generic_internal, &operand));
}

int bignum::sin(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->length == 0) {
    if (a->is_inf()) {
      set_nan(r);
      return bignum_invalid_op;
    }
    // Zero and NaN are returned as they are, so sin(-0) stays -0.
    return set(r, a);
  }
  const int64_t e = a->exponent;
  // sin a = a - a^3/6 + ..., and the remainder is below 2^(3e - 2). Once that lies under both the
  // target precision and the last limb of a, nudging a towards zero rounds correctly: e = -40 with
  // prec = 53 and two limbs compares -122 with -106.
  if (e < 0 && 3 * e - 2 < e - std::max<int64_t>(prec, int64_t(a->length) * 32) - 2) {
    return add_epsilon(r, a, 3 * e - 2, !a->sign, prec, flags);
  }
  bignum_temp copy(r->context);
  if (set(copy, a)) return bignum_memory_error;
  return ziv_round(r, copy, prec, flags, sin_internal, nullptr);
}

int bignum::cos(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->length == 0) {
    if (a->is_nan()) {
      set_nan(r);
      return 0;
    }
    if (a->is_inf()) {
      set_nan(r);
      return bignum_invalid_op;
    }
    return set_u64(r, 1);
  }
  const int64_t e = a->exponent;
  // 1 - cos a is below a^2/2, hence below 2^(2e - 1); when that can't reach the result digits, 1
  // minus a tiny amount decides the rounding.
  if (e < 0 && 2 * e - 1 < -int64_t(prec) - 2) {
    bignum_temp one(r->context);
    if (set_u64(one, 1)) return bignum_memory_error;
    return add_epsilon(r, one, 2 * e - 1, 1, prec, flags);
  }
  bignum_temp copy(r->context);
  if (set(copy, a)) return bignum_memory_error;
  return ziv_round(r, copy, prec, flags, cos_internal, nullptr);
}

int bignum::tan(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->length == 0) {
    if (a->is_inf()) {
      set_nan(r);
      return bignum_invalid_op;
    }
    return set(r, a);
  }
  const int64_t e = a->exponent;
  // tan a = a + a^3/3 + ..., so the nudge goes away from zero, with the sign of a.
  if (e < 0 && 3 * e - 1 < e - std::max<int64_t>(prec, int64_t(a->length) * 32) - 2) {
    return add_epsilon(r, a, 3 * e - 1, a->sign, prec, flags);
  }
  bignum_temp copy(r->context);
  if (set(copy, a)) return bignum_memory_error;
  return ziv_round(r, copy, prec, flags, tan_internal, nullptr);
}

int bignum::atan(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->length == 0) {
    if (a->is_inf()) {
      const int sign = a->sign;
      // Pi is rounded as a positive number and negated afterwards, so the directed modes are
      // exchanged for a negative a. Halving only changes the exponent and keeps the rounding of pi
      // valid for pi/2.
      const int status = const_pi(r, prec, flags ^ (sign && ((flags & 7) == bignum_rndd || (flags & 7) == bignum_rndu)
                                                         ? (bignum_rndd ^ bignum_rndu)
                                                         : 0));
      (void)mul_2exp(r, -1, inf_prec, work);
      r->sign = sign;
      return status | bignum_inexact;
    }
    return set(r, a);
  }
  bignum_temp one(r->context);
  (void)set_u64(one, 1);
  // atan(+-1) = +-pi/4 comes straight from the cached constant, with the same exchange of rounding
  // modes.
  if (cmp_magnitude(a, one) == 0) {
    const int sign = a->sign;
    const uint32_t mode = flags & 7;
    const int status =
        const_pi(r, prec, sign && (mode == bignum_rndd || mode == bignum_rndu) ? flags ^ (bignum_rndd ^ bignum_rndu)
                                                                               : flags);
    (void)mul_2exp(r, -2, inf_prec, work);
    r->sign = sign;
    return status | bignum_inexact;
  }
  const int64_t e = a->exponent;
  if (e < 0 && 3 * e - 1 < e - std::max<int64_t>(prec, int64_t(a->length) * 32) - 2) {
    return add_epsilon(r, a, 3 * e - 1, !a->sign, prec, flags);
  }
  bignum_temp copy(r->context);
  if (set(copy, a)) return bignum_memory_error;
  return ziv_round(r, copy, prec, flags, atan_internal, nullptr);
}

int bignum::atan2(bignum* r, const bignum* y, const bignum* x, uint32_t prec, uint32_t flags) {
  if (y->is_nan() || x->is_nan()) {
    set_nan(r);
    return 0;
  }
  bignum_temp ycopy(r->context), xcopy(r->context);
  if (set(ycopy, y) || set(xcopy, x)) return bignum_memory_error;
  atan2_operand operand = {xcopy};
  // operand and the copies live on this stack frame until ziv_round returns, which covers every
  // retry.
  return ziv_round(r, ycopy, prec, flags, atan2_internal, &operand);
}

int bignum::asin(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->is_nan() || a->is_zero()) return set(r, a);
  bignum_temp one(r->context);
  (void)set_u64(one, 1);
  if (a->is_inf() || cmp_magnitude(a, one) > 0) {
    set_nan(r);
    return bignum_invalid_op;
  }
  const int64_t e = a->exponent;
  // asin a = a + a^3/6 + ..., so a tiny argument is nudged away from zero. |a| = 1 is not special
  // here; asin_internal recognizes it.
  if (e < 0 && 3 * e - 2 < e - std::max<int64_t>(prec, int64_t(a->length) * 32) - 2) {
    return add_epsilon(r, a, 3 * e - 2, a->sign, prec, flags);
  }
  bignum_temp copy(r->context);
  if (set(copy, a)) return bignum_memory_error;
  int k = 0;
  return ziv_round(r, copy, prec, flags, asin_internal, &k);
}

int bignum::acos(bignum* r, const bignum* a, uint32_t prec, uint32_t flags) {
  if (a->is_nan()) {
    set_nan(r);
    return 0;
  }
  if (a->is_zero()) {
    const int status = const_pi(r, prec, flags);
    (void)mul_2exp(r, -1, inf_prec, work);
    return status | bignum_inexact;
  }
  bignum_temp one(r->context);
  (void)set_u64(one, 1);
  const int c = cmp_magnitude(a, one);
  if (a->is_inf() || c > 0) {
    set_nan(r);
    return bignum_invalid_op;
  }
  // acos 1 is exactly 0; acos -1 goes on to the general route and yields pi.
  if (c == 0 && !a->sign) {
    set_zero(r, 0);
    return 0;
  }
  bignum_temp copy(r->context);
  if (set(copy, a)) return bignum_memory_error;
  int k = 1;
  return ziv_round(r, copy, prec, flags, asin_internal, &k);
}

}  // namespace vjs
