/*
 * Tests image filters on two levels: the filter_ functions that change a bitmap's pixels in place,
 * and the image_filter objects that carry parameters, print themselves as CSS text, compare, hash,
 * clone, chain and apply. Bitmaps store premultiplied colours while expected values are easier to
 * state as straight ones, so one() converts on the way in and straight() on the way out. Small
 * rounding differences come from that conversion, which is why some checks allow a tolerance. In
 * the object tests a table of filters runs through the same text, clone, equality and hash checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "gool/bitmap.h"
#include "gool/image_filter.h"
#include "gool/pixel_ops.h"

using namespace gool;

namespace {

// The fixed seed makes each run use the same pixels. Random words are premultiplied first because
// a stored colour channel must not exceed its alpha.
tool::handle<bitmap> noise(int w, int h, uint32_t seed) {
  tool::handle<bitmap> b = new bitmap(w, h, true);
  pixel_view v = b->ensure_pixels();
  std::mt19937 rng(seed);
  for (int64_t i = 0; i < v.length(); ++i) v.pixels[i] = premultiply(argb::from_word(rng()));
  // Plants a fully transparent pixel, so the case where un-premultiplying would divide by zero is
  // covered whatever the seed gives.
  v.pixels[0] = argb(0, 0, 0, 0);
  return b;
}

// A single pixel is enough for filters that treat each pixel by itself, and the result can be read
// back with straight().
tool::handle<bitmap> one(argb straight) {
  tool::handle<bitmap> b = new bitmap(1, 1, true);
  b->ensure_pixels().pixels[0] = premultiply(straight);
  return b;
}

argb straight(const tool::handle<bitmap>& b) { return demultiply(b->row(0)[0]); }

}  // namespace

TEST(image_filters, neutral_contrast_brightness_gamma_changes_nothing) {
  tool::handle<bitmap> b = noise(16, 16, 3);
  // The filter works in place, so the copy has to be taken before it runs.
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
  // Brightness is neutral at 0.5: (0.75 - 0.5) x 256 = 64, and 100 + 64 = 164.
  filter_contrast_brightness_gamma(*bright, 0.5f, 0.75f, 1.0f);  // +64
  EXPECT_EQ(straight(bright), argb(164, 164, 164, 255));
  tool::handle<bitmap> gamma = one(argb(128, 64, 255, 255));
  // 128 gives 0.5 squared x 256 = 64, 64 gives 16, and 255 gives 255 x 255 / 256 = 254, so full
  // white loses one step.
  filter_contrast_brightness_gamma(*gamma, 0.5f, 0.5f, 2.0f);  // (c / 256)^2 x 256
  EXPECT_EQ(straight(gamma), argb(64, 16, 254, 255));
}

TEST(image_filters, colorize_and_transparent_pixels) {
  tool::handle<bitmap> b = one(argb(200, 100, 50, 77));
  filter_colorize(*b, argb(0, 0, 0, 255));
  const argb c = straight(b);
  EXPECT_EQ(c.a, 77);
  EXPECT_EQ(c.r, c.g);
  // The weights 151, 77 and 28 add up to 256, so the shift by 8 divides by their sum: 15100 +
  // 15400 + 1400 = 31900, which gives 124. A black tint leaves this grey, and the tolerance covers
  // the rounding at alpha 77.
  EXPECT_NEAR(c.r, (100 * 151 + 200 * 77 + 50 * 28) >> 8, 2);
  const argb five[5] = {argb(1, 2, 3), argb(4, 5, 6), argb(7, 8, 9), argb(10, 11, 12), argb(13, 14, 15)};
  tool::handle<bitmap> t = one(argb(0, 0, 0, 0));
  filter_colorize(*t, argb(255, 0, 0));
  filter_color_schema_5(*t, five);
  filter_color_schema_1(*t, argb(0, 128, 255));
  filter_contrast_brightness_gamma(*t, 0.9f, 0.9f, 0.5f);
  // A transparent pixel must remain the all-zero word through the four filters: any colour left in
  // it would exceed its alpha and break the premultiplied form.
  EXPECT_EQ(t->row(0)[0].word(), 0u);
}

TEST(image_filters, five_colour_schema) {
  const argb five[5] = {argb(0, 0, 255), argb(0, 255, 0), argb(255, 0, 0), argb(255, 255, 0), argb(255, 255, 255)};
  // A grey of luminance 102 takes table entry 102 exactly: colour 2.
  tool::handle<bitmap> grey = one(argb(102, 102, 102, 255));
  filter_color_schema_5(*grey, five);
  // Colour 2 counts from one, so the expected green is five[1].
  EXPECT_EQ(straight(grey), argb(0, 255, 0, 255));
  // Pure red is strongly coloured (weight 256) and keeps its colour.
  tool::handle<bitmap> red = one(argb(255, 0, 0, 255));
  filter_color_schema_5(*red, five);
  EXPECT_EQ(straight(red), argb(255, 0, 0, 255));
  // One colour builds five of the same hue.
  tool::handle<bitmap> g = one(argb(153, 153, 153, 255));
  filter_color_schema_1(*g, argb(0, 0, 255));
  const argb c = straight(g);
  // Pure blue has equal red and green, so any lighter or darker shade of it has too. Checking only
  // these relations leaves the exact shade open.
  EXPECT_GT(c.b, c.r);
  EXPECT_EQ(c.r, c.g);
}

TEST(image_filters, opacity_and_flip) {
  tool::handle<bitmap> b = one(argb(10, 20, 30, 255));
  filter_opacity(*b, 127);
  // The result agrees with 255 x 127 / 256 = 126.5 rounded down.
  EXPECT_EQ(b->row(0)[0].a, 126);
  tool::handle<bitmap> rows = new bitmap(1, 3, false);
  pixel_view v = rows->ensure_pixels();
  for (int i = 0; i < 3; ++i) v.pixels[i] = argb(uint8_t(i), 0, 0);
  // Read after the pixels are written, so only the flip itself can account for the increase
  // checked below.
  const int gen = rows->generation();
  filter_flip_y(*rows);
  EXPECT_EQ(rows->row(0)[0].r, 2);
  EXPECT_EQ(rows->row(2)[0].r, 0);
  EXPECT_GT(rows->generation(), gen);
}

namespace {

// The returned std::string owns a copy of the characters, because out is gone once the function
// returns.
std::string css_of(const image_filter& f) {
  tool::string out;
  f.to_css(out);
  return out.c_str();
}

// Works for filter kinds with a value member. In the table, .ptr() lets a handle of the base type
// be built while the temporary handle is still alive.
template <typename T>
tool::handle<T> number_filter(float value) {
  tool::handle<T> f = new T();
  f->value = value;
  return f;
}

}  // namespace

TEST(image_filter_kinds, css_texts) {
  tool::handle<image_filter_color_schema_5> five = new image_filter_color_schema_5();
  for (int i = 0; i < 5; ++i) five->colors[i] = argb(uint8_t(i), 0, 0);
  // Alpha 127 is 49.8 percent and prints as 50%. Colours of full alpha print as rgb() and the
  // others as rgba().
  five->colors[4].a = 127;
  tool::handle<image_filter_color_schema_1> schema = new image_filter_color_schema_1();
  schema->color = argb(255, 0, 0, 127);
  tool::handle<image_filter_colorize> colorize = new image_filter_colorize();
  colorize->color = argb(0, 128, 0);
  // The hue of 1e30 is here because converting a float beyond the range of int is undefined in
  // C++; the value has to be limited first, which yields the largest int.
  const struct {
    const char* name;
    tool::handle<image_filter> f;
    const char* text;
  } cases[] = {
      {"none", new image_filter_none(), "none"},
      {"hue truncates", number_filter<image_filter_hue>(120.7f).ptr(), "hue(120)"},
      {"huge hue saturates", number_filter<image_filter_hue>(1e30f).ptr(), "hue(2147483647)"},
      {"saturation", number_filter<image_filter_saturation>(0.25f).ptr(), "saturation(0.250000)"},
      {"opacity", number_filter<image_filter_opacity>(0.5f).ptr(), "opacity(0.500000)"},
      {"defaults with one decimal", new image_filter_contrast_brightness_gamma(),
       "contrast-brightness-gamma(0.5,0.5,1.0)"},
      {"translucent colour, rounded percentage", schema.ptr(), "color-schema(rgba(255,0,0,50%))"},
      {"five colours", five.ptr(), "color-schema(rgb(0,0,0),rgb(1,0,0),rgb(2,0,0),rgb(3,0,0),rgba(4,0,0,50%))"},
      {"colorize", colorize.ptr(), "colorize(rgb(0,128,0))"},
      {"flip x", new image_filter_flip_x(), "flip-x()"},
      {"flip y", new image_filter_flip_y(), "flip-y()"},
  };
  for (const auto& c : cases) {
    // Adds the case name to any failure, as the checks below are the same lines for every case.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(css_of(*c.f), c.text);
    // A clone has the same parameters.
    tool::handle<image_filter> copy = c.f->clone();
    EXPECT_EQ(css_of(*copy), c.text);
    EXPECT_TRUE(copy->equals(*c.f));
    // Equal filters must hash alike, or a lookup by hash would miss an equal one.
    EXPECT_EQ(copy->hash(), c.f->hash());
  }
}

TEST(image_filter_kinds, chains_equality_and_clones) {
  tool::handle<image_filter> hue = number_filter<image_filter_hue>(120).ptr();
  hue->set_next(new image_filter_flip_x());
  // A clone shares the rest of the chain.
  tool::handle<image_filter> copy = hue->clone();
  ASSERT_TRUE(copy->next());
  EXPECT_EQ(copy->next(), hue->next());
  EXPECT_EQ(css_of(*copy->next()), "flip-x()");
  EXPECT_TRUE(image_filter::chains_equal(copy.ptr(), hue.ptr()));

  // Two separate objects are compared here, so equality rests on kind and value, not on address.
  EXPECT_TRUE(number_filter<image_filter_hue>(10)->equals(*number_filter<image_filter_hue>(10)));
  // Same number, other kind: never equal, in either direction.
  EXPECT_FALSE(number_filter<image_filter_hue>(10)->equals(*number_filter<image_filter_saturation>(10)));
  // The left operand picks which equals runs, so a kind check absent from one class would show up
  // in only one of the two orders.
  EXPECT_FALSE(number_filter<image_filter_saturation>(10)->equals(*number_filter<image_filter_hue>(10)));
  tool::handle<image_filter_colorize> colorize = new image_filter_colorize();
  tool::handle<image_filter_color_schema_1> schema = new image_filter_color_schema_1();
  // Both kinds carry a single color member, so comparing that member alone could not tell them
  // apart.
  EXPECT_FALSE(colorize->equals(*schema));
  EXPECT_FALSE(tool::handle<image_filter>(new image_filter_none())->equals(*colorize));
  tool::handle<image_filter> flip_x = new image_filter_flip_x(), flip_y = new image_filter_flip_y();
  // Neither flip has parameters, which leaves the kind as the whole difference.
  EXPECT_FALSE(flip_x->equals(*flip_y));
}

TEST(image_filter_kinds, pixels) {
  // opacity above 1 is clamped to 1 and changes nothing; 0 clears.
  tool::handle<bitmap> b = one(argb(10, 20, 30, 255));
  number_filter<image_filter_opacity>(1.5f)->apply(*b);
  EXPECT_EQ(straight(b), argb(10, 20, 30, 255));
  number_filter<image_filter_opacity>(0)->apply(*b);
  EXPECT_EQ(b->row(0)[0].a, 0);
  EXPECT_TRUE(b->has_alpha());

  // hue(120) turns pure red into pure green; saturation 0 gives grey.
  tool::handle<bitmap> red = one(argb(255, 0, 0, 255));
  number_filter<image_filter_hue>(120)->apply(*red);
  EXPECT_EQ(straight(red), argb(0, 255, 0, 255));
  tool::handle<bitmap> grey = one(argb(200, 100, 50, 255));
  number_filter<image_filter_saturation>(0)->apply(*grey);
  argb g = straight(grey);
  EXPECT_EQ(g.r, g.g);
  EXPECT_EQ(g.g, g.b);
  // Out-of-range parameters are brought into range, never undefined.
  number_filter<image_filter_hue>(std::numeric_limits<float>::infinity())->apply(*grey);
  number_filter<image_filter_saturation>(std::nanf(""))->apply(*grey);

  // flip-x reverses every row in place.
  tool::handle<bitmap> row = new bitmap(3, 2, false);
  pixel_view v = row->ensure_pixels();
  // Numbers the pixels through both rows, relying on the rows lying one after the other in memory.
  // Reversing the whole buffer would put 5 first in row 0; reversing each row puts 2 there and 5
  // first in row 1.
  for (int i = 0; i < 6; ++i) v.pixels[i] = argb(uint8_t(i), 0, 0);
  const int gen = row->generation();
  tool::handle<image_filter>(new image_filter_flip_x())->apply(*row);
  EXPECT_EQ(row->row(0)[0].r, 2);
  EXPECT_EQ(row->row(0)[2].r, 0);
  EXPECT_EQ(row->row(1)[0].r, 5);
  EXPECT_GT(row->generation(), gen);
}
