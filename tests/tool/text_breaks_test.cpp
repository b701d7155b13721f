#include "tool/text_breaks.h"

#include <string>

#include <gtest/gtest.h>

namespace {

tool::wchars w(std::u16string_view s) { return tool::wchars(s.data(), int32_t(s.size())); }

// One letter per unit: '.' none, '/' allowed, '!' required.
std::string breaks_of(std::u16string_view text, std::u16string_view language = u"") {
  tool::array<tool::line_break> out;
  tool::find_line_breaks(w(text), w(language), out);
  std::string s;
  for (auto b : out) s += b == tool::line_break::none ? '.' : b == tool::line_break::allowed ? '/' : '!';
  return s;
}

TEST(line_breaks, cases) {
  struct line_case { const char* name; std::u16string_view text; const char* breaks; };
  const line_case cases[] = {
      {"empty", u"", ""},
      {"words", u"ab cd", ".././"},
      {"no-break space", u"a\u00A0b", "../"},
      {"line feed", u"a\nb", ".!/"},
      {"hyphen", u"ab-cd", ".././"},
      {"surrogate pair", u"\U0001F600 x", "..//"},
      {"lone surrogate", u"\xD800 x", ".//"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(breaks_of(c.text), c.breaks);
  }
}

// Plain letters, digits, spaces and separators take a short path; a line
// feed in front sends the same text through the full rules, which start
// afresh after it.
TEST(line_breaks, plain_text_agrees_with_full_rules) {
  const std::u16string_view texts[] = {
      u"a", u" ", u"ab cd", u"  ab  cd  ", u"Paragraph 12 holds words", u"a.b,c:d;e", u"end.", u"a. b, c",
      u"x .y", u"a.5", u"1,000 and 2.5", u"3a b4", u"a ;b", u"..", u"a  ", u" a", u"tab\tkept", u"A-Z",
  };
  for (std::u16string_view text : texts) {
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    const std::u16string full = u"\n" + std::u16string(text);
    EXPECT_EQ(breaks_of(text), breaks_of(full).substr(1));
    EXPECT_EQ(breaks_of(text, u"ja"), breaks_of(full, u"ja").substr(1));
  }
}

TEST(line_breaks, ideographs_break_between_characters) {
  EXPECT_EQ(breaks_of(u"\u6F22\u5B57\u6F22"), "///");
}

TEST(grapheme_boundaries, step_over_clusters) {
  // e + combining acute, a flag (two regional indicators), a lone surrogate.
  const std::u16string text = u"e\u0301\U0001F1EB\U0001F1F7\xDC00x";
  tool::wchars t = w(text);
  EXPECT_EQ(tool::next_grapheme_boundary(t, 0), 2);
  EXPECT_EQ(tool::next_grapheme_boundary(t, 2), 6);
  EXPECT_EQ(tool::next_grapheme_boundary(t, 6), 7);
  EXPECT_EQ(tool::next_grapheme_boundary(t, 8), 8);
  EXPECT_EQ(tool::prev_grapheme_boundary(t, 6), 2);
  EXPECT_EQ(tool::prev_grapheme_boundary(t, 1), 0);
  EXPECT_EQ(tool::prev_grapheme_boundary(t, 100), 7);
  EXPECT_EQ(tool::next_grapheme_boundary(t, -5), 2);
  EXPECT_FALSE(tool::is_grapheme_boundary(t, 1));
  EXPECT_FALSE(tool::is_grapheme_boundary(t, 4));
  EXPECT_TRUE(tool::is_grapheme_boundary(t, 6));
  EXPECT_EQ(tool::next_grapheme_boundary(tool::wchars(), 0), 0);
}

}  // namespace

namespace {

TEST(bidi_levels, resolved_per_unit) {
  tool::array<uint8_t> levels;
  const std::u16string mixed = u"ab \u05D0\u05D1 12";
  tool::find_bidi_levels(w(mixed), false, levels);
  ASSERT_EQ(levels.length(), int32_t(mixed.size()));
  EXPECT_EQ(levels[0], 0);
  EXPECT_EQ(levels[3], 1);
  EXPECT_EQ(levels[4], 1);
  tool::find_bidi_levels(w(u"ab 12 (c)."), false, levels);
  for (uint8_t l : levels) EXPECT_EQ(l, 0);
  tool::find_bidi_levels(w(u"abc"), true, levels);
  EXPECT_EQ(levels[0], 2);  // left-to-right letters in a right-to-left paragraph
  // Embeddings deeper than the algorithm's limit stop growing the level.
  std::u16string deep;
  for (int i = 0; i < 200; ++i) deep += u'\u202B';
  deep += u"x";
  tool::find_bidi_levels(w(deep), false, levels);
  EXPECT_LE(levels[int32_t(deep.size()) - 1], 126);
  tool::find_bidi_levels(tool::wchars(), false, levels);
  EXPECT_TRUE(levels.is_empty());
}

// A paragraph end stops an override opened before it; the text after it
// starts again at the base level.
TEST(bidi_levels, paragraph_ends_stop_embeddings) {
  tool::array<uint8_t> levels;
  const std::u16string text(u"a\u202Ebc\u0000de", 7);
  int32_t ends[] = {4};
  tool::find_bidi_levels(w(text), false, tool::slice<int32_t>(ends, 1), levels);
  ASSERT_EQ(levels.length(), int32_t(text.size()));
  EXPECT_EQ(levels[2], 1);  // overridden to right to left
  EXPECT_EQ(levels[5], 0);
  EXPECT_EQ(levels[6], 0);
  tool::find_bidi_levels(w(text), false, levels);
  EXPECT_EQ(levels[5], 1);  // without the end the override runs on
}

}  // namespace

// Text that never wraps keeps only the full rules' required breaks (and the
// allowed one at the end).
TEST(line_breaks, forced_breaks_are_the_required_ones) {
  const std::u16string_view texts[] = {u"ab cd-ef", u"a\nb",         u"a\r\nb", u"a\rb", u"a\u2028b\u2029",
                                       u"a\u000Bb\u000Cc\u0085d", u"x\n",    u"\r",    u""};
  for (std::u16string_view text : texts) {
    std::string expected = breaks_of(text);
    for (size_t i = 0; i + 1 < expected.size(); ++i)
      if (expected[i] == '/') expected[i] = '.';
    tool::array<tool::line_break> out;
    tool::find_forced_line_breaks(w(text), out);
    std::string got;
    for (auto b : out) got += b == tool::line_break::none ? '.' : b == tool::line_break::allowed ? '/' : '!';
    EXPECT_EQ(got, expected) << std::string(text.begin(), text.end());
  }
}
