#pragma once

#include <cstdint>
#include <cstring>

#include "jsengine/compiler/function_def.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/compiler/parse_state.h"

// Shared helpers of the compiler passes (parser, variable resolution, label
// resolution, function creation). Not part of the engine's public interface.
namespace vjs {

constexpr int max_local_vars = 65536;
constexpr int max_call_arguments = 65534;
constexpr int max_array_stack_elements = 32;

// Declaration types of `define_variable`.
enum declaration_type : int {
  decl_with = 0,
  decl_let = 1,
  decl_const = 2,
  decl_function = 3,
  decl_new_function = 4,
  decl_catch = 5,
  decl_var = 6,
  // The function-level var a sloppy block function also gets (web-legacy
  // semantics); skipped when a lexical declaration would clash with it.
  decl_block_function_var = 7,
};

// Expression flags passed down the levels.
enum parse_flags : int {
  parse_in_allowed = 1,
  parse_call_allowed = 2,
  parse_arrow_allowed = 4,
  parse_exponent_state = 8,
  parse_after_unary = 16,
  parse_object_call_allowed = 32,
};

// Put modes of `put_lvalue`.
enum put_mode : int {
  put_nokeep = 0,
  put_keep_top = 1,  // keep the value (no reference below it)
  put_keep_below = 2,
  put_keep_second = 3,
  put_nokeep_depth = 4,
  put_nokeep_bottom = 5,
};

inline void put_u16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
inline void put_u32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline uint16_t get_u16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline uint32_t get_u32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline int32_t get_i32(const uint8_t* p) { return static_cast<int32_t>(get_u32(p)); }

// Record creation and release.
function_def* create_function_def(JSContext* ctx, function_def* parent, bool is_eval, bool is_func_expr,
                                  const char* file_name, int line);
void free_function_def(JSContext* ctx, function_def* fd);
// Releases the atom an instruction at `pos` holds in its operands, if any;
// `phase` tells how to read its opcode byte.
void release_instruction_atoms(JSContext* ctx, const uint8_t* code, int pos, code_phase phase);

// Emission.
void emit_u8(parse_state* s, uint8_t v);
void emit_u16(parse_state* s, uint16_t v);
void emit_u32(parse_state* s, uint32_t v);
void emit_op(parse_state* s, uint8_t op);
void emit_atom(parse_state* s, atom name);
int new_label(parse_state* s);
int new_label_fd(function_def* fd, int label);
int emit_label(parse_state* s, int label);
int emit_jump(parse_state* s, uint8_t op, int label);
void update_label(function_def* fd, int label, int delta);
bool code_is_live(function_def* fd);
int last_opcode(function_def* fd);
int add_constant(JSContext* ctx, function_def* fd, script_value v);
int emit_push_constant(parse_state* s, script_value v, bool as_name);
void emit_scoped(parse_state* s, uint8_t op, atom name, int scope);

// Scopes and names.
int push_scope(parse_state* s);
void pop_scope(parse_state* s);
void emit_scope_leaves(parse_state* s, int scope, int scope_stop);
int add_variable(JSContext* ctx, function_def* fd, atom name);
int add_scope_variable(JSContext* ctx, function_def* fd, atom name, int kind);
int add_argument(JSContext* ctx, function_def* fd, atom name);
int add_function_name_variable(JSContext* ctx, function_def* fd, atom name);
int add_arguments_variable(JSContext* ctx, function_def* fd);
int add_arguments_binding_of_parameters(JSContext* ctx, function_def* fd);
hoisted_def* add_hoisted_def(JSContext* ctx, function_def* fd, atom name);
int find_argument(function_def* fd, atom name);
int find_variable(function_def* fd, atom name);
hoisted_def* find_hoisted_def(function_def* fd, atom name);
hoisted_def* find_lexical_def(function_def* fd, atom name);
// Whether a lexical declaration outside the current block keeps a sloppy
// block function from getting its function-level var.
bool block_function_var_clashes(function_def* fd, atom name);
// Records a block function's copy into its var binding, starting here (the
// caller sets its end and hoisted index); null when out of memory.
block_function_copy* add_block_function_copy(JSContext* ctx, function_def* fd, atom name);
// A lexical declaration of `name` in the current scope: drops the block
// function copies it takes the name from.
void drop_block_function_copies(JSContext* ctx, function_def* fd, atom name);
int define_variable(parse_state* s, function_def* fd, atom name, int type);
int add_private_member(JSContext* ctx, function_def* fd, atom name, int kind);
void set_last_function_name(parse_state* s, atom name);
void set_last_function_name_computed(parse_state* s);
int check_declared_name(parse_state* s, atom name, int decl_token);
int get_prev_opcode(function_def* fd);

// The parser.
int parse_program(parse_state* s);
int parse_directives(parse_state* s);
int parse_expression(parse_state* s);
int parse_assignment(parse_state* s, int flags);
int parse_unary(parse_state* s, int flags);
int parse_postfix(parse_state* s, int flags);
int parse_statement(parse_state* s, int flags);
int parse_block(parse_state* s);
int parse_template(parse_state* s, bool tagged, int* argc);
// A JSX element from its `<` (the current token); its value is left on the
// stack. At depth 0 the token after the element is read.
int parse_jsx_element(parse_state* s, int depth);
// `@` string-literal: the translated text as a constant.
int parse_translatable_string(parse_state* s);
int parse_property_name(parse_state* s, atom* name, bool allow_method, bool allow_shorthand, bool allow_private);
int parse_object_literal(parse_state* s);
int parse_array_literal(parse_state* s);
// `export_flag`: 0 none, 1 an exported declaration, 2 the default export
// (which may be anonymous).
int parse_class(parse_state* s, bool is_expression, int export_flag);
// `var`, `let` or `const` declarations after the keyword.
int parse_var_declarations(parse_state* s, int flags, int decl_token, bool export_flag);
int parse_destructuring(parse_state* s, int decl_token, bool is_parameter, bool has_value, int has_rest,
                        bool allow_initializer);
int parse_function_definition(parse_state* s, int func_type, int func_kind, atom name, const uint8_t* source_start,
                              int source_line, int export_flag, function_def** out);
int get_lvalue(parse_state* s, int* opcode, int* scope, atom* name, int* label, int* depth, bool keep, int tok);
void put_lvalue(parse_state* s, int opcode, int scope, atom name, int label, int mode, bool is_let);
// Where a return is compiled: a return statement stands on a clean stack; a
// yield resumed by return() may have expression temporaries above its blocks.
enum class return_site : uint8_t { statement, yield };
int emit_return(parse_state* s, bool has_value, return_site site = return_site::statement);
// After a block pushed its try handler or iterator: lets returns from yields
// find the block's stack height (generators only).
void mark_block_handler(parse_state* s, block_env* be);
int emit_class_fields_call(parse_state* s);
int check_parameter_names(parse_state* s, function_def* fd);
bool is_reserved_name(parse_state* s, atom name);

// Back end.
int resolve_variables(JSContext* ctx, function_def* fd);
// A non-strict function that calls eval directly gets the objects that hold
// the variables the eval code declares; before any function is resolved.
int prepare_eval_variable_objects(JSContext* ctx, function_def* fd);
int resolve_labels(JSContext* ctx, function_def* fd);
int compute_stack_size(JSContext* ctx, function_def* fd, int* stack_size);
// The stack-size walk over final code. `check` (may be null) sees each
// reachable instruction with the stack height before it; -1 stops the walk
// (the check raised).
using stack_height_check = int (*)(void* opaque, int pos, int height);
int compute_code_stack_size(JSContext* ctx, const uint8_t* code, int length, int* stack_size,
                            stack_height_check check, void* opaque);
int add_closure_var(JSContext* ctx, function_def* fd, bool is_local, bool is_arg, int var_index, atom name,
                    bool is_const, bool is_lexical, int kind);
script_value create_function(JSContext* ctx, function_def* fd);

// Disassembly of parser output or final code, one instruction a line.
struct byte_buffer;
void disassemble(JSContext* ctx, byte_buffer* out, const uint8_t* code, int length, code_phase phase,
                 const script_value* cpool);

}  // namespace vjs
