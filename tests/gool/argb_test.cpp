/*
 * Checks a four-byte colour and its conversions: memory order, colorref, premultiplied alpha,
 * system colour codes, and the HSL and HSV models. Expected channels are exact integers, so a
 * change from truncation to rounding shows up here. The system colour resolver is shared state:
 * the test that replaces it puts the previous one back.
 */
#include "gool/argb.h"

#include <gtest/gtest.h>

#include "gool/color_spaces.h"

using gool::argb;

TEST(argb, memory_order_and_colorref) {
  argb c(0x11, 0x22, 0x33, 0x44);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&c);
  EXPECT_EQ(bytes[0], 0x33);  // blue first
  EXPECT_EQ(bytes[3], 0x44);
  EXPECT_EQ(c.word(), 0x44112233u);
  // The top byte of a colorref holds inverted alpha, 0xFF - 0x44 = 0xBB, and red moves to the
  // lowest byte. An opaque colour therefore has a zero top byte.
  EXPECT_EQ(c.to_colorref(), 0xBB332211u);
  EXPECT_EQ(argb::from_colorref(0xBB332211u), c);
  EXPECT_EQ(argb(0, 0, 0).word(), 0xFF000000u);
}

TEST(argb, set_rgb_clamps_and_keeps_alpha) {
  argb c(1, 2, 3, 40);
  c.set_rgb(-5, 300, 128);
  EXPECT_EQ(c, argb(0, 255, 128, 40));
}

TEST(argb, premultiply_round_trip) {
  EXPECT_EQ(argb(200, 100, 50, 255).premultiplied(), argb(200, 100, 50, 255));
  // 200 x 128 / 255 is 100.4, truncated to 100.
  EXPECT_EQ(argb(200, 100, 50, 128).premultiplied(), argb(100, 50, 25, 128));
  // The expected values fit a factor of 256 / alpha: 100 x 256 / 128 = 200, where 255 would give
  // 199.
  EXPECT_EQ(argb(100, 50, 25, 128).unpremultiplied(), argb(200, 100, 50, 128));
  // 200 is more than alpha 100 allows in a premultiplied pixel, so the result is capped at 255.
  EXPECT_EQ(argb(200, 255, 1, 100).unpremultiplied(), argb(255, 255, 2, 100));
  // With alpha 0 there is no colour to recover and no valid divisor, so the pixel becomes zero.
  EXPECT_EQ(argb(9, 9, 9, 0).unpremultiplied(), argb(0, 0, 0, 0));
}

TEST(argb, system_colors) {
  // window (5) is white; scrollbar (31) is the average of button face and highlight.
  EXPECT_EQ(argb::resolve_system_color(0xFF000005u), argb(255, 255, 255));
  EXPECT_EQ(gool::system_color_code_to_colorref(0xFF00001Fu), 0xF7F7F7u);
  EXPECT_EQ(gool::system_color_code_to_colorref(0xFF000063u), 0xFF000063u);  // unknown: unchanged
  // Without 0xFF in the top byte the value is an ordinary colour and passes through.
  EXPECT_EQ(gool::system_color_code_to_colorref(0x12345u), 0x12345u);
  // Text on the accent colour: the default accent is a dark blue, so white.
  EXPECT_EQ(argb::resolve_system_color(0xFF000027u), argb(255, 255, 255));
  auto light_accent = [](uint32_t) { return argb(250, 250, 200); };
  // The setter returns the resolver it replaces, which is what makes restoring possible.
  auto previous = argb::set_system_color_resolver(light_accent);
  // Text on the accent is derived from the accent's brightness: this resolver answers light for
  // any code, yet the result is black.
  EXPECT_EQ(argb::resolve_system_color(0xFF000027u), argb(0, 0, 0));
  EXPECT_EQ(argb::resolve_system_color(0xFF000005u), argb(250, 250, 200));
  argb::set_system_color_resolver(previous);
  EXPECT_EQ(argb::resolve_system_color(0xFF000005u), argb(255, 255, 255));
}

TEST(argb, backend_names) {
  struct row {
    const char* name;
    int code;
  };
  // Names match whole and case-sensitively: "direct2" and "GPU" give 0, and "direct2d" is kept
  // apart from its longer neighbour.
  const row rows[] = {{"raster", 1}, {"software", 1}, {"direct2d-warp", 2}, {"direct2d", 3}, {"opengl", 5},
                      {"vulkan", 5}, {"metal", 7},    {"gpu", 9},           {"GPU", 0},      {"direct2", 0}};
  for (const row& r : rows) EXPECT_EQ(gool::graphics_backend_code(r.name, int(strlen(r.name))), r.code) << r.name;
}

TEST(color_spaces, hsl_to_rgb) {
  struct row {
    float h, s, l;
    uint8_t r, g, b;
  };
  const row rows[] = {
      {0, 1, 0.5f, 255, 0, 0},     // 1.0 x 256 clamps to 255
      {120, 1, 0.25f, 0, 128, 0},  // 0.5 x 256 is 128
      {240, 1, 0.5f, 0, 0, 255},   {0, 0, 1, 255, 255, 255},
      {0, 0, 0, 0, 0, 0},          {60, 1, 0.5f, 255, 255, 0},
  };
  for (const row& c : rows) {
    uint8_t r, g, b;
    gool::hsl{c.h, c.s, c.l}.to_rgb(r, g, b);
    EXPECT_EQ(r, c.r) << c.h;
    EXPECT_EQ(g, c.g) << c.h;
    EXPECT_EQ(b, c.b) << c.h;
  }
}

TEST(color_spaces, rgb_to_hsl_and_hsv) {
  gool::hsl l = gool::hsl::from_rgb(255, 0, 0);
  EXPECT_FLOAT_EQ(l.hue, 0);
  EXPECT_FLOAT_EQ(l.saturation, 1);
  EXPECT_FLOAT_EQ(l.lightness, 127.0f / 255);  // (255 + 0) / 2 truncated
  gool::hsl grey = gool::hsl::from_rgb(128, 128, 128);
  EXPECT_EQ(grey.saturation, 0);
  EXPECT_FLOAT_EQ(grey.lightness, 128.0f / 255);
  gool::hsv v = gool::hsv::from_rgb(0, 0, 255);
  EXPECT_FLOAT_EQ(v.hue, 240);
  EXPECT_FLOAT_EQ(v.saturation, 1);
  EXPECT_FLOAT_EQ(v.value, 1);
  // The raw hue is 60 x (0 - 1) / 255, about -0.24, and wraps to about 359.76.
  gool::hsv magenta_red = gool::hsv::from_rgb(255, 0, 1);  // just below 360 degrees
  EXPECT_LT(magenta_red.hue, 360);
  EXPECT_GT(magenta_red.hue, 359);
}

TEST(color_spaces, hsv_to_rgb_truncates) {
  uint8_t r, g, b;
  gool::hsv(0, 0, 0.5f).to_rgb(r, g, b);
  EXPECT_EQ(r, 127);  // grey: int(0.5 x 255)
  gool::hsv(480, 1, 1).to_rgb(r, g, b);  // 480 is 120: green
  EXPECT_EQ(r, 0);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 0);
  gool::hsv(30, 1, 1).to_rgb(r, g, b);
  EXPECT_EQ(r, 255);
  // Hue 30 is halfway from red to yellow, so green is int(0.5 x 255) = 127.
  EXPECT_EQ(g, 127);
  EXPECT_EQ(b, 0);
}
