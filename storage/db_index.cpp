#include "storage/db_index.h"

#include <algorithm>
#include <cstring>

namespace storage {

namespace {

void store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

constexpr uint32_t page_room = db_page_size - 8;  // 4088
constexpr uint32_t underfull_bytes = 2044;

uint32_t key_width(int type) {
  switch (type) {
    case type_boolean: return 1;
    case type_date:
    case type_float:
    case type_long: return 8;
    case type_string:
    case type_bytes: return 0;
    default: return 4;
  }
}

bool is_variable(int type) { return type == type_string || type == type_bytes; }

struct key_view {
  const uint8_t* data;
  uint32_t length;
};

int compare_keys(int type, key_view a, key_view b) {
  switch (type) {
    case type_boolean: {
      int8_t x = static_cast<int8_t>(a.data[0]), y = static_cast<int8_t>(b.data[0]);
      return (x > y) - (x < y);
    }
    case type_integer: {
      int32_t x, y;
      std::memcpy(&x, a.data, 4);
      std::memcpy(&y, b.data, 4);
      return (x > y) - (x < y);
    }
    case type_date:
    case type_long: {
      int64_t x, y;
      std::memcpy(&x, a.data, 8);
      std::memcpy(&y, b.data, 8);
      return (x > y) - (x < y);
    }
    case type_float: {
      double x, y;
      std::memcpy(&x, a.data, 8);
      std::memcpy(&y, b.data, 8);
      return (x > y) - (x < y);
    }
    case type_string:
    case type_bytes: {
      uint32_t n = std::min(a.length, b.length);
      int c = n ? std::memcmp(a.data, b.data, n) : 0;
      if (c) return c < 0 ? -1 : 1;
      return (a.length > b.length) - (a.length < b.length);
    }
    default: {
      uint32_t x = load_u32(a.data), y = load_u32(b.data);
      return (x > y) - (x < y);
    }
  }
}

// Reads one tree page; checks its counts and key places so that nothing
// later reads outside it.
struct page_reader {
  const uint8_t* p;
  int type;
  uint32_t width;
  bool leaf;

  uint32_t count() const { return load_u32(p); }
  key_view key(uint32_t i) const {
    if (width) return {p + 8 + i * width, width};
    const uint8_t* item = p + 8 + 8 * i;
    return {p + 8 + load16(item + 6), load16(item + 4)};
  }
  uint32_t id(uint32_t i) const {
    if (width) return load_u32(p + db_page_size - 4 - 4 * i);
    return load_u32(p + 8 + 8 * i);
  }
  // Child i of an internal page, i up to count().
  uint32_t child(uint32_t i) const { return id(i); }
  // First position whose key is not below (or, `after`, above) k.
  uint32_t bound(key_view k, bool after) const {
    uint32_t lo = 0, hi = count();
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      int c = compare_keys(type, key(mid), k);
      if (c < 0 || (after && c == 0)) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
};

uint32_t fixed_capacity(uint32_t width, bool leaf) { return (page_room - (leaf ? 0 : 4)) / (width + 4); }

void check_page(dbStorage& db, const page_reader& r) {
  uint32_t n = r.count();
  if (r.width) {
    if (n > fixed_capacity(r.width, r.leaf)) db.corrupted("Index page is corrupted");
    return;
  }
  uint32_t items = 8 + 8 * n + (r.leaf ? 0 : 4);
  if (items > db_page_size) db.corrupted("Index page is corrupted");
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* item = r.p + 8 + 8 * i;
    uint32_t length = load16(item + 4), offset = load16(item + 6);
    if (length > max_variable_key || 8 + offset < items || 8 + offset + length > db_page_size)
      db.corrupted("Index page is corrupted");
  }
}

// A page decoded for restructuring: keys in one buffer, identifiers (leaf)
// or children (internal, one more than keys).
struct node {
  std::string bytes;
  std::vector<uint32_t> offsets, lengths;
  std::vector<uint32_t> ids;

  size_t count() const { return offsets.size(); }
  key_view key(size_t i) const {
    return {reinterpret_cast<const uint8_t*>(bytes.data()) + offsets[i], lengths[i]};
  }
  std::string key_text(size_t i) const { return bytes.substr(offsets[i], lengths[i]); }
  void insert_key(size_t at, key_view k) {
    offsets.insert(offsets.begin() + static_cast<ptrdiff_t>(at), static_cast<uint32_t>(bytes.size()));
    lengths.insert(lengths.begin() + static_cast<ptrdiff_t>(at), k.length);
    bytes.append(reinterpret_cast<const char*>(k.data), k.length);
  }
  void erase_key(size_t at) {
    offsets.erase(offsets.begin() + static_cast<ptrdiff_t>(at));
    lengths.erase(lengths.begin() + static_cast<ptrdiff_t>(at));
  }
  uint32_t key_bytes() const {
    uint32_t total = 0;
    for (uint32_t l : lengths) total += l;
    return total;
  }
};

node decode(const page_reader& r) {
  node n;
  uint32_t count = r.count();
  n.offsets.reserve(count + 1);
  n.lengths.reserve(count + 1);
  for (uint32_t i = 0; i < count; ++i) n.insert_key(i, r.key(i));
  for (uint32_t i = 0; i < count + (r.leaf ? 0 : 1); ++i) n.ids.push_back(r.id(i));
  return n;
}

// Bytes of a page holding keys [from, to) (and, internal, one more child).
uint32_t node_bytes(uint32_t width, bool leaf, const node& n, size_t from, size_t to) {
  uint32_t items = static_cast<uint32_t>(to - from);
  if (width) return items * (width + 4) + (leaf ? 0 : 4);
  uint32_t total = 8 * items + (leaf ? 0 : 4);
  for (size_t i = from; i < to; ++i) total += n.lengths[i];
  return total;
}

bool fits(uint32_t width, bool leaf, const node& n, size_t from, size_t to) {
  if (width) return to - from <= fixed_capacity(width, leaf);
  return node_bytes(width, leaf, n, from, to) <= page_room;
}

// Writes keys [from, to) with identifiers [from, to) (leaf) or children
// [from, to] (internal; the child after the last key is `last_child`).
void encode(uint8_t* p, uint32_t width, bool leaf, const node& n, size_t from, size_t to, uint32_t last_child) {
  std::memset(p, 0, db_page_size);
  uint32_t count = static_cast<uint32_t>(to - from);
  store32(p, count);
  if (width) {
    for (uint32_t i = 0; i < count; ++i) {
      std::memcpy(p + 8 + i * width, n.key(from + i).data, width);
      store32(p + db_page_size - 4 - 4 * i, n.ids[from + i]);
    }
    if (!leaf) store32(p + db_page_size - 4 - 4 * count, last_child);
    return;
  }
  uint32_t end = db_page_size;
  uint32_t data = 0;
  for (uint32_t i = 0; i < count; ++i) {
    key_view k = n.key(from + i);
    end -= k.length;
    data += k.length;
    std::memcpy(p + end, k.data, k.length);
    uint8_t* item = p + 8 + 8 * i;
    store32(item, n.ids[from + i]);
    store16(item + 4, static_cast<uint16_t>(k.length));
    store16(item + 6, static_cast<uint16_t>(end - 8));
  }
  store32(p + 4, data);
  if (!leaf) store32(p + 8 + 8 * count, last_child);
}

struct tree {
  dbStorage& db;
  uint32_t index;
  index_header header;
  uint32_t width;

  page_reader reader(const db_object& page, bool leaf) const {
    page_reader r{page.data(), header.key_type, width, leaf};
    return r;
  }
  db_object read_page(uint32_t id, bool leaf) {
    if (id == 0) db.corrupted("Index page is missing");
    if (!(db.working_position(id) & entry_page)) db.corrupted("Index page is corrupted");
    db_object page = db.get_object(id);
    check_page(db, reader(page, leaf));
    return page;
  }
  db_object write_page(uint32_t id, bool leaf) {
    if (!(db.working_position(id) & entry_page)) db.corrupted("Index page is corrupted");
    db_object page = db.update_object(id);
    check_page(db, reader(page, leaf));
    return page;
  }
  void save_header() {
    db_object object = db.update_object(index);
    store32(object.data() + 8, header.root);
    store32(object.data() + 12, header.height);
  }

  struct result {
    bool found = false;       // inserted / removed
    bool underfull = false;
    bool overflow = false;
    std::string separator;    // largest key of the new lower page
    uint32_t new_page = 0;
  };

  // Writes node `n` into page `id`; when it does not fit, the lower part goes
  // to a new page and `out` carries the overflow.
  void store_node(uint32_t id, bool leaf, node& n, result& out) {
    uint32_t last_child = leaf ? 0 : n.ids.back();
    size_t count = n.count();
    if (fits(width, leaf, n, 0, count)) {
      db_object page = db.update_object(id);
      encode(page.data(), width, leaf, n, 0, count, last_child);
      out.underfull = node_bytes(width, leaf, n, 0, count) - (leaf ? 0 : 4) + (width ? 0 : 8) < underfull_bytes;
      if (width) out.underfull = count * (width + 4) < underfull_bytes;
      return;
    }
    size_t m = choose_split(leaf, n);
    uint32_t lower = db.allocate_page_object();
    {
      db_object page = db.update_object(lower);
      // Internal: keys [0, m-1) with children [0, m); key m-1 moves up.
      encode(page.data(), width, leaf, n, 0, leaf ? m : m - 1, leaf ? 0 : n.ids[m - 1]);
    }
    out.overflow = true;
    out.separator = n.key_text(m - 1);
    out.new_page = lower;
    db_object page = db.update_object(id);
    encode(page.data(), width, leaf, n, m, count, last_child);
  }

  // Number of items going to the lower page: half a fixed-width page, else
  // the most even split in bytes that fits both pages.
  size_t choose_split(bool leaf, const node& n) {
    if (width) return fixed_capacity(width, leaf) / 2 + (leaf ? 0 : 1);
    return balanced_split(leaf, n);
  }

  // The split of `n` into two pages nearest to even bytes; 0 when none fits.
  // Key bytes are summed once, so each candidate costs the same.
  size_t balanced_split(bool leaf, const node& n) {
    size_t count = n.count();
    std::vector<uint32_t> before(count + 1, 0);  // key bytes of [0, i)
    for (size_t i = 0; i < count; ++i) before[i + 1] = before[i] + n.lengths[i];
    auto bytes = [&](size_t from, size_t to) {
      return 8 * static_cast<uint32_t>(to - from) + (leaf ? 0 : 4) + before[to] - before[from];
    };
    size_t best = 0;
    uint32_t best_gap = UINT32_MAX;
    for (size_t m = 1; m < count; ++m) {
      size_t lower_end = leaf ? m : m - 1;
      uint32_t a = bytes(0, lower_end), b = bytes(m, count);
      if (a > page_room || b > page_room) continue;
      uint32_t gap = a > b ? a - b : b - a;
      if (gap < best_gap) {
        best_gap = gap;
        best = m;
      }
    }
    if (best == 0) db.corrupted("Index page cannot be split");
    return best;
  }

  result insert(uint32_t id, uint32_t level, key_view k, uint32_t value, bool replace) {
    result out;
    bool leaf = level == 1;
    node n;
    uint32_t r;
    {
      db_object page = read_page(id, leaf);
      page_reader pr = reader(page, leaf);
      r = pr.bound(k, false);
      if (!leaf) {
        uint32_t child = pr.child(r);
        page.release();
        result sub = insert(child, level - 1, k, value, replace);
        if (!sub.overflow) return sub;
        page = read_page(id, leaf);
        n = decode(reader(page, leaf));
        key_view separator{reinterpret_cast<const uint8_t*>(sub.separator.data()),
                           static_cast<uint32_t>(sub.separator.size())};
        n.insert_key(r, separator);
        n.ids.insert(n.ids.begin() + r, sub.new_page);
        page.release();
        out.found = true;
        store_node(id, leaf, n, out);
        return out;
      }
      if (r < pr.count() && compare_keys(header.key_type, pr.key(r), k) == 0) {
        if (replace) {
          page.release();
          db_object w = write_page(id, true);
          page_reader wr = reader(w, true);
          if (width) store32(w.data() + db_page_size - 4 - 4 * r, value);
          else store32(w.data() + 8 + 8 * r, value);
          (void)wr;
          out.found = true;
          return out;
        }
        if (header.unique) return out;
      }
      // Fast path: a fixed-width leaf with room takes the item in place.
      uint32_t count = pr.count();
      if (width && count < fixed_capacity(width, true)) {
        page.release();
        db_object w = write_page(id, true);
        uint8_t* p = w.data();
        std::memmove(p + 8 + (r + 1) * width, p + 8 + r * width, (count - r) * width);
        std::memcpy(p + 8 + r * width, k.data, width);
        uint8_t* ids_end = p + db_page_size - 4 * count;  // lowest identifier
        std::memmove(ids_end - 4, ids_end, (count - r) * 4);
        store32(p + db_page_size - 4 - 4 * r, value);
        store32(p, count + 1);
        out.found = true;
        return out;
      }
      // Variable-width keys: with room between the item table and the key
      // bytes, the key goes below the lowest one and its item in place.
      if (!width) {
        uint32_t lowest = db_page_size;
        for (uint32_t i = 0; i < count; ++i) lowest = std::min<uint32_t>(lowest, 8 + load16(pr.p + 8 + 8 * i + 6));
        if (lowest >= 8 + 8 * (count + 1) + k.length) {
          page.release();
          db_object w = write_page(id, true);
          uint8_t* p = w.data();
          uint32_t end = lowest - k.length;
          std::memcpy(p + end, k.data, k.length);
          uint8_t* item = p + 8 + 8 * r;
          std::memmove(item + 8, item, (count - r) * 8);
          store32(item, value);
          store16(item + 4, static_cast<uint16_t>(k.length));
          store16(item + 6, static_cast<uint16_t>(end - 8));
          store32(p, count + 1);
          store32(p + 4, load_u32(p + 4) + k.length);
          out.found = true;
          return out;
        }
      }
      n = decode(pr);
    }
    n.insert_key(r, k);
    n.ids.insert(n.ids.begin() + r, value);
    out.found = true;
    store_node(id, true, n, out);
    return out;
  }

  void grow_root(const result& top) {
    uint32_t new_root = db.allocate_page_object();
    node n;
    key_view separator{reinterpret_cast<const uint8_t*>(top.separator.data()),
                       static_cast<uint32_t>(top.separator.size())};
    n.insert_key(0, separator);
    n.ids = {top.new_page, header.root};
    {
      db_object page = db.update_object(new_root);
      encode(page.data(), width, false, n, 0, 1, header.root);
    }
    header.root = new_root;
    header.height += 1;
    if (header.height > max_tree_height) db.corrupted("Index tree is too deep");
  }

  // Joins child i of `parent` (underfull) with a neighbour.
  void rebalance(node& parent, size_t i, uint32_t child_level) {
    bool leaf = child_level == 1;
    size_t children = parent.ids.size();
    if (children < 2) return;
    size_t left = i + 1 < children ? i : i - 1;
    uint32_t left_id = parent.ids[left], right_id = parent.ids[left + 1];
    node a, b;
    {
      db_object page = read_page(left_id, leaf);
      a = decode(reader(page, leaf));
    }
    {
      db_object page = read_page(right_id, leaf);
      b = decode(reader(page, leaf));
    }
    node all = a;
    if (!leaf) {
      // The separator comes down between the two internal pages.
      all.insert_key(all.count(), parent.key(left));
    }
    for (size_t j = 0; j < b.count(); ++j) all.insert_key(all.count(), b.key(j));
    all.ids.insert(all.ids.end(), b.ids.begin(), b.ids.end());
    size_t total = all.count();
    uint32_t last_child = leaf ? 0 : all.ids.back();
    if (fits(width, leaf, all, 0, total)) {
      {
        db_object page = db.update_object(right_id);
        encode(page.data(), width, leaf, all, 0, total, last_child);
      }
      db.free_page_object(left_id);
      parent.erase_key(left);
      parent.ids.erase(parent.ids.begin() + static_cast<ptrdiff_t>(left));
      return;
    }
    // Redistribute: about half of the bytes each.
    size_t best = balanced_split(leaf, all);
    {
      db_object page = db.update_object(left_id);
      encode(page.data(), width, leaf, all, 0, leaf ? best : best - 1, leaf ? 0 : all.ids[best - 1]);
    }
    {
      db_object page = db.update_object(right_id);
      encode(page.data(), width, leaf, all, best, total, last_child);
    }
    std::string separator = all.key_text(best - 1);
    parent.offsets[left] = static_cast<uint32_t>(parent.bytes.size());
    parent.lengths[left] = static_cast<uint32_t>(separator.size());
    parent.bytes += separator;
  }

  result remove(uint32_t id, uint32_t level, key_view k, uint32_t value) {
    result out;
    bool leaf = level == 1;
    db_object page = read_page(id, leaf);
    page_reader pr = reader(page, leaf);
    uint32_t r = pr.bound(k, false);
    uint32_t count = pr.count();
    if (leaf) {
      uint32_t at = r;
      for (; at < count && compare_keys(header.key_type, pr.key(at), k) == 0; ++at)
        if (value == 0 || pr.id(at) == value) break;
      if (at >= count || compare_keys(header.key_type, pr.key(at), k) != 0) return out;
      node n = decode(pr);
      page.release();
      n.erase_key(at);
      n.ids.erase(n.ids.begin() + at);
      out.found = true;
      store_node(id, true, n, out);
      return out;
    }
    for (uint32_t i = r; i <= count; ++i) {
      uint32_t child = pr.child(i);
      bool last_chance = i < count && compare_keys(header.key_type, pr.key(i), k) > 0;
      page.release();
      result sub = remove(child, level - 1, k, value);
      if (sub.found) {
        if (!sub.underfull && !sub.overflow) return sub;
        page = read_page(id, false);
        node n = decode(reader(page, false));
        page.release();
        if (sub.overflow) {
          key_view separator{reinterpret_cast<const uint8_t*>(sub.separator.data()),
                             static_cast<uint32_t>(sub.separator.size())};
          n.insert_key(i, separator);
          n.ids.insert(n.ids.begin() + i, sub.new_page);
        } else {
          rebalance(n, i, level - 1);
        }
        out.found = true;
        store_node(id, false, n, out);
        return out;
      }
      if (last_chance) break;
      page = read_page(id, false);
      pr = reader(page, false);
      if (pr.count() != count) db.corrupted("Index page changed during removal");
    }
    return out;
  }

  void collapse_root() {
    for (;;) {
      if (header.root == 0) return;
      bool leaf = header.height == 1;
      db_object page = read_page(header.root, leaf);
      page_reader pr = reader(page, leaf);
      if (pr.count() > 0) return;
      uint32_t old_root = header.root;
      uint32_t only = leaf ? 0 : pr.child(0);
      page.release();
      db.free_page_object(old_root);
      header.root = only;
      header.height = leaf ? 0 : header.height - 1;
    }
  }
};

}  // namespace

bool is_key_type(int type) { return type >= 0 && type <= 11 && type != 8 && type != 9; }

uint32_t index_key_width(int type) { return key_width(type); }

int compare_index_keys(int type, const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length) {
  return compare_keys(type, {a, a_length}, {b, b_length});
}

index_header read_index_header(dbStorage& db, uint32_t index, bool committed) {
  db_object object = committed ? db.get_committed_object(db.committed_position(index)) : db.get_object(index);
  const uint8_t* p = object.data();
  if (object.size() < index_object_size || load_u32(p) != kind_index) db.corrupted("Index object is corrupted");
  index_header h;
  h.root = load_u32(p + 8);
  h.height = load_u32(p + 12);
  h.key_type = static_cast<int>(load_u32(p + 16));
  h.unique = load_u32(p + 24) != 0;
  uint32_t used = committed ? db.committed_used_count() : db.used_count();
  if (!is_key_type(h.key_type) || h.height > max_tree_height || (h.root == 0) != (h.height == 0) || h.root >= used)
    db.corrupted("Index object is corrupted");
  return h;
}

uint32_t create_index(dbStorage& db, int key_type, bool unique) {
  std::lock_guard guard(db.lock());
  uint32_t words[7] = {kind_index, index_object_size, 0, 0, static_cast<uint32_t>(key_type), 0, unique ? 1u : 0u};
  return db.create_object(words, sizeof words);
}

namespace {

bool check_key(dbStorage& db, const index_header& h, int key_type, uint32_t length) {
  if (key_type != h.key_type) {
    db.report(4, "Type of the key doesn't match index type");
    return false;
  }
  if (is_variable(key_type) && length > max_variable_key) {
    db.report(4, "Size of string key is too large");
    return false;
  }
  return true;
}

key_view make_key(int type, const void* key, uint32_t length) {
  uint32_t width = key_width(type);
  return {static_cast<const uint8_t*>(key), width ? width : length};
}

}  // namespace

bool index_insert(dbStorage& db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id,
                  bool replace) {
  std::lock_guard guard(db.lock());
  tree t{db, index, read_index_header(db, index), 0};
  if (!check_key(db, t.header, key_type, length)) return false;
  t.width = key_width(key_type);
  key_view k = make_key(key_type, key, length);
  if (t.header.root == 0) {
    uint32_t page = db.allocate_page_object();
    node n;
    n.insert_key(0, k);
    n.ids.push_back(id);
    {
      db_object w = db.update_object(page);
      encode(w.data(), t.width, true, n, 0, 1, 0);
    }
    t.header.root = page;
    t.header.height = 1;
    t.save_header();
    return true;
  }
  auto top = t.insert(t.header.root, t.header.height, k, id, replace);
  if (top.overflow) {
    t.grow_root(top);
    t.save_header();
  }
  return top.found;
}

bool index_remove(dbStorage& db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id) {
  std::lock_guard guard(db.lock());
  tree t{db, index, read_index_header(db, index), 0};
  if (!check_key(db, t.header, key_type, length)) return false;
  if (!t.header.unique && id == 0) {
    db.report(4, "Associated object should be specified to perform remove from non-unique index");
    return false;
  }
  if (t.header.root == 0) return false;
  t.width = key_width(key_type);
  auto top = t.remove(t.header.root, t.header.height, make_key(key_type, key, length), id);
  if (!top.found) return false;
  uint32_t root = t.header.root, height = t.header.height;
  if (top.overflow) t.grow_root(top);
  t.collapse_root();
  if (t.header.root != root || t.header.height != height) t.save_header();
  return true;
}

std::vector<uint32_t> index_search(dbStorage& db, uint32_t index, int key_type, const search_range& range) {
  std::lock_guard guard(db.lock());
  std::vector<uint32_t> out;
  index_header h = read_index_header(db, index);
  if (key_type != h.key_type) {
    if (range.low || range.high) {
      db.report(4, "Type of the key doesn't match index type");
      return out;
    }
    key_type = h.key_type;
  }
  range_iterator it(db, index, key_type, range, true);
  while (uint32_t id = it.next()) out.push_back(id);
  return out;
}

void walk_index_tree(dbStorage& db, const index_header& h, bool committed,
                     const std::function<void(uint32_t, uint32_t)>& page_fn,
                     const std::function<void(uint32_t)>& leaf_fn) {
  if (h.root == 0) return;
  uint32_t width = key_width(h.key_type);
  std::vector<std::pair<uint32_t, uint32_t>> stack{{h.root, h.height}};
  uint32_t used = committed ? db.committed_used_count() : db.used_count();
  uint64_t visited = 0;
  while (!stack.empty()) {
    auto [id, level] = stack.back();
    stack.pop_back();
    if (id == 0 || id >= used || ++visited > used) db.corrupted("Index tree is corrupted");
    uint32_t entry = committed ? db.committed_position(id) : db.working_position(id);
    if (!(entry & entry_page) || (entry & entry_free)) db.corrupted("Index page is corrupted");
    if (page_fn) page_fn(id, level);
    db_object page = committed ? db.get_committed_object(entry) : db.get_object(id);
    page_reader r{page.data(), h.key_type, width, level == 1};
    check_page(db, r);
    uint32_t n = r.count();
    if (level == 1) {
      if (leaf_fn)
        for (uint32_t i = 0; i < n; ++i) leaf_fn(r.id(i));
    } else {
      for (uint32_t i = 0; i <= n; ++i) stack.emplace_back(r.child(i), level - 1);
    }
  }
}

void index_clear(dbStorage& db, uint32_t index) {
  std::lock_guard guard(db.lock());
  index_header h = read_index_header(db, index);
  std::vector<uint32_t> pages;
  walk_index_tree(db, h, false, [&](uint32_t page, uint32_t) { pages.push_back(page); }, nullptr);
  for (uint32_t page : pages) db.free_page_object(page);
  tree t{db, index, h, 0};
  t.header.root = 0;
  t.header.height = 0;
  t.save_header();
}

bool index_is_unique(dbStorage& db, uint32_t index) {
  std::lock_guard guard(db.lock());
  return read_index_header(db, index).unique;
}

int index_key_type(dbStorage& db, uint32_t index) {
  std::lock_guard guard(db.lock());
  return read_index_header(db, index).key_type;
}

// --- Range iterator -------------------------------------------------------------

range_iterator::range_iterator(dbStorage& db, uint32_t index, int key_type, const search_range& range, bool ascending)
    : db_(db), ascending_(ascending) {
  std::lock_guard guard(db.lock());
  index_header h = read_index_header(db, index);
  if ((range.low || range.high) && key_type != h.key_type) {
    db.raise(4, "Type of the key doesn't match index type");
  }
  type_ = h.key_type;
  height_ = h.height;
  uint32_t width = key_width(type_);
  has_low_ = range.low != nullptr;
  has_high_ = range.high != nullptr;
  if (has_low_) low_.assign(static_cast<const char*>(range.low), width ? width : range.low_length);
  if (has_high_) high_.assign(static_cast<const char*>(range.high), width ? width : range.high_length);
  low_inclusive_ = range.low_inclusive;
  high_inclusive_ = range.high_inclusive;
  if (h.root == 0) return;
  done_ = false;
  descend(h.root, h.height, false);
  if (done_) return;
  // Past the end of the leaf: move on to the neighbouring leaf.
  std::vector<uint8_t> leaf;
  if (!load_page(stack_.back().page, leaf)) {
    done_ = true;
    return;
  }
  int32_t n = static_cast<int32_t>(load_u32(leaf.data()));
  if (stack_.back().position >= n || stack_.back().position < 0) {
    if (!step()) return;
  }
  if (crosses_far_bound()) done_ = true;
}

bool range_iterator::load_page(uint32_t page, std::vector<uint8_t>& out) {
  // A page that is no longer a live page object ends the iteration quietly:
  // the index changed under the iterator.
  if (page == 0 || page >= db_.used_count()) return false;
  uint32_t entry = db_.working_position(page);
  if (!(entry & entry_page) || (entry & entry_free)) return false;
  db_object object = db_.get_object(page);
  out.assign(object.data(), object.data() + db_page_size);
  return true;
}

void range_iterator::descend(uint32_t page, uint32_t depth, bool edge) {
  uint32_t width = key_width(type_);
  std::vector<uint8_t> bytes;
  while (depth > 0) {
    if (!load_page(page, bytes)) {
      done_ = true;
      return;
    }
    bool leaf = depth == 1;
    page_reader r{bytes.data(), type_, width, leaf};
    check_page(db_, r);
    int32_t n = static_cast<int32_t>(r.count());
    int32_t position;
    if (edge) {
      position = ascending_ ? 0 : (leaf ? n - 1 : n);
    } else if (ascending_) {
      if (has_low_) {
        key_view k{reinterpret_cast<const uint8_t*>(low_.data()), static_cast<uint32_t>(low_.size())};
        position = static_cast<int32_t>(r.bound(k, !low_inclusive_));
      } else {
        position = 0;
      }
    } else {
      if (has_high_) {
        key_view k{reinterpret_cast<const uint8_t*>(high_.data()), static_cast<uint32_t>(high_.size())};
        position = static_cast<int32_t>(r.bound(k, high_inclusive_));
        if (leaf) position -= 1;
      } else {
        position = leaf ? n - 1 : n;
      }
    }
    stack_.push_back({page, position});
    if (leaf) return;
    page = r.child(static_cast<uint32_t>(std::min(position, n)));
    --depth;
  }
}

// Moves to the next item in the iteration's direction; false (and done) at
// the end of the tree.
bool range_iterator::step() {
  uint32_t width = key_width(type_);
  std::vector<uint8_t> bytes;
  // Advance in the leaf first.
  stack_.back().position += ascending_ ? 1 : -1;
  for (;;) {
    level& top = stack_.back();
    if (!load_page(top.page, bytes)) {
      done_ = true;
      return false;
    }
    bool leaf = stack_.size() == height_;
    page_reader r{bytes.data(), type_, width, leaf};
    check_page(db_, r);
    int32_t limit = static_cast<int32_t>(r.count()) - (leaf ? 1 : 0);
    if (top.position >= 0 && top.position <= limit) {
      if (leaf) return true;
      uint32_t child = r.child(static_cast<uint32_t>(top.position));
      uint32_t depth = height_ - static_cast<uint32_t>(stack_.size());
      descend(child, depth, true);
      if (done_) return false;
      continue;  // the new leaf may be empty or the position off it
    }
    stack_.pop_back();
    if (stack_.empty()) {
      done_ = true;
      return false;
    }
    stack_.back().position += ascending_ ? 1 : -1;
  }
}

bool range_iterator::crosses_far_bound() {
  std::vector<uint8_t> bytes;
  if (!load_page(stack_.back().page, bytes)) return true;
  uint32_t width = key_width(type_);
  page_reader r{bytes.data(), type_, width, true};
  check_page(db_, r);
  int32_t at = stack_.back().position;
  if (at < 0 || at >= static_cast<int32_t>(r.count())) return true;
  key_view k = r.key(static_cast<uint32_t>(at));
  if (ascending_) {
    if (!has_high_) return false;
    int c = compare_keys(type_, k, {reinterpret_cast<const uint8_t*>(high_.data()), static_cast<uint32_t>(high_.size())});
    return c > 0 || (c == 0 && !high_inclusive_);
  }
  if (!has_low_) return false;
  int c = compare_keys(type_, k, {reinterpret_cast<const uint8_t*>(low_.data()), static_cast<uint32_t>(low_.size())});
  return c < 0 || (c == 0 && !low_inclusive_);
}

uint32_t range_iterator::next() {
  std::lock_guard guard(db_.lock());
  if (done_ || stack_.empty()) return 0;
  level& top = stack_.back();
  uint32_t page = top.page;
  if (page == 0 || page >= db_.used_count()) {
    done_ = true;
    return 0;
  }
  uint32_t entry = db_.working_position(page);
  if (!(entry & entry_page) || (entry & entry_free)) {
    done_ = true;
    return 0;
  }
  uint32_t id;
  bool same_page;
  {
    db_object leaf = db_.get_object(page);
    page_reader r{leaf.data(), type_, key_width(type_), true};
    check_page(db_, r);
    int32_t count = static_cast<int32_t>(r.count());
    int32_t at = top.position;
    if (at < 0 || at >= count) {
      done_ = true;
      return 0;
    }
    id = r.id(static_cast<uint32_t>(at));
    // Within the same leaf the step and the bound need no other page.
    int32_t following = at + (ascending_ ? 1 : -1);
    same_page = following >= 0 && following < count;
    if (same_page) {
      top.position = following;
      key_view k = r.key(static_cast<uint32_t>(following));
      if (ascending_ && has_high_) {
        int c = compare_keys(type_, k, {reinterpret_cast<const uint8_t*>(high_.data()), static_cast<uint32_t>(high_.size())});
        done_ = c > 0 || (c == 0 && !high_inclusive_);
      } else if (!ascending_ && has_low_) {
        int c = compare_keys(type_, k, {reinterpret_cast<const uint8_t*>(low_.data()), static_cast<uint32_t>(low_.size())});
        done_ = c < 0 || (c == 0 && !low_inclusive_);
      }
    }
  }
  if (!same_page && (!step() || crosses_far_bound())) done_ = true;
  return id;
}

}  // namespace storage
