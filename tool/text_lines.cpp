#include "tool/text_lines.h"

namespace tool {

bool chop_line(wchars& text, wchars& line, bool& found) {
  found = false;
  if (text.length <= 0) return false;
  int32_t i = 0;
  // Both breaks lie below U+000E: most characters are passed on one test.
  while (i < text.length) {
    const char16_t c = text.start[i];
    if (c <= u'\r' && (c == u'\r' || c == u'\n')) break;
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
