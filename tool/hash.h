#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/string.h"

namespace tool {

// Thomas Wang's 32-bit integer mix, for 32-bit keys.
constexpr uint32_t hash_uint32(uint32_t a) {
  a += ~(a << 16);
  a ^= a >> 5;
  a += a << 3;
  a ^= a >> 13;
  a += ~(a << 9);
  a ^= a >> 17;
  return a;
}

// 64-bit keys: low word plus the golden-ratio constant plus the high word
// shifted both ways.
constexpr uint32_t hash_uint64(uint64_t v) {
  uint32_t lo = uint32_t(v), hi = uint32_t(v >> 32);
  return lo + 0x9E3779B9u + (hi << 6) + (hi >> 2);
}

// One combining step: (h >> 2) + (h << 6) + item + 0x9E3779B9 (an addition).
constexpr uint32_t hash_combine(uint32_t h, uint32_t item) { return (h >> 2) + (h << 6) + item + 0x9E3779B9u; }

// MurmurHash3, x86 32-bit variant, seed 37.
uint32_t hash_bytes(const void* data, size_t n);

// Key hashes for the containers; other key types add an overload beside
// their class (found by argument-dependent lookup).
inline uint32_t hash(int32_t k) { return hash_uint32(uint32_t(k)); }
inline uint32_t hash(uint32_t k) { return hash_uint32(k); }
inline uint32_t hash(int64_t k) { return hash_uint64(uint64_t(k)); }
inline uint32_t hash(uint64_t k) { return hash_uint64(k); }
inline uint32_t hash(const ustring& s) { return s.hash(); }
inline uint32_t hash(const string& s) { return s.hash(); }

}  // namespace tool
