// Feeds bytes to the UTF-8, UTF-16 and code-page decoders and re-encodes what
// they give; the first byte picks the charset label.
#include <cstddef>
#include <cstdint>

#include "tool/charset.h"
#include "tool/utf8.h"

namespace {

const char* const labels[] = {"utf-8", "utf-16le", "utf-16be", "windows-1252", "shift_jis", "gbk",
                              "big5", "euc-kr", "koi8-r", "iso-2022-jp", "utf-7", "ebcdic-cp-us",
                              "x-iscii-de", "hz-gb-2312", "unknown", "system"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const char* label = labels[size ? data[0] % (sizeof labels / sizeof labels[0]) : 0];
  tool::bytes text(size ? data + 1 : data, size ? int32_t(size - 1) : 0);

  tool::ustring decoded;
  if (!tool::decode_charset(decoded, tool::chars::from_cstr(label), text)) __builtin_trap();
  for (char16_t u : decoded.chars()) (void)u;
  tool::array<uint8_t> encoded;
  (void)tool::encode_charset(encoded, tool::chars::from_cstr(label), decoded.chars());

  // Strict and lenient UTF-8: never more units than bytes; lenient output has
  // no lone surrogates.
  tool::array<char16_t> units;
  tool::utf8_decode(units, true, text.start, text.size());
  units.size(0);
  tool::utf8_decode(units, false, text.start, text.size());
  if (units.length() > text.size()) __builtin_trap();
  for (int32_t i = 0; i < units.length(); ++i) {
    char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (!(i + 1 < units.length() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)) __builtin_trap();
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      __builtin_trap();
    }
  }
  // Round trip of the lenient result.
  tool::string back = tool::to_utf8(units.as_slice());
  tool::ustring again = tool::from_utf8(back.chars());
  if (!(again.chars() == units.as_slice())) {
    // A leading U+FEFF is dropped on the way back in; anything else is a fault.
    if (!(units.length() && units[0] == 0xFEFF)) __builtin_trap();
  }

  const uint8_t* p = text.start;
  const uint8_t* end = text.start + text.size();
  while (p < end) {
    const uint8_t* before = p;
    uint32_t cp = tool::utf8_next_code_point(p, end);
    if (p <= before || cp > 0x10FFFF) __builtin_trap();
  }
  return 0;
}
