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
  // The stored item's index without adding: -1 when absent (never an index).
  int32_t find_index(const T& item) {
    cs_guard guard(lock_);
    uint32_t h = traits::hash(item);
    for (const entry& e : buckets_[int32_t(h % uint32_t(bucket_count))])
      if (e.hash == h && traits::equal(items_[e.index], item)) return e.index;
    return -1;
  }
  // The item at an index that intern_index or find_index gave.
  T at(int32_t index) {
    cs_guard guard(lock_);
    return items_[index];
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
// shared. T provides hash() and equals(const T&). The pool has no lock of
// its own. It is cleaned lazily: a miss after `purge_after` insertions since
// the last purge first drops every object only the pool still holds.
template <typename T, int32_t buckets = 32>
class handle_pool {
 public:
  static constexpr int32_t bucket_count = buckets;
  static constexpr int32_t purge_after = 100;

  handle_pool() { buckets_.size(bucket_count); }
  handle_pool(const handle_pool&) = delete;
  handle_pool& operator=(const handle_pool&) = delete;
  virtual ~handle_pool() = default;

  // The pooled object equal to `object`, adding `object` itself when none
  // is.
  handle<T> intern(T* object) {
    if (!object) return handle<T>();
    handle<T> held(object);
    int32_t index = intern_index(*object, [&] { return held; });
    return index >= 0 ? items_[index] : held;
  }
  // The index of the pooled object equal to `probe`; on a miss `make()`
  // gives the handle to add. -1 only when the pool cannot grow.
  template <typename Make>
  int32_t intern_index(const T& probe, Make make) {
    uint32_t h = probe.hash();
    int32_t found = find_index(probe, h);
    if (found >= 0) return found;
    if (inserted_ >= purge_after) purge();
    handle<T> added = make();
    int32_t index = items_.push(added);
    if (index < 0) return -1;
    if (buckets_[int32_t(h % uint32_t(bucket_count))].push(entry{h, index}) < 0) {
      items_.pop();
      return -1;
    }
    ++inserted_;
    return index;
  }
  // The index of an equal pooled object, -1 when absent.
  int32_t find_index(const T& probe) const { return find_index(probe, probe.hash()); }
  T* at(int32_t index) const { return items_[index].ptr(); }
  int32_t size() const { return items_.length(); }
  int32_t insertions_since_purge() const { return inserted_; }

  // Drops the objects that only the pool holds and rehashes the rest, in
  // their old order. While every object is still used elsewhere the pool
  // is left as it is: a rebuild would change nothing.
  void purge() {
    inserted_ = 0;
    bool any_unused = false;
    for (handle<T>& item : items_)
      if (item->ref_count() == 1) {
        any_unused = true;
        break;
      }
    if (!any_unused) return;
    array<handle<T>> kept;
    for (handle<T>& item : items_)
      if (item->ref_count() > 1) kept.push(item);
    clear();
    for (handle<T>& item : kept) {
      uint32_t h = item->hash();
      int32_t index = items_.push(item);
      if (index >= 0) buckets_[int32_t(h % uint32_t(bucket_count))].push(entry{h, index});
    }
    inserted_ = 0;
  }
  void clear() {
    for (array<entry>& bucket : buckets_) bucket.size(0);
    items_.size(0);
  }

 private:
  struct entry {
    uint32_t hash;
    int32_t index;
  };

  int32_t find_index(const T& probe, uint32_t h) const {
    for (const entry& e : buckets_[int32_t(h % uint32_t(bucket_count))])
      if (e.hash == h && items_[e.index]->equals(probe)) return e.index;
    return -1;
  }

  array<array<entry>> buckets_;
  array<handle<T>> items_;
  int32_t inserted_ = 0;
};

}  // namespace tool
