#pragma once
// UTF-8 <-> UTF-16 conversion and code-point stepping over UTF-16 text.
// The cores work on plain buffers so that every string and array type can
// sit on top of them without copies.

#include <cstddef>
#include <cstdint>

namespace tool {

constexpr char16_t replacement_char = 0xFFFD;

// Decodes `count` bytes of UTF-8 into `out`, which must have room for `count`
// units (no byte yields more than one unit). Returns the number of units
// written; `ok` becomes false when any malformed sequence was met.
// Malformed input (a stray continuation byte, an overlong form, an encoded
// surrogate, a value above U+10FFFF, a sequence cut short) becomes one U+FFFD
// per maximal bad subsequence; the byte that broke a sequence is decoded on
// its own. In strict mode decoding stops at the first error, leaving the units
// decoded before it. A byte-order mark is dropped when `at_start` is set and
// it is the first thing decoded.
size_t utf8_decode_units(char16_t* out, const uint8_t* bytes, size_t count, bool strict,
                         bool at_start, bool& ok);

// Takes one UTF-8 sequence from the front of [p, end) and advances p past it.
// An empty range or a 0 byte gives 0 (p does not move for an empty range);
// a malformed sequence gives U+FFFD and consumes its maximal bad subsequence.
uint32_t utf8_next_code_point(const uint8_t*& p, const uint8_t* end);

// Bytes to_utf8_units may write for `count` units.
constexpr size_t utf8_capacity(size_t count, bool with_bom) { return count * 3 + (with_bom ? 3 : 0); }

// Encodes UTF-16 into `out` (room for utf8_capacity bytes); returns the bytes
// written. A surrogate pair becomes four bytes; every other unit, an unpaired
// surrogate included, becomes one to three bytes, so the text round-trips.
size_t to_utf8_units(const char16_t* text, size_t count, bool with_bom, char* out);

// Writes a code point as UTF-16; returns the units written (0 above U+10FFFF).
int utf16_encode(uint32_t code_point, char16_t out[2]);

// Reads one code point from [p, end) and advances p; 0 at the end. A high
// surrogate followed by a low one gives the joined code point; an unpaired
// surrogate comes back as itself and consumes one unit.
uint32_t utf16_read_code_point(const char16_t*& p, const char16_t* end);

// Moves `index` by `count` code points through text[0, length): forward for a
// positive count (a surrogate pair counts once, the index stops at length),
// backward for a negative one (stops at 0). True when the whole count moved.
bool utf16_advance_code_points(const char16_t* text, size_t length, int count, size_t& index);

}  // namespace tool
