/*
 * Turns script or JSON source bytes into one current token at a time, kept in the parse state
 * together with its payload. A read releases the old payload, notes where the previous token
 * ended, skips blanks and comments, then picks a reader by the first byte. Names and numbers
 * depend on the function being parsed, so the same text can give different kinds as cur_func
 * changes. A slash is first read as an operator and read again as a regular expression on request.
 * Look-ahead either peeks at raw bytes or scans real tokens and then rewinds. The source must be
 * followed by a readable zero byte.
 */
#include "jsengine/compiler/parse_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/compiler/function_def.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/regexp/regexp_compiler.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"
#include "jsengine/unicode/unicode_tables.h"
#include "jsengine/unicode/utf8.h"

namespace vjs {

namespace {

// Names up to about this many bytes are collected on the stack; read_identifier moves longer ones
// to the heap.
constexpr int identifier_buffer_size = 128;
// Bounds the bracket nesting that scan_past_group can follow; deeper groups are reported as
// token_eof.
constexpr int group_stack_size = 256;
// The terminating zero comes on top of this limit, so the runtime's buffer needs room for 256
// bytes.
constexpr size_t translation_context_limit = 255;

// With no current function, which is how JSON is read, neither strict nor math mode applies.
bool is_strict(const parse_state* s) { return s->cur_func && (s->cur_func->js_mode & js_mode_strict); }
bool is_math(const parse_state* s) { return s->cur_func && (s->cur_func->js_mode & js_mode_math); }

// Decodes the code point at `p` (ASCII or UTF-8); -1 on a bad sequence.
int32_t code_point_at(const parse_state* s, const uint8_t* p, const uint8_t** next) {
  // At buf_end the terminating zero takes this path and `next` ends up past the buffer, so callers
  // compare their position with buf_end before they trust the result.
  if (*p < 0x80) {
    *next = p + 1;
    return *p;
  }
  // A multi-byte sequence cut off by the end of the source must not be decoded from bytes beyond
  // it, hence the cap on the length.
  const size_t room = static_cast<size_t>(s->buf_end - p);
  const int32_t c = utf8_get_code_point(p, room < utf8_max_bytes ? room : utf8_max_bytes, next);
  // The position moves on by one byte even for a bad sequence, so a caller that continues from
  // `next` makes progress.
  if (c < 0) *next = p + 1;
  return c;
}

// The escapes of string literals and identifiers: the regular-expression
// reader's, with \u{...} but no \x{...}. Two escapes of a surrogate pair stay
// two code points: an identifier may not be spelled with surrogate halves.
int read_escape(const uint8_t** pp) {
  // `*pp` is on the character after the backslash. Callers rely on negative results: -1 for a
  // malformed escape and -2 when the character starts no escape at all.
  return parse_escape(pp, **pp == 'x' ? escape_mode::plain : escape_mode::braces);
}

}  // namespace

// Raises a SyntaxError located at the current `line`, drops the token's payload and leaves
// token_error as the current kind. The constant -1 result lets callers raise and return in one
// statement.
int parse_state::raise_syntax_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  (void)raise_error_kind(ctx, error_syntax, format, args, false);
  va_end(args);
  script_value error = ctx->rt->current_exception;
  // The pending exception need not be an object, and a backtrace can be attached only to one that
  // is.
  if (value_is_object(error)) build_backtrace(ctx, error, file_name, line, 0);
  token_release_values(ctx, &tok);
  tok.kind = token_error;
  return -1;
}

int parse_state::raise_reserved_identifier(atom name) {
  // The name is rendered into this local buffer, which stays alive until the message has been
  // formatted.
  char buffer[64];
  return raise_syntax_error("'%s' is a reserved identifier", atom_to_cstring(ctx->rt, buffer, sizeof buffer, name));
}

// Consumes the token if it has kind `c` and loads the next one. `c` should be a one-character
// punctuator, because the message prints it with %c and the negative kinds have no character.
int parse_state::expect(int c) {
  if (tok.kind != c) return raise_syntax_error("expecting '%c'", c);
  return next_token(this);
}

int parse_state::expect_semicolon() {
  if (tok.kind == ';') return next_token(this);
  // Automatic semicolon insertion: before `}`, at the end of input or after a line break the
  // statement ends without a semicolon. The token stays current, since it belongs to what follows.
  if (tok.kind == '}' || tok.kind == token_eof || got_line_terminator) return 0;
  return raise_syntax_error("expecting '%c'", ';');
}

// Restarts tokenizing at a saved token start and reads that token again, so the payload is rebuilt
// rather than saved. The saved values must all come from the same moment, with `saved_pos` being
// the token's `start`.
int parse_state::rewind(int saved_last_line, int saved_token_line, const uint8_t* saved_pos,
                        bool saved_line_terminator) {
  token_release_values(ctx, &tok);
  // A blank kind owns no payload, so the release at the start of next_token has nothing to free.
  tok.kind = ' ';
  pos = saved_pos;
  // The line is set back before the read, because next_token copies it into the token and counts
  // on from there.
  line = saved_token_line;
  int r = next_token(this);
  // next_token has just overwritten these two fields with values for a read that began directly at
  // the token, so they are restored after it and not before.
  got_line_terminator = saved_line_terminator;
  last_line = saved_last_line;
  return r;
}

// Prepares the position and line fields but reads no token; the caller has to fetch the first one.
// The source and the file name are kept as pointers and must outlive the state. `source[length]`
// must be a readable zero byte, because the end is recognized by a zero at or after buf_end.
// cur_func, is_module and the mode switches are not touched here.
void init_parse_state(parse_state* s, JSContext* ctx, const char* source, size_t length, const char* file_name,
                      int first_line) {
  s->ctx = ctx;
  s->file_name = file_name ? file_name : "";
  s->line = first_line;
  s->last_line = first_line;
  s->buf_start = reinterpret_cast<const uint8_t*>(source);
  s->pos = s->buf_start;
  s->buf_end = s->buf_start + length;
  s->last_end = s->pos;
  // A kind without payload, so that the first read releases nothing.
  s->tok.kind = ' ';
  s->tok.line = first_line;
  s->tok.start = s->pos;
  s->got_line_terminator = false;
}

// Chooses the union member to release by `kind`, so a kind may be stored only together with its
// matching payload. Calling it twice is harmless, as the first call leaves a kind that owns
// nothing.
void token_release_values(JSContext* ctx, token* t) {
  switch (t->kind) {
    case token_number:
      release_value(ctx, t->number.value);
      break;
    case token_string:
      release_value(ctx, t->string.value);
      break;
    case token_template:
      release_value(ctx, t->template_part.raw);
      break;
    case token_regexp:
      release_value(ctx, t->regexp.body);
      release_value(ctx, t->regexp.flags);
      break;
    case token_identifier:
    case token_private_name:
      release_atom(ctx, t->ident.name);
      break;
    default:
      // Keyword tokens carry their atom like identifiers do, because keyword_kind changes the
      // classification and not the payload.
      if (t->kind >= first_keyword_token && t->kind <= last_keyword_token) release_atom(ctx, t->ident.name);
      break;
  }
  t->kind = ' ';
}

// Decides whether a name acts as a keyword at this point of the source. It relies on the keyword
// atoms being consecutive and in the order of the token kinds: atom 4 gives 4 - 84 = -80, which is
// token_if.
int keyword_kind(parse_state* s, atom name) {
  if (name < atom_null || name > atom_await) return token_identifier;
  // Names up to `super` are reserved in all code, whatever the current function is.
  if (name <= atom_super) return static_cast<int>(name) - keyword_atom_offset;
  const function_def* fd = s->cur_func;
  // The names from `implements` to `static` are reserved in strict code and plain identifiers
  // elsewhere.
  if (name <= atom_static) return is_strict(s) ? static_cast<int>(name) - keyword_atom_offset : token_identifier;
  // While an arrow function's parameters are being read, `yield` and `await` keep the meaning they
  // have in the enclosing function. Once its body starts, the arrow function's own kind decides.
  const bool arrow_params = fd && fd->func_type == func_arrow && !fd->in_function_body && fd->parent;
  if (name == atom_yield) {
    if (is_strict(s) || (fd && (fd->func_kind & func_generator)) ||
        (arrow_params && (fd->parent->func_kind & func_generator))) {
      return token_yield;
    }
    return token_identifier;
  }
  // await
  if (s->is_module || (fd && ((fd->func_kind & func_async) || fd->in_static_block)) ||
      (arrow_params && ((fd->parent->func_kind & func_async) || fd->parent->in_static_block))) {
    return token_await;
  }
  return token_identifier;
}

// Classifies `yield` or `await` again when cur_func or its state has changed after the token was
// read, for example on entering a generator. The atom stays in place, so ownership does not
// change. Escaped spellings are skipped, since they may not become keywords.
void reclassify_token(parse_state* s) {
  const int kind = s->tok.kind;
  if ((kind != token_identifier && kind != token_await && kind != token_yield) || s->tok.ident.has_escape) return;
  const atom name = s->tok.ident.name;
  if (name == atom_await || name == atom_yield) s->tok.kind = keyword_kind(s, name);
}

namespace {

// Collects identifier-part code points from `p` (the first one already
// decoded as `first`) and returns the name's atom, or 0 after an error.
atom read_identifier(parse_state* s, const uint8_t** pp, uint32_t first, bool* has_escape, bool with_hash) {
  char stack_buffer[identifier_buffer_size];
  char* buffer = stack_buffer;
  size_t capacity = identifier_buffer_size;
  size_t length = 0;
  const uint8_t* p = *pp;
  uint32_t c = first;
  atom result = 0;
  if (with_hash) buffer[length++] = '#';
  for (;;) {
    // Room for the longest encoding is secured before a code point is written, so the write below
    // needs no check of its own. The capacity grows by half: 128, 192, 288.
    if (capacity - length < utf8_max_bytes) {
      const size_t new_capacity = capacity + capacity / 2;
      char* grown;
      // The stack buffer cannot be passed to realloc, so the first growth allocates and copies;
      // later ones reallocate.
      if (buffer == stack_buffer) {
        grown = static_cast<char*>(ctx_alloc(s->ctx, new_capacity));
        if (grown) memcpy(grown, buffer, length);
      } else {
        grown = static_cast<char*>(ctx_realloc(s->ctx, buffer, new_capacity));
      }
      if (!grown) goto done;
      buffer = grown;
      capacity = new_capacity;
    }
    length += static_cast<size_t>(utf8_put_code_point(reinterpret_cast<uint8_t*>(buffer + length),
                                                      static_cast<int32_t>(c)));
    // The next code point, when it continues the name.
    if (*p == '\\' && p[1] == 'u') {
      // The escape is read through a copy of the pointer. If it does not continue the name, `p`
      // still stands on the backslash and the next token starts there.
      const uint8_t* q = p + 1;
      const int e = read_escape(&q);
      if (e < 0 || !is_id_continue(static_cast<uint32_t>(e))) break;
      c = static_cast<uint32_t>(e);
      p = q;
      *has_escape = true;
    } else if (*p < 0x80) {
      // JSX names may contain hyphens, so `data-id` is one name in that mode and a subtraction in
      // ordinary code.
      if (s->jsx_mode && *p == '-') {
        c = '-';
        p++;
      } else if (is_id_continue(*p)) {
        c = *p++;
      } else {
        break;
      }
    } else {
      const uint8_t* next;
      const int32_t cp = code_point_at(s, p, &next);
      if (cp < 0 || !is_id_continue(static_cast<uint32_t>(cp))) break;
      c = static_cast<uint32_t>(cp);
      p = next;
    }
  }
  result = atom_from_chars(s->ctx, buffer, length);
done:
  if (buffer != stack_buffer) ctx_free(s->ctx, buffer);
  // Both a failed growth and a failed atom creation arrive here with a zero result, and both are
  // reported as lack of memory.
  if (result == 0) raise_out_of_memory(s->ctx);
  *pp = p;
  return result;
}

// Copies the text of a `/*@ ... */` comment into the runtime's translation
// context buffer.
void set_translation_context(parse_state* s, const uint8_t* text, const uint8_t* end) {
  size_t length = static_cast<size_t>(end - text);
  if (length > translation_context_limit) length = translation_context_limit;
  char* out = s->ctx->rt->translation_context;
  memcpy(out, text, length);
  out[length] = 0;
}

// Reads the literal at `p` into the token and sets `*end` behind it. Where the value is an
// exception or the literal is rejected, the token becomes token_error and `*end` is left alone.
int read_number(parse_state* s, const uint8_t* p, const uint8_t** end) {
  // The test covers every zero followed by a digit, so strict code rejects `08` as well as `07`.
  if (p[0] == '0' && p[1] >= '0' && p[1] <= '9' && is_strict(s)) {
    return s->raise_syntax_error("octal literals are deprecated in strict mode");
  }
  int flags = parse_flags_tokenizer;
  if (is_math(s)) flags |= parse_math_mode;
  const char* after = nullptr;
  int64_t exponent = 0;
  script_value v;
  // A legacy octal literal (0 and octal digits only) takes no fraction or
  // exponent: `01.a` is a member access of 1.
  const uint8_t* digits_end = p + 1;
  // An 8 or 9 anywhere in the digits makes the literal decimal: `017` is octal 15, while `019` is
  // left to parse_number.
  bool legacy_octal = p[0] == '0' && p[1] >= '0' && p[1] <= '7';
  while (legacy_octal && *digits_end >= '0' && *digits_end <= '9') {
    if (*digits_end > '7') legacy_octal = false;
    digits_end++;
  }
  if (legacy_octal) {
    // Summing in a double avoids integer overflow on long literals; the result becomes an int32
    // only if it fits.
    double octal = 0;
    for (const uint8_t* d = p + 1; d < digits_end; d++) octal = octal * 8 + (*d - '0');
    v = octal <= INT32_MAX ? value_from_int32(static_cast<int32_t>(octal)) : value_from_float64(octal);
    after = reinterpret_cast<const char*>(digits_end);
  } else {
    v = parse_number(s->ctx, reinterpret_cast<const char*>(p), &after, 0, flags, &exponent);
  }
  if (value_is_exception(v)) {
    s->tok.kind = token_error;
    return -1;
  }
  const uint8_t* q = reinterpret_cast<const uint8_t*>(after);
  // parse_number reports how far it got, and no progress means that there was no number.
  bool bad = q == p;
  // A radix prefix needs digits ("0x" alone is no literal).
  if (p[0] == '0' && ((p[1] | 0x20) == 'x' || (p[1] | 0x20) == 'o' || (p[1] | 0x20) == 'b') &&
      !(q > p + 2)) {
    bad = true;
  }
  if (!bad) {
    const uint8_t* next;
    const int32_t c = code_point_at(s, q, &next);
    if (q < s->buf_end && (c == '\\' || (c >= 0 && is_id_continue(static_cast<uint32_t>(c))))) bad = true;
  }
  if (bad) {
    // The value has not been handed to the token yet, so it must be released here before the error
    // is raised.
    release_value(s->ctx, v);
    return s->raise_syntax_error("invalid number literal");
  }
  s->tok.kind = token_number;
  s->tok.number.value = v;
  s->tok.number.exponent = exponent;
  *end = q;
  return 0;
}

// Skips white space and comments before a token; returns -1 after an error.
// `*p` ends on the first byte of the token.
int skip_blanks(parse_state* s, const uint8_t** pp) {
  // Counts lines and sets got_line_terminator along the way, which semicolon insertion and `-->`
  // depend on. read_token clears that flag before calling.
  const uint8_t* p = *pp;
  // Blanks and comments before the first token leave `-->` first on its line.
  const bool from_input_start = p == s->buf_start;
  for (;;) {
    const uint8_t c = *p;
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      p++;
    } else if (c == '\n' || c == '\r') {
      // CR LF is one line break; stepping over the CR first keeps the line from being counted
      // twice.
      if (c == '\r' && p[1] == '\n') p++;
      p++;
      s->line++;
      s->got_line_terminator = true;
    } else if (c == '/' && p[1] == '*') {
      const uint8_t* text = p + 2;
      p += 2;
      for (;;) {
        if (p >= s->buf_end) {
          *pp = p;
          return s->raise_syntax_error("unexpected end of comment");
        }
        if (p[0] == '*' && p[1] == '/') break;
        if (*p == '\n' || *p == '\r') {
          if (*p == '\r' && p[1] == '\n') p++;
          s->line++;
          s->got_line_terminator = true;
        } else if (p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
          s->got_line_terminator = true;
          p += 2;
        }
        p++;
      }
      // `p` is on the closing `*`, which serves as the exclusive end of the text.
      if (*text == '@') set_translation_context(s, text + 1, p);
      p += 2;
    } else if (c == '/' && p[1] == '/') {
      p += 2;
    line_comment:
      // The loop stops in front of the line terminator, leaving it to the outer loop, which counts
      // the line and sets the flag.
      while (p < s->buf_end && *p != '\n' && *p != '\r' &&
             !(p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9))) {
        p++;
      }
    } else if (s->allow_html_comments && c == '<' && p[1] == '!' && p[2] == '-' && p[3] == '-') {
      p += 4;
      goto line_comment;
    } else if (s->allow_html_comments && c == '-' && p[1] == '-' && p[2] == '>' &&
               (s->got_line_terminator || from_input_start)) {
      p += 3;
      goto line_comment;
    } else if (c >= 0x80) {
      const uint8_t* next;
      const int32_t cp = code_point_at(s, p, &next);
      if (cp == 0x2028 || cp == 0x2029) {
        s->line++;
        s->got_line_terminator = true;
        p = next;
      } else if (cp >= 0 && is_space_char(static_cast<uint32_t>(cp))) {
        p = next;
      } else {
        // Anything else that is not ASCII, a bad sequence included, is left for read_token to
        // accept as a name or reject.
        break;
      }
    } else {
      break;
    }
  }
  *pp = p;
  return 0;
}

// Takes the longest operator starting at `*pp`. Within a case the longer spellings must be tested
// first, or a prefix would win. The byte comparisons stop at the terminating zero, so looking
// several bytes ahead stays inside the buffer. A character without a case is returned as its own
// code.
int read_punctuator(parse_state* s, const uint8_t** pp) {
  const uint8_t* p = *pp;
  int c = *p++;
  switch (c) {
    case '=':
      if (p[0] == '=' && p[1] == '=') {
        p += 2;
        c = token_strict_equal;
      } else if (*p == '=') {
        p++;
        c = token_equal;
      } else if (*p == '>') {
        p++;
        c = token_arrow;
      }
      break;
    case '!':
      if (p[0] == '=' && p[1] == '=') {
        p += 2;
        c = token_strict_not_equal;
      } else if (*p == '=') {
        p++;
        c = token_not_equal;
      }
      break;
    case '<':
      if (p[0] == '<' && p[1] == '=') {
        p += 2;
        c = token_shift_left_assign;
      } else if (*p == '<') {
        p++;
        c = token_shift_left;
      } else if (*p == '=') {
        p++;
        c = token_less_equal;
      }
      break;
    case '>':
      // For `>>>=` the tests run from four characters down to two; testing `>>` earlier would
      // split it into `>>` and `>=`.
      if (p[0] == '>' && p[1] == '>' && p[2] == '=') {
        p += 3;
        c = token_shift_right_unsigned_assign;
      } else if (p[0] == '>' && p[1] == '>') {
        p += 2;
        c = token_shift_right_unsigned;
      } else if (p[0] == '>' && p[1] == '=') {
        p += 2;
        c = token_shift_right_assign;
      } else if (*p == '>') {
        p++;
        c = token_shift_right;
      } else if (*p == '=') {
        p++;
        c = token_greater_equal;
      }
      break;
    case '+':
      if (*p == '+') {
        p++;
        c = token_increment;
      } else if (*p == '=') {
        p++;
        c = token_add_assign;
      }
      break;
    case '-':
      if (*p == '-') {
        p++;
        c = token_decrement;
      } else if (*p == '=') {
        p++;
        c = token_subtract_assign;
      }
      break;
    case '*':
      if (p[0] == '*' && p[1] == '=') {
        p += 2;
        c = token_power_assign;
      } else if (*p == '*') {
        p++;
        c = token_power;
      } else if (*p == '=') {
        p++;
        c = token_multiply_assign;
      }
      break;
    // Division and the start of a regular expression look alike here. The slash is returned as an
    // operator, and a caller that expects an expression reads it again with read_regexp_literal.
    case '/':
      if (*p == '=') {
        p++;
        c = token_divide_assign;
      }
      break;
    case '%':
      if (*p == '=') {
        p++;
        c = token_remainder_assign;
      }
      break;
    case '&':
      if (p[0] == '&' && p[1] == '=') {
        p += 2;
        c = token_logical_and_assign;
      } else if (*p == '&') {
        p++;
        c = token_logical_and;
      } else if (*p == '=') {
        p++;
        c = token_and_assign;
      }
      break;
    case '|':
      if (p[0] == '|' && p[1] == '=') {
        p += 2;
        c = token_logical_or_assign;
      } else if (*p == '|') {
        p++;
        c = token_logical_or;
      } else if (*p == '=') {
        p++;
        c = token_or_assign;
      }
      break;
    case '^':
      // `^^` and `^^=` are always exclusive or; a lone `^` is the power
      // operator in math mode.
      if (p[0] == '^' && p[1] == '=') {
        p += 2;
        c = token_xor_assign;
      } else if (*p == '^') {
        p++;
        c = '^';
      } else if (*p == '=') {
        p++;
        c = is_math(s) ? token_math_power_assign : token_xor_assign;
      } else if (is_math(s)) {
        c = token_math_power;
      }
      break;
    case '?':
      if (p[0] == '?' && p[1] == '=') {
        p += 2;
        c = token_coalesce_assign;
      } else if (*p == '?') {
        p++;
        // `?.` followed by a digit is not optional chaining: `a?.5:1` is a conditional whose
        // second operand is `.5`.
        c = token_coalesce;
      } else if (*p == '.' && !(p[1] >= '0' && p[1] <= '9')) {
        p++;
        c = token_optional_chain;
      }
      break;
    case '.':
      // Two dots alone are not combined; they come out as separate `.` tokens.
      if (p[0] == '.' && p[1] == '.') {
        p += 2;
        c = token_ellipsis;
      }
      break;
    default:
      break;
  }
  *pp = p;
  return c;
}

}  // namespace

// Decodes a literal whose text starts at `p`, behind the opening quote; a back quote as separator
// also ends at `${`. `out` and `*end` are written only on success. With `raise_errors` false,
// malformed text gives -1 without a SyntaxError and without changing the current token.
int read_string_literal(int separator, parse_state* s, bool raise_errors, const uint8_t* p, token* out,
                        const uint8_t** end) {
  string_builder b;
  // The absence of a current function marks JSON input, which forbids raw control characters and
  // digit escapes.
  const bool json = s->cur_func == nullptr;
  const bool strict = is_strict(s);
  const char* message = nullptr;
  if (string_builder::init(s->ctx, &b, 32, false) < 0) return -1;
  for (;;) {
    if (p >= s->buf_end) {
      message = "unexpected end of string";
      goto fail;
    }
    uint32_t c = *p++;
    if (c == static_cast<uint32_t>(separator)) break;
    if (c == '$' && *p == '{' && separator == '`') {
      p++;
      break;
    }
    if (c < 0x20) {
      if (json) {
        message = "invalid character in a JSON string";
        goto fail;
      }
      if (separator == '`') {
        // Line breaks in a template are normalized, so both CR and CR LF contribute a single `\n`.
        if (c == '\r') {
          if (*p == '\n') p++;
          c = '\n';
        }
      } else if (c == '\n' || c == '\r') {
        message = "unexpected end of string";
        goto fail;
      }
    } else if (c == '\\') {
      c = *p;
      switch (c) {
        case 0:
          // A zero byte means the end only at buf_end; an escaped zero inside the source stands
          // for itself.
          if (p >= s->buf_end) {
            message = "unexpected end of string";
            goto fail;
          }
          p++;
          break;
        case '\'':
        case '"':
        case '\\':
          p++;
          break;
        case '\r':
          // `p` is still on the CR, so this step and the next one together pass over CR LF.
          if (p[1] == '\n') p++;
          [[fallthrough]];
        case '\n':
          p++;
          // A line continuation adds nothing to the value. Breaks in a template are not counted
          // here, because read_template_part, which read_token uses for a back quote, counts them.
          if (separator != '`') s->line++;
          continue;
        default:
          if (c >= '0' && c <= '9') {
            if (json) {
              message = "malformed escape sequence in string literal";
              goto fail;
            }
            if (!strict && separator != '`') {
              // Legacy octal escape: up to three digits below 256.
              p++;
              if (c <= '7') {
                c -= '0';
                if (*p >= '0' && *p <= '7') {
                  c = c * 8 + (*p++ - '0');
                  // A third digit is accepted only below 32, since 31 * 8 + 7 = 255 is the largest
                  // result. `\101` goes 1, 8, 65 and gives `A`; `\477` stops at 4 * 8 + 7 = 39 and
                  // leaves the last 7 as text. `\8` and `\9` skip this block and give the digit
                  // itself.
                  if (c < 32 && *p >= '0' && *p <= '7') c = c * 8 + (*p++ - '0');
                }
              }
            } else if (c == '0' && !(p[1] >= '0' && p[1] <= '9')) {
              p++;
              c = 0;
            } else if (c <= '7') {
              message = separator == '`' ? "malformed escape sequence in string literal"
                                         : "octal escape sequences are not allowed in strict mode";
              goto fail;
            } else {
              message = "malformed escape sequence in string literal";
              goto fail;
            }
          } else if (c >= 0x80) {
            const uint8_t* next;
            const int32_t cp = code_point_at(s, p, &next);
            if (cp == 0x2028 || cp == 0x2029) {
              p = next;
              continue;  // line continuation
            }
            if (cp < 0 || cp > 0x10FFFF) {
              message = "invalid UTF-8 sequence";
              goto fail;
            }
            c = static_cast<uint32_t>(cp);
            p = next;
          } else {
            const int e = read_escape(&p);
            if (e == -1) {
              message = "malformed escape sequence in string literal";
              goto fail;
            }
            if (e == -2) {
              // `c` still holds the character behind the backslash, so `\q` gives `q`.
              p++;  // no escape: the character itself
            } else {
              c = static_cast<uint32_t>(e);
            }
          }
          break;
      }
    } else if (c >= 0x80) {
      const uint8_t* next;
      // `c` has already consumed the lead byte, so decoding starts one byte back.
      const int32_t cp = code_point_at(s, p - 1, &next);
      if (cp < 0 || cp > 0x10FFFF) {
        message = "invalid UTF-8 sequence";
        goto fail;
      }
      c = static_cast<uint32_t>(cp);
      p = next;
    }
    if (b.put_code_point(c) < 0) goto fail;
  }
  {
    const script_value v = b.finish();
    if (value_is_exception(v)) {
      // The builder's failure is already the pending exception; only the token has to be marked.
      if (raise_errors) s->tok.kind = token_error;
      return -1;
    }
    out->kind = token_string;
    out->string.value = v;
    out->string.separator = separator;
    *end = p;
    return 0;
  }
fail:
  // The builder is discarded before raising. A null `message` means the builder itself failed, and
  // no SyntaxError may replace that exception.
  b.discard();
  if (raise_errors && message) return s->raise_syntax_error("%s", message);
  if (raise_errors) s->tok.kind = token_error;
  return -1;
}

// Reads one part of a template, starting behind the back quote or behind the `}` of an expression,
// and keeps its raw text: escapes are checked for length but not decoded. The previous payload
// must have been released, because the token is overwritten. `s->pos` moves only on success.
int read_template_part(parse_state* s, const uint8_t* p) {
  string_builder b;
  if (string_builder::init(s->ctx, &b, 32, false) < 0) return -1;
  int end_char;
  for (;;) {
    if (p >= s->buf_end) {
      b.discard();
      return s->raise_syntax_error("unexpected end of string");
    }
    uint32_t c = *p++;
    if (c == '`') {
      end_char = '`';
      break;
    }
    if (c == '$' && *p == '{') {
      p++;
      end_char = '$';
      break;
    }
    if (c == '\\') {
      // The backslash is stored and the character after it is fetched past the two end tests
      // above. An escaped back quote or `$` therefore stays in the text instead of ending the
      // part.
      if (b.put_unit(c) < 0) goto oom;
      if (p >= s->buf_end) {
        b.discard();
        return s->raise_syntax_error("unexpected end of string");
      }
      c = *p++;
    }
    if (c == '\r') {
      if (*p == '\n') p++;
      c = '\n';
    }
    if (c == '\n') {
      // Raw line breaks, escaped ones included, are counted here, so that tokens after the
      // template have the right line.
      s->line++;
    } else if (c >= 0x80) {
      const uint8_t* next;
      const int32_t cp = code_point_at(s, p - 1, &next);
      if (cp < 0 || cp > 0x10FFFF) {
        b.discard();
        return s->raise_syntax_error("invalid UTF-8 sequence");
      }
      c = static_cast<uint32_t>(cp);
      p = next;
    }
    if (b.put_code_point(c) < 0) goto oom;
  }
  {
    const script_value v = b.finish();
    if (value_is_exception(v)) {
      s->tok.kind = token_error;
      return -1;
    }
    s->tok.kind = token_template;
    s->tok.template_part.raw = v;
    s->tok.template_part.end_char = end_char;
    s->pos = p;
    return 0;
  }
oom:
  b.discard();
  s->tok.kind = token_error;
  return -1;
}

// Reads a regular expression in place of the current `/` or `/=` token. The caller must first set
// `s->pos` back to that token's `start`, as scan_past_group does. `start` and `line` of the token
// remain valid, since the expression begins at the same slash.
int read_regexp_literal(parse_state* s) {
  const uint8_t* p = s->pos;
  bool in_class = false;
  string_builder body;
  string_builder flags;
  if (string_builder::init(s->ctx, &body, 32, false) < 0) return -1;
  if (string_builder::init(s->ctx, &flags, 8, false) < 0) {
    body.discard();
    return -1;
  }
  const char* message = nullptr;
  // The old payload has to go before the union is reused for the body and flags.
  token_release_values(s->ctx, &s->tok);
  // `p` is on the opening slash.
  p++;
  for (;;) {
    if (p >= s->buf_end) {
      message = "unexpected end of regexp";
      goto fail;
    }
    uint32_t c = *p++;
    if (c == '\n' || c == '\r') {
      message = "unexpected line terminator in regexp";
      goto fail;
    }
    // Inside a class a slash is an ordinary character, so `/[/]/` ends at the third slash.
    if (c == '/' && !in_class) break;
    if (c == '[') {
      in_class = true;
    } else if (c == ']') {
      in_class = false;
    } else if (c == '\\') {
      // Both the backslash and the escaped character go into the body. Since the latter is not
      // compared with `/`, `[` or `]`, an escaped slash does not end the literal and an escaped
      // bracket does not change `in_class`.
      if (body.put_unit(c) < 0) goto fail;
      if (p >= s->buf_end) {
        message = "unexpected end of regexp";
        goto fail;
      }
      c = *p++;
      if (c == '\n' || c == '\r') {
        message = "unexpected line terminator in regexp";
        goto fail;
      }
    }
    if (c >= 0x80) {
      const uint8_t* next;
      const int32_t cp = code_point_at(s, p - 1, &next);
      if (cp < 0 || cp > 0x10FFFF) {
        message = "invalid UTF-8 sequence";
        goto fail;
      }
      // U+2028 and U+2029 end a line as well, but can be recognized only after decoding.
      if (is_line_terminator(static_cast<uint32_t>(cp))) {
        message = "unexpected line terminator in regexp";
        goto fail;
      }
      c = static_cast<uint32_t>(cp);
      p = next;
    }
    if (body.put_code_point(c) < 0) goto fail;
  }
  // Takes all characters that could continue a name. Whether they are known flags is not checked
  // here.
  for (;;) {
    const uint8_t* next;
    const int32_t cp = code_point_at(s, p, &next);
    if (p >= s->buf_end || cp < 0 || !is_id_continue(static_cast<uint32_t>(cp))) break;
    if (flags.put_code_point(static_cast<uint32_t>(cp)) < 0) goto fail;
    p = next;
  }
  {
    // Both builders are finished before the results are checked, so if one fails, the string made
    // by the other is still released.
    const script_value b = body.finish();
    const script_value f = flags.finish();
    if (value_is_exception(b) || value_is_exception(f)) {
      release_value(s->ctx, b);
      release_value(s->ctx, f);
      s->tok.kind = token_error;
      return -1;
    }
    s->tok.kind = token_regexp;
    s->tok.regexp.body = b;
    s->tok.regexp.flags = f;
    s->pos = p;
    return 0;
  }
fail:
  body.discard();
  flags.discard();
  if (message) return s->raise_syntax_error("%s", message);
  s->tok.kind = token_error;
  return -1;
}

namespace {

// Reads the next token in the fixed order of release, bookkeeping, blanks, start position, then
// dispatch. Names are tried first, then strings, templates and numbers; whatever remains goes to
// read_punctuator.
int read_token(parse_state* s) {
  token_release_values(s->ctx, &s->tok);
  // These two lines must run before the blanks are skipped: they record the line on which the
  // previous token started and the position where it ended.
  s->last_line = s->tok.line;
  s->last_end = s->pos;
  s->got_line_terminator = false;
  const uint8_t* p = s->pos;
  if (skip_blanks(s, &p) < 0) {
    s->pos = p;
    return -1;
  }
  // Start and line are taken after the blanks, so they describe the token and not the gap before
  // it.
  s->tok.start = p;
  s->tok.line = s->line;
  const uint8_t c = *p;
  // A zero byte before buf_end is not the end; it reaches read_punctuator and becomes a token of
  // kind 0.
  if (c == 0 && p >= s->buf_end) {
    s->tok.kind = token_eof;
    s->pos = p;
    return 0;
  }
  // Names.
  uint32_t first = 0;
  const uint8_t* after = nullptr;
  bool escaped = false;
  bool is_private = false;
  // In JSX mode `#` begins no private name and is returned as a plain character.
  if (c == '#' && !s->jsx_mode) {
    is_private = true;
    const uint8_t* q = p + 1;
    if (*q == '\\' && q[1] == 'u') {
      const uint8_t* r = q + 1;
      const int e = read_escape(&r);
      if (e >= 0 && is_id_start(static_cast<uint32_t>(e))) {
        first = static_cast<uint32_t>(e);
        after = r;
        escaped = true;
      }
    } else {
      const uint8_t* next;
      const int32_t cp = code_point_at(s, q, &next);
      if (q < s->buf_end && cp >= 0 && is_id_start(static_cast<uint32_t>(cp))) {
        first = static_cast<uint32_t>(cp);
        after = next;
      }
    }
    if (!after) {
      s->pos = p;
      return s->raise_syntax_error("invalid first character of private name");
    }
  } else if (c == '\\' && p[1] == 'u') {
    const uint8_t* r = p + 1;
    const int e = read_escape(&r);
    // If the escape does not give a character that can start a name, `after` stays null and the
    // backslash itself becomes the token.
    if (e >= 0 && is_id_start(static_cast<uint32_t>(e))) {
      first = static_cast<uint32_t>(e);
      after = r;
      escaped = true;
    }
  } else if (c < 0x80 ? is_id_start(c) : false) {
    first = c;
    after = p + 1;
  } else if (c >= 0x80) {
    const uint8_t* next;
    const int32_t cp = code_point_at(s, p, &next);
    if (cp >= 0 && is_id_start(static_cast<uint32_t>(cp))) {
      first = static_cast<uint32_t>(cp);
      after = next;
    } else {
      s->pos = next;
      return s->raise_syntax_error("unexpected character");
    }
  }
  if (after) {
    atom name;
    if (is_private) {
      // The name keeps its number sign: read "#" + name as one identifier.
      bool e2 = escaped;
      const uint8_t* q = after;
      // The private name is passed through no keyword test, so `#if` is an ordinary private name.
      name = read_identifier(s, &q, first, &e2, true);
      if (!name) {
        s->tok.kind = token_error;
        return -1;
      }
      s->pos = q;
      s->tok.kind = token_private_name;
      s->tok.ident.name = name;
      s->tok.ident.has_escape = e2;
      s->tok.ident.is_reserved = false;
      return 0;
    }
    name = read_identifier(s, &after, first, &escaped, false);
    s->pos = after;
    if (!name) {
      s->tok.kind = token_error;
      return -1;
    }
    s->tok.ident.name = name;
    s->tok.ident.has_escape = escaped;
    s->tok.ident.is_reserved = false;
    const int kind = keyword_kind(s, name);
    if (kind != token_identifier && escaped) {
      s->tok.kind = token_identifier;
      s->tok.ident.is_reserved = true;
    } else {
      s->tok.kind = kind;
    }
    return 0;
  }
  switch (c) {
    case '"':
    case '\'': {
      const uint8_t* end;
      if (read_string_literal(c, s, true, p + 1, &s->tok, &end) < 0) {
        s->pos = p + 1;
        return -1;
      }
      s->pos = end;
      return 0;
    }
    case '`':
      return read_template_part(s, p + 1);
    case '.':
      // `.5` is a number; a dot without a digit after it goes on to read_punctuator.
      if (!(p[1] >= '0' && p[1] <= '9')) break;
      [[fallthrough]];
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      const uint8_t* end = p;
      if (read_number(s, p, &end) < 0) {
        s->pos = p + 1;
        return -1;
      }
      s->pos = end;
      return 0;
    }
    default:
      break;
  }
  s->tok.kind = read_punctuator(s, &p);
  s->pos = p;
  return 0;
}

}  // namespace

// Ordinary entry point; jsx_mode keeps whatever value the state holds.
int next_token(parse_state* s) {
  return read_token(s);
}

// Reads a single token under JSX name rules. The earlier mode comes back even after an error, so
// the setting does not leak into later reads.
int next_token_jsx(parse_state* s) {
  const bool saved = s->jsx_mode;
  s->jsx_mode = true;
  const int r = read_token(s);
  s->jsx_mode = saved;
  return r;
}

// The JSON counterpart of read_token, sharing its bookkeeping but not its blank skipping or
// keywords. Extended mode adds comments, two more blank characters, single quotes, a plus sign and
// radix prefixes.
int json_next_token(parse_state* s, json_mode mode) {
  const bool extended = mode == json_mode::extended;
  token_release_values(s->ctx, &s->tok);
  s->last_line = s->tok.line;
  s->last_end = s->pos;
  s->got_line_terminator = false;
  const uint8_t* p = s->pos;
  for (;;) {
    const uint8_t c = *p;
    if (c == ' ' || c == '\t') {
      p++;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && p[1] == '\n') p++;
      p++;
      s->line++;
      s->got_line_terminator = true;
    } else if (extended && (c == '\v' || c == '\f')) {
      p++;
    } else if (extended && c == '/' && p[1] == '*') {
      p += 2;
      for (;;) {
        if (p >= s->buf_end) {
          s->pos = p;
          return s->raise_syntax_error("unexpected end of comment");
        }
        if (p[0] == '*' && p[1] == '/') {
          p += 2;
          break;
        }
        if (*p == '\n') s->line++;
        p++;
      }
    } else if (extended && c == '/' && p[1] == '/') {
      while (p < s->buf_end && *p != '\n' && *p != '\r') p++;
    } else {
      break;
    }
  }
  s->tok.start = p;
  s->tok.line = s->line;
  const uint8_t c = *p;
  if (c == 0 && p >= s->buf_end) {
    s->tok.kind = token_eof;
    s->pos = p;
    return 0;
  }
  if (c == '"' || (extended && c == '\'')) {
    const uint8_t* end;
    if (read_string_literal(c, s, true, p + 1, &s->tok, &end) < 0) {
      s->pos = p + 1;
      return -1;
    }
    s->pos = end;
    return 0;
  }
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_') {
    const uint8_t* q = p + 1;
    while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9') || *q == '$' ||
           *q == '_') {
      q++;
    }
    // Words are not classified: `true`, `false` and `null` also come out as token_identifier, and
    // the reader has to tell them apart by atom.
    const atom name = atom_from_chars(s->ctx, reinterpret_cast<const char*>(p), static_cast<size_t>(q - p));
    s->pos = q;
    if (!name) {
      raise_out_of_memory(s->ctx);
      s->tok.kind = token_error;
      return -1;
    }
    s->tok.kind = token_identifier;
    s->tok.ident.name = name;
    s->tok.ident.has_escape = false;
    s->tok.ident.is_reserved = false;
    return 0;
  }
  const bool sign = c == '-' || (extended && c == '+');
  const uint8_t* digits = sign ? p + 1 : p;
  // A sign belongs to the number only if a digit follows directly; otherwise it is returned below
  // as a character of its own.
  if (*digits >= '0' && *digits <= '9') {
    if (digits[0] == '0' && digits[1] >= '0' && digits[1] <= '9') {
      // Rejected by the reader: a leading zero followed by a digit.
      s->tok.kind = '0';
      s->pos = digits + 1;
      return 0;
    }
    const char* after = nullptr;
    const int flags = extended ? parse_radix_prefixes : 0;
    // Strict JSON fixes the radix at 10, while extended mode passes 0 together with the prefix
    // flag.
    script_value v = parse_number(s->ctx, reinterpret_cast<const char*>(digits), &after, extended ? 0 : 10, flags,
                                  nullptr);
    if (value_is_exception(v)) {
      s->tok.kind = token_error;
      return -1;
    }
    if (c == '-') {
      // An integer is turned into a double before the sign changes, so `-0` gives negative zero,
      // which an integer cannot represent.
      const double d = -value_to_float64(value_is_int(v) ? value_from_float64(value_to_int32(v)) : v);
      v = value_from_number(d);
    }
    s->tok.kind = token_number;
    s->tok.number.value = v;
    s->tok.number.exponent = 0;
    s->pos = reinterpret_cast<const uint8_t*>(after);
    return 0;
  }
  if (c >= 0x80) {
    s->pos = p + 1;
    return s->raise_syntax_error("unexpected character");
  }
  // Brackets, commas, colons and stray ASCII characters are their own kind; rejecting the wrong
  // ones is left to the reader.
  s->tok.kind = c;
  s->pos = p + 1;
  return 0;
}

// Guesses the next token from raw bytes without creating a token or changing the state. The result
// is coarse: names other than the few words tested below, keywords included, are token_identifier,
// and operators other than `=>` yield just their first character. `*position` moves only past
// `import` and `export`, so that a caller can peek again behind them.
int peek_next_token(parse_state* s, const uint8_t** position, bool stop_at_line_terminator) {
  const uint8_t* p = *position;
  for (;;) {
    const uint8_t c = *p;
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      p++;
    } else if (c == '\n' || c == '\r') {
      if (stop_at_line_terminator) return '\n';
      p++;
    } else if (c == '/' && p[1] == '*') {
      p += 2;
      while (p < s->buf_end && !(p[0] == '*' && p[1] == '/')) {
        if (stop_at_line_terminator && (*p == '\n' || *p == '\r')) return '\n';
        p++;
      }
      if (p >= s->buf_end) return token_eof;
      p += 2;
    } else if (c == '/' && p[1] == '/') {
      // A line comment runs up to a line break or the end of input, so a caller that stops at line
      // breaks can be answered at once.
      if (stop_at_line_terminator) return '\n';
      while (p < s->buf_end && *p != '\n' && *p != '\r') p++;
    } else if (c >= 0x80) {
      const uint8_t* next;
      const int32_t cp = code_point_at(s, p, &next);
      if (cp == 0x2028 || cp == 0x2029) {
        if (stop_at_line_terminator) return '\n';
        p = next;
      } else if (cp >= 0 && is_space_char(static_cast<uint32_t>(cp))) {
        p = next;
      } else {
        // A name may start here, but no word looked for below begins with a non-ASCII character.
        return token_identifier;
      }
    } else {
      break;
    }
  }
  const uint8_t c = *p;
  if (c == 0 && p >= s->buf_end) return token_eof;
  if (c == '=' && p[1] == '>') return token_arrow;
  if (is_id_start(c) || c == '\\') {
    auto word = [&](const char* w, size_t n) {
      // The word has to end after `n` bytes: `index` is not `in`, because `d` continues the name.
      // A backslash or a non-ASCII byte is also taken as a continuation. strncmp stops at the
      // terminating zero, so short input is not overrun.
      return strncmp(reinterpret_cast<const char*>(p), w, n) == 0 && !(p[n] < 0x80 ? is_id_continue(p[n]) || p[n] == '\\' : true);
    };
    if (word("in", 2)) return token_in;
    if (word("of", 2)) return token_of;
    if (word("function", 8)) return token_function;
    if (word("import", 6)) {
      *position = p + 6;
      return token_import;
    }
    if (word("export", 6)) {
      *position = p + 6;
      return token_export;
    }
    return token_identifier;
  }
  return c;
}

// Reads tokens from the current opening bracket to its match, reports the kind of the token after
// it and collects flags about the contents. That tells, for instance, `(a, b) =>` from a
// parenthesized expression. Unbalanced, too deep or malformed input gives token_eof, and
// exceptions raised by the scan are dropped. The opening bracket is read again at the end, so the
// caller continues from where it was.
int scan_past_group(parse_state* s, int* out_flags, bool stop_at_line_terminator) {
  const int saved_last_line = s->last_line;
  const int saved_token_line = s->tok.line;
  const uint8_t* saved_pos = s->tok.start;
  const bool saved_lf = s->got_line_terminator;
  uint8_t stack[group_stack_size];
  int level = 0;
  int flags = 0;
  int result = token_eof;
  int previous = 0;
  // The opening bracket is the bottom entry, so level 1 means directly inside the group. Bracket
  // and back quote codes are below 128 and fit a byte.
  stack[level++] = static_cast<uint8_t>(s->tok.kind);
  for (;;) {
    previous = s->tok.kind;
    if (previous == token_identifier) {
      const atom a = s->tok.ident.name;
      // After `of` or `yield` a slash starts a regular expression, unlike after other identifiers.
      // Mapping them to token_of keeps them out of the `ends_expression` list.
      if (a == atom_of || a == atom_yield) previous = token_of;
    }
    if (next_token(s) < 0) {
      // The scan only classifies; a bad token ends it.
      release_value(s->ctx, take_exception(s->ctx));
      result = token_eof;
      goto done;
    }
    switch (s->tok.kind) {
      case '(':
      case '[':
      case '{':
        if (level >= group_stack_size - 1) {
          result = token_eof;
          goto done;
        }
        stack[level++] = static_cast<uint8_t>(s->tok.kind);
        break;
      case ')':
        // `level` is at least 1 here, because reaching 0 leaves the loop below; the pop cannot run
        // under the stack.
        if (stack[--level] != '(') goto fail;
        break;
      case ']':
        if (stack[--level] != '[') goto fail;
        break;
      case '}': {
        const int open = stack[--level];
        if (open == '`') {
          // Resume the template after its expression.
          token_release_values(s->ctx, &s->tok);
          // This `}` closes a `${`, so the text behind it is template text and must not be read as
          // ordinary tokens.
          if (read_template_part(s, s->pos) < 0) {
            release_value(s->ctx, take_exception(s->ctx));
            goto fail;
          }
          // Another expression follows. The slot was popped just above, so no depth check is
          // needed.
          if (s->tok.template_part.end_char == '$') stack[level++] = '`';
          break;
        }
        if (open != '{') goto fail;
        break;
      }
      case token_template:
        if (s->tok.template_part.end_char == '$') {
          if (level >= group_stack_size - 1) goto fail;
          stack[level++] = '`';
        }
        break;
      case token_eof:
      case token_error:
        goto fail;
      case ';':
        // Semicolons and ellipses count only directly inside the group, so the `;` in
        // `(function(){ a; })` sets nothing.
        if (level == 1) flags |= group_has_semicolon;
        break;
      case token_ellipsis:
        if (level == 1) flags |= group_has_ellipsis;
        break;
      case '=':
        // Unlike the two flags above, this one is set at any depth, so the `=` in `({a = 1})` is
        // noticed.
        flags |= group_has_assign;
        break;
      case '/':
      case token_divide_assign: {
        // A slash after a complete operand is a division. After anything else it starts a regular
        // expression, whose brackets and quotes would upset the count if they were read as tokens.
        const bool ends_expression =
            previous == token_number || previous == token_string || previous == token_template ||
            previous == token_identifier || previous == token_regexp || previous == ')' || previous == ']' ||
            previous == '}' || previous == token_increment || previous == token_decrement || previous == token_null ||
            previous == token_false || previous == token_true || previous == token_this;
        if (!ends_expression) {
          s->pos = s->tok.start;
          if (read_regexp_literal(s) < 0) {
            release_value(s->ctx, take_exception(s->ctx));
            goto fail;
          }
        }
        break;
      }
      default:
        break;
    }
    if (level == 0) {
      // The group closed: classify the token after it. A line break counts
      // only between the closing bracket and that token.
      const int group_line = s->tok.line;
      if (next_token(s) < 0) {
        release_value(s->ctx, take_exception(s->ctx));
        goto fail;
      }
      result = s->tok.kind;
      // The word `of` is no keyword to keyword_kind, so it is picked out by its atom; an escaped
      // spelling stays an identifier.
      if (result == token_identifier && s->tok.ident.name == atom_of && !s->tok.ident.has_escape) result = token_of;
      if (stop_at_line_terminator && s->tok.line != group_line) result = '\n';
      goto done;
    }
  }
fail:
  result = token_eof;
done:
  *out_flags = flags;
  // Success and failure both pass through here. Reading the opening bracket again also replaces an
  // error token left by the scan.
  if (s->rewind(saved_last_line, saved_token_line, saved_pos, saved_lf) < 0) return token_error;
  return result;
}

}  // namespace vjs
