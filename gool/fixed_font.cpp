#include "gool/fixed_font.h"

#include <cmath>

namespace gool {

fixed_font::fixed_font(font_description d) : font(std::move(d)) {
  // A NaN or negative size measures as 0 rather than poisoning the metrics.
  const float em = size > 0 && std::isfinite(size) ? size : 0;
  ascent = int32_t(std::lround(em * ascent_em));
  descent = int32_t(std::lround(em * descent_em));
  x_height = int32_t(std::lround(em * x_height_em));
  cap_height = em * cap_height_em;
}

bool fixed_font::get_glyph_metrics(uint16_t, glyph_metrics& out) const {
  const float em = size > 0 && std::isfinite(size) ? size : 0;
  out = glyph_metrics{};
  out.advance_width = em;
  out.advance_height = em;
  out.vertical_origin_y = em * ascent_em;
  return true;
}

}  // namespace gool
