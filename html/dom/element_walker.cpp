/*
 * Steps through the elements below a root one at a time, so that a walk can pause between calls.
 * The free functions try children first, then siblings, then climb towards the root, and answer
 * null when the subtree is used up. The iterator and the walker keep their position between calls;
 * at the end both reset their state, so a further call starts the walk again. Two small helpers
 * prepare selector queries.
 */
#include "html/dom/element_walker.h"

#include "html/dom/document.h"

namespace html {

element* next_skipping_children(element* el, element* root) {
  // If el is the root the loop does not run, so a root without element children ends the walk
  // instead of leaking into its siblings. Otherwise it climbs: with root > A > B and C after A, a
  // step from B finds no sibling, moves to A and returns C.
  for (element* e = el; e && e != root; e = e->parent_element()) {
    if (element* s = e->next_element_sibling()) return s;
    if (e->parent_element() == root) return nullptr;
  }
  return nullptr;
}

element* next_in_tree(element* el, element* root) {
  if (element* c = el->first_element_child()) return c;
  return next_skipping_children(el, root);
}

element* prev_skipping_children(element* el, element* root) {
  for (element* e = el; e && e != root; e = e->parent_element()) {
    if (element* s = e->prev_element_sibling()) return s;
    if (e->parent_element() == root) return nullptr;
  }
  return nullptr;
}

// A parent still comes before its children here, so this is not the exact reverse of next_in_tree.
// With A holding a1 and a2, followed by B, the order is B, A, a2, a1.
element* prev_in_tree(element* el, element* root) {
  if (element* c = el->last_element_child()) return c;
  return prev_skipping_children(el, root);
}

namespace {

// The element among `kids` from index `from` on, or null. Indexes must be
// current (the callers bring them up to date).
inline element* element_from(const tool::array<tool::handle<node>>& kids, int32_t from) {
  for (int32_t i = from, n = kids.length(); i < n; ++i)
    if (node* c = kids[i].ptr(); c->is_element()) return static_cast<element*>(c);
  return nullptr;
}

// next_in_tree and next_skipping_children in one loop, without the calls
// through element's sibling queries: the walk reads each parent's child
// array at the child's own index.
inline element* step_forward(element* el, element* root, bool skip) {
  if (!skip) {
    el->update_child_indexes();
    // The flag spares scanning a child list that holds no elements, such as plain text.
    if (!(el->flags & EF_NO_ELEMENT_CHILDREN))
      if (element* c = element_from(el->children, 0)) return c;
  }
  for (element* e = el; e != root;) {
    element* p = e->parent_element();
    if (!p) return nullptr;
    // Must come before node_index is read, since that index is used to address the parent's child
    // array.
    p->update_child_indexes();
    const int32_t at = e->node_index();
    if (at >= 0 && at < p->children.length() && p->children[at].ptr() == e) {
      if (element* s = element_from(p->children, at + 1)) return s;
    } else if (element* s = e->next_element_sibling()) {
      return s;  // not listed at its index (an owned element): ask the slow way
    }
    e = p;
  }
  return nullptr;
}

}  // namespace

bool descendant_element_iterator::next(element*& out) {
  element* n = nullptr;
  if (!root_) return false;
  if (state_ == 0) {
    // The start element itself is not returned; the walk begins with the element after it.
    n = start_ ? next_in_tree(start_.ptr(), root_.ptr()) : root_->first_element_child();
  } else if (current_) {
    n = step_forward(current_, root_.ptr(), skip_);
    // A skip request is used up by one step.
    skip_ = false;
  }
  current_ = n;
  if (!n) {
    state_ = 0;
    return false;
  }
  state_ = 302;
  out = n;
  return true;
}

element_walker::element_walker(view* v, element* root, predicate accept, predicate skip, bool do_not_enter,
                               direction dir, element* start)
    : view_(v),
      dir_(dir),
      root_(root),
      start_(start),
      accept_(std::move(accept)),
      skip_(std::move(skip)),
      do_not_enter_(do_not_enter) {}

element* element_walker::into(element* el) const {
  return dir_ == direction::forward ? next_in_tree(el, root_.ptr()) : prev_in_tree(el, root_.ptr());
}

element* element_walker::over(element* el) const {
  return dir_ == direction::forward ? next_skipping_children(el, root_.ptr())
                                    : prev_skipping_children(el, root_.ptr());
}

bool element_walker::next(element*& out) {
  if (!root_) return false;
  element* n = nullptr;
  if (state_ == 0) {
    if (start_)
      n = into(start_.ptr());
    else
      n = dir_ == direction::forward ? root_->first_element_child() : root_->last_element_child();
  } else if (current_) {
    // With do_not_enter_ the subtree of the element just yielded is passed over.
    n = do_not_enter_ ? over(current_.ptr()) : into(current_.ptr());
  }
  // Each candidate is tested for skipping first, then for acceptance. A refused element is
  // entered, and what that finds goes through both tests again, so a skipped subtree cannot slip
  // in below a refused parent.
  for (;;) {
    while (n && skip_ && skip_(view_, n)) n = over(n);
    if (n && accept_ && !accept_(view_, n)) {
      n = into(n);
      continue;
    }
    break;
  }
  // Held by a handle, unlike in the iterator above, so the element stays alive between calls.
  current_ = n;
  if (!n) {
    state_ = 0;
    return false;
  }
  state_ = dir_ == direction::forward ? 177 : 198;
  out = n;
  return true;
}

query_document_context::query_document_context(node* n) {
  if (!n) return;
  doc = n->get_document();
  doc_view = n->get_view();
}

element* selector_root(element* root, tool::wchars text, tool::wchars& rest) {
  int32_t i = 0;
  // From an element with two ancestors, "<<p" climbs twice and leaves "p". If the parents run out
  // first, the loop stops with a null root and the unread '<' stays in rest.
  while (root && i < text.size() && text.start[i] == '<') {
    root = root->parent_element();
    ++i;
  }
  rest = tool::wchars(text.start + i, text.size() - i);
  return root;
}

}  // namespace html
