// Coverage masks of glyphs placed at quarter-pixel horizontal offsets.
#pragma once

#include <cairo.h>

#include <cstdint>

namespace d2d1 {

// Horizontal positions are kept to a quarter pixel: a glyph's shape then
// follows its fractional pen position (as a browser draws unhinted text)
// where the glyph cache of the drawing library snaps every glyph to a
// whole pixel, and text drifts against the advances it was laid out with.
constexpr int glyph_phases = 4;

// Draws a run of glyphs with the source of `cr` through their masks, one
// composited mask for the whole run. Positions are in device pixels (the
// target's translation added); `cr` may have any matrix, its source was set
// before. Masks are cached process-wide (thread-safe) per face, size, glyph
// and phase; the cache holds a reference on each face it has masks of and
// starts over past its limit.
void fill_glyph_masks(cairo_t* cr, cairo_font_face_t* face, double em_size, const cairo_glyph_t* glyphs, int count);

}  // namespace d2d1
