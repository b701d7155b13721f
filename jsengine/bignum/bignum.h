#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"

// Arbitrary-precision binary floating numbers: the values of BigInt (used at
// infinite precision) and BigFloat. A number is sign x f x 2^exponent with the
// mantissa f in [1/2, 1) held in 32-bit limbs, least significant first. Every
// operation takes the result first, then operands, precision and flags, and
// returns status bits; the result may alias an operand.
namespace vjs {

using limb = uint32_t;
using double_limb = uint64_t;
inline constexpr int limb_bits = 32;

inline constexpr uint32_t bignum_prec_max = 0x3FFFFFFE;
inline constexpr uint32_t bignum_prec_inf = 0x3FFFFFFF;

// Exponent markers of the special values (which have no limbs).
inline constexpr int32_t bignum_exp_zero = INT32_MIN;
inline constexpr int32_t bignum_exp_inf = 0x7FFFFFFE;
inline constexpr int32_t bignum_exp_nan = 0x7FFFFFFF;

// Rounding modes (bits 0-2 of the flags).
enum bignum_rounding : uint32_t {
  bignum_rndn = 0,   // nearest, ties to even
  bignum_rndz = 1,   // toward zero
  bignum_rndd = 2,   // toward minus infinity
  bignum_rndu = 3,   // toward plus infinity
  bignum_rndna = 4,  // nearest, ties away from zero
  bignum_rnda = 5,   // away from zero
  bignum_rndf = 6,   // faithful
};

inline constexpr uint32_t bignum_rounding_mask = 7;
inline constexpr uint32_t bignum_flag_subnormal = 0x8;
inline constexpr uint32_t bignum_flag_radix_point = 0x10;  // precision counts bits after the point
inline constexpr uint32_t bignum_flag_script_pow = 0x10000;
inline constexpr int bignum_exp_bits_min = 3;
inline constexpr int bignum_exp_bits_max = 30;

// The exponent-bits field of the flags for `bits` exponent bits (3..30).
constexpr uint32_t bignum_exp_bits_flag(int bits) {
  return (bits == bignum_exp_bits_max ? 63u : uint32_t(bignum_exp_bits_max - 1 - bits)) << 5;
}
constexpr int bignum_exp_bits(uint32_t flags) {
  const uint32_t v = (flags >> 5) & 0x3F;
  return v == 63 ? bignum_exp_bits_max : int(bignum_exp_bits_max - 1 - v);
}

inline constexpr uint32_t bignum_flags_double = 0x248;   // RNDN, subnormal, 11 exponent bits
inline constexpr uint32_t bignum_flags_widest = 0x7E0;   // RNDN, 30 exponent bits
inline constexpr uint32_t bignum_flags_bigfloat_default = 0x1C8;
inline constexpr uint32_t bignum_prec_bigfloat_default = 113;

// Status bits, ORed over an operation.
enum bignum_status : int {
  bignum_invalid_op = 1,
  bignum_divide_by_zero = 2,
  bignum_overflow = 4,
  bignum_underflow = 8,
  bignum_inexact = 16,
  bignum_memory_error = 32,
};

struct ntt_state;
struct bignum_context;

struct bignum {
  bignum_context* context;
  int32_t sign;      // 0 positive, 1 negative
  int32_t exponent;  // binary exponent or a special marker
  uint32_t length;   // limbs
  limb* limbs;

  bool is_nan() const { return exponent == bignum_exp_nan; }
  bool is_inf() const { return exponent == bignum_exp_inf; }
  bool is_zero() const { return exponent == bignum_exp_zero; }
  bool is_finite() const { return length != 0 || is_zero(); }

  // A new number is +0.
  static void init(bignum_context* ctx, bignum* r);
  // Frees the limbs through the context hook.
  static void destroy(bignum* r);

  // Reallocates the limbs; -1 when a non-empty allocation fails (old limbs kept).
  [[nodiscard]] static int resize(bignum* r, uint32_t count);
  static int set_u64(bignum* r, uint64_t v);
  static int set_i64(bignum* r, int64_t v);
  static void set_nan(bignum* r);
  static void set_zero(bignum* r, int sign);
  static void set_inf(bignum* r, int sign);
  static int set(bignum* r, const bignum* a);
  // r takes a's record; a becomes +0 without limbs.
  static void move(bignum* r, bignum* a);
  static int set_overflow(bignum* r, int sign, uint32_t prec, uint32_t flags);

  static int round(bignum* r, uint32_t prec, uint32_t flags);
  static int normalize_and_round(bignum* r, uint32_t prec, uint32_t flags);
  static bool can_round(const bignum* r, int64_t prec, uint32_t rounding, int64_t k);

  static int cmp_magnitude(const bignum* a, const bignum* b);
  static int cmp(const bignum* a, const bignum* b);  // 2 when unordered
  static int cmp_ordered(const bignum* a, const bignum* b);

  static int add(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags);
  static int sub(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags);
  static int mul(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags);
  static int add_i64(bignum* r, const bignum* a, int64_t b, uint32_t prec, uint32_t flags);
  static int mul_u64(bignum* r, const bignum* a, uint64_t b, uint32_t prec, uint32_t flags);
  static int mul_i64(bignum* r, const bignum* a, int64_t b, uint32_t prec, uint32_t flags);
  static int mul_2exp(bignum* r, int64_t e, uint32_t prec, uint32_t flags);
  static int pow_u32(bignum* r, const bignum* a, uint32_t n, uint32_t prec, uint32_t flags);
  static int pow_u32_u32(bignum* r, uint32_t a, uint32_t n, uint32_t prec, uint32_t flags);
  static int32_t lowest_bit_exponent(const bignum* a);
  static bool is_integer(const bignum* a);

  static int set_float64(bignum* r, double d);
  static int get_float64(double* out, const bignum* a);
  static int get_int32(int32_t* out, const bignum* a, int modulo);
  static int get_int64(int64_t* out, const bignum* a, int modulo);
  static int get_uint64(uint64_t* out, const bignum* a);
  // Two's complement bitwise operation on integers: 0 or, 1 xor, 2 and.
  static int logic_op(bignum* r, const bignum* a, const bignum* b, int operation);

  // Division and roots.
  static int div(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags);
  static int divrem(bignum* q, bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags,
                    uint32_t quotient_mode);
  static int rem(bignum* r, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags, uint32_t quotient_mode);
  static int divrem_unsigned(bignum* q, bignum* r, const bignum* a, const bignum* b);
  static int sqrt(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int sqrtrem(bignum* r, bignum* remainder, const bignum* a);

  // Elementary functions and constants (finite precision).
  using ziv_function = int (*)(bignum* r, const bignum* a, int64_t prec, void* opaque);
  static int ziv_round(bignum* r, const bignum* a, uint32_t prec, uint32_t flags, ziv_function f, void* opaque);
  static int add_epsilon(bignum* r, const bignum* a, int64_t e, int sign, uint32_t prec, uint32_t flags);
  static int exp(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int log(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int pow(bignum* r, const bignum* x, const bignum* y, uint32_t prec, uint32_t flags);
  static int sin(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int cos(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int tan(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int atan(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int atan2(bignum* r, const bignum* y, const bignum* x, uint32_t prec, uint32_t flags);
  static int asin(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int acos(bignum* r, const bignum* a, uint32_t prec, uint32_t flags);
  static int const_pi(bignum* r, uint32_t prec, uint32_t flags);
  static int const_log2(bignum* r, uint32_t prec, uint32_t flags);

  // Text (see bignum_text.cpp). `decimal` selects the decimal numbers of bigdec.h.
  static int parse(bignum* r, int64_t* exponent_out, const char* text, const char** end, int radix, uint32_t prec,
                   uint32_t flags, bool decimal);
  // Returns a NUL-terminated string allocated through the context hook (free it
  // with `free_text`), or null on memory failure.
  static char* format(const bignum* a, int radix, int64_t prec, uint32_t flags, bool decimal, size_t* length = nullptr);
  static void free_text(bignum_context* ctx, char* text);
  static int mul_pow_radix(bignum* r, const bignum* t, int radix, int64_t e, uint32_t prec, uint32_t flags);
};

// Flags of bignum::parse, above the rounding flags.
inline constexpr uint32_t bignum_parse_no_hex = 0x10000;
inline constexpr uint32_t bignum_parse_bin_oct = 0x20000;
inline constexpr uint32_t bignum_parse_no_words = 0x40000;
inline constexpr uint32_t bignum_parse_int_exponent = 0x80000;

// Flags of bignum::format, above the rounding mode.
inline constexpr uint32_t bignum_format_fixed = 0;
inline constexpr uint32_t bignum_format_fraction = 0x10000;
inline constexpr uint32_t bignum_format_free = 0x20000;
inline constexpr uint32_t bignum_format_free_min = 0x30000;
inline constexpr uint32_t bignum_format_mask = 0x30000;
inline constexpr uint32_t bignum_format_force_exp = 0x100000;
inline constexpr uint32_t bignum_format_prefix = 0x200000;
inline constexpr uint32_t bignum_format_script = 0x400000;

struct bignum_const_cache {
  bignum value;
  uint32_t precision;  // 0 when empty
};

// Allocator and caches shared by the numbers of one runtime.
struct bignum_context {
  void* realloc_opaque;
  // Reallocates `block` to `size` bytes; size 0 frees and returns null.
  void* (*realloc_func)(void* opaque, void* block, size_t size);
  bignum_const_cache log2_cache;
  bignum_const_cache pi_cache;
  ntt_state* ntt;  // null until the first transform multiplication

  void* alloc(size_t size) { return realloc_func(realloc_opaque, nullptr, size); }
  void* realloc(void* block, size_t size) { return realloc_func(realloc_opaque, block, size); }
  void free(void* block) {
    if (block) realloc_func(realloc_opaque, block, 0);
  }
};

// Sets up a context over a reallocation hook; ending it frees the transform
// state and empties the constant caches.
void init_bignum_context(bignum_context* ctx, void* opaque, void* (*realloc_func)(void*, void*, size_t));
void end_bignum_context(bignum_context* ctx);

// A temporary number that frees itself.
struct bignum_temp {
  bignum n;
  explicit bignum_temp(bignum_context* ctx) { bignum::init(ctx, &n); }
  ~bignum_temp() { bignum::destroy(&n); }
  bignum_temp(const bignum_temp&) = delete;
  bignum_temp& operator=(const bignum_temp&) = delete;
  bignum* operator->() { return &n; }
  bignum* get() { return &n; }
  operator bignum*() { return &n; }
};

// Heap record of tags 13-15: one number with a reference count.
struct JSBigNumber {
  int32_t ref_count;
  bignum number;
};

// The runtime's context: reallocation through the runtime.
void init_bignum_context(bignum_context* ctx, JSRuntime* rt);
// Frees the limb array through the number's context.
void free_bignum_limbs(bignum* number);

// floor(sqrt(v)).
uint32_t isqrt32(uint32_t v);

}  // namespace vjs
