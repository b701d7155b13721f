#include "tool/block_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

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
// Chunks are mapped on their own, aligned to their size. A thread's first
// chunk is small, so a thread that makes a few strings stays lean; later
// ones are large, so a system that backs memory with huge pages on its own
// can use them. Chunks are not advised for huge pages: where the system
// compacts memory for advised regions at fault time (the common default),
// a fragmented machine stalled on every new chunk, and parsing a large page
// took six times as long.
constexpr size_t first_chunk_size = 256 * 1024;
constexpr size_t chunk_size = 2 * 1024 * 1024;
// Blocks are cut from one span of a chunk at a time and never cross into
// the next, so a span whose blocks are all free can be told apart and
// handed out afresh (see reclaim_gathered).
constexpr size_t span_size = 64 * 1024;
static_assert(first_chunk_size % span_size == 0 && chunk_size % span_size == 0, "chunks hold whole spans");
static_assert(max_pooled_size / granule <= 64, "a block's granules fit two words of a span's bits");
// A thread that frees far more than it allocates (a release thread) hands
// a list this long over to the shared depot.
constexpr uint32_t flush_count = 1u << 16;
// A release batch looks for free runs only among this many bytes or more;
// fewer go to the lists as they came.
constexpr size_t reclaim_floor = 1024 * 1024;
// The first room a release batch gathers frees into, in entries. The room
// grows as needed and is kept for the thread's next batch: a released tree
// of N blocks keeps 8 N bytes.
constexpr uint32_t first_gather_room = 4096;
// Free blocks that lie together over this many bytes become a region of
// their own.
constexpr size_t min_run = 4096;

struct free_block {
  free_block* next;
};

struct free_list {
  free_block* head;
  free_block* tail;
  uint32_t count;
};

// The first granule of every chunk: the depot's list of chunks.
struct chunk_head {
  chunk_head* next;
  size_t size;
};
static_assert(sizeof(chunk_head) == granule, "a chunk's head fills its first granule");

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

uintptr_t span_of(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t(span_size - 1); }

// A spare run: free bytes that lie together in one span, handed out as a
// new region. Its first bytes link it.
struct spare_run {
  spare_run* next;
  char* end;
};

// Lists given up by threads that ended or freed too much, and spans whose
// blocks were all free; chunks are never returned, so their blocks stay
// valid for whoever takes them next.
struct depot {
  std::mutex lock;
  free_list lists[class_count] = {};
  // Whether lists[c] holds blocks: written under the lock, read without it,
  // so a thread whose list ran dry takes the lock only when there is
  // something to take. A thread that reads a stale "empty" cuts its block
  // from its chunk instead; the depot's blocks wait for the next taker.
  std::atomic<bool> stocked[class_count] = {};
  // Free runs of bytes (spare_run); the same flag scheme.
  spare_run* spare = nullptr;
  std::atomic<bool> spare_stocked = false;
  chunk_head* chunks = nullptr;  // every chunk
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

// Puts [start, end) on the depot's spare list; the caller holds its lock.
void give_run(depot& d, char* start, char* end) {
  poison(start, size_t(end - start));
  auto* r = reinterpret_cast<spare_run*>(start);
  unpoison(r, sizeof(spare_run));
  r->next = d.spare;
  r->end = end;
  poison(r, sizeof(spare_run));
  d.spare = r;
  d.spare_stocked.store(true, std::memory_order_relaxed);
}

// One thread's lists, the span it cuts blocks from (the region) and the
// spans of its newest chunk not yet cut. Trivially destructible, so it
// stays usable after the thread's destructors ran (`closed` then sends
// frees to the depot).
struct cache {
  free_list lists[class_count];
  char* bump;
  char* bump_end;
  char* spans;
  char* spans_end;
  // The region was handed out before (a reclaimed span): its bytes are not
  // the zeroes the system mapped.
  bool bump_dirty;
  bool closed;
  uint32_t chunks;  // mapped by this thread so far
  // Frees of an open release batch (see pool_begin_release): each block's
  // address with its class in the top byte, in the order they came.
  uint32_t batch_depth;
  uint32_t gathered_count;
  uint32_t gathered_room;
  uint64_t* gathered;
  size_t gathered_bytes;
};

thread_local constinit cache local{};

void push(cache& k, int c, free_block* b);
void list_gathered(cache& k);

// Gives the region's uncut bytes to the lists, as blocks of the largest
// class and one for the rest.
void release_region(cache& k) {
  while (k.bump_end - k.bump >= ptrdiff_t(granule)) {
    size_t n = size_t(k.bump_end - k.bump);
    if (n > max_pooled_size) n = max_pooled_size;
    auto* b = reinterpret_cast<free_block*>(k.bump);
    k.bump += n;
    unpoison(b, n);
    push(k, class_of(n), b);
  }
  k.bump = k.bump_end = nullptr;
}

// Hands the thread's lists and unused spans to the depot when the thread
// ends.
struct cache_closer {
  bool armed = false;
  ~cache_closer() {
    list_gathered(local);
    std::free(local.gathered);
    local.gathered = nullptr;
    local.gathered_room = 0;
    local.batch_depth = 0;
    release_region(local);
    depot& d = shared_depot();
    std::lock_guard<std::mutex> guard(d.lock);
    for (; local.spans < local.spans_end; local.spans += span_size) give_run(d, local.spans, local.spans + span_size);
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

// A fresh chunk of `size` bytes aligned to its size; null when no memory
// is left. Twice the size is mapped, and the parts outside the aligned
// chunk are given back at once.
char* map_chunk(size_t size) {
  const size_t span = size * 2;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(m);
  const uintptr_t start = (base + size - 1) & ~uintptr_t(size - 1);
  const size_t head = start - base;
  if (head) munmap(m, head);
  if (span - head > size) munmap(reinterpret_cast<void*>(start + size), span - head - size);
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
    auto* head = reinterpret_cast<chunk_head*>(mem);
    head->next = d.chunks;
    head->size = size;
    d.chunks = head;
    d.mapped += size;
  }
  poison(mem + granule, size - granule);
  k.bump = mem + granule;
  k.bump_end = mem + span_size;
  k.bump_dirty = false;
  k.spans = mem + span_size;
  k.spans_end = mem + size;
  return true;
}

// Moves the thread on to a new region: a spare span, else the next span of
// its chunk, else a new chunk. False when no memory is left.
bool next_region(cache& k) {
  release_region(k);
  depot& d = shared_depot();
  if (d.spare_stocked.load(std::memory_order_relaxed)) {
    std::lock_guard<std::mutex> guard(d.lock);
    if (spare_run* r = d.spare) {
      unpoison(r, sizeof(spare_run));
      d.spare = r->next;
      k.bump_end = r->end;
      poison(r, sizeof(spare_run));
      if (!d.spare) d.spare_stocked.store(false, std::memory_order_relaxed);
      k.bump = reinterpret_cast<char*>(r);
      k.bump_dirty = true;
      return true;
    }
  }
  if (k.spans < k.spans_end) {
    k.bump = k.spans;
    k.bump_end = k.spans + span_size;
    k.bump_dirty = false;
    k.spans += span_size;
    return true;
  }
  return new_chunk(k);
}

// Takes a block of class `c` when the list is empty and the region could
// not give one at once: from the depot, then the region, then a new
// region; on a closed thread from the C heap. `dirty` tells whether the
// block may hold old bytes.
[[gnu::noinline]] void* refill(int c, bool& dirty) {
  cache& k = local;
  dirty = true;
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
  if (size_t(k.bump_end - k.bump) < size && !next_region(k)) return nullptr;
  void* p = k.bump;
  k.bump += size;
  unpoison(p, size);
  dirty = k.bump_dirty;
  return p;
}

// Takes a block of class `c` from elsewhere than the region (see take);
// a zeroed request clears a block that may hold old bytes.
template <bool zeroed>
[[gnu::noinline]] void* allocate_slow(int c) {
  bool dirty;
  void* p = refill(c, dirty);
  if (zeroed && p && dirty) std::memset(p, 0, class_size(c));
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

[[gnu::always_inline]] inline void push(cache& k, int c, free_block* b) {
  // On a closed thread the push still happens: the flush it triggers sends
  // the block to the depot (a block of the heap fallback joins the pools
  // from here on).
  free_list& list = k.lists[c];
  b->next = list.head;
  poison(b, class_size(c));
  if (!list.head) list.tail = b;
  list.head = b;
  if (__builtin_expect(++list.count >= flush_count, 0)) flush_list(c);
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
// waits in the depot and the region has room, so the block is cut from it
// here. (A thread with a region has its closer armed.) A region cut from a
// new chunk holds the zeroes the system mapped, so its blocks need no
// clearing; a reclaimed span's do.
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
      if (zeroed && k.bump_dirty) std::memset(p, 0, size);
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

size_t list_bytes(const cache& k) {
  size_t total = 0;
  for (int c = 0; c < class_count; ++c) total += size_t(k.lists[c].count) * class_size(c);
  return total;
}

// Spans of every chunk, found by address (an open-addressed table of their
// numbers), with the free blocks gathered in each: their bytes, a bit per
// free granule and a bit per block start.
class span_table {
 public:
  static constexpr int32_t granules = int32_t(span_size / granule);
  static constexpr int32_t words = granules / 64;

  // Throws std::bad_alloc when no memory is left; add_free and mark_free
  // then throw nothing.
  explicit span_table(const chunk_head* chunks) {
    size_t spans = 0;
    for (const chunk_head* h = chunks; h; h = h->next) spans += h->size / span_size;
    size_t slots = 16;
    while (slots < spans * 2) slots *= 2;
    mask_ = slots - 1;
    slot_spans_.assign(slots, 0);
    slot_ids_.assign(slots, -1);
    bases_.reserve(spans);
    capacity_.reserve(spans);
    for (const chunk_head* h = chunks; h; h = h->next) {
      const uintptr_t base = reinterpret_cast<uintptr_t>(h);
      for (size_t off = 0; off < h->size; off += span_size) {
        const size_t i = slot(base + off);
        slot_spans_[i] = base + off;
        slot_ids_[i] = int32_t(bases_.size());
        bases_.push_back(base + off);
        capacity_.push_back(uint32_t(off == 0 ? span_size - granule : span_size));
      }
    }
    free_.assign(spans, 0);
    bit_words_.assign(spans, -1);
    touched_.reserve(spans);
    bits_.reserve(spans * 2 * words);
  }
  int32_t count() const { return int32_t(bases_.size()); }
  // The spans that add_free reached, in the order it reached them.
  const std::vector<int32_t>& touched() const { return touched_; }
  // The span holding `p`, or -1 for an address in no chunk (a block of the
  // C heap that joined the pools).
  int32_t find(const void* p) const {
    const uintptr_t span = span_of(p);
    const size_t i = slot(span);
    return slot_spans_[i] == span ? slot_ids_[i] : -1;
  }
  // Counts a free block of the span.
  void add_free(int32_t id, size_t size) {
    if (free_[size_t(id)] == 0) touched_.push_back(id);  // within the room reserved
    free_[size_t(id)] += uint32_t(size);
  }
  // Marks a free block of a span that is not all free: its granules and
  // its start.
  void mark_free(int32_t id, const void* block, size_t size) {
    if (bit_words_[size_t(id)] < 0) {
      // Within the room reserved: no allocation.
      bit_words_[size_t(id)] = int32_t(bits_.size());
      bits_.resize(bits_.size() + 2 * words, 0);
    }
    // A block covers at most 64 granules, so at most two words.
    const int32_t from = granule_of(id, block);
    const int32_t n = int32_t(size / granule), bit = from % 64;
    uint64_t* word = free_bits(id) + from / 64;
    const uint64_t ones = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
    word[0] |= ones << bit;
    if (bit + n > 64) word[1] |= ones >> (64 - bit);
    start_bits(id)[from / 64] |= uint64_t(1) << bit;
  }
  bool all_free(int32_t id) const { return free_[size_t(id)] == capacity_[size_t(id)]; }
  // Calls `take(start, end)` for each run of free granules of at least
  // `min_bytes` in a marked span, and unmarks it.
  template <typename F>
  void take_runs(int32_t id, size_t min_bytes, F&& take) {
    uint64_t* bits = free_bits(id);
    for (int32_t at = next(bits, 0, true); at < granules;) {
      const int32_t end = next(bits, at, false);
      if (size_t(end - at) * granule >= min_bytes) {
        take(start_of(id) + size_t(at) * granule, start_of(id) + size_t(end) * granule);
        mark(bits, at, end, false);
      }
      at = end < granules ? next(bits, end, true) : granules;
    }
  }
  // Calls `each(block, size)` for each free block still marked in a marked
  // span, in address order.
  template <typename F>
  void each_marked(int32_t id, F&& each) {
    const uint64_t* bits = free_bits(id);
    const uint64_t* starts = start_bits(id);
    for (int32_t at = next(bits, 0, true); at < granules;) {
      const int32_t end = next(bits, at, false);
      // The run holds whole blocks, each from its start bit to the next.
      for (int32_t b = at; b < end;) {
        const int32_t after = std::min(end, next(starts, b + 1, true));
        each(start_of(id) + size_t(b) * granule, size_t(after - b) * granule);
        b = after;
      }
      at = end < granules ? next(bits, end, true) : granules;
    }
  }
  char* start_of(int32_t id) const { return reinterpret_cast<char*>(bases_[size_t(id)]); }
  char* end(int32_t id) const { return start_of(id) + span_size; }
  // Where the span's usable bytes start: a chunk's first span holds the
  // chunk's head.
  char* usable_start(int32_t id) const {
    return start_of(id) + (capacity_[size_t(id)] == span_size ? 0 : granule);
  }

 private:
  uint64_t* free_bits(int32_t id) { return &bits_[size_t(bit_words_[size_t(id)])]; }
  uint64_t* start_bits(int32_t id) { return &bits_[size_t(bit_words_[size_t(id)]) + words]; }
  int32_t granule_of(int32_t id, const void* p) const {
    return int32_t((reinterpret_cast<uintptr_t>(p) - bases_[size_t(id)]) / granule);
  }
  // Sets or clears the bits of granules [from, to).
  static void mark(uint64_t* bits, int32_t from, int32_t to, bool set) {
    while (from < to) {
      const int32_t n = std::min(to - from, 64 - from % 64);
      const uint64_t m = (n == 64 ? ~uint64_t(0) : ((uint64_t(1) << n) - 1)) << (from % 64);
      if (set)
        bits[from / 64] |= m;
      else
        bits[from / 64] &= ~m;
      from += n;
    }
  }
  // The first granule from `at` whose bit is `set`; `granules` when none.
  static int32_t next(const uint64_t* bits, int32_t at, bool set) {
    for (int32_t w = at / 64; w < words; ++w) {
      uint64_t x = set ? bits[w] : ~bits[w];
      if (w == at / 64) x &= ~uint64_t(0) << (at % 64);
      if (x) return w * 64 + __builtin_ctzll(x);
    }
    return granules;
  }
  // The slot holding `span`, or the empty one where it would go.
  size_t slot(uintptr_t span) const {
    size_t i = size_t((span / span_size) * 0x9E3779B97F4A7C15ull >> 20) & mask_;
    while (slot_spans_[i] != 0 && slot_spans_[i] != span) i = (i + 1) & mask_;
    return i;
  }
  size_t mask_ = 0;
  std::vector<uintptr_t> slot_spans_;
  std::vector<int32_t> slot_ids_;
  std::vector<uintptr_t> bases_;
  std::vector<uint32_t> capacity_;
  std::vector<uint32_t> free_;
  // Where each span's two bitmaps (free granules, then block starts) lie in
  // bits_; -1 until add_free reaches the span.
  std::vector<int32_t> bit_words_;
  std::vector<uint64_t> bits_;
  std::vector<int32_t> touched_;
};

// A gathered free: the block's address, its class in the top byte.
constexpr int gathered_class_shift = 56;

uint64_t gathered_entry(const free_block* b, int c) {
  return uint64_t(reinterpret_cast<uintptr_t>(b)) | (uint64_t(c) << gathered_class_shift);
}
free_block* gathered_block(uint64_t e) {
  return reinterpret_cast<free_block*>(uintptr_t(e & ((uint64_t(1) << gathered_class_shift) - 1)));
}
int gathered_class(uint64_t e) { return int(e >> gathered_class_shift); }

// More room for gathered frees; false, the room as it was, when no memory
// is left.
bool grow_gathered(cache& k) {
  const uint32_t room = k.gathered_room ? k.gathered_room * 2 : first_gather_room;
  if (room <= k.gathered_room) return false;
  void* p = std::realloc(k.gathered, size_t(room) * sizeof(uint64_t));
  if (!p) return false;
  k.gathered = static_cast<uint64_t*>(p);
  k.gathered_room = room;
  return true;
}

[[gnu::noinline]] void gather_slow(cache& k, int c, free_block* b) {
  if ((reinterpret_cast<uintptr_t>(b) >> gathered_class_shift) == 0 &&
      (k.gathered_count < k.gathered_room || grow_gathered(k))) {
    poison(b, class_size(c));
    k.gathered[k.gathered_count++] = gathered_entry(b, c);
    k.gathered_bytes += class_size(c);
    return;
  }
  // No room to note it (or an address the entry cannot hold): the block is
  // listed at once, and may be handed out again before the batch ends.
  push(k, c, b);
}

// A block freed inside a release batch is noted, not written: a released
// tree's blocks need not come into cache to be freed.
[[gnu::always_inline]] inline void gather(cache& k, int c, free_block* b) {
  if (__builtin_expect(
          k.gathered_count < k.gathered_room && (reinterpret_cast<uintptr_t>(b) >> gathered_class_shift) == 0, 1)) {
    poison(b, class_size(c));
    k.gathered[k.gathered_count++] = gathered_entry(b, c);
    k.gathered_bytes += class_size(c);
    return;
  }
  gather_slow(k, c, b);
}

// Lists the gathered blocks, the last one at each list's head.
void list_gathered(cache& k) {
  for (uint32_t i = 0; i < k.gathered_count; ++i) {
    free_block* b = gathered_block(k.gathered[i]);
    const int c = gathered_class(k.gathered[i]);
    unpoison(b, class_size(c));
    push(k, c, b);
  }
  k.gathered_count = 0;
  k.gathered_bytes = 0;
}

// Calls `each(entry, block, span)` for each gathered entry in order, with
// the index of the span holding the block (-1 outside every chunk), looked
// up once for each run of entries in one span. `each` may overwrite
// entries it has been given.
template <typename F>
void each_gathered(cache& k, const span_table& spans, F&& each) {
  uintptr_t last_span = 0;
  int32_t last_id = -1;
  for (uint32_t i = 0; i < k.gathered_count; ++i) {
    const uint64_t e = k.gathered[i];
    const free_block* b = gathered_block(e);
    if (span_of(b) != last_span) {
      last_span = span_of(b);
      last_id = spans.find(b);
    }
    each(e, b, last_id);
  }
}

// Finds the gathered blocks that lie together: spans whose blocks were all
// gathered, and runs of adjacent gathered blocks. They become spare runs;
// the entries left are the blocks that stay, highest address first, so that
// listing them puts each list in address order. Blocks never cross a
// span's end, and a span's bytes not yet cut are in no list, so a span
// whose gathered blocks add up to all it can hold has none in use, on any
// thread. True when runs were found; when no memory was left to look with,
// the entries stay as they were.
bool reclaim_gathered(cache& k) {
  depot& d = shared_depot();
  const chunk_head* chunks;
  {
    // Chunks are only ever put in front, and their heads are not written
    // again, so the list from this head can be read without the lock.
    std::lock_guard<std::mutex> guard(d.lock);
    chunks = d.chunks;
  }
  std::optional<span_table> table;
  std::vector<int32_t> order;
  try {
    table.emplace(chunks);
    order.reserve(size_t(table->count()));
  } catch (const std::bad_alloc&) {
    // This runs in destructors: a failed allocation must not end the program.
    return false;
  }
  span_table& spans = *table;
  // The depot's blocks (lists that ended threads gave up) move to the
  // thread's lists: a span whose blocks are free partly here and partly
  // there is whole only counted together, and the depot's blocks would
  // otherwise be handed out before the runs found.
  {
    std::lock_guard<std::mutex> guard(d.lock);
    for (int c = 0; c < class_count; ++c) {
      if (!d.lists[c].head) continue;
      append(k.lists[c], d.lists[c]);
      d.stocked[c].store(false, std::memory_order_relaxed);
    }
  }
  // The thread's listed blocks join the gathered ones (what was freed
  // outside the batch, such as a page's layout records before its tree),
  // so that they too are cut afresh or put in address order. A list that
  // finds no room left stays listed from where the room ran out.
  for (int c = 0; c < class_count; ++c) {
    free_list& list = k.lists[c];
    while (free_block* b = list.head) {
      if ((reinterpret_cast<uintptr_t>(b) >> gathered_class_shift) != 0 ||
          (k.gathered_count == k.gathered_room && !grow_gathered(k)))
        break;
      list.head = next_of(b);
      --list.count;
      k.gathered[k.gathered_count++] = gathered_entry(b, c);
    }
    if (!list.head) list = free_list{};
  }
  // The free bytes of each span first: most spans of a released tree are
  // all free and need no closer look.
  each_gathered(k, spans, [&](uint64_t e, const free_block*, int32_t id) {
    if (id >= 0) spans.add_free(id, class_size(gathered_class(e)));
  });
  // Then the blocks of the other spans are marked; those outside every
  // chunk stay, at the front of the entries.
  uint32_t kept = 0;
  int32_t whole_id = -2;
  bool whole = false;
  each_gathered(k, spans, [&](uint64_t e, const free_block* b, int32_t id) {
    if (id != whole_id) {
      whole_id = id;
      whole = id >= 0 && spans.all_free(id);
    }
    if (whole) return;
    if (id >= 0)
      spans.mark_free(id, b, class_size(gathered_class(e)));
    else
      k.gathered[kept++] = e;
  });
  bool any = false;
  {
    std::lock_guard<std::mutex> guard(d.lock);
    for (const int32_t s : spans.touched()) {
      if (spans.all_free(s)) {
        give_run(d, spans.usable_start(s), spans.end(s));
        any = true;
      } else {
        spans.take_runs(s, min_run, [&](char* start, char* end) {
          give_run(d, start, end);
          any = true;
        });
        order.push_back(s);
      }
    }
  }
  // The blocks left in the spans, highest address first.
  std::sort(order.begin(), order.end(),
            [&](int32_t a, int32_t b) { return spans.start_of(a) > spans.start_of(b); });
  for (const int32_t s : order) {
    const uint32_t first = kept;
    spans.each_marked(s, [&](char* block, size_t size) {
      k.gathered[kept++] = gathered_entry(reinterpret_cast<free_block*>(block), class_of(size));
    });
    std::reverse(k.gathered + first, k.gathered + kept);
  }
  k.gathered_count = kept;
  return any;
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
  cache& k = local;
  if (k.batch_depth != 0)
    gather(k, c, static_cast<free_block*>(p));
  else
    push(k, c, static_cast<free_block*>(p));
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

void pool_begin_release() {
  cache& k = local;
  if (!k.closed) ++k.batch_depth;
}

bool pool_end_release() {
  cache& k = local;
  if (k.batch_depth == 0 || --k.batch_depth != 0) return false;
  const bool any = k.gathered_bytes >= reclaim_floor && reclaim_gathered(k);
  list_gathered(k);
  return any;
}

bool pools_enabled() { return true; }

size_t pool_mapped_bytes() {
  depot& d = shared_depot();
  std::lock_guard<std::mutex> guard(d.lock);
  return d.mapped;
}

size_t pool_idle_bytes() {
  size_t total = size_t(local.bump_end - local.bump) + size_t(local.spans_end - local.spans);
  if (local.closed) return total;  // the lists went to the depot
  return total + list_bytes(local) + local.gathered_bytes;
}

#else

void* pool_allocate(size_t size) { return std::malloc(size ? size : 1); }
void* pool_allocate_zeroed(size_t size) { return std::calloc(1, size ? size : 1); }
void pool_free(void* p, size_t) { std::free(p); }
void* pool_reallocate(void* p, size_t, size_t new_size) { return std::realloc(p, new_size ? new_size : 1); }
void pool_begin_release() {}
bool pool_end_release() { return false; }
bool pools_enabled() { return false; }
size_t pool_idle_bytes() { return 0; }
size_t pool_mapped_bytes() { return 0; }

#endif

}  // namespace tool
