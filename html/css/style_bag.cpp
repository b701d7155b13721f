#include "html/css/style_bag.h"

#include <cstring>
#include <memory>
#include <new>
#include <algorithm>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "html/css/cascade_list.h"
#include "html/css/css_parser.h"
#include "html/css/master_style.h"
#include "html/css/media_condition.h"
#include "html/css/sheet_encoding.h"
#include "html/dom/names.h"
#include "html/css/style_objects.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/holders.h"
#include "html/dom/request.h"
#include "html/dom/view.h"
#include "tool/engine_api.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace html {

namespace {

// The style-set name an ancestor's computed style declares.
tool::string element_set_name(const element* e) {
  return e ? e->used_style->paragraph.style_set : tool::string();
}

style_set_link* element_holder(const element* e) {
  if (!e) return nullptr;
  for (const tool::handle<tool::resource>& r : e->rare().holders)
    if (r && r->class_name().equals(tool::chars("html::style_set_link"))) return static_cast<style_set_link*>(r.ptr());
  return nullptr;
}

bool starts_with(const tool::string& s, const tool::string& prefix) {
  return s.length() >= prefix.length() && std::memcmp(s.c_str(), prefix.c_str(), size_t(prefix.length())) == 0;
}

void prefetch_lines(const void* p, size_t bytes) {
  for (size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(static_cast<const char*>(p) + offset, 1);
}

void prefetch_compound_parts(const style_def* c) {
  __builtin_prefetch(c->id.data_block(), 1);
  __builtin_prefetch(c->conditions.data_block(), 1);
}

// The array blocks of a declaration list's first values. Inlined early:
// the compiler takes a separate prefetch-only function for one without
// effects and drops its calls.
[[gnu::always_inline]] inline void prefetch_value_arrays(const style_prop_list* list) {
  constexpr int32_t max_prefetched = 4;
  const declared_property* at = list->normal.begin();
  const declared_property* end = list->normal.end();
  if (end - at > max_prefetched) end = at + max_prefetched;
  for (; at < end; ++at)
    if (at->value.is_array()) __builtin_prefetch(at->value.payload_pointer(), 1);
}

// The rules in the order they were added (by sequence), which is the order
// their memory was taken in, written to `out` (room for `rules` and the
// sequence gaps); false when the sequences do not make one (rules taken over
// from another bag). Returns how many were written through `count`.
bool order_of_making(const tool::array<tool::handle<style_def>>& rules, tool::array<style_def*>& out,
                     int32_t& count) {
  const int32_t n = rules.length();
  uint32_t highest = 0;
  for (const tool::handle<style_def>& r : rules) {
    if (!r || r->sequence == 0) return false;
    if (r->sequence > highest) highest = r->sequence;
  }
  if (highest > uint32_t(n) * 2u || !out.size(int32_t(highest))) return false;
  style_def** slots = out.begin();
  for (int32_t i = 0; i < int32_t(highest); ++i) slots[i] = nullptr;
  for (const tool::handle<style_def>& r : rules) {
    style_def*& slot = slots[r->sequence - 1];
    if (slot) return false;
    slot = r.ptr();
  }
  int32_t used = 0;
  for (int32_t i = 0; i < int32_t(highest); ++i)
    if (slots[i]) slots[used++] = slots[i];
  count = used;
  return true;
}

// Takes the references that many dying rules share (the sheet's URL, the
// order key, the selector texts' and class names' blocks, the declarations'
// bag link) and drops them in one step per run of equal blocks.
template <typename S>
class batched_release {
 public:
  batched_release() = default;
  batched_release(const batched_release&) = delete;
  batched_release& operator=(const batched_release&) = delete;
  ~batched_release() { flush(); }

  void take(S& s) {
    typename S::block* b = s.data_block();
    if (b == S::empty_block()) return;
    if (b != block_) {
      flush();
      block_ = b;
    }
    (void)s.take_block();
    ++count_;
  }

 private:
  void flush() {
    S::release_refs(block_, count_);
    block_ = nullptr;
    count_ = 0;
  }

  typename S::block* block_ = nullptr;
  int32_t count_ = 0;
};

// Releases the rules with what each release reads loaded ahead, in four
// steps: the rule, then the blocks it points to, then the blocks those point
// to, then theirs. A large sheet's rules are released long after they were made, so each
// would otherwise wait on memory. They go in the order they were made, so
// that their blocks go back to the pools in the order of their addresses
// and the next sheet takes them in a sequence the processor can follow.
void release_rules(tool::array<tool::handle<style_def>>& rules) {
  constexpr int32_t rule_ahead = 12;
  constexpr int32_t parts_ahead = 8;
  constexpr int32_t inner_ahead = 4;
  constexpr int32_t leaves_ahead = 2;
  const int32_t n = rules.length();
  // The rules as plain pointers that own their reference, followed by
  // `rule_ahead` nulls, so that looking ahead needs no bounds test.
  tool::array<style_def*> order;
  int32_t count = n;
  if (n < 2 * rule_ahead || !order_of_making(rules, order, count)) {
    order.size(0);
    if (!order.size(n)) {
      rules.size(0);
      return;
    }
    for (int32_t i = 0; i < n; ++i) order[i] = rules[i].ptr();
  }
  if (!order.size(count + rule_ahead)) {
    rules.size(0);
    return;
  }
  style_def** at = order.begin();
  for (int32_t i = count; i < count + rule_ahead; ++i) at[i] = nullptr;
  for (tool::handle<style_def>& r : rules) (void)r.detach();
  rules.size(0);
  batched_release<tool::string> urls, keys;
  batched_release<tool::ustring> texts;
  batched_release<tool::weak_handle<style_bag>> bags;
  for (int32_t i = 0; i < count; ++i) {
    if (const style_def* d = at[i + rule_ahead]) prefetch_lines(d, sizeof(style_def));
    if (const style_def* d = at[i + parts_ahead]) {
      prefetch_compound_parts(d);
      if (d->left) prefetch_lines(d->left.ptr(), sizeof(style_def));
      if (d->declarations) prefetch_lines(d->declarations.ptr(), sizeof(style_prop_list));
    }
    if (const style_def* d = at[i + inner_ahead]) {
      if (d->left) prefetch_compound_parts(d->left.ptr());
      if (d->declarations) __builtin_prefetch(d->declarations->normal.data_block(), 1);
    }
    if (const style_def* d = at[i + leaves_ahead]) {
      if (d->declarations) prefetch_value_arrays(d->declarations.ptr());
    }
    style_def* d = at[i];
    if (!d) continue;
    // A rule only the bag holds dies here: its shared strings go in batches.
    if (d->ref_count() == 1) {
      urls.take(d->source_url);
      keys.take(d->order_key);
      texts.take(d->selector_text.block);
      // The declarations' links to their bag share one cell.
      if (style_prop_list* list = d->declarations.ptr(); list && list->ref_count() == 1) bags.take(list->bag);
      // Class names share the selector texts' blocks: the compounds that
      // die with the rule give theirs back in the same batches.
      for (style_def* c = d; c; c = c->left.ptr()) {
        for (attribute_condition& cond : c->conditions) texts.take(cond.value.block);
        if (!c->left || c->left->ref_count() != 1) break;
      }
    }
    tool::handle<style_def>::adopt(d).release();
  }
}

}  // namespace

// The rules an element can match, found by the rightmost compound's most
// telling test: its id, else a class name, else its tag. The rest (no such
// test, '*', pseudo-elements, whose compound tests another element) are
// tried for every element. Every list holds rule positions in cascade order;
// the keys' text belongs to the rules, which the bag holds while the index
// lives.
struct rule_index {
  // Smaller bags are matched rule by rule.
  static constexpr int32_t min_rules = 16;

  int32_t length = 0;
  std::unordered_map<std::u16string_view, tool::array<int32_t>> ids;
  std::unordered_map<std::u16string_view, tool::array<int32_t>> classes;
  std::unordered_map<int32_t, tool::array<int32_t>> tags;
  tool::array<int32_t> others;

  explicit rule_index(const tool::array<tool::handle<style_def>>& rules) : length(rules.length()) {
    for (int32_t i = 0; i < rules.length(); ++i) {
      const style_def& r = *rules[i];
      if (r.pseudo_element != style_def::no_pseudo_element) {
        others.push(i);
      } else if (r.id.length()) {
        ids[view_of(r.id.chars())].push(i);
      } else if (const attribute_condition* c = class_test(r)) {
        classes[view_of(c->value.chars())].push(i);
      } else if (r.tag_id > 0) {
        tags[r.tag_id].push(i);
      } else {
        others.push(i);
      }
    }
  }

  static std::u16string_view view_of(tool::wchars text) { return {text.start, size_t(text.size())}; }
  static const attribute_condition* class_test(const style_def& r) {
    for (const attribute_condition& c : r.conditions)
      if (c.attribute == ATTR_CLASS && c.op == OP_WORD) return &c;
    return nullptr;
  }

  // The rules `e` may match, in cascade order: the lists that apply,
  // merged as they are read. Without an index, every rule in turn.
  class cursor {
   public:
    cursor(const rule_index* index, int32_t rule_count, const element* e) : all_(rule_count) {
      if (!index) return;
      scan_all_ = false;
      add(index->others);
      if (!index->tags.empty())
        if (auto it = index->tags.find(e->tag_id()); it != index->tags.end()) add(it->second);
      if (!index->ids.empty()) {
        tool::ustring id;
        if (e->attributes.try_get(ATTR_ID, id))
          if (auto it = index->ids.find(view_of(id.chars())); it != index->ids.end()) add(it->second);
      }
      if (!index->classes.empty())
        for (tool::wchars name : e->attributes.class_names())
          if (auto it = index->classes.find(view_of(name)); it != index->classes.end()) add(it->second);
      // More lists than the cursor holds: every rule is tried.
      if (count_ > max_lists) scan_all_ = true;
    }

    // The next rule's position, or -1 after the last.
    int32_t next() {
      if (scan_all_) return next_ < all_ ? next_++ : -1;
      int32_t lowest = INT32_MAX;
      for (int32_t i = 0; i < count_; ++i)
        if (lists_[i].at < lists_[i].end && *lists_[i].at < lowest) lowest = *lists_[i].at;
      if (lowest == INT32_MAX) return -1;
      // A class written twice brings its list twice: both step past it.
      for (int32_t i = 0; i < count_; ++i)
        if (lists_[i].at < lists_[i].end && *lists_[i].at == lowest) ++lists_[i].at;
      return lowest;
    }

   private:
    struct list {
      const int32_t* at;
      const int32_t* end;
    };
    static constexpr int32_t max_lists = 8;
    void add(const tool::array<int32_t>& l) {
      if (!l.length()) return;
      if (count_ < max_lists) lists_[count_] = list{l.begin(), l.begin() + l.length()};
      ++count_;
    }
    list lists_[max_lists];
    int32_t count_ = 0;
    int32_t all_ = 0;
    int32_t next_ = 0;
    bool scan_all_ = true;
  };
};

// ---- the bag ----

style_bag::style_bag() = default;
style_bag::~style_bag() = default;

void style_bag::rules_changed() { index_.reset(); }

const rule_index* style_bag::index_for_matching() {
  if (index_ && index_->length != rules.length()) index_.reset();
  if (!index_ && rules.length() >= rule_index::min_rules) index_ = std::make_unique<rule_index>(rules);
  return index_.get();
}

tool::handle<style_bag> style_bag::create() { return tool::handle<style_bag>(new style_bag()); }
tool::handle<doc_style_bag> doc_style_bag::create() { return tool::handle<doc_style_bag>(new doc_style_bag()); }

const vom_passport_t* style_bag::om_describe() const {
  // Atoms belong to the calling thread's script runtime: taken at describe time.
  thread_local const vom_passport_t passport{vorlix::name_atom("StyleSet"), nullptr, 0, nullptr, 0,
                                             nullptr,                       nullptr, nullptr};
  return &passport;
}

tool::handle<style> style_bag::share_style(const cascade_list*, style* record) {
  if (!record) return nullptr;
  if (record->attribute_assignments.size() || record->transitions) return make_private_copy(*record);
  int32_t index = styles.intern_index(*record, [&] {
    tool::handle<style> shared(new style(*record));
    shared->take_measures_key();
    return shared;
  });
  if (index < 0) return make_private_copy(*record);  // the pool cannot grow: keep it alone
  return styles.at(index);
}

void style_bag::add_rule(const tool::string& order_key, style_def* rule, style_prop_list* declarations) {
  add_rule(order_key, tool::handle<style_def>(rule), tool::handle<style_prop_list>(declarations));
}

void style_bag::add_rule(const tool::string& order_key, tool::handle<style_def>&& taken,
                         tool::handle<style_prop_list>&& declarations) {
  if (!taken) return;
  style_def* rule = taken.ptr();
  rule->sequence = uint32_t(++rule_counter);
  rule->order_key = order_key;
  rule->declarations = std::move(declarations);
  rule->level = level;
  // A parsed selector arrives with its count; one built by hand does not.
  if (!rule->specificity_known) {
    rule->cached_specificity = rule->count_specificity();
    rule->specificity_known = true;
  }
  // An attribute a selector tests is a known state code: its change
  // restyles, and the rules it switches may change layout. Neither record
  // ever forgets a code, so one already in the set needs nothing more.
  auto record = [this](int32_t attribute) {
    // Most selectors test the same attribute (class) again.
    if (attribute == last_recorded_attribute_) return;
    bool* known = attribute_ids.get_ptr(attribute, true);
    if (!known) return;
    last_recorded_attribute_ = attribute;
    if (*known) return;
    *known = true;
    set_state_used(attribute, true);
  };
  for (const style_def* c = rule; c; c = c->left.ptr()) {
    for (const attribute_condition& cond : c->conditions) record(cond.attribute);
    for (const style_def* n = c->rare().not_list.ptr(); n; n = n->left.ptr())
      for (const attribute_condition& cond : n->conditions) record(cond.attribute);
  }
  rules.push(std::move(taken));
  rules_changed();
}

namespace {

// A rule's place in the cascade order, read once before sorting so that
// comparisons touch neither the rules nor their key strings' blocks.
struct rule_sort_key {
  // Specificity and level packed into one number when every rule's fit in
  // 16 bits each (0 for all otherwise): most comparisons end here.
  uint64_t primary;
  specificity spec;
  uint32_t level;
  uint32_t sequence;
  int32_t source_order;
  int32_t key_length;
  const char* key;
  int32_t index;
};

// The order of style_def::order_before as one three-way comparison.
int compare_sort_keys(const rule_sort_key& a, const rule_sort_key& b) {
  if (a.primary != b.primary) return a.primary < b.primary ? -1 : 1;
  if (!(a.spec == b.spec)) return a.spec < b.spec ? -1 : 1;
  if (a.level != b.level) return a.level < b.level ? -1 : 1;
  int32_t n = a.key_length < b.key_length ? a.key_length : b.key_length;
  for (int32_t i = 0; i < n; ++i) {
    auto ca = static_cast<signed char>(a.key[i]);
    auto cb = static_cast<signed char>(b.key[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.key_length != b.key_length) return a.key_length < b.key_length ? -1 : 1;
  if (a.sequence != b.sequence) return a.sequence < b.sequence ? -1 : 1;
  if (a.source_order != b.source_order) return a.source_order < b.source_order ? -1 : 1;
  return 0;
}

// The same order in two integers: a bag holds few distinct order keys (one
// per sheet and import), so each key is replaced by its rank among them.
struct ranked_sort_key {
  uint64_t primary;    // specificity and level, packed
  uint64_t secondary;  // key rank, then sequence
  int32_t source_order;
  int32_t index;
};

// Fills `out` from packed `keys`; false when the keys are too many to rank
// cheaply or memory runs out (the caller sorts `keys` instead).
bool rank_order_keys(const rule_sort_key* keys, int32_t n, ranked_sort_key* out) {
  constexpr int32_t max_distinct = 64;
  struct distinct_key {
    const char* text;
    int32_t length;
    uint32_t rank;
  };
  distinct_key distinct[max_distinct];
  int32_t count = 0;
  auto same = [](const distinct_key& d, const rule_sort_key& k) {
    return d.length == k.key_length && (d.text == k.key || std::memcmp(d.text, k.key, size_t(d.length)) == 0);
  };
  // Ranks by the signed-byte order of compare_sort_keys (a prefix first).
  for (const rule_sort_key& k : std::span(keys, size_t(n))) {
    int32_t i = 0;
    while (i < count && !same(distinct[i], k)) ++i;
    if (i < count) continue;
    if (count == max_distinct) return false;
    distinct[count++] = distinct_key{k.key, k.key_length, 0};
  }
  for (int32_t i = 0; i < count; ++i) {
    rule_sort_key a{}, b{};
    a.key = distinct[i].text;
    a.key_length = distinct[i].length;
    for (int32_t j = 0; j < count; ++j) {
      b.key = distinct[j].text;
      b.key_length = distinct[j].length;
      if (compare_sort_keys(b, a) < 0) ++distinct[i].rank;
    }
  }
  int32_t last = 0;
  for (int32_t i = 0; i < n; ++i) {
    const rule_sort_key& k = keys[i];
    if (!same(distinct[last], k)) {
      last = 0;
      while (!same(distinct[last], k)) ++last;
    }
    out[i] = ranked_sort_key{k.primary, uint64_t(distinct[last].rank) << 32 | k.sequence, k.source_order, k.index};
  }
  return true;
}

// Orders `ranked` by primary alone when that gives the full order: the
// secondaries rise with the index (one sheet's rules, added in order), so
// rules of equal primary keep their places. A bag holds few distinct
// specificities, so their rules are counted into buckets instead of
// compared. False (nothing written) when the secondaries do not rise or the
// primaries are too many to bucket.
// `secondary(k)` gives a key's secondary: ranked keys carry theirs; the
// packed keys of a bag with one order key use the sequence alone.
template <typename Key, typename Secondary>
bool bucket_by_primary(const Key* ranked, int32_t n, int32_t* order, Secondary secondary) {
  constexpr int32_t max_buckets = 64;
  uint64_t primaries[max_buckets];
  int32_t counts[max_buckets];
  int32_t buckets = 0;
  int32_t last = 0;
  uint64_t previous = 0;
  for (int32_t i = 0; i < n; ++i) {
    const Key& k = ranked[i];
    const uint64_t next = secondary(k);
    if (i > 0 && next <= previous) return false;
    previous = next;
    if (buckets && primaries[last] == k.primary) {
      ++counts[last];
      continue;
    }
    last = 0;
    while (last < buckets && primaries[last] != k.primary) ++last;
    if (last == buckets) {
      if (buckets == max_buckets) return false;
      primaries[buckets] = k.primary;
      counts[buckets++] = 0;
    }
    ++counts[last];
  }
  // Bucket starts in primary order.
  int32_t rank[max_buckets];
  for (int32_t b = 0; b < buckets; ++b) rank[b] = b;
  for (int32_t i = 1; i < buckets; ++i)
    for (int32_t m = i; m > 0 && primaries[rank[m]] < primaries[rank[m - 1]]; --m) std::swap(rank[m], rank[m - 1]);
  int32_t start[max_buckets];
  int32_t at = 0;
  for (int32_t b = 0; b < buckets; ++b) {
    start[rank[b]] = at;
    at += counts[rank[b]];
  }
  last = 0;
  for (const Key& k : std::span(ranked, size_t(n))) {
    if (primaries[last] != k.primary) {
      last = 0;
      while (primaries[last] != k.primary) ++last;
    }
    order[start[last]++] = k.index;
  }
  return true;
}

// Puts the rule at `source[i]` in place i for every i, in place, one cycle
// of the permutation after another; `source` is used up (entries become -1).
void move_into_order(tool::handle<style_def>* rules, int32_t* source, int32_t n) {
  for (int32_t start = 0; start < n; ++start) {
    if (source[start] < 0) continue;
    if (source[start] == start) {
      source[start] = -1;
      continue;
    }
    tool::handle<style_def> first = std::move(rules[start]);
    for (int32_t at = start;;) {
      const int32_t from = source[at];
      source[at] = -1;
      if (from == start) {
        rules[at] = std::move(first);
        break;
      }
      rules[at] = std::move(rules[from]);
      at = from;
    }
  }
}

}  // namespace

void style_bag::sort_rules() {
  rules_changed();
  const int32_t n = rules.length();
  if (n < 2) return;
  // The work arrays are filled before they are read: plain buffers, which
  // need no zeroing.
  std::unique_ptr<rule_sort_key[]> keys(new (std::nothrow) rule_sort_key[size_t(n)]);
  std::unique_ptr<int32_t[]> order(new (std::nothrow) int32_t[size_t(n)]);
  if (!keys || !order) {
    // No room for the keys: compare the rules themselves.
    tool::sort(rules.begin(), n, [](const tool::handle<style_def>& a, const tool::handle<style_def>& b) {
      if (a->order_before(*b)) return -1;
      if (b->order_before(*a)) return 1;
      return 0;
    });
    return;
  }
  bool in_order = true;
  bool packed = true;
  // Whether every rule has the same order key (one sheet's rules): then the
  // keys need no ranking.
  bool one_key = true;
  const char* first_key = rules[0]->order_key.c_str();
  const int32_t first_key_length = rules[0]->order_key.length();
  auto fits = [](int64_t v) { return v >= 0 && v <= 0xFFFF; };
  // A large bag's rules were made long ago and are out of the caches: load
  // the fields the keys read a few rules ahead.
  constexpr int32_t read_ahead = 8;
  for (int32_t i = 0; i < n; ++i) {
    if (i + read_ahead < n) {
      const style_def* ahead = rules[i + read_ahead].ptr();
      __builtin_prefetch(&ahead->sequence);
      __builtin_prefetch(&ahead->cached_specificity);
    }
    const style_def& r = *rules[i];
    const specificity spec = r.rule_specificity();
    packed = packed && fits(spec.ids) && fits(spec.classes) && fits(spec.tags) && fits(r.level);
    const uint64_t primary = packed ? uint64_t(spec.ids) << 48 | uint64_t(spec.classes) << 32 |
                                          uint64_t(spec.tags) << 16 | uint64_t(r.level)
                                    : 0;
    // Field by field: a whole-record copy is assembled on the stack first.
    rule_sort_key& k = keys[i];
    k.primary = primary;
    k.spec = spec;
    k.level = r.level;
    k.sequence = r.sequence;
    k.source_order = r.source_order;
    k.key_length = r.order_key.length();
    k.key = r.order_key.c_str();
    k.index = i;
    one_key = one_key && k.key_length == first_key_length &&
              (k.key == first_key || std::memcmp(k.key, first_key, size_t(first_key_length)) == 0);
  }
  if (!packed)
    for (int32_t i = 0; i < n; ++i) keys[i].primary = 0;
  for (int32_t i = 1; i < n && in_order; ++i) in_order = compare_sort_keys(keys[i - 1], keys[i]) <= 0;
  if (in_order) return;
  if (packed && one_key &&
      bucket_by_primary(keys.get(), n, order.get(), [](const rule_sort_key& k) { return uint64_t(k.sequence); })) {
    move_into_order(rules.begin(), order.get(), n);
    return;
  }
  std::unique_ptr<ranked_sort_key[]> ranked(packed ? new (std::nothrow) ranked_sort_key[size_t(n)] : nullptr);
  const bool is_ranked = ranked && rank_order_keys(keys.get(), n, ranked.get());
  if (is_ranked && bucket_by_primary(ranked.get(), n, order.get(), [](const ranked_sort_key& k) { return k.secondary; })) {
    // `order` holds the rules' new order.
  } else if (is_ranked) {
    tool::sort(ranked.get(), n, [](const ranked_sort_key& a, const ranked_sort_key& b) {
      if (a.primary != b.primary) return a.primary < b.primary ? -1 : 1;
      if (a.secondary != b.secondary) return a.secondary < b.secondary ? -1 : 1;
      if (a.source_order != b.source_order) return a.source_order < b.source_order ? -1 : 1;
      return 0;
    });
    for (int32_t i = 0; i < n; ++i) order[i] = ranked[i].index;
  } else {
    tool::sort(keys.get(), n, compare_sort_keys);
    for (int32_t i = 0; i < n; ++i) order[i] = keys[i].index;
  }
  move_into_order(rules.begin(), order.get(), n);
}

style_bag* style_bag::find_child_set(const tool::string& name) const {
  int32_t i = child_set_names.find(name);
  return i < 0 ? nullptr : child_sets[child_set_names.values()[i]].ptr();
}

void style_bag::add_child_set(const tool::string& name, style_bag* set) {
  if (!set) return;
  set->parent = this;
  int32_t* slot = child_set_names.get_ptr(name, false);
  if (slot) {
    child_sets[*slot] = set;
    return;
  }
  int32_t index = child_sets.push(tool::handle<style_bag>(set));
  if (index >= 0) *child_set_names.get_ptr(name, true) = index;
}

void style_bag::add_const(const tool::ustring& name, const tool::value& value, const tool::string& order_key) {
  if (constant_names.exists(name)) return;
  tool::handle<const_def> c(new const_def());
  c->name = name;
  c->value = value;
  c->order_key = order_key;
  int32_t index = constants.push(c);
  if (index >= 0) *constant_names.get_ptr(name, true) = index;
}

tool::value style_bag::resolve_const(tool::wchars name) const {
  tool::ustring key(name);
  for (const style_bag* b = this; b; b = b->parent.ptr()) {
    int32_t i = b->constant_names.find(key);
    if (i >= 0) return b->constants[b->constant_names.values()[i]]->value;
  }
  return tool::value();
}

bool style_bag::resolve(const char16_t* name, int32_t length, tool::value& out) {
  tool::ustring key(tool::wchars(name, length));
  for (const style_bag* b = this; b; b = b->parent.ptr()) {
    int32_t i = b->constant_names.find(key);
    if (i >= 0) {
      out = b->constants[b->constant_names.values()[i]]->value;
      return true;
    }
  }
  return false;
}

mixin* style_bag::find_mixin(tool::wchars name) const {
  tool::ustring key(name);
  for (const style_bag* b = this; b; b = b->parent.ptr()) {
    int32_t i = b->mixins.find(key);
    if (i >= 0) return b->mixins.values()[i].ptr();
  }
  return nullptr;
}

void style_bag::add_mixin(mixin* m) {
  if (m) *mixins.get_ptr(m->name, true) = m;
}
void style_bag::add_keyframes(keyframes* k) {
  if (k) *keyframe_sets.get_ptr(k->name, true) = k;
}
keyframes* style_bag::find_keyframes(tool::wchars name) const {
  int32_t i = keyframe_sets.find(tool::ustring(name));
  return i < 0 ? nullptr : keyframe_sets.values()[i].ptr();
}

void style_bag::copy_from(const style_bag& other) {
  rules = other.rules;
  rules_changed();
  child_set_names = other.child_set_names;
  child_sets = other.child_sets;
  constant_names = other.constant_names;
  constants = other.constants;
  rule_counter = other.rule_counter;
  level = other.level + 1;
}

void style_bag::clear() {
  rule_counter = 0;
  styles.clear();
  child_set_names.clear();
  child_sets.size(0);
  rules_changed();
  release_rules(rules);
}

void style_bag::finalize() {
  rules_changed();
  release_rules(rules);
}

int32_t style_bag::collect_for_element(element* e, element* scope, cascade_list& list) {
  if (!e) return 0;
  return collect_for_element(e, scope, list, e->get_document(), e->get_view());
}

int32_t style_bag::collect_for_element(element* e, element* scope, cascade_list& list, document* doc, view* v) {
  if (!e) return 0;
  int32_t matched = 0;
  uint32_t own_pseudo = element::pseudo_element_flag(e->tag_id());
  rule_index::cursor next_rule(index_for_matching(), rules.length(), e);
  for (int32_t at; (at = next_rule.next()) >= 0;) {
    const tool::handle<style_def>& r = rules[at];
    if (r->media && !media_eval(e, doc, v, r->media.ptr())) continue;
    if (!r->match(e, scope, false)) continue;
    ++r->hit_count;
    ++matched;
    if (r->pseudo_element != style_def::no_pseudo_element) {
      if (own_pseudo != uint32_t(r->pseudo_element)) {
        list.pseudo_element_mask |= uint32_t(r->pseudo_element);
        continue;
      }
      list.add_rule(r.ptr());
    } else if (!r->rare().marks.is_empty()) {
      list.mark_entries.push(cascade_entry{part_all, tool::handle<style_prop_bag>(r.ptr()), nullptr});
    } else {
      list.add_rule(r.ptr());
    }
  }
  return matched;
}

int32_t style_bag::collect_set_run(element* e, element*& p, element*& scope, tool::string& name, cascade_list& list) {
  while (p && element_set_name(p) == name) {
    scope = p;
    p = p->parent_element();
  }
  style_bag* set = find_child_set(name);
  return set ? set->collect_for_element(e, scope, list) : 0;
}

int32_t style_bag::collect_from_style_set_names(element* e, const tool::string& name, cascade_list& list) {
  if (!e) return 0;
  element* p = e->parent_element();
  if (!p) return 0;
  element* scope = e;
  tool::string n = name;
  int32_t matched = 0;
  while (!n.is_empty()) {
    matched += collect_set_run(e, p, scope, n, list);
    if (!p) break;
    n = element_set_name(p);
    scope = p;
    p = p->parent_element();
  }
  return matched;
}

namespace {

// Loads the sheet at `url` into the document's bag (key "z"); false when
// nothing arrived.
bool load_set_sheet(document& doc, const tool::string& url) {
  tool::handle<request> rq = request::create(tool::from_utf8(url.chars()).chars(), 2);
  rq->requester = &doc;
  if (!load_engine_resource(rq.ptr(), doc.get_view(), false) || rq->data.is_empty()) return false;
  tool::ustring text = decode_sheet_bytes(tool::bytes(rq->data.begin(), rq->data.length()), rq->charset.chars());
  parse_style_sheet(&doc, tool::string("z"), url, text.chars(), tool::wchars());
  return true;
}

style_bag* holder_bag(element* e, style_set_link* h) {
  if (h->looked_up) return h->bag.ptr();
  h->looked_up = true;
  document* doc = e->get_document();
  if (!doc) return nullptr;
  style_bag* bag = document_style_bag(doc);
  style_bag* found = bag->find_child_set(h->name);
  if (!found && doc->get_view()) {
    if (load_set_sheet(*doc, h->url)) {
      found = bag->find_child_set(h->name);
      if (!found) {
        tool::debug_printf(2, 2, "SSX: @set %s not found in %s\n", h->name.c_str(), h->url.c_str());
        tool::handle<style_bag> empty = style_bag::create();
        bag->add_child_set(h->name, empty.ptr());
        found = empty.ptr();
      }
    } else {
      tool::debug_printf(2, 2, "SSX: failed to load set %s from %s\n", h->name.c_str(), h->url.c_str());
    }
  }
  h->bag = found;
  return found;
}

}  // namespace

int32_t style_bag::collect_from_style_set_links(element* e, cascade_list& list) {
  if (!e) return 0;
  element* p = e->parent_element();
  if (!p) return 0;
  element* scope = e;
  style_set_link* h = element_holder(e);
  int32_t matched = 0;
  while (h) {
    style_bag* set = holder_bag(e, h);
    while (p) {
      style_set_link* ph = element_holder(p);
      if (!ph || (ph != h && (!ph->looked_up || ph->bag.ptr() != set))) break;
      scope = p;
      p = p->parent_element();
    }
    if (set) matched += set->collect_for_element(e, scope, list);
    if (!p) break;
    h = element_holder(p);
    scope = p;
    p = p->parent_element();
  }
  return matched;
}

bool style_bag::media_changed(view* v, element* owner) {
  for (const tool::handle<style_def>& r : rules)
    if (r->media && media_reevaluate(owner, v, r->media.ptr())) return true;
  for (const tool::handle<style_bag>& set : child_sets)
    if (set && set->media_changed(v, owner)) return true;
  return false;
}

void style_bag::remove_sheet(const tool::string& sheet_key) {
  rules_changed();
  for (int32_t i = rules.length() - 1; i >= 0; --i)
    if (starts_with(rules[i]->order_key, sheet_key)) rules.remove(i);
  for (int32_t i = constants.length() - 1; i >= 0; --i) {
    if (!starts_with(constants[i]->order_key, sheet_key)) continue;
    // hash_table::remove renumbers the indexes above the removed one.
    tool::ustring name = constants[i]->name;
    int32_t slot = constant_names.find(name);
    constants.remove(i);
    if (slot >= 0) {
      tool::array<tool::ustring> names = constant_names.keys();
      constant_names.clear();
      for (int32_t k = 0; k < constants.length(); ++k) *constant_names.get_ptr(constants[k]->name, true) = k;
    }
  }
}


void style_bag::remove_sheet(element* style_element) {
  if (!style_element) return;
  line_no_holder* h = line_no_holder::of(style_element);
  if (!h || h->sheet_id.length() == 0) return;
  tool::string key = tool::to_utf8(h->sheet_id.chars());
  remove_sheet(key);
  forget_sheets(key.chars());
}

tool::handle<style> style_bag::part_style(tool::wchars part_name, uint32_t w0, uint32_t w1) {
  tool::handle<style> record;
  for (const tool::handle<style_def>& r : rules) {
    bool states_ok = (r->state_mask[0] & w0) == r->state_mask[0] && (r->state_mask[1] & w1) == r->state_mask[1];
    if (!states_ok || r->conditions.is_empty()) continue;
    const attribute_condition& c = r->conditions[0];
    if (c.op != OP_WORD || !c.value.chars().equals(part_name)) continue;
    if (!record) record = tool::handle<style>(new style());
    (void)r->apply(nullptr, *record, part_all, 0);
  }
  if (!record) return nullptr;
  return styles.intern(record.ptr());
}

void style_bag::collect_from_style_set_names(element* e, cascade_list& list) {
  tool::string name = list.style_set_name;
  (void)collect_from_style_set_names(e, name, list);
}

}  // namespace html
