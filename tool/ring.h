#pragma once

#include <cstdint>

#include "tool/array.h"

namespace tool {

// A fixed-capacity circular store of N items (usually handles). Pushing into
// a full ring drops its oldest item. Index 0 is the oldest item and
// count() - 1 the newest; callers search from the newest down.
template <typename T, int32_t N>
class ring {
 public:
  ring() { items_.size(N); }

  void push(const T& item) {
    items_.target()[write_] = item;
    write_ = (write_ + 1) % N;
    if (full_) {
      read_ = (read_ + 1) % N;
    } else if (++count_ == N) {
      full_ = true;
    }
  }

  int32_t count() const { return count_; }
  static constexpr int32_t capacity() { return N; }
  bool is_full() const { return full_; }

  // Item `i` counted from the oldest; `i` must be below count().
  T& operator[](int32_t i) { return items_.target()[(read_ + i) % N]; }
  const T& operator[](int32_t i) const { return items_.begin()[(read_ + i) % N]; }

  // Drops every item (their destructors run now).
  void clear() {
    items_.size(0);
    items_.size(N);
    read_ = write_ = count_ = 0;
    full_ = false;
  }

 private:
  array<T> items_;
  int32_t read_ = 0;
  int32_t write_ = 0;
  int32_t count_ = 0;
  bool full_ = false;
};

}  // namespace tool
