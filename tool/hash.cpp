/*
 * Hashes a byte run four bytes at a time, then the one to three left over, then the length; blocks
 * are assembled by shifts, so host byte order does not matter.
 */
#include "tool/hash.h"

#include <cstring>

namespace tool {

uint32_t hash_bytes(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  constexpr uint32_t c1 = 0xCC9E2D51u, c2 = 0x1B873593u;
  auto rotl = [](uint32_t x, int r) { return (x << r) | (x >> (32 - r)); };
  uint32_t h = 37;
  const size_t blocks = n / 4;
  for (size_t i = 0; i < blocks; ++i) {
    // Little-endian blocks of four bytes.
    uint32_t k = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                 uint32_t(p[4 * i + 3]) << 24;
    k *= c1;
    k = rotl(k, 15);
    k *= c2;
    h ^= k;
    h = rotl(h, 13);
    h = h * 5 + 0xE6546B64u;
  }
  const uint8_t* tail = p + blocks * 4;
  uint32_t k = 0;
  // For n = 7 one block is done and tail holds bytes 4 to 6; the cases fall through to gather them
  // into k.
  switch (n & 3) {
    case 3:
      k ^= uint32_t(tail[2]) << 16;
      [[fallthrough]];
    case 2:
      k ^= uint32_t(tail[1]) << 8;
      [[fallthrough]];
    case 1:
      k ^= tail[0];
      k *= c1;
      k = rotl(k, 15);
      k *= c2;
      h ^= k;
  }
  // Zero tail bytes leave h unchanged, so the length is what tells such inputs apart.
  h ^= uint32_t(n);
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}

}  // namespace tool
