/*
 * Forwards calls to `interpret` and constructions to `construct_internal`, both with
 * `interpret_copy_args`.
 */
#include "jsengine/runtime/call.h"

#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/vm/interpreter.h"

namespace vjs {

script_value call_function(JSContext* ctx, script_value function, script_value this_value, int argc,
                           script_value* argv) {
  return interpret(ctx, function, this_value, value_undefined, argc, argv, interpret_copy_args);
}

script_value call_function_free(JSContext* ctx, script_value function, script_value this_value, int argc,
                                script_value* argv) {
  // The function is released only after the call, so the caller's reference keeps it alive while
  // it runs. The release also happens when the result is an exception.
  const script_value result = call_function(ctx, function, this_value, argc, argv);
  release_value(ctx, function);
  return result;
}

script_value call_constructor(JSContext* ctx, script_value function, script_value new_target, int argc,
                              script_value* argv) {
  return construct_internal(ctx, function, new_target, argc, argv, interpret_copy_args);
}

}  // namespace vjs
