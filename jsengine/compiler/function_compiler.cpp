// Function creation from finished compile records, and the compile entry
// points: the eval hook, the public evaluation and string evaluation.
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace vjs {

script_value create_function(JSContext* ctx, function_def* fd) {
  JSRuntime* rt = ctx->rt;
  // Emission ignores failed appends: code that stopped growing is refused
  // here, before any pass walks it.
  if (fd->byte_code.error) {
    free_function_def(ctx, fd);
    raise_out_of_memory(ctx);
    return value_exception;
  }
  if (prepare_eval_variable_objects(ctx, fd) < 0) {
    free_function_def(ctx, fd);
    return value_exception;
  }
  // Children first, each into its constant slot.
  while (fd->child_list.next != &fd->child_list) {
    function_def* child = VJS_LIST_ENTRY(fd->child_list.next, function_def, link);
    const int index = child->parent_cpool_index;
    const script_value v = create_function(ctx, child);
    if (value_is_exception(v)) {
      free_function_def(ctx, fd);
      return value_exception;
    }
    if (index >= 0) {
      release_value(ctx, fd->cpool[index]);
      fd->cpool[index] = v;
    } else {
      release_value(ctx, v);
    }
  }
  int stack_size = 0;
  if (resolve_variables(ctx, fd) < 0 || resolve_labels(ctx, fd) < 0 || compute_stack_size(ctx, fd, &stack_size) < 0) {
    free_function_def(ctx, fd);
    return value_exception;
  }
  auto* b = static_cast<JSFunctionBytecode*>(ctx_alloc_zeroed(ctx, sizeof(JSFunctionBytecode)));
  if (!b) {
    free_function_def(ctx, fd);
    return value_exception;
  }
  b->header.ref_count = 1;
  b->mode = fd->js_mode;
  if (!fd->arguments_allowed) b->mode |= mode_field_initializer;
  uint8_t kind = 0;
  if (fd->has_prototype) kind |= kind_has_prototype;
  if (fd->has_simple_parameter_list) kind |= 2;
  if (fd->is_derived_class_constructor) kind |= kind_derived_class;
  if (fd->need_home_object) kind |= 8;
  kind |= static_cast<uint8_t>((fd->func_kind & 3) << 4);
  if (fd->new_target_allowed) kind |= 0x40;
  if (fd->super_call_allowed) kind |= 0x80;
  b->kind = kind;
  b->declared_length = static_cast<uint16_t>(fd->defined_arg_count);
  b->stack_size = static_cast<uint16_t>(stack_size);
  b->backtrace_barrier = fd->backtrace_barrier;
  b->need_home_object = fd->need_home_object;
  b->function_name = fd->func_name;
  fd->func_name = 0;
  // Code: moved out of the record.
  b->byte_code = fd->byte_code.data;
  b->byte_code_length = fd->byte_code.size;
  fd->byte_code.data = nullptr;
  fd->byte_code.size = 0;
  fd->byte_code.capacity = 0;
  b->arg_count = static_cast<uint16_t>(fd->arg_count);
  b->var_count = static_cast<uint16_t>(fd->var_count);
  const bool keep_names = !(fd->js_mode & js_mode_strip) || fd->has_eval_call;
  if (keep_names && fd->arg_count + fd->var_count > 0) {
    b->vardefs = static_cast<var_def*>(
        ctx_alloc_zeroed(ctx, sizeof(var_def) * static_cast<size_t>(fd->arg_count + fd->var_count)));
    if (b->vardefs) {
      for (int i = 0; i < fd->arg_count; i++) {
        b->vardefs[i].name = fd->args[i].name;
        fd->args[i].name = 0;
      }
      for (int i = 0; i < fd->var_count; i++) {
        var_def* vd = &b->vardefs[fd->arg_count + i];
        vd->name = fd->vars[i].name;
        vd->scope_level = fd->vars[i].scope_level;
        vd->scope_next = fd->vars[i].scope_next;
        vd->is_const = fd->vars[i].is_const;
        vd->is_lexical = fd->vars[i].is_lexical;
        vd->kind = fd->vars[i].kind;
        fd->vars[i].name = 0;
      }
    }
  }
  if (fd->closure_var_count > 0) {
    b->closure_vars = static_cast<closure_var_def*>(
        ctx_alloc_zeroed(ctx, sizeof(closure_var_def) * static_cast<size_t>(fd->closure_var_count)));
    if (b->closure_vars) {
      for (int i = 0; i < fd->closure_var_count; i++) {
        compile_closure_var* cv = &fd->closure_var[i];
        b->closure_vars[i].name = keep_names ? cv->name : 0;
        if (!keep_names) release_atom(ctx, cv->name);
        cv->name = 0;
        b->closure_vars[i].var_index = cv->var_index;
        b->closure_vars[i].is_local = cv->is_local;
        b->closure_vars[i].is_arg = cv->is_arg;
        b->closure_vars[i].is_const = cv->is_const;
        b->closure_vars[i].is_lexical = cv->is_lexical;
        b->closure_vars[i].kind = cv->kind;
      }
      b->closure_var_count = fd->closure_var_count;
    }
  }
  b->cpool = fd->cpool;
  b->cpool_count = fd->cpool_count;
  fd->cpool = nullptr;
  fd->cpool_count = 0;
  b->realm = retain_context(ctx);
  if (!(fd->js_mode & js_mode_strip)) {
    b->has_debug = 1;
    b->debug.file_name = fd->file_name;
    fd->file_name = 0;
    b->debug.script_name = fd->script_name;
    fd->script_name = 0;
    b->debug.first_line = fd->line_num;
    b->debug.line_table = fd->pc2line.data;
    b->debug.line_table_length = fd->pc2line.size;
    fd->pc2line.data = nullptr;
    fd->pc2line.size = 0;
    fd->pc2line.capacity = 0;
    b->debug.source = fd->source;
    b->debug.source_length = fd->source_len;
    fd->source = nullptr;
    fd->source_len = 0;
  }
  add_gc_object(rt, &b->header, gc_kind_function_bytecode);
  // Code atoms now belong to the bytecode; the record must not release them.
  fd->use_short_opcodes = true;
  free_function_def(ctx, fd);
  return value_from_ptr(tag_function_bytecode, b);
}

namespace {

// Skips a first line starting with "#!".
size_t skip_shebang(const char* source, size_t length) {
  if (length < 2 || source[0] != '#' || source[1] != '!') return 0;
  size_t i = 2;
  while (i < length) {
    const uint8_t c = static_cast<uint8_t>(source[i]);
    if (c == '\n' || c == '\r') break;
    if (c == 0xE2 && i + 2 < length && static_cast<uint8_t>(source[i + 1]) == 0x80 &&
        (static_cast<uint8_t>(source[i + 2]) == 0xA8 || static_cast<uint8_t>(source[i + 2]) == 0xA9)) {
      break;
    }
    i++;
  }
  return i;
}

// The script function running in `frame`, or null (native frames, none).
JSFunctionBytecode* frame_bytecode(stack_frame* frame) {
  if (!frame) return nullptr;
  JSObject* p = object_or_null(frame->current_function);
  if (!p) return nullptr;
  const uint32_t id = p->class_id();
  if (id != class_bytecode_function && id != class_generator_function && id != class_async_function &&
      id != class_async_generator_function) {
    return nullptr;
  }
  return p->u.function.bytecode;
}

// Gives direct eval code the bindings visible at the call: the caller's
// locals on the scope chain from `scope_index`, its function-level locals
// and arguments (when the chain reaches the function level), then the
// caller's own closure variables. Earlier entries shadow later ones.
int closure_vars_for_eval(JSContext* ctx, function_def* fd, const JSFunctionBytecode* b, int scope_index) {
  // Without names (no locals, or stripped code) only closure variables.
  const int local_count = b->vardefs ? b->var_count : 0;
  const int arg_count = b->vardefs ? b->arg_count : 0;
  const var_def* locals = b->vardefs ? b->vardefs + b->arg_count : nullptr;
  int idx = scope_index;
  for (; idx >= 0 && idx < local_count; idx = locals[idx].scope_next) {
    const var_def& vd = locals[idx];
    if (vd.scope_level == 0) break;
    if (add_closure_var(ctx, fd, true, false, idx, vd.name, vd.is_const, vd.is_lexical, vd.kind) < 0) return -1;
  }
  if (idx == -2) {
    // Called from a parameter list: of a function with its own `this` and
    // `arguments` (an arrow function has neither)?
    for (int i = 0; i < local_count; i++) {
      if (locals[i].name == atom_this && locals[i].scope_level == 0) fd->eval_in_parameters = true;
    }
  }
  if (idx != -2) {
    for (int i = 0; i < local_count; i++) {
      const var_def& vd = locals[i];
      if (vd.scope_level != 0 || vd.name == atom_var_name || vd.name == atom_arg_var) continue;
      if (add_closure_var(ctx, fd, true, false, i, vd.name, vd.is_const, vd.is_lexical, vd.kind) < 0) return -1;
    }
  }
  for (int i = 0; i < arg_count; i++) {
    if (add_closure_var(ctx, fd, true, true, i, b->vardefs[i].name, false, false, 0) < 0) return -1;
  }
  // The variable objects come after every named binding of the caller.
  for (int i = 0; i < local_count; i++) {
    const var_def& vd = locals[i];
    if (vd.scope_level != 0) continue;
    if ((vd.name == atom_var_name && idx != -2) || vd.name == atom_arg_var) {
      if (add_closure_var(ctx, fd, true, false, i, vd.name, false, false, 0) < 0) return -1;
    }
  }
  for (int i = 0; i < b->closure_var_count; i++) {
    const closure_var_def& cv = b->closure_vars[i];
    if (!cv.name) continue;
    if (add_closure_var(ctx, fd, false, false, i, cv.name, cv.is_const, cv.is_lexical, cv.kind) < 0) return -1;
  }
  return 0;
}

}  // namespace

script_value compile_and_run(JSContext* ctx, script_value this_value, const char* source, size_t length,
                             const char* file_name, int flags, int scope_index, int first_line) {
  (void)scope_index;
  int type = flags & 3;
  // The source must end with a NUL byte: copy when it does not.
  char* copy = nullptr;
  if (source[length] != 0) {
    copy = static_cast<char*>(ctx_alloc(ctx, length + 1));
    if (!copy) return value_exception;
    memcpy(copy, source, length);
    copy[length] = 0;
    source = copy;
  }
  const size_t skip = skip_shebang(source, length);
  function_def* fd = create_function_def(ctx, nullptr, true, false, file_name, first_line);
  if (!fd) {
    ctx_free(ctx, copy);
    return value_exception;
  }
  uint8_t mode = 0;
  stack_frame* caller = nullptr;
  if (type == eval_direct) {
    // Strictness and bindings from the calling function.
    if (is_strict_mode(ctx)) mode |= js_mode_strict;
    caller = ctx->rt->current_frame;
    const JSFunctionBytecode* b = frame_bytecode(caller);
    if (b) {
      // new.target and super as the calling function allows them.
      fd->new_target_allowed = (b->kind & 0x40) != 0;
      fd->super_call_allowed = (b->kind & 0x80) != 0;
      // A method, or an arrow that reaches its method's home object.
      bool has_home_object = b->need_home_object;
      for (int i = 0; i < b->closure_var_count && b->closure_vars; i++) {
        if (b->closure_vars[i].name == atom_home_object) has_home_object = true;
      }
      fd->super_allowed = has_home_object || fd->super_call_allowed;
      if (closure_vars_for_eval(ctx, fd, b, scope_index) < 0) {
        free_function_def(ctx, fd);
        ctx_free(ctx, copy);
        return value_exception;
      }
    } else {
      // No script caller: nothing to inherit, run as indirect eval code.
      caller = nullptr;
      type = eval_indirect;
    }
  }
  if (flags & 8) mode |= js_mode_strict;
  if (flags & 16) mode |= js_mode_strip;
  JSModuleDef* module = nullptr;
  if (type == eval_module) {
    // Module code is strict and fills a record named by the file.
    mode |= js_mode_strict;
    const atom name = atom_from_cstring(ctx, file_name);
    module = name ? create_module_def(ctx, name) : nullptr;
    release_atom(ctx, name);
    if (!module) {
      free_function_def(ctx, fd);
      ctx_free(ctx, copy);
      return value_exception;
    }
    fd->module = module;
    // Module code may await at its top level: it is parsed as an async
    // function and stays one only when it awaits.
    fd->func_kind = func_async;
  }
  fd->js_mode = mode;
  fd->eval_type = static_cast<uint8_t>(type);
  // Eval and Function code, and every function it defines, belong to the
  // script or module that made them.
  if (type == eval_direct || type == eval_indirect) fd->script_name = retain_atom(ctx, script_or_module_name(ctx, 0));
  fd->func_name = retain_atom(ctx, type == eval_global   ? atom_script_name
                                   : type == eval_module ? atom_module_name
                                                         : atom_eval_name);
  fd->backtrace_barrier = (flags & 0x40) != 0;
  // Direct eval code reaches the caller's this through its closure list.
  fd->has_this_binding = caller == nullptr;
  // `arguments` is refused where the caller's this-scope is a field initialiser.
  {
    const JSFunctionBytecode* b = caller ? frame_bytecode(caller) : nullptr;
    fd->arguments_allowed = !(b && (b->mode & mode_field_initializer));
  }
  fd->in_function_body = true;
  fd->body_scope = 0;
  parse_state s;
  init_parse_state(&s, ctx, source + skip, length - skip, file_name, first_line);
  if (skip) {
    // The skipped line keeps its line count.
  }
  s.cur_func = fd;
  s.is_module = module != nullptr;
  s.allow_html_comments = module == nullptr;
  if (parse_program(&s) < 0 || (module && bind_module_variables(&s, fd) < 0)) {
    token_release_values(ctx, &s.tok);
    free_function_def(ctx, fd);
    ctx_free(ctx, copy);
    if (module) free_module(ctx, module);
    // A failed compile always leaves an error for the caller.
    if (!has_exception(ctx)) raise_syntax_error(ctx, "invalid script");
    return value_exception;
  }
  token_release_values(ctx, &s.tok);
  const script_value function = create_function(ctx, fd);
  ctx_free(ctx, copy);
  if (value_is_exception(function)) {
    if (module) free_module(ctx, module);
    if (!has_exception(ctx)) raise_internal_error(ctx, "cannot compile the script");
    return value_exception;
  }
  if (module) {
    // The record holds the function; its requested modules are loaded now.
    module->function = function;
    module->ref_count++;
    const script_value module_value = value_from_ptr(tag_module, module);
    if (resolve_requested_modules(ctx, module) < 0) {
      release_value(ctx, module_value);
      free_modules(ctx, module_selection::unresolved);
      return value_exception;
    }
    if (flags & 0x20) return module_value;
    return run_module(ctx, module_value);
  }
  if (flags & 0x20) return function;
  if (caller) {
    // A closure over the caller's frame and closure variables.
    var_ref** caller_refs = value_object(caller->current_function)->u.function.var_refs;
    const script_value closure = create_closure(ctx, function, caller_refs, caller);
    if (value_is_exception(closure)) return value_exception;
    const script_value result = call_function(ctx, closure, this_value, 0, nullptr);
    release_value(ctx, closure);
    return result;
  }
  return run_compiled(ctx, function, this_value);
}

script_value run_compiled(JSContext* ctx, script_value function, script_value this_value) {
  if (value_tag(function) == tag_module) return run_module(ctx, function);
  if (value_tag(function) != tag_function_bytecode) {
    release_value(ctx, function);
    return raise_type_error(ctx, "bytecode function expected");
  }
  const script_value closure = create_closure(ctx, function, nullptr, nullptr);
  if (value_is_exception(closure)) return value_exception;
  const script_value result = call_function(ctx, closure, this_value, 0, nullptr);
  release_value(ctx, closure);
  return result;
}

script_value eval_internal(JSContext* ctx, script_value this_value, const char* source, size_t length,
                           const char* file_name, int flags, int scope_index) {
  return compile_and_run(ctx, this_value, source, length, file_name, flags, scope_index, 1);
}

script_value eval_code(JSContext* ctx, const char* source, size_t length, const char* file_name, int flags,
                       int first_line) {
  const script_value global = get_global_object(ctx);
  const script_value result = compile_and_run(ctx, global, source, length, file_name, flags, -1, first_line);
  release_value(ctx, global);
  return result;
}

}  // namespace vjs
