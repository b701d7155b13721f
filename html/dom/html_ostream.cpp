#include "html/dom/html_ostream.h"

#include <cstring>
#include <limits>

#include "tool/utf8.h"

namespace html {

void ostream::write_escaped(const char16_t* text, int32_t n) {
  int32_t run = 0;
  for (int32_t i = 0; i < n; ++i) {
    const char* ref = nullptr;
    switch (text[i]) {
      case '"': ref = "&quot;"; break;
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case 0xA0: ref = "&nbsp;"; break;
      default: continue;
    }
    if (i > run) write_wide(text + run, i - run);
    write_narrow(ref, int32_t(std::char_traits<char>::length(ref)));
    run = i + 1;
  }
  if (n > run) write_wide(text + run, n - run);
}

void ostream_8::write_wide(const char16_t* text, int32_t n) {
  if (n <= 0) return;
  (void)tool::utf8_encode(data, false, text, n);
}

uint8_t* ostream_8::room(int32_t extra) {
  int64_t need = int64_t(data.length()) + extra;
  if (need > std::numeric_limits<int32_t>::max()) return nullptr;
  if (need > data.capacity()) {
    int64_t grown = int64_t(data.capacity()) * 3 / 2;
    if (grown > std::numeric_limits<int32_t>::max()) grown = std::numeric_limits<int32_t>::max();
    if (!data.reserve(int32_t(grown > need ? grown : need))) return nullptr;
  }
  return data.begin() + data.length();
}

namespace {

// The reference of each character the escaper replaces below U+0080.
const char* ascii_reference(char16_t c) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

}  // namespace

void ostream_8::write_escaped(const char16_t* text, int32_t n) {
  // Pieces of bounded size: each needs room for six bytes a unit ("&quot;").
  constexpr int32_t piece = 4096;
  constexpr int32_t worst = 6;
  int32_t i = 0;
  while (i < n) {
    int32_t end = n - i > piece ? i + piece : n;
    // A surrogate pair is not split between pieces.
    if (end < n && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) ++end;
    uint8_t* out = room((end - i) * worst);
    if (!out) return;
    uint8_t* o = out;
    while (i < end) {
      char16_t c = text[i];
      if (c < 0x80) {
        if (c == '"' || c == '&' || c == '<' || c == '>') {
          const char* ref = ascii_reference(c);
          while (*ref) *o++ = uint8_t(*ref++);
        } else {
          *o++ = uint8_t(c);
        }
        ++i;
        continue;
      }
      if (c == 0xA0) {
        std::memcpy(o, "&nbsp;", 6);
        o += 6;
        ++i;
        continue;
      }
      // Everything else up to the next special character is encoded as is.
      int32_t run = i + 1;
      while (run < end && text[run] >= 0x80 && text[run] != 0xA0) ++run;
      o += tool::utf8_encode_units(o, text + i, run - i);
      i = run;
    }
    data.size(data.length() + int32_t(o - out));
  }
}

void ostream_w::write_narrow(const char* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i) data.append(char16_t(uint8_t(text[i])));
}

}  // namespace html
