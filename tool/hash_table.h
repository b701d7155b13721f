#pragma once

#include <cstdint>
#include <utility>

#include "tool/array.h"
#include "tool/hash.h"

namespace tool {

// A map with a fixed table of bucket arrays; values live in one array in
// insertion order and each bucket entry keeps the key's full hash, so most
// key comparisons are skipped.
template <typename K, typename V>
class hash_table {
 public:
  struct entry {
    uint32_t hash;
    K key;
    int32_t index;
  };

  // 32 buckets for most tables; 128 for the tag-name table.
  explicit hash_table(int32_t bucket_count = 32) {
    if (bucket_count < 1) bucket_count = 1;
    buckets_.size(bucket_count);
  }
  hash_table(const hash_table& other) : hash_table(other.bucket_count()) { *this = other; }
  // Clears itself, then adds every key of `other` in item order with a copy
  // of its value.
  hash_table& operator=(const hash_table& other) {
    if (&other == this) return *this;
    clear();
    array<K> keys = other.keys();
    for (int32_t i = 0; i < keys.length(); ++i) {
      int32_t at = find(keys[i], true);
      if (at >= 0) items_[at] = other.items_[i];
    }
    return *this;
  }
  virtual ~hash_table() = default;

  int32_t bucket_count() const { return buckets_.length(); }
  int32_t size() const { return items_.length(); }

  // The item index of `key`, or -1; with `create` a missing key is added
  // with a default value (-1 only when the table cannot grow).
  int32_t find(const K& key, bool create) {
    uint32_t h = hash(key);
    array<entry>& bucket = buckets_[int32_t(h % uint32_t(buckets_.length()))];
    for (const entry& e : bucket)
      if (e.hash == h && e.key == key) return e.index;
    if (!create) return -1;
    int32_t index = items_.length();
    if (!items_.size(index + 1)) return -1;
    if (bucket.push(entry{h, key, index}) < 0) {
      items_.size(index);
      return -1;
    }
    return index;
  }
  int32_t find(const K& key) const {
    uint32_t h = hash(key);
    const array<entry>& bucket = buckets_[int32_t(h % uint32_t(buckets_.length()))];
    for (const entry& e : bucket)
      if (e.hash == h && e.key == key) return e.index;
    return -1;
  }
  bool exists(const K& key) const { return find(key) >= 0; }

  // Copies the value of `key` into `out` (a new reference for handles);
  // when absent `out` becomes the empty value and the answer is false.
  bool get(const K& key, V& out) const {
    int32_t i = find(key);
    if (i < 0) {
      out = V();
      return false;
    }
    out = items_[i];
    return true;
  }
  // The stored value of `key` (added first with `create`), or null.
  V* get_ptr(const K& key, bool create = false) {
    int32_t i = find(key, create);
    return i < 0 ? nullptr : &items_[i];
  }

  // Every key, ordered by item index.
  array<K> keys() const {
    array<K> out(items_.length());
    for (const array<entry>& bucket : buckets_)
      for (const entry& e : bucket)
        if (e.index >= 0 && e.index < out.length()) out[e.index] = e.key;
    return out;
  }
  const array<V>& values() const { return items_; }
  V& value_at(int32_t index) { return items_[index]; }

  // Removes `key` and its value; the items after it move down one place
  // and their stored indexes with them. False when the key is missing.
  bool remove(const K& key) {
    uint32_t h = hash(key);
    array<entry>& bucket = buckets_[int32_t(h % uint32_t(buckets_.length()))];
    int32_t removed = -1;
    for (int32_t i = 0; i < bucket.length(); ++i)
      if (bucket[i].hash == h && bucket[i].key == key) {
        removed = bucket[i].index;
        bucket.remove(i);
        break;
      }
    if (removed < 0) return false;
    items_.remove(removed);
    for (array<entry>& b : buckets_)
      for (entry& e : b)
        if (e.index > removed) --e.index;
    return true;
  }

  // Empties every bucket and the values; the bucket table stays.
  void clear() {
    for (array<entry>& bucket : buckets_) bucket.size(0);
    items_.size(0);
  }

 private:
  array<array<entry>> buckets_;
  array<V> items_;
};

}  // namespace tool
