#pragma once

#include <cstddef>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Names the callee of a call that failed because its value is no function
// (or no constructor), by reading the calling frame's bytecode back: the
// instruction that pushed the callee names it ("x", "obj.f", "a.b[0]",
// "this.#m"). Reading back costs only on the error path; compiled code keeps
// no extra table.
namespace vjs {

// The text naming the callee of the call or construction that the running
// script frame is at: "expression" for a callee that is no simple
// expression ("(a || b)()"), the property alone for a member of an unnamed
// object ("f" for `(a || b).f()`). False (buffer untouched) when the frame
// is at no call.
bool current_callee_text(JSContext* ctx, char* buffer, size_t size);

// TypeError "<callee> is not a function" (or "... is not a constructor" with
// `constructor`), with the callee named as above; "not a function" when the
// frame is at no call. Always the exception marker.
script_value raise_not_callable(JSContext* ctx, bool constructor);

}  // namespace vjs
