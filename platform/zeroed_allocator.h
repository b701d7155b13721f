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
// A block of `bytes` whose contents are unspecified, for a caller that
// writes every byte before reading any: a kept block comes back as it was
// left, without the clear. Null when there is no memory.
void* allocate_block(size_t bytes);
// Gives back a block of allocate_zeroed_block or allocate_block; `bytes`
// as asked for.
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

// An owned array of `T` pixels from the kept blocks, cleared or left as
// found at the owner's choice. Not copyable; moving hands the block over.
template <typename T>
class pixel_block {
 public:
  pixel_block() = default;
  pixel_block(const pixel_block&) = delete;
  pixel_block& operator=(const pixel_block&) = delete;
  pixel_block(pixel_block&& o) noexcept : data_(o.data_), size_(o.size_) { o.data_ = nullptr, o.size_ = 0; }
  pixel_block& operator=(pixel_block&& o) noexcept {
    if (this != &o) {
      reset();
      data_ = o.data_, size_ = o.size_;
      o.data_ = nullptr, o.size_ = 0;
    }
    return *this;
  }
  ~pixel_block() { reset(); }

  // Replaces the block with one of `count` elements, zero when `cleared`,
  // else unspecified. False (and empty) when there is no memory.
  bool assign(size_t count, bool cleared) {
    reset();
    if (count == 0) return true;
    if (count > size_t(-1) / sizeof(T)) return false;
    void* p = cleared ? allocate_zeroed_block(count * sizeof(T)) : allocate_block(count * sizeof(T));
    if (!p) return false;
    data_ = static_cast<T*>(p);
    size_ = count;
    return true;
  }
  void reset() {
    if (data_) free_zeroed_block(data_, size_ * sizeof(T));
    data_ = nullptr;
    size_ = 0;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  T* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
