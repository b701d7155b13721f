// Statements: declarations, control flow, break/continue targets, try and
// with, and the eval result variable.
#include <cstring>

#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/runtime.h"

namespace vjs {

int parse_expression_flags(parse_state* s, int flags);

namespace {

enum statement_flags : int { stmt_function = 1, stmt_labelled_function = 2, stmt_lexical = 4 };

int parse_parenthesized(parse_state* s) {
  if (s->expect('(') < 0) return -1;
  if (parse_expression(s) < 0) return -1;
  return s->expect(')');
}

void push_block_env(parse_state* s, block_env* be, atom label_name, int label_break, int label_continue,
                    int drop_count) {
  function_def* fd = s->cur_func;
  be->prev = fd->top_break;
  be->label_name = label_name;
  be->label_break = label_break;
  be->label_continue = label_continue;
  be->drop_count = drop_count;
  be->label_finally = -1;
  be->scope_level = fd->scope_level;
  be->has_iterator = false;
  be->label_handler = -1;
  be->labels_next_statement = false;
  fd->top_break = be;
}

void pop_block_env(parse_state* s) {
  function_def* fd = s->cur_func;
  fd->top_break = fd->top_break->prev;
}

// Stores the top value into the eval result variable, or drops it.
void emit_with_result(parse_state* s) {
  function_def* fd = s->cur_func;
  if (fd->eval_ret_idx >= 0) {
    emit_op(s, op_put_local);
    emit_u16(s, static_cast<uint16_t>(fd->eval_ret_idx));
  } else {
    emit_op(s, op_pop);
  }
}

void reset_result(parse_state* s) {
  if (s->cur_func->eval_ret_idx >= 0) {
    emit_op(s, op_push_undefined);
    emit_with_result(s);
  }
}

bool is_label_here(parse_state* s) {
  if (s->tok.kind != token_identifier || s->tok.ident.is_reserved) return false;
  const uint8_t* p = s->pos;
  return peek_next_token(s, &p, false) == ':';
}

// Whether `name` labels the loop of `loop` through a chain of labels.
bool labels_loop(const block_env* loop, atom name) {
  for (const block_env* p = loop->prev; p && p->labels_next_statement; p = p->prev) {
    if (p->label_name == name) return true;
  }
  return false;
}

int emit_break(parse_state* s, atom name, bool is_continue) {
  function_def* fd = s->cur_func;
  int scope_level = fd->scope_level;
  for (block_env* top = fd->top_break; top; top = top->prev) {
    emit_scope_leaves(s, scope_level, top->scope_level);
    scope_level = top->scope_level;
    if (is_continue && top->label_continue >= 0 &&
        (name == 0 || top->label_name == name || labels_loop(top, name))) {
      emit_jump(s, op_jump, top->label_continue);
      return 0;
    }
    if (!is_continue && top->label_break != -1 &&
        (name == 0 ? (top->label_continue >= 0 || top->label_continue == -2) : top->label_name == name)) {
      emit_jump(s, op_jump, top->label_break);
      return 0;
    }
    int i = 0;
    if (top->has_iterator) {
      emit_op(s, op_close_iterator);
      i += 3;
    }
    for (; i < top->drop_count; i++) emit_op(s, op_pop);
    if (top->label_finally != -1) {
      // Run the finally block with a dummy value for the return address slot.
      emit_op(s, op_push_undefined);
      emit_jump(s, op_call_finally, top->label_finally);
      emit_op(s, op_pop);
    }
  }
  if (name) return s->raise_syntax_error("break/continue label not found");
  if (is_continue) return s->raise_syntax_error("continue must be inside loop");
  return s->raise_syntax_error("break must be inside loop or switch");
}

}  // namespace

int parse_var_declarations(parse_state* s, int flags, int decl_token, bool export_flag) {
  function_def* fd = s->cur_func;
  (void)export_flag;  // the caller exports the declared names
  for (;;) {
    if (s->tok.kind == token_identifier) {
      if (s->tok.ident.is_reserved) return s->raise_reserved_identifier(s->tok.ident.name);
      const atom name = retain_atom(s->ctx, s->tok.ident.name);
      if (decl_token == token_let || decl_token == token_const) {
        if (name == atom_let) {
          release_atom(s->ctx, name);
          return s->raise_syntax_error("'let' is not a valid lexical identifier");
        }
      }
      if (next_token(s) < 0 || check_declared_name(s, name, decl_token) < 0 ||
          define_variable(s, fd, name,
                          decl_token == token_var ? decl_var : decl_token == token_let ? decl_let : decl_const) < 0) {
        release_atom(s->ctx, name);
        return -1;
      }
      if (s->tok.kind == '=') {
        if (next_token(s) < 0) {
          release_atom(s->ctx, name);
          return -1;
        }
        if (decl_token == token_var) {
          const int label = new_label(s);
          emit_op(s, op_scoped_make_reference);
          emit_atom(s, name);
          emit_u32(s, static_cast<uint32_t>(label));
          emit_u16(s, static_cast<uint16_t>(fd->scope_level));
          update_label(fd, label, 1);
          if (parse_assignment(s, flags) < 0) {
            release_atom(s->ctx, name);
            return -1;
          }
          set_last_function_name(s, name);
          put_lvalue(s, op_get_reference_value, fd->scope_level, retain_atom(s->ctx, name), label, put_nokeep, false);
        } else {
          if (parse_assignment(s, flags) < 0) {
            release_atom(s->ctx, name);
            return -1;
          }
          set_last_function_name(s, name);
          emit_scoped(s, op_scoped_init, name, fd->scope_level);
        }
      } else {
        if (decl_token == token_const) {
          release_atom(s->ctx, name);
          return s->raise_syntax_error("missing initializer for const variable");
        }
        if (decl_token == token_let) {
          emit_op(s, op_push_undefined);
          emit_scoped(s, op_scoped_init, name, fd->scope_level);
        }
      }
      release_atom(s->ctx, name);
    } else if (s->tok.kind == '[' || s->tok.kind == '{') {
      int group = 0;
      const int after = scan_past_group(s, &group, false);
      if (after == '=') {
        if (parse_destructuring(s, decl_token, false, false, (group & group_has_ellipsis) ? 1 : 0, true) < 0) {
          return -1;
        }
      } else {
        return s->raise_syntax_error("variable name expected");
      }
      // The pattern leaves its value: drop it.
      emit_op(s, op_pop);
    } else {
      return s->raise_syntax_error("variable name expected");
    }
    if (s->tok.kind != ',') break;
    if (next_token(s) < 0) return -1;
  }
  return 0;
}

namespace {

bool is_let_declaration(parse_state* s, int flags) {
  // `let` followed by `[` always declares; by `{`, a name, let, yield or await
  // when on the same line or lexical declarations are allowed here.
  const uint8_t* p = s->pos;
  const int next = peek_next_token(s, &p, false);
  if (next == '[') return true;
  if (next == '{' || next == token_identifier || next == token_in || next == token_of || next == token_function ||
      next == token_import || next == token_export) {
    if (next == token_in) return false;
    if (flags & stmt_lexical) return true;
    const uint8_t* q = s->pos;
    return peek_next_token(s, &q, true) != '\n';
  }
  return false;
}

// Moves the parser code from `from` up to `to` to the end of the buffer,
// leaving no-operations in its place; labels from `first_label` on that were
// placed inside it move along. Returns the distance moved, or -1.
int move_code_to_end(function_def* fd, int from, int to, int first_label) {
  const int offset = fd->byte_code.size - from;
  if (fd->byte_code.append_own_range(static_cast<size_t>(from), static_cast<size_t>(to - from)) < 0) return -1;
  memset(fd->byte_code.data + from, op_no_operation, static_cast<size_t>(to - from));
  for (int i = first_label; i < fd->label_count; i++) {
    label_slot* ls = &fd->label_slots[i];
    if (ls->pos >= from && ls->pos < to) ls->pos += offset;
  }
  return offset;
}

// The line of the last line marker in the parser code from `from` up to
// `to`; `fallback` when there is none.
int last_marker_line(const function_def* fd, int from, int to, int fallback) {
  int line = fallback;
  const uint8_t* code = fd->byte_code.data;
  for (int pos = from; pos < to; pos += opcode_info(code[pos], code_phase::parser_output).size) {
    if (code[pos] == op_line_marker) line = static_cast<int>(get_u32(code + pos + 1));
  }
  return line;
}

// The jump from a loop body's end back to its header stands on the header's
// line: a body ending on another line passes a marker of the header each
// time round (for stepping and stack lines).
void emit_loop_back(parse_state* s, int label, int header_line) {
  const int body_end_line = s->last_line;
  s->last_line = header_line;
  emit_jump(s, op_jump, label);
  s->last_line = body_end_line;
}

// A loop's test is parsed where the source has it and then moved behind the
// body, where it jumps back to the body while true: each turn runs one jump
// instead of a conditional jump out plus a jump back. The loop is entered by
// a jump to the test. A constant test (`while (true)`, `while (0)`) stays in
// front, jumping out when false, where the final pass folds it and drops a
// body that never runs.
struct loop_test {
  int label = -1;       // placed before the test
  int first_label = 0;  // labels made from here on may sit inside the test
  int start = 0;
  int end = 0;
  bool in_front = false;

  // Parses the test (`parenthesized` for while) and emits the entry jump, or
  // for a constant, the jump out to `label_break`.
  int parse(parse_state* s, bool parenthesized, int label_break) {
    function_def* fd = s->cur_func;
    label = new_label(s);
    first_label = fd->label_count;
    // The test gets a line marker of its own: behind the body it must not
    // run on the body's last line (dropped there when the lines agree).
    fd->last_opcode_line_num = -1;
    start = fd->byte_code.size;
    if ((parenthesized ? parse_parenthesized(s) : parse_expression(s)) < 0) return -1;
    end = fd->byte_code.size;
    in_front = is_constant(fd->byte_code.data + start, end - start);
    if (!in_front) {
      emit_jump(s, op_jump, label);
      return 0;
    }
    emit_label(s, label);
    if (move_code_to_end(fd, start, end, first_label) < 0) return -1;
    fd->last_opcode_pos = -1;
    emit_jump(s, op_jump_if_false, label_break);
    return 0;
  }

  // Closes the loop: a moved test jumps back to `label_body`, standing on
  // the header's line; a test in front is jumped back to.
  int close(parse_state* s, int label_body, int header_line) {
    if (in_front) {
      emit_loop_back(s, label, header_line);
      return 0;
    }
    function_def* fd = s->cur_func;
    // The line of the code that runs before the test, and the label itself
    // takes no line marker.
    const int line_before = fd->last_opcode_line_num;
    fd->last_opcode_line_num = s->last_line;
    emit_label(s, label);
    const int offset = move_code_to_end(fd, start, end, first_label);
    if (offset < 0) return -1;
    uint8_t* marker = fd->byte_code.data + start + offset;
    if (line_before >= 0 && marker[0] == op_line_marker && static_cast<int>(get_u32(marker + 1)) == line_before) {
      memset(marker, op_no_operation, 5);
    }
    fd->last_opcode_pos = -1;
    // The jump back takes a marker only when the test ends on another line.
    fd->last_opcode_line_num = last_marker_line(fd, start + offset, end + offset, line_before);
    const int body_end_line = s->last_line;
    s->last_line = header_line;
    emit_jump(s, op_jump_if_true, label_body);
    s->last_line = body_end_line;
    // The loop's exit falls through here: the label after it takes no line
    // marker of the body's last line.
    fd->last_opcode_line_num = body_end_line;
    return 0;
  }

 private:
  // A lone constant push (after its line marker).
  static bool is_constant(const uint8_t* code, int length) {
    if (length >= 5 && code[0] == op_line_marker) {
      code += 5;
      length -= 5;
    }
    if (length == 1) {
      return code[0] == op_push_true || code[0] == op_push_false || code[0] == op_push_null ||
             code[0] == op_push_undefined;
    }
    return length == 5 && code[0] == op_push_int32;
  }
};

// The for-in / for-of loop; the current token is the first of the head
// after `(`. The target's store code is emitted first and moved after the
// iterable expression.
int parse_for_in_of(parse_state* s, atom label_name, bool is_async) {
  function_def* fd = s->cur_func;
  const int header_line = s->last_line;
  const int block_scope_level = fd->scope_level;
  const int label_cont = new_label(s);
  const int label_body = new_label(s);
  const int label_break = new_label(s);
  const int label_next = new_label(s);
  bool has_initializer = false;
  bool has_destructuring = false;
  bool is_for_of = false;
  push_scope(s);
  block_env be;
  push_block_env(s, &be, label_name, label_break, label_cont, 1);
  be.scope_level = block_scope_level;
  const int label_expr = emit_jump(s, op_jump, -1);
  const int pos_next = fd->byte_code.size;
  emit_label(s, label_next);
  int tok = s->tok.kind;
  atom var_name = 0;
  if (tok == token_var || tok == token_let || tok == token_const) {
    if (next_token(s) < 0) return -1;
    if (s->tok.kind == '[' || s->tok.kind == '{') {
      if (parse_destructuring(s, tok, false, true, -1, false) < 0) return -1;
      emit_op(s, op_pop);
      has_destructuring = true;
    } else if (s->tok.kind == token_identifier && !s->tok.ident.is_reserved) {
      var_name = retain_atom(s->ctx, s->tok.ident.name);
      if (next_token(s) < 0 || check_declared_name(s, var_name, tok) < 0 ||
          define_variable(s, fd, var_name, tok == token_var ? decl_var : tok == token_let ? decl_let : decl_const) <
              0) {
        release_atom(s->ctx, var_name);
        return -1;
      }
      emit_scoped(s, tok == token_var ? op_scoped_put : op_scoped_init, var_name, fd->scope_level);
    } else {
      return s->raise_syntax_error("variable name expected");
    }
  } else {
    int group = 0;
    int after = 0;
    if ((s->tok.kind == '[' || s->tok.kind == '{') &&
        ((after = scan_past_group(s, &group, false)) == token_in || after == token_of)) {
      if (parse_destructuring(s, 0, false, true, (group & group_has_ellipsis) ? 1 : 0, true) < 0) return -1;
      emit_op(s, op_pop);
    } else {
      if (!is_async && s->tok.kind == token_identifier && s->tok.ident.name == atom_async &&
          !s->tok.ident.has_escape) {
        // `for (async of` would read as an async arrow's start.
        const uint8_t* p = s->pos;
        if (peek_next_token(s, &p, false) == token_of) {
          return s->raise_syntax_error("a for-of loop's target can't be 'async'");
        }
      }
      if (parse_postfix(s, parse_call_allowed) < 0) return -1;
      int opcode, scope, label;
      atom name;
      if (get_lvalue(s, &opcode, &scope, &name, &label, nullptr, false, token_for) < 0) return -1;
      put_lvalue(s, opcode, scope, name, label, put_nokeep_bottom, false);
    }
  }
  emit_jump(s, op_jump, label_body);
  const int pos_expr = fd->byte_code.size;
  emit_label(s, label_expr);
  if (s->tok.kind == '=') {
    has_initializer = true;
    if (next_token(s) < 0 || parse_assignment(s, 0) < 0) {
      release_atom(s->ctx, var_name);
      return -1;
    }
    if (var_name) {
      emit_scoped(s, op_scoped_put, var_name, fd->scope_level);
    } else {
      emit_op(s, op_pop);
    }
  }
  release_atom(s->ctx, var_name);
  if (s->tok.kind == token_identifier && s->tok.ident.name == atom_of && !s->tok.ident.has_escape) {
    is_for_of = true;
    be.has_iterator = true;
    be.drop_count += 2;
    if (has_initializer) {
      return s->raise_syntax_error("a declaration in the head of a for-%s loop can't have an initializer", "of");
    }
  } else if (s->tok.kind == token_in) {
    if (is_async) return s->raise_syntax_error("'for await' loop should be used with 'of'");
    if (has_initializer && (tok != token_var || (fd->js_mode & js_mode_strict) || has_destructuring)) {
      return s->raise_syntax_error("a declaration in the head of a for-%s loop can't have an initializer", "in");
    }
  } else {
    return s->raise_syntax_error("expected 'of' or 'in' in for control expression");
  }
  if (next_token(s) < 0) return -1;
  if (is_for_of) {
    if (parse_assignment(s, parse_in_allowed) < 0) return -1;
  } else {
    if (parse_expression(s) < 0) return -1;
  }
  emit_scope_leaves(s, fd->scope_level, block_scope_level);
  emit_op(s, is_for_of ? (is_async ? op_for_await_of_begin : op_for_of_begin) : op_for_in_begin);
  if (is_for_of) mark_block_handler(s, &be);
  emit_jump(s, op_jump, label_cont);
  if (s->expect(')') < 0) return -1;
  // Move the store code here.
  if (move_code_to_end(fd, pos_next, pos_expr, label_cont) < 0) return -1;
  fd->last_opcode_pos = fd->byte_code.size - 5;
  emit_label(s, label_body);
  if (parse_statement(s, 0) < 0) return -1;
  emit_scope_leaves(s, fd->scope_level, block_scope_level);
  emit_label(s, label_cont);
  // Each step and the loop's exit stand on the header's line (for
  // stepping and stack lines).
  const int body_end_line = s->last_line;
  s->last_line = header_line;
  if (is_for_of) {
    if (is_async) {
      emit_op(s, op_push_undefined);
      emit_op(s, op_call_iterator_next);
      emit_op(s, op_await_value);
      // iterator next catch result -> iterator next catch value done
      emit_op(s, op_iterator_result_unpack);
    } else {
      emit_op(s, op_for_of_step);
      emit_u8(s, 0);
    }
  } else {
    emit_op(s, op_for_in_step);
  }
  emit_jump(s, op_jump_if_false, label_next);
  emit_op(s, op_pop);  // the value of the last step
  if (is_for_of && is_async) {
    // A finished iterator is not closed: clear its slot as for_of_step does.
    emit_op(s, op_rotate3_left);
    emit_op(s, op_pop);
    emit_op(s, op_push_undefined);
    emit_op(s, op_rotate3_right);
  }
  emit_label(s, label_break);
  emit_op(s, is_for_of ? op_close_iterator : op_pop);
  s->last_line = body_end_line;
  pop_block_env(s);
  fd->scope_level = block_scope_level;
  // The loop's scope was left above on every path.
  {
    int first = -1;
    for (int sc = fd->scope_level; sc >= 0; sc = fd->scopes[sc].parent) {
      if (fd->scopes[sc].first >= 0) {
        first = fd->scopes[sc].first;
        break;
      }
    }
    fd->scope_first = first;
  }
  return 0;
}

}  // namespace

int parse_block(parse_state* s) {
  if (s->expect('{') < 0) return -1;
  if (s->tok.kind != '}') {
    push_scope(s);
    for (;;) {
      if (parse_statement(s, stmt_function | stmt_labelled_function | stmt_lexical) < 0) return -1;
      if (s->tok.kind == '}') break;
    }
    pop_scope(s);
  }
  return next_token(s);
}

void mark_block_handler(parse_state* s, block_env* be) {
  if (!(s->cur_func->func_kind & func_generator)) return;
  be->label_handler = new_label(s);
  emit_label(s, be->label_handler);
}

int emit_return(parse_state* s, bool has_value, return_site site) {
  function_def* fd = s->cur_func;
  // An async generator awaits the value it returns where the return
  // stands, so that a rejection reaches the enclosing try blocks; `return;`
  // and the end of its body await nothing.
  const bool await_here = has_value && fd->func_kind == func_async_generator;
  if (await_here) emit_op(s, op_await_value);
  // Leave every enclosing block: close iterators and run finally blocks,
  // with the return value kept on top.
  int drop_count = 0;
  for (block_env* top = fd->top_break; top; top = top->prev) {
    if (top->has_iterator || top->label_finally != -1) {
      if (!has_value) {
        emit_op(s, op_push_undefined);
        has_value = true;
      }
      if (site == return_site::yield && top->label_handler >= 0) {
        // Temporaries of the expressions around the yield (and the blocks
        // in between) lie above this block's values: drop them all at once.
        emit_jump(s, op_drop_to_height, top->label_handler);
        drop_count = 0;
      }
      // Drop what lies between the value and this block's own values.
      for (; drop_count > 0; drop_count--) emit_op(s, op_pop_second);
      if (top->has_iterator) {
        emit_op(s, op_iterator_close_on_return);
        emit_op(s, op_close_iterator);
        drop_count = -3;
      }
    }
    drop_count += top->drop_count;
    if (top->label_finally != -1) {
      for (; drop_count > 0; drop_count--) emit_op(s, op_pop_second);
      emit_jump(s, op_call_finally, top->label_finally);
    }
  }
  if (fd->func_kind != func_normal) {
    if (!has_value) emit_op(s, op_push_undefined);
    emit_op(s, op_async_function_end);
    return 0;
  }
  if (fd->is_derived_class_constructor) {
    if (has_value) {
      // r -> r flag: undefined returns "this".
      const int label_return = new_label(s);
      emit_op(s, op_check_constructor_result);
      emit_jump(s, op_jump_if_false, label_return);
      emit_op(s, op_pop);
      emit_scoped(s, op_scoped_get, atom_this, 0);
      emit_label(s, label_return);
      emit_op(s, op_return_value);
    } else {
      emit_scoped(s, op_scoped_get, atom_this, 0);
      emit_op(s, op_return_value);
    }
    return 0;
  }
  emit_op(s, has_value ? op_return_value : op_return_undefined);
  return 0;
}

// The statement of an if clause. Sloppy code may give a plain function
// declaration there, which then behaves as if alone in a block.
int parse_if_clause(parse_state* s) {
  if (s->tok.kind != token_function || (s->cur_func->js_mode & js_mode_strict)) return parse_statement(s, 0);
  const uint8_t* p = s->pos;
  if (peek_next_token(s, &p, false) == '*') {
    return s->raise_syntax_error("function declarations can't appear in single-statement context");
  }
  push_scope(s);
  const int r = parse_statement(s, stmt_function);
  pop_scope(s);
  return r;
}

namespace {

// if (condition) statement [else statement]
int parse_if_statement(parse_state* s) {
  if (next_token(s) < 0) return -1;
  reset_result(s);  // a branch that leaves no value completes with undefined
  push_scope(s);  // for block-level function declarations
  if (parse_parenthesized(s) < 0) return -1;
  const int label_else = emit_jump(s, op_jump_if_false, -1);
  if (parse_if_clause(s) < 0) return -1;
  if (s->tok.kind == token_else) {
    const int label_end = emit_jump(s, op_jump, -1);
    if (next_token(s) < 0) return -1;
    emit_label(s, label_else);
    if (parse_if_clause(s) < 0) return -1;
    emit_label(s, label_end);
  } else {
    emit_label(s, label_else);
  }
  pop_scope(s);
  return 0;
}

// while (condition) statement: the body, then the test jumping back to it.
int parse_while_statement(parse_state* s, atom label_name) {
  const int label_body = new_label(s);
  const int label_break = new_label(s);
  if (next_token(s) < 0) return -1;
  reset_result(s);
  loop_test test;
  if (test.parse(s, true, label_break) < 0) return -1;
  const int header_line = s->last_line;
  block_env be;
  push_block_env(s, &be, label_name, label_break, test.label, 0);
  emit_label(s, label_body);
  if (parse_statement(s, 0) < 0) return -1;
  if (test.close(s, label_body, header_line) < 0) return -1;
  emit_label(s, label_break);
  pop_block_env(s);
  return 0;
}

// do statement while (condition)
int parse_do_statement(parse_state* s, atom label_name) {
  const int label_cont = new_label(s);
  const int label_break = new_label(s);
  const int label_start = new_label(s);
  block_env be;
  push_block_env(s, &be, label_name, label_break, label_cont, 0);
  if (next_token(s) < 0) return -1;
  reset_result(s);
  emit_label(s, label_start);
  if (parse_statement(s, 0) < 0) return -1;
  if (s->expect(token_while) < 0) return -1;
  emit_label(s, label_cont);
  if (parse_parenthesized(s) < 0) return -1;
  emit_jump(s, op_jump_if_true, label_start);
  emit_label(s, label_break);
  pop_block_env(s);
  if (s->tok.kind == ';') return next_token(s);
  return 0;
}

// for (init; test; update), or for-in, for-of and for await (handed on).
int parse_for_statement(parse_state* s, atom label_name) {
  function_def* fd = s->cur_func;
  if (next_token(s) < 0) return -1;
  reset_result(s);
  int bits = 0;
  bool is_async = false;
  if (s->tok.kind == '(') {
    (void)scan_past_group(s, &bits, false);
  } else if (s->tok.kind == token_await) {
    if (!(fd->func_kind & func_async)) {
      return s->raise_syntax_error("for await is only valid in asynchronous functions");
    }
    is_async = true;
    fd->has_await = true;
    if (next_token(s) < 0) return -1;
  }
  if (s->expect('(') < 0) return -1;
  if (!(bits & group_has_semicolon)) {
    int tok = s->tok.kind;
    if (tok == token_identifier && s->tok.ident.name == atom_let && !s->tok.ident.has_escape &&
        is_let_declaration(s, stmt_lexical)) {
      s->tok.kind = token_let;  // the declaration keyword (its atom stays)
    }
    return parse_for_in_of(s, label_name, is_async);
  }
  const int block_scope_level = fd->scope_level;
  push_scope(s);
  int tok = s->tok.kind;
  if (tok != ';') {
    if (tok == token_identifier && s->tok.ident.name == atom_let && !s->tok.ident.has_escape &&
        is_let_declaration(s, stmt_lexical)) {
      tok = token_let;
    }
    if (tok == token_var || tok == token_let || tok == token_const) {
      if (next_token(s) < 0) return -1;
      if (parse_var_declarations(s, 0, tok, false) < 0) return -1;
    } else {
      if (parse_expression_flags(s, 0) < 0) return -1;
      emit_op(s, op_pop);
    }
    // Close the closures before the first iteration.
    emit_scope_leaves(s, fd->scope_level, block_scope_level);
  }
  if (s->expect(';') < 0) return -1;
  // Laid out as: the entry jump to the test, the body, the update, then the
  // test jumping back to the body (the update and the test are parsed in
  // source order and moved behind the body).
  const int label_body = new_label(s);
  const int label_break = new_label(s);
  const bool has_test = s->tok.kind != ';';
  loop_test test;
  if (has_test && test.parse(s, false, label_break) < 0) return -1;
  if (s->expect(';') < 0) return -1;
  const bool has_update = s->tok.kind != ')';
  // `continue` runs the update, else the test, else the body again.
  const int label_cont = has_update ? new_label(s) : has_test ? test.label : label_body;
  block_env be;
  push_block_env(s, &be, label_name, label_break, label_cont, 0);
  int pos_cont = 0;
  int first_update_label = 0;
  int update_marker = -1;
  if (has_update) {
    // Without a test the update stays in front of the body, jumped over on
    // entry, and the loop jumps back to it.
    if (!has_test) emit_jump(s, op_jump, label_body);
    pos_cont = fd->byte_code.size;
    first_update_label = fd->label_count;
    emit_label(s, label_cont);
    if (has_test) {
      // The update moves behind the body: it starts with its own line
      // marker (dropped below when the body ends on its line).
      fd->last_opcode_line_num = -1;
      update_marker = fd->byte_code.size;
    }
    if (parse_expression(s) < 0) return -1;
    emit_op(s, op_pop);
  }
  if (s->expect(')') < 0) return -1;
  const int header_line = s->last_line;
  const int pos_body = fd->byte_code.size;
  emit_label(s, label_body);
  if (parse_statement(s, 0) < 0) return -1;
  // Close the closures before the next iteration (fresh bindings).
  emit_scope_leaves(s, fd->scope_level, block_scope_level);
  if (has_test) {
    if (has_update) {
      const int line_at_end = fd->last_opcode_line_num;
      const int offset = move_code_to_end(fd, pos_cont, pos_body, first_update_label);
      if (offset < 0) return -1;
      uint8_t* marker = fd->byte_code.data + update_marker + offset;
      if (marker[0] == op_line_marker && static_cast<int>(get_u32(marker + 1)) == line_at_end) {
        memset(marker, op_no_operation, 5);
      }
      fd->last_opcode_pos = -1;
      // The test after it is on the update's last line or not.
      fd->last_opcode_line_num = last_marker_line(fd, pos_cont + offset, pos_body + offset, line_at_end);
    }
    if (test.close(s, label_body, header_line) < 0) return -1;
  } else {
    emit_loop_back(s, label_cont, header_line);
  }
  emit_label(s, label_break);
  pop_block_env(s);
  pop_scope(s);
  return 0;
}

// switch (value) { case ...: ... default: ... }
int parse_switch_statement(parse_state* s, atom label_name) {
  if (next_token(s) < 0) return -1;
  reset_result(s);
  if (parse_parenthesized(s) < 0) return -1;
  if (s->expect('{') < 0) return -1;
  push_scope(s);
  const int label_break = new_label(s);
  block_env be;
  push_block_env(s, &be, label_name, label_break, -2, 1);
  int label_case = -1;
  int label_default = -1;
  int label_next_body = -1;
  bool seen_case = false;
  // Tests jump to the bodies: each case's test, then its body.
  label_case = emit_jump(s, op_jump, -1);
  while (s->tok.kind != '}') {
    if (s->tok.kind == token_case) {
      seen_case = true;
      label_next_body = -1;
      if (label_case >= 0) {
        // Fall-through from the previous body skips this test.
        label_next_body = emit_jump(s, op_jump, -1);
        emit_label(s, label_case);
        label_case = -1;
      }
      for (;;) {
        if (next_token(s) < 0) return -1;
        emit_op(s, op_dup_top);
        if (parse_expression(s) < 0) return -1;
        if (s->expect(':') < 0) return -1;
        emit_op(s, op_strict_equal);
        if (s->tok.kind == token_case) {
          label_next_body = emit_jump(s, op_jump_if_true, label_next_body);
        } else {
          label_case = emit_jump(s, op_jump_if_false, -1);
          label_next_body = emit_label(s, label_next_body) >= 0 ? label_next_body : label_next_body;
          break;
        }
      }
    } else if (s->tok.kind == token_default) {
      if (next_token(s) < 0) return -1;
      if (s->expect(':') < 0) return -1;
      if (label_default >= 0) return s->raise_syntax_error("duplicate default");
      seen_case = true;
      if (label_case < 0) {
        // Previous body falls into this one.
        label_case = emit_jump(s, op_jump, -1);
      }
      label_default = new_label(s);
      emit_label(s, label_default);
    } else {
      if (!seen_case) {
        return s->raise_syntax_error("invalid switch statement");
      }
      if (parse_statement(s, stmt_function | stmt_labelled_function | stmt_lexical) < 0) return -1;
    }
  }
  if (s->expect('}') < 0) return -1;
  if (label_case >= 0) {
    // The last body leaves the switch; no matching case goes to default.
    emit_jump(s, op_jump, label_break);
    emit_label(s, label_case);
    if (label_default >= 0) emit_jump(s, op_jump, label_default);
  }
  emit_label(s, label_break);
  emit_op(s, op_pop);
  pop_block_env(s);
  pop_scope(s);
  return 0;
}

// try block, then catch (binding) block and/or finally block.
int parse_try_statement(parse_state* s) {
  function_def* fd = s->cur_func;
  const int label_catch = new_label(s);
  const int label_finally = new_label(s);
  const int label_end = new_label(s);
  if (next_token(s) < 0) return -1;
  reset_result(s);
  emit_jump(s, op_push_catch_target, label_catch);
  block_env be;
  push_block_env(s, &be, 0, -1, -1, 1);
  be.label_finally = label_finally;
  mark_block_handler(s, &be);
  if (parse_block(s) < 0) return -1;
  pop_block_env(s);
  if (code_is_live(fd)) {
    emit_op(s, op_pop);  // the catch marker
    // A dummy value keeps the finally block's height the same as on
    // the exception path.
    emit_op(s, op_push_undefined);
    emit_jump(s, op_call_finally, label_finally);
    emit_op(s, op_pop);
    emit_jump(s, op_jump, label_end);
  }
  if (s->tok.kind != token_catch && s->tok.kind != token_finally) {
    return s->raise_syntax_error("expecting catch or finally");
  }
  if (s->tok.kind == token_catch) {
    if (next_token(s) < 0) return -1;
    push_scope(s);  // the catch parameter
    emit_label(s, label_catch);
    if (s->tok.kind == '{') {
      emit_op(s, op_pop);  // no binding
    } else {
      if (s->expect('(') < 0) return -1;
      if (s->tok.kind == '[' || s->tok.kind == '{') {
        if (parse_destructuring(s, token_let, false, true, -1, true) < 0) return -1;
        emit_op(s, op_pop);
      } else if (s->tok.kind == token_identifier && !s->tok.ident.is_reserved) {
        const atom name = s->tok.ident.name;
        if (check_declared_name(s, name, token_let) < 0) return -1;
        if (define_variable(s, fd, name, decl_catch) < 0) return -1;
        emit_scoped(s, op_scoped_init, name, fd->scope_level);
        if (next_token(s) < 0) return -1;
      } else {
        return s->raise_syntax_error("identifier expected");
      }
      if (s->expect(')') < 0) return -1;
    }
    const int label_catch2 = new_label(s);
    emit_jump(s, op_push_catch_target, label_catch2);
    block_env be2;
    push_block_env(s, &be2, 0, -1, -1, 1);
    be2.label_finally = label_finally;
    mark_block_handler(s, &be2);
    if (parse_block(s) < 0) return -1;
    pop_block_env(s);
    pop_scope(s);
    if (code_is_live(fd)) {
      emit_op(s, op_pop);  // the catch2 marker
      emit_op(s, op_push_undefined);
      emit_jump(s, op_call_finally, label_finally);
      emit_op(s, op_pop);
    }
    emit_jump(s, op_jump, label_end);
    // An exception in the catch block: run finally, rethrow.
    emit_label(s, label_catch2);
    emit_jump(s, op_call_finally, label_finally);
    emit_op(s, op_throw_value);
  } else {
    // try/finally: the exception is the finally block's dummy value.
    emit_label(s, label_catch);
    emit_jump(s, op_call_finally, label_finally);
    emit_op(s, op_throw_value);
  }
  emit_label(s, label_finally);
  if (s->tok.kind == token_finally) {
    if (next_token(s) < 0) return -1;
    // Keep the eval result across the finally block.
    const bool keep_result = fd->eval_ret_idx >= 0;
    if (keep_result) {
      emit_op(s, op_get_local);
      emit_u16(s, static_cast<uint16_t>(fd->eval_ret_idx));
      // A break or continue out of the finally block completes with what the
      // block itself produced, undefined when nothing.
      reset_result(s);
    }
    block_env be3;
    push_block_env(s, &be3, 0, -1, -1, keep_result ? 3 : 2);
    if (parse_block(s) < 0) return -1;
    pop_block_env(s);
    if (keep_result) {
      emit_op(s, op_put_local);
      emit_u16(s, static_cast<uint16_t>(fd->eval_ret_idx));
    }
  }
  emit_op(s, op_return_from_finally);
  emit_label(s, label_end);
  return 0;
}

// with (object) statement, refused in strict code.
int parse_with_statement(parse_state* s) {
  function_def* fd = s->cur_func;
  if (fd->js_mode & js_mode_strict) return s->raise_syntax_error("invalid keyword: with");
  if (next_token(s) < 0) return -1;
  if (parse_parenthesized(s) < 0) return -1;
  push_scope(s);
  const int idx = define_variable(s, fd, atom_with_name, decl_with);
  if (idx < 0) return -1;
  emit_op(s, op_convert_to_object);
  emit_op(s, op_put_local);
  emit_u16(s, static_cast<uint16_t>(idx));
  reset_result(s);
  if (parse_statement(s, 0) < 0) return -1;
  pop_scope(s);
  return 0;
}

// break or continue, with an optional label on the same line.
int parse_break_statement(parse_state* s) {
  const bool is_continue = s->tok.kind == token_continue;
  if (next_token(s) < 0) return -1;
  atom name = 0;
  if (!s->got_line_terminator && s->tok.kind == token_identifier && !s->tok.ident.is_reserved) {
    name = s->tok.ident.name;
  }
  if (emit_break(s, name, is_continue) < 0) return -1;
  if (name && next_token(s) < 0) return -1;
  return s->expect_semicolon();
}

// return [value], only inside a function.
int parse_return_statement(parse_state* s) {
  function_def* fd = s->cur_func;
  if (fd->is_eval || fd->in_static_block) return s->raise_syntax_error("return not in a function");
  if (next_token(s) < 0) return -1;
  if (s->tok.kind != ';' && s->tok.kind != '}' && !s->got_line_terminator && s->tok.kind != token_eof) {
    if (parse_expression(s) < 0) return -1;
    if (emit_return(s, true) < 0) return -1;
  } else {
    if (emit_return(s, false) < 0) return -1;
  }
  return s->expect_semicolon();
}

// throw value, the value on the same line.
int parse_throw_statement(parse_state* s) {
  if (next_token(s) < 0) return -1;
  if (s->got_line_terminator) return s->raise_syntax_error("line terminator not allowed after throw");
  if (parse_expression(s) < 0) return -1;
  emit_op(s, op_throw_value);
  return s->expect_semicolon();
}

// var, let or const declarations; let and const (`lexical`) are refused
// where only a single statement may stand.
int parse_declaration_statement(parse_state* s, int flags, bool lexical) {
  if (lexical && !(flags & stmt_lexical)) {
    return s->raise_syntax_error("lexical declarations can't appear in single-statement context");
  }
  const int tok = s->tok.kind == token_identifier ? token_let : s->tok.kind;
  if (next_token(s) < 0) return -1;
  if (parse_var_declarations(s, parse_in_allowed, tok, false) < 0) return -1;
  return s->expect_semicolon();
}

// A statement starting with a name: a `let` declaration, an async function
// declaration, or an expression.
int parse_name_statement(parse_state* s, int flags) {
  function_def* fd = s->cur_func;
  if (s->tok.ident.name == atom_let && !s->tok.ident.has_escape && is_let_declaration(s, flags)) {
    return parse_declaration_statement(s, flags, true);
  }
  if (s->tok.ident.name == atom_async && !s->tok.ident.has_escape) {
    const uint8_t* p = s->pos;
    if (peek_next_token(s, &p, true) == token_function) {
      if (!(flags & stmt_lexical)) {
        return s->raise_syntax_error("function declarations can't appear in single-statement context");
      }
      const uint8_t* start = s->tok.start;
      const int line = s->tok.line;
      if (next_token(s) < 0) return -1;
      return parse_function_definition(s, fd->scope_level == fd->body_scope ? func_statement : func_block_statement,
                                       func_async, 0, start, line, 0, nullptr);
    }
  }
  if (parse_expression(s) < 0) return -1;
  emit_with_result(s);
  return s->expect_semicolon();
}

// One statement after any labels; loops take `label_name` for break and
// continue.
int parse_statement_kind(parse_state* s, int flags, atom label_name) {
  function_def* fd = s->cur_func;
  switch (s->tok.kind) {
    case '{': return parse_block(s);
    case ';': return next_token(s);
    case token_return: return parse_return_statement(s);
    case token_throw: return parse_throw_statement(s);
    case token_let:
    case token_const: return parse_declaration_statement(s, flags, true);
    case token_var: return parse_declaration_statement(s, flags, false);
    case token_if: return parse_if_statement(s);
    case token_while: return parse_while_statement(s, label_name);
    case token_do: return parse_do_statement(s, label_name);
    case token_for: return parse_for_statement(s, label_name);
    case token_break:
    case token_continue: return parse_break_statement(s);
    case token_switch: return parse_switch_statement(s, label_name);
    case token_try: return parse_try_statement(s);
    case token_with: return parse_with_statement(s);
    case token_debugger:
      if (next_token(s) < 0) return -1;
      emit_op(s, op_debugger_break);
      return s->expect_semicolon();
    case token_function:
      if (!(flags & stmt_function)) {
        return s->raise_syntax_error("function declarations can't appear in single-statement context");
      }
      return parse_function_definition(s, fd->scope_level == fd->body_scope ? func_statement : func_block_statement,
                                       func_normal, 0, s->tok.start, s->tok.line, 0, nullptr);
    case token_class:
      if (!(flags & stmt_lexical)) {
        return s->raise_syntax_error("class declarations can't appear in single-statement context");
      }
      return parse_class(s, false, 0);
    case token_enum:
    case token_export:
    case token_extends: {
      char buffer[64];
      return s->raise_syntax_error("unsupported keyword: %s",
                                   atom_to_cstring(s->ctx->rt, buffer, sizeof buffer, s->tok.ident.name));
    }
    case token_identifier: return parse_name_statement(s, flags);
    default:
      if (parse_expression(s) < 0) return -1;
      emit_with_result(s);
      return s->expect_semicolon();
  }
}

// name: statement. A loop carries the label itself (break and continue);
// any other statement sits in a block the label's break leaves.
int parse_labelled_statement(parse_state* s, int flags) {
  function_def* fd = s->cur_func;
  // The label's atom is held while the statement is parsed.
  struct held_atom {
    JSContext* ctx;
    atom a = 0;
    ~held_atom() { release_atom(ctx, a); }
  } held{s->ctx};
  const atom label_name = held.a = retain_atom(s->ctx, s->tok.ident.name);
  for (block_env* be = fd->top_break; be; be = be->prev) {
    if (be->label_name == label_name) return s->raise_syntax_error("duplicate label name");
  }
  if (next_token(s) < 0 || next_token(s) < 0) return -1;  // name :
  const int kind = s->tok.kind;
  if (kind == token_for || kind == token_do || kind == token_while) return parse_statement_kind(s, flags, label_name);
  if (kind == token_function &&
      (!(flags & stmt_labelled_function) || (fd->js_mode & js_mode_strict))) {
    return s->raise_syntax_error("function declarations can't appear in single-statement context");
  }
  if (kind == token_function) {
    // Only plain functions may be labelled.
    const uint8_t* p = s->pos;
    if (peek_next_token(s, &p, false) == '*') {
      return s->raise_syntax_error("function declarations can't appear in single-statement context");
    }
  }
  const int label_break = new_label(s);
  block_env be;
  push_block_env(s, &be, label_name, label_break, -1, 0);
  be.labels_next_statement = is_label_here(s);
  if (parse_statement(s, (flags & stmt_labelled_function) ? stmt_labelled_function | stmt_function : 0) < 0) {
    return -1;
  }
  emit_label(s, label_break);
  pop_block_env(s);
  return 0;
}

}  // namespace

int parse_statement(parse_state* s, int flags) {
  if (check_stack_overflow(s->ctx, 0) < 0) {
    token_release_values(s->ctx, &s->tok);  // the token may hold a string
    s->tok.kind = token_error;
    return -1;
  }
  if (is_label_here(s)) return parse_labelled_statement(s, flags);
  return parse_statement_kind(s, flags, 0);
}

}  // namespace vjs
