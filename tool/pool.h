#pragma once

#include <cstdint>

#include "tool/array.h"
#include "tool/hash.h"
#include "tool/mutex.h"
#include "tool/resource.h"

namespace tool {

// Hash and equality of pooled items.
template <typename T>
struct pool_traits {
  static uint32_t hash(const T& t) { return tool_hash(t); }
  static bool equal(const T& a, const T& b) { return a == b; }

 private:
  static uint32_t tool_hash(const T& t) {
    using tool::hash;
    return hash(t);
  }
};

// An interning set under its own lock: equal items always give the same
// stored item and index, which lives as long as the pool. Several threads
// may intern into one pool.
template <typename T, typename traits = pool_traits<T>>
class pool {
 public:
  static constexpr int32_t bucket_count = 36;

  pool() { buckets_.size(bucket_count); }
  pool(const pool&) = delete;
  pool& operator=(const pool&) = delete;
  virtual ~pool() {
    cs_guard guard(lock_);
    buckets_.size(0);
    items_.size(0);
  }

  // The stored item equal to `item` (adding it first when new).
  T intern(const T& item) {
    cs_guard guard(lock_);
    int32_t i = find_or_add(item);
    return i >= 0 ? items_[i] : item;
  }
  // The stored item's index; -1 only when the pool cannot grow.
  int32_t intern_index(const T& item) {
    cs_guard guard(lock_);
    return find_or_add(item);
  }
  int32_t size() {
    cs_guard guard(lock_);
    return items_.length();
  }

 private:
  struct entry {
    uint32_t hash;
    int32_t index;
  };

  int32_t find_or_add(const T& item) {
    uint32_t h = traits::hash(item);
    array<entry>& bucket = buckets_[int32_t(h % uint32_t(bucket_count))];
    for (const entry& e : bucket)
      if (e.hash == h && traits::equal(items_[e.index], item)) return e.index;
    int32_t index = items_.push(item);
    if (index < 0) return -1;
    if (bucket.push(entry{h, index}) < 0) {
      items_.pop();
      return -1;
    }
    return index;
  }

  array<array<entry>> buckets_;
  array<T> items_;
  mutex lock_;
};

// Handles to records used as keys: equal when they hold the same object, or
// both hold objects that compare equal by the record's own equals(); a null
// handle equals only a null handle.
template <typename T>
bool handles_equal(const handle<T>& a, const handle<T>& b) {
  if (a.ptr() == b.ptr()) return true;
  return a && b && a->equals(*b);
}

// An interning set of counted objects: equal objects are stored once and
// shared. T provides hash() and equals(const T&).
template <typename T>
class handle_pool {
 public:
  static constexpr int32_t bucket_count = 32;

  handle_pool() { buckets_.size(bucket_count); }
  handle_pool(const handle_pool&) = delete;
  handle_pool& operator=(const handle_pool&) = delete;
  virtual ~handle_pool() = default;

  // The pooled object equal to `object`, adding `object` when none is.
  handle<T> intern(T* object) {
    if (!object) return handle<T>();
    uint32_t h = object->hash();
    array<entry>& bucket = buckets_[int32_t(h % uint32_t(bucket_count))];
    for (const entry& e : bucket)
      if (e.hash == h && items_[e.index]->equals(*object)) return items_[e.index];
    handle<T> held(object);
    int32_t index = items_.push(held);
    if (index >= 0 && bucket.push(entry{h, index}) < 0) items_.pop();
    return held;
  }
  int32_t size() const { return items_.length(); }
  void clear() {
    for (array<entry>& bucket : buckets_) bucket.size(0);
    items_.size(0);
  }

 private:
  struct entry {
    uint32_t hash;
    int32_t index;
  };

  array<array<entry>> buckets_;
  array<handle<T>> items_;
};

}  // namespace tool
