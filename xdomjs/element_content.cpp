// Element tree mutation and content: thin bindings over the document
// model's node operations, given the context's view.
#include "xdomjs/element_content.h"

#include <cstring>

#include "html/dom/ctl.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/mutation_hooks.h"
#include "html/dom/node.h"
#include "html/dom/tree_helpers.h"
#include "html/dom/view.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/reactor.h"

namespace vjs {

namespace {

// Turns an exception value into a C++ exec_exception and passes other values through, so a
// property read can be wrapped in one expression and the lines after it never see a failed result.
script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

// A node argument that is not a document: a document is never a child.
html::node* node_argument(xcontext& c, int argc, script_value* argv, int i) {
  html::node* n = js_to_node(c.ctx, arg(argc, argv, i));
  // A placeholder is refused with an exception, but null is handed back, so each caller decides
  // what a missing node means: append answers null, remove throws.
  if (n && is_placeholder(n)) throw om::type_error("Node was deleted");
  return n;
}

// Accepts null and answers false for it, so callers can pass an unchecked argument. Only a direct
// child counts, not a deeper descendant.
bool is_child_of(const html::node* n, const html::element* el) {
  return n && n->is_attached() && n->parent_element() == el;
}

// A node taken out of its place before it moves elsewhere; a node of the
// context's keeper of detached nodes leaves it the same way.
void take_out(html::node* n, html::view* v) {
  if (n->parent_element()) (void)n->remove(false, v);
}

html::view* view_of(xcontext& c) { return c.get_view(); }

// ASCII letters compared without regard to case.
bool same_word(tool::chars text, const char* word) {
  // The word must be given in lower case, because only the text is folded: "AfterEnd" matches
  // "afterend", but a capital in the word would match nothing. Equal lengths are established
  // first, which keeps the loop's index within both strings.
  const size_t n = std::strlen(word);
  if (size_t(text.length) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = text[int32_t(i)];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (a != word[i]) return false;
  }
  return true;
}

// Appends or inserts one node into `content`: a fragment gives its children.
script_value insert_result(xcontext& c, html::node* n) {
  // After insertion there is no single node in the tree to answer with, so the script gets null
  // for a fragment and the node's own object otherwise.
  if (n->is_document_fragment()) return value_null;
  return node_to_js(c.ctx, n);
}

}  // namespace

// An element's behaviors may name another element as the holder of its content, or null to refuse
// the change, which becomes an exception here. Without behaviors the element holds its own
// content.
html::element* content_element_of(html::element* el) {
  html::element* content = el->behaviors ? el->behaviors->content_element(el) : el;
  if (!content) throw om::type_error("operation disabled");
  return content;
}

// Remembers whether begin_update accepted, so the destructor ends only an update that was really
// begun. A null view or element opens nothing. Since the destructor does the closing, early
// returns and exceptions end the update too.
update_scope::update_scope(html::view* v, html::element* el) : view_(v), opened_(v && el && v->begin_update(el)) {}
update_scope::~update_scope() {
  if (opened_) view_->end_update();
}

// The place code goes to the view unchanged; callers here use 1, 2, 4 and 5. Without a view
// nothing is inserted and the answer is false. The document's URL goes along with the markup, or
// an empty one if there is no document.
bool insert_markup(xcontext& c, html::element* el, int32_t place, tool::chars markup) {
  html::view* v = view_of(c);
  if (!v) return false;
  html::document* d = c.get_document();
  tool::handle<html::element> hold(el);
  return v->insert_html(el, place, d ? d->url().chars() : tool::wchars(),
                        tool::bytes(reinterpret_cast<const uint8_t*>(markup.start), markup.length));
}

// Callers run this before they change the tree: putting a node under itself or under its own
// descendant would close a loop of parents. A null node passes.
void check_no_cycle(const html::element* el, const html::node* n) {
  if (n && html::is_self_or_ancestor(n, el)) throw om::type_error("node is an ancestor of the element");
}

// Builds the list of nodes for an array value, in array order. Virtual nodes are built against the
// parent, real nodes are taken as they are, and other items, strings included, are dropped. A
// value that is not an array gives an empty list.
tool::array<tool::handle<html::node>> collect_content_nodes(xcontext& c, html::element* parent, script_value list) {
  tool::array<tool::handle<html::node>> nodes;
  // Three outcomes: negative means the test itself raised an exception, zero means not an array,
  // positive means an array.
  const int r = is_array(c.ctx, list);
  if (r < 0) throw exec_exception();
  if (!r) return nodes;
  hvalue length_value = hvalue::adopt(checked(get_property(c.ctx, list, atom_length)));
  // The length is read once, so items that a getter adds during the loop are not visited.
  const int32_t length = js_to_int(c.ctx, length_value.get());
  for (int32_t i = 0; i < length; ++i) {
    hvalue item = hvalue::adopt(checked(get_property_index(c.ctx, list, uint32_t(i))));
    if (is_virtual_node(item.get())) {
      tool::handle<html::node> built = build_virtual_node(c, item.get(), parent);
      if (built) nodes.push(built);
    } else if (html::node* n = js_to_node_or_null(item.get())) {
      // Skipped quietly, unlike a placeholder given as a direct argument, which throws.
      if (is_placeholder(n)) continue;
      nodes.push(tool::handle<html::node>(n));
    }
  }
  return nodes;
}

script_value element_append_child(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* content = content_element_of(this_element_to_change(c.ctx, this_value));
  html::node* n = node_argument(c, argc, argv, 0);
  if (!n) return value_null;
  check_no_cycle(content, n);
  tool::handle<html::node> hold(n);
  content->append_child(n, view_of(c));
  return insert_result(c, n);
}

// The value of after is added to the reference's index, so 0 inserts before it and 1 behind it.
script_value element_insert_relative(xcontext& c, script_value this_value, int argc, script_value* argv, int after) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::element* content = content_element_of(el);
  html::node* n = node_argument(c, argc, argv, 0);
  html::node* reference = node_argument(c, argc, argv, 1);
  if (!n) return value_null;
  check_no_cycle(content, n);
  tool::handle<html::node> hold(n);
  if (reference && reference != n && is_child_of(reference, el)) {
    // The node leaves first because its removal can shift the reference. With children n, a, b and
    // reference b, b moves from index 2 to 1; inserting at 1 gives a, n, b, while the old index 2
    // would put n behind b.
    take_out(n, nullptr);
    content->insert_child(reference->node_index() + after, n, view_of(c));
  } else {
    content->append_child(n, view_of(c));
  }
  return insert_result(c, n);
}

script_value element_swap_with(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::element* other = js_to_element(c.ctx, arg(argc, argv, 0));
  if (!other) return value_false;
  // The tests run left to right, so the swap is attempted only when neither element lies inside
  // the other. A swap that reports failure raises the same error.
  if (other == element_proto() || el->is_descendant_of(other, false) || other->is_descendant_of(el, false) ||
      !html::element::swap_elements(el, other, view_of(c)))
    throw om::type_error("swapWith: incompatible locations");
  return value_true;
}

script_value element_unwrap(xcontext& c, script_value this_value, int, script_value*) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::element* parent = el->is_attached() ? el->parent_element() : nullptr;
  if (!parent) return value_false;
  tool::handle<html::element> hold(el), hold_parent(parent);
  // Read while the element is still in place, because its children later go in at this index. An
  // element at index 2 with children x and y leaves x at 2 and y at 3.
  int32_t index = el->node_index();
  if (index < 0) index = 0;
  tool::array<tool::handle<html::node>> kids;
  // The children are detached before the element is removed, so that they do not go with it.
  // Taking the last one and putting it at the front of the list keeps their order: z, then y z,
  // then x y z. The handle keeps each child alive once it is unlinked.
  while (!el->children.is_empty()) {
    tool::handle<html::node> k = el->children.last();
    el->unlink_child(k.ptr());
    k->reset_parent();
    kids.insert(0, k);
  }
  (void)el->remove(true, view_of(c));
  if (!kids.is_empty()) (void)parent->insert_nodes(index, kids.as_slice(), view_of(c));
  return value_true;
}

script_value element_wrap_nodes(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  el->invalidate_layout(view_of(c), false);
  html::node* first = node_argument(c, argc, argv, 0);
  html::node* last = node_argument(c, argc, argv, 1);
  html::element* wrapper = js_to_element(c.ctx, arg(argc, argv, 2));
  // A fragment would hand the nodes straight back: it cannot wrap them.
  if (!first || !last || !wrapper || wrapper == element_proto() || wrapper->inserts_as_children())
    throw om::type_error("wrong parameters");
  if (!is_child_of(first, el) || !is_child_of(last, el)) throw om::type_error("nodes shall belong to the element");
  check_no_cycle(el, wrapper);
  int32_t from = first->node_index(), to = last->node_index();
  // The two ends may come in either order: indexes 4 and 2 become the run 2 to 4.
  if (from > to) std::swap(from, to);
  tool::handle<html::element> hold(wrapper);
  take_out(wrapper, nullptr);
  // The run is copied into handles before anything is removed, since each removal shifts the
  // indexes after it and may drop the last reference to a node.
  tool::array<tool::handle<html::node>> run;
  for (int32_t i = from; i <= to; ++i) run.push(el->children[i]);
  for (int32_t i = run.length() - 1; i >= 0; --i) (void)run[i]->remove(false, nullptr);
  for (auto& n : run) wrapper->append_child(n.ptr(), nullptr);
  // The wrapper is filled while outside the tree and then goes in once, with the view. For a
  // wrapper from elsewhere and a run 2 to 4, the three nodes end up inside it and it stands at
  // index 2.
  el->insert_child(from, wrapper, view_of(c));
  return value_true;
}

script_value element_remove_child(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* content = content_element_of(this_element_to_change(c.ctx, this_value));
  html::node* n = node_argument(c, argc, argv, 0);
  // A missing node fails this test as well, so it also ends in the exception.
  if (!is_child_of(n, content)) throw om::type_error("node is not a child of the element");
  // The node is still used after its removal, when the tree may no longer keep it alive.
  tool::handle<html::node> hold(n);
  (void)n->remove(true, view_of(c));
  if (!n->is_element()) n->unload(view_of(c));
  return value_undefined;
}

script_value element_replace_child(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* content = content_element_of(this_element_to_change(c.ctx, this_value));
  html::node* fresh = node_argument(c, argc, argv, 0);
  html::node* old = node_argument(c, argc, argv, 1);
  if (!is_child_of(fresh, content) || !is_child_of(old, content)) return value_null;
  // The answer is the object the script knows: unloading clears the slot.
  hvalue answer = hvalue::adopt(checked(node_to_js(c.ctx, old)));
  // Replacing a node with itself changes nothing. The answer is returned as a retained reference
  // because the local holder gives up its own on exit.
  if (fresh == old) return answer.retained();
  tool::handle<html::node> hold_old(old), hold_new(fresh);
  content->replace_child(old, fresh, view_of(c));
  return answer.retained();
}

script_value element_replace_children(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* content = content_element_of(this_element_to_change(c.ctx, this_value));
  tool::array<tool::handle<html::node>> nodes;
  // Every argument is converted and checked before the tree is touched, so a bad one throws with
  // the old children still in place. Arguments that give no node are skipped.
  for (int i = 0; i < argc; ++i) {
    html::node* n = node_argument(c, argc, argv, i);
    if (!n) continue;
    check_no_cycle(content, n);
    nodes.push(tool::handle<html::node>(n));
  }
  tool::handle<html::element> hold(content);
  // A given node may already be a child here; taking it out first keeps it from being unloaded
  // with the old children.
  for (auto& n : nodes) take_out(n.ptr(), view_of(c));
  html::mutation_batch batch(content);  // observers hear one change
  content->unload_children(view_of(c));
  if (!nodes.is_empty()) (void)content->insert_nodes(0, nodes.as_slice(), view_of(c));
  return value_false;
}

script_value element_replace_with(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::element* parent = el->is_attached() ? el->parent_element() : nullptr;
  if (!parent) throw om::type_error("operation disabled");
  html::node* n = node_argument(c, argc, argv, 0);
  if (!n) return value_null;
  // An element replaced with itself stays where it is and is simply returned.
  if (n != el) {
    check_no_cycle(parent, n);
    tool::handle<html::node> hold(n);
    tool::handle<html::element> hold_el(el);
    parent->replace_child(el, n, view_of(c));
  }
  return node_to_js(c.ctx, n);
}

script_value element_insert_beside(xcontext& c, script_value this_value, int argc, script_value* argv, int after) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  html::element* parent = el->is_attached() ? el->parent_element() : nullptr;
  if (!parent) return value_undefined;  // nowhere to go: nothing happens
  // Nodes as they are, other values as text; each taken out before its
  // place is found, so the element itself may be among them.
  tool::array<tool::handle<html::node>> nodes;
  // The full list is built before any node moves, so an argument that throws leaves the tree as it
  // was.
  for (int i = 0; i < argc; ++i) {
    if (html::node* n = value_is_object(argv[i]) ? node_argument(c, argc, argv, i) : nullptr) {
      check_no_cycle(parent, n);
      nodes.push(tool::handle<html::node>(n));
    } else {
      nodes.push(tool::handle<html::node>(html::text::create(js_to_wstring(c.ctx, argv[i]).chars()).ptr()));
    }
  }
  tool::handle<html::element> hold(el), hold_parent(parent);
  html::view* v = view_of(c);
  tool::handle<html::node> anchor(el);
  for (const auto& n : nodes) {
    if (n.ptr() == el) continue;
    take_out(n.ptr(), nullptr);
    // The indexes below mean something only while both the element and the anchor are children of
    // this parent; otherwise the loop stops.
    if (el->parent_element() != parent || anchor->parent_element() != parent) break;
    if (after) {
      parent->insert_child(anchor->node_index() + 1, n.ptr(), v);
      // The next node goes behind this one, which keeps the argument order: a and b after el give
      // el, a, b.
      anchor = n;
    } else {
      // No moving anchor is needed here, because each insertion pushes the element along. With el
      // at 3, a goes to 3 and el to 4, then b goes to 4, giving a, b, el.
      parent->insert_child(el->node_index(), n.ptr(), v);
    }
  }
  return value_undefined;
}

script_value element_insert_adjacent_html(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::element* el = this_element_to_change(c.ctx, this_value);
  const tool::string markup = js_to_string(c.ctx, arg(argc, argv, 1));
  // Empty markup ends the call before the position is converted and before the content element is
  // asked for, so neither can throw.
  if (markup.is_empty()) return value_false;
  html::element* content = content_element_of(el);
  const tool::string where = js_to_string(c.ctx, arg(argc, argv, 0));
  // The default of 2 serves "beforeend" and also any word not matched below.
  int32_t place = 2;
  if (same_word(where.chars(), "beforebegin")) place = 4;
  else if (same_word(where.chars(), "afterbegin")) place = 1;
  else if (same_word(where.chars(), "afterend")) place = 5;
  (void)insert_markup(c, content, place, markup.chars());
  return value_true;
}

script_value element_clear(xcontext& c, script_value this_value, int, script_value*) {
  html::element* content = content_element_of(this_element_to_change(c.ctx, this_value));
  content->unload_children(view_of(c));
  return value_true;
}

// The kind of value is tested in a fixed order: a string when replacing, a virtual node, an array,
// a real node, then anything else. The mode selects the insertion point and whether the old
// children are unloaded first.
script_value element_set_content(xcontext& c, script_value this_value, int argc, script_value* argv, int mode) {
  html::element* content = content_element_of(this_element_to_change(c.ctx, this_value));
  const script_value v = arg(argc, argv, 0);
  html::view* view = view_of(c);
  tool::handle<html::element> hold(content);
  html::mutation_batch batch(content);  // observers hear one change
  // The insertion point: the start, the end, or before element child C.
  int32_t at = mode == content_prepend ? 0 : -1;
  if (mode == content_append) {
    const int32_t index = js_to_int_or_none(c.ctx, arg(argc, argv, 1));
    // The script's index counts only elements, while insertion counts all nodes. With children
    // text, a, text, b, index 1 means b, whose node index is 3. A negative index, or one equal to
    // the count or beyond it, leaves -1, which appends.
    if (index != int32_t(0x80000000) && index >= 0 && index < content->element_child_count())
      at = content->nth_element_child(index)->node_index();
  }
  auto place = [&](tool::slice<tool::handle<html::node>> nodes) {
    if (nodes.size() == 0) return;
    if (at < 0)
      (void)content->append_nodes(nodes, view);
    else
      (void)content->insert_nodes(at, nodes, view);
  };
  if (mode == content_replace && value_is_string(v)) {
    const tool::string markup = js_to_string(c.ctx, v);
    update_scope scope(view, content);
    (void)replace_with_markup(c, content, markup.chars());
    return value_true;
  }
  if (is_virtual_node(v)) {
    update_scope scope(view, content);
    if (mode == content_replace) content->unload_children(view);
    tool::handle<html::node> built = build_virtual_node(c, v, content);
    if (built) {
      check_no_cycle(content, built.ptr());
      place(tool::slice<tool::handle<html::node>>(&built, 1));
    }
    return value_true;
  }
  const int r = is_array(c.ctx, v);
  if (r < 0) throw exec_exception();
  if (r) {
    update_scope scope(view, content);
    tool::array<tool::handle<html::node>> nodes = collect_content_nodes(c, content, v);
    // The whole list is checked before the old children are unloaded, so a cycle throws with the
    // content intact.
    for (const auto& n : nodes) check_no_cycle(content, n.ptr());
    // An empty array therefore clears the content, as place does nothing for an empty list.
    if (mode == content_replace) content->unload_children(view);
    place(nodes.as_slice());
    return value_true;
  }
  if (html::node* n = js_to_node_or_null(v)) {
    if (is_placeholder(n)) throw om::type_error("Node was deleted");
    check_no_cycle(content, n);
    tool::handle<html::node> hold_node(n);
    if (mode == content_replace) {
      // The node may be a child of this very element, so it is taken out before the children are
      // unloaded.
      take_out(n, view);
      content->unload_children(view);
    }
    place(tool::slice<tool::handle<html::node>>(&hold_node, 1));
    return value_true;
  }
  if (mode == content_replace) {
    // Strings were handled above, so this is a value such as a number; it is set as plain text,
    // not parsed as markup. The conversion comes before the update is opened.
    const tool::ustring text = js_to_wstring(c.ctx, v);
    update_scope scope(view, content);
    return value_from_bool(content->set_text_via_behaviors(view, text.chars()));
  }
  // When appending or prepending, strings and other remaining values are parsed as markup, with
  // place 1 for prepend and 2 for append, the codes also used for "afterbegin" and "beforeend".
  const tool::string markup = js_to_string(c.ctx, v);
  return value_from_bool(insert_markup(c, content, mode == content_prepend ? 1 : 2, markup.chars()));
}

}  // namespace vjs
