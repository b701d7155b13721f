#include "tool/block_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

// The build sets VORLIX_POOLS=0 for sanitizer runs, which must see every
// block on its own.
#ifndef VORLIX_POOLS
#define VORLIX_POOLS 1
#endif

namespace tool {

#if VORLIX_POOLS

namespace {

constexpr size_t granule = 16;
constexpr int class_count = int(max_pooled_size / granule);
constexpr size_t chunk_size = 256 * 1024;
// A thread that frees far more than it allocates (a release thread) hands
// a list this long over to the shared depot.
constexpr uint32_t flush_count = 1u << 16;

struct free_block {
  free_block* next;
};

struct free_list {
  free_block* head;
  free_block* tail;
  uint32_t count;
};

int class_of(size_t size) { return size == 0 ? 0 : int((size - 1) / granule); }
size_t class_size(int c) { return size_t(c + 1) * granule; }

// Lists given up by threads that ended or freed too much; chunks are never
// returned, so their blocks stay valid for whoever takes them next.
struct depot {
  std::mutex lock;
  free_list lists[class_count];
  free_block* chunks = nullptr;  // every chunk, linked through its first block
};

depot& shared_depot() {
  // Never destroyed: blocks freed during static destruction still find it.
  static depot* d = new depot();
  return *d;
}

void append(free_list& to, free_list& from) {
  if (!from.head) return;
  if (to.head)
    to.tail->next = from.head;
  else
    to.head = from.head;
  to.tail = from.tail;
  to.count += from.count;
  from = free_list{};
}

// One thread's lists and its current chunk. Trivially destructible, so it
// stays usable after the thread's destructors ran (`closed` then sends
// frees to the depot).
struct cache {
  free_list lists[class_count];
  char* bump;
  char* bump_end;
  bool closed;
};

thread_local constinit cache local{};

// Hands the thread's lists to the depot when the thread ends.
struct cache_closer {
  bool armed = false;
  ~cache_closer() {
    depot& d = shared_depot();
    std::lock_guard<std::mutex> guard(d.lock);
    for (int c = 0; c < class_count; ++c) append(d.lists[c], local.lists[c]);
    local.closed = true;
  }
};

thread_local cache_closer closer;

bool new_chunk(cache& k) {
  char* mem = static_cast<char*>(std::malloc(chunk_size));
  if (!mem) return false;
  depot& d = shared_depot();
  {
    std::lock_guard<std::mutex> guard(d.lock);
    auto* link = reinterpret_cast<free_block*>(mem);
    link->next = d.chunks;
    d.chunks = link;
  }
  k.bump = mem + granule;
  k.bump_end = mem + chunk_size;
  return true;
}

void* refill(cache& k, int c) {
  if (!closer.armed) closer.armed = true;  // registers the thread's closer
  depot& d = shared_depot();
  {
    std::lock_guard<std::mutex> guard(d.lock);
    if (d.lists[c].head) append(k.lists[c], d.lists[c]);
  }
  if (free_block* b = k.lists[c].head) {
    k.lists[c].head = b->next;
    --k.lists[c].count;
    return b;
  }
  size_t size = class_size(c);
  if (size_t(k.bump_end - k.bump) < size && !new_chunk(k)) return nullptr;
  void* p = k.bump;
  k.bump += size;
  return p;
}

}  // namespace

void* pool_allocate(size_t size) {
  if (size > max_pooled_size) return std::malloc(size);
  int c = class_of(size);
  free_list& list = local.lists[c];
  if (free_block* b = list.head) {
    list.head = b->next;
    --list.count;
    return b;
  }
  if (local.closed) return std::malloc(class_size(c));
  return refill(local, c);
}

void* pool_allocate_zeroed(size_t size) {
  if (size > max_pooled_size) return std::calloc(1, size);
  void* p = pool_allocate(size);
  if (p) std::memset(p, 0, size);
  return p;
}

void pool_free(void* p, size_t size) {
  if (!p) return;
  if (size > max_pooled_size) {
    std::free(p);
    return;
  }
  int c = class_of(size);
  auto* b = static_cast<free_block*>(p);
  if (local.closed) {
    // After the thread's pools closed: straight to the depot (a block of
    // the heap fallback above joins the pools from here on).
    depot& d = shared_depot();
    std::lock_guard<std::mutex> guard(d.lock);
    free_list one{b, b, 1};
    b->next = nullptr;
    append(d.lists[c], one);
    return;
  }
  free_list& list = local.lists[c];
  b->next = list.head;
  if (!list.head) list.tail = b;
  list.head = b;
  if (++list.count >= flush_count) {
    depot& d = shared_depot();
    std::lock_guard<std::mutex> guard(d.lock);
    append(d.lists[c], list);
  }
}

void* pool_reallocate(void* p, size_t old_size, size_t new_size) {
  if (!p) return pool_allocate(new_size);
  if (old_size > max_pooled_size && new_size > max_pooled_size) return std::realloc(p, new_size);
  if (class_of(old_size) == class_of(new_size) && old_size <= max_pooled_size && new_size <= max_pooled_size)
    return p;
  void* q = pool_allocate(new_size);
  if (!q) return nullptr;
  std::memcpy(q, p, old_size < new_size ? old_size : new_size);
  pool_free(p, old_size);
  return q;
}

bool pools_enabled() { return true; }

#else

void* pool_allocate(size_t size) { return std::malloc(size ? size : 1); }
void* pool_allocate_zeroed(size_t size) { return std::calloc(1, size ? size : 1); }
void pool_free(void* p, size_t) { std::free(p); }
void* pool_reallocate(void* p, size_t, size_t new_size) { return std::realloc(p, new_size ? new_size : 1); }
bool pools_enabled() { return false; }

#endif

}  // namespace tool
