// Runs only in the program built with the pools on.
#include "tool/block_pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct block {
  uint8_t* at;
  size_t size;
};

// Classes the other cases of the program leave alone, so blocks that
// ended threads left in the shared lists do not mix in.
const size_t mixed_sizes[] = {64, 80, 112, 144, 240, 400, 560, 880};

// About `bytes` of blocks of mixed sizes, each filled with its own byte.
std::vector<block> make_blocks(size_t bytes) {
  std::vector<block> made;
  size_t total = 0;
  for (size_t i = 0; total < bytes; ++i) {
    const size_t size = mixed_sizes[i % std::size(mixed_sizes)];
    auto* p = static_cast<uint8_t*>(tool::pool_allocate(size));
    EXPECT_NE(p, nullptr);
    std::memset(p, int(0x40 + i % 64), size);
    made.push_back({p, size});
    total += size;
  }
  return made;
}

bool intact(const std::vector<block>& blocks, size_t first) {
  for (size_t i = first; i < blocks.size(); ++i)
    for (size_t j = 0; j < blocks[i].size; ++j)
      if (blocks[i].at[j] != uint8_t(0x40 + i % 64)) return false;
  return true;
}

void free_blocks(const std::vector<block>& blocks, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) tool::pool_free(blocks[i].at, blocks[i].size);
}

}  // namespace

// After a large tree is freed, new blocks of mixed sizes are cut one after
// another from its spans (zeroed when asked), and no new memory is mapped.
TEST(block_pool_reclaim, freed_spans_are_cut_afresh) {
  std::thread worker([] {
    std::vector<block> tree = make_blocks(8u << 20);
    tool::pool_begin_release();
    free_blocks(tree, 0, tree.size());
    const size_t mapped = tool::pool_mapped_bytes();
    EXPECT_TRUE(tool::pool_end_release());
    tool::pool_begin_release();
    EXPECT_FALSE(tool::pool_end_release()) << "nothing was freed since";
    std::vector<block> next;
    int adjacent = 0;
    for (int i = 0; i < 20000; ++i) {
      const size_t size = mixed_sizes[(i * 5) % std::size(mixed_sizes)];
      auto* p = static_cast<uint8_t*>(tool::pool_allocate_zeroed(size));
      ASSERT_NE(p, nullptr);
      for (size_t j = 0; j < size; ++j) ASSERT_EQ(p[j], 0) << i << " " << j;
      if (!next.empty() && next.back().at + next.back().size == p) ++adjacent;
      next.push_back({p, size});
    }
    // Only a new span breaks the run.
    EXPECT_GT(adjacent, 19000);
    EXPECT_EQ(tool::pool_mapped_bytes(), mapped);
    for (const block& b : next) tool::pool_free(b.at, b.size);
  });
  worker.join();
}

// A span keeps every block while one of them is in use, or freed into
// another thread's lists, which the reclaiming thread cannot see.
TEST(block_pool_reclaim, spans_with_blocks_elsewhere_stay) {
  struct round {
    const char* name;
    bool other_thread;
  };
  for (const round r : {round{"kept in use", false}, round{"freed on another thread", true}}) {
    SCOPED_TRACE(r.name);
    std::thread worker([&] {
      std::vector<block> tree = make_blocks(6u << 20);
      // Every 50th block stays: in use, or handed to a thread that frees it
      // and takes blocks of its sizes back later.
      std::vector<block> kept;
      tool::pool_begin_release();
      for (size_t i = 0; i < tree.size(); ++i) {
        if (i % 50 == 0)
          kept.push_back(tree[i]);
        else
          tool::pool_free(tree[i].at, tree[i].size);
      }
      bool other_done = false;
      std::mutex m;
      std::condition_variable cv;
      bool reclaimed = false;
      std::thread other;
      if (r.other_thread) {
        other = std::thread([&] {
          for (const block& b : kept) tool::pool_free(b.at, b.size);
          {
            std::unique_lock<std::mutex> lock(m);
            other_done = true;
            cv.notify_all();
            cv.wait(lock, [&] { return reclaimed; });
          }
          // Its lists give the same blocks back; nothing else may hold them.
          std::vector<block> again;
          for (const block& b : kept) {
            auto* p = static_cast<uint8_t*>(tool::pool_allocate(b.size));
            std::memset(p, 0x11, b.size);
            again.push_back({p, b.size});
          }
          for (const block& b : again) tool::pool_free(b.at, b.size);
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return other_done; });
      }
      const size_t mapped = tool::pool_mapped_bytes();
      EXPECT_TRUE(tool::pool_end_release());
      // New blocks fill what the reclaim freed, mostly one after another
      // through the runs between kept blocks; the kept ones stay whole.
      std::vector<block> fresh = make_blocks(5u << 20);
      size_t adjacent = 0;
      for (size_t i = 1; i < fresh.size(); ++i) adjacent += fresh[i - 1].at + fresh[i - 1].size == fresh[i].at;
      EXPECT_GT(adjacent, fresh.size() * 9 / 10);
      EXPECT_EQ(tool::pool_mapped_bytes(), mapped);
      if (r.other_thread) {
        {
          std::lock_guard<std::mutex> lock(m);
          reclaimed = true;
        }
        cv.notify_all();
        other.join();
      } else {
        for (size_t i = 0; i < kept.size(); ++i)
          for (size_t j = 0; j < kept[i].size; ++j)
            ASSERT_EQ(kept[i].at[j], uint8_t(0x40 + (i * 50) % 64));
        for (const block& b : kept) tool::pool_free(b.at, b.size);
      }
      EXPECT_TRUE(intact(fresh, 0));
      free_blocks(fresh, 0, fresh.size());
    });
    worker.join();
  }
}

// A small batch is not worth a look: its blocks are listed as freed, the
// last one handed out first. (A class of its own: a list that runs dry
// takes what the shared lists hold of its class.)
TEST(block_pool_reclaim, small_batches_are_listed_as_freed) {
  std::thread worker([] {
    std::vector<void*> few;
    for (int i = 0; i < 400; ++i) few.push_back(tool::pool_allocate(656));
    tool::pool_begin_release();
    for (void* p : few) tool::pool_free(p, 656);
    EXPECT_FALSE(tool::pool_end_release());
    for (int i = 399; i >= 0; --i) EXPECT_EQ(tool::pool_allocate(656), few[size_t(i)]) << i;
    for (void* p : few) tool::pool_free(p, 656);
  });
  worker.join();
}

// Batches nest: only the outermost end looks, and blocks freed inside are
// not handed out again before it.
TEST(block_pool_reclaim, nested_batches_end_once) {
  std::thread worker([] {
    std::vector<block> tree = make_blocks(4u << 20);
    tool::pool_begin_release();
    tool::pool_begin_release();
    free_blocks(tree, 0, tree.size() / 2);
    auto* p = static_cast<uint8_t*>(tool::pool_allocate(tree[0].size));
    EXPECT_NE(p, tree[0].at) << "a gathered block was handed out";
    EXPECT_FALSE(tool::pool_end_release()) << "an inner end";
    free_blocks(tree, tree.size() / 2, tree.size());
    EXPECT_TRUE(tool::pool_end_release());
    EXPECT_FALSE(tool::pool_end_release()) << "no batch is open";
    tool::pool_free(p, tree[0].size);
  });
  worker.join();
}

// The blocks a batch leaves in the lists (between blocks still in use)
// come back lowest address first.
TEST(block_pool_reclaim, blocks_left_between_used_ones_are_listed_in_address_order) {
  std::thread worker([] {
    // Every other block of a class stays in use: no run of free bytes
    // reaches 4 KB.
    std::vector<uint8_t*> blocks;
    for (size_t total = 0; total < (3u << 20); total += 304)
      blocks.push_back(static_cast<uint8_t*>(tool::pool_allocate(304)));
    tool::pool_begin_release();
    // Freed lowest first: listed as freed, the highest would come back first.
    for (size_t i = 0; i < blocks.size(); i += 2) tool::pool_free(blocks[i], 304);
    (void)tool::pool_end_release();
    std::vector<uint8_t*> again;
    for (size_t i = 0; i < blocks.size(); i += 2) again.push_back(static_cast<uint8_t*>(tool::pool_allocate(304)));
    size_t ascending = 0;
    for (size_t i = 1; i < again.size(); ++i) ascending += again[i] > again[i - 1];
    EXPECT_GT(ascending, again.size() * 99 / 100);
    for (uint8_t* p : again) tool::pool_free(p, 304);
    for (size_t i = 1; i < blocks.size(); i += 2) tool::pool_free(blocks[i], 304);
  });
  worker.join();
}
