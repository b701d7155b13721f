/*
 * Runs a table of texts through scan_float and checks both the number returned and how much text
 * is left, since the scan moves the slice it is given past what it read.
 */
#include "tool/scan_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct scan_case {
  const char* name;
  std::u16string_view text;
  float value;
  int rest;  // code units left unread
};

const float inf = INFINITY;

// A lone final dot is taken with the number, but in "1.." both dots stay, so 2 units are left.
const scan_case cases[] = {
    {"integer", u"12px", 12, 2},
    {"fraction", u" -1.25", -1.25f, 0},
    {"second dot stays", u"1.5.3", 1.5f, 2},
    {"dot dot", u"1..", 1, 2},
    {"final dot consumed", u"7.", 7, 0},
    {"exponent", u"1e3", 1000, 0},
    {"signed exponent", u"25e-1x", 2.5f, 1},
    {"e without digits stays", u"1em", 1, 2},
    {"e with sign but no digits stays", u"1e+x", 1, 3},
    {"leading dot", u".5", 0.5f, 0},
    {"no digits", u"abc", -7, 3},
    {"sign only", u"-x", -7, 2},
    {"overflow keeps its sign", u"-1e5000", -inf, 0},
    {"float overflow", u"1e39", inf, 0},
    {"underflow is zero", u"1e-2000", 0, 0},
    {"zero mantissa", u"0e5000", 0, 0},
    {"many digits", u"123456789012345678901234567890", 1.2345679e29f, 0},
    {"many fraction digits", u"0.000000000000000000000000000001234", 1.234e-30f, 0},
};

}  // namespace

TEST(scan_float, cases) {
  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.name);
    tool::wchars s(c.text);
    // The -7 is the fallback: texts without digits must return it and stay unread, sign included.
    float v = tool::scan_float(s, -7);
    // Infinity is compared exactly, because EXPECT_FLOAT_EQ would also accept the largest finite
    // float.
    if (std::isinf(c.value))
      EXPECT_EQ(v, c.value);
    else
      EXPECT_FLOAT_EQ(v, c.value);
    EXPECT_EQ(s.size(), c.rest);
  }
}
