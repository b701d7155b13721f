#include "tool/block_pool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/mman.h>

// Under the address checker with the pools on (a fuzz build that keeps
// them), blocks in the free lists and the unused end of a chunk are
// poisoned, so a use after free is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define VORLIX_POOL_POISONING 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLIX_POOL_POISONING 1
#endif
#endif
#ifdef VORLIX_POOL_POISONING
#include <sanitizer/asan_interface.h>
#endif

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
// Chunks are mapped on their own. A thread's first chunk is small, so a
// thread that makes a few strings stays lean; later ones are large, aligned
// to their size and marked for huge pages where the system offers them: a
// large tree then costs a few page faults and translation misses instead of
// one per 4 KB page.
constexpr size_t first_chunk_size = 256 * 1024;
constexpr size_t chunk_size = 2 * 1024 * 1024;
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

void poison(void* p, size_t size) {
#ifdef VORLIX_POOL_POISONING
  ASAN_POISON_MEMORY_REGION(p, size);
#else
  (void)p;
  (void)size;
#endif
}

void unpoison(void* p, size_t size) {
#ifdef VORLIX_POOL_POISONING
  ASAN_UNPOISON_MEMORY_REGION(p, size);
#else
  (void)p;
  (void)size;
#endif
}

// The link of a free (poisoned) block is read and written only here.
free_block* next_of(free_block* b) {
  unpoison(b, sizeof(free_block));
  free_block* next = b->next;
  poison(b, sizeof(free_block));
  return next;
}

void set_next(free_block* b, free_block* next) {
  unpoison(b, sizeof(free_block));
  b->next = next;
  poison(b, sizeof(free_block));
}

int class_of(size_t size) { return size == 0 ? 0 : int((size - 1) / granule); }
size_t class_size(int c) { return size_t(c + 1) * granule; }

// Lists given up by threads that ended or freed too much; chunks are never
// returned, so their blocks stay valid for whoever takes them next.
struct depot {
  std::mutex lock;
  free_list lists[class_count];
  free_block* chunks = nullptr;  // every chunk, linked through its first block
  size_t mapped = 0;             // bytes of all chunks
};

depot& shared_depot() {
  // Never destroyed: blocks freed during static destruction still find it.
  static depot* d = new depot();
  return *d;
}

void append(free_list& to, free_list& from) {
  if (!from.head) return;
  if (to.head)
    set_next(to.tail, from.head);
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
  bool had_chunk;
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

// A fresh chunk of `size` bytes; null when no memory is left.
char* map_chunk(size_t size) {
  if (size != chunk_size) {
    void* m = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return m == MAP_FAILED ? nullptr : static_cast<char*>(m);
  }
  // Twice the size is mapped, and the parts outside the aligned chunk are
  // given back at once.
  const size_t span = chunk_size * 2;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(m);
  const uintptr_t start = (base + chunk_size - 1) & ~uintptr_t(chunk_size - 1);
  const size_t head = start - base;
  if (head) munmap(m, head);
  if (span - head > chunk_size) munmap(reinterpret_cast<void*>(start + chunk_size), span - head - chunk_size);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), chunk_size, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
  return reinterpret_cast<char*>(start);
}

bool new_chunk(cache& k) {
  const size_t size = k.had_chunk ? chunk_size : first_chunk_size;
  char* mem = map_chunk(size);
  if (!mem) return false;
  k.had_chunk = true;
  depot& d = shared_depot();
  {
    std::lock_guard<std::mutex> guard(d.lock);
    auto* link = reinterpret_cast<free_block*>(mem);
    link->next = d.chunks;
    d.chunks = link;
    d.mapped += size;
  }
  k.bump = mem + granule;
  k.bump_end = mem + size;
  poison(k.bump, size - granule);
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
    k.lists[c].head = next_of(b);
    --k.lists[c].count;
    unpoison(b, class_size(c));
    return b;
  }
  size_t size = class_size(c);
  if (size_t(k.bump_end - k.bump) < size && !new_chunk(k)) return nullptr;
  void* p = k.bump;
  k.bump += size;
  unpoison(p, size);
  return p;
}

constexpr size_t cache_line = 64;
constexpr size_t max_prefetched_size = 512;

void prefetch_block(void* p, int c) {
  size_t size = class_size(c);
  if (size > max_prefetched_size) size = max_prefetched_size;
  auto* at = static_cast<char*>(p);
  for (size_t off = 0; off < size; off += cache_line) __builtin_prefetch(at + off, 1);
}

}  // namespace

void* pool_allocate(size_t size) {
  if (size > max_pooled_size) return std::malloc(size);
  int c = class_of(size);
  free_list& list = local.lists[c];
  if (free_block* b = list.head) {
    list.head = next_of(b);
    --list.count;
    unpoison(b, class_size(c));
    // The next block of this class is rarely in cache (freed blocks are
    // spread over the chunks): start loading it, whole, for the next
    // allocation, which will write all of it.
    if (list.head) prefetch_block(list.head, c);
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
    poison(b, class_size(c));
    append(d.lists[c], one);
    return;
  }
  free_list& list = local.lists[c];
  b->next = list.head;
  poison(b, class_size(c));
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

size_t pool_mapped_bytes() {
  depot& d = shared_depot();
  std::lock_guard<std::mutex> guard(d.lock);
  return d.mapped;
}

size_t pool_idle_bytes() {
  size_t total = size_t(local.bump_end - local.bump);
  for (int c = 0; c < class_count; ++c) total += size_t(local.lists[c].count) * class_size(c);
  return total;
}

#else

void* pool_allocate(size_t size) { return std::malloc(size ? size : 1); }
void* pool_allocate_zeroed(size_t size) { return std::calloc(1, size ? size : 1); }
void pool_free(void* p, size_t) { std::free(p); }
void* pool_reallocate(void* p, size_t, size_t new_size) { return std::realloc(p, new_size ? new_size : 1); }
bool pools_enabled() { return false; }
size_t pool_idle_bytes() { return 0; }
size_t pool_mapped_bytes() { return 0; }

#endif

}  // namespace tool
