// Function definitions: head, parameters, directive prologue, body, and the
// code that makes the function value in the parent; the program body.
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

// Compiles function definitions and whole programs into bytecode directly from the token stream. A
// definition reads its head in the parent, then makes a child function_def the current one in
// s->cur_func, the shared pointer that decides which function the emit helpers write to.
// Parameters, directives and body follow in that order, and then the parent becomes current again
// and receives either a closure instruction or a recorded constant index. Names are checked
// between the directives and the body, because a directive can make parameters already read
// subject to strict rules. A program takes the same path without head or parameters. Failures
// travel up as negative results.
int parse_directives(parse_state* s) {
  function_def* fd = s->cur_func;
  const int saved_last_line = s->last_line;
  const int saved_line = s->tok.line;
  const uint8_t* saved_start = s->tok.start;
  const bool saved_lf = s->got_line_terminator;
  bool has_directives = false;
  while (s->tok.kind == token_string) {
    // The raw text between the quotes.
    const uint8_t* p = s->tok.start + 1;
    // s->pos is already past the closing quote, hence the minus one. The length counts source
    // characters, escapes included, so a directive spelled with an escape has a different length
    // and does not match below.
    const size_t raw_length = static_cast<size_t>(s->pos - p) - 1;
    char text[20];
    // Longer strings are cut to 19 bytes to fit the buffer. The comparisons below also test
    // raw_length, so a cut string cannot pass for a directive.
    const size_t kept = raw_length < sizeof text - 1 ? raw_length : sizeof text - 1;
    memcpy(text, p, kept);
    text[kept] = 0;
    has_directives = true;
    if (next_token(s) < 0) return -1;
    const int k = s->tok.kind;
    const bool ends = k == ';' || k == '}' || k == token_eof || s->got_line_terminator;
    // The string turned out to begin a larger expression, as in "use strict" + x, so it sets no
    // mode and ends the prologue.
    if (!ends) break;
    if (k == ';' && next_token(s) < 0) return -1;
    if (raw_length == 10 && strcmp(text, "use strict") == 0) {
      fd->has_use_strict = true;
      fd->js_mode |= js_mode_strict;
    } else if (raw_length == 9 && strcmp(text, "use strip") == 0) {
      fd->js_mode |= js_mode_strip;
    } else if (raw_length == 8 && strcmp(text, "use math") == 0) {
      // Only where the host installed the big-number extension.
      if (s->ctx->big_number_extension) fd->js_mode |= js_mode_math;
    }
  }
  // Goes back to the first string, so that the caller's statement loop meets the directives again
  // as ordinary expression statements. The mode flags set above stay set.
  if (has_directives) return s->rewind(saved_last_line, saved_line, saved_start, saved_lf);
  return 0;
}

// Applies the name rules that depend on the final mode. It has to run after parse_directives and
// before any body statement: by then strictness is known, while the body's own variables are not
// yet in fd->vars, where they would look like duplicates.
int check_parameter_names(parse_state* s, function_def* fd) {
  if (fd->js_mode & js_mode_strict) {
    // has_use_strict is set by the function's own directive, so a function that merely inherits
    // strict mode may still have defaults or patterns.
    if (!fd->has_simple_parameter_list && fd->has_use_strict) {
      return s->raise_syntax_error("\"use strict\" not allowed in function with default or destructuring parameter");
    }
    // Only declaration and expression names are bindings; method names are
    // property keys.
    const bool name_is_binding = fd->func_type == func_statement || fd->func_type == func_block_statement ||
                                 fd->func_type == func_expression;
    if (name_is_binding && (fd->func_name == atom_eval || fd->func_name == atom_arguments)) {
      return s->raise_syntax_error("invalid function name in strict code");
    }
    for (int i = 0; i < fd->arg_count; i++) {
      if (fd->args[i].name == atom_eval || fd->args[i].name == atom_arguments) {
        return s->raise_syntax_error("invalid argument name in strict code");
      }
    }
  }
  // Sloppy plain functions with simple lists may repeat a name. The last test is a range over
  // func_type, so it relies on the enumerators from func_getter to func_derived_class_constructor
  // staying contiguous.
  if ((fd->js_mode & js_mode_strict) || !fd->has_simple_parameter_list || fd->func_type == func_arrow ||
      (fd->func_type >= func_getter && fd->func_type <= func_derived_class_constructor)) {
    for (int i = 0; i < fd->arg_count; i++) {
      const atom name = fd->args[i].name;
      // Name 0 marks the slot of a destructured parameter. Two patterns would otherwise count as
      // duplicates of each other.
      if (name == 0) continue;
      // Looking only at earlier arguments compares each pair once: for (a, b, a) the match is
      // found at i = 2, j = 0.
      for (int j = 0; j < i; j++) {
        if (fd->args[j].name == name) goto duplicate;
      }
      // Names bound inside a pattern are variables rather than arguments, so (a, [a]) is caught
      // here when the pattern declares at scope level 0.
      for (int j = 0; j < fd->var_count; j++) {
        if (fd->vars[j].name == name && fd->vars[j].scope_level == 0) goto duplicate;
      }
    }
  }
  return 0;
duplicate:
  return s->raise_syntax_error("duplicate argument names not allowed in this context");
}

// Emits a call of the class's field initialiser on `this`, skipped when the variable holding it is
// falsy. The stack goes from [init] to [this, init] to [result] on the call path and stays [init]
// on the other, so a single value is left at the label and one pop serves both.
int emit_class_fields_call(parse_state* s) {
  emit_scoped(s, op_scoped_get, atom_class_fields_init, s->cur_func->scope_level);
  emit_op(s, op_dup_top);
  const int label = emit_jump(s, op_jump_if_false, -1);
  emit_scoped(s, op_scoped_get, atom_this, 0);
  emit_op(s, op_swap_top);
  emit_op(s, op_call_with_this);
  emit_u16(s, 0);
  emit_label(s, label);
  emit_op(s, op_pop);
  return 0;
}

namespace {

// Reads the parameter list into fd->args and emits the code that fills bindings from argument
// slots. On success the current token is the one after the list: after `)`, or after the lone
// identifier of an arrow such as x => x.
int parse_parameters(parse_state* s, function_def* fd, int func_type) {
  JSContext* ctx = s->ctx;
  bool has_opt_arg = false;
  fd->has_simple_parameter_list = true;
  if (func_type == func_arrow && s->tok.kind == token_identifier) {
    // An arrow parameter without parentheses cannot have a default, a pattern or a rest marker, so
    // the list stays simple and needs no code.
    if (s->tok.ident.is_reserved) return s->raise_reserved_identifier(s->tok.ident.name);
    if (add_argument(ctx, fd, s->tok.ident.name) < 0) return -1;
    fd->defined_arg_count = 1;
    return next_token(s);
  }
  if (s->tok.kind == '(') {
    int bits = 0;
    (void)scan_past_group(s, &bits, false);
    // This must be known before the first parameter is read, since it decides whether names get
    // let bindings in a scope of their own. In (a, b = a), a already needs such a binding although
    // the `=` comes later.
    if (bits & group_has_assign) fd->has_parameter_expressions = true;
  }
  if (s->expect('(') < 0) return -1;
  if (fd->has_parameter_expressions) {
    // The parameter scope has no parent, and its chain ends with -2 so that
    // defaults do not see the body's variables.
    fd->scope_level = -1;
    fd->scope_first = -2;
    if (push_scope(s) < 0) return -1;
  }
  while (s->tok.kind != ')') {
    bool rest = false;
    if (s->tok.kind == token_ellipsis) {
      if (func_type == func_setter) return s->raise_syntax_error("invalid number of arguments for getter or setter");
      fd->has_simple_parameter_list = false;
      rest = true;
      if (next_token(s) < 0) return -1;
    }
    if (s->tok.kind == '[' || s->tok.kind == '{') {
      fd->has_simple_parameter_list = false;
      if (rest) {
        // A rest pattern takes no argument slot. arg_count is then the index of the first leftover
        // argument: in (a, ...[b]) the array starts at index 1.
        emit_op(s, op_make_rest_array);
        emit_u16(s, static_cast<uint16_t>(fd->arg_count));
      } else {
        // The unnamed argument keeps positions aligned: in ([a], b), b still gets index 1. The
        // pattern then takes its names from the value in that slot.
        const int idx = add_argument(ctx, fd, 0);
        if (idx < 0) return -1;
        emit_op(s, op_get_argument);
        emit_u16(s, static_cast<uint16_t>(idx));
      }
      const int has_init =
          parse_destructuring(s, fd->has_parameter_expressions ? token_let : token_var, true, true, -1, true);
      if (has_init < 0) return -1;
      emit_op(s, op_pop);
      if (has_init) has_opt_arg = true;
      if (!has_opt_arg) fd->defined_arg_count++;
    } else if (s->tok.kind == token_identifier) {
      if (s->tok.ident.is_reserved) return s->raise_reserved_identifier(s->tok.ident.name);
      const atom name = s->tok.ident.name;
      if (name == atom_yield && fd->func_kind == func_generator) return s->raise_reserved_identifier(name);
      if (fd->has_parameter_expressions) {
        // With parameter expressions each name becomes a let binding, so a repeat is refused here
        // in sloppy code too, without waiting for check_parameter_names.
        if (find_argument(fd, name) >= 0) {
          return s->raise_syntax_error("duplicate parameter names not allowed in this context");
        }
        if (define_variable(s, fd, name, decl_let) < 0) return -1;
      }
      const int idx = add_argument(ctx, fd, name);
      if (idx < 0) return -1;
      // next_token replaces the token the name came from, so the name needs a reference of its
      // own. The error exits below release it, as does the end of this branch.
      const atom held = retain_atom(ctx, name);
      if (next_token(s) < 0) {
        release_atom(ctx, held);
        return -1;
      }
      if (rest) {
        emit_op(s, op_make_rest_array);
        emit_u16(s, static_cast<uint16_t>(idx));
        if (fd->has_parameter_expressions) {
          // The array goes to two places, the parameter's let binding and the argument slot, and
          // each store consumes one copy.
          emit_op(s, op_dup_top);
          emit_scoped(s, op_scoped_init, held, fd->scope_level);
        }
        emit_op(s, op_put_argument);
        emit_u16(s, static_cast<uint16_t>(idx));
        fd->has_simple_parameter_list = false;
        has_opt_arg = true;
      } else if (s->tok.kind == '=') {
        fd->has_simple_parameter_list = false;
        has_opt_arg = true;
        if (next_token(s) < 0) {
          release_atom(ctx, held);
          return -1;
        }
        // Emits the default. The stack runs [v], [v, v], [v, v, undefined], [v, test]; a value
        // other than undefined jumps to the label with [v] left. Otherwise v is dropped, the
        // default is evaluated, one copy goes to the argument slot and the other remains. Both
        // paths reach the label with one value, which the scoped init consumes. For b = 2, passing
        // undefined gives 2 but passing null keeps null.
        const int label = new_label(s);
        emit_op(s, op_get_argument);
        emit_u16(s, static_cast<uint16_t>(idx));
        emit_op(s, op_dup_top);
        emit_op(s, op_push_undefined);
        emit_op(s, op_strict_equal);
        emit_jump(s, op_jump_if_false, label);
        emit_op(s, op_pop);
        if (parse_assignment(s, parse_in_allowed) < 0) {
          release_atom(ctx, held);
          return -1;
        }
        set_last_function_name(s, held);
        emit_op(s, op_dup_top);
        emit_op(s, op_put_argument);
        emit_u16(s, static_cast<uint16_t>(idx));
        emit_label(s, label);
        emit_scoped(s, op_scoped_init, held, fd->scope_level);
      } else {
        // Counting stops at the first default: (a, b = 1, c) gives 1, because b sets has_opt_arg
        // before c is reached.
        if (!has_opt_arg) fd->defined_arg_count++;
        if (fd->has_parameter_expressions) {
          emit_op(s, op_get_argument);
          emit_u16(s, static_cast<uint16_t>(idx));
          emit_scoped(s, op_scoped_init, held, fd->scope_level);
        }
      }
      release_atom(ctx, held);
    } else {
      return s->raise_syntax_error("missing formal parameter");
    }
    // A rest parameter must come last. As the token is known not to be `)`, expect raises the
    // error, so even a trailing comma after it is refused.
    if (rest && s->tok.kind != ')') return s->expect(')');
    // After an ordinary parameter a trailing comma is accepted: (a,) consumes the comma and the
    // loop condition then sees `)`.
    if (s->tok.kind == ')') break;
    if (s->expect(',') < 0) return -1;
  }
  if ((func_type == func_getter && fd->arg_count != 0) || (func_type == func_setter && fd->arg_count != 1)) {
    return s->raise_syntax_error("invalid number of arguments for getter or setter");
  }
  if (fd->has_parameter_expressions) {
    // The parameter bindings stay for the whole call (no scope exit that
    // would detach closures over them): the body reads and writes the same
    // bindings as closures in the defaults. A body `var` of the same name is
    // a binding of its own, initialised here from the parameter; without one
    // the copy below writes the parameter to itself.
    for (int idx = fd->scopes[fd->scope_level].first; idx >= 0;) {
      compile_var_def* vd = &fd->vars[idx];
      // The chain can continue into another scope, so the walk ends at the first variable that is
      // not a parameter binding.
      if (vd->scope_level != fd->scope_level) break;
      const atom name = vd->name;
      const int next = vd->scope_next;
      emit_scoped(s, op_scoped_get, name, fd->scope_level);
      emit_scoped(s, op_scoped_put, name, 0);
      idx = next;
    }
    // Returns to scope 0 by hand, without a scope exit, so the body scope pushed next is nested in
    // the function's own scope and not in the parameter scope.
    fd->scope_level = 0;
    fd->scope_first = fd->scopes[0].first;
  }
  return next_token(s);  // ')'
}

}  // namespace

// Parses one function of any kind and attaches it to the current function. func_type selects the
// syntactic form and func_kind carries the generator and async flags; a `*` read here adds the
// generator flag. Once the child exists, parse errors go through `fail`, which restores the
// parent. For func_class_fields_init it returns early with the body still to be filled in by the
// caller.
int parse_function_definition(parse_state* s, int func_type, int func_kind, atom func_name,
                              const uint8_t* source_start, int source_line, int export_flag, function_def** out) {
  JSContext* ctx = s->ctx;
  function_def* fd = s->cur_func;
  const bool is_expr = func_type != func_statement && func_type != func_block_statement;
  bool create_func_var = false;
  int lexical_func_idx = -1;
  // A name read from the source is held until the definition ends.
  struct held_atom {
    JSContext* ctx;
    atom a = 0;
    ~held_atom() { release_atom(ctx, a); }
  } held{ctx};
  if (func_type == func_statement || func_type == func_block_statement || func_type == func_expression) {
    // The caller may stand on the keyword or already past it. For `async function` both words are
    // skipped, and the async flag itself has to come in through func_kind.
    if (s->tok.kind == token_function || (s->tok.kind == token_identifier && s->tok.ident.name == atom_async)) {
      if (s->tok.kind != token_function && next_token(s) < 0) return -1;
      if (next_token(s) < 0) return -1;
    }
    if (s->tok.kind == '*') {
      if (next_token(s) < 0) return -1;
      func_kind |= func_generator;
    }
    if (s->tok.kind == token_identifier || (func_type == func_expression && token_is_name(s->tok.kind) &&
                                            (s->tok.kind == token_yield || s->tok.kind == token_await))) {
      if (s->tok.kind == token_identifier && s->tok.ident.is_reserved) {
        return s->raise_reserved_identifier(s->tok.ident.name);
      }
      const atom name = s->tok.ident.name;
      // An expression's name is bound inside the function, so a generator expression cannot be
      // called yield nor an async one await. A declaration's name belongs to the surrounding code,
      // so there only that code's strictness rules out yield.
      if ((name == atom_yield && (((func_kind & func_generator) && func_type == func_expression) ||
                                  (s->cur_func->js_mode & js_mode_strict))) ||
          (name == atom_await && (func_kind & func_async) && func_type == func_expression)) {
        return s->raise_reserved_identifier(name);
      }
      func_name = held.a = retain_atom(ctx, name);
      if (next_token(s) < 0) return -1;
    } else if (func_type != func_expression && export_flag != 2) {
      // A declaration may go unnamed only with export_flag 2, the default export bound further
      // down as "*default*".
      return s->raise_syntax_error("function name expected");
    }
  } else if (func_type != func_arrow && func_type != func_class_fields_init && func_type != func_getter &&
             func_type != func_setter && func_type != func_method && func_type != func_class_constructor &&
             func_type != func_derived_class_constructor) {
    return -1;
  }
  // Skips the word in `async x => x`. The flag check matters: without it, the async in `async =>
  // 1` is itself the parameter.
  if (func_type == func_arrow && s->tok.kind == token_identifier && s->tok.ident.name == atom_async &&
      (func_kind & func_async)) {
    if (next_token(s) < 0) return -1;
  }
  if (func_type == func_statement || func_type == func_block_statement) {
    const bool at_global = fd->is_eval && (fd->eval_type == eval_global || fd->eval_type == eval_module) &&
                           fd->scope_level == fd->body_scope;
    if (func_type == func_block_statement || !at_global) {
      // In sloppy code a plain function in a block is also visible as a function-level variable,
      // unless a parameter has that name. Async functions and generators stay local to the block.
      if (func_type == func_block_statement && !(fd->js_mode & js_mode_strict) && func_kind == func_normal &&
          find_argument(fd, func_name) < 0) {
        create_func_var = true;
      }
      if (func_type == func_block_statement) {
        // The block binding is declared before the body is parsed, so a conflicting declaration
        // fails early. The index is kept to attach the compiled function at the end.
        lexical_func_idx = define_variable(s, fd, func_name,
                                           func_kind != func_normal ? decl_new_function : decl_function);
        if (lexical_func_idx < 0) return -1;
      }
    } else {
      hoisted_def* hf = find_hoisted_def(fd, func_name);
      // Module-level functions are lexical: no other declaration may share
      // their name.
      if (hf && fd->eval_type == eval_module) {
        return s->raise_syntax_error("invalid redefinition of global identifier in module code");
      }
      if (hf && hf->is_lexical && hf->scope_level == fd->scope_level) {
        return s->raise_syntax_error(fd->eval_type == eval_module
                                         ? "invalid redefinition of global identifier in module code"
                                         : "invalid redefinition of global identifier");
      }
    }
  }
  function_def* f = create_function_def(ctx, fd, false, is_expr, s->file_name, source_line);
  if (!f) return -1;
  if (out) *out = f;
  // From here on the emit helpers write into the child, so every exit must put fd back.
  s->cur_func = f;
  f->func_name = retain_atom(ctx, func_name);
  f->func_kind = static_cast<uint8_t>(func_kind);
  f->func_type = static_cast<uint8_t>(func_type);
  f->has_prototype = (func_type == func_statement || func_type == func_block_statement ||
                      func_type == func_expression) &&
                     func_kind == func_normal;
  // Another range test on func_type: getters, setters, methods, class constructors and the field
  // initialiser must remain contiguous in the enumeration.
  const bool method_like = func_type >= func_getter && func_type <= func_class_fields_init;
  f->has_home_object = method_like;
  f->need_home_object = method_like;
  // Arrows have no new.target, super or arguments of their own, so what they may use is whatever
  // the enclosing function allows.
  if (func_type == func_arrow) {
    f->new_target_allowed = fd->new_target_allowed;
    f->super_call_allowed = fd->super_call_allowed;
    f->super_allowed = fd->super_allowed;
    f->arguments_allowed = fd->arguments_allowed;
  } else {
    f->new_target_allowed = true;
    f->super_call_allowed = func_type == func_derived_class_constructor;
    f->super_allowed = method_like;
    f->arguments_allowed = func_type != func_class_fields_init;
    f->has_this_binding = true;
    // `var arguments` names the arguments object rather than a new variable.
    f->has_arguments_binding = func_type != func_class_fields_init;
  }
  f->is_derived_class_constructor = func_type == func_derived_class_constructor;
  if (func_type == func_class_constructor || func_type == func_derived_class_constructor) {
    // Emitted ahead of the parameters, so a class constructor called without `new` fails before
    // any default value is evaluated.
    emit_op(s, op_check_called_as_constructor);
  }
  // A base class has `this` from the start, so its fields are set up first. In a derived class
  // `this` exists only after super() returns, so nothing is emitted for it here.
  if (func_type == func_class_constructor) {
    if (emit_class_fields_call(s) < 0) goto fail;
  }
  if (func_type == func_class_fields_init) {
    // Field initialisers: no parameters; the caller adds the body.
    f->in_function_body = true;
    if (push_scope(s) < 0) goto fail;
    f->body_scope = f->scope_level;
    // The parent becomes current again although the initialiser is still open. The caller reaches
    // it through *out and has to make it current to add field code. The undefined constant
    // reserves its slot in the parent.
    s->cur_func = fd;
    const int idx = add_constant(ctx, fd, value_undefined);
    if (idx < 0) return -1;
    f->parent_cpool_index = idx;
    return 0;
  }
  if (parse_parameters(s, f, func_type) < 0) goto fail;
  // Placed after the parameter code, so defaults run when the generator is called and not at its
  // first next().
  if (f->func_kind & func_generator) emit_op(s, op_generator_start);
  f->in_function_body = true;
  if (push_scope(s) < 0) goto fail;
  f->body_scope = f->scope_level;
  if (s->tok.kind == token_arrow && func_type == func_arrow) {
    if (next_token(s) < 0) goto fail;
    if (s->tok.kind != '{') {
      // An expression body has no directives, but inherited strict mode and the arrow's ban on
      // duplicate names still apply.
      if (check_parameter_names(s, f) < 0) goto fail;
      if (parse_assignment(s, parse_in_allowed) < 0) goto fail;
      emit_op(s, f->func_kind != func_normal ? op_async_function_end : op_return_value);
      if (!(f->js_mode & js_mode_strip)) {
        // The parser has already read one token beyond the expression, so the text ends at
        // last_end. For `x => x+1;` the kept source is the 8 characters before the semicolon.
        f->source_len = static_cast<int>(s->last_end - source_start);
        f->source = static_cast<char*>(ctx_alloc(ctx, static_cast<size_t>(f->source_len) + 1));
        if (!f->source) goto fail;
        memcpy(f->source, source_start, static_cast<size_t>(f->source_len));
        f->source[f->source_len] = 0;
      }
      goto done;
    }
  } else if (func_type == func_arrow) {
    if (s->expect(token_arrow) < 0) goto fail;
  }
  if (s->expect('{') < 0) goto fail;
  if (parse_directives(s) < 0) goto fail;
  if (check_parameter_names(s, f) < 0) goto fail;
  while (s->tok.kind != '}') {
    if (parse_statement(s, 7) < 0) goto fail;
  }
  if (!(f->js_mode & js_mode_strip)) {
    // Here the current token is still the closing brace and s->pos lies just past it. Taking the
    // length after the next_token below would include the following token.
    f->source_len = static_cast<int>(s->pos - source_start);
    f->source = static_cast<char*>(ctx_alloc(ctx, static_cast<size_t>(f->source_len) + 1));
    if (!f->source) goto fail;
    memcpy(f->source, source_start, static_cast<size_t>(f->source_len));
    f->source[f->source_len] = 0;
  }
  if (next_token(s) < 0) goto fail;  // '}'
  // The implicit return is needed only if control can reach the closing brace.
  if (code_is_live(f)) {
    if (emit_return(s, false) < 0) goto fail;
  }
done:
  s->cur_func = fd;
  // The token after the function was read while the child was current, and its meaning can depend
  // on the function it belongs to, so it is looked at again once the parent is back.
  reclassify_token(s);
  {
    // The function becomes a constant of the parent.
    const int idx = add_constant(ctx, fd, value_undefined);
    if (idx < 0) return -1;
    f->parent_cpool_index = idx;
    if (is_expr) {
      emit_op(s, op_make_closure);
      emit_u32(s, static_cast<uint32_t>(idx));
      if (func_name == 0) {
        emit_op(s, op_set_function_name);
        emit_u32(s, 0);
      }
    } else if (func_type == func_statement) {
      // A declaration emits no closure instruction at this point. Its constant index is recorded
      // on the binding, so the function can be created before the statements around it run.
      const bool at_global = fd->is_eval && (fd->eval_type == eval_global || fd->eval_type == eval_module) &&
                             fd->scope_level == fd->body_scope;
      if (at_global) {
        // An anonymous default export is bound as "*default*".
        hoisted_def* hf = add_hoisted_def(ctx, fd, func_name ? func_name : atom(atom_default_export));
        if (!hf) return -1;
        hf->func_pool_index = idx;
      } else {
        // A function-level variable created in the declaration prologue.
        const int var_idx = define_variable(s, fd, func_name, decl_var);
        if (var_idx < 0) return -1;
        if (var_idx == 0x40000000) {
          // Eval code declaring in its caller or the global object.
          find_hoisted_def(fd, func_name)->func_pool_index = idx;
        } else if (var_idx & 0x20000000) {
          // define_variable returns a tagged index: 0x40000000 stands for a hoisted definition,
          // the bit 0x20000000 marks an argument, and other values index vars. For example,
          // 0x20000002 leads to args[2], as when an inner function has the name of the third
          // parameter.
          fd->args[var_idx & ~0x20000000].func_pool_index = idx;
        } else {
          fd->vars[var_idx].func_pool_index = idx;
        }
      }
    } else {
      // Block-level: created at scope entry; a sloppy var copy here.
      fd->vars[lexical_func_idx].func_pool_index = idx;
      if (create_func_var && !block_function_var_clashes(fd, func_name)) {
        // Shows whether the definition below adds a global variable. If the count goes from 3 to 4
        // the new entry is 3; if it stays the same, -1 is recorded.
        const int hoisted_before = fd->global_var_count;
        if (define_variable(s, fd, func_name, decl_block_function_var) < 0) return -1;
        block_function_copy* copy = add_block_function_copy(ctx, fd, func_name);
        if (!copy) return -1;
        copy->hoisted_index = fd->global_var_count > hoisted_before ? hoisted_before : -1;
        // Copies the block's binding to the function-level variable when execution reaches the
        // declaration, so the outer name keeps its previous value until then. code_end records
        // where this pair of instructions ends.
        emit_scoped(s, op_scoped_get, func_name, fd->scope_level);
        emit_scoped(s, op_scoped_put, func_name, 0);
        copy->code_end = static_cast<int>(fd->byte_code.size);
      }
    }
  }
  return 0;
fail:
  // The parent is made current before the child is freed, and *out is cleared, so neither keeps
  // pointing at the freed definition.
  s->cur_func = fd;
  free_function_def(ctx, f);
  if (out) *out = nullptr;
  return -1;
}

// Compiles a script, module or eval body into s->cur_func, which the caller must have set up with
// its eval_type. It reads the first token itself.
int parse_program(parse_state* s) {
  function_def* fd = s->cur_func;
  if (next_token(s) < 0) return -1;
  // Has to precede the scope decision below, because a "use strict" in eval code changes where its
  // variables live.
  if (parse_directives(s) < 0) return -1;
  // Global scripts and modules declare at the global (module) level, sloppy
  // eval code at the global level or in the caller's variables; strict eval
  // code keeps them local.
  fd->is_global_var = fd->eval_type == eval_module || fd->eval_type == eval_global ||
                      ((fd->eval_type == eval_indirect || fd->eval_type == eval_direct) &&
                       !(fd->js_mode & js_mode_strict));
  // Strict indirect eval code is handled as direct from here on, since both keep their variables
  // local.
  if (!fd->is_global_var) fd->eval_type = eval_direct;
  if (fd->eval_type != eval_module) {
    // Scripts and eval code produce a value, so a hidden variable is reserved for it and returned
    // at the end. Modules have none and take one of the other endings.
    const int idx = add_variable(s->ctx, fd, atom_ret);
    if (idx < 0) return -1;
    fd->eval_ret_idx = idx;
  }
  while (s->tok.kind != token_eof) {
    if ((fd->eval_type == eval_module ? parse_module_item(s) : parse_statement(s, 7)) < 0) return -1;
  }
  if (fd->eval_ret_idx >= 0) {
    emit_op(s, op_get_local);
    emit_u16(s, static_cast<uint16_t>(fd->eval_ret_idx));
    emit_op(s, op_return_value);
  } else if (fd->eval_type == eval_module && fd->has_await) {
    // Module code that awaits at its top level runs as an async function.
    emit_op(s, op_push_undefined);
    emit_op(s, op_async_function_end);
  } else {
    // Module code parsed as async (so that it may await) runs as a plain
    // function when it does not.
    if (fd->eval_type == eval_module) fd->func_kind = func_normal;
    emit_op(s, op_return_undefined);
  }
  return 0;
}

}  // namespace vjs
