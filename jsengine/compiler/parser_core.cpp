// Function records, code emission, scopes and declarations of the parser.
#include <cstdio>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// Grows `*array` (of `*size` items of `item_size` bytes) to hold `needed`.
template <typename T>
int grow_array(JSContext* ctx, T** array, int* size, int needed) {
  // Growth adds half the old size plus eight: from empty the array goes to 8, 20, then 38 items,
  // unless `needed` is larger. The items may move, so a pointer into the array must not be kept
  // across a call that can grow it; indexes stay valid.
  if (needed <= *size) return 0;
  int new_size = *size * 3 / 2 + 8;
  if (new_size < needed) new_size = needed;
  T* grown = static_cast<T*>(ctx_realloc(ctx, *array, sizeof(T) * static_cast<size_t>(new_size)));
  // `*array` and `*size` keep their old values on failure, so the record still describes what it
  // owns and can be freed normally.
  if (!grown) return -1;
  *array = grown;
  *size = new_size;
  return 0;
}

}  // namespace

bool function_is_strict(const function_def* fd) { return fd && (fd->js_mode & js_mode_strict); }

// The record starts zeroed, so only the fields whose empty value is not zero are set here. Index
// fields get -1 because 0 is a valid variable, constant or code position.
function_def* create_function_def(JSContext* ctx, function_def* parent, bool is_eval, bool is_func_expr,
                                  const char* file_name, int line) {
  auto* fd = static_cast<function_def*>(ctx_alloc_zeroed(ctx, sizeof(function_def)));
  if (!fd) return nullptr;
  fd->ctx = ctx;
  init_list_head(&fd->child_list);
  fd->parent = parent;
  fd->parent_cpool_index = -1;
  if (parent) {
    // From here the parent owns the child: freeing the parent frees it too. The mode is copied, so
    // a later change to the parent's mode does not reach this record.
    list_add_tail(&fd->link, &parent->child_list);
    fd->js_mode = parent->js_mode;
    fd->parent_scope_level = parent->scope_level;
    fd->script_name = retain_atom(ctx, parent->script_name);
  }
  fd->is_eval = is_eval;
  fd->is_func_expr = is_func_expr;
  byte_buffer::init(&fd->byte_code, ctx->rt);
  fd->last_opcode_pos = -1;
  fd->func_name = 0;
  fd->var_object_idx = -1;
  fd->arg_var_object_idx = -1;
  fd->arguments_var_idx = -1;
  fd->arguments_arg_idx = -1;
  fd->func_var_idx = -1;
  fd->eval_ret_idx = -1;
  fd->this_var_idx = -1;
  fd->new_target_var_idx = -1;
  fd->this_active_func_var_idx = -1;
  fd->home_object_var_idx = -1;
  // Scope 0 is the function level and exists from the start, with no parent and no variables. The
  // first four scopes live inside the record itself, so a record must not be copied or moved in
  // memory while `scopes` points there.
  fd->scopes = fd->def_scope_array;
  fd->scope_size = 4;
  fd->scope_count = 1;
  fd->scopes[0].first = -1;
  fd->scopes[0].parent = -1;
  fd->scope_level = 0;
  fd->scope_first = -1;
  fd->body_scope = -1;
  fd->file_name = atom_from_cstring(ctx, file_name ? file_name : "");
  fd->line_num = line;
  fd->last_opcode_line_num = line;
  byte_buffer::init(&fd->pc2line, ctx->rt);
  return fd;
}

// In these formats the atom comes directly after the opcode byte, whatever other operands follow.
// `pos` must be the start of an instruction whose operands are complete.
void release_instruction_atoms(JSContext* ctx, const uint8_t* code, int pos, code_phase phase) {
  switch (opcode_info(code[pos], phase).format) {
    case operand_format::atom:
    case operand_format::atom_u8:
    case operand_format::atom_u16:
    case operand_format::atom_label_u8:
    case operand_format::atom_label_u16:
      release_atom(ctx, get_u32(code + pos + 1));
      break;
    default:
      break;
  }
}

namespace {

// Releases the atoms held by operands of a code buffer.
void release_code_atoms(JSContext* ctx, const uint8_t* code, int length, bool short_forms) {
  // Opcode sizes are looked up by phase. With the wrong phase the walk could step into the middle
  // of an operand and release a number that is no atom.
  const code_phase phase = short_forms ? code_phase::final_code : code_phase::parser_output;
  int pos = 0;
  while (pos < length) {
    const opcode_record& r = opcode_info(code[pos], phase);
    // After a failed append the last instruction may lack its operands.
    if (pos + r.size > length) break;
    release_instruction_atoms(ctx, code, pos, phase);
    pos += r.size;
  }
}

}  // namespace

// Frees the record with whatever it still owns, at any stage of the compilation. Code that moves a
// name or buffer out must clear the field first, as `create_function` does, or it would be
// released twice.
void free_function_def(JSContext* ctx, function_def* fd) {
  // The recursive call unlinks the child from this list, which is what moves the head forward and
  // ends the loop.
  while (fd->child_list.next != &fd->child_list) {
    function_def* child = VJS_LIST_ENTRY(fd->child_list.next, function_def, link);
    free_function_def(ctx, child);
  }
  // The atoms are found by reading the code, so this has to happen before the buffer is released.
  release_code_atoms(ctx, fd->byte_code.data, fd->byte_code.size, fd->use_short_opcodes);
  fd->byte_code.release();
  ctx_free(ctx, fd->jump_slots);
  for (int i = 0; i < fd->label_count; i++) {
    // Pending relocations are freed by label resolution.
  }
  ctx_free(ctx, fd->label_slots);
  ctx_free(ctx, fd->line_number_slots);
  for (int i = 0; i < fd->cpool_count; i++) release_value(ctx, fd->cpool[i]);
  ctx_free(ctx, fd->cpool);
  release_atom(ctx, fd->func_name);
  for (int i = 0; i < fd->var_count; i++) release_atom(ctx, fd->vars[i].name);
  ctx_free(ctx, fd->vars);
  for (int i = 0; i < fd->arg_count; i++) release_atom(ctx, fd->args[i].name);
  ctx_free(ctx, fd->args);
  for (int i = 0; i < fd->global_var_count; i++) release_atom(ctx, fd->global_vars[i].name);
  ctx_free(ctx, fd->global_vars);
  ctx_free(ctx, fd->block_function_copies);
  for (int i = 0; i < fd->closure_var_count; i++) release_atom(ctx, fd->closure_var[i].name);
  ctx_free(ctx, fd->closure_var);
  // The inline array is part of the record and is no allocation of its own.
  if (fd->scopes != fd->def_scope_array) ctx_free(ctx, fd->scopes);
  release_atom(ctx, fd->file_name);
  release_atom(ctx, fd->script_name);
  fd->pc2line.release();
  ctx_free(ctx, fd->source);
  // Block envs live on the parser's stack: after a parse error they are gone
  // already, so the list is dropped without being walked.
  fd->top_break = nullptr;
  if (fd->parent) list_del(&fd->link);
  ctx_free(ctx, fd);
}

// Emission --------------------------------------------------------------

void emit_u8(parse_state* s, uint8_t v) { (void)s->cur_func->byte_code.append_byte(v); }
// Operands are copied as the machine holds them in memory and packed without alignment.
void emit_u16(parse_state* s, uint16_t v) { (void)s->cur_func->byte_code.append(&v, 2); }
void emit_u32(parse_state* s, uint32_t v) { (void)s->cur_func->byte_code.append(&v, 4); }

// Starts an instruction, preceded by a five-byte line marker when the line has changed. With 10
// bytes of code and a new line, the marker fills bytes 10 to 14 and the opcode lands at 15.
// `last_opcode_pos` is taken after the marker, so looking back finds the instruction and not the
// marker.
void emit_op(parse_state* s, uint8_t op) {
  function_def* fd = s->cur_func;
  if (fd->last_opcode_line_num != s->last_line) {
    (void)fd->byte_code.append_byte(op_line_marker);
    const uint32_t line = static_cast<uint32_t>(s->last_line);
    (void)fd->byte_code.append(&line, 4);
    fd->last_opcode_line_num = s->last_line;
  }
  fd->last_opcode_pos = fd->byte_code.size;
  // Out of memory: no last instruction to look back at.
  if (fd->byte_code.append_byte(op) < 0) fd->last_opcode_pos = -1;
}

// The code owns one reference for the name it holds. If the append fails there is no operand for
// `release_code_atoms` to find, so the reference is given back here.
void emit_atom(parse_state* s, atom name) {
  const atom a = retain_atom(s->ctx, name);
  if (s->cur_func->byte_code.append(&a, 4) < 0) release_atom(s->ctx, a);
}

int new_label_fd(function_def* fd, int label) {
  // A label that already exists passes through unchanged; a negative one asks for a new label.
  if (label >= 0) return label;
  if (grow_array(fd->ctx, &fd->label_slots, &fd->label_size, fd->label_count + 1) < 0) {
    fd->byte_code.error = 1;  // the compilation fails with "out of memory"
    return -1;
  }
  label = fd->label_count++;
  label_slot* ls = &fd->label_slots[label];
  ls->ref_count = 0;
  ls->pos = -1;
  ls->pos2 = -1;
  ls->addr = -1;
  ls->first_relocation = nullptr;
  return label;
}

int new_label(parse_state* s) { return new_label_fd(s->cur_func, -1); }

// A label that could not be created (-1, out of memory) is left alone: the
// compilation fails on the code buffer's error.
void update_label(function_def* fd, int label, int delta) {
  if (label >= 0) fd->label_slots[label].ref_count += delta;
}

// Places the label here and returns the offset of its four-byte operand, while `pos` is the offset
// after the instruction. With 20 bytes of code and no line marker, the opcode is at 20, the result
// is 21 and `pos` is 25.
int emit_label(parse_state* s, int label) {
  if (label < 0) return -1;
  emit_op(s, op_label_mark);
  emit_u32(s, static_cast<uint32_t>(label));
  s->cur_func->label_slots[label].pos = s->cur_func->byte_code.size;
  return s->cur_func->byte_code.size - 4;
}

// Tells whether control can run past the last instruction. Having no known last instruction counts
// as live. `emit_label` makes the label mark the last instruction, so code after a label is live
// again even when a jump or return came before it.
bool code_is_live(function_def* fd) {
  if (fd->last_opcode_pos < 0) return true;
  switch (fd->byte_code.data[fd->last_opcode_pos]) {
    case op_tail_call_function:
    case op_tail_call_with_this:
    case op_return_value:
    case op_return_undefined:
    case op_async_function_end:
    case op_throw_value:
    case op_throw_error_kind:
    case op_jump:
    case op_return_from_finally:
      return false;
    default:
      return true;
  }
}

int emit_jump(parse_state* s, uint8_t op, int label) {
  function_def* fd = s->cur_func;
  // In dead code nothing is emitted and no reference is counted, even when the caller passed a
  // valid label. The -1 may be handed on to `emit_label` and `update_label`, which both ignore it.
  if (!code_is_live(fd)) return -1;
  if (label < 0) label = new_label(s);
  if (label < 0) return -1;  // out of memory: the code buffer carries the error
  emit_op(s, op);
  emit_u32(s, static_cast<uint32_t>(label));
  fd->label_slots[label].ref_count++;
  return label;
}

int last_opcode(function_def* fd) {
  // After a failed append the last instruction may lack its operands.
  if (fd->last_opcode_pos < 0 || fd->byte_code.error) return op_invalid_opcode;
  return fd->byte_code.data[fd->last_opcode_pos];
}

int get_prev_opcode(function_def* fd) { return last_opcode(fd); }

// Takes over the caller's reference to `v` in both outcomes: the pool holds it, or it is released
// on failure. A caller that keeps using the value must retain it first, as `emit_push_constant`
// does.
int add_constant(JSContext* ctx, function_def* fd, script_value v) {
  if (grow_array(ctx, &fd->cpool, &fd->cpool_size, fd->cpool_count + 1) < 0) {
    release_value(ctx, v);
    return -1;
  }
  fd->cpool[fd->cpool_count] = v;
  return fd->cpool_count++;
}

// Leaves the caller's reference to `v` alone. With `as_name` a string is pushed through its atom,
// without a pool slot; other values go to the constant pool.
int emit_push_constant(parse_state* s, script_value v, bool as_name) {
  if (as_name && value_is_string(v)) {
    const atom a = atom_from_string_value(s->ctx, static_cast<JSString*>(retain_string(value_string(v))));
    if (a == 0) return -1;
    // Integer atoms are not put into the instruction: the atom is given back and the string takes
    // the constant pool path below.
    if (!atom_is_int(a)) {
      emit_op(s, op_push_atom_string);
      emit_u32(s, a);  // the reference moves into the code
      return 0;
    }
    release_atom(s->ctx, a);
  }
  const int idx = add_constant(s->ctx, s->cur_func, retain_value(v));
  if (idx < 0) return -1;
  emit_op(s, op_push_constant);
  emit_u32(s, static_cast<uint32_t>(idx));
  return 0;
}

// Writes seven bytes besides a possible line marker: the opcode, the name in four and the scope in
// two. The name comes straight after the opcode, where `drop_block_function_copies` reads it back.
void emit_scoped(parse_state* s, uint8_t op, atom name, int scope) {
  emit_op(s, op);
  emit_atom(s, name);
  emit_u16(s, static_cast<uint16_t>(scope));
}

// Scopes ----------------------------------------------------------------

int push_scope(parse_state* s) {
  function_def* fd = s->cur_func;
  if (fd->scope_count >= fd->scope_size) {
    const int new_size = fd->scope_size * 2;
    scope_def* grown;
    // The inline array cannot be reallocated, so the first growth, from 4 to 8 scopes, copies it
    // to the heap. Later growths resize that block.
    if (fd->scopes == fd->def_scope_array) {
      grown = static_cast<scope_def*>(ctx_alloc(s->ctx, sizeof(scope_def) * static_cast<size_t>(new_size)));
      if (grown) memcpy(grown, fd->scopes, sizeof(scope_def) * static_cast<size_t>(fd->scope_count));
    } else {
      grown = static_cast<scope_def*>(ctx_realloc(s->ctx, fd->scopes, sizeof(scope_def) * static_cast<size_t>(new_size)));
    }
    // No scope has been opened at this point, so the caller must not match this failure with
    // `pop_scope`.
    if (!grown) return -1;
    fd->scopes = grown;
    fd->scope_size = new_size;
  }
  const int scope = fd->scope_count++;
  fd->scopes[scope].parent = fd->scope_level;
  // The new scope begins with the head of the enclosing chain. If that head is variable 3 and
  // variable 5 is then declared here, 5 links to 3 and becomes the new head, so one walk from the
  // inner scope also reaches the outer variables.
  fd->scopes[scope].first = fd->scope_first;
  emit_op(s, op_scope_enter);
  emit_u16(s, static_cast<uint16_t>(scope));
  fd->scope_level = scope;
  return scope;
}

namespace {

// Finds the chain head to go back to once an inner scope is closed. A scope with nothing in its
// chain defers to its parent.
int first_visible_variable(function_def* fd, int scope) {
  while (scope >= 0) {
    const int first = fd->scopes[scope].first;
    if (first != -1) return first;  // -2: end of the parameter scope
    scope = fd->scopes[scope].parent;
  }
  return -1;
}

}  // namespace

void pop_scope(parse_state* s) {
  function_def* fd = s->cur_func;
  const int scope = fd->scope_level;
  emit_op(s, op_scope_leave);
  emit_u16(s, static_cast<uint16_t>(scope));
  // The entry stays in `scopes` and `scope_count` is not lowered, so the number is not reused and
  // instructions already emitted still name the right scope.
  fd->scope_level = fd->scopes[scope].parent;
  fd->scope_first = first_visible_variable(fd, fd->scope_level);
}

// Emits the leaves from the inside out, without closing the scopes for the parser, which goes on
// in the same scope. With parents 5 to 3 to 1 and `scope_stop` 1, it leaves 5 and 3 but not 1. The
// comparison works because a parent's number is lower than its child's.
void emit_scope_leaves(parse_state* s, int scope, int scope_stop) {
  function_def* fd = s->cur_func;
  while (scope > scope_stop) {
    emit_op(s, op_scope_leave);
    emit_u16(s, static_cast<uint16_t>(scope));
    scope = fd->scopes[scope].parent;
  }
}

// Variables -------------------------------------------------------------

int add_variable(JSContext* ctx, function_def* fd, atom name) {
  if (fd->var_count >= max_local_vars) {
    raise_internal_error(ctx, "too many local variables");
    return -1;
  }
  if (grow_array(ctx, &fd->vars, &fd->var_size, fd->var_count + 1) < 0) return -1;
  compile_var_def* vd = &fd->vars[fd->var_count];
  // Grown memory is not cleared. The zeroed `scope_level` also makes this a function-level
  // variable until `add_scope_variable` or another caller says otherwise.
  memset(vd, 0, sizeof *vd);
  vd->name = retain_atom(ctx, name);
  vd->func_pool_index = -1;
  vd->scope_next = -1;
  return fd->var_count++;
}

int add_scope_variable(JSContext* ctx, function_def* fd, atom name, int kind) {
  const int idx = add_variable(ctx, fd, name);
  if (idx < 0) return -1;
  compile_var_def* vd = &fd->vars[idx];
  vd->kind = static_cast<uint8_t>(kind);
  vd->scope_level = fd->scope_level;
  // The variable goes to the head of the chain, so lookups meet the newest declaration first and
  // an inner name hides an outer one.
  vd->scope_next = fd->scope_first;
  fd->scopes[fd->scope_level].first = idx;
  fd->scope_first = idx;
  return idx;
}

// Does not look for duplicates: a repeated parameter name gets a position of its own, and
// `find_argument` then finds the last one.
int add_argument(JSContext* ctx, function_def* fd, atom name) {
  if (fd->arg_count >= max_local_vars) {
    raise_internal_error(ctx, "too many arguments");
    return -1;
  }
  if (grow_array(ctx, &fd->args, &fd->arg_size, fd->arg_count + 1) < 0) return -1;
  compile_var_def* vd = &fd->args[fd->arg_count];
  memset(vd, 0, sizeof *vd);
  vd->name = retain_atom(ctx, name);
  vd->func_pool_index = -1;
  vd->scope_next = -1;
  return fd->arg_count++;
}

int add_function_name_variable(JSContext* ctx, function_def* fd, atom name) {
  if (fd->func_var_idx < 0) {
    const int idx = add_variable(ctx, fd, name);
    if (idx < 0) return -1;
    fd->func_var_idx = idx;
    fd->vars[idx].kind = var_function_name;
    // Assigning to a function expression's own name is an error in strict code only, so the sloppy
    // binding is marked by its kind alone.
    if (fd->js_mode & js_mode_strict) fd->vars[idx].is_const = 1;
  }
  return fd->func_var_idx;
}

int add_arguments_variable(JSContext* ctx, function_def* fd) {
  // Later calls return the same variable. A `var arguments` declared earlier may already have
  // filled the index through `define_variable`.
  if (fd->arguments_var_idx < 0) {
    const int idx = add_variable(ctx, fd, atom_arguments);
    if (idx < 0) return -1;
    fd->arguments_var_idx = idx;
  }
  return fd->arguments_var_idx;
}

int add_arguments_binding_of_parameters(JSContext* ctx, function_def* fd) {
  // The parameter scope is scope 1.
  const int first = fd->scopes[1].first;
  // A repeated call finds the binding at the head of the chain and adds no second one.
  if (first >= 0 && fd->vars[first].name == atom_arguments) return first;
  const int idx = add_variable(ctx, fd, atom_arguments);
  if (idx < 0) return -1;
  // Linked into scope 1 by hand, because `add_scope_variable` would use the current scope, which
  // may be a different one.
  compile_var_def* vd = &fd->vars[idx];
  vd->is_lexical = 1;
  vd->scope_level = 1;
  vd->scope_next = first;
  fd->scopes[1].first = idx;
  fd->arguments_arg_idx = idx;
  return idx;
}

// Adds a record even when the name already has one, so testing for clashes is up to the caller.
// The returned pointer is valid only until the next record is added.
hoisted_def* add_hoisted_def(JSContext* ctx, function_def* fd, atom name) {
  if (grow_array(ctx, &fd->global_vars, &fd->global_var_size, fd->global_var_count + 1) < 0) return nullptr;
  hoisted_def* hf = &fd->global_vars[fd->global_var_count++];
  memset(hf, 0, sizeof *hf);
  hf->name = retain_atom(ctx, name);
  hf->closure_index = -1;
  hf->scope_level = fd->scope_level;
  hf->func_pool_index = -1;
  return hf;
}

// Searches from the end, so the last of several equal parameter names wins. The 0x20000000 bit
// marks the result as an argument: argument 2 gives 0x20000002, and the bit must be removed before
// indexing `args`.
int find_argument(function_def* fd, atom name) {
  for (int i = fd->arg_count; i-- > 0;) {
    if (fd->args[i].name == name) return i | 0x20000000;
  }
  return -1;
}

// Looks only at function-level variables, then at the arguments. Block variables are left out, and
// a variable hides an argument of the same name.
int find_variable(function_def* fd, atom name) {
  for (int i = fd->var_count; i-- > 0;) {
    if (fd->vars[i].name == name && fd->vars[i].scope_level == 0) return i;
  }
  return find_argument(fd, name);
}

hoisted_def* find_hoisted_def(function_def* fd, atom name) {
  for (int i = fd->global_var_count; i-- > 0;) {
    if (fd->global_vars[i].name == name) return &fd->global_vars[i];
  }
  return nullptr;
}

// Judges by the newest record of the name alone.
hoisted_def* find_lexical_def(function_def* fd, atom name) {
  hoisted_def* hf = find_hoisted_def(fd, name);
  return hf && hf->is_lexical ? hf : nullptr;
}

namespace {

// A variable of `name` visible in the current scope: its index, or -1.
int find_visible_scope_variable(function_def* fd, atom name, int scope_level) {
  // Any negative link ends the walk, both the plain end (-1) and the end of the parameter scope
  // (-2).
  for (int idx = fd->scopes[scope_level].first; idx >= 0;) {
    compile_var_def* vd = &fd->vars[idx];
    if (vd->name == name) return idx;
    idx = vd->scope_next;
  }
  return -1;
}

// A lexical variable declared in exactly `scope_level`.
int find_variable_in_scope(function_def* fd, atom name, int scope_level) {
  for (int idx = fd->scopes[scope_level].first; idx >= 0; idx = fd->vars[idx].scope_next) {
    // The chain runs on into the enclosing scopes, so the first variable of another scope ends the
    // search.
    if (fd->vars[idx].scope_level != scope_level) break;
    if (fd->vars[idx].name == name) return idx;
  }
  return -1;
}

// A scope counts as its own child. With parents 4 to 2 to 0, scope 4 is inside 2 but 2 is not
// inside 4. A `scope` of -1 is inside nothing, which is how block function vars escape the clash
// tests.
bool is_child_scope(function_def* fd, int scope, int parent_scope) {
  while (scope >= 0) {
    if (scope == parent_scope) return true;
    scope = fd->scopes[scope].parent;
  }
  return false;
}

// A var-declared variable whose declaration is visible from `scope_level`
// (var declarations of blocks nested inside it included).
int find_var_in_child_scope(function_def* fd, atom name, int scope_level) {
  for (int i = 0; i < fd->var_count; i++) {
    compile_var_def* vd = &fd->vars[i];
    if (vd->name == name && vd->scope_level == 0) {
      if (is_child_scope(fd, vd->scope_next, scope_level)) return i;
    }
  }
  return -1;
}

}  // namespace

// Declares `name` in the current scope after testing it against earlier declarations. The result
// is a variable index, an argument index with the 0x20000000 bit, 0x40000000 when the declaration
// went to the hoisted list, or -1 on failure. Callers must tell these apart before using the
// result as an index into `vars`.
int define_variable(parse_state* s, function_def* fd, atom name, int type) {
  JSContext* ctx = s->ctx;
  int idx = -1;
  switch (type) {
    case decl_with:
      return add_scope_variable(ctx, fd, name, var_normal);
    case decl_catch:
      return add_scope_variable(ctx, fd, name, var_catch);
    case decl_let:
    case decl_const:
    case decl_function:
    case decl_new_function: {
      const bool is_const = type == decl_const;
      // A lexical declaration of the same name in this scope.
      idx = find_variable_in_scope(fd, name, fd->scope_level);
      if (idx >= 0) {
        compile_var_def* vd = &fd->vars[idx];
        // Sloppy code may repeat a plain function in one block: `{ function f() {} function f() {}
        // }`. The second gets a new variable at the head of the chain and hides the first.
        const bool repeat_function = !(fd->js_mode & js_mode_strict) && type == decl_function &&
                                     vd->kind == var_function_decl;
        if (!repeat_function) goto redefinition;
      } else {
        // A catch parameter of the enclosing catch clause.
        const int parent = fd->scopes[fd->scope_level].parent;
        if (parent >= 0) {
          // The catch parameter lives in the scope just outside the block, so `catch (e) { let e;
          // }` is found one level up.
          const int cidx = find_variable_in_scope(fd, name, parent);
          if (cidx >= 0 && fd->vars[cidx].kind == var_catch) goto redefinition;
        }
      }
      // Parameters are not in the body's scope chain and need their own test: `function f(a) { let
      // a; }` is refused, while a `let a` in a nested block is allowed.
      if (fd->scope_level == fd->body_scope && (type == decl_let || type == decl_const)) {
        if (find_argument(fd, name) >= 0) return s->raise_syntax_error("invalid redefinition of parameter name");
      }
      // In `{ function f() {} } let f;` the block function was also copied to an outer var. The
      // new lexical binding cancels that copy, and at global level its hoisted record, before the
      // tests below look for clashes.
      drop_block_function_copies(s->ctx, fd, name);
      // A var passes through the blocks around it on its way to the function level, so `{ var x; }
      // let x;` clashes although the var was written in an inner block.
      if (find_var_in_child_scope(fd, name, fd->scope_level) >= 0) {
        return s->raise_syntax_error("invalid redefinition of a variable");
      }
      if (fd->is_global_var) {
        hoisted_def* hf = find_hoisted_def(fd, name);
        if (hf && is_child_scope(fd, hf->scope_level, fd->scope_level)) {
          return s->raise_syntax_error("invalid redefinition of global identifier");
        }
      }
      // Top-level lexical names of scripts and modules become hoisted records. Those of direct and
      // indirect eval code fall through and become variables of the scope.
      if (fd->is_eval && (fd->eval_type == eval_global || fd->eval_type == eval_module) &&
          fd->scope_level == fd->body_scope) {
        hoisted_def* hf = add_hoisted_def(ctx, fd, name);
        if (!hf) return -1;
        hf->is_lexical = 1;
        hf->is_const = is_const;
        return 0x40000000;
      }
      int kind = var_normal;
      if (type == decl_function) kind = var_function_decl;
      if (type == decl_new_function) kind = var_new_function_decl;
      idx = add_scope_variable(ctx, fd, name, kind);
      if (idx >= 0) {
        fd->vars[idx].is_lexical = 1;
        fd->vars[idx].is_const = is_const;
      }
      return idx;
    }
    case decl_block_function_var: {
      // Callers test `block_function_var_clashes` first. The var records no
      // declaring scope, so later lexical declarations do not clash with it.
      if (fd->is_global_var) {
        hoisted_def* hf = add_hoisted_def(ctx, fd, name);
        if (!hf) return -1;
        // With -1 the record lies inside no scope, so a later `let` does not see it as a clash.
        hf->scope_level = -1;
        return 0x40000000;
      }
      idx = find_variable(fd, name);
      if (idx >= 0) return idx;
      idx = add_variable(ctx, fd, name);
      if (idx < 0) return -1;
      fd->vars[idx].scope_next = -1;
      if (name == atom_arguments && fd->has_arguments_binding) fd->arguments_var_idx = idx;
      return idx;
    }
    case decl_var: {
      // The search covers the enclosing scopes too: `let x; { var x; }` is refused because the var
      // would pass the lexical binding. A catch parameter is exempt, so `catch (e) { var e; }` is
      // accepted.
      const int lex = find_visible_scope_variable(fd, name, fd->scope_level);
      if (lex >= 0 && fd->vars[lex].is_lexical && fd->vars[lex].kind != var_catch) goto redefinition;
      if (fd->is_global_var) {
        hoisted_def* hf = find_hoisted_def(fd, name);
        if (hf && hf->is_lexical && hf->scope_level == fd->scope_level && fd->eval_type == eval_module) {
          goto redefinition;
        }
        if (hf && hf->func_pool_index >= 0 && fd->eval_type == eval_module) goto redefinition;
        // The roles are reversed from the lexical case above: here the var is the inner
        // declaration and the test is whether an enclosing scope holds the lexical one.
        if (hf && hf->is_lexical && is_child_scope(fd, fd->scope_level, hf->scope_level)) goto redefinition;
        hf = add_hoisted_def(ctx, fd, name);
        if (!hf) return -1;
        return 0x40000000;
      }
      idx = find_variable(fd, name);
      // With parameter expressions a body var naming a parameter is a
      // binding of its own (initialised from the parameter).
      const bool shadows_parameter =
          idx >= 0 && (idx & 0x20000000) && fd->has_parameter_expressions && fd->in_function_body;
      if (idx >= 0 && !shadows_parameter) return idx;
      idx = add_variable(ctx, fd, name);
      if (idx < 0) return -1;
      // A function-level variable is in no scope chain: its link field keeps
      // the declaring scope for the lexical clash test.
      fd->vars[idx].scope_next = fd->scope_level;
      // This variable then serves as the function's `arguments` slot, so `add_arguments_variable`
      // returns it and adds no other.
      if (name == atom_arguments && fd->has_arguments_binding) fd->arguments_var_idx = idx;
      return idx;
    }
    default:
      return -1;
  }
redefinition:
  return s->raise_syntax_error("invalid redefinition of lexical identifier");
}

// Opens an empty code range at the current position. The caller has to set `code_end` once the
// copy is emitted, and `hoisted_index` if a global record belongs to it; otherwise dropping the
// copy would remove nothing.
block_function_copy* add_block_function_copy(JSContext* ctx, function_def* fd, atom name) {
  if (grow_array(ctx, &fd->block_function_copies, &fd->block_function_copy_size, fd->block_function_copy_count + 1) <
      0) {
    return nullptr;
  }
  block_function_copy* copy = &fd->block_function_copies[fd->block_function_copy_count++];
  copy->name = name;
  copy->parent_scope = fd->scopes[fd->scope_level].parent;
  copy->code_start = static_cast<int>(fd->byte_code.size);
  copy->code_end = copy->code_start;
  copy->hoisted_index = -1;
  return copy;
}

void drop_block_function_copies(JSContext* ctx, function_def* fd, atom name) {
  for (int i = 0; i < fd->block_function_copy_count;) {
    // Taken by value, because the slot is overwritten at the end of the pass while its fields are
    // still in use.
    block_function_copy copy = fd->block_function_copies[i];
    // Only copies made from blocks inside the scope of the new declaration are affected; one whose
    // target lies outside it stays.
    if (copy.name != name || !is_child_scope(fd, copy.parent_scope, fd->scope_level)) {
      i++;
      continue;
    }
    // The copy's two scoped instructions each hold the name.
    uint8_t* code = fd->byte_code.data;
    for (int pos = copy.code_start; pos < copy.code_end;) {
      const int size = opcode_info(code[pos], code_phase::parser_output).size;
      if (code[pos] == op_scoped_get || code[pos] == op_scoped_put) release_atom(ctx, get_u32(code + pos + 1));
      pos += size;
    }
    // The bytes are overwritten and not cut out, so label positions and the ranges of other copies
    // remain right. The names had to be released first, since the walk in `release_code_atoms` no
    // longer sees them.
    memset(code + copy.code_start, op_no_operation, static_cast<size_t>(copy.code_end - copy.code_start));
    if (copy.hoisted_index >= 0) {
      release_atom(ctx, fd->global_vars[copy.hoisted_index].name);
      memmove(&fd->global_vars[copy.hoisted_index], &fd->global_vars[copy.hoisted_index + 1],
              sizeof(hoisted_def) * static_cast<size_t>(fd->global_var_count - copy.hoisted_index - 1));
      fd->global_var_count--;
      // The records behind the removed one moved down by one: after record 2 goes, a copy that
      // pointed to 4 must point to 3.
      for (int k = 0; k < fd->block_function_copy_count; k++) {
        if (fd->block_function_copies[k].hoisted_index > copy.hoisted_index) fd->block_function_copies[k].hoisted_index--;
      }
    }
    // The last entry fills the gap and `i` does not advance, so the moved entry is tested in the
    // next round.
    fd->block_function_copies[i] = fd->block_function_copies[--fd->block_function_copy_count];
  }
}

// Decides whether a block function may also get a var binding. A clash raises no error: in `let f;
// { function f() {} }` the answer is true, and the function is meant to stay a name of its block.
bool block_function_var_clashes(function_def* fd, atom name) {
  // A function's own `arguments` object is never replaced by a block function.
  if (name == atom_arguments && !fd->is_eval) return true;
  // The block's own lexical binding is not a clash.
  const int parent = fd->scopes[fd->scope_level].parent;
  // The search starts at the parent scope, as the function's own binding sits in the current one
  // and would otherwise be found.
  const int lex = parent >= 0 ? find_visible_scope_variable(fd, name, parent) : -1;
  if (lex >= 0 && fd->vars[lex].is_lexical && fd->vars[lex].kind != var_catch) return true;
  if (fd->is_global_var) {
    const hoisted_def* hf = find_hoisted_def(fd, name);
    if (hf && hf->is_lexical) return true;
  }
  return false;
}

int add_private_member(JSContext* ctx, function_def* fd, atom name, int kind) {
  const int idx = add_scope_variable(ctx, fd, name, kind);
  if (idx < 0) return -1;
  fd->vars[idx].is_lexical = 1;
  fd->vars[idx].is_const = 1;
  return idx;
}

// Gives an anonymous function or class the name of what it is assigned to, by rewriting the name
// in code just emitted. If the last instruction is neither of the two kinds tested, nothing
// happens.
void set_last_function_name(parse_state* s, atom name) {
  function_def* fd = s->cur_func;
  const int op = last_opcode(fd);
  if (op == op_set_function_name) {
    const int pos = fd->last_opcode_pos;
    release_atom(s->ctx, get_u32(fd->byte_code.data + pos + 1));
    put_u32(fd->byte_code.data + pos + 1, retain_atom(s->ctx, name));
    // Forgetting the last instruction keeps a second call from renaming the same function.
    fd->last_opcode_pos = -1;
  } else if (op == op_set_class_name_pending) {
    const int pos = fd->last_opcode_pos;
    // The operand is the distance back to the class instruction. With the marker at 120 and an
    // operand of 45, the class instruction is at 75 and its name at 76.
    const int class_pos = pos - static_cast<int>(get_u32(fd->byte_code.data + pos + 1));
    release_atom(s->ctx, get_u32(fd->byte_code.data + class_pos + 1));
    put_u32(fd->byte_code.data + class_pos + 1, retain_atom(s->ctx, name));
    fd->last_opcode_pos = -1;
  }
}

void set_last_function_name_computed(parse_state* s) {
  function_def* fd = s->cur_func;
  const int op = last_opcode(fd);
  if (op == op_set_function_name) {
    const int pos = fd->last_opcode_pos;
    release_atom(s->ctx, get_u32(fd->byte_code.data + pos + 1));
    // Cuts off the instruction with the fixed name, whose atom has just been released, and puts
    // the computed form in its place.
    fd->byte_code.size = pos;
    emit_op(s, op_set_function_name_computed);
    fd->last_opcode_pos = -1;
  } else if (op == op_set_class_name_pending) {
    const int pos = fd->last_opcode_pos;
    const int class_pos = pos - static_cast<int>(get_u32(fd->byte_code.data + pos + 1));
    // Only the opcode byte changes, so the operands stay where they are and the code still owns
    // the atom among them.
    fd->byte_code.data[class_pos] = op_create_class_computed_name;
    fd->last_opcode_pos = -1;
  }
}

int check_declared_name(parse_state* s, atom name, int decl_token) {
  function_def* fd = s->cur_func;
  // The generator bit is also set in `func_async_generator` (3), so this one test covers both
  // kinds.
  if (name == atom_yield && fd->func_kind & func_generator) {
    return s->raise_syntax_error("yield is a reserved identifier");
  }
  if ((name == atom_arguments || name == atom_eval) && (fd->js_mode & js_mode_strict)) {
    return s->raise_syntax_error("invalid variable name in strict mode");
  }
  // `let let` and `const undefined` are refused here, while a `var` of either name passes this
  // test.
  if ((name == atom_let || name == atom_undefined) && (decl_token == token_let || decl_token == token_const)) {
    return s->raise_syntax_error("invalid lexical variable name");
  }
  return 0;
}

}  // namespace vjs
