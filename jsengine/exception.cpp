/*
 * A runtime holds one pending exception, and the code here fills, empties and tests that slot. The
 * printf-style raisers go through raise_error_va and raise_error_kind, which format the text, and
 * end in raise_value, which stores it. They hand back the exception marker, so a failing caller
 * can return the call's result directly.
 */
#include "jsengine/exception.h"

#include <cstdio>

#include "jsengine/gc.h"
#include "jsengine/runtime.h"
#include "jsengine/string.h"

namespace vjs {

script_value raise_value(JSContext* ctx, script_value v) {
  JSRuntime* rt = ctx->rt;
  release_value_rt(rt, rt->current_exception);
  rt->current_exception = v;
  return value_exception;
}

script_value take_exception(JSContext* ctx) {
  const script_value v = ctx->rt->current_exception;
  // The reference moves to the caller without a retain; null in the slot is what has_exception
  // reads as nothing pending.
  ctx->rt->current_exception = value_null;
  return v;
}

bool has_exception(JSContext* ctx) { return !value_is_null(ctx->rt->current_exception); }

script_value raise_error_kind(JSContext* ctx, native_error_kind, const char* format, va_list args, bool) {
  char message[error_message_size];
  // Longer text is cut to 255 characters plus the terminating NUL.
  std::vsnprintf(message, sizeof message, format, args);
  // FIXME: the error object of the kind, with its backtrace, comes with the
  // object model; until then the raised value is the message text (null when
  // even that cannot be made).
  script_value text = string_from_cstring(ctx, message);
  if (value_is_exception(text)) text = value_null;
  return raise_value(ctx, text);
}

script_value raise_error_va(JSContext* ctx, native_error_kind kind, const char* format, va_list args) {
  return raise_error_kind(ctx, kind, format, args, !ctx->rt->in_out_of_memory);
}

#define VJS_RAISE_KIND(name, kind)                                    \
  script_value name(JSContext* ctx, const char* format, ...) {        \
    va_list args;                                                     \
    va_start(args, format);                                           \
    const script_value result = raise_error_va(ctx, kind, format, args); \
    va_end(args);                                                     \
    return result;                                                    \
  }

VJS_RAISE_KIND(raise_range_error, error_range)
VJS_RAISE_KIND(raise_type_error, error_type)
VJS_RAISE_KIND(raise_internal_error, error_internal)
#undef VJS_RAISE_KIND

script_value raise_out_of_memory(JSContext* ctx) {
  JSRuntime* rt = ctx->rt;
  // Making the message may itself run out of memory and come back here; the flag then ends the
  // recursion, and the outer call clears it so that later failures raise again.
  if (!rt->in_out_of_memory) {
    rt->in_out_of_memory = 1;
    raise_internal_error(ctx, "out of memory");
    rt->in_out_of_memory = 0;
  }
  return value_exception;
}

script_value raise_unsupported_operation(JSContext* ctx) { return raise_type_error(ctx, "unsupported operation"); }

}  // namespace vjs
