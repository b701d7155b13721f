/*
 * Builds paths from lines, arcs, rectangles and polygons and checks what they report: bounds,
 * current point, figure and segment counts, hit tests and combinations. Asking for the geometry or
 * testing a point seals a path, and adding to it afterwards must reopen it without losing earlier
 * figures. No drawing target is needed, since the answers come from the geometry alone.
 */
#include "d2d/path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

tool::handle<d2d::path> new_path() { return tool::handle<d2d::path>(new d2d::path()); }

TEST(d2d_path, bounds_of_one_rectangle_and_its_marker) {
  auto p = new_path();
  p->add_rect(gool::rectf(0, 0, 10, 10));
  EXPECT_TRUE(p->is_single_rect());
  const gool::rectf b = p->bounds();
  EXPECT_EQ(b, gool::rectf(0, 0, 10, 10));
  p->add_rect(gool::rectf(20, 20, 30, 30));
  EXPECT_FALSE(p->is_single_rect());

  auto q = new_path();
  q->move_to(0, 0, false);
  q->line_to(5, 5, false);
  q->add_rect(gool::rectf(0, 0, 1, 1));  // after other segments
  EXPECT_FALSE(q->is_single_rect());

  auto r = new_path();
  r->add_rect(gool::rectf(0, 0, 1, 1));
  // The single-rectangle mark holds only while the rectangle is the sole content, so adding a
  // segment after it must clear the mark as well.
  r->line_to(3, 3, false);
  EXPECT_FALSE(r->is_single_rect());
}

TEST(d2d_path, a_sealed_path_reopens_and_keeps_its_figures) {
  auto p = new_path();
  p->move_to(0, 0, false);
  p->line_to(10, 0, false);
  p->line_to(10, 10, false);
  p->close_figure();
  EXPECT_TRUE(p->contains_point({5, 2}));  // seals
  EXPECT_TRUE(p->is_sealed());
  p->line_to(20, 20, true);  // relative to the closed figure's start (0, 0)
  d2d1::path_geometry* g = p->geometry();
  // The line after the close opens a second figure. The three segments are the two lines of the
  // first figure and this one; closing a figure adds no segment.
  EXPECT_EQ(g->figure_count(), 2u);
  EXPECT_EQ(g->segment_count(), 3u);
  EXPECT_EQ(p->last_point(), gool::pointf(20, 20));
  EXPECT_EQ(p->bounds().right, 20);

  auto empty = new_path();
  // Sealing a path with no figures must not stop it from being filled later.
  empty->seal();
  empty->move_to(1, 1, false);
  empty->line_to(4, 1, false);
  EXPECT_EQ(empty->geometry()->figure_count(), 1u);
}

TEST(d2d_path, line_without_a_figure_starts_one_at_the_current_point) {
  auto p = new_path();
  p->set_last_point({3, 4});
  p->line_to(6, 4, false);
  ASSERT_EQ(p->geometry()->figure_count(), 1u);
  EXPECT_EQ(p->geometry()->figures()[0].start.x, 3);
  EXPECT_TRUE(p->geometry()->figures()[0].filled);
}

TEST(d2d_path, arcs_move_the_current_point) {
  auto p = new_path();
  p->move_to(0, 0, false);
  // The end points lie 20 apart and the radius is 10, so the arc is exactly a half circle and its
  // end (20, 0) needs no adjusting.
  p->arc_to({20, 0}, {10, 10}, 0, false, true, false);
  p->line_to(0, 5, true);  // from the arc's end
  EXPECT_EQ(p->last_point(), gool::pointf(20, 5));

  // Sweep -4 radians: the large arc, counter-clockwise.
  auto q = new_path();
  q->move_to(10, 0, false);
  // The current point (10, 0) is this arc's start at angle 0. Sweeping -4 radians passes -pi/2, at
  // (0, -10), and -pi, at (-10, 0), then ends near (-6.54, 7.57).
  q->add_arc({0, 0}, {10, 10}, 0, -4.0f);
  const gool::pointf end = q->last_point();
  EXPECT_NEAR(end.x, 10 * std::cos(-4.0f), 1e-4);
  EXPECT_NEAR(end.y, 10 * std::sin(-4.0f), 1e-4);
  const gool::rectf b = q->bounds();
  EXPECT_NEAR(b.top, -10, 0.1);   // passes through the top
  EXPECT_NEAR(b.left, -10, 0.1);  // and the left
}

TEST(d2d_path, stroke_hit_tests) {
  auto p = new_path();
  p->move_to(0, 0, false);
  p->line_to(20, 0, false);
  // A stroke of width 4 reaches 2 to each side of the line, so y = 1 is inside and y = 5 outside.
  EXPECT_EQ(p->stroke_contains({10, 1}, 4), 1);
  EXPECT_EQ(p->stroke_contains({10, 5}, 4), 0);
  // The answer has three values: 255 stands for a test that could not be made, so it must not be
  // read as a plain true.
  EXPECT_EQ(p->stroke_contains({NAN, 1}, 4), 255);
}

TEST(d2d_path, polygons_and_combination) {
  const gool::pointf outer[] = {{0, 0}, {30, 0}, {30, 30}, {0, 30}};
  const gool::pointf inner[] = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  auto ring = new_path();
  ring->add_polygons(tool::slice<gool::pointf>(outer, 4), tool::slice<gool::pointf>(inner, 4));
  EXPECT_TRUE(ring->contains_point({5, 5}));
  EXPECT_FALSE(ring->contains_point({15, 15}));  // the hole
  auto none = new_path();
  none->add_polygon(tool::slice<gool::pointf>(), false);
  EXPECT_EQ(none->geometry() ? none->geometry()->figure_count() : 0u, 0u);

  auto square = new_path();
  square->add_rect(gool::rectf(25, 25, 40, 40));
  // Mode 0 joins the two shapes: the right edge comes from the square's 40, and the ring's hole
  // stays open.
  tool::handle<gool::path> both = ring->combine(0, square.ptr());
  ASSERT_TRUE(both);
  EXPECT_NEAR(both->bounds().right, 40, 0.01);
  EXPECT_TRUE(both->contains_point({35, 35}));
  EXPECT_FALSE(both->contains_point({15, 15}));
  // Mode 1 keeps only the overlap. The ring ends at 30 and the square begins at 25, which puts the
  // left edge at 25.
  tool::handle<gool::path> cut = ring->combine(1, square.ptr());
  ASSERT_TRUE(cut);
  EXPECT_NEAR(cut->bounds().left, 25, 0.01);
  // An unknown mode gives an empty handle.
  EXPECT_FALSE(ring->combine(9, square.ptr()));
}

}  // namespace
