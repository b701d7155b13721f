#pragma once
// A font with fixed, size-proportional metrics, for tests and the
// developer tool's fixed-font mode: every code point has a glyph (its low
// 16 bits), every glyph is 1 em wide and 1 em high. Vertical metrics in
// em: ascent 0.8, descent 0.2, cap height 0.7, x-height 0.5; the integer
// metrics are rounded to the nearest pixel.

#include "gool/font.h"

namespace gool {

class fixed_font : public font {
 public:
  static constexpr float ascent_em = 0.8f;
  static constexpr float descent_em = 0.2f;
  static constexpr float cap_height_em = 0.7f;
  static constexpr float x_height_em = 0.5f;

  explicit fixed_font(font_description d);

  bool has_glyph(uint32_t code_point) const override { return code_point <= 0x10FFFF; }
  uint16_t glyph_index(uint32_t code_point) const override { return uint16_t(code_point & 0xFFFF); }
  bool get_glyph_metrics(uint16_t glyph, glyph_metrics& out) const override;

 protected:
  ~fixed_font() override = default;
};

}  // namespace gool
