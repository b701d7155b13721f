#pragma once
// Small tree operations shared by editing, layout, the caret code and the
// insertions: the common ancestor of two nodes under the different notions
// of parent, and the ancestor test that keeps the tree free of cycles.

#include <cstdint>

namespace html {

class element;
class node;
class view;

// Whether `n` is `el` or one of its ancestors along the parent links alone
// (a fragment, which counts as detached, ends no walk here): inserting `n`
// into `el` would make the tree a cycle.
bool is_self_or_ancestor(const node* n, const element* el);

// How a common-ancestor question walks and answers. One routine serves
// every variant; the named functions below fix the rule.
struct ancestor_rule {
  enum class up_link : uint8_t { dom_parent, logical_parent, view_parent };
  enum class same_node : uint8_t { parent, logical_parent, itself };
  enum class final_step : uint8_t { none, document_for_non_element, same_view };
  up_link up = up_link::dom_parent;
  same_node same = same_node::parent;
  final_step last = final_step::none;
};

// The deepest node on both up-chains; null when the roots differ.
node* common_ancestor_by(const ancestor_rule& rule, node* a, node* b, view* v = nullptr);

// DOM parents; a node with itself gives its parent; a non-element result
// becomes its document.
node* common_ancestor(node* a, node* b);
// Logical parents (the owner of a view-owned element, else the parent).
node* common_logical_ancestor(node* a, node* b);
// DOM parents; a node with itself gives the node.
node* common_ancestor_element(node* a, node* b);
// DOM parents; a node with itself gives its parent.
node* common_parent(node* a, node* b);
// Parents as the view sees them; null unless both nodes are in that view.
node* common_view_ancestor(node* a, node* b, view* v);
node* common_ancestor_node(node* a, node* b);
node* common_logical_ancestor_node(node* a, node* b);

}  // namespace html
