#pragma once
// The script class "Window": one object per script-enabled view, tied to it
// through the view's weak cell so that the object never keeps the view
// alive, with the window's members, the class's statics and constants, and
// the host's window-level objects as own properties.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

namespace vjs {

class xcontext;
class xview;

uint32_t window_class_id();
// A new Window object of `v` (its opaque a counted reference to the view's
// weak cell), the prototype taken from `new_target` when given.
script_value create_window_object(JSContext* ctx, xview* v, script_value new_target = value_undefined);

// Registration (row 21 of the context set-up).
void register_window_class(xcontext& c);

}  // namespace vjs
