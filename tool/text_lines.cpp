#include "tool/text_lines.h"

#include <cstdint>
#include <cstring>

namespace tool {

bool chop_line(wchars& text, wchars& line, bool& found) {
  found = false;
  if (text.length <= 0) return false;
  int32_t i = 0;
  while (i < text.length) {
    // Both breaks lie below U+000E: four characters none of which does are
    // passed on one test (a lane below 14 sets its top bit after the
    // subtraction; any such lane makes the result non-zero).
    if (i + 4 <= text.length) {
      uint64_t word;
      std::memcpy(&word, text.start + i, sizeof word);
      if (!((word - 0x000E000E000E000Eull) & ~word & 0x8000800080008000ull)) {
        i += 4;
        continue;
      }
    }
    const char16_t c = text.start[i];
    if (c == u'\r' || c == u'\n') break;
    ++i;
  }
  line = wchars(text.start, i);
  int32_t rest = i;
  if (i < text.length) {
    found = true;
    rest = i + 1;
    if (text.start[i] == u'\r' && rest < text.length && text.start[rest] == u'\n') ++rest;
  }
  text = wchars(text.start + rest, text.length - rest);
  return true;
}

}  // namespace tool
