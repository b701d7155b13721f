/*
 * Evaluates a string through the context's eval hook and hands other values back with a new
 * reference.
 */
#include "jsengine/compiler/compiler_services.h"

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/string.h"

namespace vjs {

script_value eval_object(JSContext* ctx, script_value this_value, script_value v, int flags, int scope_index) {
  if (!value_is_string(v)) return retain_value(v);
  if (!ctx->eval_hook) return raise_internal_error(ctx, "eval is not supported");
  size_t length = 0;
  const char* source = value_to_cstring(ctx, &length, v);
  if (!source) return value_exception;
  const script_value result = ctx->eval_hook(ctx, this_value, source, length, "<input>", flags, scope_index);
  // The text must outlive the hook call, and it is released even when the result is an exception.
  release_cstring(ctx, source);
  return result;
}

}  // namespace vjs
