#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace platform {

// A zeroed block of `bytes` for pixels; null when there is no memory. A
// large block comes back from the blocks that were given back (cleared
// here), else fresh from calloc. Fresh zero pages are cheap to ask for but
// costly at first touch, and frame-sized buffers come and go with every
// window and every size: reusing one costs a clear instead.
void* allocate_zeroed_block(size_t bytes);
// Gives back a block of allocate_zeroed_block; `bytes` as asked for.
void free_zeroed_block(void* block, size_t bytes);
// Lets every kept block go (memory pressure, tests).
void release_kept_blocks();
// Bytes held in kept blocks now.
size_t kept_block_bytes();

// An allocator for pixel buffers: zeroed blocks (above), elements left as
// the block's zero. A window made at a default size and resized before its
// first paint does not clear or touch that size's pixels itself.
template <typename T>
struct zeroed_allocator {
  using value_type = T;
  zeroed_allocator() = default;
  template <typename U>
  zeroed_allocator(const zeroed_allocator<U>&) {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = allocate_zeroed_block(n * sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t n) { free_zeroed_block(p, n * sizeof(T)); }
  // Value-initialisation of a new element: the block is already zero.
  void construct(T*) {}
  template <typename... A>
  void construct(T* p, A&&... args) {
    ::new (static_cast<void*>(p)) T(std::forward<A>(args)...);
  }
  bool operator==(const zeroed_allocator&) const { return true; }
};

}  // namespace platform
