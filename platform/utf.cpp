/*
 * Converts between UTF-16 and UTF-8 and checks UTF-8, putting U+FFFD where input is malformed
 * instead of failing. Both readers of UTF-8 share one decoder that advances the caller's index, so
 * is_valid_utf8 rejects exactly the text in which from_utf8 would have to replace something.
 */
#include "platform/utf.h"

namespace platform {
namespace {

// Decodes one code point at `i`; -1 for a malformed sequence (one byte used).
int32_t decode(std::string_view s, size_t& i) {
  // Needs i < s.size(). At least this byte is consumed on every path, which is what lets the
  // callers' loops end.
  auto b = uint8_t(s[i++]);
  if (b < 0x80) return b;
  int extra = (b >= 0xF0 && b <= 0xF4) ? 3 : (b >= 0xE0) && b < 0xF0 ? 2 : (b >= 0xC2 && b < 0xE0) ? 1 : -1;
  if (extra < 0) return -1;
  // Keeps the lead byte's payload bits: E2 82 AC has extra = 2 and mask 0x0F, so 2, then 0x82,
  // then 0x20AC.
  int32_t cp = b & (0x3F >> extra);
  size_t start = i;
  for (int k = 0; k < extra; ++k) {
    if (i >= s.size() || (uint8_t(s[i]) & 0xC0) != 0x80) {
      // Rewinds to just after the lead byte so that the following bytes are decoded afresh: E2 41
      // gives U+FFFD and then "A".
      i = start;
      return -1;
    }
    cp = (cp << 6) | (uint8_t(s[i++]) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are malformed.
  if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    i = start;
    return -1;
  }
  return cp;
}

}  // namespace

std::string to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int32_t cp = decode(text, i);
    if (cp < 0) cp = 0xFFFD;
    if (cp >= 0x10000) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (decode(text, i) < 0) return false;
  return true;
}

}  // namespace platform
