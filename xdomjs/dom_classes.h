#pragma once
// The script classes of the document model: Node (with Text and Comment),
// Element and Document. Each node has at most one script object, kept in
// its script slot and holding a reference on the node.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace html {
class document;
class element;
class node;
}  // namespace html

namespace vjs {

class xcontext;

// The script object of a node (null for none).
script_value node_to_js(JSContext* ctx, html::node* n);
// The node behind a node, element or document object; null for others.
html::node* js_to_node_or_null(script_value v);
// The node behind a script value: null and undefined give null; node
// objects their node, Node.prototype its placeholder; om::type_error "Node
// was deleted" for anything else and for an object without a node.
html::node* js_to_node(JSContext* ctx, script_value v);
// The element behind a value: null gives null; om::type_error "Element
// expected" or "Element was deleted" otherwise.
html::element* js_to_element(JSContext* ctx, script_value v);

// Releases a node's script slot word (the DOM's release hook).
void release_script_slot_word(uint64_t word);

// Registrations (rows 2, 3 and 10 of the context set-up).
void register_node_class(xcontext& c);
void register_element_class(xcontext& c);
void register_document_class(xcontext& c);

}  // namespace vjs
