#include "jsengine/unicode_services.h"

namespace vjs {

// FIXME: the full Unicode identifier tables come with the Unicode data of the
// regular-expression engine; until then the Latin-1 letters are recognised.
bool unicode_in_ranges(uint32_t c) {
  if (c == 0xAA || c == 0xB5 || c == 0xBA) return true;
  return c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7;
}

bool unicode_is_id_continue(uint32_t c) { return unicode_in_ranges(c) || c == 0xB7; }

}  // namespace vjs
