/*
 * Checks the function that takes one line at a time off the front of a text and says whether a
 * break ended it. A table covers the kinds of break, and a generated test compares the results
 * with a plain loop that looks at one character at a time.
 */
#include "tool/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// found has one entry per line and is false only for a last line that ran to the end of the text
// without a break.
struct chop_case {
  const char* name;
  std::u16string text;
  std::vector<std::u16string> lines;
  std::vector<bool> found;
};

TEST(chop_line, takes_lines_off_at_each_kind_of_break) {
  // "\r\n\n\r" holds three breaks: the pair CR LF, a lone LF and a lone CR. "\n\r" holds two,
  // since only CR followed by LF forms a pair.
  const chop_case cases[] = {
      {"empty", u"", {}, {}},
      {"no break", u"abc", {u"abc"}, {false}},
      {"each break once", u"a\r\nb\nc\rd", {u"a", u"b", u"c", u"d"}, {true, true, true, false}},
      {"break at the end adds no line", u"a\n", {u"a"}, {true}},
      {"empty lines", u"\r\n\n\r", {u"", u"", u""}, {true, true, true}},
      {"CR LF split as LF CR", u"\n\r", {u"", u""}, {true, true}},
  };
  for (const chop_case& c : cases) {
    SCOPED_TRACE(c.name);
    tool::wchars text(c.text.data(), int32_t(c.text.size()));
    tool::wchars line;
    bool found = false;
    std::vector<std::u16string> lines;
    std::vector<bool> breaks;
    // Each call shortens text from the front, and the loop ends once nothing is left.
    while (tool::chop_line(text, line, found)) {
      lines.emplace_back(line.start, size_t(line.length));
      breaks.push_back(found);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(breaks, c.found);
    EXPECT_EQ(text.length, 0);
  }
}

// Lines cut character by character: what the word-wide scan must match.
std::vector<std::u16string> cut_one_by_one(const std::u16string& text) {
  std::vector<std::u16string> lines;
  std::u16string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\r' && text[i] != u'\n') {
      line += text[i];
      continue;
    }
    // Skips the LF of a CR LF pair, which would otherwise end an extra, empty line. The length
    // test keeps a CR at the very end from reading past the text.
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  // What remains after the last break is a line only if it has characters, so "a\n" gives one line
  // and not two.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

TEST(chop_line, finds_a_break_at_every_place_among_low_characters) {
  // Each break at each offset of a run of characters, padded with
  // characters just below, at and above the break codes (tab, U+000B,
  // U+000C, U+000E, U+FFFF, U+8000) that the four-at-a-time test must not
  // take for breaks or skip breaks beside.
  const std::u16string fillers[] = {u"abcdefgh", u"\t\x0b\x0c\x0e\t\x0b\x0c\x0e", u"\xffff\x8000\x7fff\x0f\xffff\x8000\x7fff\x0f"};
  const std::u16string breaks[] = {u"\n", u"\r", u"\r\n"};
  for (const auto& filler : fillers)
    for (const auto& brk : breaks)
      for (size_t at = 0; at <= filler.size(); ++at)
        for (size_t tail = 0; tail <= 5; ++tail) {
          // Moving the break shifts it through every place in a group of four. With at = 3, for
          // example, the CR is unit 3 and the LF unit 4, so the pair lies across two groups. The
          // short tails vary how much text follows the break.
          const std::u16string text = filler.substr(0, at) + brk + filler.substr(0, tail);
          SCOPED_TRACE(testing::Message() << "filler " << int(filler[0]) << " break " << brk.size() << " at " << at << " tail " << tail);
          tool::wchars rest(text.data(), int32_t(text.size()));
          tool::wchars line;
          bool found = false;
          std::vector<std::u16string> lines;
          while (tool::chop_line(rest, line, found)) lines.emplace_back(line.start, size_t(line.length));
          EXPECT_EQ(lines, cut_one_by_one(text));
        }
}

}  // namespace
