#include <algorithm>
#include <cmath>

#include "gool/bitmap.h"
#include "gool/color_spaces.h"
#include "gool/image_filter.h"
#include "gool/pixel_ops.h"

namespace gool {

namespace {

int luminance(const argb& c) { return (c.g * 151 + c.r * 77 + c.b * 28) >> 8; }
uint8_t clamp_byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Runs `change` over every pixel un-premultiplied, premultiplying again.
template <typename F>
void for_each_straight(bitmap& b, F change) {
  pixel_view v = b.pixels();
  if (v.is_empty()) return;
  for (int64_t i = 0; i < v.length(); ++i) {
    argb c = demultiply(v.pixels[i]);
    change(c);
    v.pixels[i] = premultiply(c);
  }
  b.touch();
}

}  // namespace

bool image_filter::chains_equal(const image_filter* a, const image_filter* b) {
  for (; a && b; a = a->next(), b = b->next()) {
    if (a == b) continue;
    if (a->kind() != b->kind() || a->color_count() != b->color_count() || !a->equals(*b)) return false;
  }
  return !a && !b;
}

void filter_colorize(bitmap& b, argb color) {
  for_each_straight(b, [color](argb& c) {
    const int l = luminance(c);
    c.r = uint8_t(l + (color.r * (255 - l) >> 8));
    c.g = uint8_t(l + (color.g * (255 - l) >> 8));
    c.b = uint8_t(l + (color.b * (255 - l) >> 8));
  });
}

void filter_color_schema_5(bitmap& b, const argb colors[5]) {
  argb table[256]{};
  const argb stops[6] = {argb(0, 0, 0, 0), colors[0], colors[1], colors[2], colors[3], colors[4]};
  for (int s = 0; s < 5; ++s) {
    const argb a = stops[s], z = stops[s + 1];
    for (int j = 0; j < 51; ++j) {
      auto mix = [j](int from, int to) { return uint8_t(from + (to - from) * j / 51); };
      table[s * 51 + j] = argb(mix(a.r, z.r), mix(a.g, z.g), mix(a.b, z.b), mix(a.a, z.a));
    }
  }
  table[255] = stops[5];
  for_each_straight(b, [&table](argb& c) {
    const int r = c.r, g = c.g, bl = c.b;
    const int d = (bl - r) * (bl - r) + (r - g) * (r - g) + (g - bl) * (g - bl);
    const int w = d < 13056 ? (d / 768) * 16 : 256;
    const argb t = table[(bl * 28 + r * 77 + g * 151) >> 8];
    c.r = clamp_byte(t.r + ((r - t.r) * w >> 8));
    c.g = clamp_byte(t.g + ((g - t.g) * w >> 8));
    c.b = clamp_byte(t.b + ((bl - t.b) * w >> 8));
  });
}

void filter_color_schema_1(bitmap& b, argb color) {
  const hsv base = hsv::from_rgb(color.r, color.g, color.b);
  argb five[5]{};
  for (int k = 1; k <= 5; ++k) {
    hsv h(base.hue, base.saturation, (base.value + float(k * 51) / 256.0f) / 2);
    uint8_t r, g, bl;
    h.to_rgb(r, g, bl);
    five[k - 1] = argb(r, g, bl, 255);
  }
  filter_color_schema_5(b, five);
}

void filter_contrast_brightness_gamma(bitmap& b, float contrast, float brightness, float gamma) {
  const int k = int(contrast * 256);
  const int e = int(brightness * 256) - 128;
  const bool use_table = gamma != 1.0f;
  int table[256];
  std::fill(table, table + 256, -1);
  auto channel = [&](int c) {
    if (k != 128) c = (c - 128) * k / 128 + 128;
    c = std::clamp(c + e, 0, 255);
    if (use_table) {
      if (table[c] < 0) table[c] = std::clamp(int(std::pow(c / 256.0, double(gamma)) * 256), 0, 255);
      c = table[c];
    }
    return uint8_t(c);
  };
  for_each_straight(b, [&](argb& c) {
    c.r = channel(c.r);
    c.g = channel(c.g);
    c.b = channel(c.b);
  });
}

void filter_opacity(bitmap& b, int factor) {
  for_each_straight(b, [factor](argb& c) { c.a = uint8_t(factor * c.a >> 8); });
}

void filter_flip_y(bitmap& b) {
  pixel_view v = b.pixels();
  if (v.is_empty()) return;
  for (int32_t y = 0; y < v.height / 2; ++y) std::swap_ranges(v.row(y), v.row(y) + v.width, v.row(v.height - 1 - y));
  b.touch();
}

}  // namespace gool
