#pragma once
// Elements that live outside any document tree, and document fragments
// that carry a list of nodes to insert in one step. Their tree operations
// skip everything that concerns a view: no update requests, no layout
// invalidation, no style sharing.
//
// A detached element stays detached only until it is placed under a parent
// that is no detached element itself (a document's element, or any element
// made by the parser or the engine): from then on it is an ordinary element
// that is styled, laid out and painted, and its detached descendants with
// it. Fragments are never placed: they give their children instead.

#include <cstdint>

#include "html/dom/element.h"

namespace html {

class detached_element : public element {
 public:
  static constexpr int32_t layout_kind_detached = 18;

  // The reserved tag ids -1 and -2 read as 0.
  static tool::handle<detached_element> create(int32_t tag);

  // Under another detached element (or none) only the node links change;
  // under any other parent the element and its subtree are placed.
  void set_parent(element* parent, int32_t index) override;
  int32_t layout_kind() const override { return placed_ ? element::layout_kind() : layout_kind_detached; }
  void drop_layout(view* v) override {
    if (placed_) element::drop_layout(v);
  }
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

 private:
  // Marks this element and every detached element below it as placed.
  void place_subtree();

  // Set once, when the element is first placed in a tree: it never goes
  // back, so an element taken out again behaves as any removed element.
  bool placed_ = false;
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
