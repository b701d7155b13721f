/*
 * Checks the text slice: cutting, searching, reading from the front, trimming and copying. Many
 * rows use empty slices or positions out of range, where the calls must give an empty slice, -1 or
 * zero.
 */
#include "tool/slice.h"

#include <gtest/gtest.h>

using tool::wchars;

// A length of -1 means up to the end, and a negative start counts from the end. A range that does
// not fit gives an empty slice rather than a shortened one: start 2 with length 5 would end at 7,
// past the 6 units.
TEST(slice, substr_table) {
  const wchars s(u"abcdef");
  struct row {
    int start, length;
    const char16_t* expected;
  } rows[] = {
      {0, -1, u"abcdef"}, {2, 2, u"cd"}, {-2, -1, u"ef"}, {6, -1, u""}, {2, 5, u""}, {-7, 1, u""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.start);
    EXPECT_EQ(s.substr(r.start, r.length), wchars::from_cstr(r.expected));
  }
}

TEST(slice, searches) {
  const wchars s(u"a/b/c");
  EXPECT_EQ(s.index_of(u'/'), 1);
  EXPECT_EQ(s.last_index_of(u'/'), 3);
  EXPECT_EQ(wchars().last_index_of(u'/'), -1);
  EXPECT_EQ(s.tail_after_last(u'/', false), wchars(u"c"));
  // The flag decides what comes back when the character is absent: the whole slice for true, an
  // empty one for false.
  EXPECT_EQ(wchars(u"abc").tail_after_last(u'/', true), wchars(u"abc"));
  EXPECT_TRUE(wchars(u"abc").tail_after_last(u'/', false).empty());
  EXPECT_TRUE(s.starts_with(wchars(u"a/")));
  EXPECT_TRUE(s.ends_with(u'c'));
  EXPECT_FALSE(wchars().ends_with(u'c'));
}

TEST(slice, empty_reads_give_zero) {
  wchars e;
  EXPECT_EQ(e.current(), 0);
  EXPECT_EQ(e[3], 0);
  EXPECT_EQ(e.pop_front(), 0);
  wchars s(u"ab");
  // advance drops the first unit and returns the new first one, so "ab" gives 'b' and then 0.
  EXPECT_EQ(s.advance(), u'b');
  EXPECT_EQ(s.advance(), 0);
  EXPECT_TRUE(s.empty());
}

TEST(slice, trim_uses_unicode_white_space) {
  EXPECT_EQ(wchars(u" \t\u3000x y\u00A0\n").trim(), wchars(u"x y"));
  EXPECT_EQ(wchars(u"x  ").trim_tail(), wchars(u"x"));
  EXPECT_TRUE(wchars(u"   ").trim().empty());
  EXPECT_EQ(wchars(u"\u200Bx").trim(), wchars(u"\u200Bx"));  // zero width space is not white space
}

TEST(slice, copy_overlapping_and_contains) {
  char16_t buf[8] = u"abcdef";
  // The target starts one unit into the source, so a plain front-to-back copy would overwrite
  // units before reading them and spread the first 'a'.
  tool::tslice<char16_t> dst(buf + 1, 6);
  tool::tslice<char16_t> rest = tool::copy(dst, buf, 4);
  EXPECT_EQ(wchars(buf, 5), wchars(u"aabcd"));
  EXPECT_EQ(rest.size(), 2);
  EXPECT_EQ(tool::copy(tool::tslice<char16_t>(buf, 2), u"xyz", 3).size(), 0);

  const wchars items[] = {u"one", u"two"};
  EXPECT_TRUE(tool::contains(tool::slice<wchars>(items, 2), wchars(u"two")));
  EXPECT_FALSE(tool::contains(tool::slice<wchars>(items, 2), wchars(u"three")));
}
