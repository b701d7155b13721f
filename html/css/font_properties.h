#pragma once
// Readers of the font shorthand and of font-family, font-weight,
// font-variant and text-decoration.

#include <cstdint>

#include "tool/string.h"
#include "tool/value.h"

namespace html {

class style;
struct color_value;

// The values of a font shorthand into `s`; the family names read are
// appended to `family` ("," between them, no spaces). The caller resets the
// fields first and stores the family afterwards.
void parse_font_shorthand(style& s, tool::ustring& family, const tool::value* values, int32_t count);
// Appends each value's text (arrays item by item) with "," between items.
void join_font_families(tool::ustring& family, const tool::value* values, int32_t count);
// The shared narrow string "inherit".
const tool::string& inherit_string();
// inherit, an integer, or "bold" 700, "normal" 400, "bolder" 900,
// "lighter" 200 (exact case), or text that is a whole decimal number. False
// leaves `weight` unchanged.
[[nodiscard]] bool parse_font_weight(int32_t& weight, const tool::value& v);
// Ligature flags and the caps word; true when a value was recognised.
bool parse_font_variant(style& s, const tool::value* values, int32_t count);
// Line flags, style, colour and thickness. False at the first value that
// fits none of them (the fields keep what was read before it).
bool parse_text_decoration(style& s, const tool::value* values, int32_t count);
// "currentcolor", a colour or a colour function. False leaves `out`.
[[nodiscard]] bool parse_decoration_color(color_value& out, const tool::value& v);

}  // namespace html
