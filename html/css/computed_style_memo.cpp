#include "html/css/computed_style_memo.h"

#include "html/dom/document.h"
#include "html/dom/style.h"
#include "html/dom/style_resolution.h"
#include "tool/hash.h"

namespace html {

namespace {

// Every bit of the address reaches the high word of the product, which
// is taken: aligned addresses that differ only in middle bits still
// differ in the hash.
uint32_t pointer_hash(uint32_t h, const void* p) {
  const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
  return tool::hash_combine(h, uint32_t(bits >> 32));
}

// The entry at `skip` (an element's own declarations, made afresh for
// each element) counts by its part flags only.
uint32_t entries_hash(uint32_t h, const tool::array<cascade_entry>& entries, int32_t skip) {
  for (int32_t i = 0; i < entries.length(); ++i) {
    const cascade_entry& e = entries[i];
    h = tool::hash_combine(h, e.part_flags);
    if (i == skip) continue;
    h = pointer_hash(h, e.bag.ptr());
    h = pointer_hash(h, e.second.ptr());
  }
  return tool::hash_combine(h, uint32_t(entries.length()));
}

bool same_entries(const tool::array<cascade_entry>& a, const tool::array<cascade_entry>& b, int32_t skip) {
  if (a.length() != b.length()) return false;
  for (int32_t i = 0; i < a.length(); ++i) {
    if (a[i].part_flags != b[i].part_flags) return false;
    if (i != skip && (a[i].bag.ptr() != b[i].bag.ptr() || a[i].second.ptr() != b[i].second.ptr())) return false;
  }
  return true;
}

// Declarations made from attributes: a text is read with the property's
// syntax, so equal texts make equal declarations; other values must agree
// in kind as well (a string and a name of the same letters differ).
bool same_declarations(const attribute_declarations& a, const attribute_declarations& b) {
  if (a.length() != b.length()) return false;
  for (int32_t i = 0; i < a.length(); ++i)
    if (a[i].property != b[i].property || a[i].is_text != b[i].is_text || a[i].value.units() != b[i].value.units() ||
        !(a[i].value == b[i].value))
      return false;
  return true;
}

uint32_t declarations_hash(uint32_t h, const attribute_declarations* declared) {
  if (!declared) return h;
  for (const attribute_declaration& d : *declared) h = tool::hash_combine(tool::hash_combine(h, uint32_t(d.property)), d.value.hash());
  return tool::hash_combine(h, uint32_t(declared->length()));
}

}  // namespace

uint32_t computed_style_memo::hash_of(const inputs& in) {
  uint32_t h = pointer_hash(tool::hash_uint32(uint32_t(in.tag)), in.parent);
  h = entries_hash(h, in.list->entries, in.declared_entry);
  h = declarations_hash(h, in.declared_entry >= 0 ? in.declared : nullptr);
  return tool::hash_uint32(entries_hash(h, in.list->mark_entries, -1));
}

bool computed_style_memo::matches(const entry& e, const inputs& in) {
  const cascade_list& list = *in.list;
  if (e.declared_entry != in.declared_entry ||
      (in.declared_entry >= 0 && !same_declarations(e.declared, *in.declared)))
    return false;
  // A change to sheets or constants restyles from the root: the records
  // remembered before it may have applied what is gone. Drops of
  // elements that had no style change neither rules nor records.
  return e.record && e.generation == styled_subtree_restyles && e.tag == in.tag && e.parent.ptr() == in.parent &&
         e.doc.ptr() == in.doc && e.appearance == list.appearance && e.style_set_mode == list.style_set_mode &&
         e.important_count == list.important_count && e.pseudo_element_mask == list.pseudo_element_mask &&
         e.set_mode_mark == list.set_mode_mark && same_entries(e.entries, list.entries, in.declared_entry) &&
         same_entries(e.marks, list.mark_entries, -1) && e.style_set_name == list.style_set_name &&
         e.style_set_base_name == list.style_set_base_name;
}

computed_style_memo* computed_style_memo::of(document* doc) {
  // The last document asked about, and its memo: most lookups in a row are
  // for one document.
  thread_local tool::weak_handle<document> last_doc;
  thread_local tool::handle<computed_style_memo> last_memo;
  if (!doc) return nullptr;
  if (last_doc.ptr() == doc && last_memo) return last_memo.ptr();
  tool::array<tool::handle<tool::resource>>& holders = doc->ensure_rare().holders;
  computed_style_memo* found = nullptr;
  for (const auto& h : holders)
    if (h && h->is_of_type(type_tag())) found = static_cast<computed_style_memo*>(h.ptr());
  if (!found) {
    found = new computed_style_memo();
    holders.push(tool::handle<tool::resource>(found));
  }
  last_doc = doc;
  last_memo = found;
  return found;
}

namespace {

int32_t set_of_hash(uint32_t h) { return int32_t(h % uint32_t(computed_style_memo::set_count)); }

}  // namespace

int32_t computed_style_memo::set_of(const inputs& in) { return set_of_hash(hash_of(in)); }

style* computed_style_memo::find(const inputs& in) {
  const uint32_t h = hash_of(in);
  tool::array<entry>& ways_of_set = sets_[set_of_hash(h)];
  if (ways_of_set.length() == 0) return nullptr;
  entry* set = &ways_of_set[0];
  for (int32_t w = 0; w < ways; ++w) {
    entry& e = set[w];
    if (e.hash != h || !matches(e, in)) continue;
    e.used = ++uses_;
    return e.record.ptr();
  }
  return nullptr;
}

void computed_style_memo::remember(const inputs& in, style* record) {
  const cascade_list& list = *in.list;
  const uint32_t h = hash_of(in);
  tool::array<entry>& ways_of_set = sets_[set_of_hash(h)];
  if (ways_of_set.length() == 0 && !ways_of_set.size(ways)) return;
  // An empty or lapsed way first, else the least recently used. Callers
  // remember only what they did not find, so no live way holds these
  // inputs already.
  entry* set = &ways_of_set[0];
  entry* victim = &set[0];
  for (int32_t w = 0; w < ways; ++w) {
    entry& e = set[w];
    if (!e.record || e.generation != styled_subtree_restyles) {
      victim = &e;
      break;
    }
    if (e.used < victim->used) victim = &e;
  }
  entry& e = *victim;
  e.doc = in.doc;
  e.parent = in.parent;
  e.entries = list.entries;
  e.marks = list.mark_entries;
  e.declared_entry = in.declared_entry;
  e.declared = in.declared_entry >= 0 ? *in.declared : attribute_declarations();
  e.style_set_name = list.style_set_name;
  e.style_set_base_name = list.style_set_base_name;
  e.appearance = list.appearance;
  e.style_set_mode = list.style_set_mode;
  e.important_count = list.important_count;
  e.pseudo_element_mask = list.pseudo_element_mask;
  e.set_mode_mark = list.set_mode_mark;
  e.tag = in.tag;
  e.hash = h;
  e.generation = styled_subtree_restyles;
  e.used = ++uses_;
  e.record = record;
}

void computed_style_memo::clear() {
  for (tool::array<entry>& set : sets_) set.release();
}

}  // namespace html
