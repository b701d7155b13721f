/*
 * Converts single code points to and from bytes, without shared state. The encoder takes the
 * shortest length that holds the value; the decoder refuses every longer spelling, so each value
 * has one accepted form.
 */
#include "jsengine/unicode/utf8.h"

namespace vjs {

int utf8_put_code_point(uint8_t* out, int32_t code_point) {
  if (code_point < 0) return 0;
  const auto c = static_cast<uint32_t>(code_point);
  if (c < 0x80) {
    out[0] = static_cast<uint8_t>(c);
    return 1;
  }
  int count;  // continuation bytes
  uint8_t lead;
  if (c < 0x800) {
    count = 1;
    lead = 0xC0;
  } else if (c < 0x10000) {
    count = 2;
    lead = 0xE0;
  } else if (c < 0x200000) {
    count = 3;
    lead = 0xF0;
  } else if (c < 0x4000000) {
    count = 4;
    lead = 0xF8;
  } else {
    count = 5;
    lead = 0xFC;
  }
  // 0x20AC has two continuation bytes: the lead is 0xE0 | 0x2 = 0xE2, then come 0x82 and 0xAC.
  out[0] = static_cast<uint8_t>(lead | (c >> (6 * count)));
  for (int i = 1; i <= count; i++) out[i] = static_cast<uint8_t>(0x80 | ((c >> (6 * (count - i))) & 0x3F));
  return count + 1;
}

int32_t utf8_get_code_point(const uint8_t* bytes, size_t max_length, const uint8_t** next) {
  static const uint32_t minimum[] = {0x80, 0x800, 0x10000, 0x200000, 0x4000000};
  static const uint8_t lead_mask[] = {0x1F, 0x0F, 0x07, 0x03, 0x01};
  if (max_length == 0) return -1;
  const uint32_t lead = bytes[0];
  if (lead < 0x80) {
    *next = bytes + 1;
    return static_cast<int32_t>(lead);
  }
  int count;
  if (lead >= 0xC0 && lead <= 0xDF) count = 1;
  else if (lead >= 0xE0 && lead <= 0xEF) count = 2;
  else if (lead >= 0xF0 && lead <= 0xF7) count = 3;
  else if (lead >= 0xF8 && lead <= 0xFB) count = 4;
  else if (lead >= 0xFC && lead <= 0xFD) count = 5;
  else return -1;
  // Tested before the loop reads on; `max_length` is not 0 here, so the subtraction cannot wrap.
  if (max_length - 1 < static_cast<size_t>(count)) return -1;
  uint32_t c = lead & lead_mask[count - 1];
  for (int i = 1; i <= count; i++) {
    const uint32_t b = bytes[i];
    if (b < 0x80 || b > 0xBF) return -1;
    c = (c << 6) | (b & 0x3F);
  }
  // C0 80 gives 0, below the 0x80 where two bytes start. `*next` stays unwritten on failure.
  if (c < minimum[count - 1]) return -1;  // overlong
  *next = bytes + count + 1;
  return static_cast<int32_t>(c);
}

}  // namespace vjs
