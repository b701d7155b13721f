#pragma once
// The ElementState class (Element.State, what element.state answers): the
// element's UI state flags as boolean properties, its boxes in several
// coordinate bases, point mapping, unit conversions and a few per-element
// switches (mouse capture, wanted gestures, reconciliation, delayed
// measuring). The object holds a reference on its element and nothing else.

#include <cstdint>

#include "jsengine/runtime/forward.h"

namespace html {
class element;
class view;
}  // namespace html

namespace tool {
class value;
}  // namespace tool

namespace vjs {

class xcontext;

// How the Reactor treats an element's children when patching.
enum class reconciliation_mode : uint8_t { automatic = 0, off = 1, on = 2 };
reconciliation_mode get_reconciliation_mode(const html::element* el);

// The gestures a script asked for: 1 pan-horizontal, 2 pan-vertical,
// 4 zoom, 8 rotation.
uint8_t wanted_gestures(const html::element* el);

// How far clipping containers hide the element: 0 not at all, 15 wholly,
// else the sides cut (1 left, 2 top, 4 right, 8 bottom).
int32_t element_occlusion(html::view* v, html::element* el);

// Sets the property `name` of the element's script object to `value`
// (converted to a script value); nothing when the element has none. False
// when the conversion or the assignment threw (reported).
bool set_element_property(const char* name, JSContext* ctx, html::element* el, const tool::value& value);

// Registers ElementState as Element.State, and element.state and
// element.elementState (after the Element class).
void register_element_state_class(xcontext& c);

}  // namespace vjs
