/*
 * Exercises parse_number, format_number and the digit generators beneath them. Literal tables pin
 * down the grammar and the output forms, and a table row names its input, flags and exact result.
 * For digit generation the results are compared with slower reference computations built on
 * snprintf, over random doubles from fixed seeds, so a failing value comes up again on the next
 * run. The parsing tests need the engine fixture for its context and runtime, while the formatting
 * tests run without one.
 */
#include "jsengine/runtime/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/jsengine/engine_fixture.h"

using namespace vjs;

namespace {

// One call of parse_number and its outcome. The consumed count matters as much as the value,
// because a parse that stops early still succeeds: "0b12" gives 1 after three characters and
// leaves the 2 unread.
struct parse_case {
  const char* name;
  const char* text;
  // Zero lets the text choose its base, so "0x1g" reads in base 16. An explicit 36 makes "zz" 35 *
  // 36 + 35 = 1295.
  int radix;
  int flags;
  double expected;  // NaN for "not a number"
  int consumed;     // characters read
};

// The same text can differ by flags. "-0x10" under parse_flags_to_number stops after "-0" and
// gives negative zero, while parse_flags_parse_int reads all five characters as -16. The rounding
// rows sit at midpoints: doubles just above 2^64 are 4096 apart, so 2^64 + 2048 is a tie and the
// extra 1 forces the step up to 2^64 + 4096. Above 2^65 the step is 8192, so 2^65 + 4096 ties and
// falls to the even 2^65, and one more unit rounds up.
const parse_case parse_cases[] = {
    {"0x alone", "0x", 0, parse_flags_to_number, NAN, 2},
    {"0x1g stops at g", "0x1g", 0, parse_flags_to_number, 1, 3},
    {"0b12 reads 1", "0b12", 0, parse_flags_to_number, 1, 3},
    {"0o17", "0o17", 0, parse_flags_to_number, 15, 4},
    {"no prefix after a sign", "-0x10", 0, parse_flags_to_number, -0.0, 2},
    {"prefix after a sign with 0x401", "-0x10", 0, parse_flags_parse_int, -16, 5},
    {"separators", "1_000", 0, parse_flags_tokenizer, 1000, 5},
    {"double separator stops", "1__0", 0, parse_flags_tokenizer, 1, 1},
    {"trailing separator stops", "1_", 0, parse_flags_tokenizer, 1, 1},
    {"no separator after a leading 0", "0_1", 0, parse_flags_tokenizer, 0, 1},
    {"separator after the point", "1._5", 0, parse_flags_tokenizer, NAN, 2},
    {"legacy octal", "0777", 0, parse_flags_tokenizer, 511, 4},
    {"legacy decimal with 8", "0778", 0, parse_flags_tokenizer, 778, 4},
    {"legacy decimal 089", "089", 0, parse_flags_tokenizer, 89, 3},
    {"Infinity", "Infinity", 0, parse_flags_to_number, INFINITY, 8},
    {"-Infinity", "-Infinity", 0, parse_flags_to_number, -INFINITY, 9},
    {"+Infinity", "+Infinity", 0, parse_flags_to_number, INFINITY, 9},
    {"lower-case infinity", "infinity", 0, parse_flags_to_number, NAN, 0},
    {"exponent without digits", "1e", 0, parse_flags_to_number, 1, 1},
    {"exponent", "1.5e3", 0, parse_flags_to_number, 1500, 5},
    {"hex float is NaN as a Number", "0x1p3", 0, parse_flags_tokenizer, NAN, 5},
    {"-0", "-0", 0, parse_flags_to_number, -0.0, 2},
    {"leading point", ".5", 0, parse_flags_to_number, 0.5, 2},
    {"past the largest double", "10e10000", 0, parse_flags_to_number, INFINITY, 8},
    {"negative past the largest", "-1.5e309", 0, parse_flags_to_number, -INFINITY, 8},
    {"many digits past the largest", "1797693134862315799999e289", 0, parse_flags_to_number, INFINITY, 26},
    {"below the smallest", "1e-400", 0, parse_flags_to_number, 0, 6},
    {"fraction below the smallest", "-0.0001e-330", 0, parse_flags_to_number, -0.0, 12},
    {"30 digits", "123456789012345678901234567890", 0, parse_flags_to_number, 1.2345678901234568e29, 30},
    {"parseInt radix 36", "zz", 36, parse_flags_parse_int, 1295, 2},
    {"integers only stop at the point", "12.5", 10, parse_flags_parse_int, 12, 2},
    // Large literals round correctly (not truncated then scaled).
    {"2^64 + 2^11 + 1 rounds up", "18446744073709553665", 0, parse_flags_to_number, 18446744073709555712.0, 20},
    {"hex tie beyond 64 bits rounds to even", "0x20000000000001000", 0, parse_flags_to_number,
     36893488147419103232.0, 19},
    {"hex just above the tie rounds up", "0x20000000000001001", 0, parse_flags_to_number,
     36893488147419111424.0, 19},
};

}  // namespace

TEST_F(engine_test, number_text_parses_the_grammar) {
  for (const parse_case& c : parse_cases) {
    SCOPED_TRACE(c.name);
    const char* end = nullptr;
    const script_value v = parse_number(ctx, c.text, &end, c.radix, c.flags, nullptr);
    ASSERT_TRUE(value_is_number(v));
    // The result may be held as an int32 or as a double, and both are brought to double before
    // comparing. Negative zero has to arrive as a double, since an int32 cannot carry its sign.
    const double d = value_is_int(v) ? value_to_int32(v) : value_to_float64(v);
    // NaN compares unequal to itself, so these rows need their own test.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(d)) << d;
    } else {
      EXPECT_EQ(d, c.expected);
      // 0.0 == -0.0 holds, so the comparison above would accept the wrong zero; the sign bit tells
      // them apart.
      EXPECT_EQ(std::signbit(d), std::signbit(c.expected));
    }
    EXPECT_EQ(end - c.text, c.consumed);
  }
}

TEST_F(engine_test, number_text_integers_become_int32) {
  // The value decides the representation, not the spelling: "5.0" has a point and "0x10" a prefix,
  // yet both end as int32. The null end pointer shows that a caller may decline the stop position.
  for (const char* text : {"5", "5.0", "0x10"}) {
    SCOPED_TRACE(text);
    const script_value v = parse_number(ctx, text, nullptr, 0, parse_flags_to_number, nullptr);
    EXPECT_TRUE(value_is_int(v));
  }
  // A legacy octal BigInt is no number; without the BigDecimal hooks "m" gives NaN.
  for (const char* text : {"0777n", "1.5m"}) {
    SCOPED_TRACE(text);
    const script_value v = parse_number(ctx, text, nullptr, 0, parse_flags_tokenizer | parse_legacy_octal, nullptr);
    EXPECT_TRUE(std::isnan(value_to_float64(v)));
  }
  // With the n suffix the result is a heap value that the caller must release, unlike the plain
  // numbers above.
  const script_value big = parse_number(ctx, "12n", nullptr, 0, parse_flags_tokenizer, nullptr);
  EXPECT_TRUE(value_is_bigint(big));
  release_value(ctx, big);
  // "Infinity" is not a BigInt.
  const script_value inf = parse_number(ctx, "Infinity", nullptr, 0, parse_flags_string_to_bigint, nullptr);
  EXPECT_TRUE(std::isnan(value_to_float64(inf)));
}

TEST_F(engine_test, number_text_calls_the_suffix_hook_for_letters) {
  // The hook receives the number already parsed and *end at the first letter after it. To accept,
  // it moves *end past its suffix, stores a result and returns true; returning false declines the
  // suffix. Here "12px" arrives as 12 with *end at "px", and leaves as 120 with *end at the
  // terminator.
  rt->number_suffix = [](JSContext*, double number, const char** end, script_value* out) {
    if (std::strncmp(*end, "px", 2) != 0) return false;
    *end += 2;
    *out = value_from_number(number * 10);
    return true;
  };
  const char* text = "12px";
  const char* end;
  const script_value v = parse_number(ctx, text, &end, 0, parse_flags_tokenizer, nullptr);
  EXPECT_EQ(value_to_int32(v), 120);
  EXPECT_EQ(end, text + 4);
  // Without the suffix flag the hook is not asked.
  const script_value plain = parse_number(ctx, text, &end, 0, parse_flags_to_number, nullptr);
  EXPECT_EQ(value_to_int32(plain), 12);
  EXPECT_EQ(end, text + 2);
}

TEST(number_text, skip_spaces_and_digit_values) {
  // The result counts bytes, not characters, so it can be added directly to a char pointer.
  EXPECT_EQ(skip_spaces(" \t\n\r\v\f1"), 6);
  // No-break space takes two bytes in UTF-8, the line separator U+2028 three and the byte order
  // mark U+FEFF three, so the count stops at 8 before the x.
  EXPECT_EQ(skip_spaces("\xC2\xA0\xE2\x80\xA8\xEF\xBB\xBFx"), 2 + 3 + 3);
  // U+00A1 shares its lead byte with the no-break space, so the second byte has to be checked too.
  EXPECT_EQ(skip_spaces("\xC2\xA1"), 0);
  EXPECT_EQ(digit_value('7'), 7);
  EXPECT_EQ(digit_value('z'), 35);
  EXPECT_EQ(digit_value('Z'), 35);
  // A character that is no digit gives 36, one above the largest digit value, so a single "digit <
  // radix" test rejects it in any radix up to 36.
  EXPECT_EQ(digit_value('_'), 36);
}

namespace {

struct format_case {
  const char* name;
  double x;
  int radix;
  // Its meaning depends on mode: digits after the point for format_fixed, significant digits for
  // format_precision. With format_exponential the leading digit counts too, which is why
  // toExponential(1.25, 1) passes 2 here.
  int precision;
  int mode;
  const char* text;
};

// The pairs at the edges fix where the free form changes to an exponent: 1e20 is written in full
// but 1e21 is not, and 0.000001 stays plain while 1e-7 does not. Rounding works on the exact
// binary value, so 0.05 lies just above a half step and -1.005 just short of one. Rounding can
// also lengthen the integer part, as 99.95 to one place becomes 100.0. In other radixes the
// fraction digits weigh 1/radix, 1/radix^2 and so on: 3.5 in radix 8 is 3 + 4/8, written 3.4.
const format_case format_cases[] = {
    {"1e21", 1e21, 10, 0, format_free, "1e+21"},
    {"1e20", 1e20, 10, 0, format_free, "100000000000000000000"},
    {"1e-7", 1e-7, 10, 0, format_free, "1e-7"},
    {"0.000001", 0.000001, 10, 0, format_free, "0.000001"},
    {"-0", -0.0, 10, 0, format_free, "0"},
    {"255 in radix 16", 255, 16, 0, format_free, "ff"},
    {"-255 in radix 16", -255, 16, 0, format_free, "-ff"},
    {"0.1", 0.1, 10, 0, format_free, "0.1"},
    {"1/3", 1.0 / 3, 10, 0, format_free, "0.3333333333333333"},
    {"largest double", 1.7976931348623157e308, 10, 0, format_free, "1.7976931348623157e+308"},
    {"smallest subnormal", 5e-324, 10, 0, format_free, "5e-324"},
    {"NaN", NAN, 10, 0, format_free, "NaN"},
    {"-Infinity", -INFINITY, 16, 0, format_free, "-Infinity"},
    {"precision 4", 1.5, 10, 4, format_precision, "1.500"},
    {"precision exponential", 123456, 10, 2, format_precision, "1.2e+5"},
    {"precision -0", -0.0, 10, 3, format_precision, "0.00"},
    {"fixed", 3.14159, 10, 2, format_fixed, "3.14"},
    {"fixed -0", -0.0, 10, 2, format_fixed, "0.00"},
    {"fixed negative", -1.005, 10, 2, format_fixed, "-1.00"},  // -1.00499999999999989...
    {"fixed large", 1e21, 10, 1, format_fixed, "1000000000000000000000.0"},
    {"exponential free", 123.456, 10, 0, format_free | format_exponential, "1.23456e+2"},
    {"exponential digits", 123.456, 10, 2, format_precision | format_exponential, "1.2e+2"},
    {"exponential -0", -0.0, 10, 0, format_free | format_exponential, "0e+0"},
    // Exact ties round to the larger candidate (the C library rounds them to
    // even); this reverses the Part's "%.*f" behaviour on purpose.
    {"toFixed(2.5, 0)", 2.5, 10, 0, format_fixed, "3"},
    {"toFixed(0.5, 0)", 0.5, 10, 0, format_fixed, "1"},
    {"toFixed(1.25, 1)", 1.25, 10, 1, format_fixed, "1.3"},
    {"toPrecision(2.5, 1)", 2.5, 10, 1, format_precision, "3"},
    {"toExponential(1.25, 1)", 1.25, 10, 2, format_precision | format_exponential, "1.3e+0"},
    {"toFixed(0.05, 1) is not a tie", 0.05, 10, 1, format_fixed, "0.1"},  // 0.05000000000000000277
    {"toFixed(0.25, 1)", 0.25, 10, 1, format_fixed, "0.3"},
    {"toFixed(0.4, 0)", 0.4, 10, 0, format_fixed, "0"},
    {"toFixed(99.95, 1)", 99.95, 10, 1, format_fixed, "100.0"},  // 99.9500000000000028...
    // Radix output writes fractions and large integers in the radix; the
    // Part printed 0.5 in radix 2 as "0.5" (decimal), reversed on purpose.
    {"0.5 in radix 2", 0.5, 2, 0, format_free, "0.1"},
    {"0.1 in radix 2", 0.1, 2, 0, format_free, "0.0001100110011001100110011001100110011001100110011001101"},
    {"-0.75 in radix 16", -0.75, 16, 0, format_free, "-0.c"},
    {"1/3 in radix 3", 1.0 / 3, 3, 0, format_free, "0.1"},
    {"2^60 in radix 16", 1152921504606846976.0, 16, 0, format_free, "1000000000000000"},
    {"2^53 + 2 in radix 2", 9007199254740994.0, 2, 0, format_free, "100000000000000000000000000000000000000000000000000010"},
    {"1e21 in radix 36", 1e21, 36, 0, format_free, "5v1j4f4ds79m9s"},
    {"3.5 in radix 8", 3.5, 8, 0, format_free, "3.4"},
    {"1.1 in radix 36", 1.1, 36, 0, format_free, "1.3llllllllm"},
};

}  // namespace

TEST(number_text, format_number_cases) {
  for (const format_case& c : format_cases) {
    SCOPED_TRACE(c.name);
    char out[number_text_size];
    const int length = format_number(out, c.x, c.radix, c.precision, c.mode);
    EXPECT_STREQ(out, c.text);
    // The returned length leaves out the terminator, and it must agree with the text that was
    // written.
    EXPECT_EQ(length, static_cast<int>(std::strlen(out)));
  }
}

namespace {

// The shortest digits by the definition: the smallest count whose correctly
// rounded "%.*e" reads back to x, found by a linear search.
std::string reference_shortest(double x) {
  char text[64];
  // Seventeen significant digits are enough to identify any double, so for a finite x the last
  // round reads back at the latest.
  for (int count = 1; count <= 17; count++) {
    // The precision of "%.*e" counts digits after the point, hence count - 1 for count significant
    // digits.
    std::snprintf(text, sizeof text, "%.*e", count - 1, x);
    if (std::strtod(text, nullptr) == x) break;
  }
  std::string digits;
  const char* s = text;
  for (; *s && *s != 'e'; s++) {
    if (*s != '.') digits += *s;
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The added 1 moves the point in front of the first digit, the convention shortest_digits uses.
  // For 1500 the text is "1.5e+03", which becomes "15e4", meaning 0.15 * 10^4.
  return digits + "e" + std::to_string(std::atoi(s + 1) + 1);
}

}  // namespace

TEST(number_text, shortest_digits_match_the_search_over_random_doubles) {
  std::mt19937_64 random(12345);
  int checked = 0;
  for (int i = 0; i < 200000; i++) {
    uint64_t bits = random();
    // Clearing the top two bits removes the sign and the highest exponent bit, which leaves
    // magnitudes below 2.
    if (i % 4 == 0) bits &= 0x3FFFFFFFFFFFFFFFull;  // more ordinary magnitudes
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x) || x == 0) continue;
    // The reference copies every character except the point, so a minus sign would end up among
    // its digits.
    x = std::fabs(x);
    char digits[40];
    int exponent;
    // The digits are taken by the returned count k, and the exponent comes back separately.
    const int k = shortest_digits(digits, &exponent, x, 0);
    const std::string ours = std::string(digits, static_cast<size_t>(k)) + "e" + std::to_string(exponent);
    ASSERT_EQ(ours, reference_shortest(x)) << "bits " << std::hex << bits;
    checked++;
  }
  // Guards against a loop that passes because it skipped nearly everything. Only zeros, infinities
  // and NaNs are skipped, and those are rare among random bit patterns.
  EXPECT_GT(checked, 150000);
}

TEST(number_text, radix_fractions_read_back_to_the_same_double) {
  std::mt19937_64 random(99);
  // The range has no negative values, so the reader below needs no case for a sign.
  std::uniform_real_distribution<double> uniform(0, 1000);
  for (int radix : {2, 3, 7, 16, 36}) {
    for (int i = 0; i < 2000; i++) {
      const double x = uniform(random);
      char out[number_text_size];
      format_number(out, x, radix, 0, format_free);
      // Read the text back exactly: integer and fraction digits in the radix.
      long double value = 0;
      const char* p = out;
      for (; *p && *p != '.'; p++) value = value * radix + digit_value(*p);
      if (*p == '.') {
        long double scale = 1;
        for (p++; *p; p++) {
          // After n fraction digits scale is radix^-n. For "3.4" in radix 8 the integer loop gives
          // 3, scale becomes 1/8, and 4/8 is added to reach 3.5.
          scale /= radix;
          value += digit_value(*p) * scale;
        }
      }
      ASSERT_EQ(static_cast<double>(value), x) << out << " radix " << radix;
    }
  }
}

TEST(number_text, int64_radix_text) {
  char out[72];
  int64_to_radix_text(out, INT64_MIN, 2);
  // One sign and 64 binary digits, a 1 followed by 63 zeros. The magnitude 2^63 does not fit in an
  // int64_t, so this input would break a conversion that simply negates first.
  EXPECT_EQ(std::strlen(out), 65u);
  int64_to_radix_text(out, -35, 36);
  EXPECT_STREQ(out, "-z");
  int64_to_radix_text(out, 0, 7);
  EXPECT_STREQ(out, "0");
}

TEST(number_text, rounded_digits_match_the_exact_expansion) {
  // Reference: the exact decimal expansion rounded half up by hand.
  auto reference = [](double x, int count) {
    char text[900];
    // No double needs more than 767 significant decimal digits, so 781 of them give the value
    // exactly and the digit inspected below is not itself rounded.
    std::snprintf(text, sizeof text, "%.*e", 780, x);
    std::string digits;
    const char* s = text;
    for (; *s != 'e'; s++) {
      if (*s != '.') digits += *s;
    }
    int exponent = std::atoi(s + 1) + 1;
    std::string kept = digits.substr(0, static_cast<size_t>(count));
    // Because the expansion is exact, a next digit of 5 or more means at least half a unit, so
    // looking at one digit is enough to round half up.
    if (digits[static_cast<size_t>(count)] >= '5') {
      int i = count - 1;
      while (i >= 0 && kept[static_cast<size_t>(i)] == '9') kept[static_cast<size_t>(i--)] = '0';
      if (i < 0) {
        // Every kept digit was a 9 and is now 0. For 99.5 with count 2, "99" turns to "00" and
        // then "10", and the exponent goes from 2 to 3, giving 0.10 * 10^3. The length stays at
        // count.
        kept = "1" + kept.substr(0, static_cast<size_t>(count - 1));
        exponent++;
      } else {
        kept[static_cast<size_t>(i)]++;
      }
    }
    return kept + "e" + std::to_string(exponent);
  };
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; i++) {
    double x;
    if (i % 2) {
      // Short decimals hit exact ties and near-ties often.
      x = static_cast<double>(random() % 100000) / std::pow(10.0, static_cast<double>(random() % 6));
    } else {
      uint64_t bits = random() & 0x7FFFFFFFFFFFFFFFull;
      std::memcpy(&x, &bits, sizeof x);
    }
    if (!std::isfinite(x) || x == 0) continue;
    const int count = 1 + static_cast<int>(random() % 21);
    char digits[128];
    int exponent;
    // Unlike the shortest form, the reference keeps trailing zeros, so exactly count digits must
    // come back.
    const int k = exponential_digits(digits, &exponent, x, count);
    ASSERT_EQ(std::string(digits, static_cast<size_t>(k)) + "e" + std::to_string(exponent), reference(x, count))
        << x << " count " << count;
  }
}
