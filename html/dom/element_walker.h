#pragma once
// Resumable walks over the elements under a root, in tree order forwards
// or backwards, and the small context objects of selector queries.

#include <cstdint>
#include <functional>

#include "html/dom/element.h"

namespace html {

class document;
class view;

// Tree-order steps bounded by `root`: they never leave its subtree and
// never return the root itself.
element* next_in_tree(element* el, element* root);          // into: first child, else skip
element* next_skipping_children(element* el, element* root);
element* prev_in_tree(element* el, element* root);          // into: last child, else skip
element* prev_skipping_children(element* el, element* root);

// Every element under a root in tree order. The root is held; the element
// last returned is not (a walk takes no count per step), so the caller must
// not remove it from the tree before the next step.
class descendant_element_iterator {
 public:
  explicit descendant_element_iterator(element* root, element* start = nullptr) : root_(root), start_(start) {}
  // False (and back to the start) when no element is left.
  bool next(element*& out);
  // The next step passes over the current element's subtree.
  void skip_children() { skip_ = true; }

 private:
  int32_t state_ = 0;  // 0 not started, 302 running
  tool::handle<element> root_;
  tool::handle<element> start_;
  element* current_ = nullptr;
  bool skip_ = false;
};

class element_walker {
 public:
  using predicate = std::function<bool(view*, element*)>;
  enum class direction : uint8_t { backward = 0, forward = 1 };

  // `skip`: elements (and their subtrees) passed over; `accept`: elements
  // yielded (refused ones are entered); `do_not_enter`: a yielded element's
  // subtree is not walked.
  element_walker(view* v, element* root, predicate accept = {}, predicate skip = {}, bool do_not_enter = false,
                 direction dir = direction::forward, element* start = nullptr);
  bool next(element*& out);

 private:
  element* into(element* el) const;
  element* over(element* el) const;

  int32_t state_ = 0;  // 0 not started; 177 forward, 198 backward
  view* view_;
  direction dir_;
  tool::handle<element> root_;
  tool::handle<element> start_;
  tool::handle<element> current_;
  predicate accept_;
  predicate skip_;
  bool do_not_enter_;
};

// The document of a node and its view, for a query.
struct query_document_context {
  explicit query_document_context(node* n);
  document* doc = nullptr;
  view* doc_view = nullptr;
};

// The root a relative selector text starts from: each leading '<' moves it
// to its parent. `rest` receives the selector text after the '<'s.
element* selector_root(element* root, tool::wchars text, tool::wchars& rest);

}  // namespace html
