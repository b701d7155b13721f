/*
 * Builds small figures through the GDI+ path wrapper and reads them back, partly from the
 * wrapper's own queries and partly from the native path it holds. Each case makes fresh paths, so
 * no figure carries over to the next.
 */
#include "gdi/path.h"

#include <gtest/gtest.h>

namespace {

TEST(gdi_path, polygons_take_the_fill_mode_of_their_flag) {
  for (bool even_odd : {true, false}) {
    tool::handle<gdi::path> p(new gdi::path());
    const gool::pointf triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    p->add_polygon(tool::slice<gool::pointf>(triangle, 3), even_odd);
    FillMode mode = FillModeWinding;
    ASSERT_EQ(GdipGetPathFillMode(p->native(), &mode), Ok);
    EXPECT_EQ(mode, even_odd ? FillModeAlternate : FillModeWinding);
    // The slanted side is x + y = 10: (2,2) sums to 4 and is inside, (8,8) sums to 16 and is
    // outside, though within the bounding box.
    EXPECT_TRUE(p->contains_point({2, 2}));
    EXPECT_FALSE(p->contains_point({8, 8}));
  }
}

TEST(gdi_path, a_new_path_is_sealed_and_lines_start_at_the_origin) {
  tool::handle<gdi::path> p(new gdi::path());
  EXPECT_TRUE(p->sealed());
  EXPECT_TRUE(p->figure_closed());
  p->line_to(10, 5, false);
  EXPECT_FALSE(p->sealed());
  const gool::rectf b = p->bounds();
  EXPECT_EQ(b, gool::rectf(0, 0, 10, 5));
  EXPECT_EQ(p->last_point(), gool::pointf(10, 5));
}

TEST(gdi_path, bounds_of_a_line_and_closing_without_a_figure) {
  tool::handle<gdi::path> p(new gdi::path());
  p->move_to(1, 2, false);
  p->line_to(11, 7, false);
  // The four numbers are edges, not a size: the line is 10 wide and ends at x = 11.
  EXPECT_EQ(p->bounds(), gool::rectf(1, 2, 11, 7));
  tool::handle<gdi::path> q(new gdi::path());
  q->close_figure();
  EXPECT_TRUE(q->sealed());
  EXPECT_EQ(GdipGetPointCount(q->native()), 0);
}

TEST(gdi_path, arcs_are_a_pixel_narrower_and_quadratics_become_cubics) {
  tool::handle<gdi::path> p(new gdi::path());
  p->add_arc({50, 50}, {10, 10}, 0, 6.2831853f);
  const gool::rectf b = p->bounds();
  // A radius of 10 spans 20, less one pixel.
  EXPECT_NEAR(b.width(), 19, 0.6);  // control points may bulge a little
  tool::handle<gdi::path> q(new gdi::path());
  q->move_to(0, 0, false);
  q->quad_to({30, 0}, {15, 30}, false);
  // One start point, two control points and one end point.
  EXPECT_EQ(GdipGetPointCount(q->native()), 4);
  EXPECT_EQ(q->last_point(), gool::pointf(30, 0));
}

}  // namespace
