#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "tool/array.h"
#include "tool/hash.h"

namespace tool {

// An insertion-ordered map: items live in an array in the order they were
// added (so indexes are stable and iteration follows insertion), with a
// hash index built at the first lookup among six items or more: maps that
// are built and read through in order (a parsed document) never pay for
// one. The index starts with N chains and doubles them whenever the items
// outnumber the chains twice, so a chain stays short however large the map
// grows. Small dictionaries, the common case, are searched linearly.
// Lookups may run on several threads at once: an index built by one of
// them is published whole, and a lost race frees its own.
template <typename K, typename V, int N = 11>
class dictionary {
 public:
  struct item {
    K key;
    V val;
  };

  // An expected size reserves that many items.
  explicit dictionary(int32_t expected = 0) {
    if (expected > 0) items_.reserve(expected);
  }
  dictionary(const dictionary& other) : items_(other.items_) {}
  dictionary& operator=(const dictionary& other) {
    if (&other != this) {
      items_ = other.items_;
      drop_index();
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
    if (const index_block* x = lookup_index()) return index_of_hashed(x, key, hash(key));
    const item* it = items_.begin();
    for (int32_t i = 0, n = items_.length(); i < n; ++i)
      if (it[i].key == key) return i;
    return -1;
  }
  bool contains(const K& key) const { return index_of(key) >= 0; }

  // Stores `v` under `key`, adding the key when missing; returns the index
  // (-1 when the dictionary cannot grow).
  int32_t set(const K& key, const V& v) {
    if (const index_block* x = lookup_index()) {
      // Hash once for the lookup and the new chain link.
      uint32_t h = hash(key);
      int32_t i = index_of_hashed(x, key, h);
      if (i >= 0) {
        items_[i].val = v;
        return i;
      }
      i = items_.push(item{key, v});
      if (i >= 0) link(i, h);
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
    drop_index();  // rebuilt at the next lookup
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

  bool has_index() const { return index_.load(std::memory_order_acquire) != nullptr; }
  // Chains of the hash index (0 without one); at least half the item count.
  int32_t chain_count() const {
    const index_block* x = index_.load(std::memory_order_acquire);
    return x ? x->chains : 0;
  }

 private:
  // Lookups scan up to this many items; past it they build the index.
  static constexpr int32_t scanned_items = 5;
  // Beyond this many chains the table stops growing (chains lengthen).
  static constexpr int32_t max_chains = 1 << 28;

  // Per item: the next item of its chain and the key's hash, so a chain
  // walk compares keys only when the hashes agree.
  struct chain_link {
    int32_t next;
    uint32_t hash;
  };
  // One allocation: `chains` heads (item indexes, -1 for none), then room
  // for `room` links, one per item.
  struct index_block {
    int32_t chains;
    int32_t room;
    int32_t* heads() { return reinterpret_cast<int32_t*>(this + 1); }
    const int32_t* heads() const { return reinterpret_cast<const int32_t*>(this + 1); }
    chain_link* links() { return reinterpret_cast<chain_link*>(heads() + chains); }
    const chain_link* links() const { return reinterpret_cast<const chain_link*>(heads() + chains); }
  };

  static bool is_positional(const K& key) {
    if constexpr (requires { key.is_undefined(); }) return key.is_undefined();
    else return false;
  }
  int32_t index_of_hashed(const index_block* x, const K& key, uint32_t h) const {
    const item* it = items_.begin();
    const chain_link* l = x->links();
    for (int32_t i = x->heads()[h % uint32_t(x->chains)]; i >= 0; i = l[i].next)
      if (l[i].hash == h && it[i].key == key) return i;
    return -1;
  }

  // The index, built first when the items are too many to scan; null when
  // they are few or no memory is left (lookups then scan).
  const index_block* lookup_index() const {
    const index_block* x = index_.load(std::memory_order_acquire);
    if (x || items_.length() <= scanned_items) return x;
    const int32_t n = items_.length();
    index_block* built = make_index(items_.begin(), n, chains_for(n), n, nullptr);
    if (!built) return nullptr;
    index_block* expected = nullptr;
    if (index_.compare_exchange_strong(expected, built, std::memory_order_acq_rel, std::memory_order_acquire))
      return built;
    std::free(built);  // another thread's lookup built it first
    return expected;
  }

  static int32_t chains_for(int32_t items) {
    int32_t count = N;
    while (items > 2 * count && count * 2 + 1 <= max_chains) count = count * 2 + 1;
    return count;
  }
  // A new index of `chains` heads and room for `room` links, with the first
  // `n` items linked; their hashes come from `from` (an index outgrown)
  // when given, else from the keys. Null when no memory is left.
  static index_block* make_index(const item* items, int32_t n, int32_t chains, int32_t room,
                                 const index_block* from) {
    const size_t bytes = sizeof(index_block) + sizeof(int32_t) * size_t(chains) + sizeof(chain_link) * size_t(room);
    auto* x = static_cast<index_block*>(std::malloc(bytes));
    if (!x) return nullptr;
    x->chains = chains;
    x->room = room;
    int32_t* heads = x->heads();
    for (int32_t b = 0; b < chains; ++b) heads[b] = -1;
    chain_link* l = x->links();
    for (int32_t i = 0; i < n; ++i) {
      const uint32_t h = from ? from->links()[i].hash : hash(items[i].key);
      const int32_t b = int32_t(h % uint32_t(chains));
      l[i] = chain_link{heads[b], h};
      heads[b] = i;
    }
    return x;
  }

  int32_t append(const K& key, const V& v) { return append(item{key, v}); }
  int32_t append(item&& it) {
    int32_t i = items_.push(std::move(it));
    if (i >= 0 && index_.load(std::memory_order_relaxed)) link(i, hash(items_[i].key));
    return i;
  }
  // Links the new last item `i` into the index, growing it first when its
  // links are full or its chains too few. A failed growth drops the index:
  // lookups build it again.
  void link(int32_t i, uint32_t h) {
    index_block* x = index_.load(std::memory_order_relaxed);
    if (!x) return;
    const int32_t n = i + 1;
    if (i >= x->room || n > 2 * x->chains) {
      const int32_t chains = n > 2 * x->chains ? chains_for(n) : x->chains;
      const int32_t room = i < x->room ? x->room : x->room > max_chains ? n : x->room * 2 > n ? x->room * 2 : n;
      index_block* grown = make_index(items_.begin(), i, chains, room, x);
      std::free(x);
      index_.store(grown, std::memory_order_release);
      if (!grown) return;
      x = grown;
    }
    const int32_t b = int32_t(h % uint32_t(x->chains));
    x->links()[i] = chain_link{x->heads()[b], h};
    x->heads()[b] = i;
  }
  void drop_index() {
    std::free(index_.load(std::memory_order_relaxed));
    index_.store(nullptr, std::memory_order_relaxed);
  }

  // Built by a const lookup, hence mutable; atomic so that concurrent
  // lookups agree on one.
  mutable std::atomic<index_block*> index_{nullptr};
  array<item> items_;
};

}  // namespace tool
