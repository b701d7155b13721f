/*
 * Converts text between UTF-8 and UTF-16 and steps through either by code point. The two
 * unit-level loops work on raw buffers that the caller has sized for the worst case; the string
 * and array functions grow their target to that size, run a loop, then cut the target to the count
 * written. Decoding handles ASCII runs and common two- and three-byte forms inline and leaves the
 * rest to decode_sequence, which also serves the single-step reader, so both treat malformed bytes
 * alike. Encoding has no error path: an unpaired surrogate is written as three bytes.
 */
#include "tool/utf8.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tool {

namespace {

inline bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// Decodes one sequence starting at p[0] (a non-ASCII lead byte). Returns the
// code point or U+FFFD, and sets `used` to the bytes consumed: the whole
// sequence, or its maximal valid prefix when it is broken (at least one byte).
inline uint32_t decode_sequence(const uint8_t* p, const uint8_t* end, size_t& used, bool& bad) {
  uint8_t b = p[0];
  int need;
  uint32_t cp;
  // Only the second byte can reveal an overlong form, a surrogate or a value above U+10FFFF, so
  // narrowing its range is enough. For E0 80 80 the byte 80 is below A0, so one byte is used and
  // each 80 is then reported as a stray.
  uint8_t lower = 0x80, upper = 0xBF;  // allowed range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lower = 0xA0;       // overlong
    else if (b == 0xED) upper = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lower = 0x90;       // overlong
    else if (b == 0xF4) upper = 0x8F;  // above U+10FFFF
  } else {
    used = 1;  // stray continuation byte, C0, C1 or F5-FF
    bad = true;
    return replacement_char;
  }
  size_t i = 1;
  for (; i <= static_cast<size_t>(need); ++i) {
    if (p + i >= end) break;
    uint8_t c = p[i];
    if (i == 1 ? (c < lower || c > upper) : !is_continuation(c)) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (i <= static_cast<size_t>(need)) {
    // With F0 9F 41 the loop stops at i = 2, so F0 9F gives one U+FFFD and 41 is then read as 'A'.
    used = i;  // the byte that broke the sequence is decoded on its own
    bad = true;
    return replacement_char;
  }
  used = i;
  return cp;
}

}  // namespace

int32_t utf8_decode_units(char16_t* out, const uint8_t* bytes, int32_t count, bool strict,
                          bool drop_bom, bool& ok) {
  ok = true;
  if (!bytes || count <= 0) return 0;
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + count;
  char16_t* o = out;
  if (drop_bom && count >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
  while (p < end) {
    uint8_t b = *p;
    if (b < 0x80) {
      // ASCII runs go sixteen bytes at a time where the processor can,
      // else eight.
#if defined(__SSE2__)
      while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // A set bit means a non-ASCII byte somewhere in the chunk; the narrower loops below take
        // the ASCII bytes before it.
        if (_mm_movemask_epi8(chunk)) break;
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(chunk, zero));
        o += 16;
        p += 16;
      }
#endif
      while (end - p >= 8) {
        uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        // The mask tests the top bit of all eight bytes at once, so byte order does not matter.
        if (chunk & 0x8080808080808080ull) break;
        for (int i = 0; i < 8; ++i) o[i] = p[i];
        o += 8;
        p += 8;
      }
      while (p < end && *p < 0x80) *o++ = *p++;
      // The run may have reached the end, so the outer test must run before another byte is read.
      continue;
    }
    // Well-formed two- and three-byte sequences inline; everything else,
    // four-byte forms and errors, through the full check.
    if (end - p >= 3 && (b & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      uint32_t cp = (uint32_t(b & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      // Overlong forms and surrogates fail here with p unmoved, and decode_sequence then works out
      // how many bytes to reject.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
        *o++ = static_cast<char16_t>(cp);
        p += 3;
        continue;
      }
    } else if (end - p >= 2 && b >= 0xC2 && b <= 0xDF && (p[1] & 0xC0) == 0x80) {
      *o++ = static_cast<char16_t>((uint32_t(b & 0x1F) << 6) | (p[1] & 0x3F));
      p += 2;
      continue;
    }
    size_t used;
    bool bad = false;
    uint32_t cp = decode_sequence(p, end, used, bad);
    if (bad) {
      ok = false;
      // Leaving before the write keeps U+FFFD out of strict output.
      if (strict) break;
    }
    p += used;
    if (cp >= 0x10000) {
      // U+1F600 leaves F600: the top ten bits, 3D, give D83D and the low ten, 200, give DE00.
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
  }
  return static_cast<int32_t>(o - out);
}

uint32_t utf8_next_code_point(const uint8_t*& p, const uint8_t* end) {
  if (!p || p >= end) return 0;
  uint8_t b = *p;
  if (b < 0x80) {
    ++p;
    return b;
  }
  size_t used;
  bool bad = false;
  uint32_t cp = decode_sequence(p, end, used, bad);
  // At least one byte is used even for bad input, so a caller's loop always advances.
  p += used;
  return cp;
}

int32_t utf8_encode_units(uint8_t* out, const char16_t* text, int32_t count) {
  uint8_t* o = out;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      *o++ = static_cast<uint8_t>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<uint8_t>(0xC0 | (c >> 6));
      *o++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 10000 + F400 + 200 = 1F600 in hexadecimal.
      uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      // Skips the low surrogate; the loop's own step covers the high one.
      ++i;
      *o++ = static_cast<uint8_t>(0xF0 | (cp >> 18));
      *o++ = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<uint8_t>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<uint8_t>(0xE0 | (c >> 12));
      *o++ = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *o++ = static_cast<uint8_t>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<int32_t>(o - out);
}

int utf16_encode(uint32_t code_point, char16_t out[2]) {
  if (code_point > 0x10FFFF) return 0;
  if (code_point < 0x10000) {
    out[0] = static_cast<char16_t>(code_point);
    return 1;
  }
  code_point -= 0x10000;
  out[0] = static_cast<char16_t>(0xD800 + (code_point >> 10));
  out[1] = static_cast<char16_t>(0xDC00 + (code_point & 0x3FF));
  return 2;
}

uint32_t utf16_read_code_point(const char16_t*& p, const char16_t* end) {
  if (!p || p >= end) return 0;
  uint32_t c = *p++;
  if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
    uint32_t low = *p++;
    // The constant is (D800 << 10) + DC00 - 10000 in hexadecimal, which removes both surrogate
    // bases and adds the plane offset in one subtraction.
    return (c << 10) + low - 0x35FDC00;
  }
  return c;
}

bool utf16_advance_code_points(const char16_t* text, int32_t length, int count, int32_t& index) {
  if (!text || length < 0) length = 0;
  if (index < 0) index = 0;
  if (index > length) index = length;
  auto is_high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto is_low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  if (count >= 0) {
    for (; count > 0; --count) {
      if (index >= length) return false;
      // An index that starts between the halves of a pair sees a lone low surrogate and moves one
      // unit.
      index += (is_high(text[index]) && index + 1 < length && is_low(text[index + 1])) ? 2 : 1;
    }
    return true;
  }
  // Counting up to zero avoids negating count, which would overflow for the smallest int.
  for (; count < 0; ++count) {
    if (index == 0) return false;
    index -= (is_low(text[index - 1]) && index >= 2 && is_high(text[index - 2])) ? 2 : 1;
  }
  return true;
}

string to_utf8(const char16_t* text, int32_t n) {
  string r;
  if (!text || n <= 0) return r;
  // Three bytes per unit at most; a pair takes four for two units.
  if (int64_t(n) * 3 > INT32_MAX || !r.set_length(n * 3, false)) return r;
  // The buffer holds the worst case here; the count returned sets the final length.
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

bool utf8_encode(array<uint8_t>& out, bool with_bom, const char16_t* text, int32_t n) {
  if (n < 0 || !text) n = 0;
  int32_t at = out.length();
  // Computed in 64 bits, since three times a large n would overflow int32_t before the limit
  // check.
  int64_t room = int64_t(n) * 3 + (with_bom ? 3 : 0);
  if (room + at > INT32_MAX || !out.size(at + int32_t(room))) return false;
  uint8_t* w = out.target().start + at;
  int32_t written = 0;
  if (with_bom) {
    w[0] = utf8_bom[0];
    w[1] = utf8_bom[1];
    w[2] = utf8_bom[2];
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
  // The mark is dropped only when the array was empty; after existing text, EF BB BF decodes to
  // U+FEFF and stays.
  int32_t w = utf8_decode_units(out.target().start + at, bytes, n, strict, at == 0, ok);
  // Runs after a strict failure too, so units decoded before the error remain appended although
  // the result is false.
  out.size(at + w);
  return ok;
}

}  // namespace tool
