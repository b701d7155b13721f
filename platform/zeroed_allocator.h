#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>

namespace platform {

// An allocator for pixel buffers: blocks from calloc, elements left as
// calloc zeroed them. A large buffer is then fresh zero pages that take
// memory only where drawn, with no pass of its own to clear it; a window
// made at a default size and resized before its first paint costs nothing
// for that size.
template <typename T>
struct zeroed_allocator {
  using value_type = T;
  zeroed_allocator() = default;
  template <typename U>
  zeroed_allocator(const zeroed_allocator<U>&) {}
  T* allocate(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, size_t) { std::free(p); }
  // Value-initialisation of a new element: calloc already wrote the zero.
  void construct(T*) {}
  template <typename... A>
  void construct(T* p, A&&... args) {
    ::new (static_cast<void*>(p)) T(std::forward<A>(args)...);
  }
  bool operator==(const zeroed_allocator&) const { return true; }
};

}  // namespace platform
