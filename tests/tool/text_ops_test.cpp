/*
 * Checks the helpers for string text and slices: case mapping, searching, cutting out ranges,
 * building strings and paths, and splitting. The helpers that change a string must leave its other
 * sharers alone. The line and chunk readers consume their input, so each call continues where the
 * last one stopped.
 */
#include "tool/text_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(text_ops, case_mapping_unshares) {
  tool::string a("MiXeD-\xC3\x89");
  tool::string shared = a;
  tool::to_lower(a);
  EXPECT_EQ(a, "mixed-\xC3\x89");  // bytes above ASCII are left alone
  EXPECT_EQ(shared, "MiXeD-\xC3\x89");
  tool::to_upper(a);
  EXPECT_EQ(a, "MIXED-\xC3\x89");
  // U+01C5 is a title-case letter with separate lower and upper forms, U+01C6 and U+01C4, so
  // mapping down and up again does not bring it back. The surrogate pair is a capital letter too,
  // but it stays as it is in both directions.
  tool::ustring w(u"\u00C9T\u00C9 \u01C5 \xD801\xDC00");
  tool::to_lower(w);
  EXPECT_EQ(w, u"\u00E9t\u00E9 \u01C6 \xD801\xDC00");
  tool::to_upper(w);
  EXPECT_EQ(w, u"\u00C9T\u00C9 \u01C4 \xD801\xDC00");
}

TEST(text_ops, searching) {
  EXPECT_EQ(tool::find(tool::chars("abcabc"), tool::chars("ca")), 2);
  // An empty search text counts as not found, unlike in std::string, where it is found at 0.
  EXPECT_EQ(tool::find(tool::chars("abc"), tool::chars("")), -1);
  EXPECT_EQ(tool::find(tool::chars("ab"), tool::chars("abc")), -1);
  EXPECT_EQ(tool::rfind(tool::wchars(u"abcabc"), tool::wchars(u"bc")), 4);
  EXPECT_EQ(tool::rfind(tool::wchars(u"abc"), tool::wchars(u"x")), -1);
  EXPECT_EQ(tool::chars("a/b/c").last_index_of('/'), 3);
  EXPECT_EQ(tool::after_last(tool::chars("dir/file.txt"), '.'), tool::chars("txt"));
  // Without the separator the result is empty, not the whole text.
  EXPECT_TRUE(tool::after_last(tool::chars("none"), '.').empty());
}

TEST(text_ops, sub_ranges_clamp) {
  tool::chars t("abcdef");
  EXPECT_EQ(tool::sub_range(t, 1, 3), tool::chars("bc"));
  // A negative start counts from the end and the end is cut to the length: -2 becomes 4 and 100
  // becomes 6, which leaves "ef".
  EXPECT_EQ(tool::sub_range(t, -2, 100), tool::chars("ef"));
  EXPECT_TRUE(tool::sub_range(t, 4, 2).empty());
  EXPECT_EQ(tool::tail(t, -3), tool::chars("def"));
  // Counting back past the beginning stops at 0 and gives the whole text.
  EXPECT_EQ(tool::tail(t, -30), t);
  tool::string s("xy");
  EXPECT_EQ(tool::char_at(s, 1), 'y');
  // An index past the end reads as 0 instead of touching memory outside the string.
  EXPECT_EQ(tool::char_at(s, 5), 0);
}

TEST(text_ops, building) {
  tool::string path("C:\\dir\\f");
  EXPECT_EQ(tool::replace_backslashes(path), 2);
  EXPECT_EQ(path, "C:/dir/f");
  EXPECT_EQ(tool::repeat(u'-', 3), u"---");
  EXPECT_TRUE(tool::repeat(u'-', 0).is_empty());
  EXPECT_EQ(tool::concat("ab", "cd"), "abcd");
  EXPECT_EQ(tool::path_join("", "b"), "b");
  // An empty side returns the other unchanged, and a slash already at the end is not doubled.
  EXPECT_EQ(tool::path_join("a/", ""), "a/");
  EXPECT_EQ(tool::path_join("a/", "b"), "a/b");
}

TEST(text_ops, lines_splits_and_chunks) {
  tool::wchars text(u"one\r\ntwo\rthree\n\nlast");
  std::vector<std::u16string> lines;
  tool::wchars line;
  while (tool::next_line(text, line)) lines.emplace_back(line.start, size_t(line.size()));
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"one", u"two", u"three", u"", u"last"}));

  tool::chars before, after;
  // The split is at the first '=', so later ones stay in the second part.
  tool::split_at(tool::chars("k=v=w"), '=', before, after);
  EXPECT_EQ(before, tool::chars("k"));
  EXPECT_EQ(after, tool::chars("v=w"));
  tool::split_at(tool::chars("novalue"), '=', before, after);
  EXPECT_EQ(before, tool::chars("novalue"));
  EXPECT_TRUE(after.empty());
  tool::wchars wb, wa;
  tool::split_at(tool::wchars(u"a::b"), tool::wchars(u"::"), wb, wa);
  EXPECT_EQ(wb, tool::wchars(u"a"));
  EXPECT_EQ(wa, tool::wchars(u"b"));

  std::u16string big(40000, u'x');
  big[100] = u'.';
  big[0] = u'.';
  tool::wchars rest(big.data(), int32_t(big.size()));
  tool::wchars chunk;
  ASSERT_TRUE(tool::next_chunk(rest, chunk));
  EXPECT_EQ(chunk.size(), 101);  // cut after the last '.' inside the first 32767
  ASSERT_TRUE(tool::next_chunk(rest, chunk));
  EXPECT_EQ(chunk.size(), 32767);
  ASSERT_TRUE(tool::next_chunk(rest, chunk));
  // The first chunk takes units 0 to 100 and leaves 39899 units without a '.'. The second is
  // therefore a full 32767, and the last one holds the remaining 7132.
  EXPECT_EQ(chunk.size(), 40000 - 101 - 32767);
  EXPECT_FALSE(tool::next_chunk(rest, chunk));
  tool::wchars dot_first(u".abc");
  ASSERT_TRUE(tool::next_chunk(dot_first, chunk));
  EXPECT_EQ(chunk.size(), 4);  // a '.' at the start is no cut point
}

}  // namespace
