// Variable resolution: scoped name instructions become local, argument,
// closure-variable, with-object or global accesses; hoisted declarations,
// lexical scope entry and exit, and dead code are handled on the way.
#include <cstring>
#include <initializer_list>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"

namespace vjs {

namespace {

// Rewrites one function's parser bytecode into a new buffer in a single forward pass.
// resolve_variables drives the pass and hands name instructions to resolver, which searches
// outwards through find_binding and writes through out_code; append results are ignored because
// the buffer keeps an error flag that is tested at the end. Lookups also change the function_defs:
// they create special variables, add closure entries and mark variables as captured. Inner
// functions therefore have to be resolved before their parent, whose scope exits close just the
// variables already marked. prepare_eval_variable_objects has to run earlier still, because the
// lookups read the indexes it sets.
struct out_code {
  byte_buffer* b;
  void op(uint8_t o) { (void)b->append_byte(o); }
  void u8(uint8_t v) { (void)b->append_byte(v); }
  void u16(uint16_t v) { (void)b->append(&v, 2); }
  void u32(uint32_t v) { (void)b->append(&v, 4); }
};

// These names bypass with-objects and variable objects, so a property of the same name can't
// intercept them. `arguments` is not in the set, so a with-object can still supply it.
bool is_special_name(atom name) {
  return name == atom_this || name == atom_new_target || name == atom_this_active_func || name == atom_home_object;
}

// Creates a special variable of `fd` when the function allows it; its index
// or -1.
int ensure_special_variable(JSContext* ctx, function_def* fd, atom name) {
  // A result of -1 covers both "not allowed here" and "adding the variable failed". Callers that
  // must tell them apart test for a pending exception, as create_special_variables does. The
  // stored index makes repeated calls return the same variable.
  const bool own_this = fd->has_this_binding;
  if (name == atom_this) {
    if (!own_this) return -1;
    if (fd->this_var_idx < 0) {
      fd->this_var_idx = add_variable(ctx, fd, atom_this);
      // In a derived class constructor `this` has no value until super() returns. Marking it
      // lexical makes emit_access choose the checked instructions for it.
      if (fd->this_var_idx >= 0 && fd->is_derived_class_constructor) fd->vars[fd->this_var_idx].is_lexical = 1;
    }
    return fd->this_var_idx;
  }
  if (name == atom_new_target) {
    // Eval code gets no variable of its own for this name. The -1 sends the lookup on to the
    // closure variables inherited from the caller.
    if (!own_this || fd->is_eval) return -1;
    if (fd->new_target_var_idx < 0) fd->new_target_var_idx = add_variable(ctx, fd, atom_new_target);
    return fd->new_target_var_idx;
  }
  if (name == atom_this_active_func) {
    if (!own_this || fd->is_eval) return -1;
    if (fd->this_active_func_var_idx < 0) fd->this_active_func_var_idx = add_variable(ctx, fd, atom_this_active_func);
    return fd->this_active_func_var_idx;
  }
  if (name == atom_home_object) {
    if (!fd->has_home_object) return -1;
    if (fd->home_object_var_idx < 0) fd->home_object_var_idx = add_variable(ctx, fd, atom_home_object);
    return fd->home_object_var_idx;
  }
  if (name == atom_arguments) {
    if (!own_this || fd->is_eval || !fd->arguments_allowed) return -1;
    return add_arguments_variable(ctx, fd);
  }
  // find_binding gets here after variables and arguments have failed to match, so a parameter or
  // `var` with the function's own name shadows it.
  if (name == fd->func_name && name != 0 && fd->is_func_expr && fd->func_type == func_expression) {
    return add_function_name_variable(ctx, fd, name);
  }
  return -1;
}

// The special variables eval code may ask for, where `fd` allows them.
int create_special_variables(JSContext* ctx, function_def* fd) {
  for (const atom name : {atom_this, atom_new_target, atom_this_active_func, atom_home_object, atom_arguments}) {
    // A name that is merely not allowed also gives a negative index, so only a pending exception
    // counts as failure.
    if (ensure_special_variable(ctx, fd, name) < 0 && has_exception(ctx)) return -1;
  }
  if (fd->func_name != 0) ensure_special_variable(ctx, fd, fd->func_name);
  return 0;
}

// A binding found in some function: local (possibly an argument) index.
struct binding {
  int index = -1;
  bool is_arg = false;
  bool is_const = false;
  bool is_lexical = false;
  int kind = 0;
};

// Looks `name` up in `fd` from scope `scope`: chain variables first, then
// function-level variables and arguments, then special names. With-objects
// met on the chain are reported through `with_cb`.
template <typename WithCallback>
binding find_binding(JSContext* ctx, function_def* fd, atom name, int scope, WithCallback with_cb) {
  // The callback runs during the search, innermost object first, and the caller emits code from
  // inside it. The order of the search is thus the order of the run-time tests. An index of -1 on
  // return means the name must be sought further out.
  binding r;
  int idx = scope >= 0 && scope < fd->scope_count ? fd->scopes[scope].first : -1;
  // A scope chain ends in -1 normally and in -2 when it ends in the parameter scope. Code in a
  // parameter list can't see the body's variables, so -2 turns off the function-level search
  // below.
  bool ended_in_parameter_scope = idx == -2;
  while (idx >= 0) {
    compile_var_def* vd = &fd->vars[idx];
    if (vd->name == name) {
      r.index = idx;
      r.is_const = vd->is_const;
      r.is_lexical = vd->is_lexical;
      r.kind = vd->kind;
      return r;
    }
    if (vd->name == atom_with_name && !is_special_name(name)) with_cb(idx, 1);
    idx = vd->scope_next;
    if (idx == -2) ended_in_parameter_scope = true;
  }
  if (!ended_in_parameter_scope) {
    // Only scope level 0 is accepted here, since block variables share the same array and are
    // visible only through the chain. The search runs backwards, so the variable added last wins.
    for (int i = fd->var_count; i-- > 0;) {
      compile_var_def* vd = &fd->vars[i];
      if (vd->name == name && vd->scope_level == 0) {
        r.index = i;
        r.is_const = vd->is_const;
        r.is_lexical = vd->is_lexical;
        r.kind = vd->kind;
        return r;
      }
    }
    // The body sees the parameter bindings of a list with expressions
    // (scope 1, kept for the whole call) in place of the raw arguments.
    if (fd->has_parameter_expressions && fd->scope_count > 1) {
      for (int idx = fd->scopes[1].first; idx >= 0; idx = fd->vars[idx].scope_next) {
        compile_var_def* vd = &fd->vars[idx];
        if (vd->scope_level != 1) break;
        if (vd->name == name) {
          r.index = idx;
          r.is_const = vd->is_const;
          r.is_lexical = vd->is_lexical;
          r.kind = vd->kind;
          return r;
        }
      }
    }
  }
  // Searching backwards makes the last of several equal parameter names win: for `function f(a,
  // a)` the name `a` gives index 1.
  for (int i = fd->arg_count; i-- > 0;) {
    if (fd->args[i].name == name) {
      r.index = i;
      r.is_arg = true;
      return r;
    }
  }
  // Special variables are created on first use, so a function that never mentions `this` need not
  // carry a variable for it. This can append to fd->vars, so pointers into that array must be
  // fetched again afterwards, as done below.
  const int special = ensure_special_variable(ctx, fd, name);
  if (special >= 0) {
    r.index = special;
    compile_var_def* vd = &fd->vars[special];
    r.is_const = vd->is_const;
    r.is_lexical = vd->is_lexical;
    r.kind = vd->kind;
    return r;
  }
  // Variables created by a direct eval live in the variable objects.
  if (!is_special_name(name)) {
    // The variable objects are tested last, after every named binding of this function has failed.
    // The body's object is skipped for code in the parameter list, while the parameter object is
    // tested for both.
    if (fd->var_object_idx >= 0 && !ended_in_parameter_scope) with_cb(fd->var_object_idx, 0);
    if (fd->arg_var_object_idx >= 0) with_cb(fd->arg_var_object_idx, 0);
  }
  return r;
}

}  // namespace

int add_closure_var(JSContext* ctx, function_def* fd, bool is_local, bool is_arg, int var_index, atom name,
                    bool is_const, bool is_lexical, int kind) {
  if (fd->closure_var_count >= max_local_vars) {
    raise_internal_error(ctx, "too many closure variables");
    return -1;
  }
  if (fd->closure_var_count >= fd->closure_var_size) {
    // The array grows by half plus four, for example 0, 4, 10, 19. The constant lets it start from
    // an empty array. On failure the old array stays in place, still owned by `fd`.
    const int new_size = fd->closure_var_size * 3 / 2 + 4;
    auto* grown = static_cast<compile_closure_var*>(
        ctx_realloc(ctx, fd->closure_var, sizeof(compile_closure_var) * static_cast<size_t>(new_size)));
    if (!grown) return -1;
    fd->closure_var = grown;
    fd->closure_var_size = new_size;
  }
  compile_closure_var* cv = &fd->closure_var[fd->closure_var_count];
  cv->is_local = is_local;
  cv->is_arg = is_arg;
  cv->is_const = is_const;
  cv->is_lexical = is_lexical;
  cv->kind = static_cast<uint8_t>(kind);
  cv->var_index = static_cast<uint16_t>(var_index);
  // The entry holds its own reference to the name, so the caller may release its atom straight
  // after the call.
  cv->name = retain_atom(ctx, name);
  return fd->closure_var_count++;
}

namespace {

// The closure variable of `fd` that reaches binding `b` of ancestor `target`.
int get_closure_var(JSContext* ctx, function_def* fd, function_def* target, bool is_local, bool is_arg, int index,
                    atom name, bool is_const, bool is_lexical, int kind) {
  // The recursion adds one entry to each function between `target` and `fd`. If `x` is local 2 of
  // the outermost of three nested functions, the middle one gets {is_local, index 2} as, say, its
  // entry 0, and the inner one gets {not local, index 0}. `target` must be a proper ancestor of
  // `fd`, otherwise the walk runs past the outermost function.
  if (fd->parent != target) {
    index = get_closure_var(ctx, fd->parent, target, is_local, is_arg, index, name, is_const, is_lexical, kind);
    if (index < 0) return -1;
    is_local = false;
    is_arg = false;
  }
  // An existing entry for the same slot is reused, so repeated uses of a variable share one index.
  // The name is not compared, because slot and origin already identify the variable.
  for (int i = 0; i < fd->closure_var_count; i++) {
    compile_closure_var* cv = &fd->closure_var[i];
    if (cv->var_index == index && cv->is_local == is_local && cv->is_arg == is_arg) return i;
  }
  return add_closure_var(ctx, fd, is_local, is_arg, index, name, is_const, is_lexical, kind);
}

// A function containing a direct eval: every binding visible from its
// definition point in the enclosing functions gets a closure variable here,
// so that the eval code can reach it by name.
int capture_enclosing_for_eval(JSContext* ctx, function_def* fd) {
  // Entries are added from the innermost function outwards. Lookups in an eval closure list take
  // the first match by name, so this order is what makes inner bindings shadow outer ones.
  for (function_def* f = fd; f->parent; f = f->parent) {
    function_def* p = f->parent;
    // This has to come before the loops below: it can add variables to `p`, and those must be
    // captured as well.
    if (create_special_variables(ctx, p) < 0) return -1;
    int idx = p->scopes[f->parent_scope_level].first;
    for (; idx >= 0; idx = p->vars[idx].scope_next) {
      compile_var_def& vd = p->vars[idx];
      // Variables of scope level 0 can also hang on the chain. They are left to the next loop,
      // which takes all of them except the variable objects.
      if (vd.scope_level == 0) break;
      vd.is_captured = 1;
      if (get_closure_var(ctx, fd, p, true, false, idx, vd.name, vd.is_const, vd.is_lexical, vd.kind) < 0) return -1;
    }
    // A chain that ended in -2 means `f` was defined inside the parameter list of `p`, where the
    // variables of the body are not visible.
    if (idx != -2) {
      for (int i = 0; i < p->var_count; i++) {
        compile_var_def& vd = p->vars[i];
        if (vd.scope_level != 0 || i == p->var_object_idx || i == p->arg_var_object_idx) continue;
        vd.is_captured = 1;
        if (get_closure_var(ctx, fd, p, true, false, i, vd.name, vd.is_const, vd.is_lexical, vd.kind) < 0) return -1;
      }
    }
    for (int i = 0; i < p->arg_count; i++) {
      p->args[i].is_captured = 1;
      if (get_closure_var(ctx, fd, p, true, true, i, p->args[i].name, false, false, 0) < 0) return -1;
    }
    // The variable objects last, so named bindings shadow them.
    for (const int i : {idx != -2 ? p->var_object_idx : -1, p->arg_var_object_idx}) {
      if (i < 0) continue;
      p->vars[i].is_captured = 1;
      if (get_closure_var(ctx, fd, p, true, false, i, p->vars[i].name, false, false, 0) < 0) return -1;
    }
    // The closure list of eval code already stands for everything outside it, so its entries are
    // passed on and the walk ends there. They are marked as not local because they index that list
    // and not the variables of `p`.
    if (p->is_eval) {
      for (int i = 0; i < p->closure_var_count; i++) {
        const compile_closure_var& cv = p->closure_var[i];
        if (get_closure_var(ctx, fd, p, false, false, i, cv.name, cv.is_const, cv.is_lexical, cv.kind) < 0) return -1;
      }
      break;
    }
  }
  return 0;
}


// For an inherited closure variable named `object_name`: the with-scope flag
// to consult it with when looking up `name`, or -1 when it is no object.
int inherited_object_flag(atom object_name, atom name) {
  // The flag matches the one find_binding gives its callback: 1 for a with-object, 0 for the
  // variable objects that hold declarations made by eval.
  if (is_special_name(name)) return -1;
  if (object_name == atom_with_name) return 1;
  if (object_name == atom_var_name || object_name == atom_arg_var) return 0;
  return -1;
}

// Maps a scoped instruction to the form that first tests an object for the name. Reads,
// initialisations and op_scoped_get_or_undefined all take the plain get form.
uint8_t with_opcode(uint8_t op) {
  switch (op) {
    case op_scoped_put: return op_with_scope_put;
    case op_scoped_delete: return op_with_scope_delete;
    case op_scoped_make_reference: return op_with_scope_make_ref;
    case op_scoped_get_reference: return op_with_scope_get_ref;
    default: return op_with_scope_get;
  }
}

struct resolver {
  JSContext* ctx;
  function_def* fd;
  out_code out;
  uint8_t* code;  // parser output (patched ahead for references)

  void emit_access(uint8_t op, const binding& b, bool closure, int closure_index, atom name) {
    // For a closure access b.index may still be the slot in the enclosing function, so it must not
    // be used; closure_index is the slot in this function's own list.
    const int index = closure ? closure_index : b.index;
    uint8_t get_op, put_op;
    if (closure) {
      // Lexical bindings take the checked instructions, because their slot may still be marked
      // uninitialised when the access runs. Arguments have no checked form.
      get_op = b.is_lexical ? op_get_captured_checked : op_get_captured;
      put_op = b.is_lexical ? op_put_captured_checked : op_put_captured;
    } else if (b.is_arg) {
      get_op = op_get_argument;
      put_op = op_put_argument;
    } else {
      get_op = b.is_lexical ? op_get_local_checked : op_get_local;
      put_op = b.is_lexical ? op_put_local_checked : op_put_local;
    }
    switch (op) {
      // Once a binding is found, the "or undefined" form acts like a plain read. `typeof x`
      // therefore still raises for a `let x` that is not yet initialised; the two forms differ
      // only for globals.
      case op_scoped_get_or_undefined:
      case op_scoped_get:
        out.op(get_op);
        out.u16(static_cast<uint16_t>(index));
        break;
      case op_scoped_put:
        if (b.is_const || b.kind == var_function_name) {
          if (b.kind == var_function_name && !(fd->js_mode & js_mode_strict) && !b.is_const) {
            out.op(op_pop);  // sloppy writes to a function's own name do nothing
            break;
          }
          // The value to be stored is already on the stack and is dropped before the error is
          // raised. The byte after the name selects the error: 0 here for a forbidden write, while
          // resolve_variables uses 1 for a conflicting declaration.
          out.op(op_pop);
          out.op(op_throw_error_kind);
          out.u32(retain_atom(ctx, name));
          out.u8(0);
          break;
        }
        out.op(put_op);
        out.u16(static_cast<uint16_t>(index));
        break;
      case op_scoped_init:
        // Initialisation ignores is_const, since this is the one store a const binding receives.
        // It also uses the unchecked store, as the slot may still be marked uninitialised. Only a
        // lexical `this` has initialising instructions of its own.
        if (name == atom_this && b.is_lexical) {
          out.op(closure ? op_init_captured_checked : op_init_local_checked);
        } else {
          out.op(closure ? op_put_captured : b.is_arg ? op_put_argument : op_put_local);
        }
        out.u16(static_cast<uint16_t>(index));
        break;
      case op_scoped_delete:
        // A declared binding can't be deleted, so the result is known here and no access to the
        // variable is needed.
        out.op(op_push_false);
        break;
      case op_scoped_get_reference:
        // The undefined value takes the place of the `this` value for a call such as `f()`, so
        // this yields two stack slots like the with-object form.
        out.op(op_push_undefined);
        out.op(get_op);
        out.u16(static_cast<uint16_t>(index));
        break;
      default:
        break;
    }
  }

  // The reference dissolve: `label` marks the store; returns true when done.
  bool try_dissolve_reference(const binding* b, bool closure, int closure_index, atom name, int label, int* pos_next,
                              bool global) {
    label_slot* ls = &fd->label_slots[label];
    const int lpos = ls->pos;
    // ls->pos is the offset just after the five-byte label mark, so the mark starts at lpos - 5, a
    // stack shuffle sits at lpos and the store at lpos + 1. Any other shape leaves the code
    // untouched and makes the caller build a real reference.
    if (lpos < 5 || code[lpos - 5] != op_label_mark) return false;
    const uint8_t shuffle = code[lpos];
    if (code[lpos + 1] != op_put_reference_value) return false;
    if (shuffle != op_insert_top_3 && shuffle != op_permute_4 && shuffle != op_rotate3_left &&
        shuffle != op_no_operation) {
      return false;
    }
    // Strict code's write to a function expression's own name throws once
    // the value is computed, where the store stood.
    const bool strict_name_write = !global && b->kind == var_function_name && (fd->js_mode & js_mode_strict);
    // A sloppy write to the function's own name can't be turned into a direct store, because the
    // binding must keep its value. The caller then builds a reference to a throwaway object.
    if (!global && (b->is_const || b->kind == var_function_name) && !strict_name_write) return false;
    const bool strict_global = global && (fd->js_mode & js_mode_strict);
    // Strict code must decide whether the global exists before the right-hand side runs, since
    // that side could create it. In `x = (globalThis.x = 1)` the check therefore belongs here and
    // not at the store.
    if (strict_global) {
      out.op(op_check_global_defined);
      out.u32(retain_atom(ctx, name));
    }
    // A read right after the reference becomes a plain get.
    if (code[*pos_next] == op_get_reference_value) {
      // This is the compound case, such as `x += 1`. The read instruction is one byte long, so
      // moving *pos_next by one keeps the main loop from copying it.
      if (global) {
        out.op(op_get_global);
        out.u32(retain_atom(ctx, name));
      } else {
        emit_access(op_scoped_get, *b, closure, closure_index, name);
      }
      (*pos_next)++;
    }
    // Rewrite the store in place: the label mark's bytes give the room.
    uint8_t* p = code + lpos - 5;
    // Seven bytes are free: five of the label mark, one shuffle and one store. The longest
    // replacement takes six, for example a one-byte shuffle, an opcode and a four-byte atom. The
    // rest stay op_no_operation, which the main loop drops. The store lies further on in the
    // input, so the loop meets the patched bytes later and copies them as ordinary instructions.
    memset(p, op_no_operation, 7);
    if (strict_name_write) {
      *p++ = op_throw_error_kind;
      put_u32(p, retain_atom(ctx, name));
      p[4] = 0;
    } else if (strict_global) {
      // The result of op_check_global_defined stays below the value in place of the two-slot
      // reference, so each shuffle is replaced by one that works one slot shallower.
      if (shuffle == op_insert_top_3) *p++ = op_insert_top_2;
      if (shuffle == op_permute_4) *p++ = op_swap_under_top;
      if (shuffle == op_rotate3_left) *p++ = op_swap_top;
      *p++ = op_put_global_strict;
      put_u32(p, retain_atom(ctx, name));
    } else {
      // Without a reference on the stack, the only shuffle that still matters is the one that
      // keeps a copy of the assigned value. The others have nothing left to move.
      if (shuffle == op_insert_top_3) *p++ = op_dup_top;
      if (global) {
        *p++ = op_put_global;
        put_u32(p, retain_atom(ctx, name));
      } else {
        const int index = closure ? closure_index : b->index;
        *p++ = closure ? (b->is_lexical ? op_put_captured_checked : op_put_captured)
                       : b->is_arg ? op_put_argument
                                   : (b->is_lexical ? op_put_local_checked : op_put_local);
        put_u16(p, static_cast<uint16_t>(index));
      }
    }
    // The mark has been overwritten, so the reference held by the scoped instruction goes with it.
    ls->ref_count--;
    return true;
  }

  // Resolves one scoped instruction at `pos`; `*pos_next` is the following
  // instruction (moved past a dissolved reference read).
  int resolve_scope_var(uint8_t op, atom name, int scope, int label, int* pos_next) {
    int label_done = -1;
    auto with_found = [&](int with_index, bool via_closure, int flag) {
      // All objects tested for one instruction share a single end label, created at the first of
      // them. When the object has the property, the emitted instruction does the access and jumps
      // there; otherwise control falls through to the next test. For `with (a) with (b) x` the
      // output tests b, then a, then does the plain access to `x`.
      if (label_done < 0) {
        label_done = new_label_fd(fd, -1);
        if (label_done < 0) return;
      }
      out.op(via_closure ? op_get_captured : op_get_local);
      out.u16(static_cast<uint16_t>(with_index));
      out.op(with_opcode(op));
      out.u32(retain_atom(ctx, name));
      out.u32(static_cast<uint32_t>(label_done));
      out.u8(static_cast<uint8_t>(flag));
      fd->label_slots[label_done].ref_count++;
    };
    binding b = find_binding(ctx, fd, name, scope, [&](int idx, int flag) { with_found(idx, false, flag); });
    bool closure = false;
    int closure_index = -1;
    if (b.index < 0) {
      // Enclosing functions.
      function_def* f = fd;
      // The walk stops at eval code, whose closure list already describes everything outside it.
      // At each step the search starts from the scope in which the inner function was defined, so
      // later sibling blocks are not seen.
      while (f->parent && !f->is_eval) {
        const int parent_scope = f->parent_scope_level;
        function_def* p = f->parent;
        binding pb = find_binding(ctx, p, name, parent_scope, [&](int idx, int flag) {
          // The object belongs to the enclosing function, so it is captured and reached through a
          // closure entry of this function, just like an ordinary variable.
          p->vars[idx].is_captured = 1;
          const int ci = get_closure_var(ctx, fd, p, true, false, idx, p->vars[idx].name, false, false, 0);
          if (ci >= 0) with_found(ci, true, flag);
        });
        if (pb.index >= 0) {
          if (pb.is_arg) {
            p->args[pb.index].is_captured = 1;
          } else {
            p->vars[pb.index].is_captured = 1;
          }
          closure_index =
              get_closure_var(ctx, fd, p, true, pb.is_arg, pb.index, name, pb.is_const, pb.is_lexical, pb.kind);
          if (closure_index < 0) return -1;
          // This copies the flags and kind of the binding; its index is a slot of `p`, which is
          // why `closure` and closure_index have to be set along with it.
          b = pb;
          closure = true;
          break;
        }
        f = p;
      }
      // Here the names come from eval code that encloses this function, so each one used has to be
      // passed down through the functions in between.
      if (!closure && f->is_eval && f != fd) {
        // Eval code: its inherited closure list; with-objects and variable
        // objects met on the way are consulted first.
        for (int i = 0; i < f->closure_var_count; i++) {
          compile_closure_var* cv = &f->closure_var[i];
          const int object_flag = inherited_object_flag(cv->name, name);
          if (object_flag >= 0) {
            const int ci = get_closure_var(ctx, fd, f, false, false, i, cv->name, false, false, 0);
            if (ci >= 0) with_found(ci, true, object_flag);
            continue;
          }
          if (cv->name == name) {
            b.index = i;
            b.is_const = cv->is_const;
            b.is_lexical = cv->is_lexical;
            b.kind = cv->kind;
            closure_index = get_closure_var(ctx, fd, f, false, false, i, name, cv->is_const, cv->is_lexical, cv->kind);
            closure = true;
            break;
          }
        }
      } else if (!closure && f == fd && f->is_eval) {
        for (int i = 0; i < f->closure_var_count; i++) {
          compile_closure_var* cv = &f->closure_var[i];
          const int object_flag = inherited_object_flag(cv->name, name);
          if (object_flag >= 0) {
            // The eval code is this function itself, so position `i` in the list is already the
            // right index and no entry is added.
            with_found(i, true, object_flag);
            continue;
          }
          if (cv->name == name) {
            b.index = i;
            b.is_const = cv->is_const;
            b.is_lexical = cv->is_lexical;
            b.kind = cv->kind;
            closure_index = i;
            closure = true;
            break;
          }
        }
      }
    }
    if (b.index >= 0 || closure) {
      if (!closure && !b.is_arg) {
        // nothing more
      }
      const bool function_name = b.kind == var_function_name;
      const bool strict_name_write = function_name && (fd->js_mode & js_mode_strict);
      if (op == op_scoped_make_reference && b.is_const && !function_name) {
        // A write to a const binding: raises when it runs.
        out.op(op_throw_error_kind);
        out.u32(retain_atom(ctx, name));
        out.u8(0);
      } else if (op == op_scoped_make_reference) {
        // A reference can be dissolved only when no with-object or variable object was tested. If
        // one was, the target of the store is known only at run time and the store has to work on
        // a reference.
        if (label_done < 0 && try_dissolve_reference(&b, closure, closure_index, name, label, pos_next, false)) {
          // done
        } else if (strict_name_write) {
          // No store to rewrite: raise before the value, as for a const.
          out.op(op_throw_error_kind);
          out.u32(retain_atom(ctx, name));
          out.u8(0);
        } else {
          const int index = closure ? closure_index : b.index;
          if (b.kind == var_function_name || b.is_const) {
            // A fresh object holding the value: writes leave the binding.
            out.op(op_new_object);
            emit_access(op_scoped_get, b, closure, closure_index, name);
            out.op(op_define_named_property);
            out.u32(retain_atom(ctx, name));
            out.op(op_push_atom_string);
            out.u32(retain_atom(ctx, name));
          } else {
            out.op(closure ? op_make_captured_reference : b.is_arg ? op_make_argument_reference : op_make_local_reference);
            out.u32(retain_atom(ctx, name));
            out.u16(static_cast<uint16_t>(index));
          }
        }
      } else {
        emit_access(op, b, closure, closure_index, name);
      }
    } else {
      // Global.
      switch (op) {
        case op_scoped_get_or_undefined:
          out.op(op_get_global_or_undefined);
          out.u32(retain_atom(ctx, name));
          break;
        case op_scoped_get:
          out.op(op_get_global);
          out.u32(retain_atom(ctx, name));
          break;
        case op_scoped_put:
          out.op(op_put_global);
          out.u32(retain_atom(ctx, name));
          break;
        case op_scoped_init:
          out.op(op_init_global);
          out.u32(retain_atom(ctx, name));
          break;
        case op_scoped_delete:
          out.op(op_delete_global);
          out.u32(retain_atom(ctx, name));
          break;
        case op_scoped_get_reference:
          out.op(op_push_undefined);
          out.op(op_get_global);
          out.u32(retain_atom(ctx, name));
          break;
        case op_scoped_make_reference:
          if (!(label_done < 0 && try_dissolve_reference(&b, false, -1, name, label, pos_next, true))) {
            out.op(op_make_global_reference);
            out.u32(retain_atom(ctx, name));
          }
          break;
        default:
          break;
      }
    }
    if (label_done >= 0) {
      out.op(op_label_mark);
      out.u32(static_cast<uint32_t>(label_done));
      // pos2 is the offset in the new code just after the mark, as `pos` is in the parser's code.
      // Every with-object test emitted above jumps here, past the plain access.
      fd->label_slots[label_done].pos2 = out.b->size;
    }
    return 0;
  }

  // The binding of a private name: a local of this function, or a closure
  // variable reaching an enclosing class, through the caller's closure list
  // when the class encloses direct eval code. Its index, or -1 (`*kind` and
  // `*closure` set when found).
  int find_private(atom name, int scope, int* kind, bool* closure) {
    // The empty callbacks are deliberate: private names are never looked up in with-objects or
    // variable objects.
    binding b = find_binding(ctx, fd, name, scope, [](int, int) {});
    *closure = false;
    if (b.index >= 0) {
      *kind = b.kind;
      return b.index;
    }
    *closure = true;
    function_def* f = fd;
    // Unlike resolve_scope_var, this walk goes on to the outermost function before it tries an
    // eval closure list.
    for (; f->parent; f = f->parent) {
      function_def* p = f->parent;
      binding pb = find_binding(ctx, p, name, f->parent_scope_level, [](int, int) {});
      if (pb.index >= 0) {
        p->vars[pb.index].is_captured = 1;
        *kind = pb.kind;
        return get_closure_var(ctx, fd, p, true, false, pb.index, name, true, true, pb.kind);
      }
    }
    if (!f->is_eval) return -1;
    for (int i = 0; i < f->closure_var_count; i++) {
      const compile_closure_var& cv = f->closure_var[i];
      // The private kinds are numbered from var_private_field upwards, so this test skips ordinary
      // variables.
      if (cv.name != name || cv.kind < var_private_field) continue;
      *kind = cv.kind;
      return f == fd ? i : get_closure_var(ctx, fd, f, false, false, i, name, true, true, cv.kind);
    }
    return -1;
  }

  int raise_undefined_private(atom name) {
    char buffer[64];
    raise_syntax_error(ctx, "undefined private field '%s'", atom_to_cstring(ctx->rt, buffer, sizeof buffer, name));
    return -1;
  }

  // `#name in obj`: obj -> bool. The binding tested is the field's private
  // symbol or one of the method's functions (a lone setter lives under
  // "<set>"); any of them carries the class's brand.
  int resolve_private_in(atom name, int scope) {
    int kind = 0;
    bool closure = false;
    int index = find_private(name, scope, &kind, &closure);
    // A second lookup replaces `closure` as well as the index, so the read emitted below matches
    // the setter's own place. The temporary name can be released at once, because a new closure
    // entry retains its own reference.
    if (index >= 0 && kind == var_private_setter) {
      const atom setter_name = atom_with_suffix(ctx, name, "<set>");
      index = find_private(setter_name, scope, &kind, &closure);
      release_atom(ctx, setter_name);
    }
    if (index < 0) return raise_undefined_private(name);
    out.op(closure ? op_get_captured : op_get_local);
    out.u16(static_cast<uint16_t>(index));
    out.op(op_private_in);
    return 0;
  }

  int resolve_private(uint8_t op, atom name, int scope) {
    int kind = 0;
    bool closure = false;
    const int index = find_private(name, scope, &kind, &closure);
    // A private name that no enclosing class declares is an error at compile time. Forbidden
    // writes and reads further down compile to an instruction that throws when it is reached.
    if (index < 0) return raise_undefined_private(name);
    auto get_binding = [&](int index) {
      out.op(closure ? op_get_captured : op_get_local);
      out.u16(static_cast<uint16_t>(index));
    };
    binding b;
    b.kind = kind;
    switch (b.kind) {
      case var_private_field:
        if (op == op_scoped_put_private) {
          // obj value -> obj value name
          get_binding(index);
          out.op(op_put_private);
        } else {
          // The "keep" form copies the object first, so that it stays below the value for a later
          // store or call.
          if (op == op_scoped_get_private_keep) out.op(op_dup_top);
          get_binding(index);
          out.op(op_get_private);
        }
        break;
      case var_private_method:
        if (op == op_scoped_put_private) {
          out.op(op_throw_error_kind);
          out.u32(retain_atom(ctx, name));
          out.u8(0);
        } else {
          if (op == op_scoped_get_private_keep) out.op(op_dup_top);
          // The stack goes from obj to obj func; the brand check looks at that pair, and dropping
          // the second slot leaves func. With "keep" it goes from obj obj func to obj func.
          get_binding(index);
          out.op(op_check_private_brand);
          out.op(op_pop_second);
        }
        break;
      case var_private_getter:
      case var_private_getter_setter:
        if (op == op_scoped_put_private && b.kind == var_private_getter) {
          out.op(op_throw_error_kind);
          out.u32(retain_atom(ctx, name));
          out.u8(0);
          break;
        }
        // A name with both accessors is stored through its setter, which is bound under a name of
        // its own, so the index found above serves only reads.
        if (op == op_scoped_put_private) goto setter;
        if (op == op_scoped_get_private_keep) out.op(op_dup_top);
        get_binding(index);
        out.op(op_check_private_brand);
        out.op(op_call_with_this);
        // The getter is called with the object as `this` and no arguments, so obj getter becomes
        // the value.
        out.u16(0);
        break;
      case var_private_setter:
      setter:
        if (op != op_scoped_put_private) {
          out.op(op_throw_error_kind);
          out.u32(retain_atom(ctx, name));
          out.u8(0);
          break;
        }
        {
          // obj value -> setter.call(obj, value)
          const atom setter_name = atom_with_suffix(ctx, name, "<set>");
          int setter_kind = 0;
          bool sclosure = false;
          const int sindex = find_private(setter_name, scope, &setter_kind, &sclosure);
          release_atom(ctx, setter_name);
          out.op(sclosure ? op_get_captured : op_get_local);
          out.u16(static_cast<uint16_t>(sindex < 0 ? 0 : sindex));
          // The shuffles go from obj value setter to obj setter value, then to value obj setter,
          // which puts the pair the brand check needs on top. The last rotation gives obj setter
          // value, the layout for a call with one argument. The check comes first, so the setter
          // does not run for an object that fails it.
          out.op(op_swap_top);
          out.op(op_rotate3_right);
          out.op(op_check_private_brand);
          out.op(op_rotate3_left);
          out.op(op_call_with_this);
          out.u16(1);
          // A store leaves nothing: the assignment's value was kept by the
          // caller, the setter's result is dropped.
          out.op(op_pop);
        }
        break;
      default:
        break;
    }
    return 0;
  }

  void emit_make_closure_put(int pool_index, uint8_t put_op, int index) {
    out.op(op_make_closure);
    out.u32(static_cast<uint32_t>(pool_index));
    out.op(put_op);
    out.u16(static_cast<uint16_t>(index));
  }

  // Where a declaration of direct eval code lives in the caller: the
  // inherited closure variable of that name, or the first variable object
  // met before it (both -1 when it is a global).
  struct inherited_place {
    int binding = -1;
    int object = -1;
  };
  inherited_place find_inherited(atom name) const {
    inherited_place r;
    if (fd->eval_type != eval_direct && fd->eval_type != eval_module) return r;
    // The first match ends the search, so a named binding met before a variable object wins and
    // one behind it is hidden. With-objects are not tested here, because a `var` declared inside a
    // `with` does not become a property of its object.
    for (int i = 0; i < fd->closure_var_count; i++) {
      const compile_closure_var& cv = fd->closure_var[i];
      if (cv.name == atom_var_name || cv.name == atom_arg_var) {
        r.object = i;
        return r;
      }
      if (cv.name == name) {
        r.binding = i;
        return r;
      }
    }
    return r;
  }

  void mark_label(int label) {
    out.op(op_label_mark);
    out.u32(static_cast<uint32_t>(label));
    fd->label_slots[label].pos2 = out.b->size;
  }

  // A declaration stored as a property of the caller's variable object.
  // A plain `var` leaves an existing property alone.
  void define_in_variable_object(const hoisted_def* hf, int object) {
    // A function declaration always replaces the property, so no test for an existing one is
    // needed.
    if (hf->func_pool_index >= 0) {
      out.op(op_get_captured);
      out.u16(static_cast<uint16_t>(object));
      out.op(op_make_closure);
      out.u32(static_cast<uint32_t>(hf->func_pool_index));
      out.op(op_define_named_property);
      out.u32(retain_atom(ctx, hf->name));
      out.op(op_pop);
      return;
    }
    const int label_has = new_label_fd(fd, -1);
    const int label_end = new_label_fd(fd, -1);
    if (label_has < 0 || label_end < 0) return;
    out.op(op_get_captured);
    out.u16(static_cast<uint16_t>(object));
    // If the property exists, this jumps to label_has with its value on the stack. If not, the
    // object is fetched again and the property is defined as undefined.
    out.op(op_with_scope_get);
    out.u32(retain_atom(ctx, hf->name));
    out.u32(static_cast<uint32_t>(label_has));
    out.u8(0);
    fd->label_slots[label_has].ref_count++;
    out.op(op_get_captured);
    out.u16(static_cast<uint16_t>(object));
    out.op(op_push_undefined);
    out.op(op_define_named_property);
    out.u32(retain_atom(ctx, hf->name));
    out.op(op_pop);
    out.op(op_jump);
    out.u32(static_cast<uint32_t>(label_end));
    fd->label_slots[label_end].ref_count++;
    mark_label(label_has);
    // The value found is not wanted and is dropped, so both paths reach label_end at the same
    // stack height.
    out.op(op_pop);
    mark_label(label_end);
  }

  // A module's declarations are its own closure variables, created when the
  // function runs with a truthy `this` (linking); run with a falsy one, it
  // skips them and runs its body.
  void module_declaration_prologue() {
    const int label_body = new_label_fd(fd, -1);
    if (label_body < 0) return;
    out.op(op_push_this);
    out.op(op_jump_if_false);
    out.u32(static_cast<uint32_t>(label_body));
    fd->label_slots[label_body].ref_count++;
    fd->jump_count++;
    for (int i = 0; i < fd->global_var_count; i++) {
      const hoisted_def* hf = &fd->global_vars[i];
      // Plain variables and entries without a closure slot need no code here; only functions get a
      // value at linking time.
      if (hf->func_pool_index < 0 || hf->closure_index < 0) continue;
      out.op(op_make_closure);
      out.u32(static_cast<uint32_t>(hf->func_pool_index));
      // A default export has an internal binding name, so the function is given the visible name
      // "default" instead.
      if (hf->name == atom_default_export) {
        out.op(op_set_function_name);
        out.u32(retain_atom(ctx, atom_default));
      }
      out.op(op_put_captured);
      out.u16(static_cast<uint16_t>(hf->closure_index));
    }
    // The linking run ends here, before the body. An async function has to finish through its own
    // instruction, so an ordinary return won't do.
    if (fd->func_kind == func_async) {
      out.op(op_push_undefined);
      out.op(op_async_function_end);
    } else {
      out.op(op_return_undefined);
    }
    mark_label(label_body);
  }

  void declaration_prologue() {
    if (fd->eval_type == eval_module && fd->module) {
      module_declaration_prologue();
      return;
    }
    for (int i = 0; i < fd->arg_count; i++) {
      // A function declared in the body under a parameter's name, as in `function f(a) { function
      // a() {} }`, overwrites the argument passed in.
      if (fd->args[i].func_pool_index >= 0) emit_make_closure_put(fd->args[i].func_pool_index, op_put_argument, i);
    }
    for (int i = 0; i < fd->var_count; i++) {
      compile_var_def* vd = &fd->vars[i];
      if (vd->scope_level == 0 && vd->func_pool_index >= 0) emit_make_closure_put(vd->func_pool_index, op_put_local, i);
    }
    if (fd->is_eval && fd->is_global_var) {
      const bool is_eval_code = fd->eval_type != eval_global && fd->eval_type != eval_module;
      for (int i = 0; i < fd->global_var_count; i++) {
        hoisted_def* hf = &fd->global_vars[i];
        const bool has_function = hf->func_pool_index >= 0;
        const inherited_place place = find_inherited(hf->name);
        if (place.binding >= 0) {
          // A variable the caller already has: a function replaces its value.
          if (has_function) {
            out.op(op_make_closure);
            out.u32(static_cast<uint32_t>(hf->func_pool_index));
            out.op(op_put_captured);
            out.u16(static_cast<uint16_t>(place.binding));
          }
          // A plain `var` for a name the caller already has changes nothing, so no code is emitted
          // for it.
          continue;
        }
        if (place.object >= 0) {
          define_in_variable_object(hf, place.object);
          continue;
        }
        if (has_function && !hf->is_lexical) {
          out.op(op_make_closure);
          out.u32(static_cast<uint32_t>(hf->func_pool_index));
          if (hf->name == atom_default_export) {
            out.op(op_set_function_name);
            out.u32(retain_atom(ctx, atom_default));
          }
          out.op(op_define_global_function);
          out.u32(retain_atom(ctx, hf->name));
          out.u8(is_eval_code ? 1 : 0);
        } else {
          // Bit 0 is set for eval code, 0x80 marks a lexical declaration and 2 marks a lexical one
          // that may be reassigned. In a global script `let x` gives 0x82, `const x` gives 0x80
          // and `var x` gives 0; a `var` from eval that reaches the global object gives 1.
          uint8_t flags = is_eval_code ? 1 : 0;
          if (hf->is_lexical) {
            flags |= 0x80;
            if (!hf->is_const) flags |= 2;
          }
          out.op(op_define_global_var);
          out.u32(retain_atom(ctx, hf->name));
          out.u8(flags);
          if (has_function || hf->force_init) {
            if (has_function) {
              out.op(op_make_closure);
              out.u32(static_cast<uint32_t>(hf->func_pool_index));
            } else {
              out.op(op_push_undefined);
            }
            out.op(op_put_global);
            out.u32(retain_atom(ctx, hf->name));
          }
        }
      }
    }
  }
};

// True for instructions after which control never falls through to the next one. What follows can
// then be reached only through a label.
bool ends_path(uint8_t op) {
  switch (op) {
    case op_tail_call_function:
    case op_tail_call_with_this:
    case op_return_value:
    case op_return_undefined:
    case op_throw_value:
    case op_throw_error_kind:
    case op_jump:
    case op_return_from_finally:
    case op_async_function_end:
      return true;
    default:
      return false;
  }
}

}  // namespace

int prepare_eval_variable_objects(JSContext* ctx, function_def* fd) {
  if (!fd->has_eval_call) return 0;
  if (create_special_variables(ctx, fd) < 0) return -1;
  // Strict code keeps the variables of a direct eval inside that eval, and eval code uses the
  // objects of its caller. Neither needs a variable object of its own.
  if (fd->is_eval || (fd->js_mode & js_mode_strict)) return 0;
  if (fd->var_object_idx < 0) {
    fd->var_object_idx = add_variable(ctx, fd, atom_var_name);
    if (fd->var_object_idx < 0) return -1;
  }
  // A parameter list with expressions gets a separate object, so that a `var` created by an eval
  // there stays apart from those created in the body.
  if (fd->has_parameter_expressions && fd->arg_var_object_idx < 0) {
    fd->arg_var_object_idx = add_variable(ctx, fd, atom_arg_var);
    if (fd->arg_var_object_idx < 0) return -1;
  }
  return 0;
}

int resolve_variables(JSContext* ctx, function_def* fd) {
  // Such an eval would declare a second `arguments` next to the one the parameter list already
  // sees, so it is refused before any code is produced.
  for (int i = 0; fd->eval_in_parameters && i < fd->global_var_count; i++) {
    if (fd->global_vars[i].name == atom_arguments && !fd->global_vars[i].is_lexical) {
      raise_syntax_error(ctx, "'arguments' may not be declared by eval code in a parameter list");
      return -1;
    }
  }
  byte_buffer result;
  byte_buffer::init(&result, ctx->rt);
  resolver r{ctx, fd, out_code{&result}, fd->byte_code.data};
  const int length = fd->byte_code.size;
  uint8_t* code = fd->byte_code.data;
  // Global and eval code: checks for the hoisted declarations.
  if (fd->is_eval && fd->is_global_var && fd->eval_type != eval_module) {
    // All checks are emitted before the first declaration, so a conflict on a later name raises
    // before any earlier name has been created. Flag 0x40 marks a function and 0x80 a lexical
    // declaration.
    for (int i = 0; i < fd->global_var_count; i++) {
      hoisted_def* hf = &fd->global_vars[i];
      uint8_t flags = 0;
      if (hf->func_pool_index >= 0) flags |= 0x40;
      if (hf->is_lexical) flags |= 0x80;
      const resolver::inherited_place place = r.find_inherited(hf->name);
      if (place.binding >= 0) {
        // Direct eval code may not declare a variable over a lexical
        // binding of its caller.
        if (fd->closure_var[place.binding].is_lexical) {
          r.out.op(op_throw_error_kind);
          r.out.u32(retain_atom(ctx, hf->name));
          r.out.u8(1);
        }
        continue;
      }
      // The name will become a property of the caller's variable object, so the global object has
      // nothing to check.
      if (place.object >= 0) continue;
      r.out.op(op_check_define_global);
      r.out.u32(retain_atom(ctx, hf->name));
      r.out.u8(flags);
    }
  }
  if (fd->is_eval && fd->eval_type != eval_module) {
    // Eval code's own lexical declarations live in its outermost scope,
    // which no scope entry opens: they start uninitialised here, so a read
    // before the declaration raises (`eval("typeof x; let x")`).
    for (int idx = fd->scopes[0].first; idx >= 0; idx = fd->vars[idx].scope_next) {
      const compile_var_def& vd = fd->vars[idx];
      if (vd.scope_level != 0) break;
      // Function declarations are left out because they get their value from a closure. Private
      // and special names are set up by other means.
      if (vd.is_lexical && vd.kind < var_private_field && vd.kind != var_function_decl &&
          vd.kind != var_new_function_decl && !is_special_name(vd.name)) {
        r.out.op(op_mark_local_uninitialized);
        r.out.u16(static_cast<uint16_t>(idx));
      }
    }
  }
  // Without a separate body scope the declarations come first. Otherwise they wait for the entry
  // to that scope, so that parameter expressions run before the body's functions are created.
  if (fd->body_scope == 0 || fd->body_scope < 0) r.declaration_prologue();
  int error = 0;
  for (int pos = 0; pos < length;) {
    const uint8_t op = code[pos];
    const int size = opcode_info(op, code_phase::parser_output).size;
    int pos_next = pos + size;
    switch (op) {
      case op_scope_enter: {
        const int scope = get_u16(code + pos + 1);
        if (scope == fd->body_scope && fd->body_scope > 0) r.declaration_prologue();
        for (int idx = fd->scopes[scope].first; idx >= 0; idx = fd->vars[idx].scope_next) {
          compile_var_def* vd = &fd->vars[idx];
          // The chain runs on into the enclosing scopes, whose variables are already live and must
          // not be reset. The same test ends the loop at scope exit.
          if (vd->scope_level != scope) break;
          if (vd->name == atom_arguments && scope == 1 && fd->has_parameter_expressions) continue;
          if (vd->kind == var_function_decl || vd->kind == var_new_function_decl) {
            // Functions declared in a block get their value on entry to the block, so they can be
            // called above their declaration.
            r.emit_make_closure_put(vd->func_pool_index, op_put_local, idx);
          } else if (vd->is_lexical && vd->kind < var_private_field) {
            r.out.op(op_mark_local_uninitialized);
            r.out.u16(static_cast<uint16_t>(idx));
          }
        }
        break;
      }
      case op_scope_leave: {
        const int scope = get_u16(code + pos + 1);
        for (int idx = fd->scopes[scope].first; idx >= 0; idx = fd->vars[idx].scope_next) {
          compile_var_def* vd = &fd->vars[idx];
          if (vd->scope_level != scope) break;
          // Closing separates the closures from the slot, so each pass of a loop body can give its
          // closures a fresh variable. Variables nobody captured need no code.
          if (vd->is_captured) {
            r.out.op(op_close_local);
            r.out.u16(static_cast<uint16_t>(idx));
          }
        }
        break;
      }
      case op_scoped_get_or_undefined:
      case op_scoped_get:
      case op_scoped_put:
      case op_scoped_delete:
      case op_scoped_get_reference:
      case op_scoped_init: {
        const atom name = get_u32(code + pos + 1);
        const int scope = get_u16(code + pos + 5);
        if (r.resolve_scope_var(op, name, scope, -1, &pos_next) < 0) error = -1;
        // The input instruction owned this reference and is not copied. Each emitted instruction
        // has retained the name for itself.
        release_atom(ctx, name);
        break;
      }
      case op_scoped_make_reference: {
        const atom name = get_u32(code + pos + 1);
        // The operands are the name at offset 1, the store label at 5 and the scope at 9.
        const int label = static_cast<int>(get_u32(code + pos + 5));
        const int scope = get_u16(code + pos + 9);
        if (r.resolve_scope_var(op, name, scope, label, &pos_next) < 0) error = -1;
        release_atom(ctx, name);
        break;
      }
      case op_scoped_get_private:
      case op_scoped_get_private_keep:
      case op_scoped_put_private: {
        const atom name = get_u32(code + pos + 1);
        const int scope = get_u16(code + pos + 5);
        if (op == op_scoped_get_private && pos_next < length && code[pos_next] == op_private_in) {
          // After the first error no further private names are resolved, so only one error is
          // raised. The walk still goes on, so that the atoms of the remaining input are released
          // or moved.
          if (!error && r.resolve_private_in(name, scope) < 0) error = -1;
          pos_next++;
        } else if (!error && r.resolve_private(op, name, scope) < 0) {
          error = -1;
        }
        release_atom(ctx, name);
        break;
      }
      case op_set_class_name_pending:
      case op_no_operation:
        break;
      case op_set_function_name:
        // Atom 0 means there is no name to set, so the instruction is dropped and there is nothing
        // to release.
        if (get_u32(code + pos + 1) == 0) break;
        (void)result.append(code + pos, static_cast<size_t>(size));
        break;
      case op_direct_eval:
      case op_direct_eval_spread: {
        // Every visible variable may be reached by the eval code.
        const int scope_offset = op == op_direct_eval ? 3 : 1;
        const int scope = get_u16(code + pos + scope_offset);
        for (int idx = fd->scopes[scope].first; idx >= 0; idx = fd->vars[idx].scope_next) fd->vars[idx].is_captured = 1;
        for (int i = 0; i < fd->var_count; i++) {
          if (fd->vars[i].scope_level == 0) fd->vars[i].is_captured = 1;
        }
        for (int i = 0; i < fd->arg_count; i++) fd->args[i].is_captured = 1;
        if (capture_enclosing_for_eval(ctx, fd) < 0) return -1;
        const int first = fd->scopes[scope].first;
        (void)result.append(code + pos, static_cast<size_t>(size));
        // The scope operand is the last two bytes of both forms. It is replaced by the first
        // variable of that scope plus one, so an empty chain (-1) is stored as 0 and variable 4 as
        // 5. A chain that ends at once in the parameter scope (-2) is stored as 65535.
        put_u16(result.data + result.size - 2, static_cast<uint16_t>(first + 1));
        break;
      }
      case op_label_mark: {
        const int label = static_cast<int>(get_u32(code + pos + 1));
        (void)result.append(code + pos, static_cast<size_t>(size));
        fd->label_slots[label].pos2 = result.size;
        break;
      }
      default:
        (void)result.append(code + pos, static_cast<size_t>(size));
        // The last condition relies on the with-object instructions having consecutive numbers, so
        // a new one has to be placed inside that range to be counted.
        if (op == op_jump_if_false || op == op_jump_if_true || op == op_jump || op == op_push_catch_target ||
            op == op_call_finally || op == op_drop_to_height ||
            (op >= op_with_scope_get && op <= op_with_scope_get_ref_undefined)) {
          fd->jump_count++;
        }
        if (op == op_line_marker) fd->line_number_count++;
        break;
    }
    pos = pos_next;
    // The test looks at the parser's instruction and not at what was emitted for it, so code after
    // a throw that a lookup produced is still kept.
    if (ends_path(op)) {
      // Dead code up to the next referenced label.
      int line = -1;
      while (pos < length) {
        const uint8_t dead = code[pos];
        const int dead_size = opcode_info(dead, code_phase::parser_output).size;
        if (dead == op_label_mark) {
          const int label = static_cast<int>(get_u32(code + pos + 1));
          // Skipped jumps lower the counts, so dead code can spread: in `return 1; if (a) b();`
          // the branch drops its label from 1 to 0 and the skip runs past it. The head of a loop
          // after a `return` is kept, because its backward jump has not been reached yet and still
          // counts.
          if (fd->label_slots[label].ref_count > 0) break;
        } else if (dead == op_line_marker) {
          line = static_cast<int>(get_u32(code + pos + 1));
        } else {
          if (dead == op_jump_if_false || dead == op_jump_if_true || dead == op_jump || dead == op_push_catch_target ||
              dead == op_call_finally || dead == op_drop_to_height) {
            fd->label_slots[get_u32(code + pos + 1)].ref_count--;
          } else if (dead == op_scoped_make_reference) {
            // Its store label loses the reference.
            fd->label_slots[get_u32(code + pos + 5)].ref_count--;
          }
          // Skipped instructions are not copied, so their references to atoms have to be given up
          // here.
          release_instruction_atoms(ctx, code, pos, code_phase::parser_output);
        }
        pos += dead_size;
      }
      // Only the last marker in the skipped code matters. Emitting it again keeps the live code
      // that follows on its correct line.
      if (line >= 0 && pos < length) {
        r.out.op(op_line_marker);
        r.out.u32(static_cast<uint32_t>(line));
      }
    }
  }
  // The old buffer's atoms moved into the new one or were released.
  fd->byte_code.release();
  // Ownership of the new buffer passes to `fd` before the error test, so after a failure the
  // partial code still belongs to the function and `result` must not be released as well.
  fd->byte_code = result;
  // This single test covers every append made during the pass.
  if (result.error) {
    raise_out_of_memory(ctx);
    return -1;
  }
  return error;
}

}  // namespace vjs
