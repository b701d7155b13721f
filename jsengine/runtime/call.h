#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Calling functions from native code: through the class's call handler, with
// the native stack guarded.
namespace vjs {

enum call_flags : int { call_flag_constructor = 1 };

// Calls `function` with `this_value` and `argc` borrowed arguments; a new
// reference or the exception marker (TypeError "not a function" for a value
// that cannot be called).
script_value call_function(JSContext* ctx, script_value function, script_value this_value, int argc,
                           script_value* argv);
// The same, consuming `function`.
script_value call_function_free(JSContext* ctx, script_value function, script_value this_value, int argc,
                                script_value* argv);
// Calls with `new_target` and the constructor flag.
script_value call_constructor(JSContext* ctx, script_value function, script_value new_target, int argc,
                              script_value* argv);

}  // namespace vjs
