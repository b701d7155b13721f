#pragma once

#include <cstdint>

#include "gool/argb.h"

namespace gool {

// Pixel kernels on premultiplied colour, inline for the per-pixel loops.

// Premultiplied "over": colour = s + d x (255 - sa) / 255 per byte, alpha the
// same, so a source stored premultiplied is not multiplied by its alpha again.
inline uint32_t div255_round(uint32_t x) {  // round(x / 255) for x <= 255 x 255
  x += 128;
  return (x + (x >> 8)) >> 8;
}
inline argb blend_over(argb d, argb s) {
  const uint32_t sa = s.a;
  if (sa == 255) return s;
  const uint32_t inv = 255 - sa;
  auto mix = [inv](uint32_t sc, uint32_t dc) {
    uint32_t v = sc + div255_round(dc * inv);
    return uint8_t(v > 255 ? 255 : v);
  };
  return argb(mix(s.r, d.r), mix(s.g, d.g), mix(s.b, d.b), mix(s.a, d.a));
}

// x / 255 truncating, exact for x <= 255 x 255.
inline uint32_t div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// c x a / 255 truncating; opaque pixels unchanged.
inline argb premultiply(argb c) {
  const uint32_t a = c.a;
  if (a == 255) return c;
  return argb(uint8_t(div255(c.r * a)), uint8_t(div255(c.g * a)), uint8_t(div255(c.b * a)), c.a);
}

// min(255, c x 256 / a); alpha 0 gives the zero pixel.
inline argb demultiply(argb c) {
  const uint32_t a = c.a;
  if (a == 255) return c;
  if (a == 0) return argb(0, 0, 0, 0);
  auto ch = [a](uint32_t v) {
    uint32_t x = v * 256 / a;
    return uint8_t(x > 255 ? 255 : x);
  };
  return argb(ch(c.r), ch(c.g), ch(c.b), c.a);
}

void premultiply_pixels(argb* pixels, int64_t count);
void demultiply_pixels(argb* pixels, int64_t count);
void blend_pixels(argb* destination, const argb* source, int64_t count);

}  // namespace gool
