/*
 * Checks a storage file for consistency and prints its contents as text. The check claims the
 * space of each structure it finds, looks for overlaps and compares the claims with the allocation
 * bitmap. Between those steps it follows the free list, the class chain, the index trees, the
 * references from the root object and the committed state. The order matters: trees are walked
 * after the object scan has found the indexes, and lost space is sought last, when the claims are
 * complete. Findings are collected as lines of text, and both entry points hold the database lock
 * throughout.
 */
#include "storage/db_check.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "storage/db_index.h"
#include "storage/db_record.h"

namespace storage {

namespace {

// The attribute lets the compiler check the arguments against the pattern.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  // Longer results are cut at 511 characters.
  char buffer[512];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

// Keeps the report of a badly damaged file bounded; further problems are dropped.
constexpr size_t max_problems = 100;

// The state of one check. The steps add to `problems` and `live` as they go, so a checker serves a
// single run.
struct checker {
  dbStorage& db;
  std::vector<std::string> problems;
  // Quantum 70, for example, is bit 6 of word 1. claim sets the bits and the end of run compares
  // them with the file's bitmap.
  std::vector<uint64_t> live;  // one bit per quantum

  void problem(std::string text) {
    if (problems.size() < max_problems) problems.push_back(std::move(text));
  }

  // Whether the file's own bitmap marks quantum `q` as allocated. Quanta past the last bitmap page
  // count as free. Within a page the lowest bit comes first: quantum 13 is bit 5 of byte 1.
  bool bitmap_bit(uint64_t q) {
    uint32_t page = static_cast<uint32_t>(q / db_quanta_per_bitmap + db_first_bitmap_id);
    if (page >= db.working().bitmap_end) return false;
    uint32_t entry = db.working_position(page);
    uint8_t byte;
    uint32_t bit = static_cast<uint32_t>(q % db_quanta_per_bitmap);
    // The entry holds the page's position with flags in its low bits, which must be masked off
    // before it is used as an address.
    db.cache().get((entry & ~entry_flags) + bit / 8, &byte, 1);
    return byte >> (bit % 8) & 1;
  }

  // Records that `what` occupies this range and reports space that is outside the file, already
  // claimed or not marked allocated. It stops at the first finding, so one damaged place does not
  // give a line for each quantum; the quanta after it stay unclaimed.
  void claim(uint64_t position, uint64_t size, const std::string& what) {
    // The 64-bit sum cannot wrap for 32-bit positions and sizes. Passing this test also keeps the
    // indexes into `live` in range.
    if (position % db_quantum || position + size > db.working().size) {
      problem(what + format(" lies outside the file (%" PRIu64 ", %" PRIu64 ")", position, size));
      return;
    }
    // A partly used last quantum counts whole. If a quantum were 16 bytes, 40 bytes at position 32
    // would claim quanta 2, 3 and 4.
    uint64_t first = position / db_quantum, count = (size + db_quantum - 1) / db_quantum;
    for (uint64_t q = first; q < first + count; ++q) {
      if (live[q / 64] >> (q % 64) & 1) {
        problem(what + format(" overlaps other space at %" PRIu64, q * db_quantum));
        return;
      }
      live[q / 64] |= uint64_t{1} << (q % 64);
      if (!bitmap_bit(q)) {
        problem(what + format(" is not marked allocated at %" PRIu64, q * db_quantum));
        return;
      }
    }
  }

  void check_tree(uint32_t id, const index_header& h) {
    // Every leaf at the same depth, keys ordered inside pages and across
    // them (checked through the leaves' sequence), unique keys distinct.
    std::vector<uint32_t> pages;
    // The object scan in run passes over tree pages, so they are claimed here, by the index they
    // belong to.
    walk_index_tree(db, h, false, [&](uint32_t page, uint32_t) { pages.push_back(page); }, nullptr);
    for (uint32_t page : pages) claim(db.working_position(page) & ~entry_flags, db_page_size, format("index page %u", page));
    search_range all;
    // A search without bounds must give as many items as the leaves hold; a difference means that
    // iteration and structure disagree.
    std::vector<uint32_t> ids = index_search(db, id, h.key_type, all);
    size_t leaf_items = 0;
    walk_index_tree(db, h, false, nullptr, [&](uint32_t) { ++leaf_items; });
    if (ids.size() != leaf_items) problem(format("index %u: iteration gives %zu of %zu items", id, ids.size(), leaf_items));
    check_order(id, h);
  }

  void check_order(uint32_t id, const index_header& h);
  void check_reachable();
  void check_committed();

  void run();
};

// The committed state is what an open after a crash restores: outside a
// transaction its root record and index match the working ones, which the
// rest of the check reads, and whatever it names lies inside its file.
void checker::check_committed() {
  const root_record& c = db.committed();
  const root_record& w = db.working();
  // The two copies of the object index trade roles between the records: what is the working shadow
  // is the committed index, and the reverse. So the index fields are compared crosswise and the
  // others directly.
  if (c.size != w.size || c.used != w.used || c.free_list != w.free_list || c.bitmap_end != w.bitmap_end ||
      c.root_object != w.root_object || c.class_list != w.class_list || c.index != w.shadow_index ||
      c.shadow_index != w.index || c.index_size != w.shadow_index_size)
    problem("committed root record differs from the working one");
  for (uint32_t id = 0; id < c.used; ++id) {
    const uint32_t entry = db.committed_position(id);
    // An entry equal to the working one names an object the scan in run has already covered.
    if (id < w.used && entry == db.working_position(id)) continue;
    problem(format("committed index entry %u (%#x) differs from the working one", id, entry));
    // An empty or free entry names no object to load.
    if (entry == 0 || (entry & entry_free)) continue;
    try {
      (void)db.get_committed_object(entry);
    } catch (const dbException& e) {
      problem(format("committed object %u: %s", id, e.message.c_str()));
    }
  }
}

// Keys in order along the leaves and inside every page, and every page's
// keys within the bounds its parent gives: not below the key before it, not
// above the key that routes to it.
void checker::check_order(uint32_t id, const index_header& h) {
  // A root of 0 is an empty tree.
  if (h.root == 0) return;
  bool variable = h.key_type == type_string || h.key_type == type_bytes;
  uint32_t width = index_key_width(h.key_type);
  // Copies key `i` out of a page. Fixed keys are packed after the 8-byte head: with width 4, key 3
  // starts at byte 20. Variable keys have 8-byte slots there, with the length at +4 and the offset
  // at +6 of the slot, and the offset counts from the end of the head. For key 2 they are at bytes
  // 28 and 30.
  auto key = [&](const uint8_t* p, uint32_t i) -> std::string {
    if (!variable) return std::string(reinterpret_cast<const char*>(p + 8 + i * width), width);
    uint16_t length, offset;
    std::memcpy(&length, p + 8 + 8 * i + 4, 2);
    std::memcpy(&offset, p + 8 + 8 * i + 6, 2);
    return std::string(reinterpret_cast<const char*>(p + 8 + offset), length);
  };
  auto order = [&](const std::string& a, const std::string& b) {
    return compare_index_keys(h.key_type, reinterpret_cast<const uint8_t*>(a.data()), static_cast<uint32_t>(a.size()),
                              reinterpret_cast<const uint8_t*>(b.data()), static_cast<uint32_t>(b.size()));
  };
  // A page still to visit. `level` falls by one with each step down and is 1 at a leaf; `bounds`
  // holds the separators that limit its keys.
  struct item {
    uint32_t page, level;
    key_bounds bounds;
  };
  std::vector<item> work{{h.root, h.height, {}}};
  // An empty `previous` could be a real key, so a flag tells whether there was one.
  bool have_previous = false;
  std::string previous;
  // Depth-first, leftmost first, so leaves come in key order. The pages
  // passed the structural check of walk_index_tree already.
  while (!work.empty()) {
    item it = std::move(work.back());
    work.pop_back();
    db_object page = db.get_page(it.page);
    const uint8_t* p = page.data();
    uint32_t n = load_u32(p);
    std::vector<std::string> keys;
    // Keys and child identifiers are copied out so that the page can be released before others are
    // loaded.
    for (uint32_t i = 0; i < n; ++i) keys.push_back(key(p, i));
    std::vector<uint32_t> children;
    if (it.level > 1) {
      // n keys separate n + 1 children. With variable keys a child is the first four bytes of its
      // slot, and slot n holds the last one. With fixed keys the children run backwards from the
      // page's end: child 0 in the last four bytes, child 1 in the four before.
      for (uint32_t i = 0; i <= n; ++i)
        children.push_back(variable ? load_u32(p + 8 + 8 * i) : load_u32(p + db_page_size - 4 - 4 * i));
    }
    page.release();
    if (it.level > 1 && n == 0 && it.page == h.root) problem(format("index %u: empty internal root", id));
    // Equal keys pass these three tests, as a key may repeat or equal its separator. Duplicates in
    // a unique index are caught at the leaves.
    for (uint32_t i = 0; i < n; ++i) {
      if (i > 0 && order(keys[i - 1], keys[i]) > 0) problem(format("index %u: page %u keys out of order", id, it.page));
      if (it.bounds.has_upper && order(keys[i], it.bounds.upper) > 0)
        problem(format("index %u: page %u key above its separator", id, it.page));
      if (it.bounds.has_lower && order(keys[i], it.bounds.lower) < 0)
        problem(format("index %u: page %u key below the separator before it", id, it.page));
    }
    if (it.level == 1) {
      for (uint32_t i = 0; i < n; ++i) {
        // `previous` carries over from the leaf before, so the order is checked across pages too.
        // Leaves 3, 5 and 5, 8 compare 5 with 5, which is a problem in a unique index alone.
        if (have_previous) {
          int c = order(previous, keys[i]);
          if (c > 0 || (c == 0 && h.unique)) problem(format("index %u: leaf keys out of order at page %u", id, it.page));
        }
        previous = keys[i];
        have_previous = true;
      }
      continue;
    }
    // Gives the copied keys the form bounds.child reads keys in. It refers to `keys`, so it serves
    // within this pass of the loop.
    struct strings {
      const std::vector<std::string>& keys;
      key_view key(uint32_t i) const { return key_bounds::view(keys[i]); }
    } view{keys};
    // Pushed from last to first, so that child 0 is popped next: for n = 2 the order is 2, 1, 0.
    // The loop tests before it decrements, which lets the unsigned counter reach 0.
    for (uint32_t i = n + 1; i-- > 0;) work.push_back({children[i], it.level - 1, it.bounds.child(view, n, i)});
  }
}

// Everything the root object reaches names what it should: references of
// records live records (or index objects, for index references), entries of
// indexes live records. Unreachable objects may name objects a collection
// already freed: they are freed themselves before it ends.
void checker::check_reachable() {
  const root_record& w = db.working();
  std::vector<bool> seen(w.used, false);
  std::vector<uint32_t> work;
  // The kind is the first word of a stored object, for a record the identifier of its class
  // descriptor. Unused, free and page identifiers give 0.
  auto kind_of = [&](uint32_t id) -> uint32_t {
    if (id >= w.used) return 0;
    uint32_t entry = db.working_position(id);
    if (entry == 0 || (entry & (entry_free | entry_page))) return 0;
    db_object object = db.get_object(id);
    return load_u32(object.data());
  };
  // Checks one reference and queues its target. An identifier of 0 is a null reference and passes.
  // Marking before queuing means an object is visited once, so cycles of references come to an
  // end.
  auto reach = [&](uint32_t from, uint32_t id, bool index) {
    if (id == 0) return;
    uint32_t kind = kind_of(id);
    if (index ? kind != kind_index : kind < db_first_user_id) {
      problem(format("object %u refers to %u, which is no %s", from, id, index ? "index" : "record"));
      return;
    }
    if (!seen[id]) {
      seen[id] = true;
      work.push_back(id);
    }
  };
  reach(0, w.root_object, false);
  while (!work.empty()) {
    uint32_t id = work.back();
    work.pop_back();
    db_object object = db.get_object(id);
    if (load_u32(object.data()) == kind_index) {
      object.release();
      index_header h = read_index_header(db, id);
      std::vector<uint32_t> ids;
      // The entries are collected first, so reach loads the objects after the walk is over, not
      // from inside it.
      walk_index_tree(db, h, false, nullptr, [&](uint32_t entry) { ids.push_back(entry); });
      for (uint32_t entry : ids) reach(id, entry, false);
      continue;
    }
    // The values after the 8-byte head are copied, so the object can be released before reach
    // loads others.
    std::vector<uint8_t> body(object.data() + 8, object.data() + object.size());
    object.release();
    value_reader reader(body.data(), body.data() + body.size());
    packed_value v;
    // Reading stops quietly at the end or at a value that does not parse; the scan in run reports
    // the latter.
    while (reader.next(v) == value_reader::value)
      if (v.type == type_object || v.type == type_array || v.type == type_index) reach(id, v.u32, v.type == type_index);
    if (problems.size() >= max_problems) return;
  }
}

void checker::run() {
  const root_record& w = db.working();
  // The division rounds down twice, and the two extra words make up for it: 100 quanta give 1 + 2
  // words, room for 192 bits.
  live.assign(uint64_t{w.size} / db_quantum / 64 + 2, 0);
  claim(0, db_page_size, "header");
  // An index entry takes four bytes, so 1024 entries claim 4096.
  claim(w.index, uint64_t{w.index_size} * 4, "object index");
  claim(w.shadow_index, uint64_t{w.shadow_index_size} * 4, "shadow object index");
  for (uint32_t page = db_first_bitmap_id; page < w.bitmap_end; ++page) {
    uint32_t entry = db.working_position(page);
    if (!(entry & entry_page)) problem(format("bitmap page %u has no page entry", page));
    else claim(entry & ~entry_flags, db_page_size, format("bitmap page %u", page));
  }
  // Bitmap identifiers not in use yet must hold the bare free flag, with no link to a next free
  // one: they do not belong on the free list.
  for (uint32_t page = w.bitmap_end; page < db_first_user_id; ++page)
    if (db.working_position(page) != entry_free) problem(format("unused bitmap identifier %u is not free", page));
  // The free list: free entries exactly, no cycle.
  std::vector<bool> on_free_list(w.used, false);
  uint32_t steps = 0;
  // A free entry keeps the next free identifier above its three flag bits: 200, with or without
  // flags added, leads to 25. The list ends at 0.
  for (uint32_t id = w.free_list; id != 0; id = db.working_position(id) >> 3) {
    // The range is tested first because it guards the lookup after it. Meeting an identifier twice
    // means a cycle.
    if (id >= w.used || on_free_list[id] || ++steps > w.used) {
      problem("free list is broken");
      break;
    }
    if (!(db.working_position(id) & entry_free)) {
      problem(format("free list holds live identifier %u", id));
      break;
    }
    on_free_list[id] = true;
  }
  size_t class_count = 0;
  std::vector<uint32_t> indexes;
  // The entries are read one by one. Stored objects are claimed here; index objects are noted for
  // check_tree, which needs the other claims in place to see overlaps.
  for (uint32_t id = db_first_user_id; id < w.used; ++id) {
    uint32_t entry = db.working_position(id);
    if (entry & entry_free) {
      // Together with the walk above this makes the list and the free flags agree both ways.
      if (!on_free_list[id]) problem(format("free identifier %u is not on the free list", id));
      continue;
    }
    if (entry & entry_moved) problem(format("identifier %u keeps the moved flag", id));
    if (entry == 0 || (entry & entry_page)) continue;  // empty, or a tree page claimed with its tree
    db_object object;
    // Caught for each object, so one that cannot be loaded does not end the scan.
    try {
      object = db.get_object(id);
    } catch (const dbException& e) {
      problem(format("object %u: %s", id, e.message.c_str()));
      continue;
    }
    uint32_t kind = load_u32(object.data());
    claim(entry & ~entry_flags, object.size(), format("object %u", id));
    if (kind == kind_class_descriptor) {
      ++class_count;
    } else if (kind == kind_index) {
      indexes.push_back(id);
    } else if (kind >= db_first_user_id) {
      // A record's kind is the identifier of its class descriptor.
      const class_descriptor* d = db.find_class(kind);
      if (!d) {
        problem(format("record %u has no class descriptor", id));
        continue;
      }
      value_reader reader(object.data() + 8, object.data() + object.size());
      size_t fields = 0;
      bool damaged = false;
      while (true) {
        packed_value v;
        // The copy looks ahead for the end of the values, so a failing skip on the reader itself
        // can only mean damage.
        value_reader copy = reader;
        if (copy.next(v) == value_reader::end) break;
        if (!reader.skip()) {
          damaged = true;
          break;
        }
        ++fields;
      }
      if (damaged) problem(format("record %u does not parse", id));
      else if (fields > d->fields.size()) problem(format("record %u has more values than field names", id));
    } else {
      problem(format("object %u has unknown kind %u", id, kind));
    }
  }
  // The class chain reaches every descriptor once.
  size_t chain = 0;
  // The count bounds the walk if the chain loops: with 3 descriptors it stops once `chain` is 4,
  // which the comparison below then reports.
  for (uint32_t id = w.class_list; id != 0 && chain <= class_count;) {
    db_object object = db.get_object(id);
    if (load_u32(object.data()) != kind_class_descriptor) {
      problem(format("class chain holds %u, no descriptor", id));
      break;
    }
    ++chain;
    // The link to the next descriptor follows the 8-byte head.
    id = load_u32(object.data() + 8);
  }
  if (chain != class_count) problem(format("class chain has %zu of %zu descriptors", chain, class_count));
  for (uint32_t id : indexes) {
    try {
      check_tree(id, read_index_header(db, id));
    } catch (const dbException& e) {
      // The damaged object's identifier is added to the message when there is one; 0 means none is
      // known.
      uint32_t page = db.take_damaged_object();
      problem(format("index %u: %s", id, e.message.c_str()) + (page ? format(" (stored object %u)", page) : ""));
    }
  }
  try {
    check_reachable();
  } catch (const dbException& e) {
    problem(std::string("reachable objects: ") + e.message);
  }
  check_committed();
  // Space marked in the bitmap that nothing uses is lost.
  uint64_t quanta = uint64_t{w.size} / db_quantum;
  // Looks for the opposite of what claim reports: marked space without a user. The first place is
  // enough, as a lost range would otherwise give a line for each quantum.
  for (uint64_t q = 0; q < quanta; ++q) {
    bool used = live[q / 64] >> (q % 64) & 1;
    if (!used && bitmap_bit(q)) {
      problem(format("space at %" PRIu64 " is marked but unused", q * db_quantum));
      break;
    }
  }
}

}  // namespace

// Returns the problems found, empty when there are none.
std::vector<std::string> check_database(dbStorage& db) {
  std::lock_guard guard(db.lock());
  checker c{db, {}, {}};
  // An exception that no inner step caught ends the run early, but what was found until then is
  // kept.
  try {
    c.run();
  } catch (const dbException& e) {
    c.problem(std::string("damaged: ") + e.message);
  }
  return c.problems;
}

// The header and both root records come first because they need no object to be loaded; they are
// printed even if the rest is damaged.
std::string dump_database(dbStorage& db) {
  std::lock_guard guard(db.lock());
  std::string out;
  const file_header& h = db.header();
  out += format("current root %u, dirty %u, initialised %u\n", h.current_root, h.dirty, h.initialised);
  for (int i = 0; i < 2; ++i) {
    const root_record& r = h.root[i];
    out += format(
        "root %d: size %u, index %u (%u entries), shadow %u (%u entries), used %u, free list %u, bitmap end %u, "
        "root object %u, class list %u\n",
        i, r.size, r.index, r.index_size, r.shadow_index, r.shadow_index_size, r.used, r.free_list, r.bitmap_end,
        r.root_object, r.class_list);
  }
  try {
    for (auto& d : db.classes()) {
      out += format("class %u \"%s\":", d->id, d->name.c_str());
      for (auto& f : d->fields) out += " \"" + f + "\"";
      out += "\n";
    }
    for (uint32_t id = db_first_user_id; id < db.used_count(); ++id) {
      uint32_t entry = db.working_position(id);
      if (entry == 0 || (entry & entry_free) || (entry & entry_page)) continue;
      db_object object = db.get_object(id);
      uint32_t kind = load_u32(object.data());
      // Class descriptors were printed above, from the class list.
      if (kind == kind_class_descriptor) continue;
      if (kind == kind_index) {
        index_header ih = read_index_header(db, id);
        out += format("index %u: key type %d, %s, root %u, height %u\n", id, ih.key_type,
                      ih.unique ? "unique" : "non-unique", ih.root, ih.height);
        continue;
      }
      const class_descriptor* d = db.find_class(kind);
      out += format("record %u (%s, %u bytes):", id, d ? d->name.c_str() : "?", object.size());
      value_reader reader(object.data() + 8, object.data() + object.size());
      packed_value v;
      int shown = 0;
      // At most 64 values of a record are shown.
      while (reader.next(v) == value_reader::value && shown++ < 64) {
        switch (v.type) {
          case type_object: out += format(" @%u", v.u32); break;
          case type_array: out += format(" [@%u]", v.u32); break;
          case type_index: out += format(" index@%u", v.u32); break;
          case type_boolean: out += v.u32 ? " true" : " false"; break;
          case type_integer: out += format(" %d", static_cast<int32_t>(v.u32)); break;
          case type_date: out += format(" date(%" PRId64 ")", static_cast<int64_t>(v.u64)); break;
          case type_float: {
            // The value holds the double's bits in an integer; copying them keeps the bits, where
            // a cast would convert the number.
            double d2;
            std::memcpy(&d2, &v.u64, 8);
            out += format(" %g", d2);
            break;
          }
          case type_string: {
            // The first 40 bytes are shown, and a longer string ends in dots. Control characters
            // become '?', so that a line break in the data does not split the record's line.
            std::string text(reinterpret_cast<const char*>(v.bytes), std::min<uint32_t>(v.u32, 40));
            for (char& c : text)
              if (static_cast<unsigned char>(c) < 32) c = '?';
            out += " \"" + text + (v.u32 > 40 ? "...\"" : "\"");
            break;
          }
          case type_array_value: out += format(" array(%u)", v.u32); break;
          case type_map: out += format(" map(%u)", v.u32); break;
          case type_long: out += format(" %" PRId64 "n", static_cast<int64_t>(v.u64)); break;
          case type_bytes: out += format(" bytes(%u)", v.u32); break;
          default: out += format(" tag%d", v.type); break;
        }
      }
      out += "\n";
    }
  } catch (const dbException& e) {
    // What was printed before the damage is kept, and this line ends the text.
    out += "damaged: " + e.message + "\n";
  }
  return out;
}

}  // namespace storage
