/*
 * Exercises the arbitrary-precision number core directly, below the script engine, from rounding
 * and special values through division, products and text to decimal arithmetic and elementary
 * functions. Operands are set exactly and passed to static functions with a precision, in bits or
 * for bigdec in decimal digits, and a flags word that carries the rounding mode; the tests then
 * compare the result and often the returned status. Some write exponent and limbs by hand to reach
 * the edges. Numbers are local to a test body, so their limbs are freed before the fixture's
 * teardown counts live blocks.
 */
#include "jsengine/bignum/bignum.h"

#include <cmath>
#include <string>

#include "tests/jsengine/bignum/bignum_fixture.h"
#include "jsengine/bignum/bigdec.h"

namespace vjs::testing {
namespace {

// The exponent range for tests that are not about range. A rounding mode is or-ed in; with none
// added the result rounds to nearest, ties to even.
constexpr uint32_t wide = bignum_flags_widest;
constexpr uint32_t int_flags = bignum_flags_widest;

class bignum_test : public bignum_fixture {
 protected:
  // Parses text in radix 0 (auto) at `prec` bits, expecting `status`.
  void parse(bignum* r, const char* text, uint32_t prec = 200, uint32_t flags = wide, int radix = 0,
             bool decimal = false) {
    // The status is stored and not checked here, so a test that cares must read last_status before
    // it parses again.
    last_status = bignum::parse(r, nullptr, text, nullptr, radix, prec, flags, decimal);
  }
  std::string text(const bignum* a, int radix, int64_t prec, uint32_t flags, bool decimal = false) {
    // The text is a block from the context's allocator. It is copied and then freed through the
    // same context, or teardown would count it as a leak. A null becomes a marker that matches no
    // expected text.
    char* s = bignum::format(a, radix, prec, flags, decimal);
    if (!s) return "<null>";
    std::string out(s);
    bignum::free_text(&ctx, s);
    return out;
  }
  // Asking for zero digits after the point prints an integer in full, without an exponent.
  std::string integer(const bignum* a, int radix = 10) { return text(a, radix, 0, bignum_format_fraction); }
  // For numbers made by a decimal parse or a bigdec call only: their exponent counts decimal
  // digits, so reading them as binary would give another value.
  std::string decimal(const bignum* a) { return text(a, 10, 0, bignum_format_free, true); }
  int last_status = 0;
};

TEST_F(bignum_test, exact_cancellation_gives_a_signed_zero_by_mode) {
  number one(&ctx), r(&ctx), minus_zero(&ctx);
  set(one, 1);
  // Relies on the modes being consecutive numbers from 0 to bignum_rndf. 1 - 1 is exact, so the
  // status stays 0, and the zero is negative only when rounding down.
  for (uint32_t mode = 0; mode <= bignum_rndf; ++mode) {
    EXPECT_EQ(bignum::sub(r, one, one, 53, wide | mode), 0);
    EXPECT_TRUE(r->is_zero());
    EXPECT_EQ(r->sign, mode == bignum_rndd ? 1 : 0) << "mode " << mode;
  }
  set(minus_zero, -0.0);
  // Both operands agree on the sign, so the sum stays -0 in the same mode that gives +0 for 1 - 1.
  EXPECT_EQ(bignum::add(r, minus_zero, minus_zero, 53, wide), 0);
  EXPECT_TRUE(r->is_zero() && r->sign == 1);
}

TEST_F(bignum_test, ties_round_to_even_or_away_by_mode) {
  // 1 + 2^-53 (exactly half an ulp at 53 bits) and 1 + 3 x 2^-53.
  number a(&ctx), r(&ctx);
  struct tie_case {
    double low_bits;  // multiple of 2^-53 added to 1
    uint32_t mode;
    double expected;
    int status;
  };
  // Just above 1 the 53-bit numbers are 2^-52 apart. 1 + 2^-53 is a tie between 1, which is even,
  // and 1 + 2^-52, so only the modes that go up or away leave 1. 1 + 3 x 2^-53 is a tie between 1
  // + 2^-52 and 1 + 2^-51, and there the even one is the upper.
  const tie_case cases[] = {
      {1, bignum_rndn, 1.0, bignum_inexact},
      {1, bignum_rndna, 1.0 + 0x1p-52, bignum_inexact},
      {3, bignum_rndn, 1.0 + 0x1p-51, bignum_inexact},
      {1, bignum_rndz, 1.0, bignum_inexact},
      {1, bignum_rndu, 1.0 + 0x1p-52, bignum_inexact},
      {1, bignum_rnda, 1.0 + 0x1p-52, bignum_inexact},
  };
  for (const tie_case& c : cases) {
    number one(&ctx), small(&ctx);
    set(one, 1);
    set(small, c.low_bits * 0x1p-53);
    // Infinite precision keeps the low bit, so the round call below does the only rounding. A
    // 53-bit add would have settled the tie already.
    ASSERT_EQ(bignum::add(a, one, small, bignum_prec_inf, wide), 0);
    ASSERT_EQ(bignum::set(r, a), 0);
    EXPECT_EQ(bignum::round(r, 53, wide | c.mode), c.status);
    EXPECT_EQ(get(r), c.expected) << "mode " << c.mode << " low " << c.low_bits;
  }
}

TEST_F(bignum_test, overflow_underflow_and_subnormals_follow_the_flags) {
  const uint32_t fifteen = bignum_exp_bits_flag(15);  // e_max 16384, e_min -16381
  number a(&ctx), r(&ctx);
  // Overflow: the largest finite number in RNDZ, infinity in RNDN.
  set(a, 1);
  // A number is a fraction from 1/2 up to 1 times 2^exponent, so 1 has exponent 1, and writing
  // 16385 turns it into 2^16384, one exponent past e_max.
  a->exponent = 16385;
  // round works in place, so r is copied afresh from a before each call.
  ASSERT_EQ(bignum::set(r, a), 0);
  EXPECT_EQ(bignum::round(r, 53, fifteen | bignum_rndz), bignum_overflow | bignum_inexact);
  EXPECT_EQ(r->exponent, 16384);
  // Limbs run from low to high. The 53 one bits fill the upper limb and the top 21 bits of the
  // lower one, leaving 11 zeros: 0xFFFFF800.
  ASSERT_EQ(r->length, 2u);
  EXPECT_EQ(r->limbs[1], 0xFFFFFFFFu);
  EXPECT_EQ(r->limbs[0], 0xFFFFF800u);
  ASSERT_EQ(bignum::set(r, a), 0);
  EXPECT_EQ(bignum::round(r, 53, fifteen | bignum_rndn), bignum_overflow | bignum_inexact);
  EXPECT_TRUE(r->is_inf());
  // Subnormal: exponent e_min - 5 keeps precision - 5 bits.
  set(a, 1.0 + 0x1p-47);  // 48 significant bits: exact after losing 5 of 53
  a->exponent = -16381 - 5;
  ASSERT_EQ(bignum::set(r, a), 0);
  // Being tiny is not enough for underflow: all 48 bits fit, nothing is lost and the status is 0.
  EXPECT_EQ(bignum::round(r, 53, fifteen | bignum_flag_subnormal), 0);
  set(a, 1.0 + 0x1p-52);  // 53 bits: inexact
  a->exponent = -16381 - 5;
  ASSERT_EQ(bignum::set(r, a), 0);
  // Only 48 bits are kept at this exponent, so the last of the 53 falls away, and underflow comes
  // together with inexact.
  EXPECT_EQ(bignum::round(r, 53, fifteen | bignum_flag_subnormal), bignum_underflow | bignum_inexact);
  // Without the subnormal flag a tiny result flushes to zero.
  ASSERT_EQ(bignum::set(r, a), 0);
  EXPECT_EQ(bignum::round(r, 53, fifteen), bignum_underflow | bignum_inexact);
  EXPECT_TRUE(r->is_zero());
}

TEST_F(bignum_test, comparisons_order_specials) {
  number nan(&ctx), one(&ctx), pz(&ctx), mz(&ctx);
  bignum::set_nan(nan);
  set(one, 1);
  set(pz, 0.0);
  set(mz, -0.0);
  // 2 is the answer for unordered operands. cmp_ordered instead places every pair used here: NaN
  // equals itself and lies above 1, and -0 lies below +0, which cmp treats as equal.
  EXPECT_EQ(bignum::cmp(nan, one), 2);
  EXPECT_EQ(bignum::cmp(pz, mz), 0);
  EXPECT_EQ(bignum::cmp_ordered(nan, nan), 0);
  EXPECT_EQ(bignum::cmp_ordered(mz, pz), -1);
  EXPECT_EQ(bignum::cmp_ordered(nan, one), 1);
}

TEST_F(bignum_test, doubles_round_trip_and_round_at_the_subnormal_edge) {
  number a(&ctx);
  // Takes in the smallest subnormal, the smallest normal, the largest finite double and infinity.
  // signbit is compared apart from the value because -0 == 0 would hide a lost sign.
  for (double d : {1.0, -2.5, 0x1p-1074, 0x1.fffffffffffffp+1023, 0x1p-1022, 3e-310, -0.0, double(INFINITY)}) {
    set(a, d);
    double back;
    EXPECT_EQ(bignum::get_float64(&back, a), 0) << d;
    EXPECT_EQ(std::signbit(back), std::signbit(d));
    EXPECT_EQ(back, d);
  }
  set(a, 0x1p-1074);
  a->exponent -= 1;  // 2^-1075: half the smallest subnormal
  double back;
  // 2^-1075 is a tie between 0 and 2^-1074, and the even choice is 0.
  EXPECT_EQ(bignum::get_float64(&back, a), bignum_underflow | bignum_inexact);
  EXPECT_EQ(back, 0.0);
  number one(&ctx), tiny(&ctx);
  set(one, 1);
  set(tiny, 0x1p-53);
  ASSERT_EQ(bignum::add(a, one, tiny, bignum_prec_inf, wide), 0);
  // a holds 54 significant bits, one more than a double, so the conversion itself must round the
  // tie down to 1.
  EXPECT_EQ(bignum::get_float64(&back, a), bignum_inexact);
  EXPECT_EQ(back, 1.0);
}

TEST_F(bignum_test, machine_integers_saturate_or_wrap) {
  number a(&ctx);
  int32_t v32;
  ASSERT_EQ(bignum::set_i64(a, -2147483648LL), 0);
  EXPECT_EQ(bignum::get_int32(&v32, a, 0), 0);
  EXPECT_EQ(v32, INT32_MIN);
  ASSERT_EQ(bignum::set_i64(a, -2147483649LL), 0);
  // With a last argument of 0 an out-of-range value saturates at the nearer limit and returns 1.
  // With 1 it wraps modulo 2^32 and returns 0, as 2^32 + 5 does below.
  EXPECT_EQ(bignum::get_int32(&v32, a, 0), 1);
  EXPECT_EQ(v32, INT32_MIN);
  ASSERT_EQ(bignum::set_i64(a, (1LL << 32) + 5), 0);
  EXPECT_EQ(bignum::get_int32(&v32, a, 1), 0);
  EXPECT_EQ(v32, 5);
  int64_t v64;
  ASSERT_EQ(bignum::set_i64(a, INT64_MIN), 0);
  EXPECT_EQ(bignum::get_int64(&v64, a, 0), 0);
  EXPECT_EQ(v64, INT64_MIN);
  uint64_t u64;
  ASSERT_EQ(bignum::set_i64(a, -1), 0);
  // An unsigned target has no room for -1, so it saturates at 0 and reports it.
  EXPECT_EQ(bignum::get_uint64(&u64, a), 1);
  EXPECT_EQ(u64, 0u);
  struct lowest_case {
    double value;
    int32_t expected;
  };
  // The exponent of the lowest set bit: 8 is 2^3, 0.5 is 2^-1, and 3 is binary 11, whose lowest
  // bit is 2^0.
  for (const lowest_case& c : {lowest_case{8, 3}, {1, 0}, {0.5, -1}, {3, 0}}) {
    set(a, c.value);
    EXPECT_EQ(bignum::lowest_bit_exponent(a), c.expected) << c.value;
  }
}

TEST_F(bignum_test, bitwise_operations_on_small_integers) {
  struct logic_case {
    int64_t a, b;
    int operation;
    int64_t expected;
  };
  // Operation 0 is or, 1 is xor and 2 is and. Negative operands act as two's complement with
  // endless sign bits: -6 is ...1010 and -3 is ...1101, so their and is ...1000, which is -8.
  const logic_case cases[] = {{-1, 5, 2, 5}, {-4, 1, 0, -3}, {-1, -1, 1, 0}, {-6, -3, 2, -8}, {12, 10, 1, 6}};
  number a(&ctx), b(&ctx), r(&ctx);
  for (const logic_case& c : cases) {
    ASSERT_EQ(bignum::set_i64(a, c.a), 0);
    ASSERT_EQ(bignum::set_i64(b, c.b), 0);
    ASSERT_EQ(bignum::logic_op(r, a, b, c.operation), 0);
    int64_t v;
    ASSERT_EQ(bignum::get_int64(&v, r, 0), 0);
    EXPECT_EQ(v, c.expected) << c.a << " op" << c.operation << " " << c.b;
  }
}

TEST_F(bignum_test, integer_division_rounds_the_quotient_by_mode) {
  struct divrem_case {
    int64_t a, b;
    uint32_t mode;
    int64_t q, r;
  };
  // In each row a = q x b + r, so a quotient rounded up leaves a negative remainder: 7 = 4 x 2 -
  // 1. 3.5 and 2.5 are ties, which the even rule sends to 4 and 2. Mode 6 is Euclidean division,
  // where the remainder is not negative whatever the signs: -7 = 4 x -2 + 1 and 7 = -3 x -2 + 1.
  const divrem_case cases[] = {
      {7, 2, bignum_rndz, 3, 1},   {7, 2, bignum_rndd, 3, 1},    {7, 2, bignum_rndu, 4, -1},
      {7, 2, bignum_rndn, 4, -1},  {7, 2, bignum_rndna, 4, -1},  {-7, 2, bignum_rndz, -3, -1},
      {-7, 2, bignum_rndd, -4, 1}, {-7, 2, 6, -4, 1},            {5, 2, bignum_rndn, 2, 1},
      {-7, -2, 6, 4, 1},           {7, -2, 6, -3, 1},            {6, 3, bignum_rndu, 2, 0},
  };
  number a(&ctx), b(&ctx), q(&ctx), r(&ctx);
  for (const divrem_case& c : cases) {
    ASSERT_EQ(bignum::set_i64(a, c.a), 0);
    ASSERT_EQ(bignum::set_i64(b, c.b), 0);
    // The quotient's rounding mode is an argument of its own, apart from the flags word, and
    // infinite precision keeps the remainder exact.
    ASSERT_EQ(bignum::divrem(q, r, a, b, bignum_prec_inf, int_flags, c.mode), 0);
    int64_t qv, rv;
    ASSERT_EQ(bignum::get_int64(&qv, q, 0), 0);
    ASSERT_EQ(bignum::get_int64(&rv, r, 0), 0);
    EXPECT_EQ(qv, c.q) << c.a << " / " << c.b << " mode " << c.mode;
    EXPECT_EQ(rv, c.r) << c.a << " / " << c.b << " mode " << c.mode;
  }
}

TEST_F(bignum_test, division_and_roots_of_special_values) {
  number a(&ctx), b(&ctx), r(&ctx), rem(&ctx);
  set(a, 1);
  set(b, 0.0);
  EXPECT_EQ(bignum::div(r, a, b, 53, wide), bignum_divide_by_zero);
  EXPECT_TRUE(r->is_inf() && !r->sign);
  set(a, 0.0);
  // b is still zero, so this is 0 / 0: it has no meaningful value, hence NaN and an invalid
  // operation where 1 / 0 gave a signed infinity.
  EXPECT_EQ(bignum::div(r, a, b, 53, wide), bignum_invalid_op);
  EXPECT_TRUE(r->is_nan());
  set(a, 1);
  set(b, 3);
  EXPECT_EQ(bignum::div(r, a, b, 53, wide | bignum_rndu), bignum_inexact);
  // The double nearest to one third lies just below it, so rounding up has to give the next
  // double.
  EXPECT_EQ(get(r), std::nextafter(1.0 / 3, 1.0));
  set(a, 2);
  EXPECT_EQ(bignum::sqrt(r, a, 53, wide), bignum_inexact);
  EXPECT_EQ(get(r), std::sqrt(2.0));
  set(a, -0.0);
  // By the IEEE rule the root of -0 is -0, while other negative operands are invalid.
  EXPECT_EQ(bignum::sqrt(r, a, 53, wide), 0);
  EXPECT_TRUE(r->is_zero() && r->sign);
  struct root_case {
    int64_t value, root, remainder;
    int status;
  };
  // The root is rounded down and the remainder makes up the difference: 15 = 3 x 3 + 6. A nonzero
  // remainder is what sets inexact.
  for (const root_case& c : {root_case{15, 3, 6, bignum_inexact}, {16, 4, 0, 0}}) {
    ASSERT_EQ(bignum::set_i64(a, c.value), 0);
    EXPECT_EQ(bignum::sqrtrem(r, rem, a), c.status);
    EXPECT_EQ(integer(r), std::to_string(c.root));
    EXPECT_EQ(integer(rem), std::to_string(c.remainder));
  }
  ASSERT_EQ(bignum::set_i64(a, -1), 0);
  EXPECT_EQ(bignum::sqrtrem(r, rem, a), bignum_invalid_op);
  // 65536^2 is 2^32, one more than this argument, so a root that was rounded up would show here.
  EXPECT_EQ(isqrt32(0xFFFFFFFFu), 65535u);
  EXPECT_EQ(isqrt32(15), 3u);
}

TEST_F(bignum_test, transform_and_schoolbook_products_agree) {
  number a(&ctx), b(&ctx), r1(&ctx), r2(&ctx);
  // 99 x 1000 limbs multiplies by schoolbook, 100 x 1000 by the transform:
  // compare a x (b with one more limb) computed both ways.
  ASSERT_EQ(bignum::resize(a, 1000), 0);
  ASSERT_EQ(bignum::resize(b, 100), 0);
  // The or sets both end bits of each limb. The top bit of the highest limb must be set in a
  // normalized number, and the bottom bit keeps the lowest limb from being zero.
  for (uint32_t i = 0; i < 1000; ++i) a->limbs[i] = 0x9E3779B9u * (i + 1) | 0x80000001u;
  for (uint32_t i = 0; i < 100; ++i) b->limbs[i] = 0x7F4A7C15u * (i + 3) | 0x80000001u;
  // 32 bits for each of 1000 limbs, which makes the number an integer; b below gets 100 x 32.
  a->exponent = 32000;
  b->exponent = 3200;
  ASSERT_EQ(bignum::mul(r1, a, b, bignum_prec_inf, wide), 0);
  // The same product split as a x (high 99 limbs) + a x (low limb).
  number high(&ctx), low(&ctx), p1(&ctx), p2(&ctx);
  ASSERT_EQ(bignum::set(high, b), 0);
  // Cutting toward zero drops exactly the lowest limb, and the subtraction below recovers it
  // without loss. high then has 99 limbs and low has one, so both partial products stay under the
  // transform's threshold.
  ASSERT_EQ(bignum::round(high, 99 * 32, wide | bignum_rndz), bignum_inexact);
  ASSERT_EQ(bignum::sub(low, b, high, bignum_prec_inf, wide), 0);
  ASSERT_EQ(bignum::mul(p1, a, high, bignum_prec_inf, wide), 0);
  ASSERT_EQ(bignum::mul(p2, a, low, bignum_prec_inf, wide), 0);
  ASSERT_EQ(bignum::add(r2, p1, p2, bignum_prec_inf, wide), 0);
  EXPECT_EQ(bignum::cmp(r1, r2), 0);
}

TEST_F(bignum_test, products_beyond_the_largest_transform_fail_as_memory_errors) {
  number a(&ctx), r(&ctx);
  const uint32_t n = 1u << 21;  // 2^27 bits per operand: beyond 2^20 points
  ASSERT_EQ(bignum::resize(a, n), 0);
  for (uint32_t i = 0; i < n; ++i) a->limbs[i] = 0xFFFFFFFFu;
  // The cast comes first, and 2^21 x 32 = 2^26 fits an int32_t.
  a->exponent = int32_t(n) * 32;
  // A product too large for the transform is reported the same way as a failed allocation, with
  // NaN as the result and no partial digits.
  EXPECT_EQ(bignum::mul(r, a, a, bignum_prec_inf, wide), bignum_memory_error);
  EXPECT_TRUE(r->is_nan());
}

TEST_F(bignum_test, failed_allocations_give_nan_and_a_memory_error) {
  number a(&ctx), b(&ctx), r(&ctx);
  ASSERT_EQ(bignum::set_i64(a, 123456789123LL), 0);
  ASSERT_EQ(bignum::set_i64(b, 987654321987LL), 0);
  // Zero makes the next request for memory fail, so the operands get their limbs beforehand. Frees
  // still go through, as the hook handles size 0 before it looks at the limit.
  allocator.fail_after = 0;
  EXPECT_EQ(bignum::mul(r, a, b, bignum_prec_inf, wide), bignum_memory_error);
  EXPECT_TRUE(r->is_nan());
  EXPECT_EQ(bignum::div(r, a, b, 100, wide), bignum_memory_error);
  allocator.fail_after = -1;
}

TEST_F(bignum_test, parsing_text_in_any_radix) {
  struct parse_case {
    const char* text;
    int radix;
    uint32_t flags;
    const char* expected;  // free-minimal radix-10 text at 53 bits
    int status;
  };
  // An exponent without digits is left unread, so 1e and 1e+ give 1, but a prefix or a point with
  // no digits at all gives NaN. 0b101 without the binary flag stops after its 0. An @ exponent
  // counts powers of the radix, so 1@2 in radix 7 is 49. Inexact depends on fitting 53 bits: -1.25
  // does, 0.1 does not.
  const parse_case cases[] = {
      {"0x1p4", 16, 0, "16", 0},
      {"0x", 16, 0, "NaN", 0},
      {"1e", 10, 0, "1", 0},
      {"1e+", 10, 0, "1", 0},
      {".5", 10, 0, "0.5", 0},
      {".", 10, 0, "NaN", 0},
      {"5.", 10, 0, "5", 0},
      {"0.005", 10, 0, "0.005", bignum_inexact},
      {"1e2147483647", 10, 0, "Inf", bignum_overflow | bignum_inexact},
      {"1e-2147483647", 10, 0, "0", bignum_underflow | bignum_inexact},
      {"NaN", 10, 0, "NaN", 0},
      {"Infinity", 10, 0, "Inf", 0},
      {"-inf", 10, 0, "-Inf", 0},
      {"inf", 10, bignum_parse_no_words, "NaN", 0},
      {"0b101", 0, bignum_parse_bin_oct, "5", 0},
      {"0b101", 0, 0, "0", 0},
      {"0o17", 0, bignum_parse_bin_oct, "15", 0},
      {"zz", 36, 0, "1295", 0},
      {"-12.5e-1", 10, 0, "-1.25", 0},
      {"1@2", 7, 0, "49", 0},
      {"0.1", 10, 0, "0.1", bignum_inexact},
  };
  number r(&ctx);
  for (const parse_case& c : cases) {
    SCOPED_TRACE(c.text);
    parse(r, c.text, 53, wide | c.flags, c.radix);
    EXPECT_EQ(last_status, c.status);
    EXPECT_EQ(text(r, 10, 53, bignum_format_free_min), c.expected);
  }
}

TEST_F(bignum_test, formatting_in_every_form) {
  struct format_case {
    const char* value;  // parsed at 53 bits
    int radix;
    int64_t prec;
    uint32_t flags;
    const char* expected;
  };
  // prec means digits after the point in the fraction form, significant digits in the fixed form
  // and bits in the free forms, so zero with 3 prints as 0.000 and 0.00. Free decimal text turns
  // to an exponent at 1e21 and at 1e-7, while 1e20 and 0.000001 stay plain. The script flag adds
  // the plus sign and writes Infinity in full.
  const format_case cases[] = {
      {"255", 16, 53, bignum_format_free_min | bignum_format_prefix, "0xff"},
      {"0.1", 10, 53, bignum_format_free_min, "0.1"},
      {"1e21", 10, 53, bignum_format_free_min | bignum_format_script, "1e+21"},
      {"1e21", 10, 53, bignum_format_free_min, "1e21"},
      {"1e20", 10, 53, bignum_format_free_min, "100000000000000000000"},
      {"0.000001", 10, 53, bignum_format_free_min, "0.000001"},
      {"0.0000001", 10, 53, bignum_format_free_min, "1e-7"},
      {"0", 10, 3, bignum_format_fraction, "0.000"},
      {"0", 10, 3, bignum_format_fixed, "0.00"},
      {"0x1p100", 2, 53, bignum_format_free_min | bignum_format_force_exp | bignum_format_script, "1p+100"},
      {"-1234.5", 10, 2, bignum_format_fraction, "-1234.50"},
      {"1234.5", 10, 3, bignum_format_fixed, "1.23e3"},
      {"0.5", 10, 0, bignum_format_fraction | bignum_rndna, "1"},
      {"-Infinity", 10, 53, bignum_format_free | bignum_format_script, "-Infinity"},
      {"123456789", 36, 0, bignum_format_fraction, "21i3v9"},
      {"0.75", 2, 53, bignum_format_free, "0.11"},
  };
  number a(&ctx);
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.value);
    parse(a, c.value, 53, wide);
    EXPECT_EQ(text(a, c.radix, c.prec, c.flags), c.expected);
  }
  // 1/3 with five fraction digits.
  number one(&ctx), three(&ctx);
  set(one, 1);
  set(three, 3);
  ASSERT_EQ(bignum::div(a, one, three, 53, wide), bignum_inexact);
  EXPECT_EQ(text(a, 10, 5, bignum_format_fraction), "0.33333");
}

// The shortest text of a number reads back to the same number in every radix,
// exponent included: "e" up to radix 10 (also read there), "p" for powers of
// two up to 16, "@" above.
TEST_F(bignum_test, free_text_reads_back_in_every_radix) {
  const char* const values[] = {"1.5e40", "-1.5e-40", "0.1", "123456789e100", "13400000001030234417548"};
  number a(&ctx), back(&ctx);
  for (const char* value : values) {
    // The value is rounded to 53 bits here, once. The text need only single out that number among
    // 53-bit ones, not repeat the digits given.
    parse(a, value, 53, wide, 10);
    for (int radix = 2; radix <= 36; ++radix) {
      const std::string written = text(a, radix, 53, bignum_format_free_min);
      SCOPED_TRACE(std::string(value) + " in radix " + std::to_string(radix) + ": " + written);
      // In high radixes letters are digits, so text that begins like inf, nan or 0x must be read
      // as digits and not as a word or a prefix.
      parse(back, written.c_str(), 53, wide | bignum_parse_no_hex | bignum_parse_no_words, radix);
      EXPECT_EQ(bignum::cmp(back, a), 0);
    }
  }
  // Radix 9: the "e" exponent is read, not taken as the end of the number.
  parse(a, "1.5e40", 53, wide, 10);
  EXPECT_EQ(text(a, 9, 53, bignum_format_free_min).find('e') != std::string::npos, true);
  parse(back, "1e2", 53, wide, 9);
  // The exponent is a power of the radix and not of ten: 1 x 9^2 = 81, the same for e and @.
  EXPECT_EQ(get(back), 81.0);
  parse(back, "1@2", 53, wide, 9);
  EXPECT_EQ(get(back), 81.0);
}

TEST_F(bignum_test, long_integers_print_and_parse_back) {
  number a(&ctx), b(&ctx);
  // 1000! has 2568 digits; 2^521 - 1 in hex is 131 'f' after a '1'.
  ASSERT_EQ(bignum::set_u64(a, 1), 0);
  // a is both operand and result, and infinite precision keeps each product exact.
  for (int i = 2; i <= 1000; ++i) ASSERT_EQ(bignum::mul_u64(a, a, uint64_t(i), bignum_prec_inf, wide), 0);
  const std::string digits = integer(a);
  EXPECT_EQ(digits.size(), 2568u);
  EXPECT_EQ(digits.substr(0, 12), "402387260077");
  // Radix 0 reads digits without a prefix as decimal, and infinite precision keeps all of them.
  parse(b, digits.c_str(), bignum_prec_inf);
  EXPECT_EQ(bignum::cmp(a, b), 0);
  ASSERT_EQ(bignum::set_u64(a, 2), 0);
  ASSERT_EQ(bignum::pow_u32(a, a, 521, bignum_prec_inf, wide), 0);
  ASSERT_EQ(bignum::add_i64(a, a, -1, bignum_prec_inf, wide), 0);
  // 521 = 4 x 130 + 1, so the top hex digit holds a single bit and 130 full digits follow.
  EXPECT_EQ(integer(a, 16), "1" + std::string(130, 'f'));
}

TEST_F(bignum_test, decimal_arithmetic_and_rounding) {
  number a(&ctx), b(&ctx), r(&ctx);
  // Reads in decimal at infinite precision, so 1.1 is held exactly as written and not as the
  // nearest binary fraction.
  auto dec = [&](bignum* x, const char* s) { parse(x, s, bignum_prec_inf, wide, 10, true); };
  dec(a, "1");
  dec(b, "3");
  // The precision now counts decimal digits, and rounding up in the next division raises only the
  // last of the twenty.
  EXPECT_EQ(bigdec::div(r, a, b, 20, wide), bignum_inexact);
  EXPECT_EQ(decimal(r), "0.33333333333333333333");
  EXPECT_EQ(bigdec::div(r, a, b, 20, wide | bignum_rndu), bignum_inexact);
  EXPECT_EQ(decimal(r), "0.33333333333333333334");
  // Infinite precision asks for an exact quotient. The digits of 1 / 3 never end, so the call
  // refuses; 1 / 4 below ends and succeeds.
  EXPECT_EQ(bigdec::div(r, a, b, bignum_prec_inf, wide), bignum_invalid_op);
  EXPECT_TRUE(r->is_nan());
  dec(b, "4");
  EXPECT_EQ(bigdec::div(r, a, b, bignum_prec_inf, wide), 0);
  EXPECT_EQ(decimal(r), "0.25");
  // An exact quotient with more digits than both operands: 1 / 2^100.
  dec(b, "1267650600228229401496703205376");
  // 1 / 2^100 is 5^100 / 10^100, so it ends, but only after the 70 digits of 5^100, where the
  // divisor has 31. The room for the quotient cannot be judged by the length of the operands.
  EXPECT_EQ(bigdec::div(r, a, b, bignum_prec_inf, wide), 0);
  const std::string tiny = decimal(r);  // 70 significant digits
  // 70 digits, the point and the four characters of e-31.
  EXPECT_EQ(tiny.size(), 75u);
  EXPECT_EQ(tiny.substr(0, 17), "7.888609052210118");
  EXPECT_EQ(tiny.substr(tiny.size() - 4), "e-31");
  struct round_case {
    const char* value;
    uint32_t mode;
    uint32_t digits;  // after the point
    const char* expected;
  };
  const round_case rounds[] = {
      {"0.5", bignum_rndn, 0, "0"},     {"0.5", bignum_rndna, 0, "1"}, {"1.5", bignum_rndn, 0, "2"},
      {"1.5", bignum_rndna, 0, "2"},    {"2.5", bignum_rndn, 0, "2"},  {"-2.5", bignum_rndd, 0, "-3"},
      {"2.45", bignum_rndz, 1, "2.4"},
  };
  for (const round_case& c : rounds) {
    dec(r, c.value);
    // With the radix_point flag the count starts at the point; the call after this loop leaves it
    // out and so counts significant digits. 2.5 with no digits after the point is a tie and gives
    // the even 2, while -2.5 rounded down gives -3.
    bigdec::round(r, c.digits, wide | bignum_flag_radix_point | c.mode);
    EXPECT_EQ(decimal(r), c.expected) << c.value << " mode " << c.mode;
  }
  dec(r, "999999999.5");
  // A tie whose even side is 1000000000: the carry runs through all nine digits and lengthens the
  // number by one.
  EXPECT_EQ(bigdec::round(r, 9, wide), bignum_inexact);
  EXPECT_EQ(decimal(r), "1e9");
  // The decimal exponent places the point before the first digit, so 1e9 is 0.1 x 10^10.
  EXPECT_EQ(r->exponent, 10);
  dec(a, "2");
  EXPECT_EQ(bigdec::sqrt(r, a, 30, wide), bignum_inexact);
  EXPECT_EQ(decimal(r), "1.41421356237309504880168872421");
  dec(a, "-1");
  EXPECT_EQ(bigdec::sqrt(r, a, 30, wide), bignum_invalid_op);
  dec(a, "4");
  // The root of 4 is a whole number, yet a square root at infinite precision is refused all the
  // same.
  EXPECT_EQ(bigdec::sqrt(r, a, bignum_prec_inf, wide), bignum_invalid_op);
  struct int_case {
    const char* value;
    int32_t expected;
    int status;
  };
  // The fraction is dropped toward zero before the range is checked, so 2147483647.9 still fits,
  // while 2147483648 saturates and reports overflow.
  for (const int_case& c : {int_case{"2147483647.9", INT32_MAX, 0}, {"2147483648", INT32_MAX, bignum_overflow},
                            {"-2147483648", INT32_MIN, 0}, {"-12.7", -12, 0}}) {
    dec(a, c.value);
    int32_t v;
    EXPECT_EQ(bigdec::get_int32(&v, a), c.status) << c.value;
    EXPECT_EQ(v, c.expected) << c.value;
  }
  dec(a, "1");
  dec(b, "1e-30");
  // The operands lie 30 places apart, and an exact sum has to fill the gap with zeros and keep all
  // 31 digits.
  EXPECT_EQ(bigdec::add(r, a, b, bignum_prec_inf, wide), 0);
  EXPECT_EQ(decimal(r), "1.000000000000000000000000000001");
  dec(a, "-7");
  dec(b, "2");
  number q(&ctx);
  // Mode 6 is Euclidean here too: -7 = -4 x 2 + 1, so the remainder is not negative.
  EXPECT_EQ(bigdec::divrem(q, r, a, b, bignum_prec_inf, wide, 6), 0);
  EXPECT_EQ(decimal(q), "-4");
  EXPECT_EQ(decimal(r), "1");
  dec(a, "1.1");
  // Ten factors with one decimal each leave ten digits after the point, so the power is exact and
  // the status 0.
  EXPECT_EQ(bigdec::pow_u32(r, a, 10, bignum_prec_inf, wide), 0);
  EXPECT_EQ(decimal(r), "2.5937424601");
}


TEST_F(bignum_test, power_special_cases) {
  struct pow_case {
    double x, y;
    uint32_t extra_flags;
    double expected;
    int status;
  };
  // The double nearest to 1/3 is not a third, so -8 has no real power there and the result is
  // invalid. An odd integer exponent carries the sign of a zero base into the infinity. 1 to the
  // NaN is 1 by the C rule, but the script flag selects the ECMAScript answer, NaN. 9 to the 1.5
  // is exactly 27, so it must not be marked inexact.
  const pow_case cases[] = {
      {4, 0.5, 0, 2, 0},
      {-8, 1.0 / 3, 0, NAN, bignum_invalid_op},
      {-2, 3, 0, -8, 0},
      {2, -1, 0, 0.5, 0},
      {0, -1, 0, INFINITY, bignum_divide_by_zero},
      {-0.0, -3, 0, -INFINITY, bignum_divide_by_zero},
      {1, NAN, 0, 1, 0},
      {1, NAN, bignum_flag_script_pow, NAN, 0},
      {NAN, 0, 0, 1, 0},
      {9, 1.5, 0, 27, 0},
      {-3, 2, 0, 9, 0},
  };
  number x(&ctx), y(&ctx), r(&ctx);
  for (const pow_case& c : cases) {
    set(x, c.x);
    set(y, c.y);
    EXPECT_EQ(bignum::pow(r, x, y, 53, wide | c.extra_flags), c.status) << c.x << " ** " << c.y;
    const double got = get(r);
    // NaN is unequal to itself and needs a check of its own.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(got)) << c.x << " ** " << c.y;
    } else {
      EXPECT_EQ(got, c.expected) << c.x << " ** " << c.y;
      EXPECT_EQ(std::signbit(got), std::signbit(c.expected)) << c.x << " ** " << c.y;
    }
  }
}

TEST_F(bignum_test, elementary_function_edges) {
  number a(&ctx), b(&ctx), r(&ctx);
  set(a, -INFINITY);
  EXPECT_EQ(bignum::exp(r, a, 53, wide), 0);
  EXPECT_TRUE(r->is_zero() && !r->sign);
  set(a, 1e-40);
  // exp(1e-40) exceeds 1 by about 1e-40, far less than the 2^-52 step between doubles. Nearest
  // gives 1 and rounding up gives the next double, and both must say inexact because neither is
  // the true value.
  EXPECT_EQ(bignum::exp(r, a, 53, wide), bignum_inexact);
  EXPECT_EQ(get(r), 1.0);
  EXPECT_EQ(bignum::exp(r, a, 53, wide | bignum_rndu), bignum_inexact);
  EXPECT_EQ(get(r), std::nextafter(1.0, 2.0));
  set(a, 1);
  EXPECT_EQ(bignum::log(r, a, 53, wide), 0);
  EXPECT_TRUE(r->is_zero());
  set(a, 0);
  // The result is minus infinity with a status of 0; unlike 1 / 0, no divide_by_zero is raised.
  EXPECT_EQ(bignum::log(r, a, 53, wide), 0);
  EXPECT_TRUE(r->is_inf() && r->sign);
  set(a, -1);
  EXPECT_EQ(bignum::log(r, a, 53, wide), bignum_invalid_op);
  set(a, 0.0);
  EXPECT_EQ(bignum::cos(r, a, 53, wide), 0);
  EXPECT_EQ(get(r), 1.0);
  set(a, INFINITY);
  EXPECT_EQ(bignum::tan(r, a, 53, wide), bignum_invalid_op);
  ASSERT_EQ(bignum::const_pi(a, 53, wide), bignum_inexact);
  // a is pi rounded to 53 bits, so its sine is not 0 but the error of that rounding, about
  // 1.22e-16.
  EXPECT_EQ(bignum::sin(r, a, 53, wide), bignum_inexact);
  EXPECT_EQ(get(r), 1.2246467991473532e-16);
  struct atan2_case {
    double y, x, expected;
  };
  // On the negative x axis the sign of a zero y picks the side: +0 gives pi and -0 gives -pi. For
  // positive x a -0 passes through, which only signbit can confirm.
  for (const atan2_case& c : {atan2_case{0.0, -1, M_PI}, {-0.0, -1, -M_PI}, {1, 1, M_PI / 4}, {-0.0, 1, -0.0}}) {
    set(a, c.y);
    set(b, c.x);
    (void)bignum::atan2(r, a, b, 53, wide);
    EXPECT_EQ(get(r), c.expected) << c.y << ", " << c.x;
    EXPECT_EQ(std::signbit(get(r)), std::signbit(c.expected));
  }
  set(a, 2);
  EXPECT_EQ(bignum::asin(r, a, 53, wide), bignum_invalid_op);
  set(a, -1);
  EXPECT_EQ(bignum::acos(r, a, 53, wide), bignum_inexact);
  EXPECT_EQ(get(r), M_PI);
  // 15 exponent bits: exp(12000) overflows before any series runs.
  set(a, 12000);
  // The largest exponent is 16384, and 16384 x ln 2 is about 11357, so an argument of 12000 is
  // certain to overflow.
  EXPECT_EQ(bignum::exp(r, a, 113, bignum_exp_bits_flag(15)), bignum_overflow | bignum_inexact);
  EXPECT_TRUE(r->is_inf());
}

TEST_F(bignum_test, constants_are_cached_at_the_largest_precision_asked) {
  number r(&ctx);
  ASSERT_EQ(bignum::const_pi(r, 100, wide), bignum_inexact);
  const uint32_t first = ctx.pi_cache.precision;
  EXPECT_GE(first, 100u);
  // A request beyond the cached precision has to compute pi anew and store the longer value.
  ASSERT_EQ(bignum::const_pi(r, 1000, wide), bignum_inexact);
  const uint32_t second = ctx.pi_cache.precision;
  EXPECT_GT(second, first);
  ASSERT_EQ(bignum::const_pi(r, 100, wide), bignum_inexact);
  // The smaller request is served from the longer cached value, which stays in place, and r is
  // still rounded to the 100 bits asked for.
  EXPECT_EQ(ctx.pi_cache.precision, second);
  EXPECT_EQ(get(r), M_PI);
}

}  // namespace
}  // namespace vjs::testing
