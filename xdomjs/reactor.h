#pragma once
// The Reactor: virtual nodes ([tag, props, kids] arrays the "JSX" function
// marks) realized as DOM, class and function components, the global
// "Reactor" object, and patching an element to match a new virtual node.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/resource.h"

namespace html {
class element;
class node;
}  // namespace html
namespace tool {
class value;
}  // namespace tool

namespace vjs {

class xcontext;

// Element flag-word bits (flags2) of component elements: made for a class
// or function component, and waiting for componentDidMount.
constexpr uint32_t EF2_COMPONENT = 0x1000000;
constexpr uint32_t EF2_PENDING_MOUNT = 0x2000000;
// A signal's re-render is queued for the element (its changes coalesce
// into one).
constexpr uint32_t EF2_RERENDER_QUEUED = 0x4000000;

// The Reactor's own behavior commands, delivered to the script side: render
// a component again (reason 0 after componentUpdate, 1 after a change of a
// signal it read), an exception escaped a patch (data {message, stack},
// for componentDidCatch on its way up), and componentDidMount of a
// component that got its style.
constexpr uint32_t BEHAVIOR_COMPONENT_RENDER = 242;
constexpr uint32_t BEHAVIOR_PATCH_ERROR = 243;
constexpr uint32_t BEHAVIOR_DID_MOUNT = 244;

// A marked three-item array whose props are null or an object and whose
// kids are null or an array.
bool is_vnode(JSContext* ctx, script_value v);

// Builds the DOM of a virtual node for `target` (the element whose content
// it becomes; may be null): the new element, or null when nothing was built
// or the node was a fragment, whose nodes then went into `target` (at its
// start when `at_front`). Throws om::error or exec_exception; a failed build
// inserts nothing.
tool::handle<html::node> build_virtual_node(xcontext& c, script_value vnode, html::element* target,
                                            bool at_front = false);

// Makes `el` match `vnode` (Element.patch): the element answered, null when
// none. `only_children` is 255 when not given, else 1 or 0.
html::element* patch_element(xcontext& c, html::element* el, script_value vnode, uint8_t only_children);
// Re-renders a component element with new props (componentUpdate); `props`
// uninitialized when none was given.
html::element* update_component(xcontext& c, html::element* el, script_value props);

// Re-renders a component element now: render() for reason 0, render(props,
// kids) for a signal's update (reason 1), then componentDidUpdate; false
// when nothing was rendered.
bool rerender_component(JSContext* ctx, html::element* el, int32_t reason);
// Offers a patch's error (`data`: {message, stack}) to the element's
// componentDidCatch: true when it took it (answered anything but false).
bool catch_component_error(JSContext* ctx, html::element* el, const tool::value& data);

// Binding bodies of Element.patch and Element.componentUpdate.
script_value element_patch(xcontext& c, script_value this_value, int argc, script_value* argv);
script_value element_component_update(xcontext& c, script_value this_value, int argc, script_value* argv);

// The global "Reactor" object (row 36 of the context set-up).
void register_reactor(xcontext& c);

}  // namespace vjs
