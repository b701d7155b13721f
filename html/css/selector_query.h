#pragma once
// Finding elements by selector text: the first or every match under a
// root, a visit of the matches with early stop, and the nearest matching
// ancestor in its variants.

#include <cstdint>
#include <functional>

#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {

class element;
class style_def;
class view;

// The compiled selectors of one query and the rules of its walk.
class selector_context {
 public:
  // Each leading '<' of the text moves the root to its parent; the rest is
  // compiled. A bad selector leaves the list empty (nothing matches).
  selector_context(element* root, bool visible_only, bool enter_documents, tool::wchars text);
  virtual ~selector_context();

  virtual bool accept(view* v, element* el);
  // True for a nested document that the walk must not enter.
  virtual bool prune(view* v, element* el);

  tool::array<tool::handle<style_def>> selectors;
  tool::handle<element> root;
  bool visible_only = false;
  bool enter_documents = false;
};

// A resumable pre-order walk of the elements under a root (never the root
// itself) that yields what the context accepts. Without a root it walks the
// view's document.
class query_walker {
 public:
  query_walker(view* v, element* root, selector_context& visitor);
  element* next();

 private:
  element* after_subtree(element* el) const;
  element* descend(element* el) const;

  view* view_;
  tool::handle<element> root_;
  tool::handle<element> current_;
  selector_context* visitor_;
  int32_t state_ = 0;
};

// Whether the element shows in the view (displayed, not hidden; popups
// always).
bool is_visible_element(view* v, const element* el);

// Without a root these search the view's document.
element* find_first_element(view* v, element* root, bool visible_only, bool enter_documents, tool::wchars text);
void find_all_elements(view* v, tool::array<tool::handle<element>>& out, element* root, tool::wchars text);
// Calls `fn` with each match until it returns true.
void each_matching_element(view* v, element* root, const std::function<bool(element*)>& fn, tool::wchars text);

// The limit counts the elements tested (1: only `el`); 0 means none.
element* closest_matching(element* root, element* el, tool::wchars text, int32_t limit);
// closest_matching with the element's document as root; null without one.
element* closest(element* el, tool::wchars text, int32_t limit);
element* closest_matching_inclusive(element* scope, element* el, tool::wchars text);
element* closest_through_owners(view* v, element* stop, element* el, int32_t limit, tool::wchars text);
element* find_with_closest(element* el, view* v, tool::wchars query, tool::wchars closest_text);

}  // namespace html
