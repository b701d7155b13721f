#include "tool/block_pool.h"

#include <atomic>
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
// thread that makes a few strings stays lean; later ones are large and
// aligned to their size, so a system that backs memory with huge pages on
// its own can use them. Chunks are not advised for huge pages: where the
// system compacts memory for advised regions at fault time (the common
// default), a fragmented machine stalled on every new chunk, and parsing a
// large page took six times as long.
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
  free_list lists[class_count] = {};
  // Whether lists[c] holds blocks: written under the lock, read without it,
  // so a thread whose list ran dry takes the lock only when there is
  // something to take. A thread that reads a stale "empty" cuts its block
  // from its chunk instead; the depot's blocks wait for the next taker.
  std::atomic<bool> stocked[class_count] = {};
  free_block* chunks = nullptr;  // every chunk, linked through its first block
  size_t mapped = 0;             // bytes of all chunks
};

// Constant-initialised, so reaching it needs no guard, and never destroyed:
// blocks freed during static destruction still find it.
union depot_storage {
  depot value;
  constexpr depot_storage() : value() {}
  ~depot_storage() {}
};
constinit depot_storage the_depot;

depot& shared_depot() { return the_depot.value; }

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

// Hands a list of class `c` to the depot; the caller holds its lock.
void give_to_depot(depot& d, int c, free_list& from) {
  if (!from.head) return;
  append(d.lists[c], from);
  d.stocked[c].store(true, std::memory_order_relaxed);
}

// One thread's lists and its current chunk. Trivially destructible, so it
// stays usable after the thread's destructors ran (`closed` then sends
// frees to the depot).
struct cache {
  free_list lists[class_count];
  char* bump;
  char* bump_end;
  bool closed;
  uint32_t chunks;  // mapped by this thread so far
};

thread_local constinit cache local{};

// Hands the thread's lists to the depot when the thread ends.
struct cache_closer {
  bool armed = false;
  ~cache_closer() {
    depot& d = shared_depot();
    std::lock_guard<std::mutex> guard(d.lock);
    for (int c = 0; c < class_count; ++c) {
      give_to_depot(d, c, local.lists[c]);
      // Every later free reaches the flush count at once, so the block goes
      // straight to the depot.
      local.lists[c].count = flush_count - 1;
    }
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
  return reinterpret_cast<char*>(start);
}

bool new_chunk(cache& k) {
  const size_t size = k.chunks ? chunk_size : first_chunk_size;
  char* mem = map_chunk(size);
  if (!mem) return false;
#ifdef MADV_POPULATE_WRITE
  // A large chunk goes to a thread that allocates a lot and is handed out
  // from its start, so all of it is written soon: its pages are made in one
  // call instead of one fault per page (a million-node tree touches a
  // gigabyte). The first, small chunk stays unpopulated, so a thread that
  // makes a few strings stays lean. Where the system cannot populate, the
  // pages come by faults as before.
  if (size == chunk_size) (void)madvise(mem, size, MADV_POPULATE_WRITE);
#endif
  ++k.chunks;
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

// Takes a block of class `c` when the list is empty and the chunk could
// not give one at once: from the depot, then the current chunk, then a new
// chunk; on a closed thread from the C heap.
[[gnu::noinline]] void* refill(int c) {
  cache& k = local;
  if (k.closed) return std::malloc(class_size(c));
  if (!closer.armed) closer.armed = true;  // registers the thread's closer
  depot& d = shared_depot();
  if (d.stocked[c].load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> guard(d.lock);
    append(k.lists[c], d.lists[c]);
    d.stocked[c].store(false, std::memory_order_relaxed);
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

// Takes a block of class `c` from elsewhere than the chunk's unused end
// (see take): the block may have been used, so a zeroed request clears it.
template <bool zeroed>
[[gnu::noinline]] void* allocate_slow(int c) {
  void* p = refill(c);
  if (zeroed && p) std::memset(p, 0, class_size(c));
  return p;
}

// The list of class `c` reached the flush count: on an open thread it goes
// to the depot whole; on a closed thread (whose counts the closer set one
// short of it) it holds just the block freed now, which goes the same way.
[[gnu::noinline]] void flush_list(int c) {
  free_list& list = local.lists[c];
  const bool closed = local.closed;
  if (closed) list.count = 1;
  depot& d = shared_depot();
  std::lock_guard<std::mutex> guard(d.lock);
  give_to_depot(d, c, list);
  if (closed) list.count = flush_count - 1;
}

// The first cache lines of the next free block: two, four above 128
// bytes, eight above 384. Freed blocks are spread over the chunks, so the
// next allocation, which writes its block, would otherwise wait on memory
// (and a reference count changed just after a large block is zeroed waits
// for all of its stores). Fixed steps keep the fast path free of a loop.
// Inlined early: the compiler takes a function that only prefetches for
// one without effects and drops its calls.
[[gnu::always_inline]] inline void prefetch_next(const free_block* next, int c) {
  const char* at = reinterpret_cast<const char*>(next);
  __builtin_prefetch(at, 1);
  __builtin_prefetch(at + 64, 1);
  if (c >= 8) {
    __builtin_prefetch(at + 128, 1);
    __builtin_prefetch(at + 192, 1);
  }
  if (c >= 24) {
    __builtin_prefetch(at + 256, 1);
    __builtin_prefetch(at + 320, 1);
    __builtin_prefetch(at + 384, 1);
    __builtin_prefetch(at + 448, 1);
  }
}

// The fast path: a pop from the thread's list of class `c`; a zeroed
// request clears the first `size` bytes of a reused block. When the list
// is empty, the usual case is a thread building something new: nothing
// waits in the depot and the chunk has room, so the block is cut from it
// here. (A chunk with room was mapped by this thread, whose closer is then
// armed.) The chunk's unused end was never handed out: its bytes are still
// the zeroes the system mapped, so such a block needs no clearing.
template <bool zeroed>
[[gnu::always_inline]] inline void* take(int c, size_t size) {
  cache& k = local;
  free_list& list = k.lists[c];
  free_block* b = list.head;
  if (__builtin_expect(b == nullptr, 0)) {
    const size_t block = class_size(c);
    if (size_t(k.bump_end - k.bump) >= block && !shared_depot().stocked[c].load(std::memory_order_relaxed) &&
        !k.closed) {
      void* p = k.bump;
      k.bump += block;
      unpoison(p, block);
      return p;
    }
    return allocate_slow<zeroed>(c);
  }
  free_block* next = next_of(b);
  list.head = next;
  --list.count;
  unpoison(b, class_size(c));
  if (next) prefetch_next(next, c);
  if (zeroed) std::memset(b, 0, size);
  return b;
}

// Class of a pooled size; a size of 0 takes the smallest class. Sizes
// above max_pooled_size have no class.
[[gnu::always_inline]] inline bool pooled_class(size_t size, int& c) {
  if (__builtin_expect(size - 1 >= max_pooled_size, 0)) {
    if (size != 0) return false;
    size = 1;
  }
  c = int((size - 1) / granule);
  return true;
}

}  // namespace

void* pool_allocate(size_t size) {
  int c;
  if (!pooled_class(size, c)) return std::malloc(size);
  return take<false>(c, size);
}

void* pool_allocate_zeroed(size_t size) {
  int c;
  if (!pooled_class(size, c)) return std::calloc(1, size);
  return take<true>(c, size);
}

void pool_free(void* p, size_t size) {
  if (!p) return;
  int c;
  if (!pooled_class(size, c)) {
    std::free(p);
    return;
  }
  // On a closed thread the push still happens: the flush it triggers sends
  // the block to the depot (a block of the heap fallback joins the pools
  // from here on).
  free_list& list = local.lists[c];
  auto* b = static_cast<free_block*>(p);
  b->next = list.head;
  poison(b, class_size(c));
  if (!list.head) list.tail = b;
  list.head = b;
  if (__builtin_expect(++list.count >= flush_count, 0)) flush_list(c);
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
  if (local.closed) return total;  // the lists went to the depot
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
