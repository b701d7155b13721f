#pragma once
// Script behaviour that style sheets attach to elements: the "prototype"
// property binds an element to a script class (its script object becomes
// an instance of it), the "aspect" property applies script functions to
// it. Also the component lifecycle calls and the capability flags through
// which the engine learns which optional script hooks an element offers.

#include <cstdint>

#include "jsengine/runtime/forward.h"

namespace html {
class document;
class element;
class style;
}  // namespace html

namespace vjs {

// flags2 bits of the hooks that have no element flag of their own: the
// element object has a truthy "onsizechanging", "oncontentchange" or
// "isPointInside".
constexpr uint32_t EF2_SIZE_CHANGING_LISTENER = 0x8000000;
constexpr uint32_t EF2_CONTENT_CHANGE_LISTENER = 0x10000000;
constexpr uint32_t EF2_POINT_TEST = 0x20000000;

// Sets each capability flag to the truth of the element object's property
// of that name (all nine every time); nothing without a script object.
void update_capability_flags(JSContext* ctx, html::element* el);

// Re-binds the element's style-declared class and aspects after its style
// was computed (`previous` is null for a fresh binding).
void style_bindings_changed(html::element* el, const html::style* previous);

// Whether the element's style names a class or aspects, or aspects are
// still applied to it.
bool has_style_bindings(html::element* el);
// Binds every styled element of a document that became ready (`previous`
// null: a fresh binding).
void bind_document(html::document* d);

// The component lifecycle: componentDidMount of the element's script
// object, and componentWillUnmount after the element's Window-level
// subscriptions were dropped. Exceptions are reported, never thrown.
void call_did_mount_now(JSContext* ctx, html::element* el);
void call_will_unmount(JSContext* ctx, html::element* el);

// The element leaves its document: componentWillUnmount when bindings
// apply to it.
void element_will_unmount(html::element* el);

}  // namespace vjs
