/*
 * Parses short path strings and compares what reaches the path object with expected text. Most
 * cases go into a flattened path that figures_text prints; the curve cases go into control_path,
 * because flattening would lose the control points they check. Each parser case builds a new path
 * and a new parser, so nothing carries over between cases, and results are read only after parse()
 * has run. scan_path_number is tested apart, through the cursor it moves along the text.
 */
#include "gool/path_data_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/gool/path_capture_graphics.h"

namespace {

using namespace gool;
using gool_test::figures_text;

struct parse_case {
  const char* name;
  const char* data;
  // Extent that a star multiplies: in a box of {30, 20}, 1* is 30 as an x and 20 as a y. The
  // suffix X or Y picks the axis instead, so 1*Y as an x gives 20.
  sizef box;
  // Added to absolute coordinates only. With {5, 7}, M1 1 lands on 6,8, and the relative l2 2 goes
  // on from there to 8,10.
  pointf origin;
  // Text in the form of figures_text: " | " parts two figures and a closed one ends in " z".
  const char* figures;
  // Expected return value of parse().
  bool size_dependent;
  // Expected failed(); figures then holds what was parsed before the bad part.
  bool failed;
};

// Negative absolute coordinates count from the far edge: M-2 -1 in a 30 by 20 box is 30 - 2, 20 -
// 1, and an origin of 5,7 is added after that, so M-2 0 gives 33,7. An E is an exponent only when
// digits follow, as in 2E-1; in "M1 2E" it is the size mark. The nested sum is (30 - 4) - (1 + 1)
// = 24.
const parse_case cases[] = {
    {"plain polygon", "M 0 0 L 10 0 L 10 20 Z", {}, {}, "0,0 10,0 10,20 z", false, false},
    {"box multiples", "M 0 0 L 1* 0 L 1* 1* Z", {30, 20}, {}, "0,0 30,0 30,20 z", true, false},
    {"axis letters", "M0 0 L 1*Y 0.5*X", {30, 20}, {}, "0,0 20,15", true, false},
    {"far edge", "M-2 -1", {30, 20}, {}, "28,19", false, false},
    {"origin offsets absolute", "M1 1 l2 2", {}, {5, 7}, "6,8 8,10", false, false},
    {"far edge then origin", "M-2 0", {30, 20}, {5, 7}, "33,7", false, false},
    {"relative is not offset", "M0 0 l-2 -2", {30, 20}, {}, "0,0 -2,-2", false, false},
    {"sum", "M0 0 L(1* - 4) (2 + 3)", {30, 20}, {}, "0,0 26,5", true, false},
    {"nested sum", "M0 0 L((1* - 4) - (1 + 1)) 0", {30, 20}, {}, "0,0 24,0", true, false},
    {"implied lineto after moveto", "m1 1 2 2 1 0", {}, {}, "1,1 3,3 4,3", false, false},
    {"implied moveto after close", "M0 0 L 4 0 4 4 Z 8 8 9 9", {}, {}, "0,0 4,0 4,4 z | 8,8 9,9", false, false},
    {"close returns to start", "M1 1 L5 1 z l1 1", {}, {}, "1,1 5,1 z | 1,1 2,2", false, false},
    {"horizontal and vertical", "M0 0 H5 V5 h-5 v-1", {}, {}, "0,0 5,0 5,5 0,5 0,4", false, false},
    {"E marks size dependence", "E M0 0 L1 1", {}, {}, "0,0 1,1", true, false},
    {"E after a number", "M1 2E", {}, {}, "1,2", true, false},
    {"compact numbers", "M.5.5L1e1 2E-1", {}, {}, "0.5,0.5 10,0.2", false, false},
    {"commas", "M1,2,3,4", {}, {}, "1,2 3,4", false, false},
    {"malformed number keeps the prefix", "M0 0 L 1* 1 L x 2", {10, 10}, {}, "0,0 10,1", false, true},
    {"unclosed sum", "M0 0 L (1* + ", {10, 10}, {}, "0,0", false, true},
    {"unknown letter", "M0 0 L1 1 K 2 2", {}, {}, "0,0 1,1", false, true},
    {"no leading command", "10 10 L 5 5", {}, {}, "", false, false},
    {"empty", "", {}, {}, "", false, false},
    {"arc to the same point adds nothing", "M3 3 A5 5 0 0 1 3 3", {}, {}, "3,3", false, false},
};

TEST(path_data_parser, cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the parser, so the path outlives the parser that was given its raw pointer.
    tool::handle<flattened_path> p(new flattened_path());
    path_data_parser parser(p.ptr(), c.box, c.origin);
    EXPECT_EQ(parser.parse(tool::chars::from_cstr(c.data)), c.size_dependent);
    EXPECT_EQ(parser.failed(), c.failed);
    EXPECT_EQ(figures_text(p.ptr()), c.figures);
  }
}

// A path that records curve control points, to check the reflected ones.
class control_path : public gool_test::recording_path {
 public:
  // Writes the control points before the end point, as path data orders them, although the
  // parameters start with the end. Six %g numbers of up to 12 characters and their separators fit
  // in 96 bytes.
  void cubic_to(pointf end, pointf c1, pointf c2, bool) override {
    char buf[96];
    std::snprintf(buf, sizeof buf, "C %g,%g %g,%g %g,%g", c1.x, c1.y, c2.x, c2.y, end.x, end.y);
    calls.push_back(buf);
    // This override replaces the base version, so it has to keep last up to date itself;
    // last_point() returns it.
    last = end;
  }
  void quad_to(pointf end, pointf c, bool) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Q %g,%g %g,%g", c.x, c.y, end.x, end.y);
    calls.push_back(buf);
    last = end;
  }
};

TEST(path_data_parser, smooth_curves_reflect_the_previous_control_point) {
  struct curve_case {
    const char* data;
    std::vector<std::string> curves;
  };
  // The reflected point is twice the current point minus the previous control point. From 3,4
  // around 5,5 that is 10 - 3, 10 - 4 = 7,6; from 2,4 around 4,0 it is 6,-4.
  const curve_case curve_cases[] = {
      {"M0 0 C1 2 3 4 5 5 S9 9 10 10", {"C 1,2 3,4 5,5", "C 7,6 9,9 10,10"}},
      {"M0 0 c1 2 3 4 5 5 s4 4 5 5", {"C 1,2 3,4 5,5", "C 7,6 9,9 10,10"}},
      {"M0 0 Q2 4 4 0 T8 0", {"Q 2,4 4,0", "Q 6,-4 8,0"}},
      // After a line the reflection point is the current point itself.
      {"M0 0 L4 0 S6 2 8 0", {"C 4,0 6,2 8,0"}},
  };
  for (const auto& c : curve_cases) {
    SCOPED_TRACE(c.data);
    tool::handle<control_path> p(new control_path());
    path_data_parser parser(p.ptr(), {}, {});
    (void)parser.parse(tool::chars::from_cstr(c.data));
    std::vector<std::string> curves;
    // The base class logs moves, lines and closes with lower-case words, so a capital C or Q marks
    // the curves.
    for (const auto& call : p->calls)
      if (call[0] == 'C' || call[0] == 'Q') curves.push_back(call);
    EXPECT_EQ(curves, c.curves);
  }
}

TEST(path_data_parser, arc_ends_at_its_end_point) {
  tool::handle<flattened_path> p(new flattened_path());
  path_data_parser parser(p.ptr(), {}, {});
  (void)parser.parse("M0 0 A5 5 0 0 1 10 0");
  // Stops the test here if there is no figure, before the indexing below.
  ASSERT_EQ(p->figures().size(), 1u);
  pointf end = p->figures()[0].points.back();
  EXPECT_NEAR(end.x, 10, 1e-4);
  EXPECT_NEAR(end.y, 0, 1e-4);
  rectf b = p->bounds();  // a half circle below or above the chord
  // The chord is 10 and the radius 5, so the arc is a half circle 5 high; the tolerance is
  // flatness because chords replace the curve.
  EXPECT_NEAR(b.height(), 5, flattened_path::flatness);
}

// Squaring radii such as 1e38 overflows a float and squaring 1e-38 gives zero. Both arcs must
// still leave one figure that ends on the last given point, 5,5.
TEST(path_data_parser, extreme_arcs_fall_back_to_lines) {
  tool::handle<flattened_path> p(new flattened_path());
  path_data_parser parser(p.ptr(), {}, {});
  (void)parser.parse("M-1e38 -1e38 A1e38 3e38 0 1 1 1e38 1e38 A1e-38 1e38 45 0 0 5 5");
  ASSERT_EQ(p->figures().size(), 1u);
  EXPECT_EQ(p->figures()[0].points.back(), pointf(5, 5));
}

// Opens 100000 sums and closes none, so a parser that descends once per parenthesis needs a depth
// limit to come back at all. The moveto before them is kept.
TEST(path_data_parser, deep_sums_end_the_parse) {
  std::string data = "M0 0 L";
  data.append(100000, '(');
  data += "1";
  tool::handle<flattened_path> p(new flattened_path());
  path_data_parser parser(p.ptr(), {10, 10}, {});
  EXPECT_FALSE(parser.parse(tool::chars(data.data(), int32_t(data.size()))));
  EXPECT_TRUE(parser.failed());
  EXPECT_EQ(figures_text(p.ptr()), "0,0");
}

TEST(scan_path_number, forms) {
  struct number_case {
    const char* text;
    bool ok;
    float value;
    // Characters the cursor moves. It is 0 on failure, and 1 for "2e", which leaves the e to be
    // read as a letter; "1.2.3" stops after 3, so .3 can be the next number.
    int consumed;
  };
  const number_case numbers[] = {
      {"12", true, 12, 2},      {"-1.5", true, -1.5f, 4}, {"+.25", true, 0.25f, 4},
      {"1.2.3", true, 1.2f, 3}, {"2e3", true, 2000, 3},   {"2e", true, 2, 1},
      {"3E-2x", true, 0.03f, 4}, {"-", false, 0, 0},     {".", false, 0, 0},
      {"1e99", false, 0, 0},    {"0.000000000000000000000000001", true, 1e-27f, 29},
  };
  for (const auto& n : numbers) {
    SCOPED_TRACE(n.text);
    const char* cursor = n.text;
    float v = 0;
    // The end pointer is one past the last character, so the terminating zero is outside the
    // range.
    ASSERT_EQ(scan_path_number(cursor, n.text + std::strlen(n.text), v), n.ok);
    EXPECT_EQ(cursor - n.text, n.consumed);
    if (n.ok) {
      EXPECT_FLOAT_EQ(v, n.value);
    }
  }
}

}  // namespace
