#pragma once

#include <cstddef>
#include <cstdint>

// UTF-8 encoding and decoding of single code points (the original 6-byte
// scheme: no surrogate check; callers decide what to do with them).
namespace vjs {

constexpr int utf8_max_bytes = 6;

// Writes 1-6 bytes for 0..0x7FFFFFFF; a negative value writes nothing (0).
int utf8_put_code_point(uint8_t* out, int32_t code_point);
// The code point at `bytes` (at most `max_length` bytes read) and in `*next`
// the position after it; -1 for a bad lead, truncation, a bad continuation
// byte or an overlong form.
int32_t utf8_get_code_point(const uint8_t* bytes, size_t max_length, const uint8_t** next);

}  // namespace vjs
