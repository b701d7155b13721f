/*
 * Draws through gdi::graphics into small bitmaps and checks the resulting pixels, covering dashes,
 * fill and stroke state, layers, gradients and transforms. Tests that draw mostly share the
 * surface helper, which pairs a bitmap with a graphics over it. They set state, draw, and read
 * pixels back last, because the helper's at() gives up the graphics. A few checks need no pixels
 * and look only at return values, depths or computed dash rows.
 */
#include "gdi/graphics.h"

#include <gtest/gtest.h>

#include "gdi/path.h"
#include "gool/bitmap.h"
#include "gool/brush.h"
#include "tests/gdi/back_end.h"

namespace {

struct surface {
  // Declared before g, since members are initialised in this order and the graphics is built on
  // this bitmap.
  tool::handle<gool::bitmap> pixels;
  tool::handle<gdi::graphics> g;
  explicit surface(int w = 100, int h = 100, gool::argb clear = gool::argb(255, 255, 255, 255))
      : pixels(new gool::bitmap(w, h, true)), g(new gdi::graphics(pixels.ptr(), clear, 0)) {}
  // Ends drawing for good: g is null afterwards, so any call through s.g must come before the
  // first at(). Further reads are fine, as the bitmap stays.
  gool::argb at(int x, int y) {
    g = nullptr;  // drawing goes to the bitmap's own pixels
    return pixels->row(y)[x];
  }
};

TEST(gdi_graphics, dash_rows_spread_evenly_and_end_at_the_far_edge) {
  struct dash_case {
    int top, bottom, dash, step;
    std::vector<int> starts;
  };
  // Top and bottom are both inclusive. In the first case the last dash starts at 99 - 10 + 1 = 90,
  // six steps of 15 from the top. In the third, the last dash must cover rows 41 to 44, so the
  // gaps between starts stretch to 9, 9, 10 and 8. A dash length of zero gives no rows.
  const dash_case cases[] = {
      {0, 99, 10, 15, {0, 15, 30, 45, 60, 75, 90}},
      {0, 9, 10, 15, {0}},
      {5, 44, 4, 8, {5, 14, 23, 33, 41}},
      {0, 99, 0, 15, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(gdi::dash_starts(c.top, c.bottom, c.dash, c.step), c.starts);
}

TEST(gdi_graphics, dash_rows_of_a_transparent_colour_draw_nothing) {
  surface s;
  s.g->fill_dashes(gool::rect(0, 0, 10, 100), gool::argb(255, 0, 0, 0), 10, 15, true);
  EXPECT_EQ(s.at(5, 5).word(), gool::argb(255, 255, 255, 255).word());
  surface t;
  // Starts fall at 0, 15 and so on up to 90, so row 12 lies in the gap of rows 10 to 14 and row 95
  // in the dash of rows 90 to 99. Green tells the white ground from the red dashes.
  t.g->fill_dashes(gool::rect(0, 0, 10, 100), gool::argb(255, 0, 0, 255), 10, 15, true);
  EXPECT_EQ(t.at(5, 5).r, 255);
  EXPECT_EQ(t.at(5, 12).g, 255);  // between the first two dashes
  EXPECT_EQ(t.at(5, 95).g, 0);    // the last dash ends at the bottom
}

TEST(gdi_graphics, fill_colour_zero_removes_the_fill) {
  gdi_test::back_end();
  surface s;
  s.g->set_fill_color(gool::argb(0, 0, 0, 0));
  s.g->set_stroke_color(gool::argb(0, 0, 255, 255));
  s.g->set_stroke_width(2);
  s.g->draw_rect(gool::rectf(10, 10, 60, 60), true, true);
  EXPECT_EQ(s.g->get_fill_color().word(), 0u);
  // The at() call runs first and releases the graphics; the edge is then read straight from the
  // bitmap.
  const gool::argb inside = s.at(35, 35), edge = s.pixels->row(10)[35];
  EXPECT_EQ(inside.word(), gool::argb(255, 255, 255, 255).word());
  EXPECT_GT(edge.b, 200);
  EXPECT_LT(edge.r, 100);
}

TEST(gdi_graphics, restore_and_pop_without_anything_saved_answer_false) {
  surface s;
  EXPECT_FALSE(s.g->restore_saved());
  EXPECT_FALSE(s.g->pop_layer());
  s.g->save();
  EXPECT_EQ(s.g->state_depth(), 1);
  EXPECT_TRUE(s.g->restore_saved());
  EXPECT_TRUE(s.g->push_layer(gool::rect(0, 0, 10, 10), 128, nullptr));
  EXPECT_TRUE(s.g->pop_layer());
  EXPECT_FALSE(s.g->pop_layer());  // unbalanced
}

TEST(gdi_graphics, layer_opacity_applies_at_pop) {
  struct layer_case {
    uint8_t opacity;
    int alpha_low, alpha_high;
  };
  for (const layer_case& c : {layer_case{255, 255, 255}, layer_case{128, 126, 130}}) {
    // Starts fully transparent, so the alpha read back comes from the layer alone: about 128 for
    // opaque red at opacity 128, with 2 either way for rounding.
    surface s(20, 20, gool::argb(0, 0, 0, 0));
    ASSERT_TRUE(s.g->push_layer(gool::rect(0, 0, 20, 20), c.opacity, nullptr));
    s.g->fill_rect_color(gool::argb(255, 0, 0, 255), gool::rect(0, 0, 20, 20));
    ASSERT_TRUE(s.g->pop_layer());
    EXPECT_EQ(s.g->layer_count(), 0);
    const gool::argb p = s.at(10, 10);
    EXPECT_GE(p.a, c.alpha_low);
    EXPECT_LE(p.a, c.alpha_high);
  }
}

TEST(gdi_graphics, a_short_linear_gradient_reaches_the_clip_edges) {
  gdi_test::back_end();
  surface s(200, 20);
  // The gradient spans only x 90 to 110 of a 200 pixel width, so pixels 1 and 198 must take the
  // plain end colours.
  tool::handle<gool::linear_brush> b(new gool::linear_brush(90, 0, 110, 0));
  b->add_stop(0, gool::argb(255, 0, 0, 255));
  b->add_stop(1, gool::argb(0, 0, 255, 255));
  s.g->set_fill_linear(*b);
  // Overhangs the bitmap by one pixel on each side, keeping the shape's own edges out of the
  // pixels read.
  s.g->draw_rect(gool::rectf(-1, -1, 201, 21), true, false);
  const gool::argb left = s.pixels->row(10)[1], right = s.pixels->row(10)[198];
  EXPECT_GT(left.r, 240);
  EXPECT_LT(left.b, 15);
  EXPECT_GT(right.b, 240);
  EXPECT_LT(right.r, 15);
}

TEST(gdi_graphics, set_offset_prepends_to_the_transform) {
  surface s;
  s.g->translate(10, 0);
  s.g->set_offset(gool::point(5, 5));
  // Both shifts add up, 10 + 5 across and 0 + 5 down, so the square starts at (15, 5); had the
  // offset replaced the translation, it would cover (5, 5).
  s.g->fill_rect_color(gool::argb(0, 0, 0, 255), gool::rect(0, 0, 2, 2));
  EXPECT_EQ(s.pixels->row(5)[15].word(), gool::argb(0, 0, 0, 255).word());
  EXPECT_EQ(s.at(5, 5).word(), gool::argb(255, 255, 255, 255).word());
}

TEST(gdi_graphics, empty_and_huge_bitmaps_are_refused_quietly) {
  GpBitmap* b = nullptr;
  EXPECT_EQ(GdipCreateBitmapFromScan0(0, 10, 0, PixelFormat32bppPARGB, nullptr, &b), InvalidParameter);
  // At 4 bytes a pixel this would take 40,000,000,000 bytes, more than a 32-bit size can hold.
  EXPECT_EQ(GdipCreateBitmapFromScan0(100000, 100000, 0, PixelFormat32bppPARGB, nullptr, &b), InvalidParameter);
  EXPECT_EQ(b, nullptr);
  tool::handle<gool::bitmap> none(new gool::bitmap(0, 0, true));
  tool::handle<gdi::graphics> g(new gdi::graphics(none.ptr(), gool::argb(255, 255, 255, 255), 0));
  g->fill_rect_color(gool::argb(255, 0, 0, 255), gool::rect(0, 0, 10, 10));
  EXPECT_FALSE(g->pop_layer());
}

TEST(gdi_graphics, a_path_layer_keeps_only_the_inside) {
  surface s(40, 40, gool::argb(0, 0, 0, 0));
  tool::handle<gdi::path> p(new gdi::path());
  p->add_rect(gool::rectf(10, 10, 30, 30));
  ASSERT_TRUE(s.g->push_layer_path(p.ptr(), 255));
  // Fills the whole surface, so only the layer's path can keep (5, 5) clear.
  s.g->fill_rect_color(gool::argb(0, 128, 0, 255), gool::rect(0, 0, 40, 40));
  ASSERT_TRUE(s.g->pop_layer());
  EXPECT_EQ(s.at(20, 20).a, 255);
  EXPECT_EQ(s.pixels->row(5)[5].a, 0);
}

}  // namespace
