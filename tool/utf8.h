#pragma once
// UTF-8 <-> UTF-16 conversion and code-point stepping over UTF-16 text.
// The cores work on plain buffers so that every string and array type can
// sit on top of them without copies.

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"

namespace tool {

// UTF-8 form of UTF-16 text, no byte-order mark. A surrogate pair becomes
// one four-byte sequence; an unpaired surrogate is written in its own
// three-byte form.
string to_utf8(const char16_t* text, int32_t n);
inline string to_utf8(wchars text) { return to_utf8(text.start, text.size()); }

// UTF-16 text decoded leniently from UTF-8: a leading byte-order mark is
// dropped, four-byte sequences become surrogate pairs and malformed input
// becomes U+FFFD (see utf8_decode_units).
ustring from_utf8(const uint8_t* bytes, int32_t n);
inline ustring from_utf8(slice<uint8_t> b) { return from_utf8(b.start, b.size()); }
inline ustring from_utf8(chars s) { return from_utf8(reinterpret_cast<const uint8_t*>(s.start), s.size()); }

// Appends the UTF-8 form of n units to `out`, after the bytes EF BB BF when
// `with_bom`. False (nothing appended) when `out` cannot grow.
bool utf8_encode(array<uint8_t>& out, bool with_bom, const char16_t* text, int32_t n);

// Appends the text decoded from n UTF-8 bytes to `out`; a byte-order mark
// that would be the array's only unit is dropped. True when no bad input was
// met; in strict mode decoding stops at the first error.
bool utf8_decode(array<char16_t>& out, bool strict, const uint8_t* bytes, int32_t n);

constexpr char16_t replacement_char = 0xFFFD;

// Decodes `count` bytes of UTF-8 into `out`, which must have room for `count`
// units (no byte yields more than one unit). Returns the number of units
// written; `ok` becomes false when any malformed sequence was met.
// Malformed input (a stray continuation byte, an overlong form, an encoded
// surrogate, a value above U+10FFFF, a sequence cut short) becomes one U+FFFD
// per maximal bad subsequence; the byte that broke a sequence is decoded on
// its own. In strict mode decoding stops at the first error, leaving the units
// decoded before it. `drop_bom` removes a byte-order mark that would be the
// first unit.
int32_t utf8_decode_units(char16_t* out, const uint8_t* bytes, int32_t count, bool strict,
                          bool drop_bom, bool& ok);

// Takes one UTF-8 sequence from the front of [p, end) and advances p past it.
// An empty range or a 0 byte gives 0 (p does not move for an empty range);
// a malformed sequence gives U+FFFD and consumes its maximal bad subsequence.
uint32_t utf8_next_code_point(const uint8_t*& p, const uint8_t* end);
// The same from the front of a slice, which moves past the sequence.
inline uint32_t utf8_next_code_point(bytes& text) {
  if (text.empty()) return 0;
  const uint8_t* p = text.start;
  uint32_t cp = utf8_next_code_point(p, text.start + text.length);
  text = bytes(p, text.start + text.length);
  return cp;
}

// Encodes UTF-16 into `out` (room for three bytes per unit); returns the bytes
// written, no byte-order mark. A surrogate pair becomes four bytes; every
// other unit, an unpaired surrogate included, becomes one to three bytes, so
// the text round-trips.
int32_t utf8_encode_units(uint8_t* out, const char16_t* text, int32_t count);

// The UTF-8 byte-order mark.
constexpr uint8_t utf8_bom[3] = {0xEF, 0xBB, 0xBF};

// Writes a code point as UTF-16; returns the units written (0 above U+10FFFF).
int utf16_encode(uint32_t code_point, char16_t out[2]);

// Reads one code point from [p, end) and advances p; 0 at the end. A high
// surrogate followed by a low one gives the joined code point; an unpaired
// surrogate comes back as itself and consumes one unit.
uint32_t utf16_read_code_point(const char16_t*& p, const char16_t* end);
// The same from the front of a slice, which moves past the code point.
inline uint32_t utf16_read_code_point(wchars& text) {
  if (text.empty()) return 0;
  const char16_t* p = text.start;
  uint32_t cp = utf16_read_code_point(p, text.start + text.length);
  text = wchars(p, text.start + text.length);
  return cp;
}

// Moves `index` by `count` code points through text[0, length): forward for a
// positive count (a surrogate pair counts once, the index stops at length),
// backward for a negative one (stops at 0). True when the whole count moved.
bool utf16_advance_code_points(const char16_t* text, int32_t length, int count, int32_t& index);

}  // namespace tool
