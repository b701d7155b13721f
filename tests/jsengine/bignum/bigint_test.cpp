/*
 * Runs BigInt scripts in a plain engine context and compares the text each one yields, with a
 * leading exclamation mark for an expected error message. Operators, failures and static functions
 * each have a table that goes through run. The last test leaves scripts aside and calls the
 * normalizing step directly on values it builds, releasing the result where that is still a
 * BigInt.
 */
#include "jsengine/bignum/bigint.h"

#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/compiler/compiler_services.h"

namespace {

class bigint_test : public engine_test {
 protected:
  std::string run(const std::string& source) { return run_script(source, "bigint.js"); }
};

struct script_case {
  const char* source;
  const char* expected;
};

TEST_F(bigint_test, literals_operators_and_conversions) {
  // Division cuts toward zero and the remainder follows the dividend, so -7 / 2 is -3 rest -1, but
  // a right shift rounds down, so -5 >> 1 is -3. A negative shift count turns the shift round: 1n
  // << -1n is 1 >> 1 = 0. Bitwise operators see negatives as two's complement with endless sign
  // bits: 5 & ...1110 is 4.
  const script_case cases[] = {
      {"typeof 1n", "bigint"},
      {"var f = 1n; for (var i = 1n; i <= 25n; i++) f *= i; f", "15511210043330985984000000"},
      {"0x1fn + 0o7n + 0b11n", "41"},
      {"(2n ** 100n).toString(16)", "10000000000000000000000000"},
      {"(-255n).toString(36)", "-73"},
      {"12345678901234567890123n * -98765432109876543210n",
       "-1219326311370217952249611949260778341714830"},
      {"-7n / 2n", "-3"},
      {"-7n % 2n", "-1"},
      {"1n << -1n", "0"},
      {"-1n >> 1n", "-1"},
      {"-5n >> 1n", "-3"},
      {"5n & -2n", "4"},
      {"-4n | 1n", "-3"},
      {"~5n", "-6"},
      {"-(0n)", "0"},
      {"1n < 2", "true"},
      {"2n > 1.5", "true"},
      {"1n == '1'", "true"},
      {"1n < 'x'", "false"},
      {"10n == 10", "true"},
      {"1n === 1n", "true"},
      {"1n ? 'yes' : 'no'", "yes"},
      {"0n ? 'yes' : 'no'", "no"},
      {"'a' + 10n", "a10"},
      {"BigInt(' 0x10 ')", "16"},
      {"BigInt(true)", "1"},
      {"BigInt(-2e20)", "-200000000000000000000"},
      {"BigInt('123456789012345678901234567890')", "123456789012345678901234567890"},
      // Without the host's big-number extension "use math" is an ordinary string.
      {"(function () { 'use math'; return 2 ** 60; })()", "1152921504606847000"},
  };
  for (const script_case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(bigint_test, errors_of_operators_and_conversions) {
  // BigInt() accepts a Number only if it is a finite integer. As an operand beside a BigInt a
  // Number is refused even when integral, as in 1n + 1, although comparisons accept it.
  const script_case cases[] = {
      {"1n + 1", "!cannot convert to bigint"},
      {"1n & 1", "!both operands must be bigint"},
      {"2n ** -1n", "!invalid operation"},
      {"1n / 0n", "!invalid operation"},
      {"1n % 0n", "!invalid operation"},
      {"1n >>> 0n", "!bigint operands are forbidden for >>>"},
      {"+1n", "!bigint argument with unary +"},
      {"new BigInt(1)", "!not a constructor"},
      {"BigInt(1.5)", "!cannot convert to bigint: not an integer"},
      {"BigInt(0 / 0)", "!cannot convert NaN or Infinity to bigint"},
      {"BigInt(null)", "!cannot convert to bigint"},
      {"BigInt('1.5')", "!invalid bigint literal"},
      {"1n * 1.5", "!cannot convert to bigint"},
      {"BigInt.asIntN(8, 1.5)", "!cannot convert to bigint"},
      {"BigInt.tdiv(1n, 0n)", "!invalid operation"},
      {"BigInt.sqrt(-1n)", "!invalid operation"},
      {"(1n).toString(37)", "!radix must be between 2 and 36"},
  };
  for (const script_case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(bigint_test, static_functions) {
  // asUintN reduces modulo 2^bits and asIntN then reads the top kept bit as a sign, so 255 in 8
  // bits is -1. The divisions differ in rounding: -7 / 2 is -3 by tdiv and -4 by fdiv, while
  // edivrem picks -4 to keep the remainder at 1. Zero has no set bit, hence the -1 from floorLog2
  // and ctz.
  const script_case cases[] = {
      {"BigInt.asUintN(8, -1n)", "255"},
      {"BigInt.asIntN(8, 255n)", "-1"},
      {"BigInt.asIntN(0, 5n)", "0"},
      {"BigInt.asUintN(64, -1n)", "18446744073709551615"},
      {"BigInt.asIntN(64, 2n ** 63n)", "-9223372036854775808"},
      {"BigInt.fdiv(-7n, 2n)", "-4"},
      {"BigInt.cdiv(7n, 2n)", "4"},
      {"BigInt.tdiv(-7n, 2n)", "-3"},
      {"var p = BigInt.edivrem(-7n, 2n); p[0] + ',' + p[1]", "-4,1"},
      {"var p = BigInt.sqrtrem(10n ** 40n + 5n); p[0] + ',' + p[1]", "100000000000000000000,5"},
      {"BigInt.sqrt(99n)", "9"},
      {"BigInt.floorLog2(0n) + ',' + BigInt.ctz(0n)", "-1,-1"},
      {"BigInt.ctz(8n) + ',' + BigInt.floorLog2(8n)", "3,3"},
      {"(5n).valueOf() === 5n", "true"},
  };
  for (const script_case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(bigint_test, normalizing_in_math_mode_gives_numbers_inside_the_safe_range) {
  vjs::script_value big = vjs::new_bigint(ctx);
  ASSERT_FALSE(vjs::value_is_exception(big));
  // 2^53 - 1 is the last integer of the safe range and comes back as a float64; 2^53, tried next,
  // is the first that stays a BigInt.
  ASSERT_EQ(vjs::bignum::set_i64(vjs::bignum_of(big), (int64_t(1) << 53) - 1), 0);
  // big is handed over to the call and not used again here. The float64 that comes back needs no
  // release, unlike the BigInt results below.
  vjs::script_value n = vjs::normalize_bigint_ex(ctx, big, true);
  EXPECT_EQ(vjs::value_tag(n), vjs::tag_float64);
  EXPECT_EQ(vjs::value_to_float64(n), 9007199254740991.0);
  big = vjs::create_bigint_from_int64_exact(ctx, int64_t(1) << 53);
  n = vjs::normalize_bigint_ex(ctx, big, true);
  EXPECT_TRUE(vjs::value_is_bigint(n));
  vjs::release_value(ctx, n);
  // A zero result never carries a sign.
  big = vjs::new_bigint(ctx);
  // Puts the sign flag on a zero by hand. Math mode is off in the call that follows, so the result
  // is still a BigInt whose sign can be read.
  vjs::bignum_of(big)->sign = 1;
  n = vjs::normalize_bigint_ex(ctx, big, false);
  EXPECT_EQ(vjs::bignum_of(n)->sign, 0);
  vjs::release_value(ctx, n);
}

}  // namespace
