#pragma once
// Iterators over the children of an element, steps in document order
// within a root, and the walker over the positions between two bookmarks.

#include <cstdint>
#include <functional>

#include "html/dom/bookmark.h"
#include "html/dom/element.h"

namespace html {

// The element children of a root, filtered: elements the skip filter
// accepts are passed over; the others are yielded when there is no accept
// filter or it accepts them.
class element_iterator {
 public:
  using filter = std::function<bool(uint32_t mode, element*)>;
  explicit element_iterator(element* root, filter accept = {}, filter skip = {}, uint32_t mode = 0)
      : mode_(mode), root_(root), accept_(std::move(accept)), skip_(std::move(skip)) {}
  bool next(element*& out);

 private:
  int32_t state_ = 0;
  uint32_t mode_;
  tool::handle<element> root_;
  tool::handle<element> current_;
  filter accept_;
  filter skip_;
};

class child_element_iterator {
 public:
  explicit child_element_iterator(element* parent) : parent_(parent) {}
  bool next(element*& out);

 private:
  int32_t state_ = 0;
  tool::handle<element> parent_;
  tool::handle<element> current_;
};

// The next (previous) node in document order without leaving `root`: the
// sibling, else the sibling of the nearest ancestor that has one.
node* next_node_in(node* n, const node* root);
node* prev_node_in(node* n, const node* root);

// Steps through the positions between two bookmarks: the ends are ordered
// and normalized first.
class bookmark_iterator {
 public:
  bookmark_iterator(const bookmark& start, const bookmark& end);
  // The next position and the character passed (0 when none); false at the end.
  bool next(bookmark& out, char16_t& passed);

 private:
  bookmark current_;
  bookmark end_;
  bool started_ = false;
  // Positions can cycle in a malformed tree: the walk is bounded.
  int64_t steps_left_ = 100'000'000;
};

}  // namespace html
