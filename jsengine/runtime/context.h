#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/value.h"

// A context: one realm with its own global object and built-ins. A runtime has
// any number of them; a context is a collected record counted by its users
// (native functions keep their realm counted).
namespace vjs {

enum native_error_kind : int {
  error_eval = 0,
  error_range = 1,
  error_reference = 2,
  error_syntax = 3,
  error_type = 4,
  error_uri = 5,
  error_internal = 6,
  error_aggregate = 7,
  error_assertion = 8,
  native_error_count = 9,
};

constexpr int default_bigfloat_precision = 113;
constexpr uint32_t default_bigfloat_flags = 456;

using compile_regexp_func = script_value (*)(JSContext* ctx, script_value pattern, script_value flags);
using eval_func = script_value (*)(JSContext* ctx, script_value this_value, const char* source, size_t length,
                                   const char* file_name, int flags, int scope_index);
using context_free_hook = void (*)(JSRuntime* rt, JSContext* ctx);
// Called by the line-marker and debugger-statement instructions of functions
// with debug information: kind 0 a line, 1 a debugger statement.
using debugger_hook_func = void (*)(JSContext* ctx, atom file_name, int line, const uint8_t* pc, int kind);

struct JSContext {
  gc_header header;  // kind 5
  JSRuntime* rt;
  list_head runtime_link;

  JSShape* array_shape;
  script_value* class_prototypes;  // one per class id

  script_value function_prototype;
  script_value function_constructor;
  script_value array_constructor;
  script_value regexp_constructor;
  script_value promise_constructor;

  script_value native_error_prototypes[native_error_count];

  script_value iterator_prototype;
  script_value iterator_constructor;
  script_value async_iterator_prototype;
  script_value array_values_function;
  script_value throw_type_error_function;
  script_value eval_function;
  script_value global_object;
  script_value global_lexical_object;
  // Raised when the error describing a failure cannot itself be allocated.
  script_value out_of_memory_error;

  uint64_t random_state;  // never 0
  bignum_context* big_number_context;
  struct {
    int64_t precision;
    uint32_t flags;
    uint32_t status;
  } bigfloat_environment;
  uint8_t big_number_extension;
  uint8_t operator_overloading;
  int32_t interrupt_counter;

  list_head loaded_modules;
  // Records that started waiting on a top-level await so far: the order in
  // which waiting records run once their dependencies are done.
  int64_t module_async_evaluation_count;

  compile_regexp_func compile_regexp;
  eval_func eval_hook;

  void* host_opaque;
  context_free_hook free_hook;
  debugger_hook_func debugger_hook;
  // Compiled code keeps its line markers, where `debugger_hook` is called.
  bool keep_line_markers;
  // Binary images read (`read_object`) and their summed size in bytes.
  uint64_t binary_objects_read;
  uint64_t binary_bytes_read;
};

// A context with only the base objects; null on failure.
[[nodiscard]] JSContext* create_bare_context(JSRuntime* rt);
// A context with the built-ins; null on failure.
[[nodiscard]] JSContext* create_context(JSRuntime* rt);
JSContext* retain_context(JSContext* ctx);
// Drops one reference; the last one frees the context and its roots.
void release_context(JSContext* ctx);

// Stores `proto` (taking over the caller's reference) and releases the old one.
void set_class_prototype(JSContext* ctx, uint32_t class_id, script_value proto);
script_value get_class_prototype(JSContext* ctx, uint32_t class_id);
script_value class_name_value(JSContext* ctx, uint32_t class_id);
script_value get_global_object(JSContext* ctx);

bool is_strict_mode(JSContext* ctx);
bool is_math_mode(JSContext* ctx);

// Stores `v` in `*slot` and releases the old value.
void replace_value(JSContext* ctx, script_value* slot, script_value v);

enum class module_selection { all = 0, unresolved = 1, unevaluated = 2 };
void free_modules(JSContext* ctx, module_selection which);

// The collector's view of a context: every value it keeps.
void mark_context(JSRuntime* rt, JSContext* ctx, mark_func mark);

}  // namespace vjs
