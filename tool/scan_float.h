#pragma once

#include "tool/slice.h"

namespace tool {

// Reads a decimal number into a 32-bit float and advances `text` past it:
// white space, an optional sign, digits, an optional fraction ("." followed
// by another "." is left in place; a "." at the very end is consumed) and an
// optional exponent ("e" without exponent digits is left in place). Returns
// `default_value`, leaving `text` where it was, when no digit was read.
// Out-of-range values give infinity of their sign, and underflow gives 0.
float scan_float(wchars& text, float default_value);

}  // namespace tool
