/*
 * Writes UTF-16 text to a byte or UTF-16 sink, replacing markup characters and U+00A0 with
 * references on the way. The general escaper works for either sink by passing plain runs and
 * references to its virtual writers. The UTF-8 sink overrides it with one pass per piece: reserve
 * worst-case room, fill the bytes through a raw pointer, then commit the end. Nothing else may
 * grow the array between those steps, since growth can move the storage the pointer refers to.
 */
#include "html/dom/html_ostream.h"

#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
      // Continues the for loop, so `run` stays at the first unit not yet written.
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

// Sums are 64-bit so the limit check itself cannot overflow. With capacity 100 and length 90, 20
// extra bytes reserve 150 (half again), while 100 extra reserve the needed 190.
uint8_t* ostream_8::grow_room(int32_t extra) {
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

// Whether eight units at `p` are ASCII that the escaper leaves alone; if
// so they are written to `out` a byte each.
inline bool copy_plain8(uint8_t* out, const char16_t* p) {
#if defined(__SSE2__)
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, _mm_set1_epi16(int16_t(0xFF80))), _mm_setzero_si128());
  __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('"')), _mm_cmpeq_epi16(v, _mm_set1_epi16('&'))),
                                 _mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16('<')), _mm_cmpeq_epi16(v, _mm_set1_epi16('>'))));
  // Every lane must be ASCII and not special. U+00A0 needs no compare of its own because it
  // already fails the ASCII test.
  if (_mm_movemask_epi8(_mm_andnot_si128(special, ascii)) != 0xFFFF) return false;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
  return true;
#else
  for (int i = 0; i < 8; ++i) {
    char16_t c = p[i];
    if (c >= 0x80 || c == u'"' || c == u'&' || c == u'<' || c == u'>') return false;
  }
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(p[i]);
  return true;
#endif
}

}  // namespace

uint8_t* write_escaped_utf8(uint8_t* o, const char16_t* text, int32_t n) {
  const char16_t* p = text;
  const char16_t* const end = text + n;
  while (p < end) {
    // A refused block has written nothing, so one step is taken below and the block test is
    // retried from there.
    if (end - p >= 8 && copy_plain8(o, p)) {
      p += 8;
      o += 8;
      continue;
    }
    char16_t c = *p;
    if (c < 0x80) {
      const char* ref = nullptr;
      int32_t length = 0;
      switch (c) {
        case '"': ref = "&quot;", length = 6; break;
        case '&': ref = "&amp;", length = 5; break;
        case '<': ref = "&lt;", length = 4; break;
        case '>': ref = "&gt;", length = 4; break;
        default: *o++ = uint8_t(c); break;
      }
      if (ref) {
        std::memcpy(o, ref, size_t(length));
        o += length;
      }
      ++p;
      continue;
    }
    if (c == 0xA0) {
      std::memcpy(o, "&nbsp;", 6);
      o += 6;
      ++p;
      continue;
    }
    // Everything else up to the next special character is encoded as is.
    const char16_t* run = p + 1;
    while (run < end && *run >= 0x80 && *run != 0xA0) ++run;
    // Surrogates are above 0x80, so a pair stays inside one run and is encoded together.
    o += tool::utf8_encode_units(o, p, int32_t(run - p));
    p = run;
  }
  return o;
}

void ostream_8::write_escaped(const char16_t* text, int32_t n) {
  // Pieces of bounded size: each needs room for six bytes a unit ("&quot;").
  constexpr int32_t piece = 4096;
  constexpr int32_t worst = 6;
  int32_t i = 0;
  while (i < n) {
    int32_t end = n - i > piece ? i + piece : n;
    // A surrogate pair is not split between pieces.
    if (end < n && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) ++end;
    // A piece extended for a pair has 4097 units, hence up to 24582 bytes.
    uint8_t* out = room((end - i) * worst);
    if (!out) return;
    // Only bytes really written count: 4096 plain letters add 4096 to the length, and the spare
    // room serves the next piece.
    commit(write_escaped_utf8(out, text + i, end - i));
    i = end;
  }
}

void ostream_w::write_narrow(const char* text, int32_t n) {
  // Going through uint8_t prevents sign extension where char is signed: byte 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  for (int32_t i = 0; i < n; ++i) data.append(char16_t(uint8_t(text[i])));
}

}  // namespace html
