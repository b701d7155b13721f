#pragma once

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
// dropped and four-byte sequences become surrogate pairs.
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

// Decodes n bytes into `out`, which must have room for n units (a byte never
// gives more than one unit). Returns the number of units written; `ok` is
// false when bad input was met (in strict mode decoding stops there).
// `drop_bom` removes a byte-order mark that would be the first unit.
int32_t utf8_decode_units(char16_t* out, const uint8_t* bytes, int32_t n, bool strict, bool drop_bom, bool& ok);

// Writes the UTF-8 form of n units into `out` (room for 3 bytes per unit)
// and returns the number of bytes written.
int32_t utf8_encode_units(uint8_t* out, const char16_t* text, int32_t n);

}  // namespace tool
