#include <gtest/gtest.h>

#include <random>

#include "gool/bitmap.h"
#include "gool/image_filter.h"
#include "gool/pixel_ops.h"

using namespace gool;

namespace {

tool::handle<bitmap> noise(int w, int h, uint32_t seed) {
  tool::handle<bitmap> b = new bitmap(w, h, true);
  pixel_view v = b->ensure_pixels();
  std::mt19937 rng(seed);
  for (int64_t i = 0; i < v.length(); ++i) v.pixels[i] = premultiply(argb::from_word(rng()));
  v.pixels[0] = argb(0, 0, 0, 0);
  return b;
}

tool::handle<bitmap> one(argb straight) {
  tool::handle<bitmap> b = new bitmap(1, 1, true);
  b->ensure_pixels().pixels[0] = premultiply(straight);
  return b;
}

argb straight(const tool::handle<bitmap>& b) { return demultiply(b->row(0)[0]); }

}  // namespace

TEST(image_filters, neutral_contrast_brightness_gamma_changes_nothing) {
  tool::handle<bitmap> b = noise(16, 16, 3);
  tool::handle<bitmap> before = new bitmap(*b);
  filter_contrast_brightness_gamma(*b, 0.5f, 0.5f, 1.0f);
  // Un-premultiplying and premultiplying again is the identity on stored pixels.
  for (int64_t i = 0; i < 256; ++i) {
    argb x = before->pixels().pixels[i], y = b->pixels().pixels[i];
    ASSERT_EQ(x.a, y.a);
    ASSERT_NEAR(x.r, y.r, 1);
    ASSERT_NEAR(x.b, y.b, 1);
  }
  tool::handle<bitmap> bright = one(argb(100, 100, 100, 255));
  filter_contrast_brightness_gamma(*bright, 0.5f, 0.75f, 1.0f);  // +64
  EXPECT_EQ(straight(bright), argb(164, 164, 164, 255));
  tool::handle<bitmap> gamma = one(argb(128, 64, 255, 255));
  filter_contrast_brightness_gamma(*gamma, 0.5f, 0.5f, 2.0f);  // (c / 256)^2 x 256
  EXPECT_EQ(straight(gamma), argb(64, 16, 254, 255));
}

TEST(image_filters, colorize_and_transparent_pixels) {
  tool::handle<bitmap> b = one(argb(200, 100, 50, 77));
  filter_colorize(*b, argb(0, 0, 0, 255));
  const argb c = straight(b);
  EXPECT_EQ(c.a, 77);
  EXPECT_EQ(c.r, c.g);
  EXPECT_NEAR(c.r, (100 * 151 + 200 * 77 + 50 * 28) >> 8, 2);
  const argb five[5] = {argb(1, 2, 3), argb(4, 5, 6), argb(7, 8, 9), argb(10, 11, 12), argb(13, 14, 15)};
  tool::handle<bitmap> t = one(argb(0, 0, 0, 0));
  filter_colorize(*t, argb(255, 0, 0));
  filter_color_schema_5(*t, five);
  filter_color_schema_1(*t, argb(0, 128, 255));
  filter_contrast_brightness_gamma(*t, 0.9f, 0.9f, 0.5f);
  EXPECT_EQ(t->row(0)[0].word(), 0u);
}

TEST(image_filters, five_colour_schema) {
  const argb five[5] = {argb(0, 0, 255), argb(0, 255, 0), argb(255, 0, 0), argb(255, 255, 0), argb(255, 255, 255)};
  // A grey of luminance 102 takes table entry 102 exactly: colour 2.
  tool::handle<bitmap> grey = one(argb(102, 102, 102, 255));
  filter_color_schema_5(*grey, five);
  EXPECT_EQ(straight(grey), argb(0, 255, 0, 255));
  // Pure red is strongly coloured (weight 256) and keeps its colour.
  tool::handle<bitmap> red = one(argb(255, 0, 0, 255));
  filter_color_schema_5(*red, five);
  EXPECT_EQ(straight(red), argb(255, 0, 0, 255));
  // One colour builds five of the same hue.
  tool::handle<bitmap> g = one(argb(153, 153, 153, 255));
  filter_color_schema_1(*g, argb(0, 0, 255));
  const argb c = straight(g);
  EXPECT_GT(c.b, c.r);
  EXPECT_EQ(c.r, c.g);
}

TEST(image_filters, opacity_and_flip) {
  tool::handle<bitmap> b = one(argb(10, 20, 30, 255));
  filter_opacity(*b, 127);
  EXPECT_EQ(b->row(0)[0].a, 126);
  tool::handle<bitmap> rows = new bitmap(1, 3, false);
  pixel_view v = rows->ensure_pixels();
  for (int i = 0; i < 3; ++i) v.pixels[i] = argb(uint8_t(i), 0, 0);
  const int gen = rows->generation();
  filter_flip_y(*rows);
  EXPECT_EQ(rows->row(0)[0].r, 2);
  EXPECT_EQ(rows->row(2)[0].r, 0);
  EXPECT_GT(rows->generation(), gen);
}
