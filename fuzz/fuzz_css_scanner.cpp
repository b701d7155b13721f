// Fuzz target of the CSS token stream: the bytes (as UTF-16 code units) are
// read with a mix of the four readers chosen by the first byte, with
// push-backs, and every token's text is touched. Each call must advance or
// end, so the token count is bounded by the text length.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "html/css/css_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t mode = data[0];
  std::vector<char16_t> text((size - 1) / 2);
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
  html::css_scanner s(text.data(), int32_t(text.size()), tool::string("fuzz.css"), 1);
  size_t limit = text.size() * 9 + 16;  // each push-back may re-read one token as many
  unsigned pushed = 0;
  for (size_t n = 0;; ++n) {
    if (n > limit) std::abort();  // a reader failed to advance
    int kind;
    switch ((mode + n) % 5) {
      case 0: kind = s.value_token(); break;
      case 1: kind = s.declaration_token(); break;
      case 2: kind = s.selector_token(true, false); break;
      case 3: kind = s.selector_token(false, mode & 0x80); break;
      default: kind = s.selector_name_token(); break;
    }
    tool::wchars t = s.token_text();
    volatile char16_t sink = t.empty() ? 0 : t.start[t.size() - 1];
    (void)sink;
    if (kind == html::T_END) break;
    if ((mode & 0x40) && pushed < 8 && n % 7 == 3) {
      s.push_back();
      ++pushed;
    }
  }
  return 0;
}
