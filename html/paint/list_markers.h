#pragma once
// List markers: bullets, counters, single characters.

#include <cstdint>

#include "tool/string.h"

namespace html {

// The text of a counter marker for list-style-type `type` and number `n`:
// "3." for decimal, roman and alphabetic ordinals with a dot, "3" for
// index, the character itself for a character code (10 or more, not 11).
// Roman and alphabetic ordinals below 1 print in decimal.
tool::ustring marker_text(int32_t type, int32_t n);

}  // namespace html
