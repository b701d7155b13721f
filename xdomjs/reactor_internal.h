#pragma once
// What the Reactor's building and patching units share.

#include <cstdint>

#include "html/dom/attribute_list.h"
#include "tool/array.h"
#include "tool/string.h"
#include "tool/value.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/hvalue.h"
#include "xdomjs/host/thread_runtime.h"

namespace html {
class element;
class node;
}  // namespace html

namespace vjs {

// Limits of hand-built input: components that return components, kid
// arrays inside arrays, and virtual nodes inside virtual nodes.
constexpr int32_t max_component_depth = 256;
constexpr int32_t max_kid_nesting = 100000;
constexpr int32_t max_build_depth = 100000;

// The three items of a virtual node, held.
struct vnode_parts {
  hvalue tag;
  hvalue props;
  hvalue kids;
  static vnode_parts of(JSContext* ctx, script_value vnode);
};

struct named_value {
  tool::string name;
  tool::value value;
};

// The props of one virtual node sorted by the prop rules, then applied to
// an element.
struct props_sorter {
  struct handler {
    tool::ustring name;  // lower case
    hvalue function;
  };
  tool::array<html::attribute> attributes;
  tool::array<named_value> values;
  tool::array<handler> handlers;
  hvalue style_object;
  tool::handle<tool::resource> style_bag;  // a "styleset" prop's style set (html::style_bag)

  // Throws om::type_error "JSX:invalid property value ..." for a value no
  // rule takes.
  void sort(xcontext& c, script_value props, const tool::string& tag);
  void add(xcontext& c, const char* name, script_value v, const tool::string& tag);
  void apply(xcontext& c, html::element* el);
};

// The element's script object (made on demand), new reference.
script_value object_of_element(JSContext* ctx, html::element* el);
// A Symbol.* property of the element's script object; empty without one.
hvalue symbol_property(JSContext* ctx, html::element* el, name n);
void inherit_outer_props(JSContext* ctx, script_value root_props, script_value outer);
// The kids as building and patching see them: plain function components
// run, fragments and arrays opened, texts kept, the rest as text.
tool::array<hvalue> flatten_kids(xcontext& c, script_value kids, html::element* parent);
hvalue component_kids(xcontext& c, script_value kids);
// Renders component tags until an element node comes out; `el` is the
// component element (given for a patch, made for a new component).
hvalue render_component(xcontext& c, script_value vnode, tool::handle<html::element>& el, html::element* parent);
// A text node for a text kid, the built element for a virtual node.
tool::handle<html::node> create_node_for_kid(xcontext& c, script_value kid, html::element* container);
// Makes `instance` the element's script object; an Element object gets the
// element behind it (its former element released).
void set_element_object(html::element* el, script_value instance);
// Calls componentDidMount once the pending element is attached.
void call_did_mount(JSContext* ctx, html::element* el);

// The node slot's word of a value (dom_classes.cpp).
uint64_t slot_word_of(script_value v);

}  // namespace vjs
