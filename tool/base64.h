#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/array.h"

namespace tool {

// Base64 with the standard alphabet and "=" padding. The encoder writes a line
// feed after every 80 characters of full groups (never after the padded final
// group); the decoder skips every byte outside the alphabet, wherever it stands.

// Appends the text of `length` bytes to `out`; a length of 0 or less appends
// nothing. Returns false, leaving `out` unchanged, only when the text would
// not fit into an array.
[[nodiscard]] bool base64_encode(const uint8_t* bytes, int64_t length, array<char>& out);

// Appends the bytes decoded from `length` characters to `out`; it skips what
// is not base64 and does not fail, except (false, `out` unchanged) when the
// bytes would not fit into an array.
[[nodiscard]] bool base64_decode(const char* chars, int64_t length, array<uint8_t>& out);

// Number of characters base64_encode_to writes for `length` bytes.
size_t base64_encoded_length(size_t length);

// Writes the text of `length` bytes to `out` (base64_encoded_length of room);
// returns the number of characters written.
size_t base64_encode_to(const uint8_t* bytes, size_t length, char* out);

// Number of bytes base64_decode_to writes for this text.
size_t base64_decoded_length(const char* chars, size_t length);

// Writes the decoded bytes to `out` (base64_decoded_length of room); returns
// the number written. Bits left over at the end (fewer than 8) are dropped.
size_t base64_decode_to(const char* chars, size_t length, uint8_t* out);

}  // namespace tool
