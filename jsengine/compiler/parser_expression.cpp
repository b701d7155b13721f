// Expressions: primary expressions, calls and member access, operators and
// assignment, emitted straight into the current function's code.
#include <cstring>

#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// Compiles expressions by recursive descent and emits stack code as it reads, without building a
// tree. Control runs from the comma expression down through assignment, conditional, logical and
// binary levels to unary and postfix parsing, where a primary is followed by a loop of accesses
// and calls. The levels share the current token and `last_opcode_pos`: an access is first emitted
// as a plain read, and a later step that meets `=`, `++`, `(`, `delete` or `typeof` removes or
// patches that last instruction. Setting `last_opcode_pos` to -1 therefore means "this is a value,
// not a reference". Parsing functions answer a negative number once an error is raised, and
// callers must pass it on at once.
enum call_type { call_normal, call_new, call_super_constructor, call_template };

// The operand is written as the 32-bit pattern of `v`, so negative numbers keep their two's
// complement form.
void emit_push_int(parse_state* s, int32_t v) {
  emit_op(s, op_push_int32);
  emit_u32(s, static_cast<uint32_t>(v));
}

// Follows the `scope_next` links until a negative index, then goes on in the parent function at
// the level where this function was defined. An eval function ends the search: a direct eval
// answers true without proof, because a false answer would lose the `this` of a call, while any
// other eval answers false.
bool has_with_scope(function_def* fd, int scope) {
  // A `with` object visible here, in this function or an enclosing one.
  while (fd) {
    for (int idx = fd->scopes[scope].first; idx >= 0; idx = fd->vars[idx].scope_next) {
      if (fd->vars[idx].name == atom_with_name) return true;
    }
    if (fd->is_eval) return fd->eval_type == eval_direct;  // the caller's scope may hold one
    scope = fd->parent_scope_level;
    fd = fd->parent;
  }
  return false;
}

// The optional-chain exit: when the value under test is null or undefined,
// drop `drop_count` values, push undefined and jump to the chain's end.
void emit_optional_chain_exit(parse_state* s, int* chain_label, int drop_count) {
  // The test uses up a copy, so the value itself survives for the access that follows. With `a?.b`
  // the stack goes from `a` to `a a`, then `a flag`, and back to `a` after the jump.
  emit_op(s, op_dup_top);
  emit_op(s, op_is_nullish);
  const int skip = emit_jump(s, op_jump_if_false, -1);
  // One pop for a lone value, two when its `this` lies below it. Either way the short cut leaves
  // exactly one undefined, so every exit reaches the shared chain label with the same stack depth.
  for (int i = 0; i < drop_count; i++) emit_op(s, op_pop);
  emit_op(s, op_push_undefined);
  *chain_label = emit_jump(s, op_jump, *chain_label);
  emit_label(s, skip);
}

int parse_regexp(parse_state* s) {
  // The scanner read the slash as an operator, either `/` or `/=`. Going back to the token's start
  // lets the same characters be read again as a literal, so that `/=a/` works too.
  s->pos = s->tok.start;
  if (read_regexp_literal(s) < 0) return -1;
  JSContext* ctx = s->ctx;
  if (!ctx->compile_regexp) return s->raise_syntax_error("RegExp are not supported");
  const script_value body = s->tok.regexp.body;
  const script_value flags = s->tok.regexp.flags;
  // The token keeps its own references to body and flags; the retained ones are handed to the
  // hook.
  const script_value program = ctx->compile_regexp(ctx, retain_value(body), retain_value(flags));
  if (value_is_exception(program)) {
    // The hook's error gets this file and line.
    script_value e = ctx->rt->current_exception;
    if (value_is_object(e)) build_backtrace(ctx, e, s->file_name, s->tok.line, 0);
    return -1;
  }
  // The pattern text is stored beside the compiled program, and both are pushed in this order,
  // pattern first, because op_make_regexp takes the two from the stack.
  const int pattern_index = add_constant(ctx, s->cur_func, retain_value(body));
  const int program_index = add_constant(ctx, s->cur_func, program);
  if (pattern_index < 0 || program_index < 0) return -1;
  emit_op(s, op_push_constant);
  emit_u32(s, static_cast<uint32_t>(pattern_index));
  emit_op(s, op_push_constant);
  emit_u32(s, static_cast<uint32_t>(program_index));
  emit_op(s, op_make_regexp);
  return next_token(s);
}

// Pushes the file name, or its directory part for __DIR__.
void emit_file_name(parse_state* s, bool directory) {
  const char* name = s->file_name;
  size_t length = strlen(name);
  if (directory) {
    // A query or fragment is cut off before looking for the directory, so that a slash inside it
    // does not count. For `/a/b.js?x/y` the search stops at index 7, finds the slash at index 2
    // and yields `/a/`.
    size_t stop = length;
    for (size_t i = 0; i < length; i++) {
      if (name[i] == '?' || name[i] == '#') {
        stop = i;
        break;
      }
    }
    size_t cut = 1;  // no separator: the first character (kept as documented)
    for (size_t i = stop; i-- > 0;) {
      if (name[i] == '/' || name[i] == '\\') {
        cut = i + 1;
        break;
      }
    }
    // An empty name has no first character to keep, so the length must go back to zero here.
    if (length == 0) cut = 0;
    length = cut;
  }
  const atom a = atom_from_chars(s->ctx, name, length);
  emit_op(s, op_push_atom_string);
  emit_u32(s, a);
}

// Compiles the arrow function and records where it began and which token follows it.
// `parse_assignment` compares both positions with its own to find out whether the arrow was the
// whole expression or only an operand.
int parse_arrow_or_async(parse_state* s, int func_kind, const uint8_t* start, int line) {
  if (parse_function_definition(s, func_arrow, func_kind, 0, start, line, 0, nullptr) < 0) return -1;
  s->arrow_start = start;
  s->arrow_end = s->tok.start;
  return 0;
}

}  // namespace

// Turns the read that was just emitted into an assignment target. The read is cut from the code
// and the parts it used (object, key, reference) stay on the stack. With `keep` the old value is
// read again on top of them, as `+=` and `++` need; without it only the target remains. `tok`
// merely selects the error message. The outputs must be handed to `put_lvalue`, or `name` released
// if that call is not reached.
int get_lvalue(parse_state* s, int* popcode, int* pscope, atom* pname, int* plabel, int* pdepth, bool keep,
               int tok) {
  function_def* fd = s->cur_func;
  // Only the last instruction decides, so nothing may be emitted between the operand and this
  // call.
  int opcode = last_opcode(fd);
  atom name = 0;
  int scope = 0;
  int label = -1;
  int depth = 0;
  switch (opcode) {
    case op_scoped_get:
      // The operands follow the opcode byte: a 4-byte atom at offset 1, then a 2-byte scope at
      // offset 5. Both have to be read before the instruction is cut off.
      name = get_u32(fd->byte_code.data + fd->last_opcode_pos + 1);
      scope = get_u16(fd->byte_code.data + fd->last_opcode_pos + 5);
      // Strict code may not assign to these two names; sloppy code passes and treats them as
      // ordinary variables.
      if ((name == atom_arguments || name == atom_eval) && (fd->js_mode & js_mode_strict)) {
        return s->raise_syntax_error("invalid lvalue in strict mode");
      }
      // `this` and `new.target` are read through the same opcode as variables but are not
      // assignable.
      if (name == atom_this || name == atom_new_target) goto invalid;
      // `depth` counts the stack slots the target occupies under the value: two for a variable
      // reference or an object with its key, one for a named or private property, three for a
      // super element (this, base, key).
      depth = 2;
      break;
    case op_get_named_property:
      name = get_u32(fd->byte_code.data + fd->last_opcode_pos + 1);
      depth = 1;
      break;
    case op_scoped_get_private:
      name = get_u32(fd->byte_code.data + fd->last_opcode_pos + 1);
      scope = get_u16(fd->byte_code.data + fd->last_opcode_pos + 5);
      depth = 1;
      break;
    case op_get_element:
      depth = 2;
      break;
    case op_get_super_element:
      depth = 3;
      break;
    default:
    invalid:
      // After a failed write to the code buffer the last opcode says nothing about the source, so
      // memory exhaustion is reported instead of a misleading syntax error.
      if (fd->byte_code.error) {
        raise_out_of_memory(s->ctx);  // the read was not kept, so the target is unknown
        return -1;
      }
      if (tok == token_for) return s->raise_syntax_error("invalid for in/of left hand-side");
      if (tok == token_increment || tok == token_decrement) {
        return s->raise_syntax_error("invalid increment/decrement operand");
      }
      if (tok == '[' || tok == '{') return s->raise_syntax_error("invalid destructuring target");
      return s->raise_syntax_error("invalid assignment left-hand side");
  }
  // Remove the read; the atom reference moves to the rewritten form, and
  // the caller gets one of its own for `put_lvalue`, which consumes it.
  fd->byte_code.size = fd->last_opcode_pos;
  // The instruction is gone, so the position must not be used again by a later rewrite.
  fd->last_opcode_pos = -1;
  // The cut instruction owned one reference to the atom. With `keep` two are needed, one for the
  // new read and one for the later store. A variable always needs two, since
  // op_scoped_make_reference holds one even when the old value is not read.
  if (keep || opcode == op_scoped_get) retain_atom(s->ctx, name);
  if (keep) {
    switch (opcode) {
      case op_scoped_get:
        // The label ties the reference to the place of its store: it is an operand here, and
        // `put_lvalue` emits it just before the store.
        label = new_label(s);
        emit_op(s, op_scoped_make_reference);
        emit_u32(s, name);
        emit_u32(s, static_cast<uint32_t>(label));
        emit_u16(s, static_cast<uint16_t>(scope));
        // The label is named by an operand rather than by a jump, so its use has to be counted by
        // hand.
        update_label(fd, label, 1);
        emit_op(s, op_get_reference_value);
        // From here on the caller sees a reference, not a variable read; `put_lvalue` chooses the
        // store by this value.
        opcode = op_get_reference_value;
        break;
      case op_get_named_property:
        emit_op(s, op_get_named_property_keep);
        emit_u32(s, name);
        break;
      case op_scoped_get_private:
        emit_op(s, op_scoped_get_private_keep);
        emit_u32(s, name);
        emit_u16(s, static_cast<uint16_t>(scope));
        break;
      case op_get_element:
        // The key is converted once, before it is doubled. In `o[k] += 1` the read and the store
        // then use the same property key, and a `toString` on `k` runs a single time.
        emit_op(s, op_to_property_key_keep);
        // The stack becomes `obj key obj key`; the read takes the upper pair and leaves `obj key
        // old`, with the lower pair waiting for the store.
        emit_op(s, op_dup_pair);
        emit_op(s, op_get_element);
        break;
      case op_get_super_element:
        emit_op(s, op_to_property_key);
        // Here the target has three parts, so three slots are doubled: `this base key` remains
        // below the old value.
        emit_op(s, op_dup_triple);
        emit_op(s, op_get_super_element);
        break;
      default:
        break;
    }
  } else {
    switch (opcode) {
      case op_scoped_get:
        label = new_label(s);
        emit_op(s, op_scoped_make_reference);
        emit_u32(s, name);
        emit_u32(s, static_cast<uint32_t>(label));
        emit_u16(s, static_cast<uint16_t>(scope));
        update_label(fd, label, 1);
        opcode = op_get_reference_value;
        break;
      case op_get_element:
        // Nothing is read for a plain `=`, yet the key is still converted now, ahead of the code
        // for the right side.
        emit_op(s, op_to_property_key_keep);
        break;
      case op_get_super_element:
        emit_op(s, op_to_property_key);
        break;
      // A named or private property needs no code: its object is already on the stack and its name
      // goes into the store.
      default:
        break;
    }
  }
  *popcode = opcode;
  *pscope = scope;
  *pname = name;
  *plabel = label;
  // Only logical assignment asks for the depth; other callers pass null.
  if (pdepth) *pdepth = depth;
  return 0;
}

// Emits the store for a target made by `get_lvalue`, after the value to store has been pushed.
// `mode` says what must remain afterwards: nothing, the stored value (put_keep_below), or the
// value under it (put_keep_second). put_nokeep_bottom is for a value that lies below the target
// instead of above it. The function uses up the caller's reference to `name` in every case.
void put_lvalue(parse_state* s, int opcode, int scope, atom name, int label, int mode, bool is_let) {
  // Only these write the name again; elsewhere the reference is dropped.
  if (opcode != op_scoped_get && opcode != op_get_named_property && opcode != op_scoped_get_private) {
    release_atom(s->ctx, name);
  }
  switch (opcode) {
    case op_get_named_property:
    case op_scoped_get_private:
      switch (mode) {
        // The value is copied under the target before the store takes target and value. With one
        // slot, `obj v` becomes `v obj v` and the store leaves `v`; the wider targets below do the
        // same with longer inserts.
        case put_keep_below: emit_op(s, op_insert_top_2); break;
        // Used by postfix `++` and `--`, where old and new value lie on top: `obj old new` becomes
        // `old obj new`, so the old value is what remains.
        case put_keep_second: emit_op(s, op_swap_under_top); break;
        case put_nokeep_bottom: emit_op(s, op_swap_top); break;
        default: break;
      }
      break;
    case op_get_element:
    case op_get_reference_value:
      // This is the label that op_scoped_make_reference refers to; it has to stand at the store,
      // before any reshuffling.
      if (opcode == op_get_reference_value) emit_label(s, label);
      switch (mode) {
        case put_nokeep: emit_op(s, op_no_operation); break;
        case put_keep_below: emit_op(s, op_insert_top_3); break;
        case put_keep_second: emit_op(s, op_permute_4); break;
        // The value was pushed first, so `v obj key` is turned into `obj key v`, the order the
        // store expects.
        case put_nokeep_bottom: emit_op(s, op_rotate3_left); break;
        default: break;
      }
      break;
    case op_get_super_element:
      switch (mode) {
        case put_keep_below: emit_op(s, op_insert_top_4); break;
        case put_keep_second: emit_op(s, op_permute_5); break;
        case put_nokeep_bottom: emit_op(s, op_rotate4_left); break;
        default: break;
      }
      break;
    default:
      break;
  }
  switch (opcode) {
    case op_scoped_get:
      // A `let` binding is initialised rather than assigned; the two are separate instructions.
      emit_op(s, is_let ? op_scoped_init : op_scoped_put);
      emit_u32(s, name);
      emit_u16(s, static_cast<uint16_t>(scope));
      break;
    case op_get_named_property:
      emit_op(s, op_put_named_property);
      emit_u32(s, name);
      break;
    case op_scoped_get_private:
      emit_op(s, op_scoped_put_private);
      emit_u32(s, name);
      emit_u16(s, static_cast<uint16_t>(scope));
      break;
    case op_get_element:
      emit_op(s, op_put_element);
      break;
    case op_get_reference_value:
      emit_op(s, op_put_reference_value);
      break;
    case op_get_super_element:
      emit_op(s, op_put_super_element);
      break;
    default:
      break;
  }
}

// The answer depends on the parser state as well as on the name, because `keyword_kind` looks at
// both.
bool is_reserved_name(parse_state* s, atom name) {
  const int kind = keyword_kind(s, name);
  return kind != token_identifier;
}

namespace {

// What a primary expression leaves to the member and call loop after it.
struct primary_state {
  // The kind of call still owed. `new` and `super(` only set it here; the loop in `parse_postfix`
  // emits the instruction once the arguments are known.
  int call = call_normal;
  // `this` of a parenthesised chain is below the callee.
  bool paren_this = false;
};

// Answered by a primary that was an arrow function: no member access or
// call applies to it.
constexpr int primary_arrow = 1;

// A number literal; a large exponent is applied at run time.
int parse_number_primary(parse_state* s) {
  function_def* fd = s->cur_func;
  const script_value v = s->tok.number.value;
  if (value_is_int(v)) {
    emit_push_int(s, value_to_int32(v));
  } else {
    // A number that is not a small integer goes into the constant table with a reference of its
    // own, since the token's value is replaced by the next token.
    const int idx = add_constant(s->ctx, fd, retain_value(v));
    if (idx < 0) return -1;
    emit_op(s, op_push_constant);
    emit_u32(s, static_cast<uint32_t>(idx));
    // The exponent is pushed above the constant and the multiplication runs with the program, so
    // only a nonzero exponent costs extra code.
    if (s->tok.number.exponent != 0) {
      emit_push_int(s, static_cast<int32_t>(s->tok.number.exponent));
      emit_op(s, op_multiply_power_of_ten);
    }
  }
  if (next_token(s) < 0) return -1;
  return 0;
}

// A parenthesised expression, or an arrow function's parameter list.
int parse_parenthesized_primary(parse_state* s, int flags, const uint8_t* postfix_start, primary_state& out) {
  const bool accept_call = (flags & parse_call_allowed) != 0;
  if (flags & parse_arrow_allowed) {
    int group = 0;
    // Looks past the matching parenthesis without consuming anything: `(a, b) => a` and `(a, b)`
    // begin alike, and only the token after the group tells them apart.
    if (scan_past_group(s, &group, true) == token_arrow) {
      if (parse_arrow_or_async(s, func_normal, s->tok.start, s->tok.line) < 0) return -1;
      return primary_arrow;  // no member access or call applies to an arrow
    }
  }
  {
    // These fields are a conversation with the `parse_postfix` call inside the parentheses. It
    // compares its own start with `paren_chain_start` to see whether it is the first thing in
    // them, and sets `paren_this_on_stack` if it left two values. The outer start is saved because
    // parentheses nest.
    const uint8_t* const outer_chain_start = s->paren_chain_start;
    if (next_token(s) < 0) return -1;
    s->paren_chain_start = s->tok.start;
    s->paren_this_on_stack = false;
    const int r = parse_expression(s);
    // Restored before the result is tested, so the outer value comes back on the error path as
    // well.
    s->paren_chain_start = outer_chain_start;
    if (r < 0) return -1;
    // Taken and cleared at once; a flag left set would make a later pair of parentheses believe
    // that a `this` lies on the stack.
    const bool this_ready = s->paren_this_on_stack;
    s->paren_this_on_stack = false;
    if (s->expect(')') < 0) return -1;
    if (this_ready) {
      const uint8_t* after = s->pos;
      // Looks one token ahead without consuming it, since `(a?.b)?.()` also calls with the kept
      // `this` while `(a?.b)?.c` does not.
      const bool optional_call =
          s->tok.kind == token_optional_chain && peek_next_token(s, &after, false) == '(';
      if ((s->tok.kind == '(' || s->tok.kind == token_template || optional_call) && accept_call) {
        out.paren_this = true;
      } else if (outer_chain_start == postfix_start && s->tok.kind == ')') {
        s->paren_this_on_stack = true;  // ((a?.b))(): the next parentheses decide
      } else {
        // No call follows, as in `(a?.b).c`, so the kept `this` is removed from under the value
        // and a single result remains.
        emit_op(s, op_pop_second);
      }
    }
  }
  return 0;
}

// A name: a variable, or the start of an arrow or async function.
int parse_name_primary(parse_state* s, int flags) {
  function_def* fd = s->cur_func;
  const atom name = s->tok.ident.name;
  // A reserved word written with an escape still arrives as an identifier token, so the refusal
  // has to happen here.
  if (s->tok.ident.is_reserved) return s->raise_reserved_identifier(name);
  const uint8_t* start = s->tok.start;
  const int line = s->tok.line;
  if (flags & parse_arrow_allowed) {
    // The peek works on a copy of the scan position; the name is still the current token if no
    // arrow follows.
    const uint8_t* p = s->pos;
    if (peek_next_token(s, &p, true) == token_arrow) {
      if (parse_arrow_or_async(s, func_normal, start, line) < 0) return -1;
      return primary_arrow;  // no member access or call applies to an arrow
    }
  }
  // `async` is an ordinary name unless what follows makes it a function, and it never acts as a
  // keyword when written with an escape.
  if (name == atom_async && !s->tok.ident.has_escape) {
    const uint8_t* p = s->pos;
    const int next = peek_next_token(s, &p, true);
    if (next == token_function) {
      if (next_token(s) < 0) return -1;
      if (parse_function_definition(s, func_expression, func_async, 0, start, line, 0, nullptr) < 0) return -1;
      return 0;
    }
    if ((flags & parse_arrow_allowed) && (next == token_identifier || next == token_of || next == '(')) {
      // async x => ..., async (x) => ...
      const int saved_last_line = s->last_line;
      const bool saved_lf = s->got_line_terminator;
      if (next_token(s) < 0) return -1;
      bool is_arrow = false;
      if (s->tok.kind == '(') {
        int group = 0;
        is_arrow = scan_past_group(s, &group, true) == token_arrow;
      } else if (token_is_name(s->tok.kind)) {
        const uint8_t* q = s->pos;
        is_arrow = peek_next_token(s, &q, true) == token_arrow;
      }
      if (is_arrow) {
        if (parse_arrow_or_async(s, func_async, start, line) < 0) return -1;
        return primary_arrow;  // no member access or call applies to an arrow
      }
      // It was no arrow function. The scanner returns to `async` itself with the old line state,
      // and the code below reads it as a variable; `async(x)` then becomes a normal call.
      if (s->rewind(saved_last_line, line, start, saved_lf) < 0) return -1;
    }
  }
  // The flag is cleared where the name has no meaning, and the check comes before the read is
  // emitted.
  if (name == atom_arguments && !fd->arguments_allowed) {
    return s->raise_syntax_error("'arguments' identifier is not allowed in class field initializer");
  }
  // The read is emitted before the name is consumed: it carries the name's
  // own line, not the previous token's (a ReferenceError names its line).
  s->last_line = line;
  emit_scoped(s, op_scoped_get, name, fd->scope_level);
  if (next_token(s) < 0) return -1;
  return 0;
}

// new Callee (its arguments come with the call loop), or new.target.
int parse_new_primary(parse_state* s, primary_state& out) {
  function_def* fd = s->cur_func;
  if (next_token(s) < 0) return -1;
  if (s->tok.kind == '.') {
    if (next_token(s) < 0) return -1;
    // `target` is not a keyword, so it is matched by name, and a spelling with an escape is
    // refused.
    if (!(s->tok.kind == token_identifier && s->tok.ident.name == atom_target && !s->tok.ident.has_escape)) {
      return s->raise_syntax_error("expecting target");
    }
    if (!fd->new_target_allowed) return s->raise_syntax_error("new.target only allowed within functions");
    if (next_token(s) < 0) return -1;
    emit_scoped(s, op_scoped_get, atom_new_target, 0);
  } else {
    // With no flags the callee stops before `(`. In `new a.b(1)` the inner call consumes `a.b` and
    // the arguments are left to the loop of the outer `parse_postfix`, which knows that a
    // construction is pending.
    if (parse_postfix(s, 0) < 0) return -1;
    out.call = call_new;
  }
  return 0;
}

// super(...) in a derived constructor, super.x and super[x] in methods.
int parse_super_primary(parse_state* s, int flags, primary_state& out) {
  function_def* fd = s->cur_func;
  const bool accept_call = (flags & parse_call_allowed) != 0;
  if (next_token(s) < 0) return -1;
  if (s->tok.kind == '(') {
    // `new super()` is no call of the parent constructor.
    if (!accept_call) return s->raise_syntax_error("invalid use of 'super'");
    if (!fd->super_call_allowed) {
      return s->raise_syntax_error("super() is only valid in a derived class constructor");
    }
    // Nothing is pushed yet; the parent constructor and new.target are added in the call loop,
    // just before the arguments.
    out.call = call_super_constructor;
  } else if (s->tok.kind == '.' || s->tok.kind == '[') {
    if (!fd->super_allowed) return s->raise_syntax_error("'super' is only valid in a method");
    // Leaves `this` and the prototype of the home object. op_get_prototype_of as the last
    // instruction is also the signal by which the access loop recognises `super`, so nothing may
    // be emitted after it here.
    emit_scoped(s, op_scoped_get, atom_this, 0);
    emit_scoped(s, op_scoped_get, atom_home_object, 0);
    emit_op(s, op_get_prototype_of);
  } else {
    return s->raise_syntax_error("invalid use of 'super'");
  }
  return 0;
}

// import.meta in modules, or import(specifier).
int parse_import_primary(parse_state* s, int flags) {
  const bool accept_call = (flags & parse_call_allowed) != 0;
  if (next_token(s) < 0) return -1;
  if (s->tok.kind == '.') {
    if (next_token(s) < 0) return -1;
    if (!(s->tok.kind == token_identifier && s->tok.ident.name == atom_meta && !s->tok.ident.has_escape)) {
      return s->raise_syntax_error("meta expected");
    }
    if (!s->is_module) return s->raise_syntax_error("import.meta only valid in module code");
    if (next_token(s) < 0) return -1;
    emit_op(s, op_push_special_object);
    emit_u8(s, 6);
  } else {
    if (!accept_call) return s->raise_syntax_error("invalid use of 'import()'");
    if (s->expect('(') < 0) return -1;
    if (parse_assignment(s, parse_in_allowed) < 0) return -1;
    // import(specifier, options), each followed by an optional comma.
    bool has_options = false;
    if (s->tok.kind == ',') {
      if (next_token(s) < 0) return -1;
      // A closing parenthesis right after the comma means a trailing comma: `import(a,)` has no
      // options and uses the shorter instruction.
      if (s->tok.kind != ')') {
        if (parse_assignment(s, parse_in_allowed) < 0) return -1;
        has_options = true;
        if (s->tok.kind == ',' && next_token(s) < 0) return -1;
      }
    }
    if (s->expect(')') < 0) return -1;
    emit_op(s, has_options ? op_dynamic_import_with : op_dynamic_import);
  }
  return 0;
}

// The primary expression a postfix expression starts with; answers -1 on
// an error, `primary_arrow` for an arrow function, 0 otherwise.
int parse_primary(parse_state* s, int flags, const uint8_t* postfix_start, primary_state& out) {
  function_def* fd = s->cur_func;
  switch (s->tok.kind) {
    case token_number: return parse_number_primary(s);
    case token_template:
      if (parse_template(s, false, nullptr) < 0) return -1;
      return 0;
    case token_string:
      // The constant is emitted before the token is advanced, because the string belongs to the
      // token.
      if (emit_push_constant(s, s->tok.string.value, true) < 0) return -1;
      if (next_token(s) < 0) return -1;
      return 0;
    case token_divide_assign:
    case '/':
      if (parse_regexp(s) < 0) return -1;
      return 0;
    case '(': return parse_parenthesized_primary(s, flags, postfix_start, out);
    case token_function:
      if (parse_function_definition(s, func_expression, func_normal, 0, s->tok.start, s->tok.line, 0, nullptr) <
          0) {
        return -1;
      }
      return 0;
    case token_class:
      if (parse_class(s, true, 0) < 0) return -1;
      return 0;
    case token_null:
      if (next_token(s) < 0) return -1;
      emit_op(s, op_push_null);
      return 0;
    case token_this:
      if (next_token(s) < 0) return -1;
      emit_scoped(s, op_scoped_get, atom_this, 0);
      return 0;
    case token_false:
      if (next_token(s) < 0) return -1;
      emit_op(s, op_push_false);
      return 0;
    case token_true:
      if (next_token(s) < 0) return -1;
      emit_op(s, op_push_true);
      return 0;
    case token_file_macro:
    case token_dir_macro:
      emit_file_name(s, s->tok.kind == token_dir_macro);
      if (next_token(s) < 0) return -1;
      return 0;
    case token_func_macro: {
      atom name = fd->func_name;
      emit_op(s, op_push_atom_string);
      // The function's own atom is retained because the emitted instruction holds a reference of
      // its own.
      emit_u32(s, name ? retain_atom(s->ctx, name) : atom_from_cstring(s->ctx, "<anonymous>"));
      if (next_token(s) < 0) return -1;
      return 0;
    }
    case token_line_macro:
      // The line where the scanner stands after the following token.
      if (next_token(s) < 0) return -1;
      emit_push_int(s, s->line);
      return 0;
    case token_identifier: return parse_name_primary(s, flags);
    case '{':
    case '[': {
      int group = 0;
      // A bracket can open a pattern only at the very start of an assignment expression. In `[a] =
      // b` the positions match; in `1 + [a] = b` they do not, and the bracket is read as a
      // literal.
      const bool pattern_allowed = s->tok.start == s->assignment_start;
      if (scan_past_group(s, &group, false) == '=' && pattern_allowed) {
        // The scan has already seen whether `...` occurs in the group, and that result is passed
        // on here.
        if (parse_destructuring(s, 0, false, false, (group & group_has_ellipsis) ? 1 : 0, true) < 0) return -1;
      } else if (s->tok.kind == '{') {
        if (parse_object_literal(s) < 0) return -1;
      } else {
        if (parse_array_literal(s) < 0) return -1;
      }
      return 0;
    }
    case token_new: return parse_new_primary(s, out);
    case token_super: return parse_super_primary(s, flags, out);
    case '<':
      if (parse_jsx_element(s, 0) < 0) return -1;
      return 0;
    case '@':
      if (parse_translatable_string(s) < 0) return -1;
      return 0;
    case token_import: return parse_import_primary(s, flags);
    default: {
      const uint8_t* start = s->tok.start;
      // The message quotes the raw text of the token, from its start to the scan position; at the
      // end of input there is nothing to quote.
      int length = static_cast<int>(s->pos - start);
      if (s->tok.kind == token_eof) length = 0;
      return s->raise_syntax_error("unexpected token in expression: '%.*s'", length,
                                   reinterpret_cast<const char*>(start));
    }
  }
}

// Turns the last property access into its form that leaves the object below
// the value, as the `this` of a call that follows. Returns the opcode that
// names the access for the call (a super element becomes a plain element
// read), or op_invalid_opcode when the last instruction is no such access.
int keep_this_of_last_access(function_def* fd) {
  int access, replacement;
  switch (last_opcode(fd)) {
    case op_get_named_property:
      access = op_get_named_property;
      replacement = op_get_named_property_keep;
      break;
    case op_scoped_get_private:
      access = op_scoped_get_private;
      replacement = op_scoped_get_private_keep;
      break;
    case op_get_element:
      access = op_get_element;
      replacement = op_get_element_keep_object;
      break;
    case op_get_super_element:
      // `this base key` already has `this` at the bottom. A plain element read takes base and key
      // and leaves `this f`, just what a call needs.
      access = replacement = op_get_element;
      break;
    default:
      return op_invalid_opcode;
  }
  // Only the opcode byte is replaced. This works because both forms have the same operands, so the
  // atom and scope behind it stay valid.
  fd->byte_code.data[fd->last_opcode_pos] = static_cast<uint8_t>(replacement);
  return access;
}

// The arguments of a call after its callee: `( ... )` with spreads, or the
// object literal of an object call. Leaves either argc values on the stack,
// or (with *spread set) one array holding them all.
int parse_call_arguments(parse_state* s, bool object_call, int* argc, bool* spread) {
  *argc = 0;
  *spread = false;
  if (object_call) {
    if (parse_object_literal(s) < 0) return -1;
    *argc = 1;
    return 0;
  }
  // Arguments are counted on the stack until the first `...`, after which the total is known only
  // at run time. For `f(1, ...a, 2)` the value 1 is packed into an array and index 1 is pushed;
  // `a` is appended, 2 is stored at the current index, and the index is dropped so that the array
  // alone remains.
  if (next_token(s) < 0) return -1;  // (
  while (s->tok.kind != ')') {
    // The bound applies to arguments that lie on the stack one by one; their count is written as a
    // 16-bit operand.
    if (*argc >= max_call_arguments) return s->raise_syntax_error("Too many call arguments");
    if (s->tok.kind == token_ellipsis) {
      *spread = true;
      break;
    }
    if (parse_assignment(s, parse_in_allowed) < 0) return -1;
    ++*argc;
    if (s->tok.kind == ')') break;
    // After the comma the loop tests for `)` again, so `f(a,)` passes one argument.
    if (s->expect(',') < 0) return -1;
  }
  if (*spread) {
    // Packs the values pushed so far, possibly none, so that the rest can be added to one array.
    emit_op(s, op_array_from_stack);
    emit_u16(s, static_cast<uint16_t>(*argc));
    emit_push_int(s, *argc);
    while (s->tok.kind != ')') {
      if (s->tok.kind == token_ellipsis) {
        if (next_token(s) < 0) return -1;
        if (parse_assignment(s, parse_in_allowed) < 0) return -1;
        emit_op(s, op_append_iterable);
      } else {
        if (parse_assignment(s, parse_in_allowed) < 0) return -1;
        // Stores at the index on top of the stack; the increment that follows must stay paired
        // with it, or the next element would overwrite this one.
        emit_op(s, op_define_element);
        emit_op(s, op_increment);
      }
      if (s->tok.kind == ')') break;
      if (s->expect(',') < 0) return -1;
    }
    emit_op(s, op_pop);  // the index
  }
  return next_token(s);
}

// A construction with argc values on the stack, or with one array of them.
void emit_construct(parse_state* s, bool spread, int argc) {
  // Both forms expect the callee and new.target below the arguments. The operand 1 marks a
  // construction where `emit_call` writes 0 for a plain call.
  if (spread) {
    emit_op(s, op_call_with_array);
    emit_u16(s, 1);
  } else {
    emit_op(s, op_construct);
    emit_u16(s, static_cast<uint16_t>(argc));
  }
}

// The call instruction after its arguments. `access` is the callee's access
// opcode (its object is the call's `this`), op_direct_eval, or another value
// for a callee without `this`.
int emit_call(parse_state* s, int access, int call, int argc, bool spread) {
  function_def* fd = s->cur_func;
  switch (access) {
    case op_get_named_property:
    case op_scoped_get_private:
    case op_get_element:
    case op_scoped_get_reference:
      if (spread) {
        // this f array -> f this array
        emit_op(s, op_swap_under_top);
        emit_op(s, op_call_with_array);
        emit_u16(s, call == call_new ? 1 : 0);
      } else {
        emit_op(s, op_call_with_this);
        emit_u16(s, static_cast<uint16_t>(argc));
      }
      return 0;
    case op_direct_eval:
      emit_op(s, spread ? op_direct_eval_spread : op_direct_eval);
      if (!spread) emit_u16(s, static_cast<uint16_t>(argc));
      // The scope level is recorded with the call so that the evaluated code can be resolved
      // against the names visible at this point.
      emit_u16(s, static_cast<uint16_t>(fd->scope_level));
      fd->has_eval_call = true;
      return 0;
    default:
      break;
  }
  if (call == call_super_constructor) {
    emit_construct(s, spread, argc);
    // The new object is needed twice: one copy initialises `this`, the other remains as the value
    // of the `super(...)` expression. Fields are set up only afterwards, when `this` exists.
    emit_op(s, op_dup_top);
    emit_scoped(s, op_scoped_init, atom_this, 0);
    return emit_class_fields_call(s);
  }
  if (call == call_new) {
    emit_construct(s, spread, argc);
  } else if (spread) {
    // f array -> f undefined array
    emit_op(s, op_push_undefined);
    emit_op(s, op_swap_top);
    emit_op(s, op_call_with_array);
    emit_u16(s, 0);
  } else {
    emit_op(s, op_call_function);
    emit_u16(s, static_cast<uint16_t>(argc));
  }
  return 0;
}

}  // namespace

// Parses a primary and then loops over `.x`, `[x]`, `?.`, calls and templates, each applied to the
// value on top of the stack. `call` holds the kind of call that is pending and returns to
// call_normal once emitted. All `?.` tests of one chain share `chain_label`, which is placed at
// the end, so `a?.b.c` skips `.c` as well when `a` is null.
int parse_postfix(parse_state* s, int flags) {
  function_def* fd = s->cur_func;
  // Deeply nested source raises instead of exhausting the native stack.
  if (check_stack_overflow(s->ctx, 0) < 0) {
    token_release_values(s->ctx, &s->tok);  // the token may hold a string
    s->tok.kind = token_error;
    return -1;
  }
  bool has_optional_chain = false;
  int chain_label = -1;
  const bool accept_call = (flags & parse_call_allowed) != 0;
  // Remembered to recognise later that this chain begins right after an opening parenthesis.
  const uint8_t* const postfix_start = s->tok.start;
  primary_state primary;
  const int kind = parse_primary(s, flags, postfix_start, primary);
  if (kind < 0) return -1;
  // The loop is skipped, so a `(` after an arrow function is not taken as its call.
  if (kind == primary_arrow) return 0;
  int call = primary.call;
  bool paren_this = primary.paren_this;

  for (;;) {
    bool object_call = false;
    if (s->tok.kind == token_optional_chain) {
      if (next_token(s) < 0) return -1;
      // No test is emitted yet. The token is now `(`, so control falls through to the call branch,
      // which also knows whether a `this` lies under the callee.
      if (s->tok.kind == '(' && accept_call) {
        // a?.(): the call form below tests the callee.
        has_optional_chain = true;
      } else if (s->tok.kind == '[') {
        has_optional_chain = true;
        emit_optional_chain_exit(s, &chain_label, 1);
        goto element;
      } else if (s->tok.kind == token_template) {
        return s->raise_syntax_error("template literal cannot appear in an optional chain");
      } else {
        has_optional_chain = true;
        emit_optional_chain_exit(s, &chain_label, 1);
        goto property;
      }
    }
    if (s->tok.kind == token_template && call == call_normal) {
      if (has_optional_chain) return s->raise_syntax_error("template literal cannot appear in an optional chain");
      call = call_template;
      goto call;
    }
    // Reads `f {a: 1}` as a call with the object as its one argument. It needs the flag, no
    // pending call, and a known last instruction.
    if (s->tok.kind == '{' && (flags & parse_object_call_allowed) && call == call_normal && accept_call &&
        last_opcode(fd) != op_invalid_opcode) {
      object_call = true;
      goto call;
    }
    if (s->tok.kind == '(' && accept_call) {
      goto call;
    }
    if (s->tok.kind == '.') {
      if (next_token(s) < 0) return -1;
    property:
      if (s->tok.kind == token_private_name) {
        // The base left by `super` is a prototype, on which private names are not looked up.
        if (last_opcode(fd) == op_get_prototype_of) {
          return s->raise_syntax_error("private class field forbidden after super");
        }
        emit_scoped(s, op_scoped_get_private, s->tok.ident.name, fd->scope_level);
      } else {
        if (!token_is_name(s->tok.kind)) return s->raise_syntax_error("expecting field name");
        if (last_opcode(fd) == op_get_prototype_of) {
          // A super access has no named form: the name is pushed as a string key, so `super.x` and
          // `super["x"]` share one instruction.
          emit_op(s, op_push_atom_string);
          emit_atom(s, s->tok.ident.name);
          emit_op(s, op_get_super_element);
        } else {
          emit_op(s, op_get_named_property);
          emit_atom(s, s->tok.ident.name);
        }
      }
      if (next_token(s) < 0) return -1;
      continue;
    }
    if (s->tok.kind == '[') {
    element:
      // Must be asked before the key is parsed, because the key's own code replaces the last
      // instruction.
      const bool is_super = last_opcode(fd) == op_get_prototype_of;
      if (next_token(s) < 0) return -1;
      if (parse_expression(s) < 0) return -1;
      if (s->expect(']') < 0) return -1;
      emit_op(s, is_super ? op_get_super_element : op_get_element);
      continue;
    }
    if (call == call_new) {
      // `new F` without arguments: new.target is the callee.
      emit_op(s, op_dup_top);
      emit_op(s, op_construct);
      emit_u16(s, 0);
      call = call_normal;
      continue;
    }
    break;

  call: {
    int opcode = op_invalid_opcode;
    int drop_count = 1;
    if (paren_this) {
      // this callee from a parenthesised chain: called like a member.
      paren_this = false;
      // No instruction is patched here, since `this` and callee are already in place; the opcode
      // only makes `emit_call` choose the form with `this`.
      opcode = op_get_named_property;
      if (has_optional_chain) emit_optional_chain_exit(s, &chain_label, 2);  // (a?.b)?.()
      if (call == call_template) {
        int argc = 0;
        if (parse_template(s, true, &argc) < 0) return -1;
        emit_op(s, op_call_with_this);
        emit_u16(s, static_cast<uint16_t>(argc));
        call = call_normal;
        continue;
      }
    } else if (call == call_normal) {
      // The callee was emitted as an ordinary read before the `(` was seen. Patching it now keeps
      // the object, so `o.f()` gets `o` as its `this`.
      opcode = keep_this_of_last_access(fd);
      if (opcode != op_invalid_opcode) {
        // A nullish callee takes its object with it: in `a.b?.()` both slots are dropped before
        // undefined is pushed.
        drop_count = 2;
      } else if (last_opcode(fd) == op_scoped_get) {
        const atom name = get_u32(fd->byte_code.data + fd->last_opcode_pos + 1);
        const int scope = get_u16(fd->byte_code.data + fd->last_opcode_pos + 5);
        // Only the bare name called directly counts. `eval?.(x)` and the object form are ordinary
        // calls.
        if (name == atom_eval && !has_optional_chain && !object_call) {
          opcode = op_direct_eval;
        } else if (has_with_scope(fd, scope)) {
          opcode = op_scoped_get_reference;
          // Inside `with` a name may turn out to be a property of the object, which then has to be
          // passed as `this`; the operands remain those of the variable read.
          fd->byte_code.data[fd->last_opcode_pos] = op_scoped_get_reference;
        }
      }
      if (has_optional_chain) emit_optional_chain_exit(s, &chain_label, drop_count);
    } else if (call == call_template) {
      // Must precede the template, whose code would hide the access behind its own instructions.
      opcode = keep_this_of_last_access(fd);
      int argc = 0;
      if (parse_template(s, true, &argc) < 0) return -1;
      if (opcode == op_get_named_property || opcode == op_scoped_get_private || opcode == op_get_element) {
        emit_op(s, op_call_with_this);
      } else {
        emit_op(s, op_call_function);
      }
      emit_u16(s, static_cast<uint16_t>(argc));
      call = call_normal;
      continue;
    }
    if (call == call_super_constructor) {
      // The parent constructor is looked up as the prototype of the running function, followed by
      // new.target; the arguments come on top of these two.
      emit_scoped(s, op_scoped_get, atom_this_active_func, 0);
      emit_op(s, op_get_prototype_of);
      emit_scoped(s, op_scoped_get, atom_new_target, 0);
    } else if (call == call_new) {
      emit_op(s, op_dup_top);  // new.target is the callee
    }
    int argc;
    bool spread;
    if (parse_call_arguments(s, object_call, &argc, &spread) < 0) return -1;
    if (emit_call(s, opcode, call, argc, spread) < 0) return -1;
    call = call_normal;
    if (object_call) break;  // the object-literal call ends after the literal
  }
  }
  // Applies only if the chain starts right after `(` and ends right before `)`. The enclosing
  // parentheses then decide whether the extra `this` is used or removed.
  if (chain_label >= 0 && s->paren_chain_start == postfix_start && s->tok.kind == ')') {
    // The chain fills its parentheses: keep `this` for a call after them.
    // this value on the normal path, undefined undefined on a short cut.
    if (last_opcode(fd) == op_get_super_element || keep_this_of_last_access(fd) == op_invalid_opcode) {
      // The last step was no access, as in `(a?.b())`. Undefined takes the place of `this` so that
      // this path leaves two values like the others.
      emit_op(s, op_push_undefined);
      emit_op(s, op_swap_top);
    }
    const int label_end = emit_jump(s, op_jump, -1);
    // The short cut arrives here with one undefined and gets a second, so both paths meet at the
    // end with two values.
    emit_label(s, chain_label);
    emit_op(s, op_push_undefined);
    emit_label(s, label_end);
    // Two paths join here, so no single instruction stands for the value any more and patching one
    // would affect only one path.
    fd->last_opcode_pos = -1;
    s->paren_this_on_stack = true;
    return 0;
  }
  if (chain_label >= 0) {
    emit_label(s, chain_label);
    // The rewriting of the last access (calls, assignments) stops here.
    fd->last_opcode_pos = -1;
  }
  return 0;
}

namespace {

// Compiles the operand as a normal read and then undoes that read, so the object and key are
// evaluated but the property is not fetched.
int parse_delete(parse_state* s, int operand_flags) {
  function_def* fd = s->cur_func;
  if (next_token(s) < 0) return -1;
  if (parse_unary(s, operand_flags) < 0) return -1;
  switch (last_opcode(fd)) {
    case op_get_named_property: {
      fd->byte_code.size = fd->last_opcode_pos;
      // Cutting the size leaves the bytes in place, so the name is still readable until the next
      // emit overwrites it. Its reference passes to the string push below.
      const atom name = get_u32(fd->byte_code.data + fd->last_opcode_pos + 1);
      fd->last_opcode_pos = -1;
      emit_op(s, op_push_atom_string);
      emit_u32(s, name);
      emit_op(s, op_delete_property);
      break;
    }
    case op_get_element:
      fd->byte_code.size = fd->last_opcode_pos;
      fd->last_opcode_pos = -1;
      emit_op(s, op_delete_property);
      break;
    case op_scoped_get: {
      const atom name = get_u32(fd->byte_code.data + fd->last_opcode_pos + 1);
      // `delete this` has no binding to remove and answers true like any other value, in strict
      // mode too, which is why this test comes first.
      if (name == atom_this || name == atom_new_target) goto ret_true;
      if (fd->js_mode & js_mode_strict) {
        return s->raise_syntax_error("cannot delete a direct reference in strict mode");
      }
      // The delete form has the same operands as the read, so changing the opcode byte is enough.
      fd->byte_code.data[fd->last_opcode_pos] = op_scoped_delete;
      break;
    }
    case op_get_super_element:
      // Nothing is read or converted: this, the base and the key go unused.
      fd->byte_code.size = fd->last_opcode_pos;
      fd->last_opcode_pos = -1;
      for (int i = 0; i < 3; i++) emit_op(s, op_pop);
      emit_op(s, op_throw_error_kind);
      emit_u32(s, 0);
      emit_u8(s, 3);
      break;
    case op_scoped_get_private:
      return s->raise_syntax_error("cannot delete a private class field");
    default:
    // An operand that is no reference, such as a call, is still evaluated; its result is dropped
    // and true takes its place.
    ret_true:
      emit_op(s, op_pop);
      emit_op(s, op_push_true);
      break;
  }
  return 0;
}

}  // namespace

// Handles prefix operators by recursion, postfix `++` and `--`, and at the end `**`. The flags
// decide what a following `**` means: parse_exponent_state consumes it, parse_after_unary raises,
// and neither leaves it to the caller.
int parse_unary(parse_state* s, int flags) {
  function_def* fd = s->cur_func;
  const bool math = (fd->js_mode & js_mode_math) != 0;
  // Operands of unary operators may not take '**' (a SyntaxError outside
  // math mode); in math mode the operator applies to the unary result.
  const int operand_flags = math ? 0 : parse_after_unary;
  const int after_flags = math ? parse_exponent_state : 0;
  switch (s->tok.kind) {
    case '+':
    case '-':
    case '!':
    case '~':
    case token_void: {
      const int op = s->tok.kind;
      if (next_token(s) < 0) return -1;
      if (parse_unary(s, operand_flags) < 0) return -1;
      switch (op) {
        case '-': emit_op(s, op_negate); break;
        case '+': emit_op(s, op_unary_plus); break;
        case '!': emit_op(s, op_logical_not); break;
        case '~': emit_op(s, op_bitwise_not); break;
        default:
          emit_op(s, op_pop);
          emit_op(s, op_push_undefined);
          break;
      }
      flags = after_flags;
      break;
    }
    case token_increment:
    case token_decrement: {
      const int op = s->tok.kind;
      if (next_token(s) < 0) return -1;
      // With flags 0 the operand does not take a `**`, so `++a ** 2` increments first and the
      // power is applied at the end of this call.
      if (parse_unary(s, 0) < 0) return -1;
      int opcode, scope, label;
      atom name;
      if (get_lvalue(s, &opcode, &scope, &name, &label, nullptr, true, op) < 0) return -1;
      emit_op(s, op == token_decrement ? op_decrement : op_increment);
      // The new value is copied under the target before the store, so the expression yields the
      // value after the change.
      put_lvalue(s, opcode, scope, name, label, put_keep_below, false);
      break;
    }
    case token_typeof: {
      if (next_token(s) < 0) return -1;
      if (parse_unary(s, operand_flags) < 0) return -1;
      // A name read may be undeclared: no ReferenceError.
      if (last_opcode(fd) == op_scoped_get) fd->byte_code.data[fd->last_opcode_pos] = op_scoped_get_or_undefined;
      emit_op(s, op_type_of);
      flags = after_flags;
      break;
    }
    case token_delete:
      if (parse_delete(s, operand_flags) < 0) return -1;
      flags = after_flags;
      break;
    case token_await:
      if (!(fd->func_kind & func_async)) return s->raise_syntax_error("unexpected 'await' keyword");
      // Parameter defaults are compiled before the body begins, and waiting is not allowed there.
      if (!fd->in_function_body) return s->raise_syntax_error("await in default expression");
      fd->has_await = true;
      if (next_token(s) < 0) return -1;
      if (parse_unary(s, operand_flags) < 0) return -1;
      emit_op(s, op_await_value);
      flags = after_flags;
      break;
    default:
      if (parse_postfix(s, parse_call_allowed | parse_arrow_allowed | parse_object_call_allowed) < 0) return -1;
      // An operator on the next line belongs to the next statement: `a`, newline, `++b` is not
      // `a++`.
      if (!s->got_line_terminator && (s->tok.kind == token_increment || s->tok.kind == token_decrement)) {
        const int op = s->tok.kind;
        int opcode, scope, label;
        atom name;
        if (get_lvalue(s, &opcode, &scope, &name, &label, nullptr, true, op) < 0) return -1;
        // Leaves both old and new value; put_keep_second stores the new one and keeps the old one
        // as the result.
        emit_op(s, op == token_decrement ? op_post_decrement : op_post_increment);
        put_lvalue(s, opcode, scope, name, label, put_keep_second, false);
        if (next_token(s) < 0) return -1;
      }
      break;
  }
  if ((flags & (parse_exponent_state | parse_after_unary)) &&
      (s->tok.kind == token_power || s->tok.kind == token_math_power)) {
    if (flags & parse_after_unary) {
      // Raised without a source position.
      raise_syntax_error(s->ctx, "unparenthesized unary expression can't appear on the left-hand side of '**'");
      s->tok.kind = token_error;
      return -1;
    }
    if (next_token(s) < 0) return -1;
    // The right side takes further `**` itself, so the operator groups to the right: `2 ** 3 ** 2`
    // computes 9 first and then 512.
    if (parse_unary(s, parse_exponent_state) < 0) return -1;
    emit_op(s, op_power);
  }
  return 0;
}

namespace {

// One function serves eight precedence levels, from 1 (`* / %`) to 8 (`|`), with level 0 being
// unary. Each level parses its operands one level down and loops on its own operators, so equal
// ones group to the left. For `1 + 2 * 3`, level 2 parses 1, sees `+`, and lets level 1 consume `2
// * 3` before it emits the addition.
int parse_binary(parse_state* s, int level, int flags) {
  function_def* fd = s->cur_func;
  if (level == 0) {
    return parse_unary(s, parse_exponent_state);
  }
  // The peek starts from a copy of the scan position, so a private name without `in` is still
  // unread when the normal path refuses it.
  const uint8_t* after = s->pos;
  if (level == 4 && s->tok.kind == token_private_name && (flags & parse_in_allowed) &&
      peek_next_token(s, &after, false) == token_in) {
    // `#name in obj`: the private name stands only as the left operand of in.
    const atom name = retain_atom(s->ctx, s->tok.ident.name);
    int r = next_token(s);
    if (r >= 0) r = next_token(s);
    if (r >= 0) r = parse_binary(s, level - 1, flags);
    if (r >= 0) {
      // The right operand is evaluated first and the private name is resolved on top of it.
      emit_scoped(s, op_scoped_get_private, name, fd->scope_level);
      emit_op(s, op_private_in);
    }
    release_atom(s->ctx, name);
    if (r < 0) return -1;
  } else if (parse_binary(s, level - 1, flags) < 0) {
    return -1;
  }
  for (;;) {
    // Saved before advancing. An operator of another level returns with the token unread, so the
    // caller's level can examine it.
    const int op = s->tok.kind;
    int opcode;
    switch (level) {
      case 1:
        switch (op) {
          case '*': opcode = op_multiply; break;
          case '/': opcode = op_divide; break;
          case '%': opcode = (fd->js_mode & js_mode_math) ? op_math_remainder : op_remainder; break;
          default: return 0;
        }
        break;
      case 2:
        switch (op) {
          case '+': opcode = op_add; break;
          case '-': opcode = op_subtract; break;
          default: return 0;
        }
        break;
      case 3:
        switch (op) {
          case token_shift_left: opcode = op_shift_left; break;
          case token_shift_right: opcode = op_shift_right; break;
          case token_shift_right_unsigned: opcode = op_shift_right_unsigned; break;
          default: return 0;
        }
        break;
      case 4:
        switch (op) {
          case '<': opcode = op_less; break;
          case '>': opcode = op_greater; break;
          case token_less_equal: opcode = op_less_equal; break;
          case token_greater_equal: opcode = op_greater_equal; break;
          case token_instanceof: opcode = op_instance_of; break;
          case token_in:
            // Without the flag `in` ends the expression, which leaves it to a loop head such as
            // `for (x in o)`.
            if (!(flags & parse_in_allowed)) return 0;
            opcode = op_has_property;
            break;
          default: return 0;
        }
        break;
      case 5:
        switch (op) {
          case token_equal: opcode = op_loose_equal; break;
          case token_not_equal: opcode = op_loose_not_equal; break;
          case token_strict_equal: opcode = op_strict_equal; break;
          case token_strict_not_equal: opcode = op_strict_not_equal; break;
          default: return 0;
        }
        break;
      case 6:
        if (op != '&') return 0;
        opcode = op_bitwise_and;
        break;
      case 7:
        if (op != '^') return 0;
        opcode = op_bitwise_xor;
        break;
      case 8:
        if (op != '|') return 0;
        opcode = op_bitwise_or;
        break;
      default:
        return 0;
    }
    if (next_token(s) < 0) return -1;
    if (parse_binary(s, level - 1, flags) < 0) return -1;
    // Emitted after both operands, whose values then lie on the stack with the left one below.
    emit_op(s, static_cast<uint8_t>(opcode));
  }
}

// Serves both `&&` and `||`: the operands of `||` are whole `&&` chains, those of `&&` are level 8
// expressions, so `&&` binds tighter.
int parse_logical(parse_state* s, int op, int flags) {
  if (op == token_logical_and) {
    if (parse_binary(s, 8, flags) < 0) return -1;
  } else {
    if (parse_logical(s, token_logical_and, flags) < 0) return -1;
  }
  if (s->tok.kind == op) {
    // One label serves the whole chain: in `a && b && c` a false `a` jumps straight to the end.
    const int label = new_label(s);
    for (;;) {
      if (next_token(s) < 0) return -1;
      // The jump uses up the copy. If it is taken, the original remains as the result; if not, the
      // original is popped and the next operand takes its place.
      emit_op(s, op_dup_top);
      emit_jump(s, op == token_logical_and ? op_jump_if_false : op_jump_if_true, label);
      emit_op(s, op_pop);
      if (op == token_logical_and) {
        if (parse_binary(s, 8, flags) < 0) return -1;
      } else {
        if (parse_logical(s, token_logical_and, flags) < 0) return -1;
      }
      if (s->tok.kind != op) {
        if (s->tok.kind == token_coalesce) return s->raise_syntax_error("cannot mix ?? with && or ||");
        break;
      }
    }
    emit_label(s, label);
  }
  return 0;
}

int parse_coalesce(parse_state* s, int flags) {
  if (parse_logical(s, token_logical_or, flags) < 0) return -1;
  if (s->tok.kind == token_coalesce) {
    const int label = new_label(s);
    for (;;) {
      if (next_token(s) < 0) return -1;
      emit_op(s, op_dup_top);
      emit_op(s, op_is_nullish);
      emit_jump(s, op_jump_if_false, label);
      emit_op(s, op_pop);
      if (parse_binary(s, 8, flags) < 0) return -1;
      if (s->tok.kind == token_logical_and || s->tok.kind == token_logical_or) {
        return s->raise_syntax_error("cannot mix ?? with && or ||");
      }
      if (s->tok.kind != token_coalesce) break;
    }
    emit_label(s, label);
  }
  return 0;
}

int parse_conditional(parse_state* s, int flags) {
  if (parse_coalesce(s, flags) < 0) return -1;
  if (s->tok.kind == '?') {
    if (next_token(s) < 0) return -1;
    const int label_false = emit_jump(s, op_jump_if_false, -1);
    // Between `?` and `:` the operator `in` is always allowed, even in a loop head; the last arm
    // goes by the caller's flag again.
    if (parse_assignment(s, parse_in_allowed) < 0) return -1;
    if (s->expect(':') < 0) return -1;
    // Each path leaves one value, so the stack depth agrees at the end label.
    const int label_end = emit_jump(s, op_jump, -1);
    emit_label(s, label_false);
    if (parse_assignment(s, flags & parse_in_allowed) < 0) return -1;
    emit_label(s, label_end);
  }
  return 0;
}

int parse_yield(parse_state* s, int flags) {
  function_def* fd = s->cur_func;
  if (!fd->in_function_body) return s->raise_syntax_error("yield in default expression");
  if (next_token(s) < 0) return -1;
  const bool is_async = fd->func_kind == func_async_generator;
  const int k = s->tok.kind;
  // These tokens cannot begin an operand, and neither can anything on a new line; such a bare
  // `yield` hands out undefined.
  if (k != ';' && k != ')' && k != ']' && k != '}' && k != ',' && k != ':' && !s->got_line_terminator &&
      k != token_eof) {
    if (k == '*') {
      if (next_token(s) < 0) return -1;
      if (parse_assignment(s, flags) < 0) return -1;
      // Delegation: iterator next catch value, looping over next/return/throw
      // requests until the inner iterator is done.
      emit_op(s, is_async ? op_for_await_of_begin : op_for_of_begin);
      // iterator next mark value: the catch mark becomes a plain slot (the
      // loop is no try block) and the first next() gets undefined.
      emit_op(s, op_pop);
      emit_op(s, op_push_undefined);
      emit_op(s, op_push_undefined);
      const int label_loop = new_label(s);
      const int label_yield = new_label(s);
      emit_label(s, label_loop);
      // Each round sends the received value to the inner iterator. The stack below stays `iterator
      // next slot`, with the result object on top.
      emit_op(s, op_call_iterator_next);
      if (is_async) emit_op(s, op_await_value);
      emit_op(s, op_check_iterator_result);
      emit_op(s, op_get_named_property_keep);
      emit_atom(s, atom_done);
      // A finished iterator leaves the loop with its result object still on the stack, because the
      // property read kept it.
      const int label_next = emit_jump(s, op_jump_if_true, -1);
      emit_label(s, label_yield);
      if (is_async) {
        // The async form hands out the value itself, while the sync form passes the inner result
        // object on as it is.
        emit_op(s, op_get_named_property);
        emit_atom(s, atom_value);
        emit_op(s, op_async_yield_delegate);
      } else {
        emit_op(s, op_yield_delegate);
      }
      // After resuming, a value and a request kind lie on the stack. Kind 0 drops the kind and
      // goes round again with the value; kind 2 goes to the throw branch and the remaining kind to
      // the return branch.
      emit_op(s, op_dup_top);
      const int label_return = emit_jump(s, op_jump_if_true, -1);
      emit_op(s, op_pop);
      emit_jump(s, op_jump, label_loop);
      emit_label(s, label_return);
      emit_op(s, op_push_int32);
      emit_u32(s, 2);
      emit_op(s, op_strict_equal);
      const int label_throw = emit_jump(s, op_jump_if_true, -1);
      // A return request.
      if (is_async) emit_op(s, op_await_value);
      emit_op(s, op_iterator_call_method);
      emit_u8(s, 0);
      // True means that the iterator has no such method; the received value is then returned
      // directly, without reading `done` or `value` from a result.
      const int label_return1 = emit_jump(s, op_jump_if_true, -1);
      if (is_async) emit_op(s, op_await_value);
      emit_op(s, op_check_iterator_result);
      emit_op(s, op_get_named_property_keep);
      emit_atom(s, atom_done);
      // The inner iterator may answer a return request with another value. It is then not
      // finished, and its result is yielded like any other.
      emit_jump(s, op_jump_if_false, label_yield);
      emit_op(s, op_get_named_property);
      emit_atom(s, atom_value);
      emit_label(s, label_return1);
      // Removes slot, next and iterator from under the value, so that only the value remains for
      // the return.
      emit_op(s, op_pop_second);
      emit_op(s, op_pop_second);
      emit_op(s, op_pop_second);
      if (emit_return(s, true, return_site::yield) < 0) return -1;
      // A throw request.
      emit_label(s, label_throw);
      emit_op(s, op_iterator_call_method);
      emit_u8(s, 1);
      const int label_throw1 = emit_jump(s, op_jump_if_true, -1);
      if (is_async) emit_op(s, op_await_value);
      emit_op(s, op_check_iterator_result);
      emit_op(s, op_get_named_property_keep);
      emit_atom(s, atom_done);
      emit_jump(s, op_jump_if_false, label_yield);
      // An iterator that finishes in its throw method ends the delegation normally, and its value
      // becomes the value of `yield*`.
      emit_jump(s, op_jump, label_next);
      // No throw method: close the iterator and raise.
      emit_label(s, label_throw1);
      emit_op(s, op_iterator_call_method);
      emit_u8(s, 2);
      const int label_throw2 = emit_jump(s, op_jump_if_true, -1);
      if (is_async) emit_op(s, op_await_value);
      emit_label(s, label_throw2);
      emit_op(s, op_throw_error_kind);
      emit_u32(s, 0);
      emit_u8(s, 4);
      emit_label(s, label_next);
      // The value of the whole expression is the `value` of the final result; the three slots of
      // the delegation are then removed from under it.
      emit_op(s, op_get_named_property);
      emit_atom(s, atom_value);
      emit_op(s, op_pop_second);
      emit_op(s, op_pop_second);
      emit_op(s, op_pop_second);
      return 0;
    }
    if (parse_assignment(s, flags) < 0) return -1;
  } else {
    emit_op(s, op_push_undefined);
  }
  // In an async generator the operand is awaited before it is handed out, so a promise is yielded
  // as its settled value.
  if (is_async) emit_op(s, op_await_value);
  emit_op(s, op_yield_value);
  // value kind: kind 0 resumes with the value, otherwise return it.
  const int label_next = emit_jump(s, op_jump_if_false, -1);
  if (emit_return(s, true, return_site::yield) < 0) return -1;
  emit_label(s, label_next);
  return 0;
}

}  // namespace

// Parses the left side as an ordinary conditional expression and only then looks for an assignment
// operator. If there is one, `get_lvalue` turns the emitted read into a target, the right side is
// compiled by recursion, so `a = b = 1` groups to the right, and `put_lvalue` stores it and leaves
// the value as the result.
int parse_assignment(parse_state* s, int flags) {
  function_def* fd = s->cur_func;
  if (s->tok.kind == token_yield) {
    if (!(fd->func_kind & func_generator)) return s->raise_syntax_error("unexpected 'yield' keyword");
    return parse_yield(s, flags);
  }
  if (s->tok.kind == token_identifier && s->tok.ident.name == atom_yield && (fd->func_kind & func_generator)) {
    return s->raise_syntax_error("unexpected 'yield' keyword");
  }
  const int first_token = s->tok.kind;
  // Noted now because the token will be gone when the name is compared; 0 stands for a start that
  // is no name.
  const atom first_name = token_is_name(first_token) ? s->tok.ident.name : 0;
  const bool simple_name = first_token == token_identifier;
  const uint8_t* const assignment_start = s->tok.start;
  const uint8_t* const outer_arrow = s->arrow_start;
  const uint8_t* const outer_assignment = s->assignment_start;
  // Cleared so that a value found afterwards can only come from an arrow function parsed in this
  // expression; the outer value is put back on both paths below.
  s->arrow_start = nullptr;
  s->assignment_start = assignment_start;
  if (parse_conditional(s, flags | parse_arrow_allowed) < 0) return -1;
  s->assignment_start = outer_assignment;
  if (s->arrow_start) {
    // The arrow must begin where the expression begins and end where the parser now stands. `1 + x
    // => x` fails the first test, `x => {} + 1` the second.
    const bool whole = s->arrow_start == assignment_start && s->arrow_end == s->tok.start;
    s->arrow_start = outer_arrow;
    if (!whole) return s->raise_syntax_error("an arrow function cannot be an operand");
  } else {
    s->arrow_start = outer_arrow;
  }
  const int op = s->tok.kind;
  // The range test relies on the compound tokens being numbered without gaps, in the same order as
  // the `operations` table below.
  if (op == '=' || (op >= token_multiply_assign && op <= token_power_assign)) {
    int opcode, scope, label;
    atom name;
    if (op == '=') {
      if (get_lvalue(s, &opcode, &scope, &name, &label, nullptr, false, '=') < 0) return -1;
    } else {
      if (get_lvalue(s, &opcode, &scope, &name, &label, nullptr, true, op) < 0) return -1;
    }
    if (next_token(s) < 0 || parse_assignment(s, flags) < 0) {
      // `put_lvalue` will not run, so the reference to the name has to be released here.
      release_atom(s->ctx, name);
      return -1;
    }
    if (op == '=') {
      // A function assigned to a plain variable takes its name, as in `f = function() {}`. `(f) =
      // function() {}` begins with a parenthesis and `o.f = ...` is no variable, so neither sets a
      // name.
      if (opcode == op_get_reference_value && simple_name && name == first_name) set_last_function_name(s, name);
    } else {
      static const uint8_t operations[] = {
          op_multiply,  op_divide,       op_remainder,   op_add,        op_subtract, op_shift_left,
          op_shift_right, op_shift_right_unsigned, op_bitwise_and, op_bitwise_xor, op_bitwise_or, op_power, op_power};
      // The index is the distance from the first compound token, so `*=` gives 0 and op_multiply.
      // A new token in that range needs an entry at the same place.
      uint8_t operation = operations[op - token_multiply_assign];
      if (operation == op_remainder && (fd->js_mode & js_mode_math)) operation = op_math_remainder;
      emit_op(s, operation);
    }
    put_lvalue(s, opcode, scope, name, label, put_keep_below, false);
    return 0;
  }
  if (op == token_logical_and_assign || op == token_logical_or_assign || op == token_coalesce_assign) {
    int opcode, scope, label, depth;
    atom name;
    if (get_lvalue(s, &opcode, &scope, &name, &label, &depth, true, op) < 0) return -1;
    if (next_token(s) < 0) {
      release_atom(s->ctx, name);
      return -1;
    }
    const int label_skip = new_label(s);
    emit_op(s, op_dup_top);
    if (op == token_coalesce_assign) {
      emit_op(s, op_is_nullish);
      emit_jump(s, op_jump_if_false, label_skip);
    } else {
      emit_jump(s, op == token_logical_and_assign ? op_jump_if_false : op_jump_if_true, label_skip);
    }
    // The old value is dropped before the right side runs, so the new one lands directly on the
    // target.
    emit_op(s, op_pop);
    if (parse_assignment(s, flags) < 0) {
      release_atom(s->ctx, name);
      return -1;
    }
    if (opcode == op_get_reference_value && simple_name && name == first_name) set_last_function_name(s, name);
    switch (depth) {
      case 1: emit_op(s, op_insert_top_2); break;
      case 2: emit_op(s, op_insert_top_3); break;
      case 3: emit_op(s, op_insert_top_4); break;
      default: break;
    }
    // Store without the reshuffle: the value is already copied below.
    put_lvalue(s, opcode, scope, name, label, put_nokeep_depth, false);
    const int label_end = emit_jump(s, op_jump, -1);
    emit_label(s, label_skip);
    // Drop the reference, keeping the current value.
    for (int i = 0; i < depth; i++) emit_op(s, op_pop_second);
    emit_label(s, label_end);
    return 0;
  }
  return 0;
}

int parse_expression_flags(parse_state* s, int flags) {
  if (parse_assignment(s, flags) < 0) return -1;
  // A single expression returns with `last_opcode_pos` untouched, so `(o.f)()` still passes `o` as
  // `this` and `(a) = 1` still assigns.
  if (s->tok.kind != ',') return 0;
  while (s->tok.kind == ',') {
    if (next_token(s) < 0) return -1;
    // Drops the previous value before the next expression is evaluated; only the last one remains.
    emit_op(s, op_pop);
    if (parse_assignment(s, flags) < 0) return -1;
  }
  // A comma expression is a value, not a reference: `(a, b) = 1` is refused
  // and `(0, o.f)()` calls without `this`.
  s->cur_func->last_opcode_pos = -1;
  return 0;
}

int parse_expression(parse_state* s) { return parse_expression_flags(s, parse_in_allowed); }

}  // namespace vjs
