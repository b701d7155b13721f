#pragma once
// The picture of `vorlix-dev gfx-demo`: the 2-D back-end's shapes,
// gradients, dashes, layers, filters, tiles and glyph runs (Latin, Arabic,
// emoji, the box font, a text shadow) on one 360 x 240 bitmap. The golden
// test draws the same scene.

#include <string>

#include "gool/bitmap.h"

namespace vorlix_dev {

inline constexpr int gfx_demo_width = 360;
inline constexpr int gfx_demo_height = 240;

// Draws the scene; null when the back-end has no fonts or no memory.
tool::handle<gool::bitmap> draw_gfx_demo();

// Writes the pixels as an 8-bit RGBA PNG at zlib level 9; false on failure.
bool write_png(const gool::bitmap& b, const std::string& path);

}  // namespace vorlix_dev
