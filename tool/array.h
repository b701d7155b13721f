#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "tool/block_pool.h"
#include "tool/slice.h"

namespace tool {

// The engine's growable vector: one pointer to a counted block {refcount,
// length, capacity, items}, null while the array was never used. Copying an
// array copies its elements and never shares the block; the count only lets
// byte values share one buffer. Places past the length are kept zeroed, and
// byte and character arrays keep one zeroed spare element past the
// capacity, so their contents are always followed by a 0.
template <typename T>
class array {
 public:
  struct block {
    std::atomic<int32_t> refcount;
    int32_t length;
    int32_t capacity;
    T* items() { return reinterpret_cast<T*>(reinterpret_cast<char*>(this) + items_offset); }
  };
  static constexpr size_t items_offset = (sizeof(block) + alignof(T) - 1) / alignof(T) * alignof(T);
  static constexpr int32_t spare =
      std::is_same_v<T, uint8_t> || std::is_same_v<T, char> || std::is_same_v<T, char16_t> ? 1 : 0;

  array() = default;
  explicit array(int32_t n) { size(n); }
  array(slice<T> items) { assign(items); }
  array(const array& other) { assign(other.as_slice()); }
  array(array&& other) noexcept : b_(other.b_) { other.b_ = nullptr; }
  ~array() { release(); }

  array& operator=(const array& other) {
    if (&other != this) assign(other.as_slice());
    return *this;
  }
  array& operator=(array&& other) noexcept {
    if (&other != this) {
      release();
      b_ = other.b_;
      other.b_ = nullptr;
    }
    return *this;
  }

  int32_t length() const { return b_ ? b_->length : 0; }
  int32_t size() const { return length(); }
  bool is_empty() const { return length() == 0; }
  int32_t capacity() const { return b_ ? b_->capacity : 0; }

  // Sets the length: new places hold the element kind's empty value, cut
  // ones are destroyed; the capacity never shrinks. Returns false, leaving
  // the array unchanged, when a larger block cannot be allocated.
  bool size(int32_t n) {
    if (n < 0) n = 0;
    const int32_t len = length();
    if (n == len) return true;
    if (n > capacity()) return grow(n);
    T* it = b_->items();
    if (n > len) construct(it + len, n - len);
    else destroy(it + n, len - n);
    b_->length = n;
    return true;
  }
  // Room for n elements without changing the length; a new block gets
  // exactly n places (callers that know the final size waste none).
  bool reserve(int32_t n) {
    if (n <= capacity()) return true;
    return reallocate(n);
  }

  // Appends a copy of `item`; returns its index, or -1 when the array
  // cannot grow (nothing is written then).
  int32_t push(const T& item) {
    if (b_ && b_->length < b_->capacity) [[likely]] {
      // Unused places hold zero bytes, not objects: construct in place.
      new (b_->items() + b_->length) T(item);
      return b_->length++;
    }
    return push_growing(item);
  }
  int32_t push(T&& item) {
    if (b_ && b_->length < b_->capacity) [[likely]] {
      // Room left: move-construct in the zeroed place (an element of this
      // array as the source stays valid, being below the length).
      new (b_->items() + b_->length) T(std::move(item));
      return b_->length++;
    }
    return push_growing(std::move(item));
  }
  // Appends a run; false (array unchanged) when it cannot grow.
  bool append(const T* items, int32_t n) {
    if (n <= 0 || !items) return true;
    int32_t at = length();
    if (n > std::numeric_limits<int32_t>::max() - at) return false;
    if (aliases(items)) {
      array copy(slice<T>(items, n));
      return append(copy.b_->items(), n);
    }
    if (!size(at + n)) return false;
    T* it = b_->items() + at;
    for (int32_t i = 0; i < n; ++i) it[i] = items[i];
    return true;
  }
  bool append(slice<T> items) { return append(items.start, items.size()); }

  // Sizes to the source and copies every element.
  bool assign(slice<T> items) {
    if (b_ && aliases(items.start)) {
      array copy(items);
      *this = std::move(copy);
      return true;
    }
    if (!size(items.size())) return false;
    T* it = b_ ? b_->items() : nullptr;
    for (int32_t i = 0; i < items.size(); ++i) it[i] = items.start[i];
    return true;
  }

  // Removes and returns the last element (an empty element when empty).
  T pop() {
    int32_t len = length();
    if (!len) return T();
    T t = std::move(b_->items()[len - 1]);
    size(len - 1);
    return t;
  }
  // Takes the element at `index` out (the caller receives it) and moves the
  // later ones down; an empty element when out of range.
  T remove(int32_t index) {
    int32_t len = length();
    if (index < 0 || index >= len) return T();
    T* it = b_->items();
    T t = std::move(it[index]);
    for (int32_t i = index; i + 1 < len; ++i) it[i] = std::move(it[i + 1]);
    size(len - 1);
    return t;
  }
  // Removes the first element equal to `v`; false when there is none.
  bool remove_value(const T& v) {
    int32_t i = index_of(v);
    if (i < 0) return false;
    remove(i);
    return true;
  }
  // Stores `item` at `index` (a negative index counts as 0), moving later
  // elements up; an index at or past the end appends. Returns the index, or
  // -1 when the array cannot grow.
  int32_t insert(int32_t index, const T& item) {
    if (index < 0) index = 0;
    int32_t len = length();
    if (index >= len) return push(item);
    T copy(item);
    if (!size(len + 1)) return -1;
    T* it = b_->items();
    for (int32_t i = len; i > index; --i) it[i] = std::move(it[i - 1]);
    it[index] = std::move(copy);
    return index;
  }
  int32_t push_front(const T& item) { return insert(0, item) < 0 ? -1 : 0; }

  int32_t index_of(const T& v) const {
    for (int32_t i = 0, n = length(); i < n; ++i)
      if (b_->items()[i] == v) return i;
    return -1;
  }
  bool contains(const T& v) const { return index_of(v) >= 0; }

  // The element, or for an index out of range a shared element holding the
  // kind's empty value (writing to it is not part of the contract).
  T& operator[](int32_t i) { return i >= 0 && i < length() ? b_->items()[i] : empty_element(); }
  const T& operator[](int32_t i) const { return i >= 0 && i < length() ? b_->items()[i] : empty_element(); }
  T& at(int32_t i) { return (*this)[i]; }
  const T& at(int32_t i) const { return (*this)[i]; }
  const T& first() const { return (*this)[0]; }
  const T& last() const { return (*this)[length() - 1]; }

  slice<T> as_slice() const { return length() ? slice<T>(b_->items(), b_->length) : slice<T>(); }
  operator slice<T>() const { return as_slice(); }
  tslice<T> target() { return b_ ? tslice<T>(b_->items(), b_->length) : tslice<T>(); }
  T* begin() { return b_ ? b_->items() : nullptr; }
  T* end() { return b_ ? b_->items() + b_->length : nullptr; }
  const T* begin() const { return b_ ? b_->items() : nullptr; }
  const T* end() const { return b_ ? b_->items() + b_->length : nullptr; }

  // Drops the block reference; the array is null again.
  void release() {
    if (b_) {
      release_block(b_);
      b_ = nullptr;
    }
  }

  // Block access for holders that share a buffer (byte values).
  block* data_block() const { return b_; }
  [[nodiscard]] block* detach() {
    block* b = b_;
    b_ = nullptr;
    return b;
  }
  static void retain_block(block* b) {
    if (b) b->refcount.fetch_add(1, std::memory_order_relaxed);
  }
  static void release_block(block* b) {
    if (!b) return;
    // The last reference skips the locked decrement: a holder of the only
    // reference is the only one who could have taken another.
    if (b->refcount.load(std::memory_order_acquire) == 1 || b->refcount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if constexpr (!std::is_trivially_destructible_v<T>) {
        T* it = b->items();
        for (int32_t i = 0, n = b->length; i < n; ++i) it[i].~T();
      }
      size_t bytes = block_bytes(b->capacity);
      b->~block();
      pool_free(b, bytes);
    }
  }

  static T& empty_element() {
    static T empty{};
    return empty;
  }

 private:
  bool aliases(const T* p) const {
    if (!b_ || !p) return false;
    const T* it = b_->items();
    return p >= it && p < it + b_->capacity;
  }

  // The pushes that need a larger block, kept out of line so that the
  // common push stays small enough to inline.
  [[gnu::noinline]] int32_t push_growing(const T& item) {
    if (aliases(&item)) {
      T copy(item);
      return push(std::move(copy));
    }
    int32_t at = length();
    if (!size(at + 1)) return -1;
    b_->items()[at] = item;
    return at;
  }
  [[gnu::noinline]] int32_t push_growing(T&& item) {
    if (aliases(&item)) {
      T copy(std::move(item));
      int32_t at = length();
      if (!size(at + 1)) return -1;
      b_->items()[at] = std::move(copy);
      return at;
    }
    int32_t at = length();
    if (!size(at + 1)) return -1;
    b_->items()[at] = std::move(item);
    return at;
  }

  // Elements in unused places are zero bytes, so trivial kinds need no work.
  static void construct(T* p, int32_t n) {
    if constexpr (!std::is_trivially_default_constructible_v<T>)
      for (int32_t i = 0; i < n; ++i) new (p + i) T();
  }
  static void destroy(T* p, int32_t n) {
    if (n <= 0) return;
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (int32_t i = 0; i < n; ++i) p[i].~T();
    // One element (the usual cut) is zeroed with a fixed size, which
    // compiles to a few stores instead of a call.
    if (n == 1) std::memset(static_cast<void*>(p), 0, sizeof(T));
    else std::memset(static_cast<void*>(p), 0, size_t(n) * sizeof(T));
  }

  static size_t block_bytes(int32_t capacity) { return items_offset + (size_t(capacity) + spare) * sizeof(T); }
  // A block whose places from `filled` on are zeroed (the caller fills the
  // ones before).
  static block* alloc_block(int32_t capacity, int32_t filled = 0) {
    static_assert(alignof(T) <= 16, "pool blocks are aligned to 16 bytes");
    size_t bytes = block_bytes(capacity);
    void* mem = filled > 0 ? pool_allocate(bytes) : pool_allocate_zeroed(bytes);
    if (!mem) return nullptr;
    if (filled > 0) {
      size_t used = items_offset + size_t(filled) * sizeof(T);
      std::memset(static_cast<char*>(mem) + used, 0, bytes - used);
    }
    return new (mem) block{{1}, 0, capacity};
  }

  // Sets the length to n (above the capacity), constructing the new elements.
  // Out of line: `size` stays small enough to inline.
  [[gnu::noinline]] bool grow(int32_t n) {
    int32_t len = length();
    uint32_t cap = uint32_t(capacity());
    uint32_t new_cap = cap ? cap * 3u / 2u : (uint32_t(n) > 4u ? uint32_t(n) : 4u);
    if (new_cap < uint32_t(n)) new_cap = uint32_t(n);
    if (new_cap > uint32_t(std::numeric_limits<int32_t>::max())) new_cap = uint32_t(std::numeric_limits<int32_t>::max());
    if (!reallocate(int32_t(new_cap))) return false;
    construct(b_->items() + len, n - len);
    b_->length = n;
    return true;
  }

  // Moves the elements to a new block with room for `places` of them
  // (more than the capacity); the length stays.
  bool reallocate(int32_t places) {
    int32_t len = length();
    if (b_ && (std::is_trivially_copyable_v<T> || is_relocatable<T>::value) &&
        b_->refcount.load(std::memory_order_relaxed) == 1) {
      // Ours alone and movable as bytes: the heap may grow it in place.
      size_t old_bytes = block_bytes(b_->capacity);
      size_t new_bytes = block_bytes(places);
      void* mem = pool_reallocate(b_, old_bytes, new_bytes);
      if (!mem) return false;
      std::memset(static_cast<char*>(mem) + old_bytes, 0, new_bytes - old_bytes);
      b_ = static_cast<block*>(mem);
      b_->capacity = places;
      return true;
    }
    block* nb = alloc_block(places, len);
    if (!nb) return false;
    T* to = nb->items();
    if (b_) {
      T* from = b_->items();
      // The old block is ours alone: its elements can move.
      bool unique = b_->refcount.load(std::memory_order_relaxed) == 1;
      if constexpr (std::is_trivially_copyable_v<T>) {
        std::memcpy(static_cast<void*>(to), from, size_t(len) * sizeof(T));
      } else if (unique && is_relocatable<T>::value) {
        // Moved as bytes: the old block then holds no elements to destroy.
        std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), size_t(len) * sizeof(T));
        b_->length = 0;
      } else {
        for (int32_t i = 0; i < len; ++i) {
          if (unique) new (to + i) T(std::move(from[i]));
          else new (to + i) T(from[i]);
        }
      }
    }
    nb->length = len;
    block* old = b_;
    b_ = nb;
    release_block(old);
    return true;
  }

  block* b_ = nullptr;
};

// In-place quicksort (not stable); cmp(a, b) < 0 puts a before b. Median of
// three, insertion sort below 10 elements, an explicit stack of ranges.
template <typename T, typename Cmp>
void sort(T* a, int32_t n, Cmp cmp) {
  if (!a || n < 2) return;
  using std::swap;
  struct range {
    int32_t first, end;
  };
  range stack[64];
  int top = 0;
  int32_t first = 0, end = n;
  for (;;) {
    while (end - first >= 10) {
      swap(a[first + (end - first) / 2], a[first]);
      int32_t last = end - 1;
      if (cmp(a[last], a[first + 1]) < 0) swap(a[last], a[first + 1]);
      if (cmp(a[first], a[first + 1]) < 0) swap(a[first], a[first + 1]);
      if (cmp(a[last], a[first]) < 0) swap(a[last], a[first]);
      const T& pivot = a[first];
      int32_t j = first + 2, k = last - 1;
      for (;;) {
        while (j < end && cmp(a[j], pivot) < 0) ++j;
        while (k > first && cmp(pivot, a[k]) < 0) --k;
        if (j > k) break;
        swap(a[j], a[k]);
        ++j;
        --k;
      }
      swap(a[first], a[k]);
      // Continue with the smaller part; keep the larger for later.
      if (k - first < end - j) {
        if (top < 64) stack[top++] = {j, end};
        end = k;
      } else {
        if (top < 64) stack[top++] = {first, k};
        first = j;
      }
    }
    for (int32_t i = first + 1; i < end; ++i)
      for (int32_t m = i; m > first && cmp(a[m], a[m - 1]) < 0; --m) swap(a[m], a[m - 1]);
    if (!top) break;
    --top;
    first = stack[top].first;
    end = stack[top].end;
  }
}

// The same with a caller parameter passed to every comparison.
template <typename T>
void sort(T* a, int32_t n, int (*cmp)(const T&, const T&, void*), void* param) {
  sort(a, n, [cmp, param](const T& x, const T& y) { return cmp(x, y, param); });
}

}  // namespace tool
