/*
 * Checks the parsers that read a number from the front of a UTF-16 text and move the text past
 * what they used. Most tests run a table: each row is parsed from a fresh wchars, then the value
 * and the unread rest are compared. Integer parsing reports failure through its result, while
 * parse_double answers the default passed to it. The last tests cover rounding at the limits of
 * double and digit strings far longer than its precision.
 */
#include "tool/parse_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using tool::wchars;

// The rest column is the text left after the call; value is not looked at when ok is false.
struct int_case {
  const char16_t* text;
  int radix;
  bool ok;
  int32_t value;
  const char16_t* rest;
};
// Radix 0 lets the prefix decide: 0x1F is 16 + 15 = 31 and 017 is 8 + 7 = 15. A failed parse gives
// back the whole text, including white space, sign and digits already read, whereas a digit
// outside the radix just ends the number, as in "19" with radix 8.
const int_case int_cases[] = {
    {u"0x1F", 0, true, 31, u""},
    {u"017", 0, true, 15, u""},
    {u"0", 0, true, 0, u""},
    {u"  42px", 10, true, 42, u"px"},
    {u"-7", 10, true, -7, u""},
    {u"+7", 10, true, 7, u""},
    {u"- 7", 10, true, -7, u""},     // the sign comes before the white space
    {u" -7", 10, false, 0, u"-7"},   // a space before the sign: no number
    {u"ff", 16, true, 255, u""},
    {u"0XfF", 16, true, 255, u""},
    {u"0xFFFFFFFF", 0, true, -1, u""},  // hexadecimal: the 32-bit pattern
    {u"2147483647", 10, true, 2147483647, u""},
    {u"-2147483648", 10, true, std::numeric_limits<int32_t>::min(), u""},
    {u"2147483648", 10, false, 0, u"2147483648"},
    {u"99999999999", 0, false, 0, u"99999999999"},
    {u"0x100000000", 0, false, 0, u"0x100000000"},
    {u"19", 8, true, 1, u"9"},
    {u"abc", 10, false, 0, u"abc"},
    {u"", 10, false, 0, u""},
};

TEST(parse_int, table) {
  for (const auto& c : int_cases) {
    SCOPED_TRACE(std::u16string(c.text).size());
    wchars s = wchars::from_cstr(c.text);
    int32_t out = 12345;
    EXPECT_EQ(tool::parse_int(s, out, c.radix), c.ok);
    // The starting value 12345 must survive a failed parse.
    EXPECT_EQ(out, c.ok ? c.value : 12345);
    EXPECT_EQ(s, wchars::from_cstr(c.rest));
  }
}

TEST(parse_int64, range_and_overflow) {
  wchars s(u"-9223372036854775808");
  int64_t v = 0;
  EXPECT_TRUE(tool::parse_int64(s, v));
  // The magnitude 9223372036854775808 fits only with the minus sign; the same digits without it
  // must fail below.
  EXPECT_EQ(v, std::numeric_limits<int64_t>::min());
  s = wchars(u"9223372036854775808");
  EXPECT_FALSE(tool::parse_int64(s, v));
  s = wchars(u" 10n");
  EXPECT_TRUE(tool::parse_int64(s, v));
  EXPECT_EQ(v, 10);
  EXPECT_EQ(s, wchars(u"n"));
}

struct double_case {
  const char16_t* text;
  double value;  // the default (-1) when no number is read
  const char16_t* rest;
};
const double inf = std::numeric_limits<double>::infinity();
// A dot is used up after a digit, as in "1." and "1.x", but not when a second dot follows. An
// exponent without digits is left unread. With no number at all, leading white space is still
// skipped, so "  -" leaves "-".
const double_case double_cases[] = {
    {u"1..2", 1, u"..2"},
    {u"2e", 2, u"e"},
    {u"2e+", 2, u"e+"},
    {u"", -1, u""},
    {u"  -", -1, u"-"},
    {u"1.", 1, u""},
    {u"1.x", 1, u"x"},
    {u".5", 0.5, u""},
    {u"-2.5e2px", -250, u"px"},
    {u"1e-3", 0.001, u""},
    {u"1.5e308", 1.5e308, u""},
    {u"-1e5000", -inf, u""},
    {u"1e5000", inf, u""},
    {u"0e5000", 0, u""},
    {u"1e-2000", 0, u""},
    {u"1e-310", 1e-310, u""},
    {u"1e99999999999999999999", inf, u""},
};

TEST(parse_double, table) {
  for (const auto& c : double_cases) {
    SCOPED_TRACE(std::u16string(c.text).size());
    wchars s = wchars::from_cstr(c.text);
    double v = tool::parse_double(s, -1.0);
    // EXPECT_DOUBLE_EQ tolerates a few steps between neighbouring doubles, and the largest finite
    // one is a single step from infinity, so infinities are compared exactly.
    if (std::isinf(c.value)) EXPECT_EQ(v, c.value);
    else EXPECT_DOUBLE_EQ(v, c.value);
    EXPECT_EQ(s, wchars::from_cstr(c.rest));
  }
}

TEST(parse_double, exact_at_the_boundaries) {
  // Bit-exact: the nearest double, as a correctly rounded conversion gives.
  struct exact_case { const char16_t* text; double value; };
  const exact_case cases[] = {
      {u"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {u"1e308", 1e308},
      {u"1.7976931348623159e308", inf},  // rounds past the largest double
      {u"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {u"2.2250738585072014e-308", std::numeric_limits<double>::min()},
      {u"0.1", 0.1},
      {u"9007199254740993", 9007199254740992.0},  // ties to even
      {u"123456789012345678901234567890", 1.2345678901234568e29},
      {u"-0", -0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::u16string(c.text).size());
    wchars s = wchars::from_cstr(c.text);
    double v = tool::parse_double(s, -1.0);
    EXPECT_EQ(v, c.value);
    // Needed for "-0", because -0.0 == 0.0 is true and the comparison above cannot see a lost
    // sign.
    EXPECT_EQ(std::signbit(v), std::signbit(c.value));
    EXPECT_TRUE(s.empty());
  }
}

TEST(parse_double, long_mantissa_stays_finite) {
  // 400 nines are about 1e400, beyond the largest double, so infinity is expected.
  std::u16string big(400, u'9');
  wchars s(big);
  double v = tool::parse_double(s, 0.0);
  EXPECT_TRUE(std::isinf(v));
  // The value is 1e-401, below the smallest denormal. It must come out as 0, not as the default of
  // -1, because a number was read.
  std::u16string tiny = u"0." + std::u16string(400, u'0') + u"1";
  s = wchars(tiny);
  EXPECT_EQ(tool::parse_double(s, -1.0), 0.0);
  // 400 ones scaled by 1e-400 are about 0.111. The digits alone would overflow to infinity, so the
  // exponent has to be taken into account before the value is turned into a double.
  std::u16string scaled = std::u16string(400, u'1') + u"e-400";
  s = wchars(scaled);
  EXPECT_NEAR(tool::parse_double(s, 0.0), 0.1111111, 1e-6);
}
