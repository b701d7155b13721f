/*
 * Runs short scripts in an engine that has the big-number types installed and compares the text of
 * each result, then calls the number parser and the power-of-ten hook directly from C++. The
 * script tables go through run, where an expected text with a leading exclamation mark is the
 * message of a thrown error. The fixture's SetUp has to succeed first, since the l and m literals
 * and the hook table depend on it.
 */
#include "jsengine/bignum/bigfloat.h"

#include <cmath>
#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/bignum/numeric_operations.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/compiler/compiler_services.h"

namespace {

// A context with the host's big-number set-up: BigFloat, BigFloatEnv and BigDecimal.
class bigfloat_test : public engine_test {
 protected:
  // The base set-up comes first because the calls after it work on ctx. The ASSERTs stop a test
  // here if a type could not be installed, instead of failing row after row.
  void SetUp() override {
    engine_test::SetUp();
    ASSERT_EQ(vjs::init_bigfloat(ctx), 0);
    ASSERT_EQ(vjs::init_bigdecimal(ctx), 0);
    // With this set, a 'use math' function computes 2 ** 60 exactly as 1152921504606846976; a
    // context without it gives the rounded 1152921504606847000.
    ctx->big_number_extension = 1;
  }
  std::string run(const std::string& source) { return run_script(source, "bigfloat.js"); }
};

struct script_case {
  const char* source;
  const char* expected;
};

// The default precision is 113 bits, so EPSILON is 2^-112, the gap above 1. MAX_VALUE is (2^113 -
// 1) x 2^16271, just under 2^16384, and MIN_VALUE is 2^-16382 x 2^-112 = 2^-16494. setPrec changes
// the precision only while its callback runs, which is why prec reads 53 inside and 113 after.
TEST_F(bigfloat_test, bigfloat_values_environments_and_functions) {
  // The inexact rows show which calls report to an environment: floor(-1.5) drops a fraction and
  // sets the flag, abs(-1) is exact, and parseFloat leaves the flag clear even for 0.1. BigFloat
  // arguments used as a radix or a bit count are cut to integers: 16.9 acts as 16, and 8.5 as 8,
  // so 257 becomes 257 - 256 = 1.
  const script_case cases[] = {
      {"typeof 1.5l", "bigfloat"},
      {"BigFloat.PI", "3.1415926535897932384626433832795028"},
      {"0.1l + 0.2l", "0.30000000000000000000000000000000004"},
      {"BigFloat.EPSILON == BigFloat.pow(2, -112)", "true"},
      {"BigFloat.MIN_VALUE == BigFloat.pow(2, -16494)", "true"},
      {"BigFloat.MAX_VALUE == BigFloat.mul(BigFloat.sub(BigFloat.pow(2, 113), 1), BigFloat.pow(2, 16271))", "true"},
      {"BigFloat.floor(-1.5) + ',' + BigFloatEnv.prec", "-2,113"},
      {"BigFloatEnv.setPrec(function () { return BigFloat.PI; }, 53) == 3.141592653589793", "true"},
      {"BigFloatEnv.setPrec(function () { return BigFloatEnv.prec; }, 53) + ',' + BigFloatEnv.prec", "53,113"},
      // Literals are scaled in the environment current when they run.
      {"BigFloatEnv.setPrec(function () { return 0.1l == BigFloat(0.1); }, 53) + ',' + (0.1l == BigFloat(0.1))",
       "true,false"},
      {"1.5e3l + ',' + -2.5e-3l + ',' + 0x10l", "1500,-0.0025,16"},
      {"var e = new BigFloatEnv(53); e.expBits + ',' + e.subnormal + ',' + e.rndMode", "29,false,0"},
      {"var e = new BigFloatEnv(53); BigFloat.exp(1, e).toFixed(15)",
       "2.718281828459045"},
      {"var e = new BigFloatEnv(53); BigFloat.abs(-1, e); e.inexact", "false"},
      {"var e = new BigFloatEnv(53); BigFloat.floor(-1.5, e); e.inexact", "true"},
      {"var e = new BigFloatEnv(53); BigFloat.parseFloat('0.1', 10, e); e.inexact", "false"},
      {"BigFloat.parseFloat('0x10')", "16"},
      {"(1l / 3l).toFixed(10)", "0.3333333333"},
      {"(123.456l).toPrecision(5)", "123.46"},
      {"(123.456l).toExponential(2)", "1.23e+2"},
      {"(255l).toString(16)", "ff"},
      {"BigFloat.isNaN(0l / 0l) + ',' + BigFloat.isFinite(1) + ',' + BigFloat.isFinite(1l / 0l)", "true,false,false"},
      {"1l < 2 && 2l > 1n && 1l == 1", "true"},
      {"BigFloat(12345678901234567890n)", "12345678901234567890"},
      {"BigFloat('  -0x1p4  ')", "-16"},
      {"BigFloat.sign(-3l) + ',' + BigFloat.sqrt(16)", "-1,4"},
      {"(255n).toString(16.9l) + ',' + BigInt.asUintN(8.5l, 257n)", "ff,1"},
      {"(function () { 'use math'; return 2 ** 60 + ',' + 7 / 2 + ',' + typeof (7 / 2) + ',' + 2 ** 10; })()",
       "1152921504606846976,3.5,bigfloat,1024"},
  };
  // The rows share one context, so those that use e assign it a new environment first and do not
  // see flags left by an earlier row.
  for (const script_case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(bigfloat_test, bigdecimal_values_and_rounding_objects) {
  // Without a rounding object a quotient must come out exact, as 1 / 8 does. With one,
  // maximumSignificantDigits counts from the first nonzero digit and maximumFractionDigits from
  // the point, so 1 / 3 gives 0.33333 for five of the former and 0.33 for two of the latter. The
  // remainder takes the sign of the dividend: -7 mod 2 is -1.
  const script_case cases[] = {
      {"typeof 1m", "bigdecimal"},
      {"0.1m + 0.2m", "0.3"},
      {"BigDecimal(0.1)", "0.1"},
      {"BigDecimal.div(1m, 3m, {roundingMode: 'half-even', maximumSignificantDigits: 5})", "0.33333"},
      {"BigDecimal.div(1m, 3m, {roundingMode: 'half-even', maximumFractionDigits: 2})", "0.33"},
      {"BigDecimal.div(1m, 8m)", "0.125"},
      {"BigDecimal.sqrt(2m, {roundingMode: 'half-even', maximumSignificantDigits: 20})", "1.4142135623730950488"},
      {"BigDecimal.round(2.5m, {roundingMode: 'half-even', maximumFractionDigits: 0})", "2"},
      {"BigDecimal.mod(-7m, 2m)", "-1"},
      {"(1.5m).toFixed(0) + ',' + (2.5m).toFixed(0, 'half-even') + ',' + (1234.5678m).toExponential(2)",
       "2,2,1.23e+3"},
      {"(1.5m).toPrecision(3)", "1.50"},
      {"2m ** 10m", "1024"},
      {"7m % 2m", "1"},
      {"0.5m == 0.5m && 1m < 2m && 1m < 2", "true"},
  };
  for (const script_case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(bigfloat_test, errors_of_the_big_number_globals) {
  // 1 / 3 fails without a rounding object because its digits never end, and sqrt(4m) fails too
  // although the root is 2. A rounding object needs a mode and exactly one kind of precision.
  // Several rows sit one step outside a limit: radix 37, and 30 exponent bits where a new
  // environment has 29.
  const script_case cases[] = {
      {"BigDecimal.div(1m, 3m)", "!invalid operation"},
      {"BigDecimal.sqrt(4m)", "!invalid operation"},
      {"BigDecimal(void 0)", "!cannot convert to bigdecimal"},
      {"BigDecimal('1.5x')", "!invalid bigdecimal literal"},
      {"BigDecimal.div(1m, 3m, {roundingMode: 'half-even'})", "!precision must be present"},
      {"BigDecimal.div(1m, 3m, {roundingMode: 'half-even', maximumSignificantDigits: 2, maximumFractionDigits: 2})",
       "!cannot provide both maximumSignificantDigits and maximumFractionDigits"},
      {"BigDecimal.div(1m, 3m, {roundingMode: 'sideways', maximumSignificantDigits: 2})", "!invalid rounding mode"},
      {"BigDecimal.add(1m, 1)", "!bigdecimal expected"},
      {"1m + 1", "!bigdecimal expected"},
      {"+1m", "!bigdecimal argument with unary +"},
      {"+1l", "!bigfloat argument with unary +"},
      {"new BigFloat(1)", "!not a constructor"},
      {"new BigFloatEnv(1)", "!invalid precision"},
      {"new BigFloatEnv(53, 7)", "!invalid rounding mode"},
      {"BigFloat.parseFloat('1', 37)", "!radix must be between 2 and 36"},
      {"BigFloat('1.5x')", "!invalid bigfloat literal"},
      {"BigFloat(null)", "!cannot convert to bigfloat"},
      {"(1l).toFixed(-1)", "!invalid number of digits"},
      {"var e = new BigFloatEnv(53); e.expBits = 30", "!invalid number of exponent bits"},
  };
  for (const script_case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(bigfloat_test, infinity_text_of_the_bigfloat_type) {
  const vjs::script_value v = vjs::parse_number(ctx, "-Infinity", nullptr, 0, vjs::parse_type_bigfloat, nullptr);
  ASSERT_TRUE(vjs::value_is_bigfloat(v));
  EXPECT_TRUE(vjs::bignum_of(v)->is_inf());
  // sign is a flag and not a signum, so 1 means negative.
  EXPECT_EQ(vjs::bignum_of(v)->sign, 1);
  // The test owns the parsed value and may release it only after bignum_of has been read for the
  // last time.
  vjs::release_value(ctx, v);
}

}  // namespace

namespace {

// The multiply-by-a-power-of-ten hook that answers a Number: one rounding to
// the double format, whatever the environment's precision.
TEST_F(bigfloat_test, power_of_ten_scaling_to_a_number) {
  struct scaling_case {
    double value;
    int64_t exponent;
    double expected;
  };
  // 1e400 is beyond the largest double and becomes infinity, which HUGE_VAL stands for. 1e-400 is
  // far below half the smallest subnormal and becomes 0, while 5e-324 is that subnormal and must
  // survive.
  const scaling_case cases[] = {
      {15, 39, 1.5e40},       {123, -2, 1.23},       {1, -1, 0.1},           {-7, 0, -7},
      {1, 400, HUGE_VAL},     {1, -400, 0},          {5, -324, 5e-324},
  };
  const vjs::numeric_operations& ops = ctx->rt->big_float_operations;
  for (const scaling_case& c : cases) {
    const vjs::script_value r = ops.mul_pow10_to_float64(ctx, vjs::value_from_float64(c.value), c.exponent);
    ASSERT_FALSE(vjs::value_is_exception(r));
    EXPECT_EQ(vjs::value_to_float64(r), c.expected) << c.value << "e" << c.exponent;
  }
  // BigFloat operands keep digits a double would lose: each is rounded once.
  struct big_case {
    const char* digits;
    int64_t exponent;
    double expected;
  };
  // 9007199254740993 is 2^53 + 1, midway between the doubles 2^53 and 2^53 + 2, and
  // 9007199254740995 is midway between 2^53 + 2 and 2^53 + 4. The last row is the largest finite
  // double, so any upward slip would turn it into infinity.
  const big_case big_cases[] = {
      {"12345678901234567890123", -22, 1.2345678901234567},
      {"9007199254740993", 0, 9007199254740992.0},  // a tie goes to the even neighbour
      {"9007199254740995", 0, 9007199254740996.0},
      {"17976931348623157", 292, 1.7976931348623157e308},
  };
  for (const big_case& c : big_cases) {
    // 23 digits need about 74 bits, well within the default 113, so the operand is exact and the
    // hook's rounding is the only one.
    const vjs::script_value big = vjs::parse_number(ctx, c.digits, nullptr, 0, vjs::parse_type_bigfloat, nullptr);
    ASSERT_TRUE(vjs::value_is_bigfloat(big)) << c.digits;
    EXPECT_EQ(vjs::value_to_float64(ops.mul_pow10_to_float64(ctx, big, c.exponent)), c.expected) << c.digits;
  }
  // Without the BigFloat set-up the hook refuses.
  EXPECT_TRUE(vjs::value_is_exception(
      vjs::unsupported_numeric_operations().mul_pow10_to_float64(ctx, vjs::value_from_float64(1), 1)));
  EXPECT_EQ(take_exception_text(), "unsupported operation");
}

}  // namespace
