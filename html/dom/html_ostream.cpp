#include "html/dom/html_ostream.h"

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

void ostream_w::write_narrow(const char* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i) data.append(char16_t(uint8_t(text[i])));
}

}  // namespace html
