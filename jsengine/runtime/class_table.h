#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/value.h"

// Classes give objects their finalizers, mark handlers, call behaviour and
// exotic behaviour. Built-in classes have ids 1-62; host classes get theirs
// from 63 on.
namespace vjs {

enum class_id : uint16_t {
  class_none = 0,
  class_object = 1,
  class_array = 2,
  class_error = 3,
  class_number = 4,
  class_string = 5,
  class_boolean = 6,
  class_symbol = 7,
  class_arguments = 8,
  class_mapped_arguments = 9,
  class_date = 10,
  class_module_ns = 11,
  class_c_function = 12,
  class_bytecode_function = 13,
  class_bound_function = 14,
  class_c_function_data = 15,
  class_generator_function = 16,
  class_for_in_iterator = 17,
  class_regexp = 18,
  class_array_buffer = 19,
  class_shared_array_buffer = 20,
  class_uint8c_array = 21,
  class_int8_array = 22,
  class_uint8_array = 23,
  class_int16_array = 24,
  class_uint16_array = 25,
  class_int32_array = 26,
  class_uint32_array = 27,
  class_big_int64_array = 28,
  class_big_uint64_array = 29,
  class_float32_array = 30,
  class_float64_array = 31,
  class_float16_array = 32,
  class_dataview = 33,
  class_big_int = 34,
  class_big_float = 35,
  class_big_float_env = 36,
  class_big_decimal = 37,
  class_operator_set = 38,
  class_map = 39,
  class_set = 40,
  class_weakmap = 41,
  class_weakset = 42,
  class_map_iterator = 43,
  class_set_iterator = 44,
  class_array_iterator = 45,
  class_string_iterator = 46,
  class_regexp_string_iterator = 47,
  class_generator = 48,
  class_proxy = 49,
  class_promise = 50,
  class_promise_resolve_function = 51,
  class_promise_reject_function = 52,
  class_async_function = 53,
  class_async_function_resolve = 54,
  class_async_function_reject = 55,
  class_async_from_sync_iterator = 56,
  class_async_generator_function = 57,
  class_async_generator = 58,
  class_iterator_helper = 59,
  class_iterator_wrap = 60,
  class_weak_ref = 61,
  class_finalization_registry = 62,
  first_host_class_id = 63,
};

constexpr int runtime_class_count = 48;  // classes registered with the runtime
constexpr uint32_t max_class_id = 0xFFFF;

struct property_descriptor;
struct property_enum;

using class_finalizer = void (*)(JSRuntime* rt, script_value object);
using class_gc_mark = void (*)(JSRuntime* rt, script_value object, mark_func mark);
using class_call = script_value (*)(JSContext* ctx, script_value function, script_value this_value, int argc,
                                    script_value* argv, int flags);

// Optional exotic handlers. A has-property or define-own-property handler
// may answer `exotic_continue` to ask for the ordinary behaviour.
struct exotic_methods {
  int (*get_own_property)(JSContext* ctx, property_descriptor* desc, script_value object, atom prop);
  int (*get_own_property_names)(JSContext* ctx, property_enum** table, uint32_t* length, script_value object);
  int (*delete_property)(JSContext* ctx, script_value object, atom prop);
  int (*define_own_property)(JSContext* ctx, script_value object, atom prop, script_value value,
                             script_value getter, script_value setter, int flags);
  int (*has_property)(JSContext* ctx, script_value object, atom prop);
  script_value (*get_property)(JSContext* ctx, script_value object, atom prop, script_value receiver);
  int (*set_property)(JSContext* ctx, script_value object, atom prop, script_value value, script_value receiver,
                      int flags);
};
constexpr int exotic_continue = 12345;

struct class_entry {
  uint32_t class_id;  // 0 = free entry
  atom class_name;    // counted
  class_finalizer finalizer;
  class_gc_mark gc_mark;
  class_call call;
  const exotic_methods* exotic;
};

struct class_def {
  const char* class_name;  // ASCII
  class_finalizer finalizer;
  class_gc_mark gc_mark;
  class_call call;
  const exotic_methods* exotic;
};

// A row of the runtime's built-in class table.
struct builtin_class_row {
  atom class_name;
  class_finalizer finalizer;
  class_gc_mark gc_mark;
};

// Rows for classes 1-48, in id order. A row without a name is for a class
// whose name is not among the built-in atoms: `register_classes` skips it and
// `register_named_builtin_classes` registers it by its text.
const builtin_class_row* builtin_class_rows();
[[nodiscard]] int register_named_builtin_classes(JSRuntime* rt);

// Gives `*id` the next process-wide host class id when it holds 0.
uint32_t reserve_class_id(uint32_t* id);
[[nodiscard]] int register_class(JSRuntime* rt, uint32_t id, const class_def& def);
[[nodiscard]] int create_class_entry(JSRuntime* rt, uint32_t id, const class_def& def, atom name);
[[nodiscard]] int register_classes(JSRuntime* rt, const builtin_class_row* rows, uint32_t first_id, int count);
bool is_class_registered(JSRuntime* rt, uint32_t id);
// Releases every class name and frees the table.
void free_class_table(JSRuntime* rt);

}  // namespace vjs
