#pragma once
// Elements that live outside any document tree, and document fragments
// that carry a list of nodes to insert in one step. Their tree operations
// skip everything that concerns a view: no update requests, no layout
// invalidation, no style sharing.

#include <cstdint>

#include "html/dom/element.h"

namespace html {

class detached_element : public element {
 public:
  static constexpr int32_t layout_kind_detached = 18;

  // The reserved tag ids -1 and -2 read as 0.
  static tool::handle<detached_element> create(int32_t tag);

  void set_parent(element* parent, int32_t index) override { node::set_parent(parent, index); }
  int32_t layout_kind() const override { return layout_kind_detached; }
  void drop_layout(view*) override {}
  bool is_visible_chain() const { return false; }
  element* containing_block() const { return parent_element(); }
  using element::containing_block;

  // A fragment appended to an element that is no fragment gives its
  // children instead; a node attached elsewhere is moved. This element and
  // its ancestors are refused.
  void append_child(node* n);
  // Removes the child and renumbers the later ones; the node's index
  // becomes -1.
  void remove_child(node* n);
  // Appends each element child to `out`.
  void collect_element_children(tool::array<tool::handle<element>>& out) const;

  tool::chars class_name() const override { return tool::chars("detached_element"); }

 protected:
  explicit detached_element(int32_t tag) : element(tag) {}
  ~detached_element() override = default;
};

class document_fragment : public detached_element {
 public:
  static constexpr int32_t TAG_FRAGMENT = 145;

  static tool::handle<document_fragment> create();

  int32_t node_type() const override { return 11; }
  tool::ustring debug_name() const override { return tool::ustring(u"DocumentFragment"); }
  bool is_document_fragment() const override { return true; }
  bool inserts_as_children() const override { return true; }
  bool is_attached() const override { return false; }
  // Hands the children over: they lose their parent and owner links.
  bool take_children(tool::array<tool::handle<node>>& out) override;

  tool::handle<tool::resource> held;  // released with the fragment

  tool::chars class_name() const override { return tool::chars("document_fragment"); }

 protected:
  document_fragment();
  ~document_fragment() override = default;
};

}  // namespace html
