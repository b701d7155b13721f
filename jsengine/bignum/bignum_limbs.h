#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>

#include "jsengine/bignum/bignum.h"

// Primitives on plain arrays of 32-bit limbs, least significant first. They
// know nothing of signs or exponents. Used by the big-number files only.
namespace vjs::limbs {

inline limb add_n(limb* r, const limb* a, const limb* b, size_t n) {
  double_limb carry = 0;
  for (size_t i = 0; i < n; ++i) {
    carry += double_limb(a[i]) + b[i];
    r[i] = limb(carry);
    carry >>= 32;
  }
  return limb(carry);
}

inline limb sub_n(limb* r, const limb* a, const limb* b, size_t n) {
  limb borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const double_limb d = double_limb(a[i]) - b[i] - borrow;
    r[i] = limb(d);
    borrow = limb(d >> 63);
  }
  return borrow;
}

// r = a + b (single limb) over n limbs; returns the carry out.
inline limb add_1(limb* r, const limb* a, size_t n, limb b) {
  double_limb carry = b;
  for (size_t i = 0; i < n; ++i) {
    carry += a[i];
    r[i] = limb(carry);
    carry >>= 32;
  }
  return limb(carry);
}

inline limb sub_1(limb* r, const limb* a, size_t n, limb b) {
  limb borrow = b;
  for (size_t i = 0; i < n; ++i) {
    const double_limb d = double_limb(a[i]) - borrow;
    r[i] = limb(d);
    borrow = limb(d >> 63);
  }
  return borrow;
}

inline limb mul_1(limb* r, const limb* a, size_t n, limb b) {
  double_limb carry = 0;
  for (size_t i = 0; i < n; ++i) {
    carry += double_limb(a[i]) * b;
    r[i] = limb(carry);
    carry >>= 32;
  }
  return limb(carry);
}

inline limb addmul_1(limb* r, const limb* a, size_t n, limb b) {
  double_limb carry = 0;
  for (size_t i = 0; i < n; ++i) {
    carry += double_limb(a[i]) * b + r[i];
    r[i] = limb(carry);
    carry >>= 32;
  }
  return limb(carry);
}

inline limb submul_1(limb* r, const limb* a, size_t n, limb b) {
  limb borrow = 0;
  for (size_t i = 0; i < n; ++i) {
    const double_limb t = double_limb(a[i]) * b + borrow;
    const limb low = limb(t);
    borrow = limb(t >> 32) + (r[i] < low);
    r[i] -= low;
  }
  return borrow;
}

// Shifts n limbs right by 0 < shift < 32 bits, `high` entering at the top;
// returns the bits shifted out (at the top of the returned limb).
inline limb rshift(limb* r, const limb* a, size_t n, int shift, limb high = 0) {
  if (n == 0) return 0;
  const limb out = a[0] << (32 - shift);
  for (size_t i = 0; i + 1 < n; ++i) r[i] = (a[i] >> shift) | (a[i + 1] << (32 - shift));
  r[n - 1] = (a[n - 1] >> shift) | (high << (32 - shift));
  return out;
}

// Shifts n limbs left by 0 < shift < 32 bits; returns the bits shifted out.
inline limb lshift(limb* r, const limb* a, size_t n, int shift) {
  if (n == 0) return 0;
  const limb out = a[n - 1] >> (32 - shift);
  for (size_t i = n - 1; i > 0; --i) r[i] = (a[i] << shift) | (a[i - 1] >> (32 - shift));
  r[0] = a[0] << shift;
  return out;
}

inline int cmp_n(const limb* a, const limb* b, size_t n) {
  for (size_t i = n; i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

inline bool is_zero(const limb* a, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i]) return false;
  }
  return true;
}

inline int clz32(limb v) { return v ? __builtin_clz(v) : 32; }
inline int ctz32(limb v) { return v ? __builtin_ctz(v) : 32; }

// Schoolbook product of n and m limbs into n + m limbs (r distinct from both).
void mul_basecase(limb* r, const limb* a, size_t n, const limb* b, size_t m);

// Product of n and m limbs into n + m limbs (r distinct from both): schoolbook
// when the shorter has fewer than 100 limbs, else the transform. 0 or -1.
[[nodiscard]] int mul(bignum_context* ctx, limb* r, const limb* a, size_t n, const limb* b, size_t m);
inline constexpr size_t transform_threshold = 100;

// Divides n limbs by the normalised limb d into `q` (n limbs); returns the remainder.
limb div1(limb* q, const limb* a, size_t n, limb d);

// Quotient (n - m + 1 limbs) of the n-limb numerator by the normalised m-limb
// divisor; the remainder replaces the numerator's low m limbs. 0 or -1.
[[nodiscard]] int divnorm(bignum_context* ctx, limb* q, limb* a, size_t n, const limb* d, size_t m);

// Square root of the 2n-limb operand (top limb >= 2^30) into n limbs; the
// remainder is left in the operand's low n limbs, its high part (0 or 1) in
// limb n. 0 or -1.
[[nodiscard]] int sqrtrem(bignum_context* ctx, limb* root, limb* a, size_t n);

// A scratch limb array from the context hook, freed with the scope.
class scratch {
 public:
  explicit scratch(bignum_context* ctx) : ctx_(ctx) {}
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() { ctx_->free(data_); }
  // Returns null when the allocation fails. Contents are zeroed.
  limb* allocate(size_t n) {
    ctx_->free(data_);
    data_ = static_cast<limb*>(ctx_->alloc((n ? n : 1) * sizeof(limb)));
    if (data_) std::memset(data_, 0, (n ? n : 1) * sizeof(limb));
    return data_;
  }
  limb* get() const { return data_; }
  // Gives up ownership.
  limb* release() {
    limb* p = data_;
    data_ = nullptr;
    return p;
  }

 private:
  bignum_context* ctx_;
  limb* data_ = nullptr;
};

}  // namespace vjs::limbs

namespace vjs {

// Transform multiplication (bignum_ntt.cpp): r receives the a_len + b_len limb
// product; r must not overlap a or b. 0 or -1 on memory failure or when the
// product is beyond the largest transform.
[[nodiscard]] int ntt_multiply(bignum_context* ctx, limb* r, const limb* a, size_t a_len, const limb* b,
                               size_t b_len);
void ntt_free_state(bignum_context* ctx);

// Rounds r's normalised mantissa whose true exponent is `exp`.
int bignum_round_bits(bignum* r, int64_t exp, uint32_t prec, uint32_t flags);
// Normalises and rounds a raw limb result worth 0.limbs x 2^exp.
int bignum_normalize_round(bignum* r, int64_t exp, uint32_t prec, uint32_t flags);
// Replaces r's limbs by `block` (n limbs, taken over), then normalises and rounds.
int bignum_install(bignum* r, limb* block, uint32_t n, int sign, int64_t exp, uint32_t prec, uint32_t flags);

// A growable byte array through the context hook.
struct char_buffer {
  bignum_context* ctx;
  char* data = nullptr;
  size_t length = 0, capacity = 0;
  bool failed = false;

  explicit char_buffer(bignum_context* c) : ctx(c) {}
  ~char_buffer() { ctx->free(data); }
  bool reserve(size_t n) {
    if (n <= capacity) return true;
    const size_t want = std::max(n, capacity + capacity / 2 + 16);
    void* p = ctx->realloc(data, want);
    if (!p) {
      failed = true;
      return false;
    }
    data = static_cast<char*>(p);
    capacity = want;
    return true;
  }
  void put(char c) {
    if (failed || !reserve(length + 2)) return;
    data[length++] = c;
    data[length] = 0;
  }
  void put(const char* s, size_t n) {
    if (failed || !reserve(length + n + 1)) return;
    std::memcpy(data + length, s, n);
    length += n;
    data[length] = 0;
  }
  void put(const char* s) { put(s, std::strlen(s)); }
  char* release() {
    if (failed || !reserve(length + 1)) return nullptr;
    data[length] = 0;
    char* p = data;
    data = nullptr;
    return p;
  }
};

// Writes `count` digits of a number with n integer digits, in exponent
// notation when the flags force it or n is below -5 or above n_max.
void bignum_write_digits(char_buffer& out, const char* digits, int64_t count, int64_t n, int64_t n_max, int radix,
                         uint32_t flags);

// The operands of an addition or subtraction, x the larger in magnitude,
// with their effective signs.
struct add_operands {
  const bignum* x;
  const bignum* y;
  int xs;
  bool subtract;
};

// The start shared by the binary and the decimal addition: orders the
// operands and settles the sums that need no digits (exact cancellation,
// NaN, infinities, a zero). Answers true with *status set when r is done.
template <typename Round>
bool add_without_digits(bignum* r, const bignum* a, const bignum* b, uint32_t flags, int b_negate, add_operands* o,
                        int* status, Round round_r) {
  o->x = a;
  o->y = b;
  o->xs = a->sign;
  int ys = b->sign ^ b_negate;
  const int order = bignum::cmp_magnitude(a, b);
  if (order < 0) {
    std::swap(o->x, o->y);
    std::swap(o->xs, ys);
  }
  o->subtract = o->xs != ys;
  const bignum* x = o->x;
  const bignum* y = o->y;
  *status = 0;
  if (o->subtract && order == 0 && x->is_finite()) {
    bignum::set_zero(r, (flags & bignum_rounding_mask) == bignum_rndd);
  } else if (x->is_nan()) {
    bignum::set_nan(r);
  } else if (x->is_inf()) {
    if (y->is_inf() && o->subtract) {
      bignum::set_nan(r);
      *status = bignum_invalid_op;
    } else {
      bignum::set_inf(r, o->xs);
    }
  } else if (x->length == 0) {
    bignum::set_zero(r, o->xs);  // both zeros with the same effective sign
  } else if (y->length == 0) {   // y is a zero
    if (bignum::set(r, x)) {
      *status = bignum_memory_error;
    } else {
      r->sign = o->xs;
      *status = round_r(r);
    }
  } else {
    return false;
  }
  return true;
}

// The limbs of x in a window of `window` limbs, plus or minus a sticky
// epsilon in the lowest one: the sum when y lies entirely below the rounding
// position. `top` is the largest limb value of the radix. Null when out of
// memory.
inline limb* sticky_sum(limbs::scratch& buffer, const bignum* x, int64_t window, bool subtract, limb top) {
  limb* t = buffer.allocate(size_t(window));
  if (!t) return nullptr;
  std::memcpy(t + (window - x->length), x->limbs, x->length * sizeof(limb));
  if (!subtract) {
    t[0] = 1;
    return t;
  }
  for (int64_t i = 0; i < window; ++i) {  // minus one unit, borrowing
    if (t[i]) {
      --t[i];
      break;
    }
    t[i] = top;
  }
  return t;
}

// Quotient rounding shared by the binary and the decimal divrem. Mode 6 (the
// faithful code, which means nothing for an integer quotient) asks for the
// Euclidean remainder, which is never negative.
inline constexpr uint32_t divrem_euclidean = bignum_rndf;

// Whether a non-zero remainder moves the truncated quotient one further from
// zero. For the nearest modes `twice_r_vs_b` compares twice the remainder
// with |b| and `q_odd` tells whether the truncated quotient is odd.
inline bool divrem_rounds_away(uint32_t mode, int a_sign, int b_sign, int twice_r_vs_b, bool q_odd) {
  switch (mode) {
    case bignum_rndd: return a_sign != b_sign;
    case bignum_rndu: return a_sign == b_sign;
    case bignum_rnda: return true;
    case divrem_euclidean: return a_sign != 0;
    case bignum_rndn:
    case bignum_rndna: return twice_r_vs_b > 0 || (twice_r_vs_b == 0 && (mode == bignum_rndna || q_odd));
    default: return false;
  }
}

// The operands divrem answers without dividing (a NaN, an infinity or a zero
// on either side): sets q and r, stores the status and answers true.
template <typename Round>
bool divrem_specials(bignum* q, bignum* r, const bignum* a, const bignum* b, int* status, Round round_r) {
  if (a->length != 0 && b->length != 0) return false;
  *status = 0;
  if (a->is_nan() || b->is_nan()) {
    bignum::set_nan(r);
  } else if (a->is_inf() || b->is_zero()) {
    bignum::set_nan(r);
    *status = bignum_invalid_op;
  } else {
    *status = bignum::set(r, a);
    if (!*status) *status = round_r(r);
  }
  bignum::set_zero(q, 0);
  return true;
}

// The end of divrem: a memory failure makes both NaN; otherwise the signs go
// back on and the remainder is rounded.
template <typename Round>
int divrem_finish(bignum* q, bignum* r, int status, int a_sign, int b_sign, Round round_r) {
  if (status & bignum_memory_error) {
    bignum::set_nan(q);
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  if (!r->is_nan()) r->sign ^= a_sign;
  if (!q->is_nan()) q->sign = a_sign ^ b_sign;
  return round_r(r);
}


}  // namespace vjs
