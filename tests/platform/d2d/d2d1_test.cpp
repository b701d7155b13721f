/*
 * Draws small scenes through the d2d1 layer and reads single pixels back, and checks geometry,
 * stroke styles and bitmaps by their results. A drawing test gets a target that has already begun
 * drawing, issues its calls, takes the result of end_draw and then looks at the pixels. Errors
 * made while drawing show up in that result, not at the call that caused them. Geometry is written
 * through a sink, which has to be closed before the path can be measured or filled.
 */
#include "platform/d2d/d2d1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "platform/d2d/dwrite.h"
#include "platform/system_settings.h"

namespace {

using namespace d2d1;

// The premultiplied pixel (B, G, R, A bytes) at x, y as 0xAARRGGBB.
uint32_t pixel(render_target* t, int x, int y) {
  // Rows are found by the pitch, which is in bytes, and pixels within a row by 4 bytes each.
  // Nothing checks x and y, so they must lie inside the target.
  const bitmap* b = t->get_bitmap();
  const uint8_t* p = b->pixels() + size_t(y) * b->pitch() + size_t(x) * 4;
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Returns the target with begin_draw already called, so a test draws straight away and ends with
// end_draw. Pixels that nothing has touched read as 0.
tool::handle<render_target> target(uint32_t w = 20, uint32_t h = 20) {
  tool::handle<render_target> t = render_target::create({w, h});
  t->begin_draw();
  return t;
}

// The handle owns the new brush. Used inline as solid(...).ptr(), the temporary lives until the
// end of the whole statement, so the brush is there for the draw call.
tool::handle<brush> solid(float r, float g, float b, float a = 1) { return new solid_color_brush({r, g, b, a}); }

TEST(d2d1_render_target, fills_rectangles_and_keeps_the_transform_across_clips) {
  auto t = target();
  auto red = solid(1, 0, 0);
  t->push_axis_aligned_clip({0, 0, 10, 20}, antialias_mode::aliased);
  // Moves the fill from 0..20 to 2..22. The clip was pushed before and stays at 0..10, so columns
  // 2 to 9 turn red.
  t->set_transform(matrix::translation(2, 0));  // changed inside the clip
  t->fill_rectangle({0, 0, 20, 20}, red.ptr());
  t->pop_axis_aligned_clip();
  // Popping the clip must not bring back the transform from the time of the push.
  EXPECT_EQ(t->get_transform().dx, 2);
  t->fill_rectangle({10, 0, 12, 2}, solid(0, 0, 1).ptr());  // drawn at 12..14
  EXPECT_EQ(t->end_draw(), ok);
  EXPECT_EQ(pixel(t.ptr(), 1, 5), 0u);           // left of the translated fill
  EXPECT_EQ(pixel(t.ptr(), 5, 5), 0xFFFF0000u);  // inside clip and fill
  EXPECT_EQ(pixel(t.ptr(), 11, 5), 0u);          // outside the clip
  EXPECT_EQ(pixel(t.ptr(), 13, 1), 0xFF0000FFu);
}

TEST(d2d1_render_target, layers_compose_with_their_opacity) {
  auto t = target();
  layer_parameters p;
  p.opacity = 0.5f;
  t->push_layer(p);
  t->fill_rectangle({0, 0, 20, 20}, solid(0, 1, 0).ptr());
  t->pop_layer();
  EXPECT_EQ(t->end_draw(), ok);
  const uint32_t px = pixel(t.ptr(), 4, 4);
  // Half of 255 is 127.5, so 128 give or take 1. Green has the same value as alpha because the
  // pixels are premultiplied.
  EXPECT_NEAR(int(px >> 24), 128, 1);
  EXPECT_NEAR(int((px >> 8) & 0xFF), 128, 1);
}

TEST(d2d1_render_target, unbalanced_pops_and_open_pushes_fail_end_draw) {
  auto t = target();
  // Both pops have no push to match. The target notes the error and goes on, and end_draw reports
  // it.
  t->pop_layer();
  t->pop_axis_aligned_clip();
  t->fill_rectangle({0, 0, 4, 4}, solid(1, 1, 1).ptr());
  EXPECT_EQ(t->end_draw(), wrong_state);
  EXPECT_EQ(pixel(t.ptr(), 1, 1), 0xFFFFFFFFu);  // drawing went on

  auto u = target();
  u->push_axis_aligned_clip({0, 0, 1, 1}, antialias_mode::aliased);
  u->push_layer(layer_parameters());
  EXPECT_EQ(u->end_draw(), wrong_state);
  // end_draw also drops the clip and the layer that were left open, so the next drawing starts
  // from depth 0.
  EXPECT_EQ(u->push_depth(), 0);
}

// Numbers that are not finite and transforms that can't be inverted make a call draw nothing, but
// they are not an error: end_draw still returns ok.
TEST(d2d1_render_target, bad_numbers_draw_nothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto t = target();
  auto white = solid(1, 1, 1);
  t->fill_rectangle({nan, 0, 10, 10}, white.ptr());
  t->fill_ellipse({{5, 5}, inf, 3}, white.ptr());
  t->draw_line({0, 0}, {10, nan}, white.ptr(), 2, nullptr);
  t->draw_line({0, 0}, {10, 10}, white.ptr(), nan, nullptr);
  t->set_transform({nan, 0, 0, 1, 0, 0});
  t->fill_rectangle({0, 0, 10, 10}, white.ptr());
  t->set_transform({0, 0, 0, 0, 0, 0});  // singular
  t->fill_rectangle({0, 0, 10, 10}, white.ptr());
  // Back to a usable transform, so that the bad clip alone can keep the next fill from showing.
  t->set_transform(matrix());
  // A clip with a NaN edge must shut everything out. If it were skipped instead, the white fill
  // would appear. It still counts as a push and needs its pop.
  t->push_axis_aligned_clip({nan, 0, 5, 5}, antialias_mode::aliased);
  t->fill_rectangle({0, 0, 10, 10}, white.ptr());
  t->pop_axis_aligned_clip();
  EXPECT_EQ(t->end_draw(), ok);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(pixel(t.ptr(), x, y), 0u) << x << "," << y;
}

TEST(d2d1_render_target, huge_coordinates_are_clamped) {
  auto t = target();
  t->fill_rectangle({-1e30f, -1e30f, 1e30f, 1e30f}, solid(0, 0, 1).ptr());
  // The ends lie near the limit of float, and their distance of 6e38 would overflow to infinity.
  // The line is 2 wide around y = 5, so it covers row 5 in red over the blue.
  t->draw_line({-3e38f, 5}, {3e38f, 5}, solid(1, 0, 0).ptr(), 2, nullptr);
  EXPECT_EQ(t->end_draw(), ok);
  EXPECT_EQ(pixel(t.ptr(), 0, 0), 0xFF0000FFu);
  EXPECT_EQ(pixel(t.ptr(), 19, 19), 0xFF0000FFu);
  EXPECT_EQ(pixel(t.ptr(), 10, 5), 0xFFFF0000u);
}

TEST(d2d1_render_target, device_loss_fails_end_draw_once) {
  auto t = target();
  // The loss is reported by the next end_draw and is used up by it; the drawing after that
  // succeeds on the same target.
  platform::inject_device_loss();
  EXPECT_EQ(t->end_draw(), recreate_target);
  t->begin_draw();
  EXPECT_EQ(t->end_draw(), ok);
}

TEST(d2d1_render_target, compatible_targets_share_the_device_and_the_limit) {
  auto t = target();
  // The width goes past the limit and is cut to maximum_bitmap_size, and the height of 3.5 becomes
  // 4 whole pixels.
  auto c = t->create_compatible({40000, 3.5f});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->get_device(), t->get_device());
  EXPECT_EQ(c->pixel_size().width, maximum_bitmap_size);
  EXPECT_EQ(c->pixel_size().height, 4u);
  // A target created on its own gets its own device, in contrast to a compatible one.
  EXPECT_NE(render_target::create({1, 1})->get_device(), t->get_device());
}

TEST(d2d1_stroke_style, refuses_unusable_dashes) {
  stroke_style_properties p;
  p.dash = dash_style::custom;
  const float negative[] = {2, -1};
  const float zeros[] = {0, 0};
  const float nan[] = {std::numeric_limits<float>::quiet_NaN()};
  // A single dash of 0 is fine as long as the pattern has some length: 0 + 2 moves forward, while
  // 0 + 0 above would never get along the line.
  const float good[] = {0, 2};
  EXPECT_FALSE(stroke_style::create(p, negative, 2));
  EXPECT_FALSE(stroke_style::create(p, zeros, 2));
  EXPECT_FALSE(stroke_style::create(p, nan, 1));
  EXPECT_TRUE(stroke_style::create(p, good, 2));
  // A dashed line with width 0 is no line at all, not an error.
  auto t = target();
  t->draw_line({0, 5}, {20, 5}, solid(1, 1, 1).ptr(), 0, stroke_style::create(p, good, 2).ptr());
  EXPECT_EQ(t->end_draw(), ok);
}

TEST(d2d1_gradients, degenerate_geometry_paints_nothing) {
  const gradient_stop stops[] = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
  tool::handle<gradient_stop_collection> c(new gradient_stop_collection(stops, 2, extend_mode::clamp));
  auto t = target();
  // One of the two radii is 0, so the ellipse has no area and the fill must leave the target
  // untouched.
  tool::handle<brush> flat(new radial_gradient_brush({10, 10}, {0, 0}, 0, 5, c.ptr()));
  t->fill_rectangle({0, 0, 20, 20}, flat.ptr());
  tool::handle<brush> linear(new linear_gradient_brush({0, 0}, {20, 0}, c.ptr()));
  // Covers rows 0 and 1 only, so the pixel at 10,10 still shows what the radial brush did.
  t->fill_rectangle({0, 0, 20, 2}, linear.ptr());
  EXPECT_EQ(t->end_draw(), ok);
  EXPECT_EQ(pixel(t.ptr(), 10, 10), 0u);
  // The centre of pixel 1 is 1.5 of 20 along the gradient, which leaves about 92% red, or 236.
  // Pixel 19 is as near to the blue end, so 200 is a bound with room to spare.
  EXPECT_GT((pixel(t.ptr(), 1, 1) >> 16) & 0xFF, 200u);  // red at the start
  EXPECT_GT(pixel(t.ptr(), 19, 1) & 0xFF, 200u);         // blue at the end
}

TEST(d2d1_geometry, opens_once_streams_and_measures) {
  tool::handle<path_geometry> g(new path_geometry());
  tool::handle<geometry_sink> sink;
  ASSERT_EQ(g->open(sink), ok);
  tool::handle<geometry_sink> again;
  // A path can be opened once; a second sink is refused while the first goes on working.
  EXPECT_EQ(g->open(again), wrong_state);
  sink->begin_figure({0, 0}, figure_begin::filled);
  sink->add_line({10, 0});
  sink->add_line({10, 10});
  sink->add_line({0, 10});
  sink->end_figure(figure_end::closed);
  EXPECT_EQ(sink->close(), ok);
  const rect_f b = g->bounds(matrix());
  EXPECT_EQ(b.left, 0);
  EXPECT_EQ(b.right, 10);
  EXPECT_TRUE(g->fill_contains({5, 5}, matrix(), 0.25f));
  EXPECT_FALSE(g->fill_contains({15, 5}, matrix(), 0.25f));
  // A stroke of width 4 reaches 2 to either side of the outline. The point 5,1 is 1 away from the
  // top edge and inside it, while 5,5 is 5 away from all four edges.
  EXPECT_TRUE(g->stroke_contains({5, 1}, 4, nullptr, matrix(), 0.25f));
  EXPECT_FALSE(g->stroke_contains({5, 5}, 4, nullptr, matrix(), 0.25f));

  tool::handle<path_geometry> copy(new path_geometry());
  tool::handle<geometry_sink> copy_sink;
  ASSERT_EQ(copy->open(copy_sink), ok);
  // Streaming writes the figures but leaves the receiving sink open, so another figure can follow
  // before the close.
  ASSERT_EQ(g->stream(copy_sink.ptr()), ok);
  copy_sink->begin_figure({20, 20}, figure_begin::hollow);
  copy_sink->add_line({30, 30});
  copy_sink->end_figure(figure_end::open);
  EXPECT_EQ(copy_sink->close(), ok);
  EXPECT_EQ(copy->figure_count(), 2u);
  // Three lines of the square and one of the open figure. The edge that closes the square is not
  // counted as a segment.
  EXPECT_EQ(copy->segment_count(), 4u);
}

TEST(d2d1_geometry, misuse_of_the_sink_is_reported_at_close) {
  tool::handle<path_geometry> g(new path_geometry());
  tool::handle<geometry_sink> sink;
  ASSERT_EQ(g->open(sink), ok);
  // A line without a figure is an error the call itself can't return, so the sink keeps it for
  // close.
  sink->add_line({1, 1});  // no figure
  sink->end_figure(figure_end::closed);
  EXPECT_EQ(sink->close(), wrong_state);
  EXPECT_EQ(sink->close(), wrong_state);
  // Nothing of the misused sink ends up in the path.
  EXPECT_EQ(g->figure_count(), 0u);
  const rect_f empty = g->bounds(matrix());
  // The bounds of an empty path are no valid rectangle. Written as a negated comparison, the check
  // would accept swapped edges as well as NaN.
  EXPECT_FALSE(empty.left <= empty.right);
}

// The ends are 20 apart and the radius is 10, so the arc is a half circle and must reach 10 above
// or below the line between them, depending on the sweep.
TEST(d2d1_geometry, arcs_end_where_asked) {
  struct arc_case {
    const char* name;
    sweep_direction sweep;
    arc_size size;
    float min_y, max_y;  // of the flattened bounds
  };
  const arc_case cases[] = {
      // y grows downwards: clockwise from left to right passes above.
      {"small clockwise", sweep_direction::clockwise, arc_size::small, -10, 0},
      {"small counter-clockwise", sweep_direction::counter_clockwise, arc_size::small, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<path_geometry> g(new path_geometry());
    tool::handle<geometry_sink> sink;
    ASSERT_EQ(g->open(sink), ok);
    sink->begin_figure({0, 0}, figure_begin::hollow);
    sink->add_arc({20, 0}, {10, 10}, 0, c.sweep, c.size);
    sink->end_figure(figure_end::open);
    ASSERT_EQ(sink->close(), ok);
    const auto& seg = g->figures()[0].segments;
    ASSERT_FALSE(seg.empty());
    // Compared exactly and not within a tolerance: the last point has to be the one asked for,
    // without rounding from the arc's computation, or the next segment would start slightly off.
    EXPECT_EQ(seg.back().p3.x, 20);
    EXPECT_EQ(seg.back().p3.y, 0);
    const rect_f b = g->bounds(matrix());
    EXPECT_NEAR(b.top, c.min_y, 0.2);
    EXPECT_NEAR(b.bottom, c.max_y, 0.2);
  }
}

TEST(d2d1_geometry, combines_with_clipper) {
  // Builds a closed 10 x 10 square with its left edge at x.
  auto square = [](float x) {
    tool::handle<path_geometry> g(new path_geometry());
    tool::handle<geometry_sink> sink;
    (void)g->open(sink);
    sink->begin_figure({x, 0}, figure_begin::filled);
    sink->add_line({x + 10, 0});
    sink->add_line({x + 10, 10});
    sink->add_line({x, 10});
    sink->end_figure(figure_end::closed);
    (void)sink->close();
    return g;
  };
  // The squares cover 0..10 and 5..15 and overlap in 5..10. The table's edges follow from that:
  // exclude keeps 0..5, the part of a that b leaves free.
  auto a = square(0), b = square(5);
  struct combine_case {
    combine_mode mode;
    float left, right;
    bool inside_overlap;
  };
  const combine_case cases[] = {{combine_mode::union_mode, 0, 15, true},
                                {combine_mode::intersect, 5, 10, true},
                                {combine_mode::exclude, 0, 5, false},
                                {combine_mode::xor_mode, 0, 15, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    tool::handle<path_geometry> out(new path_geometry());
    tool::handle<geometry_sink> sink;
    ASSERT_EQ(out->open(sink), ok);
    // combine writes the result into the sink and doesn't close it, so the caller has to.
    ASSERT_EQ(a->combine(*b, c.mode, 0, sink.ptr()), ok);
    ASSERT_EQ(sink->close(), ok);
    const rect_f r = out->bounds(matrix());
    EXPECT_NEAR(r.left, c.left, 0.01);
    EXPECT_NEAR(r.right, c.right, 0.01);
    // The point 7.5,5 is the middle of the overlap. It tells xor from union, which have the same
    // bounds of 0 to 15.
    EXPECT_EQ(out->fill_contains({7.5f, 5}, matrix(), 0.25f), c.inside_overlap);
  }
}

// The centre lies inside both squares. Alternate counts two crossings, an even number, and leaves
// a hole; winding adds up two turns in the same direction and fills it.
TEST(d2d1_geometry, fills_by_its_fill_mode) {
  for (fill_mode mode : {fill_mode::alternate, fill_mode::winding}) {
    tool::handle<path_geometry> g(new path_geometry());
    tool::handle<geometry_sink> sink;
    ASSERT_EQ(g->open(sink), ok);
    sink->set_fill_mode(mode);
    for (float inset : {0.0f, 5.0f}) {  // two squares, one inside the other, same direction
      sink->begin_figure({inset, inset}, figure_begin::filled);
      sink->add_line({20 - inset, inset});
      sink->add_line({20 - inset, 20 - inset});
      sink->add_line({inset, 20 - inset});
      sink->end_figure(figure_end::closed);
    }
    ASSERT_EQ(sink->close(), ok);
    auto t = target();
    t->fill_geometry(g.ptr(), solid(1, 1, 1).ptr());
    EXPECT_EQ(t->end_draw(), ok);
    EXPECT_EQ(pixel(t.ptr(), 2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(t.ptr(), 10, 10), mode == fill_mode::winding ? 0xFFFFFFFFu : 0u);
  }
}

TEST(d2d1_bitmap, copies_clamp_to_both_bitmaps) {
  tool::handle<device> dev(new device());
  auto a = bitmap::create(dev.ptr(), {4, 4}, alpha_mode::premultiplied);
  auto b = bitmap::create(dev.ptr(), {2, 2}, alpha_mode::premultiplied);
  uint32_t src[16];
  // Each pixel holds its own index, so the value shows where it came from: 2,2 in a bitmap 4 wide
  // is 2 * 4 + 2 = 10, or 0x0A.
  for (int i = 0; i < 16; ++i) src[i] = 0xFF000000u | uint32_t(i);
  ASSERT_EQ(a->copy_from_memory(src, 16), ok);
  // The source rectangle runs far past a, and from 1,1 there is room for just one pixel in b. The
  // copy is cut to what both have.
  ASSERT_EQ(b->copy_from_bitmap(1, 1, *a, {2, 2, 100, 100}), ok);
  uint32_t got;
  std::memcpy(&got, b->pixels() + 1 * b->pitch() + 4, 4);
  EXPECT_EQ(got, 0xFF00000Au);  // (2, 2) of a
  // A NaN edge can't be clamped, so the copy is refused.
  EXPECT_EQ(b->copy_from_bitmap(0, 0, *a, {std::numeric_limits<float>::quiet_NaN(), 0, 1, 1}), invalid_arg);
  auto big = bitmap::create(dev.ptr(), {20000, 1}, alpha_mode::premultiplied);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->pixel_size().width, maximum_bitmap_size);
}

// The box font's glyph is a 1 em square: its left and right edge pixels show
// how far into them the pen stands, a quarter pixel at a time, where a
// moved or scaled target still draws it.
TEST(d2d1_render_target, glyphs_keep_their_fractional_pen_position) {
  std::ifstream in(VORLIX_SOURCE_DIR "/tests/data/fonts/vx-fixed.ttf", std::ios::binary);
  auto bytes = std::make_shared<std::vector<uint8_t>>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  tool::handle<dwrite::font_face> face = dwrite::font_face::from_memory(bytes, 0);
  ASSERT_TRUE(face);
  const uint16_t glyph = face->glyph_index('A');
  glyph_run run;
  // The run holds plain pointers to the face, the index and later the advances, so these must stay
  // alive until the draw call has returned.
  run.face = face.ptr();
  run.em_size = 10;
  run.count = 1;
  run.indices = &glyph;
  // At size 10 the glyph is 10 pixels wide, so a pen at 2.25 covers 2.25..12.25. Pixel 2 is then
  // three quarters covered, 0.75 * 255 = 191, and pixel 12 one quarter, 64. A pen at 2.3 left
  // unrounded would give about 179 and 77, outside the tolerance of 8.
  struct pen_case {
    const char* name;
    float x;
    int left_alpha, right_alpha;  // pixels 2 and 12
  };
  const pen_case cases[] = {
      {"whole pixel", 2.0f, 255, 0},
      {"quarter", 2.25f, 191, 64},
      {"half", 2.5f, 128, 128},
      {"three quarters", 2.75f, 64, 191},
      {"rounds to a quarter", 2.3f, 191, 64},
  };
  for (const pen_case& c : cases) {
    SCOPED_TRACE(c.name);
    tool::handle<render_target> t = target();
    t->draw_glyph_run({c.x, 10}, run, solid(0, 0, 0).ptr());
    EXPECT_NEAR(int(pixel(t.ptr(), 2, 5) >> 24), c.left_alpha, 8);
    EXPECT_NEAR(int(pixel(t.ptr(), 12, 5) >> 24), c.right_alpha, 8);
    EXPECT_EQ(pixel(t.ptr(), 7, 5), 0xFF000000u);
  }
  // Moved by the target's transform, the glyph lands as if drawn there.
  tool::handle<render_target> moved = target();
  // The pen at 2 plus the shift of 0.5 is 2.5, so pixel 2 must be half covered, as in the table's
  // half case.
  moved->set_transform(matrix{1, 0, 0, 1, 0.5f, 0});
  moved->draw_glyph_run({2, 10}, run, solid(0, 0, 0).ptr());
  EXPECT_NEAR(int(pixel(moved.ptr(), 2, 5) >> 24), 128, 8);
  // A clip cuts the glyph; a glyph far off the target leaves the others be.
  tool::handle<render_target> clipped = target();
  clipped->push_axis_aligned_clip({0, 0, 7, 20}, antialias_mode::aliased);
  const uint16_t two[] = {glyph, glyph};
  // The first advance puts the second glyph three million pixels to the right, far outside the
  // target, while the first stays at 2..12.
  const float far_apart[] = {3.0e6f, 10};
  glyph_run pair = run;
  pair.count = 2;
  pair.indices = two;
  pair.advances = far_apart;
  clipped->draw_glyph_run({2, 10}, pair, solid(0, 0, 0).ptr());
  clipped->pop_axis_aligned_clip();
  EXPECT_EQ(pixel(clipped.ptr(), 5, 5), 0xFF000000u);
  // Column 8 lies within the glyph but beyond the clip, which ends at 7.
  EXPECT_EQ(pixel(clipped.ptr(), 8, 5), 0u);
  // A scaled target draws through the library's own glyph cache.
  tool::handle<render_target> scaled = target();
  // Halves both the pen position and the size: the pen goes from 4,20 to 2,10 and the glyph covers
  // columns 2..7. Column 4 is therefore filled and column 12 is empty.
  scaled->set_transform(matrix{0.5f, 0, 0, 0.5f, 0, 0});
  scaled->draw_glyph_run({4, 20}, run, solid(0, 0, 0).ptr());
  EXPECT_EQ(pixel(scaled.ptr(), 4, 7), 0xFF000000u);
  EXPECT_EQ(pixel(scaled.ptr(), 12, 7), 0u);
}

}  // namespace
