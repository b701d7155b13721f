#include "tool/hash.h"

#include <gtest/gtest.h>

TEST(hash_bytes, murmur3_x86_32_seed_37) {
  // Zero bytes: the finalisation of the seed with length 0.
  uint32_t h = 37;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  EXPECT_EQ(tool::hash_bytes("", 0), h);
  // Reference values of MurmurHash3 x86-32 with seed 37.
  EXPECT_EQ(tool::hash_bytes("abcdefg", 7), 0x194FE2AFu);
  EXPECT_EQ(tool::hash_bytes("Hello, world!", 13), 0xE6153E4Eu);
  // Every tail length hashes differently and repeatably.
  const char text[] = "abcdefgh";
  uint32_t seen[9];
  for (size_t n = 0; n <= 8; ++n) {
    seen[n] = tool::hash_bytes(text, n);
    EXPECT_EQ(seen[n], tool::hash_bytes(text, n));
    for (size_t m = 0; m < n; ++m) EXPECT_NE(seen[n], seen[m]);
  }
}

TEST(hash, integer_mixes) {
  EXPECT_EQ(tool::hash_uint64(0), 0x9E3779B9u);
  EXPECT_EQ(tool::hash_uint64(uint64_t(4) << 32 | 1), 1u + 0x9E3779B9u + (4u << 6) + 1u);
  EXPECT_EQ(tool::hash_combine(0, 1), 1u + 0x9E3779B9u);
  EXPECT_NE(tool::hash_uint32(1), tool::hash_uint32(2));
}
