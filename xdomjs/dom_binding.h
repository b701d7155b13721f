#pragma once
// What the units of the DOM classes share: the class ids, the unwrapping of
// `this`, and the member lists each unit defines for the registrations in
// dom_classes.cpp.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace html {
class element;
class node;
class text;
}  // namespace html

namespace vjs {

class xcontext;
struct class_spec;

// Class ids, reserved once per process on first registration.
struct dom_class_ids {
  uint32_t node = 0;
  uint32_t text = 0;
  uint32_t comment = 0;
  uint32_t element = 0;
  uint32_t svg_element = 0;
  uint32_t document = 0;
};
dom_class_ids& dom_ids();

// Registers a DOM class with the prototype of `parent_class` (0: none) as
// its prototype's prototype; a failure leaves the class out.
void register_dom_class(xcontext& c, const class_spec& spec, uint32_t parent_class);
// The finalizer of node objects: the object's reference on its node goes.
void finalize_node_object(JSRuntime* rt, script_value object);

// The process-wide placeholder nodes behind Node.prototype and
// Text.prototype: an empty comment and an empty text that belong to no
// document. Built on first use, held until exit.
html::node* node_proto();
html::text* text_proto();
// The placeholder behind Element.prototype: an element of tag 0.
html::element* element_proto();
// Placeholders answer reads only: every change, insertion or handler on one
// raises the class's "was deleted" TypeError, since every context and
// thread shares them.
bool is_placeholder(const html::node* n);

// `this` of a Node member: its node (the placeholder for Node.prototype);
// om::type_error "Node was deleted" for anything else.
html::node* this_node(JSContext* ctx, script_value this_value);
// The same for a member that changes the node: placeholders refuse too.
html::node* this_node_to_change(JSContext* ctx, script_value this_value);

// `this` of an Element member: its element (the placeholder for
// Element.prototype); om::type_error "Element expected" or "Element was
// deleted" otherwise.
html::element* this_element(JSContext* ctx, script_value this_value);
// The same for a member that changes the element: the placeholder refuses.
html::element* this_element_to_change(JSContext* ctx, script_value this_value);

}  // namespace vjs
