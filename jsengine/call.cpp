/*
 * Routes plain calls, calls that consume the function, and constructions through one dispatch
 * step, which finds the call handler in the runtime's class table by the object's class id. The
 * handler's result, or the exception marker, goes back to the caller unchanged.
 */
#include "jsengine/call.h"

#include "jsengine/class_table.h"
#include "jsengine/exception.h"
#include "jsengine/gc.h"
#include "jsengine/object.h"
#include "jsengine/runtime.h"

namespace vjs {

namespace {

// Native stack a call may need before its handler checks again.
constexpr size_t call_stack_reserve = 4096;

script_value dispatch(JSContext* ctx, script_value function, script_value this_value, int argc, script_value* argv,
                      int flags) {
  JSObject* p = object_or_null(function);
  JSRuntime* rt = ctx->rt;
  // The id is compared with class_count before it indexes the table.
  if (!p || p->header.class_id >= rt->class_count || !rt->class_array[p->header.class_id].call) {
    // FIXME: script functions run once the interpreter installs the call
    // handler of their classes.
    return raise_type_error(ctx, "not a function");
  }
  if (check_stack_overflow(ctx, call_stack_reserve) < 0) return value_exception;
  return rt->class_array[p->header.class_id].call(ctx, function, this_value, argc, argv, flags);
}

}  // namespace

script_value call_function(JSContext* ctx, script_value function, script_value this_value, int argc,
                           script_value* argv) {
  return dispatch(ctx, function, this_value, argc, argv, 0);
}

script_value call_function_free(JSContext* ctx, script_value function, script_value this_value, int argc,
                                script_value* argv) {
  const script_value result = dispatch(ctx, function, this_value, argc, argv, 0);
  // Released after the call, which still needs the function, and on failure too.
  release_value(ctx, function);
  return result;
}

script_value call_constructor(JSContext* ctx, script_value function, script_value new_target, int argc,
                              script_value* argv) {
  // `new_target` travels in the `this_value` slot, and the flag tells the handler so.
  return dispatch(ctx, function, new_target, argc, argv, call_flag_constructor);
}

}  // namespace vjs
