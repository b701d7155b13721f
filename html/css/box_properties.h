#pragma once
// Readers of the box properties: margins, paddings, hit margins, borders
// (sides, colours, styles, widths, corner radii, shape), outlines and
// border spacing. Lengths read with dips for bare numbers unless noted.

#include <cstdint>

#include "tool/value.h"

namespace html {

class style;

// border-left (side 0), -top (1), -right (2), -bottom (3): one inherit
// makes the whole side inherit; otherwise each value is tried as a style,
// a length, then a colour, and a value that is none of these changes
// nothing.
void parse_border_side(style& s, int32_t side, const tool::value* values, int32_t count);
// Drops the border shape first, then reads horizontal radii and, after a
// "/" string (or inside a pair), vertical ones. False for a count of 0 or
// more than 4 on either side, after what was read so far is stored.
bool parse_border_radius(style& s, const tool::value* values, int32_t count);
// Corner 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left: one value
// sets x and y, two set x then y; other counts change nothing (false).
bool parse_corner_radius(style& s, int32_t corner, const tool::value* values, int32_t count);
// Axis 0 x, 1 y: the first value into that one radius.
bool parse_corner_radius_axis(style& s, int32_t corner, int32_t axis, const tool::value* values, int32_t count);
// Path data (a string with units 6) replaces the border shape; anything
// else gives false and keeps it.
bool parse_border_shape(style& s, const tool::value* values, int32_t count);
// Each value is tried as a style, a length (bare numbers stay numbers; the
// first is the width, later ones the offset), then a colour.
void parse_outline(style& s, const tool::value* values, int32_t count);

}  // namespace html
