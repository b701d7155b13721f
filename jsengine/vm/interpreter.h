#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The bytecode interpreter: the one entry through which every call of a
// function value happens, and the loop that runs compiled functions.
namespace vjs {

struct async_state;

// Evaluation flags the direct-eval instructions pass to the eval hook.
constexpr int eval_flag_direct = 2;  // the direct-eval code type of the compile flags

enum interpret_flags : int {
  interpret_constructor = 1,  // new_target is meaningful
  interpret_copy_args = 2,    // the caller's argument vector may not be kept
  interpret_resume = 4,       // `function` is an `async_state` pointer to continue
};

// Calls `function` with `this_value`, `new_target` and `argc` borrowed
// arguments. Returns a new reference or the exception marker. Resumable
// frames (generators, async functions) return a suspension code: int32 0
// await, 1 yield, 2 yield*, undefined when the body ended.
script_value interpret(JSContext* ctx, script_value function, script_value this_value, script_value new_target,
                       int argc, script_value* argv, int flags);

// Continues the suspended frame of `state`.
script_value interpret_resume_state(JSContext* ctx, async_state* state);

// Installs the call handlers of the script function classes (13, 16, 53,
// 57), bound functions and the async machinery; registers classes 50-58.
[[nodiscard]] int install_interpreter(JSRuntime* rt);

}  // namespace vjs
