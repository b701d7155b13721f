/*
 * Checks the conversions from numbers to text: padded decimals, roman numerals, letter numbering
 * and generated identifiers. Each conversion is called directly and its text compared with a
 * literal, except for the identifiers, where length, alphabet and uniqueness are checked instead.
 */
#include "tool/number_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(format_int, decimal_texts) {
  // The second argument is a minimum count of digits, and the sign is not counted: -12 with 4
  // gives "-0012", five characters.
  EXPECT_EQ(std::string(tool::format_int_a(7, 2).c_str()), "07");
  EXPECT_EQ(std::string(tool::format_int_a(-12, 4).c_str()), "-0012");
  EXPECT_EQ(std::string(tool::format_int_a(-5, 3).c_str()), "-005");
  EXPECT_EQ(std::string(tool::format_int_a(0).c_str()), "0");
  EXPECT_EQ(std::string(tool::format_int_a(INT32_MIN).c_str()), "-2147483648");
  EXPECT_EQ(std::u16string(tool::format_int_w(-42).c_str()), u"-42");
  EXPECT_EQ(std::u16string(tool::format_int64_w(INT64_MIN).c_str()), u"-9223372036854775808");
  auto copy = tool::format_int_w(123);
  auto other = copy;  // the text travels with the copy
  EXPECT_EQ(std::u16string(other.c_str()), u"123");
  EXPECT_EQ(other.length(), 3);
}

TEST(roman_text, cases) {
  const std::pair<uint32_t, const char*> cases[] = {
      {1994, "mcmxciv"}, {3999, "mmmcmxcix"}, {4000, "mv_"}, {4000000, "???"}, {3999999, "m_m_m_c_m_x_c_mx_cmxcix"},
      {0, ""}, {9, "ix"}, {40, "xl"}, {1000000, "m_"}};
  for (auto [n, text] : cases) EXPECT_EQ(tool::roman_text(n, false), text) << n;
  EXPECT_EQ(tool::roman_text(14, true), "XIV");
  EXPECT_EQ(tool::roman_text(5000, true), "V_");
}

TEST(alpha_text, cases) {
  // The letters count from 1 with no zero digit: 28 is 1 * 26 + 2, "ab", and 703 is 676 + 26 + 1,
  // "aaa".
  const std::pair<uint32_t, const char*> cases[] = {{1, "a"}, {26, "z"}, {27, "aa"}, {28, "ab"}, {52, "az"},
                                                    {53, "ba"}, {702, "zz"}, {703, "aaa"}, {0, ""},
                                                    {4294967295u, "mwlqkwu"}};
  for (auto [n, text] : cases) EXPECT_EQ(tool::alpha_text(n, false), text) << n;
  EXPECT_EQ(tool::alpha_text(28, true), "AB");
}

TEST(unique_id_text, upper_case_base_36_and_fresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    tool::string id = tool::unique_id_text();
    ASSERT_GE(id.length(), 4);
    ASSERT_LE(id.length(), 28);
    for (char c : id.chars()) ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) << id.c_str();
    // insert reports false for a text already in the set, so a repeated identifier fails here.
    EXPECT_TRUE(seen.insert(id.c_str()).second);
  }
}

}  // namespace
