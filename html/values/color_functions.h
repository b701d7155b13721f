#pragma once

#include "gool/argb.h"
#include "tool/value.h"

namespace html {

class style_value_context;

// The keyword currentcolor as the cascade stores it: a function value named
// "currentcolor" without arguments.
tool::value make_currentcolor_value();

// Evaluates a colour function value (rgb, rgba, hsl, hsv, color, tint,
// morph, currentcolor) for an element. Returns a colour value, the input
// unchanged when it cannot be evaluated, or undefined where the function's
// arguments are unusable.
tool::value eval_color_function(style_value_context& context, const tool::value& v);

// The pixel colour of a declared colour value, evaluating colour functions
// first; anything that is not a colour gives transparent white.
gool::argb resolve_color(style_value_context& context, const tool::value& v);

// Blends two colours at the ratio t (0: c1, 1: c2), each channel truncated:
// equal alphas blend the colour channels, equal colours the alpha, anything
// else blends premultiplied and un-premultiplies with the 256 rule.
gool::argb blend_colors(gool::argb c1, gool::argb c2, double t);

// Argument readers of the colour functions.
// An angle in degrees (a number is taken as degrees), else `default_value`.
double angle_degrees(const tool::value& v, double default_value);
// A percentage as n/100 or a float as itself, else `default_value`.
double fraction(const tool::value& v, double default_value);
// A colour channel byte: an integer's low byte, trunc(n% of 255) or
// trunc(float x 255). False for anything else.
[[nodiscard]] bool channel_byte(const tool::value& v, uint8_t& out);
// An alpha byte: as `channel_byte`, except that an integer n gives
// (256 - n) mod 256, so 1 is opaque and 0 transparent.
[[nodiscard]] bool alpha_byte(const tool::value& v, uint8_t& out);

}  // namespace html
