/*
 * Implements the description-based identity of a font and the cached width of its digit zero.
 */
#include "gool/font.h"

#include <cmath>
#include <cstring>

#include "tool/hash.h"

namespace gool {

namespace {

uint32_t mix(uint32_t s, uint32_t v) { return v + 0x9E3779B9u + (s << 6) + (s >> 2); }

uint32_t float_bits(float f) {
  uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

}  // namespace

font::font(font_description d, bool is_system)
    : family(std::move(d.family)), weight(d.weight), italic(d.italic), size(d.size), system_(is_system) {}

// `system_` and `ch_width_` are not copied but keep their defaults, so a copy does not count as
// the system font and measures its zero again.
font::font(const font& other)
    : tool::resource(other),
      family(other.family),
      weight(other.weight),
      italic(other.italic),
      size(other.size),
      design_metrics(other.design_metrics),
      extra(other.extra) {}

uint32_t font::hash() const {
  // A field hashed here but left out of `equals` would let equal fonts hash apart, so the two
  // lists of fields must stay in step.
  uint32_t s = 17;
  tool::wchars name = family.chars();
  s = mix(s, tool::hash_bytes(name.start, size_t(name.length) * sizeof(char16_t)));
  s = mix(s, tool::hash_uint32(uint32_t(weight)));
  s = mix(s, tool::hash_uint32(italic ? 1u : 0u));
  s = mix(s, tool::hash_uint32(float_bits(size)));
  s = mix(s, tool::hash_uint32(uint32_t(design_metrics)));
  return s;
}

bool font::equals(const font& other) const {
  return family.equals(other.family) && weight == other.weight && italic == other.italic && size == other.size &&
         design_metrics == other.design_metrics;
}

float font::ch_width() {
  if (!std::isinf(ch_width_)) return ch_width_;
  // Stored before measuring, so a failed measurement counts as done and is not repeated.
  ch_width_ = 0;
  glyph_metrics m;
  if (has_glyph('0') && get_glyph_metrics(glyph_index('0'), m)) ch_width_ = m.advance_width;
  return ch_width_;
}

}  // namespace gool
