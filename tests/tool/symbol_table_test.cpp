/*
 * Checks a table that numbers names from 1 in the order they first arrive and ignores letter case
 * when comparing them. intern adds a name it does not know, while find only looks and answers 0, a
 * number that no name gets.
 */
#include "tool/symbol_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(symbol_table, interns_case_insensitively_and_keeps_first_spelling) {
  tool::symbol_table t;
  int color = t.intern("Color");
  EXPECT_EQ(color, 1);
  EXPECT_EQ(t.intern("COLOR"), color);
  EXPECT_STREQ(t.name_of(color), "Color");
  EXPECT_EQ(t.intern("col"), 2);     // a prefix of an existing name
  EXPECT_EQ(t.intern("colors"), 3);  // an extension of one
  EXPECT_EQ(t.intern("b"), 4);
  EXPECT_EQ(t.intern("z"), 5);
  // The empty name is a name like the others and gets its own number.
  EXPECT_EQ(t.intern(""), 6);
  EXPECT_EQ(t.intern("cOl"), 2);
  EXPECT_EQ(t.intern("Colors"), 3);
  EXPECT_EQ(t.intern(""), 6);
  EXPECT_EQ(t.name_of(0), nullptr);
  EXPECT_EQ(t.name_of(7), nullptr);
  EXPECT_STREQ(t.name_of(5), "z");
  EXPECT_EQ(t.count(), 6);
}

TEST(symbol_table, many_names) {
  tool::symbol_table t;
  // ASSERT stops at the first wrong number instead of reporting up to 2000.
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(t.intern(tool::chars::from_cstr(("name" + std::to_string(i)).c_str())), i + 1);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(t.intern(tool::chars::from_cstr(("NAME" + std::to_string(i)).c_str())), i + 1);
}

// Past 16-bit node and name counts; find never adds.
TEST(symbol_table, grows_past_65535_and_finds_without_adding) {
  tool::symbol_table t;
  const int n = 100000;
  for (int i = 0; i < n; ++i) ASSERT_EQ(t.intern(tool::chars::from_cstr(("attr-" + std::to_string(i)).c_str())), i + 1);
  EXPECT_EQ(t.find(tool::chars::from_cstr("ATTR-99999")), n);
  // Every stored name begins with "attr-", yet it was never added itself.
  EXPECT_EQ(t.find(tool::chars::from_cstr("attr-")), 0);
  EXPECT_EQ(t.find(tool::chars::from_cstr("attr-100000")), 0);
  EXPECT_EQ(t.count(), n);
  EXPECT_STREQ(t.name_of(70000), "attr-69999");
}

}  // namespace
