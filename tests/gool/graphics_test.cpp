/*
 * Checks the drawing layer without a screen: the tests draw through a recording_graphics, whose
 * calls list holds a string for the primitives reached, and compare those strings with geometry
 * worked out by hand. Path segments are recorded apart, in last_path, while calls only notes that
 * a path was drawn. The order of the strings is part of what is checked, and a test that draws
 * several times clears the list when it needs indexes to start from 0 again. Opacity, clip, layers
 * and scale are read back through getters instead.
 */
#include "gool/graphics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gool/bitmap.h"
#include "gool/brush.h"
#include "tests/gool/recording_graphics.h"

using namespace gool;
using gool_test::recording_graphics;

namespace {

// The flag sets the surface's own opacity: is_opaque() starts out as its opposite.
tool::handle<recording_graphics> make_gfx(bool transparent = false) { return new recording_graphics(transparent); }

// rfind with position 0 can match only at the start, so this is a prefix test. A short prefix
// counts broadly: "bitmap" takes in every bitmap call, whatever its rectangle.
int count_prefix(const std::vector<std::string>& calls, const std::string& prefix) {
  int n = 0;
  for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(graphics, round_rect_radii_scale_down_together) {
  auto g = make_gfx();
  // Two radii of 40 need 80 on a side only 50 high, hence the factor 50 / 80 = 0.625. The width of
  // 100 would have room for them, but the horizontal radii shrink by the same factor.
  g->draw_round_rect(0, 0, 100, 50, {40, 40}, {40, 40}, {40, 40}, {40, 40}, true, false);
  // 0.625 x 40 = 25: the path starts at (0, 25) and its first side ends at y = 50 - 25.
  ASSERT_TRUE(g->last_path);
  EXPECT_EQ(g->last_path->calls[0], "move 0 25");
  // The scaled radii use up the whole height, 25 + 25 = 50, so this side has length zero and is
  // still emitted.
  EXPECT_EQ(g->last_path->calls[1], "line 0 25");
  EXPECT_EQ(g->last_path->calls[2], "cubic 25 50");
  EXPECT_EQ(g->calls.back(), "path");
}

TEST(graphics, tile_of_single_colour_fills_once) {
  auto g = make_gfx();
  tool::handle<bitmap> b = new bitmap(4, 4, true);
  b->fill(argb(0, 0, 255, 128));
  // Tiled at its own size, the 4 x 4 bitmap would need 25 x 25 = 625 copies here; one rectangle
  // gives the same picture.
  g->tile_image_part(b.ptr(), rect(0, 0, 100, 100), rect(0, 0, 4, 4), 0, 0, 0, 0);
  EXPECT_EQ(count_prefix(g->calls, "bitmap"), 0);
  // Filled un-premultiplied: blue 128 x 256 / 128 capped at 255.
  EXPECT_EQ(count_prefix(g->calls, "fill 800000ff 0,0,100,100"), 1);
  EXPECT_EQ(g->calls.front(), "clip 0,0,100,100");
  // The clip set for the tiles has to be undone last, or it would stay in force for the next draw.
  EXPECT_EQ(g->calls.back(), "pop-clip");
}

TEST(graphics, tile_positive_offset_starts_before_the_edge) {
  auto g = make_gfx();
  tool::handle<bitmap> b = new bitmap(10, 10, true);
  // A bitmap of one colour would take the single-fill route of the test above and leave no bitmap
  // strings to count.
  b->ensure_pixels().pixels[3] = argb(1, 2, 3, 255);  // not one colour
  g->tile_image_part(b.ptr(), rect(0, 0, 20, 10), rect(0, 0, 10, 10), 25, 0, 10, 10);
  // 25 mod 10 - 10 = -5: columns at -5, 5, 15.
  EXPECT_EQ(count_prefix(g->calls, "bitmap -5,0,5,10"), 1);
  EXPECT_EQ(count_prefix(g->calls, "bitmap 15,0,25,10"), 1);
  // Without an offset two columns would cover the width of 20; starting at -5 takes a third, and
  // the outer two overhang the rectangle.
  EXPECT_EQ(count_prefix(g->calls, "bitmap"), 3);
}

TEST(graphics, line_markers) {
  auto g = make_gfx();
  // Coinciding end points give no direction to turn a marker to, so both markers are dropped and
  // the line alone is drawn.
  g->draw_line_markers({5, 5}, {5, 5}, 1, 2, 3, 1, 2, 3);
  ASSERT_EQ(g->calls.size(), 1u);
  EXPECT_EQ(g->calls[0], "line 5,5-5,5");

  g->calls.clear();
  // The second triple of numbers belongs to the end point. Its 4 is taken off the line, 10 - 4 =
  // 6, so the line stops at the base of the triangle.
  g->draw_line_markers({0, 0}, {10, 0}, 0, 0, 0, 1, 2, 4);
  ASSERT_EQ(g->calls.size(), 2u);
  EXPECT_EQ(g->calls[0], "polygon 3");
  EXPECT_EQ(g->calls[1], "line 0,0-6,0");

  g->calls.clear();
  g->draw_line_markers({0, 0}, {10, 0}, 2, 2, 4, 0, 0, 0);
  EXPECT_EQ(g->calls[0], "ellipse 0,0");
  EXPECT_EQ(g->calls[1], "line 2,0-10,0");
}

TEST(graphics, opacity_override) {
  auto g = make_gfx(true);
  EXPECT_FALSE(g->is_opaque());
  g->assume_opaque();
  EXPECT_TRUE(g->is_opaque());
  // Resetting returns to the surface's own answer, which is false here, not to a fixed default.
  g->reset_opaque();
  EXPECT_FALSE(g->is_opaque());
  EXPECT_TRUE(make_gfx(false)->is_opaque());
}

TEST(graphics, device_length_follows_scale_not_rotation) {
  auto g = make_gfx();
  g->scale(2, 2);
  EXPECT_NEAR(g->to_device_length(10), 20, 1e-3);
  auto r = make_gfx();
  // Reading one matrix coefficient as the scale would give 10 x cos 0.7 = 7.6; the length must
  // come from the whole matrix.
  r->rotate(0.7f, {});
  EXPECT_NEAR(r->to_device_length(10), 10, 1e-3);
}

TEST(graphics, layers_are_popped_with_their_state) {
  auto g = make_gfx();
  g->save_state();
  ASSERT_TRUE(g->push_state_layer(rect(0, 0, 10, 10), 255));
  ASSERT_TRUE(g->push_state_layer(rect(0, 0, 10, 10), 128));
  EXPECT_EQ(g->layer_count(), 2);
  g->save_state();
  ASSERT_TRUE(g->push_state_layer(rect(0, 0, 5, 5), 255));
  // The first two layers were pushed at depth 1 and stay. The third was pushed after the second
  // save, so it goes with that state.
  g->restore_to_depth(1);
  EXPECT_EQ(g->layer_count(), 2);
  g->unwind_all();
  EXPECT_EQ(g->layer_count(), 0);
  EXPECT_EQ(g->state_depth(), 0);
}

TEST(graphics, clip_guards_nest_and_restore) {
  auto g = make_gfx(true);
  g->set_clip_rect(rect(0, 0, 100, 100));
  {
    graphics::clip_guard outer(g.ptr(), rect(10, 10, 50, 50), true, 0);
    EXPECT_TRUE(g->is_opaque());  // an opaque draw assumes opacity
    {
      graphics::clip_guard inner(g.ptr(), rect(20, 0, 200, 30));
      // The inner guard intersects with the clip in force: left max(10, 20), top max(10, 0), right
      // min(50, 200), bottom min(50, 30).
      EXPECT_EQ(g->clip_rect(), rect(20, 10, 50, 30));
      // The graphics points at guards living on the stack, so they must end in reverse order, as
      // nested scopes ensure.
      EXPECT_EQ(g->top_clip_guard(), &inner);
    }
    EXPECT_EQ(g->clip_rect(), rect(10, 10, 50, 50));
    EXPECT_EQ(g->top_clip_guard(), &outer);
  }
  EXPECT_EQ(g->clip_rect(), rect(0, 0, 100, 100));
  EXPECT_EQ(g->top_clip_guard(), nullptr);
  EXPECT_FALSE(g->is_opaque());
}

TEST(graphics, nine_grid_cells) {
  auto g = make_gfx();
  tool::handle<bitmap> b = new bitmap(30, 30, true);
  b->ensure_pixels().pixels[0] = argb(1, 1, 1, 255);
  nine_grid s;
  s.left = s.top = s.right = s.bottom = 10;
  s.center_mode = nine_grid::tile;
  g->draw_image_9_grid(b.ptr(), rect(0, 0, 100, 100), s, rect());
  // Corners and edges stretched (widened by a pixel towards their neighbours);
  // the centre tiled with 10 x 10 tiles over 81 x 81 pixels.
  EXPECT_EQ(count_prefix(g->calls, "bitmap 0,0,11,11 from 0,0,10,10"), 1);
  // The last corner has no neighbour to its right or below, so it is not widened.
  EXPECT_EQ(count_prefix(g->calls, "bitmap 90,90,100,100 from 20,20,30,30"), 1);
  int centre = 0;
  // The source rectangle is the same for every centre tile while the destination differs, so the
  // search looks inside the string.
  for (const auto& c : g->calls) centre += c.find("from 10,10,20,20") != std::string::npos;
  // This counts tiles, not pixels: 81 / 10 rounds up to 9 on each axis, and 9 x 9 = 81.
  EXPECT_EQ(centre, 81);
}

TEST(graphics, star_and_arc) {
  auto g = make_gfx();
  g->draw_star({0, 0}, {1, 1}, {2, 2}, 0, 5, true, false);
  EXPECT_EQ(g->calls.back(), "polygon 10");
  g->draw_arc({0, 0}, {10, 10}, 0, 3.14159265f * 1.25f, false, true);
  // 1.25 pi: two quarter turns, then the rest.
  ASSERT_TRUE(g->last_path);
  EXPECT_EQ(count_prefix(g->last_path->calls, "arc"), 3);
  // With a horizontal radius of zero there is no arc to draw, and the path keeps only its opening
  // move.
  g->draw_arc({3, 4}, {0, 10}, 0, 1, false, true);
  EXPECT_EQ(g->last_path->calls.size(), 1u);
  EXPECT_EQ(g->last_path->calls[0], "move 3 4");
}

TEST(path, svg_arc_ends_at_its_end_point) {
  tool::handle<gool_test::recording_path> p = new gool_test::recording_path();
  p->move_to(0, 0, false);
  // The chord of 10 is twice the radius, so the sweep is exactly half a turn. The opening move and
  // three cubic pieces make four calls.
  p->arc_to({10, 0}, {5, 5}, 0, false, true, false);
  EXPECT_EQ(p->calls.back(), "cubic 10 0");
  EXPECT_EQ(p->calls.size(), 4u);  // a half turn: floor(2) + 1 pieces
  p->arc_to({10, 0}, {5, 5}, 0, false, true, false);  // same point: a line
  EXPECT_EQ(p->calls.back(), "line 10 0");
}

TEST(brush, hashes_and_equality_ignore_the_start_point) {
  // Both lines span 10 by 20 from their own start, which is what equality and hash look at; the
  // brush compared at the end spans 10 by 21.
  tool::handle<linear_brush> a = new linear_brush(0, 0, 10, 20);
  tool::handle<linear_brush> b = new linear_brush(5, 5, 15, 25);
  a->add_stop(0, argb(255, 0, 0));
  b->add_stop(0, argb(255, 0, 0));
  EXPECT_TRUE(a->equals(*b));
  EXPECT_EQ(a->hash(), b->hash());
  b->add_stop(1, argb(0, 0, 255));
  EXPECT_FALSE(a->equals(*b));
  EXPECT_NE(a->hash(), linear_brush(0, 0, 10, 21).hash());

  auto g = make_gfx();
  g->set_fill_brush(a.ptr());
  // A null brush reaches the device as a fill with colour word 0.
  g->set_fill_brush(nullptr);
  tool::handle<solid_brush> solid = new solid_brush(argb(1, 2, 3));
  g->set_stroke_brush(solid.ptr(), 2, cap_style::round, join_style::round, 4);
  ASSERT_EQ(g->calls.size(), 5u);
  EXPECT_EQ(g->calls[0], "fill-linear");
  EXPECT_EQ(g->calls[1], "fill-color 0");
  EXPECT_EQ(g->calls[3], "stroke-width 2");
  EXPECT_EQ(g->calls[4], "dash-solid");
}

TEST(graphics, image_forms_reach_draw_bitmap) {
  auto g = make_gfx();
  tool::handle<bitmap> b = new bitmap(8, 4, true);
  g->draw_image_at(b.ptr(), point(3, 2), 200);
  g->draw_image_in(b.ptr(), rect(0, 0, 16, 8));
  g->draw_image_part(b.ptr(), rect(0, 0, 4, 4), rect(2, 0, 6, 4), 10);
  g->draw_image_in(b.ptr(), rect(5, 5, 5, 9));  // empty destination: nothing
  ASSERT_EQ(g->calls.size(), 3u);
  // Drawing at a point keeps the bitmap's size: 3 + 8 = 11 and 2 + 4 = 6.
  EXPECT_EQ(g->calls[0], "bitmap 3,2,11,6 from 0,0,8,4 @200");
  EXPECT_EQ(g->calls[1], "bitmap 0,0,16,8 from 0,0,8,4 @255");
  EXPECT_EQ(g->calls[2], "bitmap 0,0,4,4 from 2,0,6,4 @10");
}
