/*
 * Builds GIF files from frame descriptions, decodes them and checks the pixels, timing and
 * composition. A gif_file holds the screen, palette and frames, and build() turns it into bytes;
 * decode() passes those to gif_decode and gives null on failure. The animated_image tests then
 * advance frames with step(), which takes a viewer number, draws on that viewer's own canvas and
 * returns the delay in milliseconds. Some of them add bitmaps directly and skip the file format.
 */
#include <gtest/gtest.h>

#include "gool/animated_image.h"
#include "gool/image_reader.h"
#include "tests/gool/image_fixtures.h"

using namespace gool;
using gool_test::gif_file;
using gool_test::gif_frame;

namespace {

tool::handle<animated_image> decode(const std::vector<uint8_t>& b) {
  tool::handle<animated_image> out;
  if (!gif_decode(b.data(), b.size(), out)) return nullptr;
  return out;
}

// Fills the whole frame with one palette entry. The index count must match width times height, so
// a test that changes the size later has to refill it.
gif_frame solid_frame(int x, int y, int w, int h, uint8_t index) {
  gif_frame f;
  f.left = x, f.top = y, f.width = w, f.height = h;
  f.indices.assign(size_t(w * h), index);
  return f;
}

// The cast is unchecked: call it only after is_bitmap() has been confirmed.
bitmap* as_bitmap(const tool::handle<image>& i) { return static_cast<bitmap*>(i.ptr()); }

}  // namespace

TEST(gif_decode, one_frame_gives_the_clamped_frame_bitmap) {
  gif_file g;
  g.width = 10, g.height = 8;
  // The frame starts at x = 6 on a screen 10 wide, so only 4 of its 8 columns remain, while all 3
  // rows fit. A single frame comes back from image::decode as a plain bitmap.
  g.frames.push_back(solid_frame(6, 2, 8, 3, 1));  // wider than the screen allows
  auto bytes = g.build();
  tool::handle<image> img = image::decode(tool::slice<uint8_t>(bytes.data(), int32_t(bytes.size())), "a.gif");
  ASSERT_TRUE(img);
  ASSERT_TRUE(img->is_bitmap());
  EXPECT_EQ(img->type(), image_type::gif);
  EXPECT_EQ(img->pixel_size(), size(4, 3));
  EXPECT_EQ(as_bitmap(img)->row(0)[0], argb(255, 0, 0, 255));
  EXPECT_FALSE(img->has_alpha());
}

TEST(gif_decode, delays_loops_and_disposal_codes) {
  struct loop_case { const char* name; int loops; bool trailer; int expected; };
  // The file stores repeats after the first play, hence n + 1 plays, with 0 kept as endless. The
  // count only takes effect when the trailer is present; -1 writes no loop block.
  const loop_case cases[] = {
      {"3 repeats: 4 plays", 3, true, 4},
      {"0 repeats forever", 0, true, 0},
      {"1 repeat: 2 plays", 1, true, 2},
      {"no trailer keeps 0", 3, false, 0},
      {"no block", -1, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gif_file g;
    g.width = 4, g.height = 4;
    g.loops = c.loops;
    g.trailer = c.trailer;
    g.frames.push_back(solid_frame(0, 0, 4, 4, 1));
    g.frames.back().delay = 0;
    g.frames.back().disposal = 2;
    g.frames.push_back(solid_frame(1, 1, 2, 2, 2));
    g.frames.back().delay = 3;
    g.frames.push_back(solid_frame(0, 0, 1, 1, 3));
    g.frames.back().control = false;
    auto a = decode(g.build());
    ASSERT_TRUE(a);
    ASSERT_EQ(a->frame_count(), 3);
    EXPECT_EQ(a->loop_count(), c.expected);
    // A delay of 0 becomes 100 ms; other values are hundredths of a second, so 3 gives 30 ms.
    EXPECT_EQ(a->frame_info(0).delay, 100);
    EXPECT_EQ(a->frame_info(1).delay, 30);
    EXPECT_EQ(a->frame_info(2).delay, 100);  // no control extension: 100 ms
    // Each frame carries the disposal method of the frame before it, to be applied before it is
    // drawn. The 2 written with frame 0 therefore shows up on frame 1.
    EXPECT_EQ(a->frame_info(0).disposal, 0);
    EXPECT_EQ(a->frame_info(1).disposal, 2);  // the previous frame's method
    EXPECT_EQ(a->frame_info(2).disposal, 0);
  }
}

TEST(gif_decode, structural_errors_fail_the_whole_file) {
  gif_file good;
  good.width = good.height = 4;
  good.frames.push_back(solid_frame(0, 0, 4, 4, 1));
  good.frames.push_back(solid_frame(0, 0, 4, 4, 2));
  ASSERT_TRUE(decode(good.build()));

  // Each broken file is a copy of the good one with a single change, so a failure can only come
  // from that change. The second frame is the one damaged in the next two cases, which shows that
  // a good first frame does not rescue the file.
  gif_file outside = good;
  outside.frames[1].left = 9;  // entirely right of the screen
  EXPECT_FALSE(decode(outside.build()));

  gif_file bad_index = good;
  bad_index.frames[1].indices[5] = 7;  // the palette has 4 entries
  EXPECT_FALSE(decode(bad_index.build()));

  auto bytes = good.build();
  bytes[3] = '9';  // "GIF99a"
  EXPECT_FALSE(decode(bytes));

  gif_file huge = good;
  huge.width = huge.height = 65535;  // 4 G pixels from a small file
  EXPECT_FALSE(decode(huge.build()));

  // Every truncation either fails or decodes what is complete; none crashes.
  auto full = good.build();
  for (size_t n = 0; n < full.size(); ++n) {
    tool::handle<animated_image> out;
    (void)gif_decode(full.data(), n, out);
  }
}

TEST(gif_decode, default_palette_interlace_and_transparency) {
  gif_file g;
  g.palette.clear();  // no global table: the default palette, 4 entries from the size bits
  g.width = 1, g.height = 10;
  gif_frame f = solid_frame(0, 0, 1, 10, 0);
  // The indices are in stored order, which interlacing spreads over the rows: stored row 1 holds
  // entry 1 and appears as row 8.
  for (int i = 0; i < 10; ++i) f.indices[size_t(i)] = uint8_t(i % 4);
  f.interlaced = true;
  f.transparent = 3;
  g.frames.push_back(f);
  auto a = decode(g.build());
  ASSERT_TRUE(a);
  tool::handle<bitmap> b = a->first_frame();
  ASSERT_TRUE(b->has_alpha());
  // Stored rows in pass order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  const int rows[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  // Entry 0: v = 255 & ~7 = 248, hue code 0: black; entry 1: v = 254 & ~7 = 248, hue 7: white;
  // entry 2: v = 248, hue 1: red. Entry 3 is transparent.
  const argb expected[4] = {argb(0, 0, 0, 255), argb(248, 248, 248, 255), argb(248, 0, 0, 255), argb(0, 0, 0, 0)};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(b->row(rows[i])[0], expected[i % 4]) << i;
}

TEST(gif_decode, compressed_data_round_trip) {
  gif_file g;
  g.width = 64, g.height = 64;
  gif_frame f = solid_frame(0, 0, 64, 64, 0);
  uint32_t x = 12345;
  for (size_t i = 0; i < f.indices.size(); ++i) {
    x = x * 1103515245 + 12345;
    // In every 21 entries the first 7 are entry 1 and the other 14 come from the generator. The
    // unsigned arithmetic wraps, so the sequence is the same on each run.
    f.indices[i] = (i / 7) % 3 == 0 ? 1 : uint8_t((x >> 16) % 4);  // runs and noise
  }
  g.frames.push_back(f);
  auto a = decode(g.build());
  ASSERT_TRUE(a);
  tool::handle<bitmap> b = a->first_frame();
  const argb colours[4] = {argb(0, 0, 0), argb(255, 0, 0), argb(0, 255, 0), argb(0, 0, 255)};
  for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(b->pixels().pixels[i], colours[f.indices[size_t(i)]]) << i;
}

TEST(animated_image, composition_per_viewer) {
  gif_file g;
  g.width = g.height = 4;
  g.loops = 1;  // played twice
  g.frames.push_back(solid_frame(0, 0, 4, 4, 1));
  g.frames.back().disposal = 2;
  g.frames.back().delay = 5;
  g.frames.push_back(solid_frame(1, 1, 2, 2, 2));
  g.frames.back().transparent = 0;
  g.frames.back().delay = 7;
  auto a = decode(g.build());
  ASSERT_TRUE(a);
  // The first step of a new viewer shows frame 0.
  EXPECT_EQ(a->step(1), 50);
  // The canvas is fetched once and then watched: later steps redraw this same bitmap.
  tool::handle<bitmap> canvas = a->frame_at(1);
  EXPECT_EQ(canvas->row(0)[0], argb(255, 0, 0, 255));
  EXPECT_EQ(a->step(1), 70);
  // Disposal 2 cleared frame 0's area; frame 1 covers the middle only.
  EXPECT_EQ(canvas->row(0)[0].word(), 0u);
  EXPECT_EQ(canvas->row(1)[1], argb(0, 255, 0, 255));
  // Another viewer has its own canvas at frame 0.
  EXPECT_EQ(a->frame_at(2)->row(0)[0], argb(255, 0, 0, 255));
  EXPECT_TRUE(a->needs_animation(1));
  // Loop 1 done, loop 2 runs, then the animation stops on its last frame.
  EXPECT_EQ(a->step(1), 50);
  EXPECT_EQ(a->step(1), 70);
  EXPECT_EQ(a->step(1), animated_image::max_delay);
  EXPECT_FALSE(a->needs_animation(1));
  EXPECT_EQ(canvas->row(1)[1], argb(0, 255, 0, 255));
  a->forget_viewer(1);
  EXPECT_TRUE(a->has_frame_at(1, 3));
}

TEST(animated_image, restore_to_previous) {
  tool::handle<animated_image> a = new animated_image(2, 1);
  tool::handle<bitmap> red = new bitmap(2, 1, true), green = new bitmap(1, 1, true), blue = new bitmap(1, 1, true);
  red->fill(argb(255, 0, 0));
  green->fill(argb(0, 255, 0));
  blue->fill(argb(0, 0, 255));
  // The third argument is the disposal to apply before the frame is drawn, and the next two place
  // it.
  a->add_frame(red.ptr(), 10, 0, 0, 0, 1);
  a->add_frame(green.ptr(), 10, 1, 0, 0, 1);
  a->add_frame(blue.ptr(), 10, 3, 1, 0, 1);  // restores what frame 1 covered
  a->step(9);
  // The canvas goes from red, red to green, red. Disposal 3 then brings back the red under the
  // green pixel before blue is drawn at x = 1, giving red, blue.
  a->step(9);
  tool::handle<bitmap> c = a->frame_at(9);
  EXPECT_EQ(c->row(0)[0], argb(0, 255, 0));
  a->step(9);
  EXPECT_EQ(c->row(0)[0], argb(255, 0, 0));
  EXPECT_EQ(c->row(0)[1], argb(0, 0, 255));
}

TEST(animated_image, still_and_empty) {
  tool::handle<animated_image> none = new animated_image(2, 2);
  // With no frames there is nothing to wait for and the delay is 0; a single frame never changes,
  // so it gets max_delay.
  EXPECT_EQ(none->step(1), 0);
  tool::handle<bitmap> b = new bitmap(2, 2, false);
  none->add_frame(b.ptr(), 10, 0, 0, 0, 1);
  EXPECT_EQ(none->step(1), animated_image::max_delay);
}
