#pragma once

#include <cstdint>

#include "tool/slice.h"

namespace tool {

// Number readers over a wide slice. Each skips leading white space, consumes
// what it reads and advances the slice. On failure the slice is left after
// the white space it skipped and the output is unchanged.

// An optional sign (tested on the first character, before white space is
// skipped), then an unsigned number in `radix`. Radix 0 chooses by prefix:
// "0x" hexadecimal, another leading "0" octal, else decimal; radix 16 takes
// an optional "0x". False when no digit was read, or when the number does not
// fit: decimal -2147483648..2147483647; hexadecimal and octal forms up to
// 0xFFFFFFFF, taken as the 32-bit pattern.
[[nodiscard]] bool parse_int(wchars& text, int32_t& out, int radix = 0);

// An optional sign, then decimal digits. False when no digit was read or the
// number does not fit in 64 bits.
[[nodiscard]] bool parse_int64(wchars& text, int64_t& out);

// An optional sign, digits, an optional fraction and exponent. A '.' followed
// by another '.' is left in place; an 'e' without exponent digits is given
// back. Returns `default_value` when no digit was read. Numbers too large
// give infinity of their sign; too small ones and zero mantissas give 0.
double parse_double(wchars& text, double default_value);
// The same; false (and `out` unchanged) when no number was read.
[[nodiscard]] bool try_parse_double(wchars& text, double& out);

}  // namespace tool
