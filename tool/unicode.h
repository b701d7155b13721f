#pragma once

namespace tool {

// The engine classifies characters itself: the C library's wide-character
// functions answer by locale.

// Unicode White_Space: tab to carriage return, space, NEL, no-break space,
// ogham space, the general-punctuation spaces, line and paragraph separators,
// narrow no-break space, medium mathematical space and ideographic space.
constexpr bool is_space(char32_t c) {
  if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
  if (c < 0x85) return false;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A letter (general categories Lu, Ll, Lt, Lm, Lo).
// FIXME: exact for ASCII and Latin-1 only; above U+00FF it answers by coarse
// script blocks until the character property tables land.
bool is_letter(char32_t c);

}  // namespace tool
