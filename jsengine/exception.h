#pragma once

#include <cstdarg>

#include "jsengine/context.h"
#include "jsengine/forward.h"
#include "jsengine/value.h"

// Raising errors: a failing operation stores the exception in the runtime and
// returns the exception marker (or -1).
namespace vjs {

constexpr int error_message_size = 256;

// Releases any pending exception and stores `v` (consumed).
script_value raise_value(JSContext* ctx, script_value v);
// The pending exception; the runtime keeps null.
script_value take_exception(JSContext* ctx);
bool has_exception(JSContext* ctx);

script_value raise_error_kind(JSContext* ctx, native_error_kind kind, const char* format, va_list args,
                              bool add_backtrace);
script_value raise_error_va(JSContext* ctx, native_error_kind kind, const char* format, va_list args);
script_value raise_range_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
script_value raise_type_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
script_value raise_internal_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// InternalError "out of memory"; an allocation failure while raising it
// raises nothing more.
script_value raise_out_of_memory(JSContext* ctx);
script_value raise_unsupported_operation(JSContext* ctx);

}  // namespace vjs
