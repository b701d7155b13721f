#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>

#include "tool/array.h"
#include "tool/hash.h"

namespace tool {

// An insertion-ordered map: items live in an array in the order they were
// added (so indexes are stable and iteration follows insertion), with a
// hash index built from the sixth item on. The index starts with N chains
// and doubles them whenever the items outnumber the chains twice, so a
// chain stays short however large the map grows. Small dictionaries, the
// common case, are searched linearly.
template <typename K, typename V, int N = 11>
class dictionary {
 public:
  struct item {
    K key;
    V val;
  };

  // An expected size of 6 or more builds the empty index at once and
  // reserves that many items.
  explicit dictionary(int32_t expected = 0) {
    if (expected > 0) items_.reserve(expected);
    if (expected >= 6) {
      links_.reserve(expected);  // the chain links grow with the items
      build_index();
    }
  }
  dictionary(const dictionary& other) : items_(other.items_) {
    if (other.heads_) build_index();
  }
  dictionary& operator=(const dictionary& other) {
    if (&other != this) {
      items_ = other.items_;
      drop_index();
      if (other.heads_ || items_.length() > 5) build_index();
    }
    return *this;
  }
  virtual ~dictionary() { drop_index(); }

  int32_t size() const { return items_.length(); }
  bool is_empty() const { return items_.length() == 0; }

  // The index of `key`; -1 when absent and `create` is false. With `create`
  // a missing key is appended with an empty value.
  int32_t find_or_add(const K& key, bool create) {
    int32_t i = index_of(key);
    if (i >= 0 || !create) return i;
    return append(key, V());
  }
  int32_t index_of(const K& key) const {
    if (heads_) return index_of_hashed(key, hash(key));
    const item* it = items_.begin();
    for (int32_t i = 0, n = items_.length(); i < n; ++i)
      if (it[i].key == key) return i;
    return -1;
  }
  bool contains(const K& key) const { return index_of(key) >= 0; }

  // Stores `v` under `key`, adding the key when missing; returns the index
  // (-1 when the dictionary cannot grow).
  int32_t set(const K& key, const V& v) {
    if (heads_) {
      // Hash once for the lookup and the new chain link.
      uint32_t h = hash(key);
      int32_t i = index_of_hashed(key, h);
      if (i >= 0) {
        items_[i].val = v;
        return i;
      }
      i = items_.push(item{key, v});
      if (i < 0) return -1;
      if (links_.size(i + 1)) link(i, h);
      else drop_index();
      return i;
    }
    int32_t i = index_of(key);
    if (i >= 0) {
      items_[i].val = v;
      return i;
    }
    return append(key, v);
  }

  // Copies the value into `out`; false (out unchanged) when absent.
  bool get(const K& key, V& out) const {
    int32_t i = index_of(key);
    if (i < 0) return false;
    out = items_[i].val;
    return true;
  }
  // The stored value or null; valid until the dictionary changes.
  const V* get_ptr(const K& key) const {
    int32_t i = index_of(key);
    return i < 0 ? nullptr : &items_[i].val;
  }

  // Appends a positional item (an empty key).
  int32_t push(const V& v) { return append(K(), v); }
  // Appends an item without looking for the key first.
  int32_t push_pair(const K& key, const V& v) { return append(key, v); }
  // The same, taking the key and value over (no copies).
  int32_t push_pair(K&& key, V&& v) { return append(item{std::move(key), std::move(v)}); }

  // Removes the item of `key`; later items move up one index. False when
  // absent.
  bool remove(const K& key) {
    int32_t i = index_of(key);
    if (i < 0) return false;
    items_.remove(i);
    drop_index();
    if (items_.length() > 5) build_index();
    return true;
  }

  const item& item_at(int32_t i) const { return items_[i]; }
  item& item_at(int32_t i) { return items_[i]; }
  slice<item> items() const { return items_.as_slice(); }

  void clear() {
    items_.size(0);
    drop_index();
  }

  // Same items: keyed ones looked up in the other with an equal value,
  // positional ones (empty keys) at the same index with equal key and value.
  bool equals(const dictionary& other) const {
    if (size() != other.size()) return false;
    for (int32_t i = 0, n = size(); i < n; ++i) {
      const item& it = items_[i];
      if (is_positional(it.key)) {
        const item& o = other.items_[i];
        if (!(o.key == it.key) || !(o.val == it.val)) return false;
      } else {
        const V* ov = other.get_ptr(it.key);
        if (!ov || !(*ov == it.val)) return false;
      }
    }
    return true;
  }
  bool operator==(const dictionary& other) const { return equals(other); }

  bool has_index() const { return heads_ != nullptr; }
  // Chains of the hash index (0 without one); at least half the item count.
  int32_t chain_count() const { return chains_; }

 private:
  static bool is_positional(const K& key) {
    if constexpr (requires { key.is_undefined(); }) return key.is_undefined();
    else return false;
  }
  int32_t index_of_hashed(const K& key, uint32_t h) const {
    const item* it = items_.begin();
    const chain_link* l = links_.begin();
    for (int32_t i = heads_[h % uint32_t(chains_)]; i >= 0; i = l[i].next)
      if (l[i].hash == h && it[i].key == key) return i;
    return -1;
  }

  int32_t append(const K& key, const V& v) { return append(item{key, v}); }
  int32_t append(item&& it) {
    int32_t i = items_.push(std::move(it));
    if (i < 0) return -1;
    if (heads_) {
      if (links_.size(i + 1)) link(i);
      else drop_index();  // a broken index is dropped: lookups fall back to scanning
    } else if (items_.length() > 5) {
      build_index();
    }
    return i;
  }
  void link(int32_t i) { link(i, hash(items_[i].key)); }
  void link(int32_t i, uint32_t h) {
    int32_t b = int32_t(h % uint32_t(chains_));
    links_[i] = chain_link{heads_[b], h};
    heads_[b] = i;
    if (items_.length() > 2 * chains_) rechain(chains_ * 2 + 1);
  }
  // Spreads the linked items over `count` chains, reusing the stored hashes.
  // When the larger table cannot be had the old one stays (longer chains).
  void rechain(int32_t count) {
    if (count <= 0 || count > max_chains) return;  // also a doubled count that overflowed
    auto* heads = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(count)));
    if (!heads) return;
    std::free(heads_);
    heads_ = heads;
    chains_ = count;
    for (int32_t b = 0; b < count; ++b) heads_[b] = -1;
    chain_link* l = links_.begin();
    for (int32_t i = 0, n = links_.length(); i < n; ++i) {
      int32_t b = int32_t(l[i].hash % uint32_t(count));
      l[i].next = heads_[b];
      heads_[b] = i;
    }
  }
  void build_index() {
    int32_t count = N;
    while (items_.length() > 2 * count && count * 2 + 1 <= max_chains) count = count * 2 + 1;
    if (!heads_ || count != chains_) {
      std::free(heads_);
      heads_ = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * size_t(count)));
      if (!heads_) {
        chains_ = 0;
        links_.size(0);
        return;
      }
      chains_ = count;
    }
    for (int32_t b = 0; b < chains_; ++b) heads_[b] = -1;
    if (!links_.size(items_.length())) {
      drop_index();
      return;
    }
    // Link without growing: the chain count already fits the items.
    for (int32_t i = 0, n = items_.length(); i < n; ++i) {
      uint32_t h = hash(items_[i].key);
      int32_t b = int32_t(h % uint32_t(chains_));
      links_[i] = chain_link{heads_[b], h};
      heads_[b] = i;
    }
  }
  void drop_index() {
    std::free(heads_);
    heads_ = nullptr;
    chains_ = 0;
    links_.size(0);
  }

  // Beyond this many chains the table stops growing (chains lengthen).
  static constexpr int32_t max_chains = 1 << 28;

  // Per item: the next item of its chain and the key's hash, so a chain
  // walk compares keys only when the hashes agree.
  struct chain_link {
    int32_t next;
    uint32_t hash;
  };

  int32_t* heads_ = nullptr;  // chain heads (item indexes, -1 for none)
  int32_t chains_ = 0;        // the number of heads
  array<chain_link> links_;
  array<item> items_;
};

}  // namespace tool
