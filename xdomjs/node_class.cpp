// The script classes Node, Text and Comment: the members every node object
// answers, the node-type constants and Node.commonParent.

#include <cstdlib>
#include <mutex>

#include "html/dom/detached_element.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/node.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/dom_binding.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/value_conversion.h"
#include "xdomjs/host/xview.h"

namespace vjs {

namespace {

// The placeholders live from first use to exit; an exit handler drops them.
struct placeholders {
  // Node.prototype and Text.prototype are plain objects without a node, yet their members can be
  // read. These empty nodes answer in their place; a comment stands in for Node.
  tool::handle<html::comment> node = html::comment::create(tool::wchars());
  tool::handle<html::text> text = html::text::create(tool::wchars());
};
// Null before the first use and again after the exit handler, which lets is_placeholder test it
// without creating anything.
placeholders* placeholder_nodes = nullptr;

// call_once makes one pair even when several threads arrive together, and registers the handler
// only after the pair exists. The flag is never reset, so no second pair is made once the handler
// has run.
placeholders& ensure_placeholders() {
  static std::once_flag once;
  std::call_once(once, [] {
    placeholder_nodes = new placeholders();
    std::atexit([] {
      delete placeholder_nodes;
      placeholder_nodes = nullptr;
    });
  });
  return *placeholder_nodes;
}

// Compares by identity, so an object that merely inherits from the prototype does not match. A
// zero class id matches nothing. The prototype arrives as a counted reference and has to be
// released before returning.
bool is_prototype_of(JSContext* ctx, script_value v, uint32_t class_id) {
  if (!value_is_object(v) || !class_id) return false;
  const script_value proto = get_class_prototype(ctx, class_id);
  const bool same = proto == v;
  release_value(ctx, proto);
  return same;
}

// The node behind a value of one of the node classes, the placeholder of
// `proto_class`'s prototype, or null for anything else.
html::node* unwrap(JSContext* ctx, script_value v, bool& known) {
  // Values with a real node are settled first. What remains is either an object of a node class
  // whose node pointer is empty, a prototype, or something foreign.
  html::node* n = js_to_node_or_null(v);
  known = n != nullptr;
  if (known) return n;
  void* opaque = nullptr;
  const uint32_t id = get_opaque_any(v, &opaque);
  const dom_class_ids& ids = dom_ids();
  if (id && (id == ids.node || id == ids.text || id == ids.comment || id == ids.element ||
             id == ids.svg_element || id == ids.document)) {
    known = true;  // an object made by a constructor: no node
    return nullptr;
  }
  // Only the Node and Element prototypes are matched here. Text.prototype gets its placeholder in
  // this_text alone, so the other members called on it throw through this_node.
  if (is_prototype_of(ctx, v, ids.node)) {
    known = true;
    return node_proto();
  }
  if (is_prototype_of(ctx, v, ids.element)) {
    known = true;
    return element_proto();
  }
  return nullptr;
}

// The text behind `this` of wholeText: Text and Node objects, and
// Text.prototype for its placeholder.
html::node* this_text(JSContext* ctx, script_value this_value) {
  void* opaque = nullptr;
  const uint32_t id = get_opaque_any(this_value, &opaque);
  const dom_class_ids& ids = dom_ids();
  // Reads the object's own pointer instead of going through unwrap, so an element or a comment is
  // refused here. An object from `new Text()` has an empty pointer, falls past both tests and
  // throws.
  if (id && (id == ids.text || id == ids.node) && opaque) return static_cast<html::node*>(opaque);
  if (is_prototype_of(ctx, this_value, ids.text)) return text_proto();
  throw om::type_error("Element was deleted");
}

script_value bool_to_js(bool b) { return value_from_bool(b); }

// Gives the three placeholders a readable name, so that printing a prototype in a debugger or log
// shows what it is instead of an empty comment or text.
tool::ustring debug_name_of(const html::node* n) {
  if (n == node_proto()) return tool::ustring(u"Node(prototype of)");
  if (n == text_proto()) return tool::ustring(u"Text(prototype of)");
  if (n == element_proto()) return tool::ustring(u"Element(prototype of)");
  return n->debug_name();
}

// A parent that scripts may see: a detached node's keeper is no parent.
html::element* visible_parent(const html::node* n) {
  // A node that is not attached answers null whatever parent pointer it still carries. A document
  // fragment as parent is hidden as well, so callers see either a real element, a document or
  // nothing.
  if (!n->is_attached()) return nullptr;
  html::element* p = n->parent_element();
  return p && !p->is_document_fragment() ? p : nullptr;
}

html::document* root_document(const html::node* n) {
  // A document is its own root, even if it has a parent itself. From any other node the climb goes
  // on to the topmost visible ancestor, and the result is null when that is not a document.
  if (n->is_document()) return static_cast<html::document*>(const_cast<html::node*>(n));
  const html::node* top = n;
  while (html::element* p = visible_parent(top)) top = p;
  return top->is_document() ? static_cast<html::document*>(const_cast<html::node*>(top)) : nullptr;
}

// ---- members ----

script_value node_to_string(xcontext& c, script_value this_value, int, script_value*) {
  return wstring_to_js(c.ctx, debug_name_of(this_node(c.ctx, this_value)).chars());
}

script_value node_tag(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, debug_name_of(this_node(c.ctx, this_value)).chars());
}

script_value node_first_child(xcontext& c, script_value this_value) {
  return node_to_js(c.ctx, this_node(c.ctx, this_value)->first_child());
}

script_value node_last_child(xcontext& c, script_value this_value) {
  return node_to_js(c.ctx, this_node(c.ctx, this_value)->last_child());
}

script_value node_next_sibling(xcontext& c, script_value this_value) {
  html::node* n = this_node(c.ctx, this_value);
  // Siblings are shown only under a visible parent. Otherwise nodes that share a hidden parent,
  // such as a fragment, would appear as neighbours of each other.
  return node_to_js(c.ctx, visible_parent(n) ? n->next_sibling() : nullptr);
}

script_value node_previous_sibling(xcontext& c, script_value this_value) {
  html::node* n = this_node(c.ctx, this_value);
  return node_to_js(c.ctx, visible_parent(n) ? n->prev_sibling() : nullptr);
}

script_value node_child_nodes(xcontext& c, script_value this_value) {
  this_node(c.ctx, this_value);
  return create_array(c.ctx);
}

script_value node_is_connected(xcontext& c, script_value this_value) {
  return bool_to_js(this_node(c.ctx, this_value)->is_attached());
}

script_value node_node_name(xcontext& c, script_value this_value) {
  html::node* n = this_node(c.ctx, this_value);
  // Elements answer the tag as the registry keeps it: lower case.
  if (n->is_element() && !n->is_document()) {
    const tool::string tag = html::tag_name(static_cast<html::element*>(n)->tag_id());
    return string_to_js(c.ctx, tag.chars());
  }
  return wstring_to_js(c.ctx, n->node_name().chars());
}

script_value node_node_type(xcontext& c, script_value this_value) {
  return value_from_int32(this_node(c.ctx, this_value)->node_type());
}

script_value node_node_index(xcontext& c, script_value this_value) {
  return value_from_int32(this_node(c.ctx, this_value)->node_index());
}

script_value node_get_node_value(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, this_node(c.ctx, this_value)->text_chars());
}

script_value node_set_node_value(xcontext& c, script_value this_value, script_value v) {
  html::node* n = this_node_to_change(c.ctx, this_value);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  // An element ignores the assignment, as it has no text of its own. The value is converted before
  // this test, so a failing conversion is raised for elements as well.
  if (!n->is_element()) n->set_text_chars(text.chars(), c.get_view());
  return value_undefined;
}

script_value node_get_text_content(xcontext& c, script_value this_value) {
  return wstring_to_js(c.ctx, this_node(c.ctx, this_value)->text_content().chars());
}

script_value node_set_text_content(xcontext& c, script_value this_value, script_value v) {
  html::node* n = this_node_to_change(c.ctx, this_value);
  const tool::ustring text = js_to_wstring(c.ctx, v);
  n->set_text_content(text.chars(), c.get_view());
  return value_undefined;
}

script_value node_owner_document(xcontext& c, script_value this_value) {
  html::node* n = this_node(c.ctx, this_value);
  // A document has no owner and answers null, while every other node is asked for the document it
  // belongs to, attached or not.
  if (n->is_document()) return value_null;
  return document_to_js(c.ctx, n->get_document());
}

script_value node_get_root_node(xcontext& c, script_value this_value, int, script_value*) {
  // Unlike ownerDocument, this depends on where the node sits now: a detached node has no root
  // document, and a null pointer goes to the conversion.
  return document_to_js(c.ctx, root_document(this_node(c.ctx, this_value)));
}

script_value node_parent(xcontext& c, script_value this_value) {
  // Serves both parentNode and parentElement. A document is an element in this DOM, so the topmost
  // element answers the document for either name.
  return element_to_js(c.ctx, visible_parent(this_node(c.ctx, this_value)));
}

script_value node_parent_window(xcontext& c, script_value this_value) {
  return view_to_window_object(c.ctx, this_node(c.ctx, this_value)->get_view());
}

script_value node_remove(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::node* n = this_node_to_change(c.ctx, this_value);
  // `remove()` drops the subtree for good, `remove(true)` keeps it loaded for a later insertion.
  // Only a result above zero counts as true.
  const bool keep_loaded = to_boolean(c.ctx, arg(argc, argv, 0)) > 0;
  // The parent's reference may be the last one. Without this handle the node could be destroyed
  // inside remove(), and the lines after it would use a dead pointer.
  tool::handle<html::node> hold(n);
  html::view* v = c.get_view();
  // The element's own removal unloads a subtree it is asked to drop, and
  // one that nothing but the removal still holds.
  n->remove(!keep_loaded, v);
  // Covers the cases the element's removal does not: a text or comment, or any node when there is
  // no view. Removing a text node with `remove()` therefore runs remove(true, v) and then
  // unload(v).
  if (!keep_loaded && (!v || !n->is_element())) n->unload(v);
  // A subtree kept loaded keeps its script objects, which hold their nodes
  // as the nodes hold them: the context's keeper unloads it at the end
  // unless it is inserted again.
  if (keep_loaded && !n->is_attached()) c.adopt_detached_node(n);
  return value_undefined;
}

script_value node_detach(xcontext& c, script_value this_value, int, script_value*) {
  html::node* n = this_node_to_change(c.ctx, this_value);
  tool::handle<html::node> hold(n);
  if (n->is_element()) {
    auto* el = static_cast<html::element*>(n);
    // The element leaves the view while it is still attached, because the removal below is given
    // no view and could not do it. Text and comment nodes skip this step.
    if (html::view* v = c.get_view(); v && el->is_attached()) el->leave_view(v, true);
  }
  n->remove(false, nullptr);
  // Nothing was unloaded, so the context takes charge of the node as it does after `remove(true)`.
  c.adopt_detached_node(n);
  return value_undefined;
}

script_value node_clone_node(xcontext& c, script_value this_value, int, script_value*) {
  // The script's argument is not read, so how much of the subtree is copied is decided by clone()
  // alone. An empty result becomes null.
  tool::handle<html::node> copy = this_node(c.ctx, this_value)->clone();
  if (!copy) return value_null;
  // Kept by the context until inserted: the copy's wrapper and its node
  // hold each other, and only unloading breaks that.
  c.adopt_detached_node(copy.ptr());
  return node_to_js(c.ctx, copy.ptr());
}

script_value node_contains(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::node* n = this_node(c.ctx, this_value);
  // The argument is resolved before the element test, so an object without a node throws even when
  // `this` is a text. Null and undefined give false.
  html::node* other = js_to_node(c.ctx, arg(argc, argv, 0));
  if (!other || !n->is_element()) return value_false;
  // The flag includes the node itself: an element contains itself as well as its descendants.
  return bool_to_js(other->is_descendant_of(n, true));
}

script_value node_has_child_nodes(xcontext& c, script_value this_value, int, script_value*) {
  html::node* n = this_node(c.ctx, this_value);
  return bool_to_js(n->is_element() && n->first_child() != nullptr);
}

script_value node_is_equal_node(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::node* n = this_node(c.ctx, this_value);
  html::node* other = js_to_node(c.ctx, arg(argc, argv, 0));
  // Both nodes must be elements or both must not be before is_equal_node is asked. A null argument
  // ends the chain first and gives false.
  return bool_to_js(other && n->is_element() == other->is_element() && n->is_equal_node(other));
}

script_value node_is_same_node(xcontext& c, script_value this_value, int argc, script_value* argv) {
  html::node* n = this_node(c.ctx, this_value);
  // this_node never returns null, so a null or undefined argument compares unequal.
  return bool_to_js(n == js_to_node(c.ctx, arg(argc, argv, 0)));
}

script_value node_is_text(xcontext& c, script_value this_value) {
  return bool_to_js(this_node(c.ctx, this_value)->is_text());
}

script_value node_is_comment(xcontext& c, script_value this_value) {
  return bool_to_js(this_node(c.ctx, this_value)->is_comment());
}

script_value node_is_element(xcontext& c, script_value this_value) {
  html::node* n = this_node(c.ctx, this_value);
  return bool_to_js(n->is_element() && !n->is_document());
}

script_value node_is_document(xcontext& c, script_value this_value) {
  return bool_to_js(this_node(c.ctx, this_value)->is_document());
}

// The deepest node on both ancestor-or-self chains.
script_value node_common_parent(xcontext& c, script_value, int argc, script_value* argv) {
  html::node* a = js_to_node(c.ctx, arg(argc, argv, 0));
  html::node* b = js_to_node(c.ctx, arg(argc, argv, 1));
  if (!a || !b) return value_null;
  // Climbs from `a` and stops at the first node that also holds `b`. With `a` an li in a ul, and
  // `b` a p beside that ul in a div, li and ul fail and the div is returned. If `b` lies inside
  // `a`, the answer is `a` itself. The climb ends at an unattached node, and null means there is
  // no shared ancestor.
  for (html::node* n = a; n; n = n->is_attached() ? n->parent_element() : nullptr)
    if (b->is_descendant_of(n, true)) return node_to_js(c.ctx, n);
  return value_null;
}

// ---- Text and Comment ----

script_value text_get_data(xcontext& c, script_value this_value) {
  html::node* n = js_to_node(c.ctx, this_value);
  // js_to_node lets null and undefined through as a null pointer, and prototypes through as
  // placeholders. Both are refused here, since data needs a real node.
  if (!n || is_placeholder(n)) throw om::type_error("Node was deleted");
  // The getter can be borrowed and called on an element, which is a valid node without character
  // data; that gives undefined instead of an error.
  if (!n->is_text() && !n->is_comment()) return value_undefined;
  return wstring_to_js(c.ctx, n->text_chars());
}

script_value text_set_data(xcontext& c, script_value this_value, script_value v) {
  html::node* n = js_to_node(c.ctx, this_value);
  if (!n || is_placeholder(n)) throw om::type_error("Node was deleted");
  const tool::ustring text = js_to_wstring(c.ctx, v);
  // Any other kind of node leaves the assignment without effect, though the value has been
  // converted by then.
  if (n->is_text() || n->is_comment()) n->set_text_chars(text.chars(), c.get_view());
  return value_undefined;
}

script_value text_length(xcontext& c, script_value this_value) {
  html::node* n = js_to_node(c.ctx, this_value);
  if (!n || is_placeholder(n)) throw om::type_error("Node was deleted");
  // A text or comment answers the length of its characters, so "abc" gives 3. Any other node
  // reached through a borrowed getter answers the number of its children, counted one by one
  // below.
  if (n->is_text() || n->is_comment()) return value_from_int32(n->text_chars().length);
  int32_t count = 0;
  for (html::node* k = n->first_child(); k; k = k->next_sibling()) ++count;
  return value_from_int32(count);
}

script_value text_whole_text(xcontext& c, script_value this_value) {
  html::node* n = this_text(c.ctx, this_value);
  tool::ustring out;
  // Collects the preceding texts nearest first, so the loop below reads them from the end to
  // restore document order. For siblings "a", "b", "c" asked on "c", this holds b, a and the
  // output becomes "abc". The first sibling that is not a text, such as an element or comment,
  // ends the run on either side.
  tool::array<html::node*> before;
  if (visible_parent(n)) {
    for (html::node* p = n->prev_sibling(); p && p->is_text(); p = p->prev_sibling()) before.push(p);
  }
  for (int32_t i = before.length() - 1; i >= 0; --i) out.append(before[i]->text_chars());
  out.append(n->text_chars());
  if (visible_parent(n)) {
    for (html::node* p = n->next_sibling(); p && p->is_text(); p = p->next_sibling()) out.append(p->text_chars());
  }
  return wstring_to_js(c.ctx, out.chars());
}

constexpr uint8_t accessor = property_enumerable | property_configurable;
// Without the writable flag a plain assignment cannot change a constant, though it can still be
// redefined.
constexpr uint8_t constant = property_enumerable | property_configurable;

// Becomes the members of Node's prototype, which Text and Comment reach by inheritance. The string
// tag is a getter, so the generic object-to-string conversion shows the debug name of the
// particular node.
const function_list_entry node_members[] = {
    list_entry_getset("[Symbol.toStringTag]", getter_entry<node_tag>, nullptr, property_configurable),
    list_entry_function("toString", native_entry<node_to_string>, 0),
    list_entry_getset("firstChild", getter_entry<node_first_child>, nullptr, accessor),
    list_entry_getset("lastChild", getter_entry<node_last_child>, nullptr, accessor),
    list_entry_getset("nextSibling", getter_entry<node_next_sibling>, nullptr, accessor),
    list_entry_getset("previousSibling", getter_entry<node_previous_sibling>, nullptr, accessor),
    list_entry_getset("childNodes", getter_entry<node_child_nodes>, nullptr, accessor),
    list_entry_getset("isConnected", getter_entry<node_is_connected>, nullptr, accessor),
    list_entry_getset("nodeName", getter_entry<node_node_name>, nullptr, accessor),
    list_entry_getset("nodeType", getter_entry<node_node_type>, nullptr, accessor),
    list_entry_getset("nodeIndex", getter_entry<node_node_index>, nullptr, accessor),
    list_entry_getset("nodeValue", getter_entry<node_get_node_value>, setter_entry<node_set_node_value>, accessor),
    list_entry_getset("textContent", getter_entry<node_get_text_content>, setter_entry<node_set_text_content>,
                      accessor),
    list_entry_getset("ownerDocument", getter_entry<node_owner_document>, nullptr, accessor),
    list_entry_function("getRootNode", native_entry<node_get_root_node>, 0),
    list_entry_getset("parentNode", getter_entry<node_parent>, nullptr, accessor),
    list_entry_getset("parentElement", getter_entry<node_parent>, nullptr, accessor),
    list_entry_getset("parentWindow", getter_entry<node_parent_window>, nullptr, accessor),
    list_entry_function("remove", native_entry<node_remove>, 1),
    list_entry_function("detach", native_entry<node_detach>, 0),
    list_entry_function("cloneNode", native_entry<node_clone_node>, 1),
    list_entry_function("contains", native_entry<node_contains>, 1),
    list_entry_function("hasChildNodes", native_entry<node_has_child_nodes>, 0),
    list_entry_function("isEqualNode", native_entry<node_is_equal_node>, 1),
    list_entry_function("isSameNode", native_entry<node_is_same_node>, 1),
    list_entry_getset("nodeIsText", getter_entry<node_is_text>, nullptr, accessor),
    list_entry_getset("nodeIsComment", getter_entry<node_is_comment>, nullptr, accessor),
    list_entry_getset("nodeIsElement", getter_entry<node_is_element>, nullptr, accessor),
    list_entry_getset("nodeIsDocument", getter_entry<node_is_document>, nullptr, accessor),
};

const function_list_entry node_statics[] = {
    list_entry_int32("ELEMENT_NODE", 1, constant),
    list_entry_int32("ATTRIBUTE_NODE", 2, constant),
    list_entry_int32("TEXT_NODE", 3, constant),
    list_entry_int32("CDATA_SECTION_NODE", 4, constant),
    list_entry_int32("PROCESSING_INSTRUCTION_NODE", 7, constant),
    list_entry_int32("COMMENT_NODE", 8, constant),
    list_entry_int32("DOCUMENT_NODE", 9, constant),
    list_entry_int32("DOCUMENT_TYPE_NODE", 10, constant),
    list_entry_int32("DOCUMENT_FRAGMENT_NODE", 11, constant),
    list_entry_function("commonParent", native_entry<node_common_parent>, 2),
};

// The order matters: Comment registers only the first three entries, so wholeText has to stay last
// and anything Comment should share belongs before it.
const function_list_entry text_members[] = {
    list_entry_getset("[Symbol.toStringTag]", getter_entry<node_tag>, nullptr, property_configurable),
    list_entry_getset("data", getter_entry<text_get_data>, setter_entry<text_set_data>, accessor),
    list_entry_getset("length", getter_entry<text_length>, nullptr, accessor),
    list_entry_getset("wholeText", getter_entry<text_whole_text>, nullptr, accessor),
};

// `new Node()`, `new Text()`, `new Comment()`: an object without a node.
template <uint32_t dom_class_ids::*Id>
script_value construct_without_node(JSContext* ctx, script_value new_target, int, script_value*) {
  // The class id is read through the member pointer at call time, because registration fills it
  // in. Passing new_target on lets a script subclass get its own prototype. The null pointer is
  // what unwrap later recognises as an object without a node.
  return create_host_object(ctx, dom_ids().*Id, nullptr, new_target);
}

}  // namespace

html::node* node_proto() { return ensure_placeholders().node.ptr(); }
html::text* text_proto() { return ensure_placeholders().text.ptr(); }
// Compares against the existing pair without creating it: if no placeholder was made yet, no node
// can be one. Element's placeholder is kept elsewhere and asked for separately.
bool is_placeholder(const html::node* n) {
  return (placeholder_nodes && (n == placeholder_nodes->node.ptr() || n == placeholder_nodes->text.ptr())) ||
         n == element_proto();
}

// For arguments: null and undefined mean "no node" and return a null pointer, which callers must
// handle. Anything else that has no node behind it throws.
html::node* js_to_node(JSContext* ctx, script_value v) {
  if (value_is_null(v) || value_is_undefined(v)) return nullptr;
  bool known = false;
  html::node* n = unwrap(ctx, v, known);
  if (!n) throw om::type_error("Node was deleted");
  return n;
}

// For `this`: returns a node or throws, so members use the result without a test. It may be a
// placeholder, which is good enough for reading.
html::node* this_node(JSContext* ctx, script_value this_value) {
  bool known = false;
  html::node* n = unwrap(ctx, this_value, known);
  if (!n) throw om::type_error("Node was deleted");
  return n;
}

// For members that modify: the placeholders are shared by all contexts in the process, so a change
// made through a prototype would show everywhere. They are refused with the same error as a
// missing node.
html::node* this_node_to_change(JSContext* ctx, script_value this_value) {
  html::node* n = this_node(ctx, this_value);
  if (is_placeholder(n)) throw om::type_error("Node was deleted");
  return n;
}

// Node has to be registered first, because Comment and Text pass its id as their base class and
// the id is filled in by that registration.
void register_node_class(xcontext& c) {
  dom_class_ids& ids = dom_ids();
  register_dom_class(c,
               {&ids.node, "Node", finalize_node_object, node_members, int(std::size(node_members)),
                construct_without_node<&dom_class_ids::node>, 2, node_statics, int(std::size(node_statics))},
               0);
  // The count of 3 takes the string tag, data and length and leaves out wholeText, which belongs
  // to Text only.
  register_dom_class(c,
               {&ids.comment, "Comment", finalize_node_object, text_members, 3, construct_without_node<&dom_class_ids::comment>,
                2, nullptr, 0},
               ids.node);
  register_dom_class(c,
               {&ids.text, "Text", finalize_node_object, text_members, int(std::size(text_members)),
                construct_without_node<&dom_class_ids::text>, 2, nullptr, 0},
               ids.node);
  // Scripts may replace the three node classes (Element and the others
  // stay configurable only).
  for (const char* name : {"Node", "Comment", "Text"}) {
    const script_value ctor = get_property_named(c.ctx, c.ctx->global_object, name);
    // Reading the property yields a reference of our own. Defining it again hands that reference
    // over, so only the other branch releases it.
    if (value_is_object(ctor))
      (void)define_property_value_named(c.ctx, c.ctx->global_object, name, ctor,
                                        property_writable | property_configurable);
    else
      release_value(c.ctx, ctor);
  }
}

}  // namespace vjs
