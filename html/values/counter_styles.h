#pragma once
// How a counter value reads in each list-style-type: the text that
// counter() and counters() put into generated content and that list
// markers show before their suffix.

#include <cstdint>

#include "tool/string.h"

namespace html {

// list-style-type codes beyond the keyword table's first ten.
enum counter_style : int32_t {
  counter_none = 0,
  counter_disc = 1,
  counter_circle = 2,
  counter_square = 3,
  counter_decimal = 4,
  counter_lower_roman = 5,
  counter_upper_roman = 6,
  counter_lower_alpha = 7,
  counter_upper_alpha = 8,
  counter_index = 9,
  counter_tree_line = 11,
  counter_decimal_leading_zero = 12,
  counter_lower_greek = 13,
  counter_armenian = 14,
  counter_georgian = 15,
};

// Whether the style writes the value (decimal, roman, alphabetic and the
// rest) rather than a glyph that ignores it (disc, circle, square) or
// nothing (none, tree-line).
bool is_numeric_counter_style(int32_t type);

// The value `n` written in `type`, without any suffix: "-3", "iv", "ab",
// "03"; a glyph for disc, circle and square; empty for none and tree-line.
// A value outside a style's range (roman beyond 1-3999, alphabetic and
// greek below 1, armenian beyond 1-9999, georgian beyond 1-19999) is
// written in decimal; an unknown code reads as decimal.
tool::ustring counter_text(int32_t type, int32_t n);

}  // namespace html
