#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/list.h"
#include "jsengine/runtime/value.h"

// Compiled functions and module records, as far as the runtime reads and
// frees them; the compiler fills them.
namespace vjs {

// One closure variable: captured from the parent's frame (`is_local`: slot
// `var_index` of the parent's locals, or arguments with `is_arg`), else entry
// `var_index` of the parent's own closure variables.
struct closure_var_def {
  atom name;  // counted
  uint16_t var_index;
  uint8_t is_local;
  uint8_t is_arg;
  // Binding traits, read when direct eval code inherits the binding.
  uint8_t is_const : 1;
  uint8_t is_lexical : 1;
  uint8_t kind : 4;
};

struct var_def {
  atom name;  // counted
  // Scope chain of locals (unused for arguments): the next variable visible
  // from this one, -1 at the function level, -2 at the end of the parameter
  // scope. Direct eval walks it from the calling scope.
  int scope_level;
  int scope_next;
  uint8_t is_const : 1;
  uint8_t is_lexical : 1;
  uint8_t kind : 4;
};

struct function_debug_info {
  atom file_name;  // counted
  // Eval and Function code: the script or module that made it, which its
  // import() calls resolve against (counted; 0: the code's own file).
  atom script_name;
  int first_line;
  uint8_t* line_table;
  int line_table_length;
  char* source;  // the function's source text (Function.prototype.toString), may be null
  int source_length;
};

// Mode byte bits (the same bits as a frame's flags). `mode_field_initializer`:
// the code's this-scope is a class field initialiser, where `arguments` is
// refused (direct eval reads it from the caller).
enum function_mode : uint8_t { mode_strict = 1u << 0, mode_math = 1u << 2, mode_field_initializer = 1u << 3 };
// Kind byte: bit 0 constructor with a "prototype", bit 2 derived class
// constructor, bits 4-5 the function kind.
enum function_kind_bits : uint8_t { kind_has_prototype = 1u << 0, kind_derived_class = 1u << 2 };
enum function_kind : uint8_t { function_ordinary = 0, function_generator = 1, function_async = 2,
                               function_async_generator = 3 };

struct JSFunctionBytecode {
  gc_header header;  // kind 1
  uint8_t mode;
  uint8_t kind;
  uint16_t declared_length;  // the function's "length"
  uint16_t stack_size;       // maximum value-stack depth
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

inline function_kind bytecode_function_kind(const JSFunctionBytecode* b) {
  return static_cast<function_kind>((b->kind >> 4) & 3);
}

// A requested module: its specifier as written, the attributes it was
// requested with (two requests are one when both agree), and the record once
// loaded.
struct module_request {
  atom name;  // counted
  atom type;  // counted; the "type" attribute, 0 without one
  atom unsupported_attribute;  // counted; the first attribute key no loader takes, 0 for none
  JSModuleDef* module;
};

// What a record holds: module code, or a JSON document as its default export.
enum module_type : uint8_t { module_type_script = 0, module_type_json = 1 };

// How far a linked record's evaluation got.
enum class module_evaluation : uint8_t { none, evaluating, evaluating_async, evaluated };

enum module_export_type : uint8_t { export_local = 0, export_indirect = 1 };

// `index`: for a local export the closure variable of the module function
// (-1 for a native module's export), for an indirect one the requested
// module. `variable` is set when the module is linked (local exports).
struct module_export_entry {
  int index;
  var_ref* variable;  // counted
  module_export_type type;
  atom local_name;   // counted; "*" for `export * as name from`
  atom export_name;  // counted
};

struct module_import_entry {
  int var_index;  // closure variable of the module function
  atom import_name;  // counted; "*" for a namespace import
  int request_index;
};

using module_init_func = int (*)(JSContext* ctx, JSModuleDef* m);

// A module record (tag 10): what a module asks for, what it gives, and how
// far it got. Modules are freed only by `free_modules`.
struct JSModuleDef {
  int32_t ref_count;
  atom module_name;  // counted
  list_head link;    // in the context's loaded-module list
  module_request* requests;
  int request_count;
  int request_size;
  module_export_entry* exports;
  int export_count;
  int export_size;
  int* star_exports;  // requested-module indexes
  int star_export_count;
  int star_export_size;
  module_import_entry* imports;
  int import_count;
  int import_size;
  script_value module_namespace;
  script_value function;  // the bytecode until functions are created, then the function object
  script_value eval_exception;
  script_value meta_object;
  module_init_func init_func;  // native and JSON modules only
  uint8_t resolved;
  uint8_t resolving;  // its requested modules are being loaded
  uint8_t functions_created;
  uint8_t instantiated;
  uint8_t eval_has_exception;
  uint8_t has_top_level_await;  // its function is async
  module_type type;
  module_evaluation evaluation;
  // Evaluation of a graph walks it depth first; a strongly connected part
  // (a cycle) completes together under its first record, its cycle root.
  int32_t dfs_index;
  int32_t dfs_ancestor_index;
  int32_t pending_async_dependencies;  // requested records still awaiting
  // 0 until the record waits for an await of its own or of a dependency,
  // then the order in which records started to wait; -1 once that wait ended.
  int64_t async_evaluation_order;
  JSModuleDef* cycle_root;
  JSModuleDef** async_parents;  // importers waiting for this record
  int async_parent_count;
  int async_parent_size;
  // The promise of an evaluation started at this record, with its settling
  // functions: undefined until one starts here.
  script_value top_level_promise;
  script_value top_level_resolve;
  script_value top_level_reject;
};

void free_module(JSContext* ctx, JSModuleDef* m);
void mark_module(JSRuntime* rt, JSModuleDef* m, mark_func mark);

// One activation of an async function (collected kind 4), defined with the
// generator machinery.
struct async_function_data;
void mark_async_function_data(JSRuntime* rt, async_function_data* s, mark_func mark);

}  // namespace vjs
