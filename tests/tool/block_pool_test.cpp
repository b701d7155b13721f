#include "tool/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

struct block_case {
  const char* name;
  size_t size;
};
const block_case sizes[] = {
    {"one byte", 1},          {"one granule", 16},  {"between classes", 40},       {"a node", 328},
    {"largest pooled", 1024}, {"first heap", 1025}, {"large", 64 * 1024},
};

void fill(void* p, size_t size, uint8_t seed) {
  auto* b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < size; ++i) b[i] = uint8_t(seed + i);
}

bool holds(const void* p, size_t size, uint8_t seed) {
  auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < size; ++i)
    if (b[i] != uint8_t(seed + i)) return false;
  return true;
}

}  // namespace

// Live blocks never overlap, and a reused block comes back zeroed when asked.
TEST(block_pool, blocks_are_distinct_and_zeroed_on_request) {
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.name);
    std::vector<void*> live;
    for (int i = 0; i < 64; ++i) {
      void* p = tool::pool_allocate(c.size);
      ASSERT_NE(p, nullptr);
      fill(p, c.size, uint8_t(i));
      live.push_back(p);
    }
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(holds(live[i], c.size, uint8_t(i)));
    for (void* p : live) tool::pool_free(p, c.size);
    auto* z = static_cast<uint8_t*>(tool::pool_allocate_zeroed(c.size));
    ASSERT_NE(z, nullptr);
    for (size_t i = 0; i < c.size; ++i) ASSERT_EQ(z[i], 0) << i;
    tool::pool_free(z, c.size);
  }
}

TEST(block_pool, reallocate_keeps_the_bytes_across_the_pooled_limit) {
  const size_t steps[] = {24, 24, 200, 1024, 4000, 100000, 300, 8};
  size_t size = 8;
  void* p = tool::pool_allocate(size);
  fill(p, size, 7);
  for (size_t next : steps) {
    SCOPED_TRACE(next);
    void* q = tool::pool_reallocate(p, size, next);
    ASSERT_NE(q, nullptr);
    size_t kept = size < next ? size : next;
    EXPECT_TRUE(holds(q, kept, 7));
    fill(q, next, 7);
    p = q;
    size = next;
  }
  tool::pool_free(p, size);
}

// Blocks made on one thread may be freed on another, which then hands them
// out again; threads that end give their lists up without losing blocks.
TEST(block_pool, blocks_cross_threads) {
  constexpr int count = 5000;
  std::vector<void*> made(count);
  for (int i = 0; i < count; ++i) {
    made[i] = tool::pool_allocate(48);
    fill(made[i], 48, uint8_t(i));
  }
  std::thread freeing([&] {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(holds(made[i], 48, uint8_t(i)));
      tool::pool_free(made[i], 48);
    }
    std::vector<void*> again;
    for (int i = 0; i < count; ++i) {
      again.push_back(tool::pool_allocate(48));
      fill(again.back(), 48, 1);
    }
    for (void* p : again) tool::pool_free(p, 48);
  });
  freeing.join();
  std::vector<void*> after;
  for (int i = 0; i < count; ++i) {
    after.push_back(tool::pool_allocate(48));
    fill(after.back(), 48, 2);
  }
  for (void* p : after) EXPECT_TRUE(holds(p, 48, 2));
  for (void* p : after) tool::pool_free(p, 48);
}

// A freed block counts as idle until it is handed out again; without pools
// nothing is ever idle.
TEST(block_pool, idle_bytes_follow_free_and_reuse) {
  void* p = tool::pool_allocate(200);
  ASSERT_NE(p, nullptr);
  size_t held = tool::pool_idle_bytes();
  tool::pool_free(p, 200);
  size_t freed = tool::pool_idle_bytes();
  void* q = tool::pool_allocate(200);
  ASSERT_NE(q, nullptr);
  if (tool::pools_enabled()) {
    EXPECT_GE(freed, held + 200);
    EXPECT_EQ(tool::pool_idle_bytes(), held);
  } else {
    EXPECT_EQ(freed, 0u);
  }
  tool::pool_free(q, 200);
}

// Past the first small chunk the pools map large ones; blocks from every
// chunk keep their bytes, and the mapped total covers them all.
TEST(block_pool, large_chunks_follow_the_first) {
  constexpr int count = 4000;  // about 4 MB of 1 KB blocks
  std::vector<void*> made(count);
  for (int i = 0; i < count; ++i) {
    made[i] = tool::pool_allocate(1024);
    ASSERT_NE(made[i], nullptr);
    fill(made[i], 1024, uint8_t(i));
  }
  for (int i = 0; i < count; ++i) EXPECT_TRUE(holds(made[i], 1024, uint8_t(i)));
  if (tool::pools_enabled())
    EXPECT_GE(tool::pool_mapped_bytes(), size_t(count) * 1024);
  else
    EXPECT_EQ(tool::pool_mapped_bytes(), 0u);
  for (void* p : made) tool::pool_free(p, 1024);
}

namespace {

// Destroyed after the pools of its thread closed when it was made before
// the thread's first pooled block.
struct late_freer {
  std::vector<void*> blocks;
  bool* ran = nullptr;
  ~late_freer() {
    for (int i = 0; i < int(blocks.size()); ++i) {
      EXPECT_TRUE(holds(blocks[i], 48, uint8_t(i)));
      tool::pool_free(blocks[i], 48);
    }
    // A closed thread's blocks come from the C heap and go to the shared lists.
    for (int round = 0; round < 3; ++round) {
      void* p = tool::pool_allocate(48);
      EXPECT_NE(p, nullptr);
      fill(p, 48, 9);
      tool::pool_free(p, 48);
    }
    EXPECT_EQ(tool::pool_idle_bytes() % 16, 0u);
    if (ran) *ran = true;
  }
};

}  // namespace

// Blocks freed after a thread's pools closed go to the shared lists, where
// another thread takes them intact.
TEST(block_pool, frees_after_the_thread_closed_reach_other_threads) {
  constexpr int count = 300;
  bool ran = false;
  std::thread worker([&] {
    thread_local late_freer late;
    late.ran = &ran;
    for (int i = 0; i < count; ++i) {
      late.blocks.push_back(tool::pool_allocate(48));
      fill(late.blocks.back(), 48, uint8_t(i));
    }
  });
  worker.join();
  EXPECT_TRUE(ran);
  std::thread taker([] {
    std::vector<void*> taken;
    for (int i = 0; i < 2 * count; ++i) {
      taken.push_back(tool::pool_allocate(48));
      fill(taken.back(), 48, 3);
    }
    for (void* p : taken) EXPECT_TRUE(holds(p, 48, 3));
    for (void* p : taken) tool::pool_free(p, 48);
  });
  taker.join();
}

// A thread that frees many more blocks than it takes hands them on in
// batches; they stay whole for the threads that take them next.
TEST(block_pool, a_freeing_thread_hands_its_lists_on) {
  constexpr int count = 70000;  // past the flush length of one list
  std::vector<void*> made(count);
  for (int i = 0; i < count; ++i) {
    made[i] = tool::pool_allocate(16);
    fill(made[i], 16, uint8_t(i));
  }
  std::thread freeing([&] {
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(holds(made[i], 16, uint8_t(i)));
      tool::pool_free(made[i], 16);
    }
  });
  freeing.join();
  for (int i = 0; i < count; ++i) {
    made[i] = tool::pool_allocate(16);
    fill(made[i], 16, 5);
  }
  for (void* p : made) EXPECT_TRUE(holds(p, 16, 5));
  for (void* p : made) tool::pool_free(p, 16);
}

// A thread whose list runs dry looks in the shared lists only when they
// hold blocks of its size; blocks another thread gave up there are taken
// before any new chunk is mapped, whether that thread ended or flushed.
TEST(block_pool, given_up_blocks_are_taken_before_new_chunks) {
  struct round {
    const char* name;
    size_t size;
    int count;
  };
  // 70000 passes the flush length, so those blocks go while the thread runs.
  const round rounds[] = {{"thread ended", 272, 20000}, {"list flushed", 208, 70000}};
  for (const round& r : rounds) {
    SCOPED_TRACE(r.name);
    std::thread giver([&] {
      std::vector<void*> made(size_t(r.count));
      for (void*& p : made) p = tool::pool_allocate(r.size);
      for (void* p : made) tool::pool_free(p, r.size);
    });
    giver.join();
    const size_t mapped = tool::pool_mapped_bytes();
    std::thread taker([&] {
      std::vector<void*> taken(size_t(r.count) / 2);
      for (size_t i = 0; i < taken.size(); ++i) {
        taken[i] = tool::pool_allocate(r.size);
        fill(taken[i], r.size, uint8_t(i));
      }
      for (size_t i = 0; i < taken.size(); ++i) EXPECT_TRUE(holds(taken[i], r.size, uint8_t(i)));
      for (void* p : taken) tool::pool_free(p, r.size);
    });
    taker.join();
    EXPECT_EQ(tool::pool_mapped_bytes(), mapped);
  }
}

// Zeroed blocks are zero whether they were used before (from the free
// lists) or are new (cut from a chunk, or from the shared lists).
TEST(block_pool, zeroed_blocks_are_zero_from_every_source) {
  constexpr size_t size = 176;
  constexpr int count = 3000;
  std::vector<void*> given(count);
  for (void*& p : given) {
    p = tool::pool_allocate(size);
    std::memset(p, 0xA5, size);
  }
  std::thread worker([&] {
    // Frees first: half the zeroed blocks come back from the list, the
    // rest from a fresh chunk.
    for (void* p : given) tool::pool_free(p, size);
    std::vector<void*> taken(2 * count);
    for (void*& p : taken) {
      p = tool::pool_allocate_zeroed(size);
      ASSERT_NE(p, nullptr);
      const auto* b = static_cast<const uint8_t*>(p);
      for (size_t i = 0; i < size; ++i) ASSERT_EQ(b[i], 0) << i;
      std::memset(p, 0x5A, size);
    }
    for (void* p : taken) tool::pool_free(p, size);
  });
  worker.join();
}
