#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/string.h"

namespace tool {

// MD5 digest of `length` bytes (RFC 1321), computed in one call.
void md5_digest(const void* bytes, size_t length, uint8_t out[16]);

// Writes the 32 lower-case hexadecimal digits of a digest, high half of each
// byte first, and a terminating 0 into `out`.
void md5_to_hex(const uint8_t digest[16], char out[33]);
// The 32 lower-case hexadecimal digits of a digest.
string md5_to_hex(const uint8_t digest[16]);

}  // namespace tool
