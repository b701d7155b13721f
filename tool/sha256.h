#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/string.h"

namespace tool {

// SHA-256 (FIPS 180-4), fed in pieces: `update` any number of times, then
// `finish` once. Large inputs go through without copies, 64 bytes a round.
class sha256 {
 public:
  sha256();
  void update(const void* bytes, size_t length);
  // Writes the 32-byte digest; the object must not be fed afterwards.
  void finish(uint8_t out[32]);

  // The digest of `length` bytes in one call.
  static void digest(const void* bytes, size_t length, uint8_t out[32]);
  // The 64 lower-case hexadecimal digits of the digest of `length` bytes.
  static string hex_digest(const void* bytes, size_t length);

 private:
  void compress(const uint8_t* block);

  uint32_t state_[8];
  uint64_t total_ = 0;  // bytes fed so far
  uint8_t pending_[64];
  size_t pending_length_ = 0;
};

}  // namespace tool
