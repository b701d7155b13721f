#pragma once
// The Element members that change the subtree: the node operations
// (appendChild and its kin), the structural ones (swapWith, unwrapElement,
// wrapNodes, clear), markup insertion and the content setters. Each works
// on the element's content element and inserts with the context's view.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {
class element;
class node;
class view;
}  // namespace html

namespace vjs {

class xcontext;

// The element whose children are `el`'s content: the one its first widget
// names, else `el`; om::type_error "operation disabled" when the widget
// names none.
html::element* content_element_of(html::element* el);

// A deferred-update scope of the view on an element: the changes of one
// call end in one update. Closed only when opening it answered true.
class update_scope {
 public:
  update_scope(html::view* v, html::element* el);
  ~update_scope();
  update_scope(const update_scope&) = delete;
  update_scope& operator=(const update_scope&) = delete;

 private:
  html::view* view_;
  bool opened_;
};

// Parses markup (UTF-8) into `el` at a place of the view's markup insertion
// (0 replace the content, 1 at its start, 2 at its end, 4 before the
// element, 5 after it), the document's URL as base; false without a view.
bool insert_markup(xcontext& c, html::element* el, int32_t place, tool::chars markup);
inline bool replace_with_markup(xcontext& c, html::element* el, tool::chars markup) {
  return insert_markup(c, el, 0, markup);
}

// om::type_error "node is an ancestor of the element" when inserting `n`
// into `el` would make the tree a cycle.
void check_no_cycle(const html::element* el, const html::node* n);

// The nodes of a script array: Node objects as they are, virtual nodes
// built through the Reactor, anything else skipped.
tool::array<tool::handle<html::node>> collect_content_nodes(xcontext& c, html::element* parent, script_value list);

enum content_mode : int16_t { content_replace = 0, content_prepend = 1, content_append = 2 };

// Binding bodies of the members (the member list is in element_class.cpp).
script_value element_append_child(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_insert_relative(xcontext& c, script_value this_value, int argc, script_value* argv, int after);
script_value element_swap_with(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_unwrap(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_wrap_nodes(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_remove_child(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_replace_child(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_replace_children(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_replace_with(xcontext& c, script_value this_value, int argc, script_value* argv);
// before(...nodes) (`after` 0) and after(...nodes) (1): nodes, and other
// values as text, put beside the element in the order given.
script_value element_insert_beside(xcontext& c, script_value this_value, int argc, script_value* argv, int after);
script_value element_insert_adjacent_html(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_clear(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_set_content(xcontext& c, script_value this_value, int argc, script_value* argv, int mode);

}  // namespace vjs
