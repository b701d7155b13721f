#include "html/css/computed_style_memo.h"

#include "html/dom/document.h"
#include "html/dom/style.h"
#include "html/dom/style_resolution.h"
#include "tool/hash.h"

namespace html {

namespace {

uint32_t pointer_hash(uint32_t h, const void* p) {
  const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(p));
  return tool::hash_combine(h, tool::hash_uint64(bits));
}

uint32_t entries_hash(uint32_t h, const tool::array<cascade_entry>& entries) {
  for (const cascade_entry& e : entries) {
    h = tool::hash_combine(h, e.part_flags);
    h = pointer_hash(h, e.bag.ptr());
    h = pointer_hash(h, e.second.ptr());
  }
  return tool::hash_combine(h, uint32_t(entries.length()));
}

bool same_entries(const tool::array<cascade_entry>& a, const tool::array<cascade_entry>& b) {
  if (a.length() != b.length()) return false;
  for (int32_t i = 0; i < a.length(); ++i)
    if (a[i].part_flags != b[i].part_flags || a[i].bag.ptr() != b[i].bag.ptr() ||
        a[i].second.ptr() != b[i].second.ptr())
      return false;
  return true;
}

}  // namespace

uint32_t computed_style_memo::hash_of(const style* parent, int32_t tag, const cascade_list& list) {
  uint32_t h = pointer_hash(tool::hash_uint32(uint32_t(tag)), parent);
  h = entries_hash(h, list.entries);
  return tool::hash_uint32(entries_hash(h, list.mark_entries));
}

bool computed_style_memo::matches(const entry& e, document* doc, style* parent, int32_t tag,
                                  const cascade_list& list) {
  // A change to sheets or constants restyles from the root: the records
  // remembered before it may have applied what is gone.
  return e.record && e.generation == subtree_restyles && e.tag == tag && e.parent.ptr() == parent &&
         e.doc.ptr() == doc && e.appearance == list.appearance && e.style_set_mode == list.style_set_mode &&
         e.important_count == list.important_count && e.pseudo_element_mask == list.pseudo_element_mask &&
         e.set_mode_mark == list.set_mode_mark && same_entries(e.entries, list.entries) &&
         same_entries(e.marks, list.mark_entries) && e.style_set_name == list.style_set_name &&
         e.style_set_base_name == list.style_set_base_name;
}

style* computed_style_memo::find(document* doc, style* parent, int32_t tag, const cascade_list& list) const {
  const uint32_t h = hash_of(parent, tag, list);
  const entry& e = entries_[h % slots];
  if (e.hash != h || !matches(e, doc, parent, tag, list)) return nullptr;
  return e.record.ptr();
}

void computed_style_memo::remember(document* doc, style* parent, int32_t tag, const cascade_list& list,
                                   style* record) {
  const uint32_t h = hash_of(parent, tag, list);
  entry& e = entries_[h % slots];
  e.doc = doc;
  e.parent = parent;
  e.entries = list.entries;
  e.marks = list.mark_entries;
  e.style_set_name = list.style_set_name;
  e.style_set_base_name = list.style_set_base_name;
  e.appearance = list.appearance;
  e.style_set_mode = list.style_set_mode;
  e.important_count = list.important_count;
  e.pseudo_element_mask = list.pseudo_element_mask;
  e.set_mode_mark = list.set_mode_mark;
  e.tag = tag;
  e.hash = h;
  e.generation = subtree_restyles;
  e.record = record;
}

void computed_style_memo::clear() {
  for (entry& e : entries_) e = entry();
}

}  // namespace html
