#include "tool/text_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct chop_case {
  const char* name;
  std::u16string text;
  std::vector<std::u16string> lines;
  std::vector<bool> found;
};

TEST(chop_line, takes_lines_off_at_each_kind_of_break) {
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
    while (tool::chop_line(text, line, found)) {
      lines.emplace_back(line.start, size_t(line.length));
      breaks.push_back(found);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(breaks, c.found);
    EXPECT_EQ(text.length, 0);
  }
}

}  // namespace
