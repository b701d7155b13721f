#include "tool/utf8.h"

#include <cstdint>

namespace tool {

namespace {
constexpr char16_t replacement_char = 0xFFFD;
}

int32_t utf8_decode_units(char16_t* out, const uint8_t* bytes, int32_t n, bool strict, bool drop_bom, bool& ok) {
  ok = true;
  int32_t w = 0;
  int32_t i = 0;
  // Reads the continuation bytes of a sequence; a missing or bad one marks
  // the sequence broken and is not consumed, so the byte is read again as
  // the start of what follows.
  auto continuation = [&](int count, uint32_t& cp) {
    for (int k = 0; k < count; ++k) {
      if (i >= n || (bytes[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (bytes[i++] & 0x3F);
    }
    return true;
  };
  while (i < n) {
    uint8_t b = bytes[i++];
    if (b < 0x80) {
      out[w++] = b;
      continue;
    }
    uint32_t cp;
    int count;
    if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      count = 1;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      count = 2;
    } else if ((b & 0xF8) == 0xF0) {
      cp = b & 0x07;
      count = 3;
    } else {
      // A stray continuation byte or an invalid lead: skipped.
      ok = false;
      if (strict) return w;
      continue;
    }
    if (!continuation(count, cp)) {
      ok = false;
      if (strict) return w;
      out[w++] = replacement_char;
      continue;
    }
    if (cp < 0x10000) {
      out[w++] = char16_t(cp);
      if (drop_bom && w == 1 && cp == 0xFEFF) w = 0;
    } else if (cp <= 0x10FFFF) {
      cp -= 0x10000;
      out[w++] = char16_t(0xD800 | (cp >> 10));
      out[w++] = char16_t(0xDC00 | (cp & 0x3FF));
    } else {
      ok = false;
      if (strict) return w;
      out[w++] = replacement_char;
    }
  }
  return w;
}

int32_t utf8_encode_units(uint8_t* out, const char16_t* text, int32_t n) {
  int32_t w = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x80) {
      out[w++] = uint8_t(cp);
    } else if (cp < 0x800) {
      out[w++] = uint8_t(0xC0 | (cp >> 6));
      out[w++] = uint8_t(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out[w++] = uint8_t(0xE0 | (cp >> 12));
      out[w++] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
      out[w++] = uint8_t(0x80 | (cp & 0x3F));
    } else {
      out[w++] = uint8_t(0xF0 | (cp >> 18));
      out[w++] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
      out[w++] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
      out[w++] = uint8_t(0x80 | (cp & 0x3F));
    }
  }
  return w;
}

bool utf8_encode(array<uint8_t>& out, bool with_bom, const char16_t* text, int32_t n) {
  if (n < 0 || !text) n = 0;
  int32_t at = out.length();
  int64_t room = int64_t(n) * 3 + (with_bom ? 3 : 0);
  if (room + at > INT32_MAX || !out.size(at + int32_t(room))) return false;
  uint8_t* w = out.target().start + at;
  int32_t written = 0;
  if (with_bom) {
    w[0] = 0xEF;
    w[1] = 0xBB;
    w[2] = 0xBF;
    written = 3;
  }
  written += utf8_encode_units(w + written, text, n);
  out.size(at + written);
  return true;
}

bool utf8_decode(array<char16_t>& out, bool strict, const uint8_t* bytes, int32_t n) {
  if (n <= 0 || !bytes) return true;
  int32_t at = out.length();
  if (int64_t(at) + n > INT32_MAX || !out.size(at + n)) return false;
  bool ok;
  int32_t w = utf8_decode_units(out.target().start + at, bytes, n, strict, at == 0, ok);
  out.size(at + w);
  return ok;
}

string to_utf8(const char16_t* text, int32_t n) {
  string r;
  if (!text || n <= 0) return r;
  // Three bytes per unit at most; a pair takes four for two units.
  if (int64_t(n) * 3 > INT32_MAX || !r.set_length(n * 3, false)) return r;
  int32_t w = utf8_encode_units(reinterpret_cast<uint8_t*>(r.target().start), text, n);
  r.set_length(w, true);
  return r;
}

ustring from_utf8(const uint8_t* bytes, int32_t n) {
  ustring r;
  if (!bytes || n <= 0 || !r.set_length(n, false)) return r;
  bool ok;
  int32_t w = utf8_decode_units(r.target().start, bytes, n, false, true, ok);
  r.set_length(w, true);
  return r;
}

}  // namespace tool
