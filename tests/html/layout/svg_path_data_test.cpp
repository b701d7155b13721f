// The SVG path-data reader: commands, implicit repetition, relative
// coordinates, arcs and the errors that end the read.
#include <gtest/gtest.h>

#include <string>

#include "html/layout/svg_path_data.h"
#include "tests/gool/recording_graphics.h"

namespace {

struct path_case {
  const char* name;
  std::u16string_view data;
  bool ok;
  // For a failing row these are the calls made before the error, since the path keeps them. "ARC"
  // stands for a run of cubic calls, whose number and end points are not checked.
  const char* calls;  // the path calls joined by "; "
};

// Relative rows depend on the current point: in "M1 1 l2 0 z l1 1" the close goes back to 1 1, so
// the last line ends at 2 2. In "011 0" the two arc flags take one digit each, which leaves 1 and
// 0 as the end point.
const path_case cases[] = {
    {"implicit line after move", u"M10 10 20 20", true, "move 10 10; line 20 20"},
    {"relative implicit line", u"m10 10 20 20", true, "move 10 10; line 30 30"},
    {"close then a new subpath", u"M0,0 L10,0 Z 5 5", true, "move 0 0; line 10 0; close; move 5 5"},
    {"close returns to the start", u"M1 1 l2 0 z l1 1", true, "move 1 1; line 3 1; close; line 2 2"},
    {"arc to the current point", u"M0 0 A 10 10 0 0 1 0 0", true, "move 0 0"},
    {"missing argument", u"M0 0 L", false, "move 0 0"},
    {"empty", u"", true, ""},
    {"trailing space after a line", u"M0 0 L10 10 ", true, "move 0 0; line 10 10"},
    {"trailing space after close", u"M0 0 L10 10 Z ", true, "move 0 0; line 10 10; close"},
    {"exponent", u"M1e1 0", true, "move 10 0"},
    {"no separators", u"M1-2L.5.5", true, "move 1 -2; line 0.5 0.5"},
    {"horizontal and vertical", u"M1 2H5v3h-1V0", true, "move 1 2; line 5 2; line 5 5; line 4 5; line 4 0"},
    {"cubic and smooth", u"M0 0C1 1 2 2 3 3S5 5 6 6", true, "move 0 0; cubic 3 3; cubic 6 6"},
    {"quadratic and smooth", u"M0 0q1 1 2 0t2 0", true, "move 0 0; quad 2 0; quad 4 0"},
    {"not a command first", u"10 10", false, ""},
    {"unknown letter", u"M0 0 X 1 1", false, "move 0 0"},
    {"overflow", u"M0 0 L1e40 0", false, "move 0 0"},
    {"compact arc flags", u"M0 0a5 5 0 011 0", true, "move 0 0; ARC"},
};

TEST(svg_path_data, cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new path for each row, so that no calls carry over from the row before.
    tool::handle<gool_test::recording_path> path(new gool_test::recording_path());
    const bool ok = html::svg::parse_path_data(tool::wchars(c.data), *path);
    EXPECT_EQ(ok, c.ok);
    std::string joined;
    for (const auto& call : path->calls) {
      // The path flattens arcs its own way: only that one was made counts.
      const std::string item = call.rfind("cubic", 0) == 0 && std::string(c.calls).find("ARC") != std::string::npos
                                   ? std::string("ARC")
                                   : call;
      // Folds a run of cubics into one "ARC"; two arcs in a row would fold together as well.
      if (item == "ARC" && joined.size() >= 3 && joined.compare(joined.size() - 3, 3, "ARC") == 0) continue;
      joined += (joined.empty() ? "" : "; ") + item;
    }
    EXPECT_EQ(joined, c.calls);
  }
}

TEST(svg_path_data, number_readers_skip_separators) {
  tool::wchars text(u" ,, 1.5,-2 7");
  float pair[2] = {0, 0};
  ASSERT_TRUE(html::svg::read_pair(text, pair));
  EXPECT_FLOAT_EQ(pair[0], 1.5f);
  EXPECT_FLOAT_EQ(pair[1], -2.0f);
  int flag = 0;
  ASSERT_TRUE(html::svg::read_flag(text, flag));
  // The flag reader hands back the digit itself, not just 0 or 1.
  EXPECT_EQ(flag, 7);
  float out = 0;
  EXPECT_FALSE(html::svg::read_number(text, out));
}

}  // namespace
