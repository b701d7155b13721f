#pragma once

#include <cstdint>

namespace gool {

// A 32-bit pixel colour, bytes in memory blue, green, red, alpha (the
// little-endian word 0xAARRGGBB). Bitmaps hold it premultiplied.
// Trivially constructible, so that a bitmap's pixel array is not written
// element by element on allocation; write `argb c{}` for a zero colour.
struct argb {
  uint8_t b, g, r, a;

  argb() = default;
  constexpr argb(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
      : b(blue), g(green), r(red), a(alpha) {}

  // From and to the word 0xAARRGGBB.
  static constexpr argb from_word(uint32_t w) {
    return argb(uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(w >> 24));
  }
  constexpr uint32_t word() const { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b; }

  // The engine's colour word 0xTTBBGGRR, a COLORREF with the transparency
  // (255 - alpha) in its top byte, and back.
  constexpr uint32_t to_colorref() const {
    return uint32_t(255 - a) << 24 | uint32_t(b) << 16 | uint32_t(g) << 8 | r;
  }
  static constexpr argb from_colorref(uint32_t c) {
    return argb(uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(255 - (c >> 24)));
  }

  // Sets r, g, b, each clamped to 0..255; alpha untouched.
  void set_rgb(int red, int green, int blue);

  // b, g, r multiplied by alpha / 255 (unchanged when opaque).
  argb premultiplied() const;
  // Each of b, g, r becomes min(255, c x 256 / alpha); alpha 0 gives all zero.
  argb unpremultiplied() const;

  constexpr bool equals(const argb& o) const { return word() == o.word(); }
  constexpr bool not_equals(const argb& o) const { return word() != o.word(); }
  constexpr bool operator==(const argb& o) const { return equals(o); }
  constexpr bool operator!=(const argb& o) const { return not_equals(o); }

  // Resolves a system colour code 0xFF0000NN through the process-wide
  // resolver. Code 39 (text on the accent colour) is decided here: white on a
  // dark accent, black on a light one.
  static argb resolve_system_color(uint32_t code);
  // The default resolver: the platform's system colour as an opaque argb.
  static argb from_system_color(uint32_t code);

  using system_color_resolver = argb (*)(uint32_t code);
  // Replaces the resolver (the windowing layer supplies the accent colour);
  // null restores the default. Returns the previous one.
  static system_color_resolver set_system_color_resolver(system_color_resolver resolver);
};

// The COLORREF of a system colour code 0xFF0000NN; other words are returned
// unchanged.
uint32_t system_color_code_to_colorref(uint32_t code);

// Graphics back-end name to its code: "raster" and "software" 1,
// "direct2d-warp" 2, "direct2d" 3, "opengl" and "vulkan" 5, "metal" 7,
// "gpu" 9, anything else 0 (exact match).
int graphics_backend_code(const char* name, int length);

}  // namespace gool
