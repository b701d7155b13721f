/*
 * Answers glyph and metric questions from the bound face, scaling design units by size /
 * design_units_per_em. Whole-font metrics are cached when the face is bound, so size has to be set
 * before that; glyph metrics are scaled on each call. Without a face the queries return false or
 * zeros.
 */
#include "d2d/font.h"

#include <cmath>

namespace d2d {

namespace {

int32_t rounded(double v) { return int32_t(v + 0.5); }

}  // namespace

void font::set_dwrite_font(dwrite::font* f) {
  dwrite_font_ = f;
  const dwrite::font_face* face = font_face();
  if (!face || !std::isfinite(size) || size <= 0) return;
  const dwrite::font_metrics& m = face->metrics();
  const double x = double(size) / m.design_units_per_em;
  x_height = rounded(m.x_height * x);
  ascent = int32_t(m.ascent * x);
  // Takes up what truncating the ascent lost, so the line height stays right. With 1000 units,
  // ascent 927, descent 244 and size 16, the ascent is 14 (from 14.832), the extent 19 (from
  // 18.736) and the descent 5.
  descent = rounded((double(m.ascent) + m.descent) * x) - ascent;
  cap_height = float(m.cap_height * x);
}

bool font::has_glyph(uint32_t code_point) const {
  // Control characters and the space count as present even without a face.
  if (code_point <= 32) return true;
  const dwrite::font_face* face = font_face();
  return face && face->has_character(code_point);
}

uint16_t font::glyph_index(uint32_t code_point) const {
  const dwrite::font_face* face = font_face();
  return face ? face->glyph_index(code_point) : 0;
}

bool font::get_glyph_metrics(uint16_t glyph, gool::glyph_metrics& out) const {
  const dwrite::font_face* face = font_face();
  dwrite::glyph_metrics g;
  if (!face || !face->design_glyph_metrics(glyph, g)) return false;
  // Design metrics both ways: the unhinted outlines are drawn as designed.
  const float x = size / face->metrics().design_units_per_em;
  out.advance_width = g.advance_width * x;
  out.left_bearing = g.left_side_bearing * x;
  out.right_bearing = g.right_side_bearing * x;
  out.advance_height = g.advance_height * x;
  out.top_bearing = g.top_side_bearing * x;
  out.bottom_bearing = g.bottom_side_bearing * x;
  out.vertical_origin_y = g.vertical_origin_y * x;
  return true;
}

void font::metrics(int32_t& out_ascent, int32_t& out_descent, int32_t& out_x_height) const {
  // A zero ascent means nothing usable is cached, either because no face was measured or because a
  // tiny size truncated to 0. The path below then works from the face.
  if (ascent != 0) {
    gool::font::metrics(out_ascent, out_descent, out_x_height);
    return;
  }
  const dwrite::font_face* face = font_face();
  if (!face) {
    out_ascent = out_descent = out_x_height = 0;
    return;
  }
  const dwrite::font_metrics& m = face->metrics();
  const double x = double(size) / m.design_units_per_em;
  out_ascent = rounded(m.ascent * x);
  out_descent = rounded(m.descent * x);
  out_x_height = rounded(m.x_height * x);
}

}  // namespace d2d
