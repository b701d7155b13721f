// JSX elements: each element compiles to a call of the runtime's JSX driver
// with (tag, attributes, children); text translation hooks run at compile time.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/compiler/function_def.h"
#include "jsengine/runtime/object.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/compiler/parse_state.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/unicode/utf8.h"

namespace vjs {

namespace {

constexpr int max_jsx_depth = 256;           // nesting of elements in one expression
constexpr size_t max_class_list = 511;       // bytes of the .class shorthand list
constexpr size_t max_dotted_tag = 63;        // characters kept of a dotted tag
constexpr size_t max_collected_text = 2048;  // bytes of a translatable element's text
constexpr int max_entity_name = 255;

std::string atom_text(JSContext* ctx, atom a) {
  char buffer[256];
  return atom_to_cstring(ctx->rt, buffer, sizeof buffer, a);
}

// Pushes a string constant for `text` (UTF-8).
int emit_string(parse_state* s, const std::string& text) {
  const script_value v = string_from_utf8(s->ctx, text.data(), text.size());
  if (value_is_exception(v)) return -1;
  const int r = emit_push_constant(s, v, false);
  release_value(s->ctx, v);
  return r;
}

int emit_define(parse_state* s, const char* name) {
  const atom a = atom_from_cstring(s->ctx, name);
  if (!a) return -1;
  emit_op(s, op_define_named_property);
  emit_atom(s, a);
  release_atom(s->ctx, a);
  return 0;
}

// Calls the text translator at compile time: translator(text, second, kind)
// with this null; its result (new reference) replaces the text. The file name
// and line are published for the duration of the call.
script_value translate_text(parse_state* s, script_value text, script_value second, int kind) {
  JSRuntime* rt = s->ctx->rt;
  snprintf(rt->jsx_file_name, sizeof rt->jsx_file_name, "%s", s->file_name);
  rt->jsx_line = s->tok.line;
  script_value args[3] = {text, second, value_from_int32(kind)};
  const script_value r = call_function(s->ctx, rt->jsx_text_translator, value_null, 3, args);
  rt->jsx_file_name[0] = 0;
  rt->jsx_line = 0;
  return r;
}

bool has_text_translator(parse_state* s) { return is_callable(s->ctx, s->ctx->rt->jsx_text_translator); }

// Reads element text from `p` to the next `<` or `{` into `out`, decoding
// character references; `*raw_end` is where it stopped. -1 after an error.
int read_jsx_text(parse_state* s, const uint8_t* p, string_builder* out, const uint8_t** stop) {
  for (;;) {
    if (p >= s->buf_end) {
      s->raise_syntax_error("unexpected end of string");
      return -1;
    }
    const uint8_t c = *p;
    if (c == '<' || c == '{') break;
    if (c == '\r' || c == '\n') {
      p += (c == '\r' && p[1] == '\n') ? 2 : 1;
      s->line++;
      if (out->put_unit('\n') < 0) return -1;
      continue;
    }
    if (c == '&') {
      const uint8_t* q = p + 1;
      while (q < s->buf_end && *q != ';' && *q != '<' && *q != '{' && q - p - 1 < max_entity_name) q++;
      if (q < s->buf_end && *q == ';') {
        const std::string name(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(q - p - 1));
        int32_t cp = -1;
        if (!name.empty() && s->ctx->rt->entity) {
          // The host resolves every reference, numeric ones included.
          const std::u16string wide(name.begin(), name.end());
          int length = 0;
          const char16_t* text = s->ctx->rt->entity(s->ctx, wide.c_str(), static_cast<int>(wide.size()), &length);
          if (text) {
            for (int i = 0; i < length; i++)
              if (out->put_unit(text[i]) < 0) return -1;
            p = q + 1;
            continue;
          }
        } else if (name.size() > 1 && name[0] == '#' &&
                   name.find_first_not_of("0123456789", 1) == std::string::npos && name.size() < 10) {
          const long value = strtol(name.c_str() + 1, nullptr, 10);
          if (value >= 0 && value <= 0x10FFFF) cp = static_cast<int32_t>(value);
        }
        if (cp >= 0) {
          if (out->put_code_point(static_cast<uint32_t>(cp)) < 0) return -1;
          p = q + 1;
          continue;
        }
      }
      // Unknown or unterminated: kept literally.
      if (out->put_unit('&') < 0) return -1;
      p++;
      continue;
    }
    if (c < 0x80) {
      if (out->put_unit(c) < 0) return -1;
      p++;
      continue;
    }
    const uint8_t* next = nullptr;
    const int32_t cp = utf8_get_code_point(p, static_cast<size_t>(s->buf_end - p), &next);
    if (cp < 0 || cp > 0x10FFFF) {
      s->raise_syntax_error("invalid UTF-8 sequence");
      return -1;
    }
    if (out->put_code_point(static_cast<uint32_t>(cp)) < 0) return -1;
    p = next;
  }
  *stop = p;
  return 0;
}

bool is_blank(const uint8_t* from, const uint8_t* to) {
  for (const uint8_t* p = from; p < to; p++) {
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && *p != '\f' && *p != '\v') return false;
  }
  return true;
}

// Reads the next token in the JSX lexing mode from position `p`.
int jsx_token_at(parse_state* s, const uint8_t* p) {
  token_release_values(s->ctx, &s->tok);
  s->tok.kind = ' ';
  s->pos = p;
  return next_token_jsx(s);
}

// A name token of the JSX lexing mode (keywords count as names).
bool is_jsx_name(parse_state* s) { return token_is_name(s->tok.kind); }

struct element_state {
  atom tag = 0;  // 0 for a fragment
  std::string tag_text;
  std::string class_list;
  std::string key;
  std::string collected;
  bool has_key = false;
  bool armed = false;      // an `@` waits for the next attribute
  bool translatable = false;
};

// An attribute whose value the parser has pushed: names an anonymous
// function after it and defines it.
int define_attribute(parse_state* s, atom name) {
  set_last_function_name(s, name);
  emit_op(s, op_define_named_property);
  emit_atom(s, name);
  return 0;
}

// `{ expression }` or `{ ...expression }` inside a start tag; the current
// token is `{`. Leaves the value on the stack; `*spread` tells which.
int parse_braced_value(parse_state* s, bool* spread) {
  if (next_token(s) < 0) return -1;
  *spread = false;
  if (s->tok.kind == token_ellipsis) {
    *spread = true;
    if (next_token(s) < 0) return -1;
  }
  if (parse_assignment(s, parse_in_allowed) < 0) return -1;
  if (s->tok.kind != '}') return s->raise_syntax_error("expecting '}'");
  return 0;
}

// The name after a `#`, `|`, `(` or `.` shorthand.
int shorthand_name(parse_state* s, std::string* out) {
  if (jsx_token_at(s, s->pos) < 0) return -1;
  if (!is_jsx_name(s)) return s->raise_syntax_error("expecting identifier");
  *out = atom_text(s->ctx, s->tok.ident.name);
  return 0;
}

// The attributes up to `>` or `/>`; the current token is the first one after
// the tag name. `*childless` is set for `/>`.
int parse_attributes(parse_state* s, element_state* e, bool* childless) {
  for (;;) {
    const int kind = s->tok.kind;
    if (kind == '>') return 0;
    if (kind == '/') {
      if (jsx_token_at(s, s->pos) < 0) return -1;
      if (s->tok.kind != '>') return s->raise_syntax_error("expecting '>'");
      *childless = true;
      return 0;
    }
    if (kind == '@') {
      e->armed = true;
      if (jsx_token_at(s, s->pos) < 0) return -1;
      if (s->tok.kind == '>') {
        // An at sign right before `>` marks the element itself.
        e->has_key = false;
        e->key.clear();
        e->translatable = true;
      }
      continue;
    }
    if (kind == '#' || kind == '|') {
      std::string name;
      if (shorthand_name(s, &name) < 0 || emit_string(s, name) < 0 || emit_define(s, kind == '#' ? "id" : "type") < 0)
        return -1;
      e->armed = false;
    } else if (kind == '(') {
      std::string name;
      if (shorthand_name(s, &name) < 0) return -1;
      if (jsx_token_at(s, s->pos) < 0) return -1;
      if (s->tok.kind != ')') return s->raise_syntax_error("expecting identifier");
      if (emit_string(s, name) < 0 || emit_define(s, "name") < 0) return -1;
      e->armed = false;
    } else if (kind == '.') {
      std::string name;
      if (shorthand_name(s, &name) < 0) return -1;
      const size_t added = name.size() + (e->class_list.empty() ? 0 : 1);
      if (e->class_list.size() + added <= max_class_list) {
        if (!e->class_list.empty()) e->class_list += ' ';
        e->class_list += name;
      }
    } else if (kind == '{') {
      bool spread = false;
      if (parse_braced_value(s, &spread) < 0) return -1;
      emit_op(s, op_push_null);
      emit_op(s, op_copy_own_properties);
      emit_u8(s, 6);
      emit_op(s, op_pop);
      emit_op(s, op_pop);
    } else if (is_jsx_name(s)) {
      const atom name = retain_atom(s->ctx, s->tok.ident.name);
      int r = jsx_token_at(s, s->pos);
      if (r == 0 && s->tok.kind == '=') {
        r = next_token_jsx(s);
        if (r == 0) {
          switch (s->tok.kind) {
            case token_string: {
              script_value value = retain_value(s->tok.string.value);
              if (e->armed && has_text_translator(s)) {
                const script_value attribute = atom_to_string(s->ctx, name);
                const script_value translated = translate_text(s, value, attribute, 0);
                release_value(s->ctx, attribute);
                release_value(s->ctx, value);
                value = translated;
              }
              if (value_is_exception(value) || emit_push_constant(s, value, false) < 0) r = -1;
              release_value(s->ctx, value);
              e->armed = false;
              break;
            }
            case token_number:
              r = emit_push_constant(s, s->tok.number.value, false);
              e->armed = false;
              break;
            case token_template: {
              // The template is read in the ordinary mode; the token after it
              // is read again in the JSX mode.
              int argc = 0;
              r = parse_template(s, false, &argc);
              if (r == 0) r = jsx_token_at(s, s->tok.start);
              if (r == 0) r = define_attribute(s, name);
              release_atom(s->ctx, name);
              if (r < 0) return -1;
              continue;
            }
            case '{': {
              bool spread = false;
              r = parse_braced_value(s, &spread);
              if (r == 0 && spread) r = s->raise_syntax_error("bad attribute value");
              break;
            }
            case token_true: emit_op(s, op_push_true); break;
            case token_false: emit_op(s, op_push_false); break;
            case token_null: emit_op(s, op_push_null); break;
            default: r = s->raise_syntax_error("bad attribute value"); break;
          }
        }
        if (r == 0) r = define_attribute(s, name);
      } else if (r == 0) {
        // A name alone: the empty string, or the translation key.
        if (e->armed) {
          e->key = atom_text(s->ctx, name);
          e->has_key = true;
          e->translatable = true;
          e->armed = false;
        } else {
          r = emit_string(s, "");
          if (r == 0) r = define_attribute(s, name);
        }
        release_atom(s->ctx, name);
        if (r < 0) return -1;
        continue;  // the token after the name is already read
      }
      release_atom(s->ctx, name);
      if (r < 0) return -1;
    } else {
      return s->raise_syntax_error("unexpected token in JSX expression");
    }
    if (jsx_token_at(s, s->pos) < 0) return -1;
  }
}

void collect(element_state* e, const char* text, size_t length) {
  if (e->collected.size() >= max_collected_text) return;
  e->collected.append(text, std::min(length, max_collected_text - e->collected.size()));
}

int parse_element(parse_state* s, int depth);

// The children up to and including the closing tag; `*count` children are
// left on the stack.
int parse_children(parse_state* s, element_state* e, int depth, int* count) {
  JSContext* ctx = s->ctx;
  const uint8_t* p = s->pos;
  for (;;) {
    string_builder text;
    if (string_builder::init(ctx, &text, 16, false) < 0) return -1;
    const uint8_t* stop = nullptr;
    if (read_jsx_text(s, p, &text, &stop) < 0) {
      text.discard();
      return -1;
    }
    if (!is_blank(p, stop)) {
      script_value value = text.finish();
      if (value_is_exception(value)) return -1;
      const bool closes = stop[0] == '<' && stop[1] == '/';
      if (e->translatable && *count == 0 && closes && has_text_translator(s)) {
        const script_value tag = string_from_utf8(ctx, e->tag_text.data(), e->tag_text.size());
        const script_value translated =
            value_is_exception(tag) ? value_exception : translate_text(s, value, tag, 1);
        release_value(ctx, tag);
        release_value(ctx, value);
        value = translated;
        if (value_is_exception(value)) return -1;
      } else if (e->translatable && !e->has_key) {
        collect(e, reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
      }
      const int r = emit_push_constant(s, value, false);
      release_value(ctx, value);
      if (r < 0) return -1;
      ++*count;
    } else {
      text.discard();
    }
    if (*count >= 65535) return s->raise_syntax_error("too many JSX children");
    if (*stop == '{') {
      token_release_values(ctx, &s->tok);
      s->tok.kind = ' ';
      s->pos = stop + 1;
      if (next_token(s) < 0) return -1;
      if (s->tok.kind != '}') {
        if (parse_assignment(s, parse_in_allowed) < 0) return -1;
        if (s->tok.kind != '}') return s->raise_syntax_error("expected '}'");
        ++*count;
      }
      if (e->translatable && !e->has_key && e->collected.size() + 2 < max_collected_text) e->collected += "{}";
      p = s->pos;
      continue;
    }
    // `<`: a child element or the closing tag.
    if (stop[1] != '/') {
      if (jsx_token_at(s, stop) < 0) return -1;
      if (parse_element(s, depth + 1) < 0) return -1;
      ++*count;
      if (e->translatable && !e->has_key && e->collected.size() + 2 < max_collected_text) e->collected += "<>";
      p = s->pos;
      continue;
    }
    if (jsx_token_at(s, stop + 2) < 0) return -1;
    if (s->tok.kind == '>') {
      if (e->tag) {
        return s->raise_syntax_error("head <%s> and tail </%s> tags do not match", e->tag_text.c_str(), "");
      }
      return 0;
    }
    if (!is_jsx_name(s)) return s->raise_syntax_error("invalid JSX expression");
    if (s->tok.ident.name != e->tag) {
      char message[512];
      snprintf(message, sizeof message, "head <%s> and tail </%s> tags do not match", e->tag_text.c_str(),
               atom_text(ctx, s->tok.ident.name).c_str());
      return s->raise_syntax_error("%s", message);
    }
    if (jsx_token_at(s, s->pos) < 0) return -1;
    if (s->tok.kind != '>') return s->raise_syntax_error("expecting '>' in tail tag");
    return 0;
  }
}

// Emits the tag: a string for a lower-case name, the variable for a
// capitalised one, and for a capitalised name with `-` a run-time eval of
// its dotted form (Forms-Input names Forms.Input).
int emit_tag(parse_state* s, const element_state& e) {
  const std::string& name = e.tag_text;
  const bool capital = !name.empty() && name[0] >= 'A' && name[0] <= 'Z';
  if (!capital) return emit_string(s, name);
  if (name.find('-') == std::string::npos) {
    emit_scoped(s, op_scoped_get, e.tag, s->cur_func->scope_level);
    return 0;
  }
  std::string dotted = name.substr(0, max_dotted_tag);
  for (char& c : dotted) {
    if (c == '-') c = '.';
  }
  emit_scoped(s, op_scoped_get, atom_eval, s->cur_func->scope_level);
  const atom a = atom_from_cstring(s->ctx, dotted.c_str());
  if (!a) return -1;
  emit_op(s, op_push_atom_string);
  emit_u32(s, a);  // the reference moves into the code
  emit_op(s, op_call_function);
  emit_u16(s, 1);
  return 0;
}

// The element whose `<` is the current token. At depth 0 the token after the
// element is read; deeper, the current token stays the element's last `>`.
int parse_element(parse_state* s, int depth) {
  JSContext* ctx = s->ctx;
  if (depth > max_jsx_depth || check_stack_overflow(ctx, 0) < 0) {
    return s->raise_syntax_error("JSX elements nested too deeply");
  }
  element_state e;
  if (jsx_token_at(s, s->pos) < 0) return -1;
  if (s->tok.kind == '@') {
    e.armed = true;
    if (jsx_token_at(s, s->pos) < 0) return -1;
  }
  const bool fragment = s->tok.kind == '>';
  if (!fragment) {
    if (!is_jsx_name(s)) return s->raise_syntax_error("Expecting tag name");
    e.tag = retain_atom(ctx, s->tok.ident.name);
    e.tag_text = atom_text(ctx, e.tag);
  }
  struct atom_holder {
    JSContext* ctx;
    atom a;
    ~atom_holder() {
      if (a) release_atom(ctx, a);
    }
  } hold{ctx, e.tag};

  emit_op(s, op_push_jsx_driver);
  if (emit_tag(s, e) < 0) return -1;
  emit_op(s, op_new_object);
  bool childless = false;
  if (!fragment) {
    if (jsx_token_at(s, s->pos) < 0) return -1;
    if (parse_attributes(s, &e, &childless) < 0) return -1;
  }
  if (!e.class_list.empty()) {
    if (emit_string(s, e.class_list) < 0 || emit_define(s, "class") < 0) return -1;
  }
  // A pending mark from right after `<`, or the tag table.
  if (e.armed && !fragment && e.key.empty()) e.translatable = true;
  if (e.armed && fragment) e.translatable = true;
  const script_value table = ctx->rt->jsx_tag_table;
  if (!e.translatable && e.tag && value_is_object(table)) {
    const script_value v = get_property(ctx, table, e.tag);
    if (value_is_exception(v)) return -1;
    const int truth = to_boolean_free(ctx, v);
    if (truth < 0) return -1;
    e.translatable = truth != 0;
  }
  int count = 0;
  if (!childless && parse_children(s, &e, depth, &count) < 0) return -1;
  emit_op(s, op_array_from_stack);
  emit_u16(s, static_cast<uint16_t>(count));
  emit_op(s, op_call_function);
  emit_u16(s, 3);
  const int last_line = s->tok.line;
  const script_value translator = ctx->rt->jsx_node_translator;
  if (e.translatable && count >= 2 && is_callable(ctx, translator)) {
    if (emit_push_constant(s, translator, false) < 0) return -1;
    emit_op(s, op_swap_top);
    if (emit_string(s, e.has_key ? e.key : e.collected) < 0 || emit_string(s, s->file_name) < 0) return -1;
    if (emit_push_constant(s, value_from_int64(static_cast<uint32_t>(last_line)), false) < 0) return -1;
    emit_op(s, op_call_function);
    emit_u16(s, 4);
  }
  if (depth == 0 && next_token(s) < 0) return -1;
  return 0;
}

}  // namespace

int parse_jsx_element(parse_state* s, int depth) { return parse_element(s, depth); }

// `@` followed by a string literal: the text translator's result for it at
// compile time, or the string itself without a translator.
int parse_translatable_string(parse_state* s) {
  if (next_token(s) < 0) return -1;
  if (s->tok.kind != token_string) return s->raise_syntax_error("string literal expected");
  script_value value = retain_value(s->tok.string.value);
  if (has_text_translator(s)) {
    const script_value translated = translate_text(s, value, value_null, 2);
    release_value(s->ctx, value);
    value = translated;
    if (value_is_exception(value)) return -1;
  }
  const int r = emit_push_constant(s, value, false);
  release_value(s->ctx, value);
  if (r < 0) return -1;
  return next_token(s);
}

}  // namespace vjs
