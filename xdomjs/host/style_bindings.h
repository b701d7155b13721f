#pragma once
// Script behaviour that style sheets attach to elements: the "prototype"
// property binds an element to a script class (its script object becomes
// an instance of it), the "aspect" property applies script functions to
// it. Also the component lifecycle calls and the capability flags through
// which the engine learns which optional script hooks an element offers.

#include <cstdint>

#include "html/dom/element_script_hooks.h"
#include "jsengine/runtime/forward.h"

namespace html {
class document;
class element;
class style;
class view;
}  // namespace html

namespace vjs {

// flags2 bits of the hooks that have no element flag of their own: the
// element object has a truthy "onsizechanging", "oncontentchange" or
// "isPointInside" (layout and hit testing read them too).
constexpr uint32_t EF2_SIZE_CHANGING_LISTENER = html::EF2_SIZE_CHANGING_LISTENER;
constexpr uint32_t EF2_CONTENT_CHANGE_LISTENER = html::EF2_CONTENT_CHANGE_LISTENER;
constexpr uint32_t EF2_POINT_TEST = html::EF2_POINT_TEST;
// flags2: Window-level subscriptions were made through the element, so its
// unmounting has some to remove.
constexpr uint32_t EF2_WINDOW_SUBSCRIPTIONS = 0x40000000;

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

// Drops the Window-level subscriptions made through the element, when it
// carries their mark, and clears the mark.
void remove_window_subscriptions(html::view* v, html::element* el);

// While alive, reading or writing the element's value skips its script
// class: the built-in "value" accessor and what the class itself calls
// get the native value.
class native_value_scope {
 public:
  explicit native_value_scope(const html::element* el);
  ~native_value_scope();
  native_value_scope(const native_value_scope&) = delete;
  native_value_scope& operator=(const native_value_scope&) = delete;
  static bool covers(const html::element* el);

 private:
  const html::element* outer_;
};

// Installs the element hooks layout, hit testing and native value access
// ask (onsizechanging, isPointInside, a class's own "value"); called when
// a thread's runtime starts.
void install_element_hooks();

}  // namespace vjs
