// Pixel blocks: every block comes zeroed, a given-back large block serves
// the next request of its size, and what is kept stays bounded.
#include "platform/zeroed_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

bool all_zero(const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0; }); }

TEST(zeroed_blocks, a_block_given_back_comes_again_cleared) {
  platform::release_kept_blocks();
  const size_t sizes[] = {16, 64 * 1024, 640 * 380 * 4};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    auto* a = static_cast<uint8_t*>(platform::allocate_zeroed_block(n));
    ASSERT_TRUE(a);
    EXPECT_TRUE(all_zero(a, n));
    std::memset(a, 0xAB, n);
    platform::free_zeroed_block(a, n);
#if defined(__SANITIZE_ADDRESS__)
    // A kept block counts as freed for the address sanitizer until it is
    // handed out again.
    if (n >= 64 * 1024) {
      EXPECT_TRUE(__asan_address_is_poisoned(a + n / 2));
    }
#endif
    auto* b = static_cast<uint8_t*>(platform::allocate_zeroed_block(n));
    ASSERT_TRUE(b);
    EXPECT_TRUE(all_zero(b, n));
    // A block of another size is never handed out for it.
    auto* c = static_cast<uint8_t*>(platform::allocate_zeroed_block(n + 4096));
    EXPECT_TRUE(all_zero(c, n + 4096));
    platform::free_zeroed_block(c, n + 4096);
    platform::free_zeroed_block(b, n);
  }
  EXPECT_GT(platform::kept_block_bytes(), 0u);
  platform::release_kept_blocks();
  EXPECT_EQ(platform::kept_block_bytes(), 0u);
  platform::free_zeroed_block(nullptr, 1 << 20);
}

TEST(zeroed_blocks, what_is_kept_stays_bounded) {
  platform::release_kept_blocks();
  // Ten frame-sized blocks and two larger than what may be kept at all.
  std::vector<std::pair<void*, size_t>> blocks;
  for (int i = 0; i < 10; ++i) blocks.emplace_back(platform::allocate_zeroed_block(size_t(1 + i) << 20), size_t(1 + i) << 20);
  blocks.emplace_back(platform::allocate_zeroed_block(size_t(64) << 20), size_t(64) << 20);
  for (auto [p, n] : blocks) platform::free_zeroed_block(p, n);
  EXPECT_LE(platform::kept_block_bytes(), size_t(48) << 20);
  // The newest blocks stay: the last ones given back that fit.
  EXPECT_EQ(platform::kept_block_bytes(), (size_t(7) + 8 + 9 + 10) << 20);
  platform::release_kept_blocks();
}

TEST(zeroed_blocks, pixel_vectors_start_transparent_after_reuse) {
  for (int round = 0; round < 3; ++round) {
    std::vector<uint32_t, platform::zeroed_allocator<uint32_t>> pixels(size_t(320) * 200);
    ASSERT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; })) << round;
    std::fill(pixels.begin(), pixels.end(), 0xFF00FF00u);
  }
}

}  // namespace
