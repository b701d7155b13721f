// Composite literals: templates, object, array and tuple literals, classes,
// and destructuring patterns.
#include <cstdio>
#include <cstring>

#include "jsengine/runtime/atom.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

enum property_kind : int {
  prop_plain = 0,
  prop_shorthand = 1,
  prop_getter = 2,
  prop_setter = 3,
  prop_generator = 4,
  prop_async = 5,
  prop_async_generator = 6,
  prop_private = 0x10,
};

void emit_push_int(parse_state* s, int32_t v) {
  emit_op(s, op_push_int32);
  emit_u32(s, static_cast<uint32_t>(v));
}

// Cooks the template part that starts at the current token's text.
int cook_template_part(parse_state* s, bool raise_errors, script_value* out) {
  token cooked;
  const uint8_t* end = nullptr;
  if (read_string_literal('`', s, raise_errors, s->tok.start + 1, &cooked, &end) < 0) {
    if (raise_errors) return -1;
    *out = value_undefined;
    release_value(s->ctx, take_exception(s->ctx));
    return 0;
  }
  *out = cooked.string.value;
  return 0;
}

// Freezes a template array whose elements were defined read-only and
// non-configurable: its length becomes read-only and it stops growing.
int freeze_template_array(JSContext* ctx, script_value array) {
  if (define_property(ctx, array, atom_length, value_undefined, value_undefined, value_undefined,
                      flag_has_writable | flag_throw) < 0) {
    return -1;
  }
  return prevent_extensions(ctx, array) < 0 ? -1 : 0;
}

}  // namespace

int parse_template(parse_state* s, bool tagged, int* argc) {
  JSContext* ctx = s->ctx;
  int count = 0;
  script_value template_object = value_undefined;
  script_value raw_array = value_undefined;
  if (tagged) {
    template_object = create_array(ctx);
    raw_array = create_array(ctx);
    if (value_is_exception(template_object) || value_is_exception(raw_array)) goto fail;
    if (emit_push_constant(s, template_object, false) < 0) goto fail;
    count = 1;
  }
  {
    uint32_t index = 0;
    for (;;) {
      if (s->tok.kind != token_template) return s->raise_syntax_error("expected template part");
      const bool last = s->tok.template_part.end_char == '`';
      script_value cooked;
      if (cook_template_part(s, !tagged, &cooked) < 0) goto fail;
      if (tagged) {
        // Each definition consumes its value, also when it fails.
        if (define_property_value(ctx, raw_array, atom_from_index(index), retain_value(s->tok.template_part.raw),
                                  property_enumerable) < 0) {
          release_value(ctx, cooked);
          goto fail;
        }
        if (define_property_value(ctx, template_object, atom_from_index(index), cooked, property_enumerable) < 0) {
          goto fail;
        }
        index++;
      } else {
        const bool empty = value_is_string(cooked) && value_string(cooked)->length == 0;
        if (count == 0 || !empty) {
          if (emit_push_constant(s, cooked, true) < 0) {
            release_value(ctx, cooked);
            goto fail;
          }
          count++;
        }
        release_value(ctx, cooked);
        if (count == 1 && last) {
          // No substitution: the string itself.
          return next_token(s);
        }
        if (count == 1) {
          emit_op(s, op_get_named_property_keep);
          emit_atom(s, atom_concat);
        }
      }
      if (last) break;
      if (next_token(s) < 0) goto fail;
      if (parse_expression(s) < 0) goto fail;
      count++;
      if (s->tok.kind != '}') {
        s->raise_syntax_error("expected '}' after template expression");
        goto fail;
      }
      // Resume the template after the expression.
      // The closing brace's token start stays: cooking reads after it.
      token_release_values(ctx, &s->tok);
      if (read_template_part(s, s->pos) < 0) goto fail;
    }
  }
  if (tagged) {
    if (freeze_template_array(ctx, raw_array) < 0) goto fail;
    if (define_property_value(ctx, template_object, atom_raw, raw_array, 0) < 0) {
      raw_array = value_undefined;
      goto fail;
    }
    raw_array = value_undefined;
    if (freeze_template_array(ctx, template_object) < 0) goto fail;
    release_value(ctx, template_object);
    *argc = count;
  } else {
    emit_op(s, op_call_with_this);
    emit_u16(s, static_cast<uint16_t>(count - 1));
  }
  return next_token(s);
fail:
  release_value(ctx, template_object);
  release_value(ctx, raw_array);
  return -1;
}

int parse_property_name(parse_state* s, atom* out_name, bool allow_method, bool allow_shorthand, bool allow_private) {
  JSContext* ctx = s->ctx;
  int kind = prop_plain;
  atom name = 0;
  bool is_private = false;
  if (allow_method) {
    if (s->tok.kind == token_identifier &&
        (s->tok.ident.name == atom_get || s->tok.ident.name == atom_set || s->tok.ident.name == atom_async) &&
        !s->tok.ident.has_escape) {
      const atom word = s->tok.ident.name;
      const uint8_t* p = s->pos;
      const int next = peek_next_token(s, &p, word == atom_async);
      // A getter or setter is never a generator: `get` before `*` is a name.
      if (next != '(' && next != ':' && next != ',' && next != '}' && next != '=' && next != ';' && next != '\n' &&
          (next != '*' || word == atom_async)) {
        if (next_token(s) < 0) return -1;
        if (word == atom_get) {
          kind = prop_getter;
        } else if (word == atom_set) {
          kind = prop_setter;
        } else {
          kind = prop_async;
          if (s->tok.kind == '*') {
            kind = prop_async_generator;
            if (next_token(s) < 0) return -1;
          }
        }
        goto name;
      }
    }
    if (s->tok.kind == '*') {
      if (next_token(s) < 0) return -1;
      kind = prop_generator;
    }
  }
name:
  if (token_is_name(s->tok.kind)) {
    name = retain_atom(ctx, s->tok.ident.name);
    const bool reserved = s->tok.kind != token_identifier || s->tok.ident.is_reserved;
    if (next_token(s) < 0) {
      release_atom(ctx, name);
      return -1;
    }
    if (kind == prop_plain && allow_shorthand && !reserved &&
        (s->tok.kind == ',' || s->tok.kind == '}' || s->tok.kind == '=')) {
      kind = prop_shorthand;
    }
  } else if (s->tok.kind == token_private_name && allow_private) {
    name = retain_atom(ctx, s->tok.ident.name);
    is_private = true;
    if (next_token(s) < 0) {
      release_atom(ctx, name);
      return -1;
    }
  } else if (s->tok.kind == token_string) {
    name = atom_from_string_value(ctx, retain_string(value_string(s->tok.string.value)));
    if (!name || next_token(s) < 0) {
      release_atom(ctx, name);
      return -1;
    }
  } else if (s->tok.kind == token_number) {
    name = value_to_atom(ctx, s->tok.number.value);
    if (!name || next_token(s) < 0) {
      release_atom(ctx, name);
      return -1;
    }
  } else if (s->tok.kind == '[') {
    if (next_token(s) < 0) return -1;
    if (parse_assignment(s, parse_in_allowed) < 0) return -1;
    if (s->expect(']') < 0) return -1;
    name = 0;
  } else {
    return s->raise_syntax_error("invalid property name");
  }
  if (kind != prop_plain && kind != prop_shorthand && s->tok.kind != '(') {
    release_atom(ctx, name);
    return s->raise_syntax_error("invalid property name");
  }
  *out_name = name;
  return kind | (is_private ? prop_private : 0);
}

int parse_object_literal(parse_state* s) {
  JSContext* ctx = s->ctx;
  bool has_proto = false;
  if (next_token(s) < 0) return -1;
  emit_op(s, op_new_object);
  while (s->tok.kind != '}') {
    if (s->tok.kind == token_ellipsis) {
      if (next_token(s) < 0) return -1;
      if (parse_assignment(s, parse_in_allowed) < 0) return -1;
      emit_op(s, op_push_null);
      emit_op(s, op_copy_own_properties);
      emit_u8(s, 6);
      emit_op(s, op_pop);
      emit_op(s, op_pop);
    } else {
      const uint8_t* start = s->tok.start;
      const int line = s->tok.line;
      atom name = 0;
      const int kind = parse_property_name(s, &name, true, true, false);
      if (kind < 0) return -1;
      if (kind == prop_shorthand) {
        emit_scoped(s, op_scoped_get, name, s->cur_func->scope_level);
        emit_op(s, op_define_named_property);
        emit_atom(s, name);
      } else if (s->tok.kind == '(' || kind == prop_getter || kind == prop_setter || kind >= prop_generator) {
        int func_type = func_method;
        int func_kind = func_normal;
        if (kind == prop_getter) func_type = func_getter;
        if (kind == prop_setter) func_type = func_setter;
        if (kind == prop_generator) func_kind = func_generator;
        if (kind == prop_async) func_kind = func_async;
        if (kind == prop_async_generator) func_kind = func_async_generator;
        if (parse_function_definition(s, func_type, func_kind, name, start, line, 0, nullptr) < 0) {
          release_atom(ctx, name);
          return -1;
        }
        // The anonymous-name marker is not wanted here: the method gets its
        // name from the definition.
        function_def* fd = s->cur_func;
        if (last_opcode(fd) == op_set_function_name) {
          fd->byte_code.size = fd->last_opcode_pos;
          fd->last_opcode_pos = -1;
        }
        const int op_flags = (kind == prop_getter ? 1 : kind == prop_setter ? 2 : 0) | 4;
        if (name == 0) {
          emit_op(s, op_define_method_computed);
          emit_u8(s, static_cast<uint8_t>(op_flags));
        } else {
          emit_op(s, op_define_method);
          emit_atom(s, name);
          emit_u8(s, static_cast<uint8_t>(op_flags));
        }
      } else {
        if (s->expect(':') < 0) {
          release_atom(ctx, name);
          return -1;
        }
        const bool computed = name == 0;
        if (parse_assignment(s, parse_in_allowed) < 0) {
          release_atom(ctx, name);
          return -1;
        }
        if (computed) {
          set_last_function_name_computed(s);
          emit_op(s, op_define_element);
          emit_op(s, op_pop);
        } else if (name == atom_proto_key && start[0] != '[') {
          if (has_proto) {
            release_atom(ctx, name);
            return s->raise_syntax_error("duplicate __proto__ property name");
          }
          has_proto = true;
          emit_op(s, op_set_object_prototype);
        } else {
          set_last_function_name(s, name);
          emit_op(s, op_define_named_property);
          emit_atom(s, name);
        }
      }
      release_atom(ctx, name);
    }
    if (s->tok.kind != ',') break;
    if (next_token(s) < 0) return -1;
  }
  if (s->tok.kind != '}') return s->raise_syntax_error("expecting '%c'", '}');
  return next_token(s);
}

int parse_array_literal(parse_state* s) {
  JSContext* ctx = s->ctx;
  if (next_token(s) < 0) return -1;
  atom tag = 0;
  // A tuple: `[name: ...`.
  if (s->tok.kind == token_identifier) {
    const uint8_t* p = s->pos;
    if (peek_next_token(s, &p, false) == ':') {
      tag = retain_atom(ctx, s->tok.ident.name);
      if (next_token(s) < 0 || next_token(s) < 0) {
        release_atom(ctx, tag);
        return -1;
      }
    }
  }
  int idx = 0;
  bool ends_with_hole = false;
  while (s->tok.kind != ']' && idx < max_array_stack_elements) {
    if (s->tok.kind == ',' || s->tok.kind == token_ellipsis) break;
    if (parse_assignment(s, parse_in_allowed) < 0) goto fail;
    idx++;
    if (s->tok.kind == ']') break;
    if (s->expect(',') < 0) goto fail;
  }
  emit_op(s, op_array_from_stack);
  emit_u16(s, static_cast<uint16_t>(idx));
  // Further elements by index until the first spread.
  while (s->tok.kind != ']' && s->tok.kind != token_ellipsis) {
    ends_with_hole = s->tok.kind == ',';
    if (ends_with_hole) {
      idx++;  // a hole
    } else {
      if (parse_assignment(s, parse_in_allowed) < 0) goto fail;
      emit_op(s, op_define_named_property);
      const atom index_atom = atom_from_uint32(ctx, static_cast<uint32_t>(idx));
      emit_u32(s, index_atom);
      idx++;
      if (s->tok.kind == ']') break;
    }
    if (s->expect(',') < 0) goto fail;
  }
  if (s->tok.kind == ']') {
    // A trailing hole leaves the length beyond the last element.
    if (ends_with_hole) {
      emit_op(s, op_dup_top);
      emit_push_int(s, idx);
      emit_op(s, op_put_named_property);
      emit_atom(s, atom_length);
    }
  } else {
    // The spread form: the index is on the stack.
    emit_push_int(s, idx);
    bool trailing_hole = false;
    while (s->tok.kind != ']') {
      trailing_hole = false;
      if (s->tok.kind == token_ellipsis) {
        if (next_token(s) < 0) goto fail;
        if (parse_assignment(s, parse_in_allowed) < 0) goto fail;
        emit_op(s, op_append_iterable);
      } else if (s->tok.kind == ',') {
        emit_op(s, op_increment);
        trailing_hole = true;
      } else {
        if (parse_assignment(s, parse_in_allowed) < 0) goto fail;
        emit_op(s, op_define_element);
        emit_op(s, op_increment);
      }
      if (s->tok.kind == ']') break;
      if (s->tok.kind == ',' && !trailing_hole) {
        if (next_token(s) < 0) goto fail;
      } else if (trailing_hole) {
        if (next_token(s) < 0) goto fail;
      }
    }
    if (trailing_hole) {
      // array index -> array array index: the length becomes the index.
      emit_op(s, op_dup_second);
      emit_op(s, op_put_named_property);
      emit_atom(s, atom_length);
    } else {
      emit_op(s, op_pop);
    }
  }
  if (tag) {
    emit_op(s, op_push_atom_string);
    emit_u32(s, tag);
    tag = 0;
    emit_op(s, op_define_named_property);
    emit_atom(s, atom_tag);
  }
  return next_token(s);
fail:
  release_atom(ctx, tag);
  return -1;
}

// Destructuring --------------------------------------------------------

namespace {

// Whether the bracket at the current token opens a nested pattern rather
// than an expression target such as `{}.x` or `[a][0]`; `*after` gets the
// token after the group.
bool is_nested_pattern(parse_state* s, int decl_token, int* after) {
  *after = 0;
  if (s->tok.kind != '[' && s->tok.kind != '{') return false;
  int group = 0;
  *after = scan_past_group(s, &group, false);
  if (decl_token) return true;
  return *after == '=' || *after == ',' || *after == ']' || *after == '}';
}

// A name bound by a destructuring parameter may not repeat another
// parameter's name: the list is not simple, so duplicates are refused.
int check_parameter_name(parse_state* s, atom name, int decl_token) {
  function_def* fd = s->cur_func;
  const int scope = decl_token == token_var ? 0 : fd->scope_level;
  bool seen = find_argument(fd, name) >= 0;
  for (int i = 0; !seen && i < fd->var_count; i++) {
    seen = fd->vars[i].name == name && fd->vars[i].scope_level == scope;
  }
  return seen ? s->raise_syntax_error("duplicate parameter names not allowed in this context") : 0;
}

// Stores the value on top into a declared name or an assignment target
// parsed here.
int parse_destructuring_target(parse_state* s, int decl_token, bool is_parameter) {
  function_def* fd = s->cur_func;
  int after = 0;
  if (is_nested_pattern(s, decl_token, &after)) {
    const int r = parse_destructuring(s, decl_token, is_parameter, true, -1, true);
    if (r < 0) return -1;
    emit_op(s, op_pop);
    return 0;
  }
  if (decl_token) {
    if (s->tok.kind != token_identifier || s->tok.ident.is_reserved) {
      return s->raise_syntax_error("invalid destructuring target");
    }
    const atom name = s->tok.ident.name;
    if ((name == atom_eval || name == atom_arguments) && (fd->js_mode & js_mode_strict)) {
      return s->raise_syntax_error("invalid destructuring target");
    }
    if (check_declared_name(s, name, decl_token) < 0) return -1;
    if (is_parameter && check_parameter_name(s, name, decl_token) < 0) return -1;
    const int type = decl_token == token_var ? decl_var : decl_token == token_let ? decl_let : decl_const;
    if (define_variable(s, fd, name, type) < 0) return -1;
    emit_scoped(s, decl_token == token_var ? op_scoped_put : op_scoped_init, name, fd->scope_level);
    return next_token(s);
  }
  // An assignment target: the value is below the reference.
  if (parse_postfix(s, parse_call_allowed) < 0) return -1;
  int opcode, scope, label;
  atom name;
  if (get_lvalue(s, &opcode, &scope, &name, &label, nullptr, false, '[') < 0) return -1;
  put_lvalue(s, opcode, scope, name, label, put_nokeep_bottom, false);
  return 0;
}

// `= default` after a target: replaces an undefined value on top. An
// anonymous function as the default takes the name of a target that is a
// plain `name` (0 for other targets).
int parse_element_default(parse_state* s, atom name = 0) {
  if (s->tok.kind != '=') return 0;
  if (next_token(s) < 0) return -1;
  emit_op(s, op_dup_top);
  emit_op(s, op_push_undefined);
  emit_op(s, op_strict_equal);
  const int label = emit_jump(s, op_jump_if_false, -1);
  emit_op(s, op_pop);
  if (parse_assignment(s, parse_in_allowed) < 0) return -1;
  if (name) set_last_function_name(s, name);
  emit_label(s, label);
  return 1;
}

// Parses a target with an optional default after the value was pushed. The
// target's source position is needed before the value: targets that are
// names are parsed after the value; assignment targets are parsed after the
// value too and reshuffled by the store.
int parse_element_target(parse_state* s, int decl_token, bool is_parameter) {
  // Look past the target for a default: the default applies to the value.
  int after = 0;
  if (is_nested_pattern(s, decl_token, &after)) {
    // Patterns: the default comes after the closing bracket.
    if (after == '=') {
      // Evaluate the pattern code after the default: jump over it.
      const int label_pattern = new_label(s);
      const int label_default = new_label(s);
      const int label_end = new_label(s);
      emit_jump(s, op_jump, label_default);
      emit_label(s, label_pattern);
      if (parse_destructuring_target(s, decl_token, is_parameter) < 0) return -1;
      emit_jump(s, op_jump, label_end);
      emit_label(s, label_default);
      if (parse_element_default(s) < 0) return -1;
      emit_jump(s, op_jump, label_pattern);
      emit_label(s, label_end);
      return 0;
    }
    return parse_destructuring_target(s, decl_token, is_parameter);
  }
  if (decl_token && s->tok.kind == token_identifier) {
    const uint8_t* p = s->pos;
    if (peek_next_token(s, &p, false) == '=') {
      // name = default: store after applying the default.
      const atom name = retain_atom(s->ctx, s->tok.ident.name);
      const int saved_last_line = s->last_line;
      const int saved_line = s->tok.line;
      const uint8_t* saved_start = s->tok.start;
      const bool saved_lf = s->got_line_terminator;
      if (next_token(s) < 0) {
        release_atom(s->ctx, name);
        return -1;
      }
      if (parse_element_default(s, name) < 0) {
        release_atom(s->ctx, name);
        return -1;
      }
      release_atom(s->ctx, name);
      // Parse the name again to declare and store it; then skip the default.
      const uint8_t* resume = s->tok.start;
      const int resume_line = s->tok.line;
      const int resume_last = s->last_line;
      const bool resume_lf = s->got_line_terminator;
      if (s->rewind(saved_last_line, saved_line, saved_start, saved_lf) < 0) return -1;
      if (parse_destructuring_target(s, decl_token, is_parameter) < 0) return -1;
      return s->rewind(resume_last, resume_line, resume, resume_lf);
    }
    return parse_destructuring_target(s, decl_token, is_parameter);
  }
  if (!decl_token) {
    // Assignment target expression: its code must not run before the value
    // is fetched, so parse it after the default is applied.
    atom target_name = 0;
    if (s->tok.kind == token_identifier) {
      const uint8_t* p = s->pos;
      if (peek_next_token(s, &p, false) == '=') target_name = retain_atom(s->ctx, s->tok.ident.name);
    }
    const int label_target = new_label(s);
    const int label_default = new_label(s);
    const int label_end = new_label(s);
    emit_jump(s, op_jump, label_default);
    emit_label(s, label_target);
    int r = parse_destructuring_target(s, decl_token, is_parameter);
    if (r >= 0) {
      emit_jump(s, op_jump, label_end);
      emit_label(s, label_default);
      r = parse_element_default(s, target_name);
    }
    release_atom(s->ctx, target_name);
    if (r < 0) return -1;
    emit_jump(s, op_jump, label_target);
    emit_label(s, label_end);
    return 0;
  }
  return parse_destructuring_target(s, decl_token, is_parameter);
}

// An assignment target that is a reference (not a nested pattern) is
// evaluated before its value is fetched. `fetch` emits the code that pushes
// the value given the number of reference slots above the source; then the
// default applies and the value is stored.
template <typename Fetch>
int parse_reference_target_first(parse_state* s, Fetch fetch, bool allow_default = true) {
  atom target_name = 0;
  if (s->tok.kind == token_identifier) {
    const uint8_t* p = s->pos;
    if (peek_next_token(s, &p, false) == '=') target_name = retain_atom(s->ctx, s->tok.ident.name);
  }
  int opcode, scope, label, depth;
  atom name;
  int r = parse_postfix(s, parse_call_allowed);
  if (r >= 0) r = get_lvalue(s, &opcode, &scope, &name, &label, &depth, false, '[');
  if (r >= 0 && !allow_default && s->tok.kind == '=') {
    release_atom(s->ctx, name);
    r = s->raise_syntax_error("rest element cannot have a default value");
  } else if (r >= 0) {
    fetch(depth);
    r = parse_element_default(s, target_name);
    if (r >= 0) put_lvalue(s, opcode, scope, name, label, put_nokeep, false);
    else release_atom(s->ctx, name);
  }
  release_atom(s->ctx, target_name);
  return r < 0 ? -1 : 0;
}

// Whether the current token starts an assignment target that is a property
// reference (not a nested pattern or a plain name, whose binding is found
// when it is written).
bool is_reference_target(parse_state* s, int decl_token) {
  if (decl_token) return false;
  if (s->tok.kind == token_identifier) {
    const uint8_t* p = s->pos;
    const int next = peek_next_token(s, &p, false);
    if (next == ',' || next == ']' || next == '}' || next == '=') return false;
  }
  int after = 0;
  return !is_nested_pattern(s, decl_token, &after);
}

}  // namespace

int parse_destructuring(parse_state* s, int decl_token, bool is_parameter, bool has_value, int has_rest,
                        bool allow_initializer) {
  JSContext* ctx = s->ctx;
  function_def* fd = s->cur_func;
  (void)has_rest;
  // With a value: test it for undefined; without: jump to the initialiser.
  int label_init = -1;
  int label_test = -1;
  int test_pos = -1;
  if (has_value) {
    if (allow_initializer) {
      test_pos = fd->byte_code.size;
      emit_op(s, op_dup_top);
      emit_op(s, op_push_undefined);
      emit_op(s, op_strict_equal);
      label_test = emit_jump(s, op_jump_if_true, -1);
    }
  } else {
    label_init = emit_jump(s, op_jump, -1);
  }
  const int label_pattern = new_label(s);
  emit_label(s, label_pattern);
  if (s->tok.kind == '{') {
    // A rest element needs every destructured key, computed ones included,
    // recorded at run time in an exclusion object kept below the source.
    bool with_rest = has_rest > 0;
    if (has_rest < 0) {
      int bits = 0;
      if (scan_past_group(s, &bits, false) == token_error) return -1;
      with_rest = (bits & group_has_ellipsis) != 0;
    }
    if (next_token(s) < 0) return -1;
    // value -> value object, or value excluded object with a rest element
    emit_op(s, op_dup_top);
    emit_op(s, op_convert_to_object);
    if (with_rest) {
      emit_op(s, op_new_object);
      emit_op(s, op_swap_top);
    }
    while (s->tok.kind != '}') {
      if (s->tok.kind == token_ellipsis) {
        if (!with_rest) {
          raise_internal_error(ctx, "unexpected ellipsis token");
          return -1;
        }
        if (next_token(s) < 0) return -1;
        // value excluded object -> value excluded object rest
        emit_op(s, op_new_object);
        emit_op(s, op_copy_own_properties);
        emit_u8(s, 0 | (1 << 2) | (2 << 5));
        if (parse_destructuring_target(s, decl_token, is_parameter) < 0) return -1;
        if (s->tok.kind != '}') return s->raise_syntax_error("assignment rest property must be last");
        break;
      }
      atom name = 0;
      const int kind = parse_property_name(s, &name, false, true, false);
      if (kind < 0) return -1;
      if (with_rest) {
        if (name) {
          // excluded object -> object excluded -> excluded object
          emit_op(s, op_swap_top);
          emit_op(s, op_push_null);
          emit_op(s, op_define_named_property);
          emit_atom(s, name);
          emit_op(s, op_swap_top);
        } else {
          // excluded object key -> object key excluded key -> ... -> excluded object key
          emit_op(s, op_to_property_key);
          emit_op(s, op_rotate3_left);
          emit_op(s, op_swap_top);
          emit_op(s, op_insert_top_2);
          emit_op(s, op_push_null);
          emit_op(s, op_define_element);
          emit_op(s, op_pop);
          emit_op(s, op_rotate3_right);
        }
      }
      if (kind == prop_shorthand) {
        // { name } and { name = default }
        emit_op(s, op_get_named_property_keep);
        emit_atom(s, name);
        if (s->tok.kind == '=') {
          if (parse_element_default(s, name) < 0) return -1;
        }
        // Strict code may neither bind nor assign these names.
        if ((name == atom_eval || name == atom_arguments) && (fd->js_mode & js_mode_strict)) {
          return s->raise_syntax_error("invalid destructuring target");
        }
        if (decl_token) {
          if (is_reserved_name(s, name)) return s->raise_syntax_error("invalid destructuring target");
          if (check_declared_name(s, name, decl_token) < 0) return -1;
          if (is_parameter && check_parameter_name(s, name, decl_token) < 0) return -1;
          const int type = decl_token == token_var ? decl_var : decl_token == token_let ? decl_let : decl_const;
          if (define_variable(s, fd, name, type) < 0) return -1;
          emit_scoped(s, decl_token == token_var ? op_scoped_put : op_scoped_init, name, fd->scope_level);
        } else {
          const int label = new_label(s);
          emit_op(s, op_scoped_make_reference);
          emit_atom(s, name);
          emit_u32(s, static_cast<uint32_t>(label));
          emit_u16(s, static_cast<uint16_t>(fd->scope_level));
          update_label(fd, label, 1);
          put_lvalue(s, op_get_reference_value, fd->scope_level, retain_atom(ctx, name), label, put_nokeep_bottom,
                     false);
        }
      } else {
        if (s->expect(':') < 0) return -1;
        if (is_reference_target(s, decl_token)) {
          // The key, then the target's reference, then the read: a copy of
          // the object (and key) rotates above the reference slots.
          // Rotations of 2, 3, 4 and 5 slots; references take 1 to 3.
          static const uint8_t rotations[] = {0, 0, op_swap_top, op_rotate3_left, op_rotate4_left, op_rotate5_left};
          if (name == 0) {
            emit_op(s, op_to_property_key);
            emit_op(s, op_dup_second);  // object key -> object object key
          } else {
            emit_op(s, op_dup_top);
          }
          if (parse_reference_target_first(s, [s, name](int depth) {
                if (name == 0) {
                  emit_op(s, rotations[depth + 2]);
                  emit_op(s, rotations[depth + 2]);
                  emit_op(s, op_get_element);
                } else {
                  emit_op(s, rotations[depth + 1]);
                  emit_op(s, op_get_named_property);
                  emit_atom(s, name);
                }
              }) < 0) {
            return -1;
          }
        } else {
          if (name == 0) {
            // computed key on the stack: value object key -> value object v
            emit_op(s, op_get_element_keep_object);
          } else {
            emit_op(s, op_get_named_property_keep);
            emit_atom(s, name);
          }
          if (parse_element_target(s, decl_token, is_parameter) < 0) return -1;
        }
      }
      if (s->tok.kind != ',') break;
      if (next_token(s) < 0) return -1;
    }
    if (s->expect('}') < 0) return -1;
    emit_op(s, op_pop);  // the object
    if (with_rest) emit_op(s, op_pop);  // the excluded object
  } else if (s->tok.kind == '[') {
    if (next_token(s) < 0) return -1;
    // value -> value iterator next catch
    block_env be{};
    be.prev = fd->top_break;
    be.label_break = -1;
    be.label_continue = -1;
    be.label_finally = -1;
    be.drop_count = 3;
    be.has_iterator = true;
    be.label_handler = -1;
    be.scope_level = fd->scope_level;
    fd->top_break = &be;
    emit_op(s, op_dup_top);
    emit_op(s, op_for_of_begin);
    mark_block_handler(s, &be);
    while (s->tok.kind != ']') {
      if (s->tok.kind == token_ellipsis) {
        if (next_token(s) < 0) return -1;
        if (s->tok.kind == ']' || s->tok.kind == ',') {
          return s->raise_syntax_error("missing binding pattern...");
        }
        // Collect the rest into an array (above `depth` reference slots).
        auto collect_rest = [s](int depth) {
          emit_op(s, op_array_from_stack);
          emit_u16(s, 0);
          emit_push_int(s, 0);
          const int label_loop = new_label(s);
          const int label_done = new_label(s);
          emit_label(s, label_loop);
          emit_op(s, op_for_of_step);
          emit_u8(s, static_cast<uint8_t>(2 + depth));
          emit_jump(s, op_jump_if_true, label_done);
          emit_op(s, op_define_element);
          emit_op(s, op_increment);
          emit_jump(s, op_jump, label_loop);
          emit_label(s, label_done);
          emit_op(s, op_pop);
          emit_op(s, op_pop);
        };
        int after = 0;
        if (is_reference_target(s, decl_token)) {
          if (parse_reference_target_first(s, collect_rest, false) < 0) return -1;
        } else {
          collect_rest(0);
          if (is_nested_pattern(s, decl_token, &after) && after == '=') {
            return s->raise_syntax_error("rest element cannot have a default value");
          }
          if (parse_destructuring_target(s, decl_token, is_parameter) < 0) return -1;
        }
        if (s->tok.kind == '=') return s->raise_syntax_error("rest element cannot have a default value");
        if (s->tok.kind != ']') return s->raise_syntax_error("rest element must be the last one");
        break;
      }
      if (s->tok.kind == ',') {
        // A hole.
        emit_op(s, op_for_of_step);
        emit_u8(s, 0);
        emit_op(s, op_pop);
        emit_op(s, op_pop);
      } else if (is_reference_target(s, decl_token)) {
        // The target first, then next(): a throwing target closes the
        // iterator without stepping it.
        if (parse_reference_target_first(s, [s](int depth) {
              emit_op(s, op_for_of_step);
              emit_u8(s, static_cast<uint8_t>(depth));
              emit_op(s, op_pop);  // done
            }) < 0) {
          return -1;
        }
      } else {
        emit_op(s, op_for_of_step);
        emit_u8(s, 0);
        emit_op(s, op_pop);  // done
        if (parse_element_target(s, decl_token, is_parameter) < 0) return -1;
      }
      if (s->tok.kind == ']') break;
      if (s->expect(',') < 0) return -1;
    }
    if (s->expect(']') < 0) return -1;
    emit_op(s, op_close_iterator);
    fd->top_break = be.prev;
  } else {
    return s->raise_syntax_error(decl_token ? "invalid destructuring target" : "invalid assignment syntax");
  }
  int result = 0;
  if (s->tok.kind == '=' && allow_initializer) {
    const int label_end = emit_jump(s, op_jump, -1);
    if (label_test >= 0) emit_label(s, label_test);
    if (label_init >= 0) emit_label(s, label_init);
    if (has_value) emit_op(s, op_pop);
    if (next_token(s) < 0) return -1;
    if (parse_assignment(s, parse_in_allowed) < 0) return -1;
    emit_jump(s, op_jump, label_pattern);
    emit_label(s, label_end);
    result = 1;
  } else if (has_value) {
    if (label_test >= 0) {
      // No initialiser: drop the test.
      memset(fd->byte_code.data + test_pos, op_no_operation, 8);
      update_label(fd, label_test, -1);
      (void)test_pos;
    }
  } else {
    return s->raise_syntax_error("too complicated destructuring expression");
  }
  return result;
}

// Classes --------------------------------------------------------------

namespace {

struct class_field_state {
  function_def* fields_init;
  int computed_count;
  bool need_brand;
};

int start_class_fields_init(parse_state* s, class_field_state* state, const uint8_t* start, int line) {
  if (state->fields_init) return 0;
  function_def* outer = s->cur_func;
  function_def* f = nullptr;
  if (parse_function_definition(s, func_class_fields_init, func_normal, atom_class_fields_init, start, line, 0,
                                &f) < 0) {
    return -1;
  }
  // Brand placeholder: push_false, jump_if_false over add_private_brand.
  s->cur_func = f;
  emit_op(s, op_push_false);
  const int label = emit_jump(s, op_jump_if_false, -1);
  emit_scoped(s, op_scoped_get, atom_this, 0);
  emit_scoped(s, op_scoped_get, atom_home_object, 0);
  emit_op(s, op_add_private_brand);
  emit_label(s, label);
  s->cur_func = outer;
  state->fields_init = f;
  return 0;
}

void require_brand(class_field_state* state) {
  if (!state->fields_init || state->need_brand) return;
  state->need_brand = true;
  // The first instruction after the scope entry is the placeholder.
  function_def* f = state->fields_init;
  for (int pos = 0; pos < f->byte_code.size;) {
    const uint8_t op = f->byte_code.data[pos];
    if (op == op_push_false) {
      f->byte_code.data[pos] = op_push_true;
      break;
    }
    pos += opcode_info(op, code_phase::parser_output).size;
  }
}

void end_class_fields_init(parse_state* s, class_field_state* state) {
  if (!state->fields_init) return;
  function_def* outer = s->cur_func;
  s->cur_func = state->fields_init;
  emit_op(s, op_return_undefined);
  s->cur_func = outer;
}

// Drops the make_closure (and what follows it) that a constructor definition
// emitted from `start` on: the constructor becomes the class's constant.
void remove_constructor_closure(function_def* fd, int start) {
  for (int pos = start; pos < fd->byte_code.size;) {
    const uint8_t op = fd->byte_code.data[pos];
    if (op == op_make_closure) {
      fd->byte_code.size = pos;
      break;
    }
    pos += opcode_info(op, code_phase::parser_output).size;
  }
  fd->last_opcode_pos = -1;
}

// One element of a class body after its `static` and name.
struct class_element {
  atom name = 0;  // owned: the element functions release it
  int kind = prop_plain;
  bool is_private = false;
  bool is_static = false;
  const uint8_t* start = nullptr;
  int line = 0;
};

// A static block: a method of the class with its own variables, called
// with the class as `this` from the static initialiser, in its place among
// the static fields.
int parse_static_block(parse_state* s, class_field_state* statics, const uint8_t* start, int line) {
  if (start_class_fields_init(s, statics, start, line) < 0) return -1;
  function_def* outer = s->cur_func;
  s->cur_func = statics->fields_init;
  function_def* block = nullptr;
  if (parse_function_definition(s, func_class_fields_init, func_normal, atom_class_fields_init, start, line, 0,
                                &block) < 0) {
    s->cur_func = outer;
    return -1;
  }
  s->cur_func = block;
  block->in_static_block = true;
  const int r = parse_block(s);
  block->in_static_block = false;
  if (r == 0) emit_op(s, op_return_undefined);
  s->cur_func = statics->fields_init;
  if (r == 0) {
    emit_scoped(s, op_scoped_get, atom_this, 0);
    emit_op(s, op_make_closure);
    emit_u32(s, static_cast<uint32_t>(block->parent_cpool_index));
    emit_op(s, op_bind_home_object);
    emit_op(s, op_call_with_this);
    emit_u16(s, 0);
    emit_op(s, op_pop);
  }
  s->cur_func = outer;
  if (r < 0) return -1;
  emit_op(s, op_swap_top);
  return 0;
}

// The class's own constructor; its constant index goes to `ctor_index`.
int parse_class_constructor(parse_state* s, const class_element& e, bool has_heritage, atom class_name,
                            int* ctor_index) {
  function_def* fd = s->cur_func;
  if (*ctor_index >= 0) return s->raise_syntax_error("property constructor appears more than once");
  function_def* ctor = nullptr;
  const int type = has_heritage ? func_derived_class_constructor : func_class_constructor;
  const int closure_start = fd->byte_code.size;
  if (parse_function_definition(s, type, func_normal, class_name, e.start, e.line, 0, &ctor) < 0) return -1;
  remove_constructor_closure(fd, closure_start);
  *ctor_index = ctor->parent_cpool_index;
  return 0;
}

// Drops the function-name step a method definition ends with: the class
// names its methods itself.
void drop_set_function_name(function_def* fd) {
  if (last_opcode(fd) == op_set_function_name) {
    fd->byte_code.size = fd->last_opcode_pos;
    fd->last_opcode_pos = -1;
  }
}

// A private method, getter or setter: stored in a private-name binding; a
// getter and a setter of one name merge.
int parse_private_method(parse_state* s, class_field_state* st, const class_element& e, int func_type,
                         int func_kind) {
  JSContext* ctx = s->ctx;
  function_def* fd = s->cur_func;
  if (start_class_fields_init(s, st, e.start, e.line) < 0) return -1;
  require_brand(st);
  const int var_kind = e.kind == prop_getter   ? var_private_getter
                       : e.kind == prop_setter ? var_private_setter
                                               : var_private_method;
  int existing = -1;
  for (int idx = fd->scopes[fd->scope_level].first; idx >= 0; idx = fd->vars[idx].scope_next) {
    if (fd->vars[idx].scope_level != fd->scope_level) break;
    if (fd->vars[idx].name == e.name) {
      existing = idx;
      break;
    }
  }
  if (existing >= 0) {
    const int old_kind = fd->vars[existing].kind;
    // The pair must be both static or both not.
    if (((old_kind == var_private_getter && var_kind == var_private_setter) ||
         (old_kind == var_private_setter && var_kind == var_private_getter)) &&
        fd->vars[existing].is_static_member == e.is_static) {
      fd->vars[existing].kind = var_private_getter_setter;
    } else {
      return s->raise_syntax_error("private class field is already defined");
    }
  } else {
    const int idx = add_private_member(ctx, fd, e.name, var_kind);
    if (idx < 0) return -1;
    fd->vars[idx].is_static_member = e.is_static;
  }
  if (parse_function_definition(s, func_type, func_kind, e.name, e.start, e.line, 0, nullptr) < 0) return -1;
  drop_set_function_name(fd);
  // home func -> home func: then name and store.
  emit_op(s, op_bind_home_object);
  emit_op(s, op_set_function_name);
  emit_atom(s, e.name);
  atom store = e.name;
  if (var_kind == var_private_setter) {
    // The setter's companion binding.
    store = atom_with_suffix(ctx, e.name, "<set>");
    if (add_private_member(ctx, fd, store, var_private_setter) < 0) return -1;
  }
  emit_scoped(s, op_scoped_init, store, fd->scope_level);
  if (store != e.name) release_atom(ctx, store);
  if (e.is_static) emit_op(s, op_swap_top);
  return 0;
}

// A method, getter or setter (private ones apart, the constructor apart).
int parse_class_method(parse_state* s, class_field_state* instance, class_field_state* statics,
                       const class_element& e) {
  function_def* fd = s->cur_func;
  int func_type = func_method;
  int func_kind = func_normal;
  if (e.kind == prop_getter) func_type = func_getter;
  if (e.kind == prop_setter) func_type = func_setter;
  if (e.kind == prop_generator) func_kind = func_generator;
  if (e.kind == prop_async) func_kind = func_async;
  if (e.kind == prop_async_generator) func_kind = func_async_generator;
  if (e.is_private) return parse_private_method(s, e.is_static ? statics : instance, e, func_type, func_kind);
  if (parse_function_definition(s, func_type, func_kind, e.name, e.start, e.line, 0, nullptr) < 0) return -1;
  drop_set_function_name(fd);
  const int op_flags = e.kind == prop_getter ? 1 : e.kind == prop_setter ? 2 : 0;
  if (e.name == 0) {
    emit_op(s, op_define_method_computed);
    emit_u8(s, static_cast<uint8_t>(op_flags));
  } else {
    emit_op(s, op_define_method);
    emit_atom(s, e.name);
    emit_u8(s, static_cast<uint8_t>(op_flags));
  }
  if (e.is_static) emit_op(s, op_swap_top);
  return 0;
}

// A field: its key is made now (a private name, or a computed key kept in a
// hidden const variable); its initialiser runs in the field function.
int parse_class_field(parse_state* s, class_field_state* st, const class_element& e) {
  JSContext* ctx = s->ctx;
  function_def* fd = s->cur_func;
  if (!e.is_private && (e.name == atom_constructor || e.name == atom_prototype)) {
    return s->raise_syntax_error("invalid field name");
  }
  if (start_class_fields_init(s, st, e.start, e.line) < 0) return -1;
  atom key_var = 0;
  if (e.is_private) {
    for (int idx = fd->scopes[fd->scope_level].first; idx >= 0; idx = fd->vars[idx].scope_next) {
      if (fd->vars[idx].scope_level != fd->scope_level) break;
      if (fd->vars[idx].name == e.name) return s->raise_syntax_error("private class field is already defined");
    }
    if (add_private_member(ctx, fd, e.name, var_private_field) < 0) return -1;
    emit_op(s, op_make_private_name);
    emit_atom(s, e.name);
    emit_scoped(s, op_scoped_init, e.name, fd->scope_level);
  } else if (e.name == 0) {
    char suffix[32];
    snprintf(suffix, sizeof suffix, "%d", st->computed_count++);
    key_var = atom_with_suffix(ctx, e.is_static ? atom_static_computed_field : atom_computed_field, suffix);
    if (!key_var) return -1;
    const int idx = add_scope_variable(ctx, fd, key_var, var_normal);
    if (idx < 0) {
      release_atom(ctx, key_var);
      return -1;
    }
    fd->vars[idx].is_lexical = 1;
    fd->vars[idx].is_const = 1;
    emit_op(s, op_to_property_key);
    emit_scoped(s, op_scoped_init, key_var, fd->scope_level);
  }
  function_def* outer = s->cur_func;
  s->cur_func = st->fields_init;
  function_def* f = st->fields_init;
  emit_scoped(s, op_scoped_get, atom_this, 0);
  if (e.is_private) {
    emit_scoped(s, op_scoped_get, e.name, f->scope_level);
  } else if (key_var) {
    emit_scoped(s, op_scoped_get, key_var, f->scope_level);
  }
  int r = 0;
  if (s->tok.kind == '=') {
    r = next_token(s);
    if (r == 0) r = parse_assignment(s, parse_in_allowed);
  } else {
    emit_op(s, op_push_undefined);
  }
  if (r == 0) {
    if (e.is_private) {
      set_last_function_name(s, e.name);  // the name with its '#'
      emit_op(s, op_define_private);
    } else if (key_var) {
      set_last_function_name_computed(s);
      emit_op(s, op_define_element);
      emit_op(s, op_pop);
    } else {
      set_last_function_name(s, e.name);
      emit_op(s, op_define_named_property);
      emit_atom(s, e.name);
    }
    emit_op(s, op_pop);
  }
  s->cur_func = outer;
  release_atom(ctx, key_var);
  if (r < 0) return -1;
  if (s->expect_semicolon() < 0) return -1;
  if (e.is_static) emit_op(s, op_swap_top);
  return 0;
}

// One class element after its name: a method (the constructor included) or
// a field. Releases the element's name.
int parse_named_class_element(parse_state* s, class_field_state* instance, class_field_state* statics,
                              const class_element& e, bool has_heritage, atom class_name, int* ctor_index) {
  struct name_release {
    JSContext* ctx;
    atom a;
    ~name_release() { release_atom(ctx, a); }
  } release{s->ctx, e.name};
  if (e.is_static && e.name == atom_prototype && !e.is_private) return s->raise_syntax_error("invalid method name");
  if (e.is_private && e.name == atom_private_constructor) return s->raise_syntax_error("invalid method name");
  if (s->tok.kind != '(' && e.kind == prop_plain) return parse_class_field(s, e.is_static ? statics : instance, e);
  if (e.name == atom_constructor && !e.is_static && !e.is_private) {
    if (e.kind != prop_plain) return s->raise_syntax_error("invalid method name");
    return parse_class_constructor(s, e, has_heritage, class_name, ctor_index);
  }
  return parse_class_method(s, instance, statics, e);
}

// The constructor a class without one gets.
int add_default_constructor(parse_state* s, bool has_heritage, atom class_name, int class_line, int* ctor_index) {
  JSContext* ctx = s->ctx;
  function_def* fd = s->cur_func;
  const char* text = has_heritage ? "(){super(...arguments);}" : "(){}";
  parse_state inner;
  init_parse_state(&inner, ctx, text, strlen(text), s->file_name, class_line);
  inner.cur_func = fd;
  inner.is_module = s->is_module;
  if (next_token(&inner) < 0) return -1;
  function_def* ctor = nullptr;
  const int type = has_heritage ? func_derived_class_constructor : func_class_constructor;
  const int closure_start = fd->byte_code.size;
  const int r = parse_function_definition(&inner, type, func_normal, class_name,
                                          reinterpret_cast<const uint8_t*>(text), class_line, 0, &ctor);
  token_release_values(ctx, &inner.tok);
  if (r < 0) return -1;
  remove_constructor_closure(fd, closure_start);
  *ctor_index = ctor->parent_cpool_index;
  ctor->is_derived_class_constructor = has_heritage;
  return 0;
}

// The class's source text becomes its constructor's source.
void keep_class_source(parse_state* s, int ctor_index, const uint8_t* class_start) {
  JSContext* ctx = s->ctx;
  function_def* fd = s->cur_func;
  function_def* ctor = nullptr;
  for (list_head* el = fd->child_list.next; el != &fd->child_list; el = el->next) {
    function_def* c = VJS_LIST_ENTRY(el, function_def, link);
    if (c->parent_cpool_index == ctor_index) ctor = c;
  }
  if (!ctor || (fd->js_mode & js_mode_strip)) return;
  ctx_free(ctx, ctor->source);
  ctor->source_len = static_cast<int>(s->last_end - class_start);
  ctor->source = static_cast<char*>(ctx_alloc(ctx, static_cast<size_t>(ctor->source_len) + 1));
  if (ctor->source) {
    memcpy(ctor->source, class_start, static_cast<size_t>(ctor->source_len));
    ctor->source[ctor->source_len] = 0;
  }
}

}  // namespace

int parse_class(parse_state* s, bool is_expression, int export_flag) {
  JSContext* ctx = s->ctx;
  function_def* fd = s->cur_func;
  const uint8_t* class_start = s->tok.start;
  const int class_line = s->tok.line;
  const uint8_t saved_mode = fd->js_mode;
  atom class_name = 0;
  if (next_token(s) < 0) return -1;
  // Classes are strict code.
  fd->js_mode |= js_mode_strict;
  int result = -1;
  if (s->tok.kind == token_identifier) {
    // Class code is strict, its name included: the words strict code
    // reserves (let, static, yield and the like, escaped or not) are no
    // binding names there. The name was read before the mode changed.
    const atom name = s->tok.ident.name;
    if (s->tok.ident.is_reserved || (name > atom_super && name <= atom_yield)) {
      s->raise_reserved_identifier(s->tok.ident.name);
      goto done;
    }
    class_name = retain_atom(ctx, s->tok.ident.name);
    if (next_token(s) < 0) goto done;
  } else if (token_is_name(s->tok.kind) && s->tok.kind != token_extends) {
    s->raise_reserved_identifier(s->tok.ident.name);
    goto done;
  } else if (!is_expression && export_flag != 2) {
    s->raise_syntax_error("class statement requires a name");
    goto done;
  }
  {
    push_scope(s);  // the class name binding
    const bool has_heritage = s->tok.kind == token_extends;
    if (has_heritage) {
      if (next_token(s) < 0) goto done;
      if (parse_postfix(s, parse_call_allowed) < 0) goto done;  // a call is a heritage too
    } else {
      emit_op(s, op_push_undefined);
    }
    if (class_name) {
      if (define_variable(s, fd, class_name, decl_const) < 0) goto done;
    }
    if (s->expect('{') < 0) goto done;
    push_scope(s);
    class_field_state instance{};
    class_field_state statics{};
    if (add_scope_variable(ctx, fd, atom_class_fields_init, var_normal) < 0) goto done;
    fd->vars[fd->scope_first].is_lexical = 1;
    fd->vars[fd->scope_first].is_const = 1;
    // The constructor's constant, patched after the body.
    emit_op(s, op_push_constant);
    const int ctor_patch = fd->byte_code.size;
    emit_u32(s, 0);
    const int class_pos = fd->byte_code.size;
    emit_op(s, op_create_class);
    emit_atom(s, class_name);
    emit_u8(s, has_heritage ? 1 : 0);
    // parent ctor -> ctor proto
    int ctor_index = -1;
    while (s->tok.kind != '}') {
      if (s->tok.kind == ';') {
        if (next_token(s) < 0) goto done;
        continue;
      }
      class_element e;
      e.start = s->tok.start;
      e.line = s->tok.line;
      if (s->tok.kind == token_static ||
          (s->tok.kind == token_identifier && s->tok.ident.name == atom_static && !s->tok.ident.has_escape)) {
        const uint8_t* p = s->pos;
        const int next = peek_next_token(s, &p, false);
        if (next != ';' && next != '=' && next != '(' && next != '}') {
          e.is_static = true;
          if (next_token(s) < 0) goto done;
          e.start = s->tok.start;
          e.line = s->tok.line;
        }
      }
      if (e.is_static) emit_op(s, op_swap_top);  // the constructor on top
      if (s->tok.kind == '{' && e.is_static) {
        if (parse_static_block(s, &statics, e.start, e.line) < 0) goto done;
        continue;
      }
      const int kind = parse_property_name(s, &e.name, true, false, true);
      if (kind < 0) goto done;
      e.is_private = kind & prop_private;
      e.kind = kind & ~prop_private;
      if (parse_named_class_element(s, &instance, &statics, e, has_heritage, class_name, &ctor_index) < 0) goto done;
    }
    if (next_token(s) < 0) goto done;  // '}'
    if (ctor_index < 0 && add_default_constructor(s, has_heritage, class_name, class_line, &ctor_index) < 0) goto done;
    put_u32(fd->byte_code.data + ctor_patch, static_cast<uint32_t>(ctor_index));
    keep_class_source(s, ctor_index, class_start);
    end_class_fields_init(s, &instance);
    end_class_fields_init(s, &statics);
    // ctor proto: the instance field initialiser.
    if (instance.fields_init) {
      emit_op(s, op_make_closure);
      emit_u32(s, static_cast<uint32_t>(instance.fields_init->parent_cpool_index));
      emit_op(s, op_bind_home_object);
    } else {
      emit_op(s, op_push_undefined);
    }
    emit_scoped(s, op_scoped_init, atom_class_fields_init, fd->scope_level);
    emit_op(s, op_pop);  // the prototype: ctor left
    // The inner name is bound before the static initialisers run.
    if (class_name) {
      emit_op(s, op_dup_top);
      emit_scoped(s, op_scoped_init, class_name, fd->scope_level);
    }
    if (statics.fields_init) {
      emit_op(s, op_dup_top);
      emit_op(s, op_make_closure);
      emit_u32(s, static_cast<uint32_t>(statics.fields_init->parent_cpool_index));
      emit_op(s, op_bind_home_object);
      emit_op(s, op_call_with_this);
      emit_u16(s, 0);
      emit_op(s, op_pop);
    }
    pop_scope(s);
    pop_scope(s);
    fd->js_mode = saved_mode;
    if (!is_expression && !class_name) {
      // An anonymous default export: named "default", bound as "*default*".
      release_atom(ctx, get_u32(fd->byte_code.data + class_pos + 1));
      put_u32(fd->byte_code.data + class_pos + 1, retain_atom(ctx, atom_default));
      if (define_variable(s, fd, atom_default_export, decl_let) < 0) goto done;
      emit_scoped(s, op_scoped_init, atom_default_export, fd->scope_level);
    } else if (!is_expression) {
      if (define_variable(s, fd, class_name, decl_let) < 0) goto done;
      emit_scoped(s, op_scoped_init, class_name, fd->scope_level);
    } else if (!class_name) {
      emit_op(s, op_set_class_name_pending);
      emit_u32(s, static_cast<uint32_t>(fd->byte_code.size - 1 - class_pos));
    }
    result = 0;
  }
done:
  fd->js_mode = saved_mode;
  release_atom(ctx, class_name);
  return result;
}

}  // namespace vjs
