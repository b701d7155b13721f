/*
 * Steps through element children, document-order neighbours and the positions between two
 * bookmarks. The child iterators keep their place in state_ and current_; reaching the end resets
 * both, so a further call starts again from the first child.
 */
#include "html/dom/element_iterator.h"

namespace html {

bool element_iterator::next(element*& out) {
  if (!root_) return false;
  element* n = nullptr;
  if (!accept_ && !skip_) {
    n = state_ == 0 ? root_->first_element_child() : (current_ ? current_->next_element_sibling() : nullptr);
  } else {
    n = state_ == 0 || !current_ ? root_->first_element_child() : current_->next_element_sibling();
    while (n) {
      // Skip is asked first, so accept does not see a skipped element.
      if (skip_ && skip_(mode_, n)) {
        n = n->next_element_sibling();
        continue;
      }
      if (!accept_ || accept_(mode_, n)) break;
      n = n->next_element_sibling();
    }
  }
  current_ = n;
  state_ = n ? 1 : 0;
  if (!n) return false;
  out = n;
  return true;
}

bool child_element_iterator::next(element*& out) {
  if (!parent_) return false;
  element* n = state_ == 0 ? parent_->first_element_child() : (current_ ? current_->next_element_sibling() : nullptr);
  current_ = n;
  state_ = n ? 1 : 0;
  if (!n) return false;
  out = n;
  return true;
}

// Children of n are not entered, and starting at root itself gives null.
node* next_node_in(node* n, const node* root) {
  for (node* at = n; at && at != root; at = at->parent_element()) {
    if (node* s = at->next_sibling()) return s;
    if (at->parent_element() == root) return nullptr;
  }
  return nullptr;
}

node* prev_node_in(node* n, const node* root) {
  for (node* at = n; at && at != root; at = at->parent_element()) {
    if (node* s = at->prev_sibling()) return s;
    if (at->parent_element() == root) return nullptr;
  }
  return nullptr;
}

bookmark_iterator::bookmark_iterator(const bookmark& start, const bookmark& end) : current_(start), end_(end) {
  if (end_.is_before(current_)) std::swap(current_, end_);
  current_.normalize();
  end_.normalize();
}

bool bookmark_iterator::next(bookmark& out, char16_t& passed) {
  passed = 0;
  if (!current_.valid() || --steps_left_ < 0) return false;
  if (!started_) {
    started_ = true;
    out = current_;
    // The start itself is the first position yielded, so equal ends give one position.
    return !end_.is_before(current_);
  }
  if (current_.equals_exact(end_) || end_.is_before(current_)) return false;
  if (!current_.next(&passed)) return false;
  // One step can jump over the end, so the order is tested again; passed may then be set although
  // the call returns false.
  if (end_.is_before(current_)) return false;
  out = current_;
  return true;
}

}  // namespace html
