#pragma once
// Computed records by what made them: the cascade list's entries, the
// parent's record, the tag and the document. Elements that match the same
// rules under the same parent record get the record computed first,
// without applying the rules again. A computation that read the element
// itself (its earlier style, its own variables, its measures) is never
// remembered, nor one with an inline style. Declarations an element's
// attributes make enter the list as a list of its own: that entry is
// compared by the declarations it was made from. A document holds its own
// memo, so what the entries hold goes with the document.
//
// The entries are kept in sets of a few ways, the least recently used
// way giving room: inputs whose hashes meet in one set (a matter of the
// addresses the rules and records got) are all kept, rather than pushing
// each other out on every alternation.

#include <cstdint>

#include "html/css/cascade_list.h"
#include "html/dom/element.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace html {

class document;
class style;

class computed_style_memo final : public tool::resource {
 public:
  static constexpr int32_t set_count = 64;
  static constexpr int32_t ways = 4;

  // The document's memo, made on its first use.
  static computed_style_memo* of(document* doc);

  // What one computation starts from. `declared_entry` is the index of
  // the list's entry made from `declared` (the element's attribute
  // declarations), -1 when there is none.
  struct inputs {
    document* doc = nullptr;
    style* parent = nullptr;
    int32_t tag = 0;
    const cascade_list* list = nullptr;
    const attribute_declarations* declared = nullptr;
    int32_t declared_entry = -1;
  };

  // The record remembered for these inputs, or null.
  style* find(const inputs& in);
  // Remembers `record` (a document's shared record) for these inputs.
  void remember(const inputs& in, style* record);
  void clear();
  // The set these inputs are kept in.
  static int32_t set_of(const inputs& in);

  static const void* type_tag() { return &tag_; }
  bool is_of_type(const void* t) const override { return t == &tag_; }
  tool::chars class_name() const override { return tool::chars("html::computed_style_memo"); }

 private:
  struct entry {
    tool::weak_handle<document> doc;
    // Held, so that no other record or rule takes their addresses while
    // the entry lives.
    tool::handle<style> parent;
    tool::array<cascade_entry> entries;
    tool::array<cascade_entry> marks;
    attribute_declarations declared;
    int32_t declared_entry = -1;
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
    // When it was last remembered or found: the smallest is replaced.
    uint64_t used = 0;
    tool::handle<style> record;
  };

  static uint32_t hash_of(const inputs& in);
  static bool matches(const entry& e, const inputs& in);

  // `set_count` sets of `ways`, each made when a record is first
  // remembered in it: the many small documents (icons) touch a few sets
  // and pay for those alone.
  tool::array<entry> sets_[set_count];
  uint64_t uses_ = 0;
  static inline const char tag_ = 0;
};

}  // namespace html
