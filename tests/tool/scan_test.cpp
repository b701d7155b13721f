/*
 * Drives scan_engine with scanf-like formats and compares what it reports with tables of expected
 * results. The engine reads from a text source and hands each converted value to a receiver; the
 * recorder here turns those calls into strings in one list. Comparing that list checks type, size,
 * value and order together, and also catches a value reported after the scan should have stopped.
 */
#include "tool/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every value as text: "i4:12", "n:42", "d:4.2", "f:1.5", "s:abc", "c2:3".
class recorder : public tool::scan_receiver {
 public:
  std::vector<std::string> got;
  // std::to_string prints six decimals, so the expected texts need them too: 4.2 is recorded as
  // "d:4.200000".
  void on_double(double v) override { got.push_back("d:" + std::to_string(v)); }
  void on_float(float v) override { got.push_back("f:" + std::to_string(v)); }
  // The size is part of the text, so a right value with the wrong width fails: the rows expect 4
  // for %d, 2 for %hd and 8 for %ld.
  void on_integer(int64_t v, int size) override { got.push_back("i" + std::to_string(size) + ":" + std::to_string(v)); }
  void on_count(int64_t v, int size) override { got.push_back("c" + std::to_string(size) + ":" + std::to_string(v)); }
  void on_number_integer(int64_t v) override { got.push_back("n:" + std::to_string(v)); }
  void on_string(tool::wchars s) override {
    std::string narrow;
    // One '?' stands for each UTF-16 unit outside ASCII, so a row with such input checks how many
    // units were matched, not which.
    for (char16_t c : s) narrow += c < 128 ? char(c) : '?';
    got.push_back("s:" + narrow);
  }
};

// count is the expected return value and can be smaller than the number of values: "%d%n" on "123
// " reports i4:123 and c4:3 but returns 1, as %n is not counted. A suppressed %*d is neither
// counted nor reported.
struct scan_case {
  const char* name;
  std::u16string format;
  std::u16string input;
  int count;
  std::vector<std::string> values;
};
// Unsigned short input is cut to 16 bits, so 65537 gives 65537 - 65536 = 1. An exponent letter
// without digits is still used up: "2ex" yields 2 and leaves only "x" for %s.
const scan_case scan_cases[] = {
    {"decimal and hex", u"%d %x", u"12 ff", 2, {"i4:12", "i4:255"}},
    {"bad hex stops", u"%d %x", u"12 gg", 1, {"i4:12"}},
    {"binary", u"%b", u"1011", 1, {"i4:11"}},
    {"i picks the base", u"%i, %i and %i", u"0x1F, 017 and 17", 3, {"i4:31", "i4:15", "i4:17"}},
    {"N integral", u"%N", u"42", 1, {"n:42"}},
    {"N fraction", u"%N", u"4.2", 1, {"d:4.200000"}},
    {"N exponent", u"%N", u"-1e3", 1, {"d:-1000.000000"}},
    {"scanset and string", u"%[^,],%s", u"a b,c d", 2, {"s:a b", "s:c"}},
    {"chars then char", u"%3c%c", u"abcd", 2, {"s:abc", "s:d"}},
    {"empty input", u"%d", u"", 0, {}},
    {"width cuts a number", u"%2d%d", u"12345", 2, {"i4:12", "i4:345"}},
    {"negative and sizes", u"%hd %ld %d", u"-5 -70000000000 7", 3, {"i2:-5", "i8:-70000000000", "i4:7"}},
    {"unsigned short cut", u"%hu", u"65537", 1, {"i2:1"}},
    {"suppressed", u"%*d %d", u"1 2", 1, {"i4:2"}},
    {"count", u"%d%n", u"123 ", 1, {"i4:123", "c4:3"}},
    {"float and double", u"%f %lf", u"1.5 2.25", 2, {"f:1.500000", "d:2.250000"}},
    {"exponent", u"%lf", u"1.5e-3x", 1, {"d:0.001500"}},
    {"e without digits is not an exponent", u"%lf%s", u"2ex", 2, {"d:2.000000", "s:x"}},
    {"literal mismatch", u"a%d", u"b1", 0, {}},
    {"percent literal", u"%%%d", u"%5", 1, {"i4:5"}},
    {"white space in the format", u"%d ,%d", u"1   ,2", 2, {"i4:1", "i4:2"}},
    {"unknown conversion ends", u"%d %q %d", u"1 2 3", 1, {"i4:1"}},
    {"unclosed scanset", u"%[abc", u"abc", 0, {}},
    {"bracket member", u"%[]a]", u"]a]b", 1, {"s:]a]"}},
    {"range", u"%[a-c]", u"abcd", 1, {"s:abc"}},
    {"dash at the end is a member", u"%[a-]", u"-a-b", 1, {"s:-a-"}},
    {"scanset needs a match", u"%[0-9]", u"x", 0, {}},
    {"wide characters are not members", u"%[^x]", u"\u4E2D\u6587x", 1, {"s:??"}},
    {"lone sign is no number", u"%d", u"-x", 0, {}},
    {"0x without digits is zero", u"%x%s", u"0xg", 2, {"i4:0", "s:g"}},
    {"huge value saturates", u"%ld", u"99999999999999999999999", 1, {"i8:9223372036854775807"}},
    {"string width", u"%2s%s", u"abcd", 2, {"s:ab", "s:cd"}},
    {"input ends before a conversion", u"%d %d", u"1", 1, {"i4:1"}},
};

TEST(scan_engine, cases) {
  for (const auto& c : scan_cases) {
    SCOPED_TRACE(c.name);
    tool::scan_text_source source(tool::wchars(c.input.data(), int32_t(c.input.size())));
    recorder r;
    EXPECT_EQ(tool::scan_engine(source, r, c.format.c_str()), c.count);
    EXPECT_EQ(r.got, c.values);
  }
}

TEST(scan_engine, long_numbers_are_cut_at_the_limit) {
  // Of the 600 digits the first %lf takes 512 and the second gets the remaining 88, which is why
  // its value is about 1.11e87.
  std::u16string digits(600, u'1');
  tool::scan_text_source source(tool::wchars(digits.data(), int32_t(digits.size())));
  recorder r;
  EXPECT_EQ(tool::scan_engine(source, r, u"%lf%lf"), 2);
  ASSERT_EQ(r.got.size(), 2u);
  // The second number is what was left after the first 512 characters.
  EXPECT_EQ(r.got[1], "d:" + std::to_string(1.11111111111111111e87));
}

}  // namespace
