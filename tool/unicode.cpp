#include "tool/unicode.h"

namespace tool {

bool is_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  if (c < 0x100) return c == 0xAA || c == 0xB5 || c == 0xBA || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
  // Coarse blocks of letters: Latin extended to Armenian (minus the
  // combining marks), Hebrew to Arabic letters, CJK, Hangul and kana.
  if (c >= 0x0300 && c <= 0x036F) return false;
  if (c >= 0x0100 && c <= 0x058F) return true;
  if (c >= 0x05D0 && c <= 0x05EA) return true;
  if (c >= 0x0620 && c <= 0x064A) return true;
  if (c >= 0x1E00 && c <= 0x1FFF) return true;
  if (c >= 0x3041 && c <= 0x30FF) return true;
  if (c >= 0x3400 && c <= 0x9FFF) return true;
  if (c >= 0xAC00 && c <= 0xD7A3) return true;
  return false;
}

}  // namespace tool
