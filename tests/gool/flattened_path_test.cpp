/*
 * Checks that lines, curves and arcs added to a flattened_path become figures of points, and that
 * hit tests and bounds work on those points. Later calls continue from the current point, so most
 * tests begin with move_to. Curve calls take the end point first and the control points after it.
 */
#include "gool/flattened_path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace gool;

// Adds a closed square to into, or to a new path when into is null. The reference count lives in
// the object, so a caller may drop the returned handle while still holding its own.
tool::handle<flattened_path> square(float x, float y, float side, bool clockwise, flattened_path* into = nullptr) {
  tool::handle<flattened_path> p(into ? into : new flattened_path());
  p->move_to(x, y, false);
  if (clockwise) {
    p->line_to(x + side, y, false);
    p->line_to(x + side, y + side, false);
    p->line_to(x, y + side, false);
  } else {
    p->line_to(x, y + side, false);
    p->line_to(x + side, y + side, false);
    p->line_to(x + side, y, false);
  }
  p->close_figure();
  return p;
}

TEST(flattened_path, fill_rules_decide_nested_figures) {
  struct rule_case {
    const char* name;
    bool inner_clockwise;
    bool even_odd;
    bool hole;
  };
  // At (5, 5) two equal directions wind to 2, which non-zero fills, and opposite ones cancel to 0.
  // Even-odd sees two outlines either way and leaves a hole.
  const rule_case rules[] = {
      {"non-zero, same direction", true, false, false},
      {"non-zero, opposite direction", false, false, true},
      {"even-odd, same direction", true, true, true},
      {"even-odd, opposite direction", false, true, true},
  };
  for (const auto& r : rules) {
    SCOPED_TRACE(r.name);
    tool::handle<flattened_path> p = square(0, 0, 10, true);
    square(3, 3, 4, r.inner_clockwise, p.ptr());
    p->set_even_odd(r.even_odd);
    EXPECT_TRUE(p->contains_point({1, 1}));
    EXPECT_EQ(p->contains_point({5, 5}), !r.hole);
    EXPECT_FALSE(p->contains_point({11, 5}));
    EXPECT_FALSE(p->contains_point({-1, 5}));
  }
}

TEST(flattened_path, open_figures_fill_as_if_closed) {
  tool::handle<flattened_path> p(new flattened_path());
  p->move_to(0, 0, false);
  p->line_to(10, 0, false);
  p->line_to(0, 10, false);
  EXPECT_TRUE(p->figure_open());
  EXPECT_TRUE(p->contains_point({2, 2}));
  EXPECT_FALSE(p->contains_point({8, 8}));
}

TEST(flattened_path, curves_are_flattened_within_their_hull) {
  tool::handle<flattened_path> p(new flattened_path());
  p->move_to(0, 0, false);
  p->cubic_to({100, 0}, {0, 100}, {100, 100}, false);
  const auto& pts = p->figures()[0].points;
  // The bounds follow the flattened points and not the control points, which lie at y = 100.
  EXPECT_GT(pts.size(), 8u);
  EXPECT_EQ(pts.back(), pointf(100, 0));
  // The curve's extreme y is 75 at t = 0.5.
  EXPECT_NEAR(p->bounds().bottom, 75, 0.2);
  // A degenerate (straight) curve is one segment.
  p->reset();
  p->move_to(0, 0, false);
  p->quad_to({10, 0}, {5, 0}, false);
  EXPECT_EQ(p->figures()[0].points.size(), 2u);
  // Relative curves are relative to the current point.
  p->reset();
  p->move_to(10, 10, false);
  p->quad_to({10, 0}, {5, 5}, true);
  // Both points are offsets from (10, 10), so the end is (20, 10).
  EXPECT_EQ(p->last_point(), pointf(20, 10));
}

TEST(flattened_path, huge_curves_are_bounded) {
  tool::handle<flattened_path> p(new flattened_path());
  p->move_to(0, 0, false);
  p->cubic_to({1e30f, 0}, {0, 1e30f}, {1e30f, 1e30f}, false);
  p->add_arc({0, 0}, {1e30f, 1e30f}, 0, 1e30f);
  // Each of the two calls may add max_segments points at most, however large the coordinates or
  // the sweep; the 2 leaves room for starting points.
  EXPECT_LE(p->figures()[0].points.size(), size_t(2 * flattened_path::max_segments + 2));
}

TEST(flattened_path, arcs_and_bounds) {
  tool::handle<flattened_path> p(new flattened_path());
  EXPECT_TRUE(p->bounds().is_empty());
  p->add_arc({50, 50}, {20, 10}, 0, float(2 * M_PI));
  p->close_figure();
  rectf b = p->bounds();
  EXPECT_NEAR(b.left, 30, 0.01);
  EXPECT_NEAR(b.right, 70, 0.01);
  // The top and bottom get more tolerance, as chords can cut slightly inside the true extremes.
  EXPECT_NEAR(b.top, 40, 0.05);
  EXPECT_NEAR(b.bottom, 60, 0.05);
  EXPECT_TRUE(p->contains_point({50, 50}));
  EXPECT_FALSE(p->contains_point({50, 61}));
}

}  // namespace
