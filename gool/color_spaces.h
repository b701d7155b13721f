#pragma once

#include <cstdint>

namespace gool {

// Hue (degrees), saturation and lightness (0 to 1).
struct hsl {
  float hue = 0, saturation = 0, lightness = 0;

  static hsl from_rgb(uint8_t r, uint8_t g, uint8_t b);
  // Each channel round(x x 256) clamped to 255, so 1.0 gives 255 and 0.5 128.
  void to_rgb(uint8_t& r, uint8_t& g, uint8_t& b) const;
};

// Hue (degrees, 0 to below 360), saturation and value (0 to 1).
struct hsv {
  float hue = 0, saturation = 0, value = 0;

  constexpr hsv() = default;
  constexpr hsv(float h, float s, float v) : hue(h), saturation(s), value(v) {}

  static hsv from_rgb(uint8_t r, uint8_t g, uint8_t b);
  // Channels truncated from x x 255; the hue is reduced modulo 360.
  void to_rgb(uint8_t& r, uint8_t& g, uint8_t& b) const;
};

}  // namespace gool
