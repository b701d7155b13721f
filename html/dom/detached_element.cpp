#include "html/dom/detached_element.h"

#include "html/dom/tree_helpers.h"

namespace html {

tool::handle<detached_element> detached_element::create(int32_t tag) {
  return tool::handle<detached_element>(new detached_element(effective_name_id(tag)));
}

namespace {

// An element that answers the detached layout kind: a fragment, or a
// detached element not placed yet.
bool is_unplaced(const element* el) {
  return el->layout_kind() == detached_element::layout_kind_detached;
}

}  // namespace

void detached_element::set_parent(element* parent, int32_t index) {
  if (!placed_ && (inserts_as_children() || !parent || is_unplaced(parent))) {
    node::set_parent(parent, index);
    return;
  }
  if (!placed_) place_subtree();
  element::set_parent(parent, index);
}

void detached_element::place_subtree() {
  // A detached element put under any other parent is placed at once, so
  // unplaced ones sit only below unplaced ones: the walk follows those.
  // An explicit stack keeps deep trees off the call stack.
  placed_ = true;
  tool::array<detached_element*> stack;
  stack.push(this);
  while (!stack.is_empty()) {
    detached_element* el = stack.pop();
    for (const auto& c : el->children) {
      if (!c->is_element() || c->is_document() || c->inserts_as_children()) continue;
      auto* child = static_cast<element*>(c.ptr());
      if (!is_unplaced(child)) continue;
      auto* d = static_cast<detached_element*>(child);
      d->placed_ = true;
      stack.push(d);
    }
  }
}

void detached_element::append_child(node* n) {
  if (!n || is_self_or_ancestor(n, this)) return;
  tool::handle<node> keep(n);
  // A fragment keeps a fragment whole: the script context's keeper of
  // detached nodes holds the fragments scripts made.
  if (!inserts_as_children() && n->inserts_as_children()) {
    tool::array<tool::handle<node>> taken;
    (void)n->take_children(taken);
    for (const auto& c : taken) append_child(c.ptr());
    return;
  }
  if (n->is_attached() && n->parent_element()) n->parent_element()->unlink_child(n);
  n->set_parent(this, children.length());
  children.push(keep);
  flags &= ~EF_INDEXES_CURRENT;
}

void detached_element::remove_child(node* n) {
  if (!n) return;
  int32_t index = n->node_index();
  if (index < 0 || index >= children.length() || children[index].ptr() != n) return;
  tool::handle<node> keep(n);
  children.remove(index);
  for (int32_t i = index; i < children.length(); ++i) children[i]->set_index(i);
  n->set_index(-1);
  flags &= ~EF_INDEX_MASK;
}

void detached_element::collect_element_children(tool::array<tool::handle<element>>& out) const {
  for (const auto& c : children)
    if (c->is_element()) out.push(tool::handle<element>(static_cast<element*>(c.ptr())));
}

document_fragment::document_fragment() : detached_element(TAG_FRAGMENT) { flags |= EF_MANAGED_CHILDREN; }

tool::handle<document_fragment> document_fragment::create() {
  return tool::handle<document_fragment>(new document_fragment());
}

bool document_fragment::take_children(tool::array<tool::handle<node>>& out) {
  tool::array<tool::handle<node>> mine = std::move(children);  // leaves the list empty
  for (auto& c : mine) {
    c->reset_parent();
    out.push(std::move(c));
  }
  flags &= ~EF_INDEX_MASK;
  return true;
}

}  // namespace html
