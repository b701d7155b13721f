#include "html/dom/names.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "html/dom/attribute_list.h"

#include "html/dom/names_tables.h"
#include "html/dom/style.h"
#include "tool/startup.h"
#include "tool/symbol_table.h"
#include "tool/utf8.h"

namespace html {

namespace {

constexpr int32_t tag_bucket_count = 128;
constexpr uint16_t no_link = 0xFFFF;
// Node indexes must stay below the "none" link value.
constexpr int32_t max_property_nodes = 0xFFFF;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

tool::string lowered(tool::chars name) {
  tool::string s(name.start, name.size());
  tool::tslice<char> t = s.target();
  for (int32_t i = 0; i < t.size(); ++i) t.start[i] = ascii_lower(t.start[i]);
  return s;
}

// Built-in tag names, read without the lock: filled once while the
// registries are built and never changed after, so the parser's tag lookups
// take no lock and make no lowered copy. Other names take the locked path.
class known_tags {
 public:
  void add(const char* name, int32_t id) {
    const int32_t length = int32_t(std::strlen(name));
    if (length > max_length) return;  // the locked path finds it
    uint32_t slot = hash_lowered(tool::chars(name, length)) & (slot_count - 1);
    while (slots_[slot].name) {
      if (equal_lowered(slots_[slot], tool::chars(name, length))) return;  // first id wins
      slot = (slot + 1) & (slot_count - 1);
    }
    slots_[slot] = entry{name, length, id};
  }
  // The id of a built-in name in any ASCII case, or -1.
  int32_t find(tool::chars name) const {
    if (name.size() > max_length || name.size() <= 0) return -1;
    uint32_t slot = hash_lowered(name) & (slot_count - 1);
    for (; slots_[slot].name; slot = (slot + 1) & (slot_count - 1))
      if (equal_lowered(slots_[slot], name)) return slots_[slot].id;
    return -1;
  }

 private:
  static constexpr int32_t max_length = 32;
  static constexpr uint32_t slot_count = 1024;  // a power of two, well above the built-in count
  struct entry {
    const char* name = nullptr;
    int32_t length = 0;
    int32_t id = 0;
  };
  static uint32_t hash_lowered(tool::chars name) {
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < name.size(); ++i) h = (h ^ uint8_t(ascii_lower(name.start[i]))) * 16777619u;
    return h;
  }
  static bool equal_lowered(const entry& e, tool::chars name) {
    if (e.length != name.size()) return false;
    for (int32_t i = 0; i < e.length; ++i)
      if (ascii_lower(e.name[i]) != ascii_lower(name.start[i])) return false;
    return true;
  }
  entry slots_[slot_count];
};

// Built-in property names, read without the lock like the tag names above.
// Property names are case-sensitive: a name matches only as written. Both
// byte and UTF-16 names are looked up, so a sheet reader need not narrow a
// name first.
//
// A sheet looks a name up for every declaration, so a probe reads words,
// not code units: each entry keeps the name's first and last four code
// units (16 bits each; they overlap below eight), which with the length
// decide names of up to eight units; longer names compare their middle
// four units at a time against the entry's UTF-16 copy.
class known_properties {
 public:
  void add(const char* name, int32_t id) {
    const int32_t length = int32_t(std::strlen(name));
    if (length > max_length || length <= 0) return;  // the tree finds it
    if (find(name, length) >= 0) return;              // first id wins
    auto wide = std::make_unique<char16_t[]>(size_t(length));
    for (int32_t i = 0; i < length; ++i) wide[i] = char16_t(uint8_t(name[i]));
    entry e{head_of(wide.get(), length), tail_of(wide.get(), length), wide.get(), length, id};
    uint32_t slot = slot_of(e.head, e.tail, length);
    while (slots_[slot].name) slot = (slot + 1) & (slot_count - 1);
    slots_[slot] = e;
    names_.push_back(std::move(wide));
  }
  // The id of a built-in name, or -1.
  template <typename C>
  int32_t find(const C* name, int32_t length) const {
    if (length > max_length || length <= 0) return -1;
    const uint64_t head = head_of(name, length);
    const uint64_t tail = tail_of(name, length);
    for (uint32_t slot = slot_of(head, tail, length); slots_[slot].name; slot = (slot + 1) & (slot_count - 1)) {
      const entry& e = slots_[slot];
      if (e.head == head && e.tail == tail && e.length == length && middle_equal(e.name, name, length)) return e.id;
    }
    return -1;
  }

 private:
  static constexpr int32_t max_length = 48;
  static constexpr uint32_t slot_bits = 10;
  static constexpr uint32_t slot_count = 1u << slot_bits;  // four times the built-in count
  struct entry {
    uint64_t head = 0;
    uint64_t tail = 0;
    const char16_t* name = nullptr;
    int32_t length = 0;
    int32_t id = 0;
  };

  // Four code units from `p` as one word, 16 bits each, the first lowest.
  static uint64_t word_at(const char16_t* p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  }
  static uint64_t word_at(const char* p) {
    uint32_t b;
    std::memcpy(&b, p, sizeof b);
    uint64_t w = b;
    // Spreads the four bytes to 16 bits each.
    w = (w | w << 16) & 0x0000FFFF0000FFFFull;
    w = (w | w << 8) & 0x00FF00FF00FF00FFull;
    return w;
  }
  template <typename C>
  static uint64_t units(const C* name, int32_t from, int32_t count) {
    uint64_t w = 0;
    for (int32_t i = 0; i < count; ++i) w |= uint64_t(std::make_unsigned_t<C>(name[from + i])) << (16 * i);
    return w;
  }
  template <typename C>
  static uint64_t head_of(const C* name, int32_t length) {
    return length >= 4 ? word_at(name) : units(name, 0, length);
  }
  template <typename C>
  static uint64_t tail_of(const C* name, int32_t length) {
    return length >= 4 ? word_at(name + length - 4) : units(name, 0, length);
  }
  static uint32_t slot_of(uint64_t head, uint64_t tail, int32_t length) {
    const uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ uint64_t(length);
    return uint32_t((h ^ h >> 29) * 0x165667B19E3779F9ull >> (64 - slot_bits));
  }
  // The units between the head and the tail (names above eight units).
  template <typename C>
  static bool middle_equal(const char16_t* known, const C* name, int32_t length) {
    for (int32_t i = 4; i < length - 4; i += 4) {
      const int32_t at = i + 4 <= length - 4 ? i : length - 8;  // the last step overlaps the tail
      if (word_at(known + at) != word_at(name + at)) return false;
    }
    return true;
  }

  entry slots_[slot_count];
  std::vector<std::unique_ptr<char16_t[]>> names_;
};

struct tag_index_entry {
  uint32_t hash = 0;
  tool::string name;
  int32_t id = 0;
};

struct property_node {
  uint16_t character;
  uint16_t lo;
  uint16_t eq;
  uint16_t hi;
};

struct property_entry {
  tool::string name;
  int32_t update_kind = 0;
};

// The three registries. Built with their built-in rows on first use, so the
// ids of the built-in names hold from the first call on.
struct registries {
  tool::array<tag::tag_def> tags;
  tool::array<tag_index_entry> tag_buckets[tag_bucket_count];
  known_tags builtin_tags;
  known_properties builtin_properties;
  tool::symbol_table attributes;
  tool::array<property_node> property_nodes;
  tool::array<property_entry> properties;
  bool registered = false;

  registries() {
    for (int i = 0; i < names_tables::tag_count; ++i) {
      const auto& t = names_tables::tags[i];
      add_tag(tool::chars(t.name, int32_t(std::strlen(t.name))), t.display_class, t.content_model,
              t.content_category);
    }
    for (int i = 0; i < names_tables::tag_count; ++i) {
      const char* name = names_tables::tags[i].name;
      uint32_t hash = 0;
      builtin_tags.add(name, find_tag(lowered(tool::chars(name, int32_t(std::strlen(name)))), hash));
    }
    for (int i = 0; i < names_tables::attribute_count; ++i)
      attributes.intern(tool::chars(names_tables::attributes[i], int32_t(std::strlen(names_tables::attributes[i]))));
    for (int i = 0; i < names_tables::property_count; ++i) {
      const auto& p = names_tables::properties[i];
      int32_t n = property_intern(tool::chars(p.name, int32_t(std::strlen(p.name))), true);
      if (n > 0) properties[n - 1].update_kind = p.update_kind;
      if (n > 0) builtin_properties.add(p.name, n - 1);
    }
  }

  // Index of the lower-cased name, or -1; `hash` receives its hash.
  int32_t find_tag(const tool::string& lower, uint32_t& hash) const {
    hash = lower.hash();
    const auto& bucket = tag_buckets[hash % tag_bucket_count];
    for (const auto& e : bucket)
      if (e.hash == hash && e.name == lower) return e.id;
    return -1;
  }

  int32_t add_tag(tool::chars name, int32_t display, int32_t model, int32_t category) {
    tool::string lower = lowered(name);
    uint32_t hash = 0;
    int32_t found = find_tag(lower, hash);
    if (found >= 0) return found;
    int32_t id = tags.length();
    tag_buckets[hash % tag_bucket_count].push(tag_index_entry{hash, lower, id});
    tag::tag_def def;
    def.name = lower;
    def.display_class = display;
    def.content_model = model;
    def.content_category = category;
    tags.push(def);
    return id;
  }

  // The 1-based entry number of the name; 0 when absent and not inserting,
  // or when the tree has no room for it.
  int32_t property_intern(tool::chars name, bool insert) {
    int32_t n = 0;  // names end at their first zero byte
    while (n < name.size() && name.start[n]) ++n;
    auto byte_at = [&](int32_t i) -> int { return i < n ? int(int8_t(name.start[i])) : 0; };
    int32_t i = 0;
    int32_t node = property_nodes.is_empty() ? -1 : 0;
    int32_t last = -1;
    int which = 0;  // link followed from `last`: 0 lo, 1 eq, 2 hi
    while (node >= 0) {
      int c = byte_at(i);
      int k = int(int8_t(property_nodes[node].character & 0xFF));
      last = node;
      uint16_t next;
      if (c < k) {
        which = 0;
        next = property_nodes[node].lo;
      } else if (c > k) {
        which = 2;
        next = property_nodes[node].hi;
      } else {
        if (c == 0) return property_nodes[node].eq;
        ++i;
        which = 1;
        next = property_nodes[node].eq;
      }
      node = next == no_link ? -1 : int32_t(next);
    }
    if (!insert) return 0;
    int32_t remaining = n - i + 1;  // the terminating zero included
    if (property_nodes.length() + remaining > max_property_nodes) return 0;
    int32_t first_new = property_nodes.length();
    if (last >= 0) {
      property_node& from = property_nodes[last];
      (which == 0 ? from.lo : which == 1 ? from.eq : from.hi) = uint16_t(first_new);
    }
    for (; i <= n; ++i) {
      int32_t index = property_nodes.length();
      uint16_t eq = i < n ? uint16_t(index + 1) : no_link;
      property_nodes.push(property_node{uint16_t(uint8_t(byte_at(i))), no_link, eq, no_link});
    }
    property_nodes[property_nodes.length() - 1].eq = uint16_t(properties.length() + 1);
    properties.push(property_entry{tool::string(name.start, n), 0});
    return properties.length();
  }
};

registries& regs() {
  static registries r;
  return r;
}

tool::mutex& global_lock() { return tool::startup().global_lock; }

// Attribute names that only pages' markup brought, each held by the
// attributes carrying it: the last to go frees the slot for another name.
// A name some other reader asks for is pinned and never freed, since ids
// given out there may be kept anywhere. Lookups and changes of the table
// run under the global lock; holds are counted without it (slots never
// move: they live in fixed chunks).
class leased_names {
 public:
  static constexpr int32_t capacity = 1 << 22;

  // The slot of lowered name `key`; -1 when there is none.
  int32_t find(const std::string& key) const {
    auto it = by_name_.find(key);
    return it == by_name_.end() ? -1 : it->second;
  }
  // A new slot for `name` with one hold; -1 when the table is full.
  int32_t add(tool::chars name, std::string key) {
    int32_t index;
    if (!free_.empty()) {
      index = free_.back();
      free_.pop_back();
    } else {
      if (used_ >= capacity) return -1;
      index = used_++;
      auto& chunk = chunks_[index >> chunk_bits];
      if (!chunk) chunk.reset(new slot[chunk_size]);
    }
    slot& s = at(index);
    s.name = tool::string(name);
    s.key = std::move(key);
    s.pinned = false;
    s.live = true;
    s.holders.store(1, std::memory_order_relaxed);
    by_name_.emplace(s.key, index);
    ++live_;
    return index;
  }
  void pin(int32_t index) { at(index).pinned = true; }
  void hold(int32_t index) { at(index).holders.fetch_add(1, std::memory_order_relaxed); }
  // Lets go of one hold; the last frees the slot unless it is pinned.
  void drop(int32_t index, tool::mutex& lock) {
    slot& s = at(index);
    if (s.holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    tool::cs_guard guard(lock);
    // Another thread may have found and held it, or freed it, meanwhile.
    if (!s.live || s.pinned || s.holders.load(std::memory_order_acquire) != 0) return;
    by_name_.erase(s.key);
    s.live = false;
    s.name = tool::string();
    s.key = std::string();
    free_.push_back(index);
    --live_;
  }
  // The name's first spelling; null for a free slot (call under the lock).
  const tool::string* name_of(int32_t index) const {
    if (index < 0 || index >= used_) return nullptr;
    const slot& s = chunks_[index >> chunk_bits][index & (chunk_size - 1)];
    return s.live ? &s.name : nullptr;
  }
  int32_t live() const { return live_; }

 private:
  static constexpr int32_t chunk_bits = 12;
  static constexpr int32_t chunk_size = 1 << chunk_bits;
  struct slot {
    std::atomic<int32_t> holders{0};
    bool live = false;
    bool pinned = false;
    tool::string name;
    std::string key;
  };
  slot& at(int32_t index) { return chunks_[index >> chunk_bits][index & (chunk_size - 1)]; }

  std::unique_ptr<slot[]> chunks_[capacity >> chunk_bits];
  std::unordered_map<std::string, int32_t> by_name_;
  std::vector<int32_t> free_;
  int32_t used_ = 0;
  int32_t live_ = 0;
};

leased_names& leased() {
  static leased_names* table = new leased_names();  // outlives every attribute
  return *table;
}

std::string lowered_key(tool::chars name) {
  std::string key(name.start, size_t(name.size()));
  for (char& c : key) c = ascii_lower(c);
  return key;
}

// The id of `name` for any reader but a page's markup (the lock held): a
// permanent name, a leased one made permanent, or a new permanent name.
// ATTR_REFUSED when the permanent table is full.
int32_t permanent_attribute_id(tool::chars name) {
  registries& r = regs();
  if (int32_t n = r.attributes.find(name); n > 0) return n - 1;
  leased_names& page = leased();
  if (int32_t index = page.find(lowered_key(name)); index >= 0) {
    page.pin(index);
    return ATTR_LEASED_BASE + index;
  }
  int32_t n = r.attributes.intern(name);
  return n > 0 ? n - 1 : ATTR_REFUSED;
}

const tool::string& unknown_attribute_name() {
  static const tool::string s("UNKNOWN");
  return s;
}

}  // namespace

tool::mutex& names_lock() { return global_lock(); }

int32_t tag_id(const tool::string& name, bool create) {
  registries& r = regs();
  if (int32_t known = r.builtin_tags.find(name.chars()); known >= 0) return known;
  tool::cs_guard guard(global_lock());
  tool::string lower = lowered(name.chars());
  uint32_t hash = 0;
  int32_t found = r.find_tag(lower, hash);
  if (found >= 0) return found;
  if (!create) return 0;
  return r.add_tag(lower.chars(), 0, 0, 0);
}

int32_t tag_id(const char* chars, int32_t length) {
  if (!chars || length < 0) return 0;
  registries& r = regs();
  if (int32_t known = r.builtin_tags.find(tool::chars(chars, length)); known >= 0) return known;
  tool::cs_guard guard(global_lock());
  return r.add_tag(tool::chars(chars, length), 0, 0, 0);
}

tool::string tag_name(int32_t id) {
  const registries& r = regs();
  id = effective_name_id(id);
  if (id < 0 || id >= r.tags.length()) id = 0;
  return r.tags[id].name;
}

int32_t tag_display_class(int32_t id) {
  const registries& r = regs();
  id = effective_name_id(id);
  if (id < 0 || id >= r.tags.length()) return 3;
  return r.tags[id].display_class;
}

int32_t tag_content_model(int32_t id) {
  const registries& r = regs();
  id = effective_name_id(id);
  if (id < 0 || id >= r.tags.length()) return 0;
  return r.tags[id].content_model;
}

int32_t tag_content_category(int32_t id) {
  const registries& r = regs();
  id = effective_name_id(id);
  if (id < 0 || id >= r.tags.length()) return 0;
  return r.tags[id].content_category;
}

int32_t tag_count() { return regs().tags.length(); }

void inline_tag_ids(tool::array<int32_t>& out) {
  const registries& r = regs();
  for (int32_t id = 0; id < r.tags.length(); ++id)
    if (r.tags[id].display_class == 3 && id != TAG_A) out.push(id);
}

bool register_tag(tool::chars name, int32_t display_class, int32_t content_model, int32_t content_category) {
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  tool::string lower = lowered(name);
  uint32_t hash = 0;
  if (r.find_tag(lower, hash) >= 0) return false;
  r.add_tag(lower.chars(), display_class, content_model, content_category);
  return true;
}

int32_t attribute_intern_unlocked(const char* name) {
  if (!name) return 0;
  int32_t id = permanent_attribute_id(tool::chars(name, int32_t(std::strlen(name))));
  return id == ATTR_REFUSED ? 0 : id + 1;
}

int32_t attribute_id_str(const tool::string& name) {
  tool::cs_guard guard(global_lock());
  return permanent_attribute_id(name.chars());
}

int32_t attribute_find_str(const tool::string& name) {
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  if (int32_t n = r.attributes.find(name.chars()); n > 0) return n - 1;
  leased_names& page = leased();
  int32_t index = page.find(lowered_key(name.chars()));
  if (index < 0) return ATTR_REFUSED;
  page.pin(index);
  return ATTR_LEASED_BASE + index;
}

int32_t attribute_id_for_markup(tool::chars name, bool may_add, bool* added) {
  if (added) *added = false;
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  if (int32_t n = r.attributes.find(name); n > 0) return n - 1;
  leased_names& page = leased();
  std::string key = lowered_key(name);
  if (int32_t index = page.find(key); index >= 0) {
    page.hold(index);
    return ATTR_LEASED_BASE + index;
  }
  if (!may_add) return ATTR_REFUSED;
  int32_t index = page.add(name, std::move(key));
  if (index < 0) return ATTR_REFUSED;
  if (added) *added = true;
  return ATTR_LEASED_BASE + index;
}

int32_t leased_attribute_count() {
  tool::cs_guard guard(global_lock());
  return leased().live();
}

void hold_leased_attribute_name(int32_t id) { leased().hold(id - ATTR_LEASED_BASE); }

void drop_leased_attribute_name(int32_t id) { leased().drop(id - ATTR_LEASED_BASE, global_lock()); }

int32_t attribute_id(const char* name) {
  if (!name) return 0;
  return attribute_id_str(tool::string(name));
}

tool::string attribute_name(int32_t id) {
  registries& r = regs();
  id = effective_name_id(id);
  tool::cs_guard guard(global_lock());
  if (id >= ATTR_LEASED_BASE) {
    const tool::string* leased_name = leased().name_of(id - ATTR_LEASED_BASE);
    return leased_name ? *leased_name : unknown_attribute_name();
  }
  const char* text = id >= 0 ? r.attributes.name_of(id + 1) : nullptr;
  return text ? tool::string(text) : unknown_attribute_name();
}

int32_t attribute_count() {
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  return r.attributes.count();
}

int32_t css_property_id(const tool::string& name) {
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  return r.property_intern(name.chars(), true) - 1;
}

int32_t css_property_id(const char* chars, int32_t length) {
  if (!chars || length < 0) return -1;
  return css_property_id(tool::string(chars, length));
}

int32_t css_property_find(tool::chars name) {
  registries& r = regs();
  int32_t n = 0;  // names end at their first zero byte
  while (n < name.size() && name.start[n]) ++n;
  if (int32_t known = r.builtin_properties.find(name.start, n); known >= 0) return known;
  // Registered names live in the tree, which a registration may grow.
  tool::cs_guard guard(global_lock());
  return r.property_intern(name, false) - 1;
}

int32_t css_property_find(tool::wchars name) {
  // The built-in table never changes once made: read it without a call.
  static const known_properties& builtin = regs().builtin_properties;
  // A whole name that matches holds no zero: only a miss needs the scan
  // for one.
  if (int32_t known = builtin.find(name.start, name.size()); known >= 0) return known;
  int32_t n = 0;
  while (n < name.size() && name.start[n]) ++n;
  if (n < name.size())
    if (int32_t known = builtin.find(name.start, n); known >= 0) return known;
  return css_property_find(tool::to_utf8(tool::wchars(name.start, n)).chars());
}

tool::string css_property_name(int32_t id) {
  const registries& r = regs();
  if (id == -1) return tool::string();
  if (id < 0 || id >= r.properties.length()) id = 0;
  return r.properties[id].name;
}

int32_t css_property_update_kind(int32_t entry_number) {
  const registries& r = regs();
  if (entry_number <= 0 || entry_number > r.properties.length()) return 0;
  return r.properties[entry_number - 1].update_kind;
}

int32_t register_css_property(tool::chars name, int32_t kind) {
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  int32_t n = r.property_intern(name, true);
  if (n <= 0) return -1;
  r.properties[n - 1].update_kind = kind;
  return n - 1;
}

int32_t css_property_count() { return regs().properties.length(); }

void register_names(bool on) {
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  if (on && !r.registered) {
    r.registered = true;
  } else if (!on && r.registered) {
    r.registered = false;
    // The defaults go with the registries; html/css builds them again.
    for (tag::tag_def& t : r.tags) t.default_style = nullptr;
  }
}

style_prop_bag* tag_default_style(int32_t id) {
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  id = effective_name_id(id);
  if (id < 0 || id >= r.tags.length()) return nullptr;
  return static_cast<style_prop_bag*>(r.tags[id].default_style.ptr());
}

void set_tag_default_style(int32_t id, style_prop_bag* bag) {
  registries& r = regs();
  tool::cs_guard guard(global_lock());
  id = effective_name_id(id);
  if (id >= 0 && id < r.tags.length()) r.tags[id].default_style = bag;
}

bool names_registered() { return regs().registered; }

}  // namespace html
