#pragma once
// Elements that lay their children out themselves. A block's layout record
// keeps its flow list; the vertical block is the flow of documents.

#include "html/dom/element.h"

namespace html {

class block : public element {
 public:
  static tool::handle<block> create(int32_t tag);

  bool has_own_layout() const override { return true; }
  bool is_block() const override { return true; }
  int32_t layout_kind() const override { return 0; }
  bool visit_children(const visitor& fn) override;
  // The flow list's elements in flow order.
  void collect_element_children(tool::array<tool::handle<element>>& out) const;
  // The block's flow record; null when the element holds none or a record
  // of another kind.
  block_layout_data* block_layout() const;

  tool::chars class_name() const override { return tool::chars("block"); }

 protected:
  explicit block(int32_t tag);
  ~block() override = default;
};

class block_vertical : public block {
 public:
  static tool::handle<block_vertical> create(int32_t tag);

  int32_t layout_kind() const override { return 1; }

  tool::chars class_name() const override { return tool::chars("block_vertical"); }

 protected:
  explicit block_vertical(int32_t tag) : block(tag) {}
  ~block_vertical() override = default;
};

// For an element whose tag has normal content: wraps its inline runs.
bool normalize_block_content(element* el);
// Wraps each run of inline-level children (texts, comments, inline and
// inline-block elements) that is not all blank into an anonymous TEXT
// element. True when anything was wrapped.
bool wrap_inline_runs(element* el);

}  // namespace html
