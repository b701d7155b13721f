/*
 * Keeps ordered indexes as B+ trees of fixed-size pages: internal pages route by separator keys,
 * leaves pair keys with object identifiers. Insert, remove, search and clear take the database
 * lock, read root and height from the index object, and work down from the root. Small leaf edits
 * are made in place, while splits and merges go through a decoded node that is encoded back. Each
 * level hands a result to its parent, and at the top the header follows a moved root. Range
 * iterators work on a private copy of one leaf and find their place again when the database
 * version moves.
 */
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

// Room after the 8-byte page head, which holds the item count at offset 0 and, on variable-width
// pages, the total of key bytes at offset 4.
constexpr uint32_t page_room = db_page_size - 8;  // 4088
// Leaves a range iterator reads ahead when it moves on to the next leaf.
constexpr size_t leaves_read_ahead = 32;
// Half of page_room. A page left with less than this by a removal is reported underfull, and its
// parent then joins it with a neighbour or evens the two out.
constexpr uint32_t underfull_bytes = 2044;

// Zero stands for a key of varying length, and the rest of the code tests the width as a flag for
// which of two page layouts applies.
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

// Returns -1, 0 or 1. Numbers are copied out with memcpy because a key may sit at any alignment
// inside a page. The fixed-width cases read their full width and ignore the length in the view.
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
      // Bytes compare as unsigned over the shared length, and a key that is a prefix of the other
      // sorts first: "ab" comes before "abc". With an empty key memcmp is not called at all.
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
  // Fixed-width keys form an array from offset 8. Otherwise key i is found through an 8-byte item:
  // identifier, then key length at +4 and key offset at +6, counted from byte 8 of the page. The
  // view points into the page and lasts only while the page is held.
  key_view key(uint32_t i) const {
    if (width) return {p + 8 + i * width, width};
    const uint8_t* item = p + 8 + 8 * i;
    return {p + 8 + load16(item + 6), load16(item + 4)};
  }
  // Fixed-width identifiers grow down from the page end while the keys grow up: identifier 0 is at
  // byte 4092, identifier 1 at 4088. Position count() is meaningful on internal pages only, as the
  // child after the last key.
  uint32_t id(uint32_t i) const {
    if (width) return load_u32(p + db_page_size - 4 - 4 * i);
    return load_u32(p + 8 + 8 * i);
  }
  // Child i of an internal page, i up to count().
  uint32_t child(uint32_t i) const { return id(i); }
  // First position whose key is not below (or, `after`, above) k.
  uint32_t bound(key_view k, bool after) const {
    // Binary search: keys before lo are known to lie in front of the result, keys from hi on are
    // not. For keys 10 20 20 30 and k = 20 the answer is 1, or 3 with `after`. A k above all keys
    // gives count(), which on an internal page is the last child.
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

// An internal page gives up 4 bytes for its extra child. With 4-byte keys a leaf holds 4088 / 8 =
// 511 items, an internal page 4084 / 8 = 510 keys and 511 children.
uint32_t fixed_capacity(uint32_t width, bool leaf) { return (page_room - (leaf ? 0 : 4)) / (width + 4); }

// The count within the page's room, on every read: what later reads index
// by it stays inside the page.
void check_count(dbStorage& db, uint32_t page, const page_reader& r) {
  uint32_t n = r.count();
  if (r.width ? n > fixed_capacity(r.width, r.leaf) : 8 + 8 * n + (r.leaf ? 0 : 4) > db_page_size)
    db.damaged(page, "Index page is corrupted");
}

// What a page must hold whatever its parent says: key places inside the
// page, keys in ascending order, no child 0. Checked once per read from the
// file (the frame remembers it); our own writes keep it so.
void verify_page(dbStorage& db, uint32_t page, const page_reader& r) {
  uint32_t n = r.count();
  if (!r.width) {
    uint32_t items = 8 + 8 * n + (r.leaf ? 0 : 4);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* item = r.p + 8 + 8 * i;
      uint32_t length = load16(item + 4), offset = load16(item + 6);
      // The stored offset counts from byte 8, so 8 is added before it is compared with the end of
      // the item table and the end of the page. Both fields are 16 bits wide, so these sums cannot
      // overflow.
      if (length > max_variable_key || 8 + offset < items || 8 + offset + length > db_page_size)
        db.damaged(page, "Index page is corrupted");
    }
  }
  // This reads the keys themselves, so it has to come after the check of their places. Equal
  // neighbours pass, because a non-unique index stores a repeated key as separate items.
  for (uint32_t i = 1; i < n; ++i)
    if (compare_keys(r.type, r.key(i - 1), r.key(i)) > 0) db.damaged(page, "Index page keys are out of order");
  if (!r.leaf)
    for (uint32_t i = 0; i <= n; ++i)
      if (r.child(i) == 0) db.damaged(page, "Index page is corrupted");
}

// Compares only the first and last key, which is enough once the keys are known to be in order.
// Both limits are inclusive: a split makes the separator equal to the largest key of the lower
// leaf, and equal keys may go on in the next one. An empty page passes.
void check_bounds(dbStorage& db, uint32_t page, const page_reader& r, const key_bounds& b) {
  uint32_t n = r.count();
  if (n == 0) return;
  if ((b.has_lower && compare_keys(r.type, r.key(0), key_bounds::view(b.lower)) < 0) ||
      (b.has_upper && compare_keys(r.type, r.key(n - 1), key_bounds::view(b.upper)) > 0))
    db.damaged(page, "Index page keys lie outside their parent's");
}

// Reads tree page `id` of an index with keys of `type`, checked as above.
db_object read_tree_page(dbStorage& db, uint32_t id, int type, bool leaf) {
  db_object page = db.get_page(id);
  page_reader r{page.data(), type, key_width(type), leaf};
  // The count comes first because verify_page loops up to it.
  check_count(db, id, r);
  if (!page.is_checked()) {
    verify_page(db, id, r);
    page.set_checked();
  }
  return page;
}

// A page decoded for restructuring: keys in one buffer, identifiers (leaf)
// or children (internal, one more than keys).
struct node {
  // The buffer only grows. offsets and lengths say which piece of it is key i, so inserting in the
  // middle or erasing moves no key bytes, and pieces no longer referred to are simply not encoded.
  // A view from key() may go stale once more bytes are appended.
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

// Copies everything out of the page, so the page can be released and later overwritten from the
// node. The extra place reserved is for the key a caller may insert next.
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
  // Clearing first removes the former content and leaves the word at offset 4 zero on fixed-width
  // pages. The node must own its key bytes, as decode arranges, since views into this same page
  // would be wiped here.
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
  // Keys are packed down from the page end while the item table grows up from byte 8. A first key
  // of 5 bytes lands at 4091 and is stored with offset 4083. The range has to fit the page, or the
  // keys would run into the table.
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

// The state of one operation on an index. The header is a copy that growing and collapsing change
// in memory; it reaches the index object only through save_header. Callers build the tree with
// width 0 and must set the real width before pages are read or written through it.
struct tree {
  dbStorage& db;
  uint32_t index;
  index_header header;
  uint32_t width;

  page_reader reader(const db_object& page, bool leaf) const {
    page_reader r{page.data(), header.key_type, width, leaf};
    return r;
  }
  db_object read_page(uint32_t id, bool leaf, const key_bounds& bounds) {
    db_object page = read_tree_page(db, id, header.key_type, leaf);
    check_bounds(db, id, reader(page, leaf), bounds);
    return page;
  }
  // A page read (and checked) before, for changing.
  db_object write_page(uint32_t id, bool leaf) {
    db_object page = db.update_page(id);
    check_count(db, id, reader(page, leaf));
    return page;
  }
  // Writes only root and height, at the offsets where read_index_header looks for them; the key
  // type and the unique flag stay as created.
  void save_header() {
    db_object object = db.update_object(index);
    store32(object.data() + 8, header.root);
    store32(object.data() + 12, header.height);
  }

  // What a child tells its parent. At most one of underfull and overflow is set, since store_node
  // sets the first only for a node that fits its page. separator and new_page mean something only
  // together with overflow.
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
      // For variable widths the measure is items, key bytes and the 8-byte head, without the extra
      // child. For fixed widths the next line replaces it by items alone: with 4-byte keys 256
      // items make 2048 bytes and are enough, 255 make 2040 and are underfull.
      out.underfull = node_bytes(width, leaf, n, 0, count) - (leaf ? 0 : 4) + (width ? 0 : 8) < underfull_bytes;
      if (width) out.underfull = count * (width + 4) < underfull_bytes;
      return;
    }
    // The old page keeps the upper part and the new page takes the lower one. The parent's entry
    // for the old page therefore stays right, and it only has to add one key and one child in
    // front of it.
    size_t m = choose_split(leaf, n);
    uint32_t lower = db.allocate_page_object();
    {
      db_object page = db.update_object(lower);
      // Internal: keys [0, m-1) with children [0, m); key m-1 moves up.
      encode(page.data(), width, leaf, n, 0, leaf ? m : m - 1, leaf ? 0 : n.ids[m - 1]);
    }
    out.overflow = true;
    // In a leaf key m - 1 stays in the lower page and is copied up. In an internal page it goes
    // into neither half and lives on only in the parent.
    out.separator = n.key_text(m - 1);
    out.new_page = lower;
    db_object page = db.update_object(id);
    encode(page.data(), width, leaf, n, m, count, last_child);
  }

  // Number of items going to the lower page: half a fixed-width page, else
  // the most even split in bytes that fits both pages.
  size_t choose_split(bool leaf, const node& n) {
    // For fixed widths store_node gets here with one item too many. With 4-byte keys a leaf of 512
    // items sends 255 down and keeps 257; an internal node of 511 keys gets m = 256, so each side
    // receives 255 keys and one moves up.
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
    // Leaf keys of 100, 100 and 1000 bytes: m = 1 weighs 108 against 1116 bytes, m = 2 weighs 216
    // against 1008, so 2 is chosen. On equal gaps the smaller m stays. In an internal node m = 1
    // leaves the lower page one child and no key.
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

  // Recursive, with level counting down to 1 at the leaf. A page on the way takes part again only
  // when its child has split. found stays false only when a unique index already holds the key and
  // `replace` is not set.
  result insert(uint32_t id, uint32_t level, key_view k, uint32_t value, bool replace, const key_bounds& bounds) {
    result out;
    bool leaf = level == 1;
    node n;
    uint32_t r;
    {
      db_object page = read_page(id, leaf, bounds);
      page_reader pr = reader(page, leaf);
      // Picks the leftmost place: a key equal to a separator goes into the child before it, and in
      // a leaf a repeated key lands ahead of its equals.
      r = pr.bound(k, false);
      if (!leaf) {
        // The child and its bounds are taken while the page is still held, since pr reads straight
        // from it.
        uint32_t child = pr.child(r);
        key_bounds below = bounds.child(pr, pr.count(), r);
        page.release();
        result sub = insert(child, level - 1, k, value, replace, below);
        if (!sub.overflow) return sub;
        // The page was released for the recursion and is read anew. Position r still holds,
        // because an insertion below leaves this page alone and the caller keeps the lock.
        page = read_page(id, leaf, bounds);
        n = decode(reader(page, leaf));
        key_view separator{reinterpret_cast<const uint8_t*>(sub.separator.data()),
                           static_cast<uint32_t>(sub.separator.size())};
        // The new lower page goes in front of the child that split. With keys 10 20 and children A
        // B C, if B splits at 15 into N and B, r is 1 and the result is keys 10 15 20 with
        // children A N B C.
        n.insert_key(r, separator);
        n.ids.insert(n.ids.begin() + r, sub.new_page);
        page.release();
        out.found = true;
        store_node(id, leaf, n, out);
        return out;
      }
      // With `replace` only the identifier of the first equal item changes, so the page keeps its
      // shape. Without it a unique index refuses the key, while a non-unique one goes on and
      // stores it once more.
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
        // The keys from r on move up one place, to higher addresses, which leaves a gap for the
        // new key. The ranges overlap, hence memmove.
        std::memmove(p + 8 + (r + 1) * width, p + 8 + r * width, (count - r) * width);
        std::memcpy(p + 8 + r * width, k.data, width);
        // Identifiers run downwards, so those from r on move 4 bytes lower. With count = 3 and r =
        // 1, identifiers 2 and 1 at bytes 4084 and 4088 move to 4080 and 4084, and the new one is
        // stored at 4088.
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
        // After inserts in place the key bytes lie in order of arrival, not of value, so the
        // lowest has to be searched for. Two keys of 10 bytes leave it at 4076; a third of 20
        // bytes then goes to 4056 with stored offset 4048. The test counts the item table with its
        // new entry.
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
      // No room in place: the leaf is decoded while its page is still held, and store_node then
      // splits what does not fit.
      n = decode(pr);
    }
    n.insert_key(r, k);
    n.ids.insert(n.ids.begin() + r, value);
    out.found = true;
    store_node(id, true, n, out);
    return out;
  }

  // Puts a root with one key and two children above the split one: first the new lower page, then
  // the old root, which kept the upper part. Only the header copy changes, so the caller has to
  // save it.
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

  // Joins child i of `parent` (underfull; its own bounds `bounds`) with a
  // neighbour.
  void rebalance(node& parent, size_t i, uint32_t child_level, const key_bounds& bounds) {
    bool leaf = child_level == 1;
    size_t children = parent.ids.size();
    if (children < 2) return;
    // The pair is the child and its right neighbour, or the left one if the child is last: of
    // three children, i = 0 pairs 0 with 1, and i = 2 pairs 1 with 2. Key `left` of the parent is
    // the separator between them.
    size_t left = i + 1 < children ? i : i - 1;
    uint32_t left_id = parent.ids[left], right_id = parent.ids[left + 1];
    node a, b;
    {
      db_object page = read_page(left_id, leaf, bounds.child(parent, parent.count(), left));
      a = decode(reader(page, leaf));
    }
    {
      db_object page = read_page(right_id, leaf, bounds.child(parent, parent.count(), left + 1));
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
        // The joined page takes the right one's place, so the separator after it stays valid, and
        // the parent drops key and child `left`. With keys 10 20 and children A B C, joining A and
        // B leaves key 20 and children B C.
        db_object page = db.update_object(right_id);
        encode(page.data(), width, leaf, all, 0, total, last_child);
      }
      db.free_page_object(left_id);
      parent.erase_key(left);
      parent.ids.erase(parent.ids.begin() + static_cast<ptrdiff_t>(left));
      return;
    }
    // Redistribute: about half each, by items for fixed widths (the byte
    // measure of variable widths would find no split of a full page and an
    // underfull one), by bytes otherwise.
    size_t best = width ? (leaf ? total / 2 : (total + 1) / 2) : balanced_split(leaf, all);
    {
      // Leaves of 255 and 511 items with 4-byte keys make 766, so each gets 383 and key 382
      // becomes the separator. Between internal pages key best - 1 goes up to the parent and into
      // neither page.
      db_object page = db.update_object(left_id);
      encode(page.data(), width, leaf, all, 0, leaf ? best : best - 1, leaf ? 0 : all.ids[best - 1]);
    }
    {
      db_object page = db.update_object(right_id);
      encode(page.data(), width, leaf, all, best, total, last_child);
    }
    std::string separator = all.key_text(best - 1);
    // The entry is pointed at newly appended bytes and the old separator's bytes are left unused.
    // A longer separator can make the parent outgrow its page, which is why a removal also has to
    // deal with overflow.
    parent.offsets[left] = static_cast<uint32_t>(parent.bytes.size());
    parent.lengths[left] = static_cast<uint32_t>(separator.size());
    parent.bytes += separator;
  }

  // Takes out one item, or returns with found false and nothing changed. A separator equal to the
  // removed key may stay in the pages above, since it only has to remain a valid limit between its
  // neighbours.
  result remove(uint32_t id, uint32_t level, key_view k, uint32_t value, const key_bounds& bounds) {
    result out;
    bool leaf = level == 1;
    db_object page = read_page(id, leaf, bounds);
    page_reader pr = reader(page, leaf);
    uint32_t r = pr.bound(k, false);
    uint32_t count = pr.count();
    if (leaf) {
      // Value 0 accepts the first item with the key; otherwise the run of equal keys is searched
      // for the identifier. The loop also stops at a different key or past the end, so the test
      // after it tells these from a match.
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
    // Equal keys may spread over several children, so the search goes on until a separator lies
    // above k. With separators 5 5 9 and k = 5, children 0, 1 and 2 are tried, and 9 makes child 2
    // the last.
    for (uint32_t i = r; i <= count; ++i) {
      uint32_t child = pr.child(i);
      bool last_chance = i < count && compare_keys(header.key_type, pr.key(i), k) > 0;
      key_bounds below = bounds.child(pr, count, i);
      page.release();
      result sub = remove(child, level - 1, k, value, below);
      if (sub.found) {
        if (!sub.underfull && !sub.overflow) return sub;
        page = read_page(id, false, bounds);
        node n = decode(reader(page, false));
        page.release();
        if (sub.overflow) {
          key_view separator{reinterpret_cast<const uint8_t*>(sub.separator.data()),
                             static_cast<uint32_t>(sub.separator.size())};
          n.insert_key(i, separator);
          n.ids.insert(n.ids.begin() + i, sub.new_page);
        } else {
          // This changes the children's pages but only the decoded copy of the parent. store_node
          // below writes the parent and finds out whether it is now underfull or has split in
          // turn, for the level above.
          rebalance(n, i, level - 1, bounds);
        }
        out.found = true;
        store_node(id, false, n, out);
        return out;
      }
      if (last_chance) break;
      page = read_page(id, false, bounds);
      pr = reader(page, false);
      // An unsuccessful removal below changes nothing, so the count has to be the same; i and
      // count go on being used for the next child.
      if (pr.count() != count) db.corrupted("Index page changed during removal");
    }
    return out;
  }

  // Shrinks the tree from the top, by several levels if needed. An internal root without keys has
  // one child left, which becomes the root. An empty leaf as root leaves root and height both 0,
  // the form read_index_header demands for an empty index.
  void collapse_root() {
    for (;;) {
      if (header.root == 0) return;
      bool leaf = header.height == 1;
      db_object page = read_page(header.root, leaf, key_bounds{});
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

// The lengths count only for string and bytes keys; for other types the full width is read from
// both pointers.
int compare_index_keys(int type, const uint8_t* a, uint32_t a_length, const uint8_t* b, uint32_t b_length) {
  return compare_keys(type, {a, a_length}, {b, b_length});
}

// With `committed` the object and the number of entries in use both come from the committed state,
// so the root is not measured against a different state.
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
  // Root and height have to be zero together, because descents loop on the height and start at the
  // root without testing them against each other.
  if (!is_key_type(h.key_type) || h.height > max_tree_height || (h.root == 0) != (h.height == 0) || h.root >= used)
    db.corrupted("Index object is corrupted");
  return h;
}

uint32_t create_index(dbStorage& db, int key_type, bool unique) {
  std::lock_guard guard(db.lock());
  // Word i lies at byte 4 * i, where read_index_header looks: root and height are words 2 and 3,
  // the key type word 4, the unique flag word 6. A root and height of 0 mean an empty tree, and
  // the first insertion brings the first page.
  uint32_t words[7] = {kind_index, index_object_size, 0, 0, static_cast<uint32_t>(key_type), 0, unique ? 1u : 0u};
  return db.create_object(words, sizeof words);
}

namespace {

// Runs before a page is touched. The length limit is the one verify_page applies to stored keys,
// so a longer key must not get into a page.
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

// A fixed-width key takes its length from the type, and the length the caller gave is ignored.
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
  // An empty index has no page to descend into, so its first item becomes a single leaf that is
  // also the root, and the header is saved at once.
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
    db.note_reference(id);
    return true;
  }
  auto top = t.insert(t.header.root, t.header.height, k, id, replace, key_bounds{});
  // Overflow at the top means the root itself was split. In other cases root and height are
  // unchanged and the header need not be written.
  if (top.overflow) {
    t.grow_root(top);
    t.save_header();
  }
  // Also reached when `replace` put the identifier over an older one, but not when a unique index
  // refused the key.
  if (top.found) db.note_reference(id);
  return top.found;
}

bool index_remove(dbStorage& db, uint32_t index, int key_type, const void* key, uint32_t length, uint32_t id) {
  std::lock_guard guard(db.lock());
  tree t{db, index, read_index_header(db, index), 0};
  if (!check_key(db, t.header, key_type, length)) return false;
  // tree::remove reads 0 as any object, which picks out one item only where a key cannot repeat.
  if (!t.header.unique && id == 0) {
    db.report(4, "Associated object should be specified to perform remove from non-unique index");
    return false;
  }
  if (t.header.root == 0) return false;
  t.width = key_width(key_type);
  auto top = t.remove(t.header.root, t.header.height, make_key(key_type, key, length), id, key_bounds{});
  if (!top.found) return false;
  uint32_t root = t.header.root, height = t.header.height;
  // A removal can split the root too, when a longer separator no longer fits. collapse_root then
  // stops at once, because the new root has a key.
  if (top.overflow) t.grow_root(top);
  t.collapse_root();
  if (t.header.root != root || t.header.height != height) t.save_header();
  return true;
}

namespace {

enum class lookup { found, absent, undecided };

// Key `k` in a unique index, read straight down the tree without copying
// pages. A key that would lie at either edge of its leaf is left undecided:
// a damaged key above could have routed it there, and the iterator, which
// reads the neighbouring leaf, decides.
lookup find_unique(dbStorage& db, const index_header& h, key_view k, uint32_t& found) {
  uint32_t width = key_width(h.key_type);
  key_bounds bounds;
  uint32_t page = h.root;
  for (uint32_t level = h.height; level > 0; --level) {
    bool leaf = level == 1;
    db_object object = read_tree_page(db, page, h.key_type, leaf);
    page_reader r{object.data(), h.key_type, width, leaf};
    check_bounds(db, page, r, bounds);
    uint32_t at = r.bound(k, false);
    if (leaf) {
      if (at < r.count() && compare_keys(h.key_type, r.key(at), k) == 0) {
        found = r.id(at);
        return lookup::found;
      }
      // In a leaf with keys 10 20 30, a search for 15 stops at position 1 and is absent for
      // certain. 5 gives position 0 and 35 gives 3, both at an edge and so undecided, as is any
      // key in an empty leaf.
      return at == 0 || at >= r.count() ? lookup::undecided : lookup::absent;
    }
    bounds = bounds.child(r, r.count(), at);
    page = r.child(at);
  }
  return lookup::absent;
}

}  // namespace

std::vector<uint32_t> index_search(dbStorage& db, uint32_t index, int key_type, const search_range& range) {
  std::lock_guard guard(db.lock());
  std::vector<uint32_t> out;
  index_header h = read_index_header(db, index);
  if (key_type != h.key_type) {
    if (range.low || range.high) {
      db.report(4, "Type of the key doesn't match index type");
      return out;
    }
    // Without bounds no key is compared with the caller's type, so the index's own type is used.
    key_type = h.key_type;
  }
  // One key of a unique index: a single descent.
  uint32_t width = key_width(key_type);
  // Tests the bounds for equal bytes, not equal value. Float bounds 0.0 and -0.0 differ here and
  // simply take the iterator path, where they compare as equal.
  if (h.unique && range.low && range.high && range.low_inclusive && range.high_inclusive &&
      (width || range.low_length == range.high_length) &&
      std::memcmp(range.low, range.high, width ? width : range.low_length) == 0) {
    if (h.root == 0) return out;
    uint32_t found = 0;
    lookup result = find_unique(db, h, make_key(key_type, range.low, range.low_length), found);
    if (result == lookup::found) out.push_back(found);
    if (result != lookup::undecided) return out;
  }
  // The iterator takes db.lock() again while this function holds it, so the lock has to be one
  // that the same thread can take repeatedly.
  range_iterator it(db, index, key_type, range, true);
  while (uint32_t id = it.next()) out.push_back(id);
  return out;
}

// Walks depth first with its own stack. Children are pushed in order and popped from the last, so
// leaves come in descending key order, while identifiers within a leaf ascend. page_fn gets a page
// number before that page is read. Either callback may be empty. No lock is taken here.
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
    // In a proper tree a page is reached once, so more visits than entries in use mean that pages
    // point back to each other. Without this count such a loop might not end.
    if (id == 0 || id >= used || ++visited > used) db.damaged(id, "Index tree is corrupted");
    uint32_t entry = committed ? db.committed_position(id) : db.working_position(id);
    if (!(entry & entry_page) || (entry & entry_free)) db.damaged(id, "Index page is corrupted");
    if (page_fn) page_fn(id, level);
    db_object page = committed ? db.get_committed_object(entry) : db.get_object(id);
    page_reader r{page.data(), h.key_type, width, level == 1};
    check_count(db, id, r);
    if (!page.is_checked()) {
      verify_page(db, id, r);
      page.set_checked();
    }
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
  // The page numbers are gathered before the first page is freed, because the walk reads children
  // out of the pages and rejects entries marked free.
  walk_index_tree(db, h, false, [&](uint32_t page, uint32_t) { pages.push_back(page); }, nullptr);
  for (uint32_t page : pages) db.free_page_object(page);
  // Only the header is written through this tree, so its width can stay 0. The index object itself
  // remains, as an empty index.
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
    : db_(db), index_(index), ascending_(ascending) {
  std::lock_guard guard(db.lock());
  index_header h = read_index_header(db, index);
  if ((range.low || range.high) && key_type != h.key_type) {
    db.raise(4, "Type of the key doesn't match index type");
  }
  type_ = h.key_type;
  width_ = key_width(type_);
  unique_ = h.unique;
  has_low_ = range.low != nullptr;
  has_high_ = range.high != nullptr;
  // The bounds are copied, so the caller's key buffers need not outlive the constructor.
  if (has_low_) low_.assign(static_cast<const char*>(range.low), width_ ? width_ : range.low_length);
  if (has_high_) high_.assign(static_cast<const char*>(range.high), width_ ? width_ : range.high_length);
  low_inclusive_ = range.low_inclusive;
  high_inclusive_ = range.high_inclusive;
  seek();
}

range_iterator::~range_iterator() = default;

// The view points into the iterator's leaf copy and holds only until descend overwrites it.
key_view range_iterator::leaf_key(int32_t at) const {
  page_reader r{leaf_.data(), type_, width_, true};
  return r.key(static_cast<uint32_t>(at));
}

uint32_t range_iterator::leaf_id(int32_t at) const {
  page_reader r{leaf_.data(), type_, width_, true};
  return r.id(static_cast<uint32_t>(at));
}

void range_iterator::seek() {
  // The path and leaf found below belong to this version. next() compares it with the current one
  // before it relies on them.
  version_ = db_.version();
  stack_.clear();
  count_ = position_ = 0;
  index_header h = read_index_header(db_, index_);
  tree_height_ = h.height;
  if (h.root == 0 || h.key_type != type_) {
    done_ = true;
    return;
  }
  done_ = false;
  // Where to start: after what was given, else at the near bound.
  const std::string* start = nullptr;
  bool inclusive = true;
  if (given_) {
    // Starts at the last key itself, not after it, because more items with that key may still be
    // due. skipping_ passes over those already given.
    start = &last_key_;
  } else if (ascending_ ? has_low_ : has_high_) {
    start = ascending_ ? &low_ : &high_;
    inclusive = ascending_ ? low_inclusive_ : high_inclusive_;
  }
  descend(h.root, h.height, key_bounds{}, start, inclusive);
  // A start on the near edge of a leaf may have been routed there by a
  // damaged key above: the leaf before it must then break its bounds.
  if (start && !given_ && (ascending_ ? position_ == 0 : position_ == count_ - 1)) check_neighbour(ascending_);
}

void range_iterator::check_neighbour(bool before) {
  // Climbs to the nearest level with a child on the wanted side, then goes down that subtree along
  // the edge facing the current leaf. The only outcome is the report check_bounds makes. If no
  // level has such a child, the leaf is the outermost one and nothing is checked.
  for (size_t level = stack_.size(); level-- > 0;) {
    const struct level& l = stack_[level];
    db_object object = read_tree_page(db_, l.page, type_, false);
    page_reader r{object.data(), type_, width_, false};
    int32_t n = static_cast<int32_t>(r.count());
    int32_t at = l.position + (before ? -1 : 1);
    if (at < 0 || at > n) continue;
    key_bounds bounds = l.bounds.child(r, static_cast<size_t>(n), static_cast<size_t>(at));
    uint32_t page = r.child(static_cast<uint32_t>(at));
    object.release();
    // Down the near edge of that subtree to its leaf.
    for (uint32_t depth = tree_height_ - static_cast<uint32_t>(level) - 1; depth > 0; --depth) {
      bool leaf = depth == 1;
      db_object child = read_tree_page(db_, page, type_, leaf);
      page_reader cr{child.data(), type_, width_, leaf};
      check_bounds(db_, page, cr, bounds);
      if (leaf) return;
      int32_t m = static_cast<int32_t>(cr.count());
      int32_t edge = before ? m : 0;
      bounds = bounds.child(cr, static_cast<size_t>(m), static_cast<size_t>(edge));
      page = cr.child(static_cast<uint32_t>(edge));
    }
    return;
  }
}

void range_iterator::descend(uint32_t page, uint32_t depth, key_bounds bounds, const std::string* start,
                             bool inclusive) {
  key_view k = start ? key_bounds::view(*start) : key_view{nullptr, 0};
  for (; depth > 0; --depth) {
    bool leaf = depth == 1;
    db_object object = read_tree_page(db_, page, type_, leaf);
    page_reader r{object.data(), type_, width_, leaf};
    check_bounds(db_, page, r, bounds);
    int32_t n = static_cast<int32_t>(r.count());
    int32_t at;
    // For a descending start this is one past the wanted item. With keys 10 20 20 30 and start 20,
    // ascending gives 1 inclusive and 3 exclusive; descending gives 3 inclusive and 1 exclusive,
    // so position_ becomes 2 or 0.
    if (ascending_) at = start ? static_cast<int32_t>(r.bound(k, !inclusive)) : 0;
    else at = start ? static_cast<int32_t>(r.bound(k, inclusive)) : n;
    if (leaf) {
      ++leaves_read_;
      // The copy lets next() give items without holding the page or the lock. position_ may end up
      // just outside the leaf, at count_ or -1, which next() takes as the sign to move on.
      std::memcpy(leaf_.data(), object.data(), db_page_size);
      count_ = n;
      position_ = ascending_ ? at : at - 1;
      return;
    }
    // Stored before narrowing, so a level keeps the bounds of its own page and can derive those of
    // another child later.
    stack_.push_back({page, at, bounds});
    bounds = bounds.child(r, static_cast<size_t>(n), static_cast<size_t>(at));
    page = r.child(static_cast<uint32_t>(at));
  }
}

bool range_iterator::next_leaf() {
  while (!stack_.empty()) {
    level& top = stack_.back();
    db_object object = read_tree_page(db_, top.page, type_, false);
    page_reader r{object.data(), type_, width_, false};
    int32_t n = static_cast<int32_t>(r.count());
    top.position += ascending_ ? 1 : -1;
    if (top.position >= 0 && top.position <= n) {
      // Leaves come one after another: those ahead are read together.
      if (stack_.size() + 1 == tree_height_ &&
          (top.page != read_ahead_page_ || (ascending_ ? top.position >= read_ahead_end_ : top.position <= read_ahead_end_))) {
        // read_ahead_end_ is the first position not yet asked for. Ascending from 5 in a large
        // page, children 5 to 36 are fetched and the next batch is due at 37; descending from 40,
        // it is 40 to 9 and then 8.
        uint32_t ahead[leaves_read_ahead];
        size_t count = 0;
        int32_t at = top.position;
        for (; count < leaves_read_ahead && at >= 0 && at <= n; at += ascending_ ? 1 : -1) ahead[count++] = r.child(static_cast<uint32_t>(at));
        read_ahead_page_ = top.page;
        read_ahead_end_ = at;
        db_.prefetch_objects(ahead, count);
      }
      key_bounds bounds = top.bounds.child(r, static_cast<size_t>(n), static_cast<size_t>(top.position));
      uint32_t child = r.child(static_cast<uint32_t>(top.position));
      object.release();
      // Has to come before descend, which overwrites the leaf that given_position_ refers to.
      remember_given();
      descend(child, tree_height_ - static_cast<uint32_t>(stack_.size()), std::move(bounds), nullptr, true);
      return true;
    }
    // The children of this page are used up, so the level above moves on by one.
    stack_.pop_back();
  }
  return false;
}

// Saves what resuming needs: the last key given and, for repeated keys, the identifiers already
// given with it. It runs when the leaf copy is about to be replaced, and given_position_ = -1
// marks the work as done.
void range_iterator::remember_given() {
  if (given_position_ < 0) return;
  key_view last = leaf_key(given_position_);
  // When the key is the same as before, the list is kept and added to, since a run of equal keys
  // can cross several leaves.
  if (compare_keys(type_, last, key_bounds::view(last_key_)) != 0 || given_ids_.empty()) {
    last_key_.assign(reinterpret_cast<const char*>(last.data), last.length);
    given_ids_.clear();
  }
  if (!unique_) {
    // Goes back from the last item given, against the direction of iteration, while the key stays
    // equal. An identifier may enter the list twice, which does no harm because the list is only
    // searched.
    for (int32_t i = given_position_; i >= 0 && i < count_; i += ascending_ ? -1 : 1) {
      if (compare_keys(type_, leaf_key(i), last) != 0) break;
      given_ids_.push_back(leaf_id(i));
    }
  } else {
    given_ids_.assign(1, leaf_id(given_position_));
  }
  given_position_ = -1;
}

void range_iterator::resume_after_change() {
  // The tree changed since the leaf was copied: the place is found again
  // from the last key given, passing over the items of that key already
  // given (all of them in a unique index).
  remember_given();
  // If nothing was given yet there is nothing to pass over, and seek starts from the near bound
  // again.
  skipping_ = given_;
  seek();
}

uint32_t range_iterator::next() {
  // 0 marks the end, and the end is final: later changes to the index do not start the iteration
  // again.
  if (done_) return 0;
  if (db_.version() != version_) {
    std::lock_guard guard(db_.lock());
    resume_after_change();
    if (done_) return 0;
  }
  for (;;) {
    if (position_ < 0 || position_ >= count_) {
      std::lock_guard guard(db_.lock());
      // Asked again under the lock, because the tree may have changed since the test above, and
      // next_leaf may follow the stored path only in the version it was built for.
      if (db_.version() != version_) {
        resume_after_change();
      } else if (!next_leaf()) {
        done_ = true;
      }
      if (done_) return 0;
      // Goes round again because the new leaf may be empty, or the new position may lie outside
      // it.
      continue;
    }
    key_view k = leaf_key(position_);
    if (skipping_) {
      // Through the whole run of that key: equal keys added meanwhile come
      // before the older ones.
      if (compare_keys(type_, k, key_bounds::view(last_key_)) != 0) {
        // The run of the last key is over, or that key was removed meanwhile, so what follows has
        // not been given yet.
        skipping_ = false;
      } else if (unique_ ||
                 std::find(given_ids_.begin(), given_ids_.end(), leaf_id(position_)) != given_ids_.end()) {
        position_ += ascending_ ? 1 : -1;
        continue;
      }
    }
    // The far bound ends the iteration.
    if (ascending_ ? has_high_ : has_low_) {
      // The near bound needs no test, since seek started within it. Ascending with an exclusive
      // high of 30, a key of 30 ends the iteration; with an inclusive one it is still given and
      // the next larger key ends it.
      int c = compare_keys(type_, k, key_bounds::view(ascending_ ? high_ : low_));
      if (ascending_ ? (c > 0 || (c == 0 && !high_inclusive_)) : (c < 0 || (c == 0 && !low_inclusive_))) {
        done_ = true;
        return 0;
      }
    }
    uint32_t id = leaf_id(position_);
    given_ = true;
    // Only the position is noted for each item. Copying the key is left to remember_given, when
    // the leaf is replaced or the tree has changed.
    given_position_ = position_;
    position_ += ascending_ ? 1 : -1;
    return id;
  }
}

}  // namespace storage
