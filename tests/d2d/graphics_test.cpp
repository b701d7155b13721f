/*
 * Draws small shapes through a graphics over an in-memory bitmap, then checks single pixels and
 * the state the graphics reports: transform, depths and cache sizes. Most tests build a canvas,
 * draw through its gfx, call done() and only then read colours with at(). State and cache checks
 * come before done(), because gfx is null afterwards. Expected colours are mostly picked where a
 * shape covers a whole pixel, so antialiasing can't disturb an exact comparison.
 */
#include "d2d/graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "d2d/application.h"
#include "d2d/offscreen_graphics.h"
#include "d2d/path.h"
#include "gool/bitmap.h"
#include "tests/d2d/test_fonts.h"

namespace {

// Set before main, so tests that never assert it still run with the test fonts chosen.
const bool fonts_ready = d2d_test::use_test_fonts();

// A graphics over a fresh w x h bitmap, cleared to `clear`.
struct canvas {
  // Declared before gfx on purpose: members are built in this order and gfx is constructed from
  // bitmap.ptr(). Destruction runs the other way, so gfx goes while the canvas still holds the
  // bitmap.
  tool::handle<gool::bitmap> bitmap;
  tool::handle<d2d::bitmap_bits_graphics> gfx;
  canvas(int w = 20, int h = 20, gool::argb clear = gool::argb(0, 0, 0, 0))
      : bitmap(new gool::bitmap(w, h, true)), gfx(new d2d::bitmap_bits_graphics(bitmap.ptr(), clear)) {}
  // Ends drawing (the bitmap receives the pixels).
  void done() { gfx = nullptr; }
  // The word is 0xAARRGGBB, so opaque blue reads 0xFF0000FF. There is no bounds check: x and y
  // must lie inside the bitmap.
  uint32_t at(int x, int y) const { return bitmap->row(y)[x].word(); }
};

TEST(d2d_graphics, fill_color_zero_leaves_only_the_stroke) {
  ASSERT_TRUE(fonts_ready);
  canvas c;
  c.gfx->set_fill_color(gool::argb::from_word(0xFFFF0000));
  // Alpha 0 has to replace the red set just before. Were this call ignored, the centre pixel (10,
  // 10) would read 0xFFFF0000.
  c.gfx->set_fill_color(gool::argb::from_word(0));
  c.gfx->set_stroke_color(gool::argb::from_word(0xFF0000FF));
  c.gfx->set_stroke_width(2);
  c.gfx->draw_rect(gool::rectf(2, 2, 18, 18), true, true);
  c.done();
  EXPECT_EQ(c.at(10, 10), 0u);
  // A stroke of width 2 centred on the edge y = 2 covers y from 1 to 3, so row 2 is wholly covered
  // and its blue is exact.
  EXPECT_EQ(c.at(10, 2), 0xFF0000FFu);
}

TEST(d2d_graphics, lines_need_a_width) {
  canvas c;
  c.gfx->set_stroke_color(gool::argb::from_word(0xFFFFFFFF));
  // Width 0 means no line at all, not a hairline: row 10 has to stay transparent. The second line,
  // of width 2 around y = 4, fills rows 3 and 4 and shows that the colour itself was fine.
  c.gfx->set_stroke_width(0);
  c.gfx->draw_line({0, 10}, {20, 10});
  c.gfx->set_stroke_width(2);
  c.gfx->draw_line({0, 4}, {20, 4});
  c.done();
  EXPECT_EQ(c.at(5, 10), 0u);
  EXPECT_EQ(c.at(5, 4), 0xFFFFFFFFu);
}

TEST(d2d_graphics, gradient_caches_empty_at_the_33rd_entry) {
  canvas c;
  for (int i = 0; i < 32; ++i) {
    // The end point moves from x = 1 to x = 32, so no two brushes are equal and each takes its own
    // cache entry.
    tool::handle<gool::linear_brush> b(new gool::linear_brush(0, 0, float(i + 1), 0));
    b->add_stop(0, gool::argb::from_word(0xFF000000));
    b->add_stop(1, gool::argb::from_word(0xFFFFFFFF));
    c.gfx->set_fill_linear(*b);
  }
  EXPECT_EQ(c.gfx->linear_cache_size(), 32);
  // Equal in geometry and stops to the loop's first brush but a different object, so the hit must
  // come from comparing values and not addresses.
  tool::handle<gool::linear_brush> again(new gool::linear_brush(0, 0, 1, 0));
  again->add_stop(0, gool::argb::from_word(0xFF000000));
  again->add_stop(1, gool::argb::from_word(0xFFFFFFFF));
  c.gfx->set_fill_linear(*again);  // a hit: nothing added
  EXPECT_EQ(c.gfx->linear_cache_size(), 32);
  // An end point of 99 matches none of the 32 entries. The full cache is emptied before this one
  // is stored, which is why the size becomes 1 and not 33.
  tool::handle<gool::linear_brush> more(new gool::linear_brush(0, 0, 99, 0));
  more->add_stop(std::numeric_limits<float>::infinity(), gool::argb::from_word(0xFFFF0000));
  c.gfx->set_fill_linear(*more);
  EXPECT_EQ(c.gfx->linear_cache_size(), 1);
  // The stop at +infinity stands at 0: the fill is red from the start.
  c.gfx->draw_rect(gool::rectf(0, 0, 20, 20), true, false);
  c.done();
  EXPECT_EQ(c.at(1, 1), 0xFFFF0000u);
}

TEST(d2d_graphics, state_stack_and_transforms) {
  canvas c;
  d2d::graphics* g = c.gfx.ptr();
  // Nothing has been saved yet, so there is nothing to restore and the answer is false.
  EXPECT_FALSE(g->restore_saved());
  g->translate(5, 0);
  g->save();
  EXPECT_EQ(g->state_depth(), 1);
  g->scale(2, 2);
  EXPECT_FALSE(g->is_pixel_aligned());  // determinant 4
  g->restore();
  EXPECT_EQ(g->state_depth(), 0);
  // The restore undoes the scale made after save() but keeps the translation made before it: m11
  // goes from 2 back to 1 and dx stays 5.
  EXPECT_EQ(g->get_transform().m11, 1);
  EXPECT_EQ(g->get_transform().dx, 5);
  EXPECT_TRUE(g->is_pixel_aligned());
  // Unit scale alone is not enough for pixel alignment: the half-pixel shift of 10.5 breaks it
  // too, while the whole shift of 5 above did not.
  g->set_transform(gool::affine_mtx(1, 0, 0, 1, 10.5f, 0));
  EXPECT_FALSE(g->is_pixel_aligned());
  g->set_transform(gool::affine_mtx(0, 0, 0, 0, 0, 0));
  EXPECT_EQ(g->to_world_point({3, 4}).x, 3);  // singular: unchanged
  g->set_transform(gool::affine_mtx());
  // A quarter turn about the origin takes (1, 0) to (0, 1), so positive angles turn from the x
  // axis towards the y axis, clockwise on a bitmap whose rows run downwards. The tolerance absorbs
  // the rounded value of pi.
  g->rotate(3.1415927f / 2, {0, 0});
  const gool::pointf p = g->to_device_point({1, 0});
  EXPECT_NEAR(p.x, 0, 1e-5);
  EXPECT_NEAR(p.y, 1, 1e-5);
  g->set_offset(gool::point(3, 4));  // replaces the rotation
  EXPECT_EQ(g->get_transform().m11, 1);
  EXPECT_EQ(g->get_transform().dy, 4);
}

TEST(d2d_graphics, dashes_set_before_the_width_stay_undivided) {
  canvas c;
  const float lengths[] = {4, 2};
  c.gfx->set_dashes(lengths, 2, 0);
  EXPECT_EQ(c.gfx->current_state().dashes[0], 4);
  c.gfx->set_stroke_width(2);
  // Lengths are divided by the stroke width in force at the time of the call, here 4 / 2 = 2.
  // Callers who want dashes measured in pixels must therefore set the width first; the earlier
  // call stored 4 as it was.
  c.gfx->set_dashes(lengths, 2, 0);
  EXPECT_EQ(c.gfx->current_state().dashes[0], 2);
  EXPECT_EQ(c.gfx->get_dash_style(), gool::dash_style::custom);
}

TEST(d2d_graphics, layers_clip_and_fade) {
  canvas c;
  d2d::graphics* g = c.gfx.ptr();
  EXPECT_FALSE(g->pop_layer());
  ASSERT_TRUE(g->push_layer(gool::rect(0, 0, 10, 20), 128, nullptr));
  // The fill is wider than the layer, so only the layer's bounds can keep it left of x = 10.
  g->fill_rect_color(gool::argb::from_word(0xFFFFFFFF), gool::rect(0, 0, 20, 20));
  EXPECT_EQ(g->layer_count(), 1);
  EXPECT_TRUE(g->pop_layer());
  ASSERT_TRUE(g->push_clip_rect(gool::rect(15, 0, 20, 20)));
  g->fill_rect_color(gool::argb::from_word(0xFF00FF00), gool::rect(0, 0, 20, 20));
  g->pop_clip();
  EXPECT_EQ(g->layer_count(), 0);
  c.done();
  // White at opacity 128 over a transparent bitmap leaves an alpha of about 128; one step either
  // way is allowed for rounding.
  EXPECT_NEAR(int(c.at(5, 5) >> 24), 128, 1);
  // Column 12 lies between the layer (0 to 10) and the clip (15 to 20), so neither fill may reach
  // it.
  EXPECT_EQ(c.at(12, 5), 0u);
  EXPECT_EQ(c.at(17, 5), 0xFF00FF00u);
}

TEST(d2d_graphics, filtered_layers_run_the_filter_over_their_pixels) {
  canvas c(20, 20, gool::argb(0, 0, 255, 255));
  int calls = 0;
  c.gfx->translate(1, 1);
  // The bounds are in world space: with the translation by 1, the layer covers device pixels 5 to
  // 12 both ways, hence the 8 x 8 bitmap handed to the filter.
  ASSERT_TRUE(c.gfx->push_layer(gool::rect(4, 4, 12, 12), 255, [&](gool::bitmap* pixels) {
    ++calls;
    EXPECT_EQ(pixels->width(), 8);
    // The content drawn at (3, 3) in world space landed at (0, 0).
    EXPECT_EQ(pixels->row(0)[0].word(), 0xFFFF0000u);
    for (int y = 0; y < pixels->height(); ++y)
      for (int x = 0; x < pixels->width(); ++x) {
        gool::argb& p = pixels->row(y)[x];
        // The constructor takes red, green, blue, alpha, so passing p.g first turns the red (255,
        // 0, 0) into green (0, 255, 0).
        p = gool::argb(p.g, p.r, p.b, p.a);  // swap red and green
      }
  }));
  c.gfx->fill_rect_color(gool::argb(255, 0, 0), gool::rect(0, 0, 30, 30));
  EXPECT_TRUE(c.gfx->pop_layer());
  c.done();
  EXPECT_EQ(calls, 1);
  // The fill spans this pixel too, but the layer starts at 5, so the blue background must survive.
  // Pixel (13, 13) checks the same just past the far edge.
  EXPECT_EQ(c.at(2, 2), 0xFF0000FFu);
  EXPECT_EQ(c.at(6, 6), 0xFF00FF00u);
  EXPECT_EQ(c.at(13, 13), 0xFF0000FFu);
}

TEST(d2d_graphics, unwinding_pops_layers_and_states) {
  canvas c;
  c.gfx->save_state();
  c.gfx->push_state_layer(gool::rect(0, 0, 5, 5), 255);
  c.gfx->save_state();
  c.gfx->push_clip_rect(gool::rect(0, 0, 2, 2));
  // States and layers were pushed in turn, so both stacks must be emptied together. The fill that
  // follows is read at (10, 10), outside both the 5 x 5 layer and the 2 x 2 clip, and would be
  // missing there if either still applied.
  c.gfx->unwind_all();
  EXPECT_EQ(c.gfx->layer_count(), 0);
  EXPECT_EQ(c.gfx->state_depth(), 0);
  c.gfx->fill_rect_color(gool::argb::from_word(0xFFFFFFFF), gool::rect(0, 0, 20, 20));
  c.done();
  EXPECT_EQ(c.at(10, 10), 0xFFFFFFFFu);
}

TEST(d2d_graphics, small_single_colour_tiles_are_one_fill_and_new_pixels_make_a_new_brush) {
  canvas c;
  tool::handle<gool::bitmap> tile(new gool::bitmap(8, 8, true));
  tile->fill(gool::argb(0, 0, 255));
  c.gfx->tile_image(tile.ptr(), gool::rect(0, 0, 20, 10), 0, 0);
  // A tile of one colour is painted as a plain fill, so no image brush is created for it.
  EXPECT_EQ(c.gfx->image_brush_count(), 0);
  tool::handle<gool::bitmap> checks(new gool::bitmap(2, 2, true));
  checks->fill(gool::argb(255, 0, 0));
  // One odd pixel keeps the tile from being a single colour, which forces a real image brush.
  checks->row(0)[0] = gool::argb(0, 255, 0);
  checks->touch();
  c.gfx->tile_image(checks.ptr(), gool::rect(0, 10, 20, 20), 0, 0);
  EXPECT_EQ(c.gfx->image_brush_count(), 1);
  c.gfx->tile_image(checks.ptr(), gool::rect(0, 10, 20, 20), 0, 0);
  EXPECT_EQ(c.gfx->image_brush_count(), 1);
  checks->row(0)[0] = gool::argb(255, 0, 0);
  // Pixels written directly through row() are announced with touch(), which moves the bitmap to a
  // new generation. That is how the cached brush is known to be out of date.
  checks->touch();
  c.gfx->tile_image(checks.ptr(), gool::rect(0, 10, 4, 12), 0, 0);  // a new generation
  // The brush for the new generation takes the place of the stale one; the count would be 2 if
  // both were kept.
  EXPECT_EQ(c.gfx->image_brush_count(), 1);
  c.done();
  EXPECT_EQ(c.at(15, 5), 0xFF0000FFu);
  EXPECT_EQ(c.at(0, 10), 0xFFFF0000u);   // the changed pixel
  EXPECT_EQ(c.at(10, 10), 0xFF00FF00u);  // the old tile, drawn before the change
  // The tile repeats every 2 pixels from x = 0, so column 10 shows its first column (10 mod 2 = 0)
  // and column 11 its second, which was red throughout.
  EXPECT_EQ(c.at(11, 10), 0xFFFF0000u);
}

// An image that makes a fresh bitmap each time it is rasterized (as vector
// images do): nothing but the caller holds the result.
class fresh_raster_image : public gool::image {
 public:
  tool::handle<gool::bitmap> rasterize(void*, int width, int height) override {
    tool::handle<gool::bitmap> b(new gool::bitmap(width, height, true));
    b->fill(gool::argb(255, 0, 0));
    // The single green corner makes the tiling visible: green must return at every second column
    // and row.
    b->row(0)[0] = gool::argb(0, 255, 0);
    b->touch();
    return b;
  }
  gool::size pixel_size() const override { return gool::size(2, 2); }
  bool is_valid() const override { return true; }
};

TEST(d2d_graphics, bitmaps_are_drawn_from_their_own_pixels_which_stay_alive_while_used) {
  canvas c;
  tool::handle<gool::bitmap> b(new gool::bitmap(4, 4, true));
  b->fill(gool::argb(255, 255, 255));
  auto device = c.gfx->device_bitmap(b.ptr());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->pixels(), reinterpret_cast<const uint8_t*>(b->pixels().pixels));  // no copy
  // The memory is shared, so no device copy exists and no link to one is recorded on the bitmap.
  EXPECT_EQ(b->device_links().count(), 0);
  b->row(0)[0] = gool::argb(0, 0, 255);
  b->touch();
  EXPECT_EQ(device->pixels()[0], 255);  // seen at once (blue, premultiplied BGRA)
  b = nullptr;
  EXPECT_EQ(device->pixels()[0], 255);  // the device bitmap holds the bitmap
  device = nullptr;

  // The cached tiling brush of an image rasterized on demand outlives the
  // raster: drawing with it again reads live pixels (the sanitizer build
  // reports a use after free otherwise).
  tool::handle<gool::image> image(new fresh_raster_image());
  c.gfx->set_fill_image(image.ptr());
  c.gfx->draw_rect(gool::rectf(0, 0, 20, 10), true, false);
  EXPECT_EQ(c.gfx->image_brush_count(), 1);
  c.gfx->set_fill_image(image.ptr());  // the cached brush
  c.gfx->draw_rect(gool::rectf(0, 10, 20, 20), true, false);
  EXPECT_EQ(c.gfx->image_brush_count(), 1);
  c.done();
  EXPECT_EQ(c.at(0, 0), 0xFF00FF00u);
  EXPECT_EQ(c.at(1, 0), 0xFFFF0000u);
  // Tiles are 2 x 2, so (2, 10) falls on a tile's green corner and (3, 11) on a red pixel. This
  // area was painted with the cached brush, after the first draw had finished with its raster.
  EXPECT_EQ(c.at(2, 10), 0xFF00FF00u);
  EXPECT_EQ(c.at(3, 11), 0xFFFF0000u);

  // Drawing a bitmap into itself reads a copy, not the pixels being written.
  tool::handle<gool::bitmap> self(new gool::bitmap(4, 4, true));
  self->fill(gool::argb(0, 0, 255));
  tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(self.ptr(), gool::keep_pixels));
  auto source = g->device_bitmap(self.ptr());
  ASSERT_TRUE(source);
  EXPECT_NE(source->pixels(), reinterpret_cast<const uint8_t*>(self->pixels().pixels));
}

TEST(d2d_graphics, bitmaps_without_pixels_take_a_device_copy_once_per_generation) {
  canvas c;
  // The last argument leaves the bitmap without pixels in memory, as the next line confirms, so
  // there is nothing to share and a device copy is needed.
  tool::handle<gool::bitmap> b(new gool::bitmap(4, 4, true, false));
  ASSERT_TRUE(b->pixels().is_empty());
  auto first = c.gfx->device_bitmap(b.ptr());
  ASSERT_TRUE(first);
  // The generation has not changed, so the second request must return the very same device bitmap,
  // leaving one link rather than two.
  EXPECT_EQ(c.gfx->device_bitmap(b.ptr()).ptr(), first.ptr());
  EXPECT_EQ(b->device_links().count(), 1);
}

TEST(d2d_graphics, empty_sources_and_bad_numbers_draw_nothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  canvas c;
  tool::handle<gool::bitmap> b(new gool::bitmap(4, 4, true));
  b->fill(gool::argb(255, 255, 255));
  c.gfx->draw_bitmap(b.ptr(), gool::rectf(0, 0, 10, 10), gool::rect(0, 0, 0, 0), 255);
  c.gfx->draw_bitmap(b.ptr(), gool::rectf(nan, 0, 10, 10), gool::rect(0, 0, 4, 4), 255);
  c.gfx->set_fill_color(gool::argb(255, 255, 255));
  c.gfx->draw_ellipse({nan, 5}, {3, 3}, true, false);
  c.gfx->draw_rect(gool::rectf(0, 0, std::numeric_limits<float>::infinity(), 5), true, false);
  // The NaN angle spoils the transform, so even the sound 5 x 5 rectangle that follows leaves no
  // pixel. Keep this after the calls that test bad coordinates, or it would hide them.
  c.gfx->rotate(nan, {0, 0});
  c.gfx->draw_rect(gool::rectf(0, 0, 5, 5), true, false);
  c.gfx->set_image_rendering(7);
  // 7 is not an accepted mode, so the setting stays at 0.
  EXPECT_EQ(c.gfx->get_image_rendering(), 0);
  c.done();
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(c.at(x, y), 0u);
}

TEST(d2d_graphics, bits_graphics_keeps_pixels_when_asked) {
  tool::handle<gool::bitmap> b(new gool::bitmap(4, 4, true));
  b->fill(gool::argb(0, 0, 255));
  // Remembered to prove later that drawing happened in this very memory and not in a buffer
  // swapped in afterwards.
  const gool::argb* memory = b->row(0);
  const int32_t generation = b->generation();
  {
    tool::handle<d2d::bitmap_bits_graphics> g(
        new d2d::bitmap_bits_graphics(b.ptr(), gool::keep_pixels));
    g->fill_rect_color(gool::argb(255, 0, 0), gool::rect(0, 0, 2, 4));
  }
  // The fill covers columns 0 and 1 only; column 3 keeps its earlier blue because keep_pixels
  // skips the clearing.
  EXPECT_EQ(b->row(0)[0].word(), 0xFFFF0000u);
  EXPECT_EQ(b->row(0)[3].word(), 0xFF0000FFu);
  // Drawn in the bitmap's own memory, and its copies elsewhere are stale.
  EXPECT_EQ(b->row(0), memory);
  EXPECT_GT(b->generation(), generation);
  {
    // Nothing is drawn here: constructing with a colour clears the whole bitmap by itself, and the
    // end of the scope finishes the drawing before the pixel is read.
    tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(b.ptr(), gool::argb(0, 255, 0)));
  }
  EXPECT_EQ(b->row(0)[3].word(), 0xFF00FF00u);
}

TEST(d2d_graphics, dashed_borders_through_the_middle) {
  canvas c(40, 10);
  c.gfx->fill_dashes_horizontal(gool::rect(0, 0, 40, 2), gool::argb(255, 255, 255), 4);
  c.gfx->fill_dashes_vertical(gool::rect(0, 4, 2, 10), gool::argb::from_word(0x00FFFFFF), 2);  // alpha 0
  c.done();
  int lit = 0;
  for (int x = 0; x < 40; ++x) lit += (c.at(x, 0) >> 24) > 128;
  // Dashes and gaps of equal length light about 20 of the 40 columns. The wide limits leave the
  // phase of the pattern and the dashes at the ends free.
  EXPECT_GT(lit, 12);
  EXPECT_LT(lit, 28);
  EXPECT_EQ(c.at(1, 6), 0u);
}

}  // namespace
