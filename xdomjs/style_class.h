#pragma once
// The Style class (Element.Style, what element.style answers): computed
// values, runtime style declarations, CSS-named and camel-case properties,
// the inline style text and the element's CSS variables.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/string.h"

namespace html {
class element;
}

namespace vjs {

class xcontext;

// The property id of a script name: upper-case letters become "-" and the
// lower-case letter (backgroundColor is "background-color"); -1 when the
// registry has no such property. Never grows the registry.
int32_t css_name_to_property_id(tool::chars name);

// Assigns the own enumerable properties of `object` as runtime style
// declarations in one step (the Reactor's "style" prop and Style.set);
// unknown names are skipped.
void apply_style_object(xcontext& c, html::element* el, script_value object);

// getComputedStyle(element, pseudo): an object answering the element's
// computed values by CSS or camel-case name (sizes, margins, paddings and
// offsets as laid out, in px) and getPropertyValue; "before", "after" and
// "marker" describe that pseudo-element (undefined when it has none).
script_value computed_style_of(xcontext& c, html::element* el, script_value pseudo);

// The getter of element.style and element.elementStyle: a new Style object.
script_value element_style_object(xcontext& c, script_value this_value);

// The element the Style object stands for, or null.
html::element* style_element_of(script_value v);

// Registers Style as Element.Style (after the Element class).
void register_style_class(xcontext& c);

}  // namespace vjs
