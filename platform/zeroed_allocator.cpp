#include "platform/zeroed_allocator.h"

#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VORLIX_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VORLIX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VORLIX_POISON(p, n) ((void)(p), (void)(n))
#define VORLIX_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace platform {

namespace {

// Blocks below this size come from calloc each time; above it a block
// given back is kept for the next request of the same size. At most
// `max_kept` blocks and `max_kept_bytes` stay, newest first.
constexpr size_t min_kept_size = 64 * 1024;
constexpr int max_kept = 4;
constexpr size_t max_kept_bytes = size_t(48) << 20;

struct kept_blocks {
  std::mutex lock;
  void* block[max_kept] = {};
  size_t size[max_kept] = {};
  int count = 0;
  size_t bytes = 0;
};

kept_blocks& kept() {
  static auto* k = new kept_blocks;  // outlives every static buffer's release
  return *k;
}

}  // namespace

namespace {

// A kept block of exactly `bytes`, taken out of the keep; null when none.
void* take_kept_block(size_t bytes) {
  if (bytes < min_kept_size) return nullptr;
  kept_blocks& k = kept();
  void* found = nullptr;
  {
    std::lock_guard guard(k.lock);
    for (int i = k.count - 1; i >= 0; --i) {
      if (k.size[i] != bytes) continue;
      found = k.block[i];
      k.bytes -= bytes;
      for (int j = i; j + 1 < k.count; ++j) {
        k.block[j] = k.block[j + 1];
        k.size[j] = k.size[j + 1];
      }
      --k.count;
      break;
    }
  }
  if (found) VORLIX_UNPOISON(found, bytes);
  return found;
}

}  // namespace

void* allocate_zeroed_block(size_t bytes) {
  if (void* found = take_kept_block(bytes)) return std::memset(found, 0, bytes);
  return std::calloc(bytes ? bytes : 1, 1);
}

void* allocate_block(size_t bytes) {
  if (void* found = take_kept_block(bytes)) return found;
  return std::malloc(bytes ? bytes : 1);
}

void free_zeroed_block(void* block, size_t bytes) {
  if (!block) return;
  if (bytes < min_kept_size || bytes > max_kept_bytes) {
    std::free(block);
    return;
  }
  kept_blocks& k = kept();
  void* evicted[max_kept] = {};
  int evicted_count = 0;
  {
    std::lock_guard guard(k.lock);
    // The oldest go first to make room.
    int drop = 0;
    size_t left = k.bytes;
    while (drop < k.count && (k.count - drop == max_kept || left + bytes > max_kept_bytes)) {
      VORLIX_UNPOISON(k.block[drop], k.size[drop]);
      evicted[evicted_count++] = k.block[drop];
      left -= k.size[drop];
      ++drop;
    }
    for (int j = drop; j < k.count; ++j) {
      k.block[j - drop] = k.block[j];
      k.size[j - drop] = k.size[j];
    }
    k.count -= drop;
    k.bytes = left + bytes;
    // A kept block is out of use: the address sanitizer reports any touch
    // of it as it would a freed one.
    VORLIX_POISON(block, bytes);
    k.block[k.count] = block;
    k.size[k.count] = bytes;
    ++k.count;
  }
  for (int i = 0; i < evicted_count; ++i) std::free(evicted[i]);
}

void release_kept_blocks() {
  kept_blocks& k = kept();
  std::lock_guard guard(k.lock);
  for (int i = 0; i < k.count; ++i) {
    VORLIX_UNPOISON(k.block[i], k.size[i]);
    std::free(k.block[i]);
  }
  k.count = 0;
  k.bytes = 0;
}

size_t kept_block_bytes() {
  kept_blocks& k = kept();
  std::lock_guard guard(k.lock);
  return k.bytes;
}

}  // namespace platform
