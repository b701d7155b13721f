/*
 * Provides binary floating-point arithmetic of arbitrary precision, which doubles as integer
 * arithmetic when the precision is infinite. A nonzero finite number is 0.limbs x 2^exponent, with
 * the least significant limb first and the top bit of the last limb set; zero, infinity and NaN
 * have no limbs and are told apart by the exponent field. The digit operations compute into
 * scratch memory, then bignum_install hands the block to the result, normalises it and rounds it
 * in bignum_round_bits, so the result may be one of the operands. Problems come back as status
 * bits, and running out of memory leaves NaN in the result.
 */
#include "jsengine/bignum/bignum.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/bignum/bignum_limbs.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

namespace {

void* runtime_realloc(void* opaque, void* block, size_t size) {
  return rt_realloc(static_cast<JSRuntime*>(opaque), block, size);
}

struct exponent_range {
  int64_t e_max;
  int64_t e_min;
};

// The bounds fit a mantissa in [0.5, 1). With 11 exponent bits e_max is 1024 and e_min is -1021,
// the range of a double.
exponent_range range_of(uint32_t flags) {
  const int64_t e_max = int64_t(1) << (bignum_exp_bits(flags) - 1);
  return {e_max, 3 - e_max};
}

// Bit `pos` counted from bit 0 of the lowest limb; bits outside read 0.
int bit_at(const limb* t, uint32_t length, int64_t pos) {
  if (pos < 0 || pos >= int64_t(length) * 32) return 0;
  return (t[pos >> 5] >> (pos & 31)) & 1;
}

// Whether any bit below `pos` is set.
bool any_bit_below(const limb* t, uint32_t length, int64_t pos) {
  if (pos <= 0) return false;
  // After this clamp pos & 31 is 0 whenever whole reaches length, so the partial-limb test at the
  // end does not read t[length].
  if (pos >= int64_t(length) * 32) pos = int64_t(length) * 32;
  const int64_t whole = pos >> 5;
  for (int64_t i = 0; i < whole; ++i) {
    if (t[i]) return true;
  }
  const int rest = int(pos & 31);
  return rest && (t[whole] & ((limb(1) << rest) - 1));
}

// 64 bits of the limb array starting at bit `pos` (may be negative).
uint64_t bits_at(const limb* t, uint32_t length, int64_t pos) {
  uint64_t v = 0;
  for (int i = 0; i < 64; i += 32) {
    const int64_t p = pos + i;
    // 32 bits starting at p.
    uint64_t word = 0;
    // Negative positions round down too, and p & 31 matches that. With p = -9 the index is -1 and
    // the shift 23, so the word is t[0] moved up by 9 bits with zeros below.
    const int64_t index = p >> 5;  // floor division
    const int shift = int(p & 31);
    auto limb_at = [&](int64_t k) -> uint64_t { return k >= 0 && k < int64_t(length) ? t[k] : 0; };
    word = limb_at(index) >> shift;
    if (shift) word |= limb_at(index + 1) << (32 - shift);
    v |= (word & 0xFFFFFFFFu) << i;
  }
  return v;
}

// Decides whether the magnitude grows by one unit. round_bit is the first discarded bit, and
// sticky says whether something below it is set. The directed modes depend on the sign: rounding
// down enlarges the magnitude of negative numbers only.
int rounding_increment(int round_bit, bool sticky, int last_bit, uint32_t mode, int sign) {
  switch (mode) {
    case bignum_rndn:
      // A tie goes to the even neighbour: 10.1b has last_bit 0 and stays 2, 11.1b has last_bit 1
      // and becomes 4.
      return round_bit && (sticky || last_bit);
    case bignum_rndna:
    case bignum_rndf:
      return round_bit;
    case bignum_rndz:
      return 0;
    case bignum_rndd:
      return sign && (round_bit || sticky);
    case bignum_rndu:
      return !sign && (round_bit || sticky);
    default:  // bignum_rnda
      return round_bit || sticky;
  }
}

int32_t clamp_exponent(int64_t e) {
  // Finite exponents stay well inside int32 (at most 30 exponent bits); keep
  // out-of-range raw values away from the special markers.
  return int32_t(std::clamp<int64_t>(e, -0x7FFFFFF0, 0x7FFFFFF0));
}

// Drops the zero limbs at the bottom of a normalised mantissa.
void drop_low_zero_limbs(bignum* r) {
  uint32_t low = 0;
  while (low < r->length && r->limbs[low] == 0) ++low;
  if (low == 0) return;
  const uint32_t n = r->length - low;
  // The exponent refers to the top of the mantissa, so dropping limbs at the bottom leaves it
  // unchanged. set_u64 builds 2^32 with two limbs, and one remains.
  std::memmove(r->limbs, r->limbs + low, n * sizeof(limb));
  if (bignum::resize(r, n) < 0) r->length = n;  // a failed shrink keeps the larger block
}

}  // namespace

// Rounds the normalised mantissa of r (length limbs, top bit set) whose true
// exponent is `exp`, and stores the exponent.
int bignum_round_bits(bignum* r, int64_t exp, uint32_t prec, uint32_t flags) {
  const auto [e_max, e_min] = range_of(flags);
  const uint32_t mode = flags & bignum_rounding_mask;
  const bool infinite = prec == bignum_prec_inf;
  const int64_t total = int64_t(r->length) * 32;
  int64_t p;
  // p is the number of mantissa bits to keep. Infinite precision is tested first, so the
  // radix-point flag has no effect on it.
  if (infinite) {
    p = total;
  } else if (flags & bignum_flag_radix_point) {
    // exp bits lie before the binary point, so prec counts the bits after it: 5.5 has exp 3, and
    // prec 0 keeps the three bits of 5.
    p = int64_t(prec) + exp;
  } else if (exp < e_min && (flags & bignum_flag_subnormal)) {
    // Below e_min the precision shrinks bit by bit. With prec 53 and e_min -1021, an exp of -1073
    // leaves a single bit.
    p = int64_t(prec) - (e_min - exp);
  } else {
    p = prec;
  }
  int status = 0;
  int increment = 0;
  const int64_t bit_pos = total - p;  // bits below this position are discarded
  if (p < total) {
    const int round_bit = bit_at(r->limbs, r->length, bit_pos - 1);
    // bignum_rndf forces the sticky bit, so it reports inexact whenever bits are cut off, even if
    // they are zeros.
    const bool sticky = mode == bignum_rndf || any_bit_below(r->limbs, r->length, bit_pos - 1);
    if (round_bit || sticky) status |= bignum_inexact;
    increment = rounding_increment(round_bit, sticky, bit_at(r->limbs, r->length, bit_pos), mode, r->sign);
  }
  // The whole mantissa lies below the last kept bit, so the result is zero or one unit of that
  // bit. Rounding -0.25 down to an integer has exp -1 and p -1; the stored exponent becomes 1, and
  // 0.1b x 2^1 with the sign is -1.
  if (p <= 0) {
    if (increment) {
      if (bignum::resize(r, 1) < 0) {
        bignum::set_nan(r);
        return bignum_memory_error;
      }
      r->limbs[0] = 0x80000000u;
      r->exponent = clamp_exponent(exp + 1 - p);
    } else {
      bignum::set_zero(r, r->sign);
    }
    return status | bignum_underflow | bignum_inexact;
  }
  if (increment) {
    const int64_t index = bit_pos >> 5;
    const limb unit = limb(1) << (bit_pos & 31);
    // A carry out of the top means the kept bits were ones throughout. Shifting right by one
    // brings the carry in as the new top bit: 7 rounded to two bits is 11b with a 1 below, which
    // becomes 0.1b x 2^4, or 8.
    if (limbs::add_1(r->limbs + index, r->limbs + index, r->length - index, unit)) {
      limbs::rshift(r->limbs, r->limbs, r->length, 1, 1);
      ++exp;
    }
  }
  // Tested after the increment, which can lift a number back into the normal range.
  if (exp < e_min) {
    if (!(flags & bignum_flag_subnormal)) {
      bignum::set_zero(r, r->sign);
      return status | bignum_underflow | bignum_inexact;
    }
    // A subnormal that loses no bits is not reported as an underflow.
    if (status & bignum_inexact) status |= bignum_underflow;
  }
  // The carry above may have raised exp past the limit, so this test cannot come earlier.
  if (exp > e_max) return bignum::set_overflow(r, r->sign, prec, flags);
  // The increment was added above the discarded bits and left them in place, so they are cleared
  // now. Otherwise they would count in later comparisons and sums.
  if (bit_pos > 0) {
    const int64_t index = bit_pos >> 5;
    const int shift = int(bit_pos & 31);
    for (int64_t i = 0; i < index; ++i) r->limbs[i] = 0;
    if (shift) r->limbs[index] &= ~((limb(1) << shift) - 1);
  }
  r->exponent = clamp_exponent(exp);
  drop_low_zero_limbs(r);
  return status;
}

// Normalises a raw limb result whose value is 0.limbs x 2^exp and rounds it.
int bignum_normalize_round(bignum* r, int64_t exp, uint32_t prec, uint32_t flags) {
  uint32_t l = r->length;
  while (l > 0 && r->limbs[l - 1] == 0) --l;
  if (l == 0) {
    bignum::set_zero(r, r->sign);
    return 0;
  }
  // An empty limb at the top is worth 32 in the exponent, and a leading zero bit is worth one. In
  // 3 x 5 the raw product is 0.01111b x 2^5, and one shift makes it 0.1111b x 2^4.
  exp -= int64_t(r->length - l) * 32;
  const int shift = limbs::clz32(r->limbs[l - 1]);
  if (shift) {
    limbs::lshift(r->limbs, r->limbs, l, shift);
    exp -= shift;
  }
  r->length = l;  // the block may be larger; shrinking happens in the rounding
  return bignum_round_bits(r, exp, prec, flags);
}

// Replaces r's limbs by `block` (n limbs, owned) and normalises and rounds.
int bignum_install(bignum* r, limb* block, uint32_t n, int sign, int64_t exp, uint32_t prec, uint32_t flags) {
  // r may have been one of the operands, so this must not run before the block is complete.
  // Afterwards r owns the block, which has to come from the allocator of r's context.
  r->context->free(r->limbs);
  r->limbs = block;
  r->length = n;
  r->sign = sign;
  return bignum_normalize_round(r, exp, prec, flags);
}

void init_bignum_context(bignum_context* ctx, void* opaque, void* (*realloc_func)(void*, void*, size_t)) {
  ctx->realloc_opaque = opaque;
  ctx->realloc_func = realloc_func;
  bignum::init(ctx, &ctx->log2_cache.value);
  ctx->log2_cache.precision = 0;
  bignum::init(ctx, &ctx->pi_cache.value);
  ctx->pi_cache.precision = 0;
  ctx->ntt = nullptr;
}

void init_bignum_context(bignum_context* ctx, JSRuntime* rt) { init_bignum_context(ctx, rt, runtime_realloc); }

void end_bignum_context(bignum_context* ctx) {
  // A cleared realloc_func marks a context that was already ended, so a second call does nothing.
  // The frees below work through ctx, so its allocator fields are reset last.
  if (!ctx->realloc_func) return;
  ntt_free_state(ctx);
  bignum::destroy(&ctx->log2_cache.value);
  bignum::destroy(&ctx->pi_cache.value);
  ctx->log2_cache.precision = 0;
  ctx->pi_cache.precision = 0;
  ctx->realloc_opaque = nullptr;
  ctx->realloc_func = nullptr;
}

void free_bignum_limbs(bignum* number) { bignum::destroy(number); }

void bignum::init(bignum_context* ctx, bignum* r) {
  r->context = ctx;
  r->sign = 0;
  r->exponent = bignum_exp_zero;
  r->length = 0;
  r->limbs = nullptr;
}

void bignum::destroy(bignum* r) {
  // Sign and exponent stay as they were, so the number must be initialised or assigned before it
  // is read again. A second destroy finds no limbs and does nothing.
  if (r->limbs && r->context) r->context->free(r->limbs);
  r->limbs = nullptr;
  r->length = 0;
}

// On failure the length and limb pointer stay as they were, and the caller decides what the number
// becomes. Shrinking to zero cannot fail, so set_nan and set_zero also work on the out-of-memory
// paths. New limbs are not cleared here.
int bignum::resize(bignum* r, uint32_t count) {
  if (count == r->length) return 0;
  if (count == 0) {
    r->context->free(r->limbs);
    r->limbs = nullptr;
    r->length = 0;
    return 0;
  }
  void* block = r->context->realloc(r->limbs, size_t(count) * sizeof(limb));
  if (!block) return -1;
  r->limbs = static_cast<limb*>(block);
  r->length = count;
  return 0;
}

void bignum::set_nan(bignum* r) {
  (void)resize(r, 0);
  r->sign = 0;
  r->exponent = bignum_exp_nan;
}

void bignum::set_zero(bignum* r, int sign) {
  (void)resize(r, 0);
  r->sign = sign;
  r->exponent = bignum_exp_zero;
}

void bignum::set_inf(bignum* r, int sign) {
  (void)resize(r, 0);
  r->sign = sign;
  r->exponent = bignum_exp_inf;
}

int bignum::set_u64(bignum* r, uint64_t v) {
  r->sign = 0;
  if (v == 0) {
    set_zero(r, 0);
    return 0;
  }
  const limb high = limb(v >> 32);
  const uint32_t n = high ? 2 : 1;
  if (resize(r, n) < 0) {
    set_nan(r);
    return bignum_memory_error;
  }
  // The value is shifted until its top bit is set, and the exponent is its bit length: 5 becomes
  // 0.101b x 2^3.
  const int shift = std::countl_zero(v);
  const uint64_t m = v << shift;
  if (n == 2) {
    r->limbs[0] = limb(m);
    r->limbs[1] = limb(m >> 32);
  } else {
    // With a zero high half the shift is at least 32, so the significant bits sit entirely in the
    // upper half of m.
    r->limbs[0] = limb(m >> 32);
  }
  r->exponent = 64 - shift;
  drop_low_zero_limbs(r);
  return 0;
}

int bignum::set_i64(bignum* r, int64_t v) {
  // Negating in unsigned arithmetic also covers INT64_MIN, whose magnitude does not fit int64_t.
  const int status = set_u64(r, v < 0 ? 0 - uint64_t(v) : uint64_t(v));
  if (!r->is_nan()) r->sign = v < 0;
  return status;
}

int bignum::set(bignum* r, const bignum* a) {
  if (r == a) return 0;
  if (resize(r, a->length) < 0) {
    set_nan(r);
    return bignum_memory_error;
  }
  if (a->length) std::memcpy(r->limbs, a->limbs, a->length * sizeof(limb));
  r->sign = a->sign;
  r->exponent = a->exponent;
  return 0;
}

// r takes over the whole struct, context included, and a is left as a usable zero that owns
// nothing. No memory is needed, so this cannot fail.
void bignum::move(bignum* r, bignum* a) {
  if (r == a) return;
  destroy(r);
  *r = *a;
  a->limbs = nullptr;
  a->length = 0;
  a->exponent = bignum_exp_zero;
  a->sign = 0;
}

int bignum::set_overflow(bignum* r, int sign, uint32_t prec, uint32_t flags) {
  const uint32_t mode = flags & bignum_rounding_mask;
  // Infinity is the result for modes that round to nearest or away from zero on this side. The
  // others, bignum_rndz among them, stop at the largest finite number.
  if (prec == bignum_prec_inf || mode == bignum_rndn || mode == bignum_rndna || mode == bignum_rnda ||
      (mode == bignum_rndd && sign) || (mode == bignum_rndu && !sign) || prec == 0) {
    set_inf(r, sign);
  } else {
    const uint32_t n = (prec + 31) / 32;
    if (resize(r, n) < 0) {
      set_nan(r);
      return bignum_memory_error;
    }
    for (uint32_t i = 0; i < n; ++i) r->limbs[i] = 0xFFFFFFFFu;
    // The mantissa is prec ones from the top: for 53 bits that is two limbs with the low 11 bits
    // cleared.
    const uint32_t extra = n * 32 - prec;
    if (extra) r->limbs[0] &= ~((limb(1) << extra) - 1);
    r->exponent = clamp_exponent(range_of(flags).e_max);
    r->sign = sign;
  }
  return bignum_overflow | bignum_inexact;
}

int bignum::round(bignum* r, uint32_t prec, uint32_t flags) {
  // Numbers without limbs have nothing to round. For the others the mantissa must already be
  // normalised; normalize_and_round takes those that are not.
  if (r->length == 0) return 0;
  return bignum_round_bits(r, r->exponent, prec, flags);
}

int bignum::normalize_and_round(bignum* r, uint32_t prec, uint32_t flags) {
  if (r->length == 0) return 0;
  return bignum_normalize_round(r, r->exponent, prec, flags);
}

// Tells whether an approximation with k good bits can be rounded to prec bits without doubt. It is
// refused when the bits after the first prec look like a rounding boundary: 100 or 011 for
// nearest, 000 or 111 for the directed modes. With prec 3, k 6 and nearest, the tail 101 is
// accepted.
bool bignum::can_round(const bignum* r, int64_t prec, uint32_t rounding, int64_t k) {
  if (r->is_inf() || r->is_nan()) return false;
  if (rounding == bignum_rndf) return k >= prec + 1;
  if (r->is_zero()) return false;
  if (k < prec + 2) return false;
  const int64_t top = int64_t(r->length) * 32 - 1;
  int first = bit_at(r->limbs, r->length, top - prec);
  if (rounding == bignum_rndn || rounding == bignum_rndna) first ^= 1;
  for (int64_t i = prec + 1; i < k; ++i) {
    if (bit_at(r->limbs, r->length, top - i) != first) return true;
  }
  return false;
}

int bignum::cmp_magnitude(const bignum* a, const bignum* b) {
  // Zero, finite, infinity and NaN rank in that order, so only two finite numbers need a look at
  // exponents and limbs.
  auto rank = [](const bignum* x) { return x->is_zero() ? 0 : x->length ? 1 : x->is_inf() ? 2 : 3; };
  const int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra != 1) return 0;
  // Both mantissas have their top bit set, so the larger exponent wins at once. On equal exponents
  // the limbs are compared from the top, with a shorter mantissa reading as zeros below its end.
  if (a->exponent != b->exponent) return a->exponent < b->exponent ? -1 : 1;
  const uint32_t n = std::max(a->length, b->length);
  for (uint32_t i = 0; i < n; ++i) {
    const limb x = i < a->length ? a->limbs[a->length - 1 - i] : 0;
    const limb y = i < b->length ? b->limbs[b->length - 1 - i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

int bignum::cmp(const bignum* a, const bignum* b) {
  // 2 stands for unordered, so callers must rule it out before using the sign of the answer. Zeros
  // of either sign compare equal below.
  if (a->is_nan() || b->is_nan()) return 2;
  if (a->sign != b->sign) {
    if (a->is_zero() && b->is_zero()) return 0;
    return a->sign ? -1 : 1;
  }
  const int m = cmp_magnitude(a, b);
  return a->sign ? -m : m;
}

// Orders what cmp leaves open: NaN equals itself and comes after the other values, and -0 comes
// before +0.
int bignum::cmp_ordered(const bignum* a, const bignum* b) {
  if (a->is_nan()) return b->is_nan() ? 0 : 1;
  if (b->is_nan()) return -1;
  if (a->sign != b->sign) return a->sign ? -1 : 1;
  const int m = cmp_magnitude(a, b);
  return a->sign ? -m : m;
}

namespace {

int add_internal(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags, int b_negate) {
  add_operands o;
  int status;
  if (add_without_digits(r, a, b, flags, b_negate, &o, &status,
                         [&](bignum* v) { return bignum::round(v, prec, flags); })) {
    return status;
  }
  // x has to be the operand with the larger magnitude: d is taken as not negative, and the borrow
  // out of sub_n is not looked at.
  const bignum* x = o.x;
  const bignum* y = o.y;
  const int xs = o.xs;
  const bool subtract = o.subtract;
  bignum_context* ctx = r->context;
  const int64_t d = int64_t(x->exponent) - y->exponent;
  const uint32_t xlen = x->length, ylen = y->length;
  int64_t needed = prec;
  if (prec != bignum_prec_inf && (flags & bignum_flag_radix_point)) needed = std::max<int64_t>(0, prec + x->exponent);
  // With prec 53, no radix-point flag and an x of at most two limbs, the window is three limbs,
  // and the shortcut below is taken once the exponents differ by more than 128.
  const int64_t window = std::max<int64_t>(xlen, (needed + 33) / 32) + 1;
  if (prec != bignum_prec_inf && d > window * 32 + 32) {
    // y lies entirely below the rounding position: x plus or minus a sticky
    // epsilon in an extra low limb.
    limbs::scratch buffer(ctx);
    if (!sticky_sum(buffer, x, window, subtract, 0xFFFFFFFFu)) {
      bignum::set_nan(r);
      return bignum_memory_error;
    }
    return bignum_install(r, buffer.release(), uint32_t(window), xs, x->exponent, prec, flags);
  }
  // The grid is wide enough for x and for y moved down by d bits, so the sum is exact before it is
  // rounded.
  const int64_t w = std::max<int64_t>(xlen, ylen + (d + 31) / 32);
  // With infinite precision the width grows with the distance between the exponents, so an
  // excessive size is reported as a memory failure before allocating.
  if (w + 2 > 0x3FFFFFFF) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  limbs::scratch sum_buffer(ctx), y_buffer(ctx);
  limb* t = sum_buffer.allocate(size_t(w) + 1);
  limb* ya = y_buffer.allocate(size_t(w) + 1);
  if (!t || !ya) {
    bignum::set_nan(r);
    return bignum_memory_error;
  }
  // x goes to the top of the grid and y lies d bits lower. Limbs outside the copied parts are not
  // written here, so the sum relies on allocate handing them out as zeros.
  std::memcpy(t + (w - xlen), x->limbs, xlen * sizeof(limb));
  // In 5 + 1 the exponents are 3 and 1, so w is 2 limbs and y moves up by 30 bits, which puts its
  // top bit two places below that of x.
  const int64_t s = w * 32 - d - int64_t(ylen) * 32;  // y's left shift within the grid
  const int64_t offset = s >> 5;
  const int shift = int(s & 31);
  if (shift) {
    ya[offset + ylen] = limbs::lshift(ya + offset, y->limbs, ylen, shift);
  } else {
    std::memcpy(ya + offset, y->limbs, ylen * sizeof(limb));
  }
  if (subtract) {
    limbs::sub_n(t, t, ya, size_t(w));
  } else {
    t[w] = limbs::add_n(t, t, ya, size_t(w));
  }
  // The carry limb t[w] extends the mantissa by 32 bits at the top, which the exponent must allow
  // for. In 5 + 1 exp is 35, and normalising drops the empty limb and brings it back to 3.
  const int64_t exp = int64_t(x->exponent) + 32;
  return bignum_install(r, sum_buffer.release(), uint32_t(w + 1), xs, exp, prec, flags);
}

}  // namespace

int bignum::add(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  return add_internal(r, a, b, prec, flags, 0);
}

int bignum::sub(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  return add_internal(r, a, b, prec, flags, 1);
}

int bignum::mul(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  const int sign = a->sign ^ b->sign;
  if (a->length == 0 || b->length == 0) {
    // A NaN operand passes through without a status; only infinity times zero is reported as
    // invalid.
    if (a->is_nan() || b->is_nan()) {
      set_nan(r);
      return 0;
    }
    if ((a->is_inf() && b->is_zero()) || (a->is_zero() && b->is_inf())) {
      set_nan(r);
      return bignum_invalid_op;
    }
    if (a->is_inf() || b->is_inf()) {
      set_inf(r, sign);
    } else {
      set_zero(r, sign);
    }
    return 0;
  }
  bignum_context* ctx = r->context;
  // The product needs memory of its own because r may be an operand: pow_u32 multiplies r by
  // itself.
  limbs::scratch buffer(ctx);
  const size_t n = size_t(a->length) + b->length;
  limb* t = buffer.allocate(n);
  if (!t || limbs::mul(ctx, t, a->limbs, a->length, b->limbs, b->length) < 0) {
    set_nan(r);
    return bignum_memory_error;
  }
  const int64_t exp = int64_t(a->exponent) + b->exponent;
  return bignum_install(r, buffer.release(), uint32_t(n), sign, exp, prec, flags);
}

int bignum::add_i64(bignum* r, const bignum* a, int64_t b, uint32_t prec, uint32_t flags) {
  bignum_temp t(r->context);
  if (set_i64(t, b)) {
    set_nan(r);
    return bignum_memory_error;
  }
  return add(r, a, t, prec, flags);
}

int bignum::mul_u64(bignum* r, const bignum* a, uint64_t b, uint32_t prec, uint32_t flags) {
  bignum_temp t(r->context);
  if (set_u64(t, b)) {
    set_nan(r);
    return bignum_memory_error;
  }
  return mul(r, a, t, prec, flags);
}

int bignum::mul_i64(bignum* r, const bignum* a, int64_t b, uint32_t prec, uint32_t flags) {
  bignum_temp t(r->context);
  if (set_i64(t, b)) {
    set_nan(r);
    return bignum_memory_error;
  }
  return mul(r, a, t, prec, flags);
}

int bignum::mul_2exp(bignum* r, int64_t e, uint32_t prec, uint32_t flags) {
  if (r->length == 0) return 0;
  // Keeps the exponent sum far inside 64 bits; the rounding step then checks it against the
  // exponent range.
  e = std::clamp<int64_t>(e, -0x3FFFFFFF, 0x3FFFFFFF);
  return bignum_round_bits(r, int64_t(r->exponent) + e, prec, flags);
}

int bignum::pow_u32(bignum* r, const bignum* a, uint32_t n, uint32_t prec, uint32_t flags) {
  if (n == 0) return set_u64(r, 1);
  // base is a copy because r may be a itself and is overwritten in the loop.
  bignum_temp base(r->context);
  if (set(base, a)) {
    set_nan(r);
    return bignum_memory_error;
  }
  int status = set(r, base);
  if (status) return status;
  status = round(r, prec, flags);
  // Square and multiply, starting at the bit below the top one. For n = 5, or 101b, the loop
  // squares to a^2, then squares to a^4 and multiplies by a.
  for (int bit = 30 - std::countl_zero(n); bit >= 0; --bit) {
    status |= mul(r, r, r, prec, flags);
    if ((n >> bit) & 1) status |= mul(r, r, base, prec, flags);
    if (status & bignum_memory_error) return status;
  }
  return status;
}

int bignum::pow_u32_u32(bignum* r, uint32_t a, uint32_t n, uint32_t prec, uint32_t flags) {
  static constexpr uint32_t powers_of_ten[10] = {1,      10,      100,      1000,      10000,
                                                 100000, 1000000, 10000000, 100000000, 1000000000};
  // 10^9 is the largest power of ten that fits 32 bits, so these cases need no multiplication.
  if (a == 10 && n <= 9) {
    const int status = set_u64(r, powers_of_ten[n]);
    return status ? status : round(r, prec, flags);
  }
  bignum_temp t(r->context);
  if (set_u64(t, a)) {
    set_nan(r);
    return bignum_memory_error;
  }
  return pow_u32(r, t, n, prec, flags);
}

int32_t bignum::lowest_bit_exponent(const bignum* a) {
  if (a->length == 0) return 0;
  uint32_t i = 0;
  while (i < a->length && a->limbs[i] == 0) ++i;
  if (i == a->length) return 0;
  // 12 is 0.11b x 2^4 with the limb 0xC0000000, so this is 4 - 32 + 30 = 2.
  const int64_t e = int64_t(a->exponent) - int64_t(a->length - i) * 32 + limbs::ctz32(a->limbs[i]);
  return clamp_exponent(e);
}

bool bignum::is_integer(const bignum* a) {
  if (a->is_zero()) return true;
  if (a->length == 0) return false;
  // An integer has no set bit with a weight below 2^0. Infinity and NaN have been refused above.
  return lowest_bit_exponent(a) >= 0;
}

int bignum::set_float64(bignum* r, double d) {
  const uint64_t bits = std::bit_cast<uint64_t>(d);
  const int sign = int(bits >> 63);
  const int field = int((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
  if (field == 2047) {
    if (mantissa) {
      set_nan(r);
    } else {
      set_inf(r, sign);
    }
    return 0;
  }
  if (field == 0 && mantissa == 0) {
    set_zero(r, sign);
    return 0;
  }
  int64_t exp;
  if (field == 0) {
    // A subnormal has no implicit bit, so it is shifted until bit 52 is set and the exponent is
    // lowered to match. The smallest double has mantissa 1, shift 52 and exp -1073, and 0.1b x
    // 2^-1073 is 2^-1074.
    const int shift = std::countl_zero(mantissa) - 11;
    mantissa <<= shift;
    exp = -1021 - shift;
  } else {
    mantissa |= uint64_t(1) << 52;
    // 1.0 has field 1023 and gives exp 1, since the mantissa is read as 0.1b and not as 1.0b.
    exp = field - 1022;
  }
  if (set_u64(r, mantissa)) return bignum_memory_error;
  // set_u64 chose the exponent for the mantissa as an integer, so the real one must be stored
  // after it.
  r->exponent = int32_t(exp);
  r->sign = sign;
  return 0;
}

int bignum::get_float64(double* out, const bignum* a) {
  bignum_temp t(a->context);
  int status = set(t, a);
  if (status) {
    *out = std::nan("");
    return status;
  }
  // Rounding comes first, on a copy, so the packing below only has to move bits into place.
  status = round(t, 53, bignum_flags_double);
  uint64_t bits;
  const uint64_t sign = uint64_t(t->sign) << 63;
  if (t->is_nan()) {
    bits = 0x7FF8000000000000u;
  } else if (t->is_inf()) {
    bits = sign | (uint64_t(2047) << 52);
  } else if (t->is_zero()) {
    bits = sign;
  } else {
    const uint64_t m = bits_at(t->limbs, t->length, int64_t(t->length) * 32 - 64);
    const int64_t field = int64_t(t->exponent) + 1022;
    if (field > 0) {
      // The top mantissa bit is implicit in a normal double, so the mask removes it. 1.0 has
      // exponent 1 and field 1023.
      bits = sign | (uint64_t(field) << 52) | ((m >> 11) & ((uint64_t(1) << 52) - 1));
    } else {
      // Field 0 gives a shift of 12, which puts the top bit at bit 51, the highest stored bit of a
      // subnormal. A lower exponent moves it further down.
      const int64_t shift = 11 + 1 - field;
      bits = sign | (shift < 64 ? m >> shift : 0);
    }
  }
  *out = std::bit_cast<double>(bits);
  return status;
}

int bignum::get_int32(int32_t* out, const bignum* a, int modulo) {
  modulo &= 1;
  if (a->length == 0) {
    if (a->is_zero() || modulo) {
      *out = 0;
      return 0;
    }
    *out = a->is_nan() || !a->sign ? INT32_MAX : INT32_MIN;
    return 1;
  }
  if (a->exponent <= 0) {
    *out = 0;
    return 0;
  }
  if (a->exponent < 32) {
    // exponent is the number of integer bits, so the shift drops the fraction and truncates toward
    // zero: 5.5 has exponent 3 and leaves 101b.
    const uint32_t v = a->limbs[a->length - 1] >> (32 - a->exponent);
    *out = int32_t(a->sign ? 0 - v : v);
    return 0;
  }
  if (modulo) {
    const uint32_t v = uint32_t(bits_at(a->limbs, a->length, int64_t(a->length) * 32 - a->exponent));
    *out = int32_t(a->sign ? 0 - v : v);
    return 0;
  }
  if (!a->sign) {
    *out = INT32_MAX;
    return 1;
  }
  *out = INT32_MIN;
  // INT32_MIN has exponent 32 and just the top bit set. It fits, so it does not count as
  // saturated.
  return a->exponent == 32 && a->limbs[a->length - 1] == 0x80000000u ? 0 : 1;
}

int bignum::get_int64(int64_t* out, const bignum* a, int modulo) {
  modulo &= 1;
  if (a->length == 0) {
    if (a->is_zero() || modulo) {
      *out = 0;
      return 0;
    }
    *out = a->is_nan() || !a->sign ? INT64_MAX : INT64_MIN;
    return 1;
  }
  if (a->exponent <= 0) {
    *out = 0;
    return 0;
  }
  if (a->exponent < 64 || modulo) {
    // Reading starts at the bit of weight 2^0. 2^40 has one limb and exponent 41, so that is bit
    // -9, and bits_at supplies the zeros below the limb.
    const uint64_t v = bits_at(a->limbs, a->length, int64_t(a->length) * 32 - a->exponent);
    *out = int64_t(a->sign ? 0 - v : v);
    return 0;
  }
  if (!a->sign) {
    *out = INT64_MAX;
    return 1;
  }
  *out = INT64_MIN;
  // The integer part of -2^63 fills the top two limbs, so both are checked; limbs below them can
  // hold only a fraction.
  const bool exact = a->exponent == 64 && a->limbs[a->length - 1] == 0x80000000u &&
                     (a->length < 2 || a->limbs[a->length - 2] == 0);
  return exact ? 0 : 1;
}

int bignum::get_uint64(uint64_t* out, const bignum* a) {
  // Magnitudes below 1 truncate to 0 before the sign is tested, so -0.5 succeeds while -1 is
  // reported as out of range.
  if (a->is_zero() || (a->length && a->exponent <= 0)) {
    *out = 0;
    return 0;
  }
  if (a->length && a->sign) {
    *out = 0;
    return 1;
  }
  if (a->length == 0 || a->exponent > 64) {
    *out = UINT64_MAX;
    return 1;
  }
  *out = bits_at(a->limbs, a->length, int64_t(a->length) * 32 - a->exponent);
  return 0;
}

int bignum::logic_op(bignum* r, const bignum* a, const bignum* b, int operation) {
  if (!a->is_finite() || !b->is_finite()) {
    set_nan(r);
    return 0;
  }
  bignum_context* ctx = r->context;
  // Negative operands become value + 1, read complemented.
  bignum_temp a1(ctx), b1(ctx);
  // In two's complement -m is the complement of m - 1, and adding one to a negative operand gives
  // exactly that magnitude. For -4 & 6, a1 has magnitude 3, its complement ends in 100b, and
  // combining it with 110b gives 4.
  const bool a_neg = a->sign && !a->is_zero(), b_neg = b->sign && !b->is_zero();
  if (a_neg ? add_i64(a1, a, 1, bignum_prec_inf, bignum_flags_widest) : set(a1, a)) {
    set_nan(r);
    return bignum_memory_error;
  }
  if (b_neg ? add_i64(b1, b, 1, bignum_prec_inf, bignum_flags_widest) : set(b1, b)) {
    set_nan(r);
    return bignum_memory_error;
  }
  bool r_neg;
  switch (operation) {
    case 0:
      r_neg = a_neg || b_neg;
      break;
    case 1:
      r_neg = a_neg != b_neg;
      break;
    default:
      r_neg = a_neg && b_neg;
      break;
  }
  const int64_t ea = a1->length ? a1->exponent : 0, eb = b1->length ? b1->exponent : 0;
  int64_t width = std::max(ea, eb);
  // Above its width the result merely repeats its sign. An and that is not negative cannot reach
  // above a non-negative operand, so a huge negative partner does not enlarge the buffer.
  if (operation == 2 && !r_neg) {
    if (!a_neg && !b_neg) {
      width = std::min(ea, eb);
    } else {
      width = a_neg ? eb : ea;
    }
  }
  const uint32_t n = uint32_t(std::max<int64_t>(1, (width + 31) / 32));
  limbs::scratch buffer(ctx);
  limb* t = buffer.allocate(n);
  if (!t) {
    set_nan(r);
    return bignum_memory_error;
  }
  const limb ma = a_neg ? ~limb(0) : 0, mb = b_neg ? ~limb(0) : 0, mr = r_neg ? ~limb(0) : 0;
  auto integer_limb = [](const bignum* x, uint32_t i) -> limb {
    if (x->length == 0) return 0;
    return limb(bits_at(x->limbs, x->length, int64_t(x->length) * 32 - x->exponent + int64_t(i) * 32));
  };
  for (uint32_t i = 0; i < n; ++i) {
    const limb x = integer_limb(a1, i) ^ ma, y = integer_limb(b1, i) ^ mb;
    limb v;
    switch (operation) {
      case 0:
        v = x | y;
        break;
      case 1:
        v = x ^ y;
        break;
      default:
        v = x & y;
        break;
    }
    // A negative result is stored complemented, which is its magnitude minus one, and the final
    // step adds the one back: -4 ^ 1 leaves 2 here and ends as -3.
    t[i] = v ^ mr;
  }
  // n limbs read as an integer are 0.limbs x 2^(32n), hence the exponent passed here.
  int status = bignum_install(r, buffer.release(), n, 0, int64_t(n) * 32, bignum_prec_inf, bignum_flags_widest);
  if (status) return status;
  if (r_neg) {
    status = add_i64(r, r, 1, bignum_prec_inf, bignum_flags_widest);
    if (!r->is_nan()) r->sign = 1;
  }
  return status;
}

}  // namespace vjs
