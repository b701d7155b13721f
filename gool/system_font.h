#pragma once
// The platform's font query: the font a system font name stands for.

#include <cstdint>

#include "tool/string.h"

namespace gool {

// Given a font name (possibly empty) gives the font's size in dips, its
// weight and whether it is italic (also the result), and may replace the
// name by the font's face name. "system-caption", "system-menu" and
// "system-status" name the caption, menu and status fonts; every other
// name the message font.
// FIXME: the platform's non-client metrics; until the platform layer reads
// them every name gives "sans-serif", 12 dips, weight 400, upright.
bool system_font(tool::ustring& name, int32_t& size_dips, int32_t& weight, bool& italic);

}  // namespace gool
