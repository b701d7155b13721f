#pragma once
// Computed records by what made them: the cascade list's entries, the
// parent's record, the tag and the document. Elements that match the same
// rules under the same parent record get the record computed first,
// without applying the rules again. A computation that read the element
// itself (its earlier style, its own variables, its measures) is never
// remembered, nor one with per-element declarations (attributes, inline
// style): those records belong to their element alone.

#include <cstdint>

#include "html/css/cascade_list.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class document;
class style;

class computed_style_memo {
 public:
  static constexpr int32_t slots = 256;

  // The record remembered for these inputs, or null.
  style* find(document* doc, style* parent, int32_t tag, const cascade_list& list) const;
  // Remembers `record` (a document's shared record) for these inputs.
  void remember(document* doc, style* parent, int32_t tag, const cascade_list& list, style* record);
  void clear();

 private:
  struct entry {
    tool::weak_handle<document> doc;
    // Held, so that no other record or rule takes their addresses while
    // the entry lives.
    tool::handle<style> parent;
    tool::array<cascade_entry> entries;
    tool::array<cascade_entry> marks;
    tool::string style_set_name;
    tool::string style_set_base_name;
    int32_t appearance = 0;
    int32_t style_set_mode = 0;
    int32_t important_count = 0;
    uint32_t pseudo_element_mask = 0;
    bool set_mode_mark = false;
    int32_t tag = 0;
    uint32_t hash = 0;
    uint64_t generation = ~uint64_t(0);
    tool::handle<style> record;
  };

  static uint32_t hash_of(const style* parent, int32_t tag, const cascade_list& list);
  static bool matches(const entry& e, document* doc, style* parent, int32_t tag, const cascade_list& list);

  entry entries_[slots];
};

}  // namespace html
