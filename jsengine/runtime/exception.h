#pragma once

#include <cstdarg>
#include <cstdint>

#include "jsengine/runtime/context.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Raising errors: a failing operation stores the exception in the runtime and
// returns the exception marker (or -1). Errors are class-3 objects with a
// "message" and, made outside script code, a "stack" text.
namespace vjs {

constexpr int error_message_size = 256;
constexpr int32_t interrupt_counter_reset = 10000;

// Flags of the write and define operations, above the six property flags.
enum property_operation_flags : int {
  flag_has_configurable = 0x100,
  flag_has_writable = 0x200,
  flag_has_enumerable = 0x400,
  flag_has_get = 0x800,
  flag_has_set = 0x1000,
  flag_has_value = 0x2000,
  flag_throw = 0x4000,
  flag_throw_strict = 0x8000,
  flag_no_add = 0x10000,
  flag_no_exotic = 0x20000,
};

// Releases any pending exception and stores `v` (consumed).
script_value raise_value(JSContext* ctx, script_value v);
// The pending exception; the runtime keeps null.
script_value take_exception(JSContext* ctx);
bool has_exception(JSContext* ctx);

script_value raise_error_kind(JSContext* ctx, native_error_kind kind, const char* format, va_list args,
                              bool add_backtrace);
script_value raise_error_va(JSContext* ctx, native_error_kind kind, const char* format, va_list args);
script_value raise_range_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
script_value raise_reference_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
script_value raise_syntax_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
script_value raise_type_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
script_value raise_internal_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
script_value raise_assertion_error(JSContext* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
// TypeError only when `flags` has throw, or throw-in-strict in strict code:
// -1 then, else 0.
int raise_type_error_if(JSContext* ctx, int flags, const char* format, ...) __attribute__((format(printf, 3, 4)));
// "'%s' is read-only" under the same condition.
int raise_read_only_if(JSContext* ctx, int flags, atom name);
// `format` holds one %s, filled with the atom's text.
script_value raise_type_error_atom(JSContext* ctx, atom name, const char* format);
script_value raise_syntax_error_atom(JSContext* ctx, atom name, const char* format);
script_value raise_not_an_object(JSContext* ctx);
// InternalError "out of memory"; an allocation failure while raising it
// raises nothing more.
script_value raise_out_of_memory(JSContext* ctx);
// Makes the error `raise_out_of_memory` falls back on when no new error can
// be allocated. 0 or -1.
[[nodiscard]] int prepare_out_of_memory_error(JSContext* ctx);
script_value raise_class_mismatch(JSContext* ctx, uint32_t class_id);
script_value raise_not_defined(JSContext* ctx, atom name);
// Atom 0 prints "lexical variable".
script_value raise_uninitialized_error(JSContext* ctx, atom name);
script_value raise_var_ref_uninitialized(JSContext* ctx, JSFunctionBytecode* b, int index, bool is_closure_var);
script_value raise_unsupported_operation(JSContext* ctx);
// InternalError "stack overflow".
script_value raise_stack_overflow(JSContext* ctx);
// 0, or -1 after "stack overflow" when `extra` more bytes of native stack
// would pass the runtime's limit. Every recursive path of the engine checks.
[[nodiscard]] int check_stack_overflow(JSContext* ctx, size_t extra);

enum backtrace_flags : int { backtrace_skip_first = 1, backtrace_no_frames_with_file = 2 };
// Adds "stack" (and "fileName", "lineNumber" when `file_name` is given).
void build_backtrace(JSContext* ctx, script_value error, const char* file_name, int line, int flags);
// The source line of position `pc`, or -1 without debug information.
int find_line_number(const JSFunctionBytecode* b, uint32_t pc);
script_value function_name_value(JSContext* ctx, script_value function);
// UTF-8 name, released with `release_cstring`; null when there is none.
const char* function_name_cstring(JSContext* ctx, script_value function);
bool error_lacks_stack(JSContext* ctx, script_value v);
bool is_error(script_value v);
bool is_uncatchable_error(script_value v);
void set_uncatchable_error(script_value v, bool on);

[[nodiscard]] int write_uleb128(byte_buffer* b, uint32_t v);
// Bytes used, or -1 (more than 5 bytes or the end reached) with 0 stored.
int read_uleb128(uint32_t* out, const uint8_t* p, const uint8_t* end);
int read_sleb128(int32_t* out, const uint8_t* p, const uint8_t* end);

// 0, or -1 after an uncatchable InternalError "interrupted".
[[nodiscard]] int check_interrupt(JSContext* ctx);
[[nodiscard]] inline int poll_interrupt(JSContext* ctx) {
  if (--ctx->interrupt_counter <= 0) return check_interrupt(ctx);
  return 0;
}

}  // namespace vjs
