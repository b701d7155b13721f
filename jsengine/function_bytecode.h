#pragma once

#include <cstdint>

#include "jsengine/forward.h"
#include "jsengine/gc.h"
#include "jsengine/list.h"
#include "jsengine/value.h"

// Compiled functions and module records, as far as the runtime reads and
// frees them; the compiler fills them.
namespace vjs {

struct closure_var_def {
  atom name;  // counted
  uint16_t var_index;
  uint8_t is_local;
  uint8_t is_arg;
};

struct var_def {
  atom name;  // counted
};

struct function_debug_info {
  atom file_name;  // counted
  int first_line;
  uint8_t* line_table;
  int line_table_length;
};

struct JSFunctionBytecode {
  gc_header header;  // kind 1
  uint8_t has_debug;
  uint8_t backtrace_barrier;
  uint8_t need_home_object;
  atom function_name;  // counted
  uint8_t* byte_code;
  int byte_code_length;
  var_def* vardefs;  // arguments first, then locals
  uint16_t arg_count;
  uint16_t var_count;
  closure_var_def* closure_vars;
  int closure_var_count;
  script_value* cpool;  // each counted
  int cpool_count;
  JSContext* realm;  // counted
  function_debug_info debug;
};

// Frees a function-bytecode record: its constants, name tables, debug data
// and realm. During cycle removal a record still counted waits in the
// zero-count list.
void free_function_bytecode(JSRuntime* rt, JSFunctionBytecode* b);
void mark_function_bytecode(JSRuntime* rt, JSFunctionBytecode* b, mark_func mark);

// A module record (tag 10). Modules are freed only by `free_modules`.
struct JSModuleDef {
  int32_t ref_count;
  atom module_name;  // counted
  list_head link;    // in the context's loaded-module list
  uint8_t resolved;
  uint8_t evaluated;
  script_value module_namespace;
  script_value function;
  script_value eval_exception;
};

void free_module(JSContext* ctx, JSModuleDef* m);
void mark_module(JSRuntime* rt, JSModuleDef* m, mark_func mark);

// The state of a suspended async function (collected kind 4).
struct async_function_state {
  gc_header header;
  uint8_t is_active;
  script_value resolving_functions[2];
  script_value* frame_values;  // the suspended frame's arguments, locals and stack
  int frame_value_count;
};

void mark_async_function_state(JSRuntime* rt, async_function_state* s, mark_func mark);

}  // namespace vjs
