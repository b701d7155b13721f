#pragma once
// Element.ClassList: a live view of an element's class tokens.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace vjs {

class xcontext;

// The getter of element.classList: made once, then kept on the element's
// object as its own read-only property "classList".
script_value element_class_list(xcontext& c, script_value this_value);

// Registers ClassList as Element.ClassList (after the Element class).
void register_class_list_class(xcontext& c);

}  // namespace vjs
