#pragma once

#include <cstdint>

#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/value.h"

// The compile-time record of one function (or class field initialiser, eval
// or module body) as the parser fills it and the back-end passes consume it.
namespace vjs {

enum js_mode_bits : uint8_t { js_mode_strict = 1, js_mode_strip = 2, js_mode_math = 4 };

enum parse_function_kind : uint8_t { func_normal = 0, func_generator = 1, func_async = 2, func_async_generator = 3 };

// What is being parsed (the function-definition kinds).
enum parse_function_type : uint8_t {
  func_statement = 0,
  func_block_statement = 1,
  func_expression = 2,
  func_arrow = 3,
  func_getter = 4,
  func_setter = 5,
  func_method = 6,
  func_class_constructor = 7,
  func_derived_class_constructor = 8,
  func_class_fields_init = 9,
};

enum eval_type : uint8_t { eval_global = 0, eval_module = 1, eval_direct = 2, eval_indirect = 3 };

enum var_kind : uint8_t {
  var_normal = 0,
  var_function_decl = 1,
  var_new_function_decl = 2,
  var_catch = 3,
  var_function_name = 4,
  var_private_field = 5,
  var_private_method = 6,
  var_private_getter = 7,
  var_private_setter = 8,
  var_private_getter_setter = 9,
};

struct compile_var_def {
  atom name;
  int scope_level;
  int scope_next;  // next variable of the same scope chain; -1 ends, -2 ends the parameter scope
  uint8_t is_const : 1;
  uint8_t is_lexical : 1;
  uint8_t is_captured : 1;
  uint8_t kind : 4;
  uint8_t is_static_member : 1;  // a private name declared by a static member
  int func_pool_index;  // constant-pool index of a hoisted function, -1 when none
};

struct scope_def {
  int parent;
  int first;
};

struct hoisted_def {
  atom name;
  int closure_index;
  uint8_t is_lexical : 1;
  uint8_t is_const : 1;
  uint8_t force_init : 1;
  int scope_level;
  int func_pool_index;  // -1 when the declaration is no function
};

// A sloppy block function's copy into its var binding (`code_start` to
// `code_end` in the parser's code). A later lexical declaration of the name
// in an enclosing scope drops the copy and, at global level, the var
// (`hoisted_index`, else -1).
struct block_function_copy {
  atom name;  // not counted: the copy's instructions hold it
  int parent_scope;
  int code_start;
  int code_end;
  int hoisted_index;
};

struct label_relocation;

struct label_slot {
  int ref_count;
  int pos;   // in the parser's code
  int pos2;  // in the variable-resolved code
  int addr;  // in the final code
  label_relocation* first_relocation;
};

// One closure variable of a function.
struct compile_closure_var {
  uint8_t is_local : 1;
  uint8_t is_arg : 1;
  uint8_t is_const : 1;
  uint8_t is_lexical : 1;
  uint8_t kind : 4;
  uint16_t var_index;
  atom name;
};

// A break/continue target.
struct block_env {
  block_env* prev;
  atom label_name;
  int label_break;
  int label_continue;
  int drop_count;
  int label_finally;
  int scope_level;
  bool has_iterator;
  // In generators, a label right after the block pushed its try handler or
  // iterator (-1 elsewhere): a return from a yield drops the expression
  // temporaries above it.
  int label_handler;
  // A label whose statement is another labelled statement: its name also
  // names the loop at the end of the chain (`a: b: while (1) continue a;`).
  bool labels_next_statement;
};

struct function_def {
  JSContext* ctx;
  function_def* parent;
  int parent_cpool_index;
  int parent_scope_level;
  list_head child_list;
  list_head link;

  bool is_eval;
  uint8_t eval_type;
  bool is_global_var;  // declarations go to the global object
  bool is_func_expr;
  bool has_home_object;
  bool has_prototype;
  bool has_simple_parameter_list;
  bool has_parameter_expressions;
  bool has_use_strict;
  bool has_eval_call;
  bool has_arguments_binding;
  bool has_this_binding;
  bool new_target_allowed;
  bool super_call_allowed;
  bool super_allowed;
  bool arguments_allowed;
  // Direct eval code called from the parameter list of a function that has
  // its own `arguments`: it may not declare a var of that name.
  bool eval_in_parameters;
  bool is_derived_class_constructor;
  bool in_function_body;
  bool in_static_block;  // parsing a class static block (no return; await reserved)
  bool backtrace_barrier;
  bool has_await;  // the body awaits: module code then compiles as an async function
  uint8_t func_kind;
  uint8_t func_type;
  uint8_t js_mode;
  atom func_name;

  compile_var_def* vars;
  int var_size;
  int var_count;
  compile_var_def* args;
  int arg_size;
  int arg_count;
  int defined_arg_count;
  int var_object_idx;
  int arg_var_object_idx;
  int arguments_var_idx;
  int arguments_arg_idx;
  int func_var_idx;
  int eval_ret_idx;
  int this_var_idx;
  int new_target_var_idx;
  int this_active_func_var_idx;
  int home_object_var_idx;
  bool need_home_object;

  int scope_level;
  int scope_first;
  int scope_size;
  int scope_count;
  scope_def* scopes;
  scope_def def_scope_array[4];
  int body_scope;

  int global_var_count;
  int global_var_size;
  hoisted_def* global_vars;

  int block_function_copy_count;
  int block_function_copy_size;
  block_function_copy* block_function_copies;

  byte_buffer byte_code;
  int last_opcode_pos;
  int last_opcode_line_num;
  bool use_short_opcodes;

  label_slot* label_slots;
  int label_size;
  int label_count;
  block_env* top_break;

  script_value* cpool;
  int cpool_count;
  int cpool_size;

  int closure_var_count;
  int closure_var_size;
  compile_closure_var* closure_var;

  int jump_size;
  int jump_count;
  void* jump_slots;

  // Line table pairs and markers counted by variable resolution.
  int line_number_size;
  int line_number_count;
  int line_number_last;
  int line_number_last_pc;
  void* line_number_slots;

  atom file_name;
  atom script_name;  // counted: see function_debug_info::script_name
  int line_num;
  byte_buffer pc2line;

  char* source;
  int source_len;

  JSModuleDef* module;
};

bool function_is_strict(const function_def* fd);

}  // namespace vjs
