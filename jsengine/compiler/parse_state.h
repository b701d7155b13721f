#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/compiler/token.h"

// The state of one compilation as the tokenizer and the parser share it, and
// the tokenizer's readers. Every reader returns 0, or -1 after raising a
// SyntaxError (the token kind is then `token_error`).
namespace vjs {

struct function_def;

// JSON reading modes of `json_next_token`.
enum class json_mode { strict, extended };

struct parse_state {
  JSContext* ctx = nullptr;
  int last_line = 1;  // line of the previous token
  int line = 1;       // line counter of the scanner
  const uint8_t* last_end = nullptr;  // where scanning for the current token began
  bool got_line_terminator = false;   // a line terminator precedes the current token
  token tok;
  const uint8_t* pos = nullptr;  // read position
  const uint8_t* buf_start = nullptr;
  const uint8_t* buf_end = nullptr;  // the NUL byte at the end
  const char* file_name = "";
  function_def* cur_func = nullptr;
  bool is_module = false;
  bool allow_html_comments = false;
  bool extended_json = false;
  bool jsx_mode = false;
  // A parenthesised optional chain keeps its reference for a call:
  // `paren_chain_start` is the first token inside the innermost parentheses;
  // a chain that fills them leaves `this` below its value and sets
  // `paren_this_on_stack`.
  const uint8_t* paren_chain_start = nullptr;
  bool paren_this_on_stack = false;
  // The last arrow function parsed as a primary expression, from its first
  // token to the token after it: an arrow must be a whole assignment
  // expression (`typeof () => {}` and `a + () => 1` are refused).
  const uint8_t* arrow_start = nullptr;
  const uint8_t* arrow_end = nullptr;
  // First token of the assignment expression being parsed: an object or
  // array literal followed by `=` is a destructuring target only there
  // (`#f in {} = 0` and `1 + [a] = 1` are refused).
  const uint8_t* assignment_start = nullptr;

  // SyntaxError with the file name and the scanner's line; always -1.
  int raise_syntax_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "'%s' is a reserved identifier".
  int raise_reserved_identifier(atom name);
  int expect(int c);
  int expect_semicolon();
  // Restores a position saved from this state and reads the token there.
  int rewind(int saved_last_line, int saved_token_line, const uint8_t* saved_pos, bool saved_line_terminator);
};

// Prepares `s` over `length` bytes at `source`; `source[length]` must be NUL.
void init_parse_state(parse_state* s, JSContext* ctx, const char* source, size_t length, const char* file_name,
                      int first_line);
void token_release_values(JSContext* ctx, token* t);

int next_token(parse_state* s);
int next_token_jsx(parse_state* s);
int json_next_token(parse_state* s, json_mode mode);

// The kind of the token at `*position` (white space and comments skipped)
// without touching the state; "in", "of", "function", "import", "export" and
// the arrow are recognised, other names give `token_identifier`. With
// `stop_at_line_terminator` a line break gives '\n'.
int peek_next_token(parse_state* s, const uint8_t** position, bool stop_at_line_terminator);
// The kind of the token after the bracketed group that starts at the current
// token; group flags: bit 0 a `;` at depth one, bit 1 a `...` at depth one,
// bit 2 an `=` anywhere. The state is unchanged afterwards.
int scan_past_group(parse_state* s, int* flags, bool stop_at_line_terminator);

enum group_flags : int { group_has_semicolon = 1, group_has_ellipsis = 2, group_has_assign = 4 };

// Reads a regular expression at the current `/` or `/=` token.
int read_regexp_literal(parse_state* s);
// Reads a string up to `separator` starting at `p`; with `raise_errors` clear
// it fails without an exception (cooking of tagged templates).
int read_string_literal(int separator, parse_state* s, bool raise_errors, const uint8_t* p, token* out,
                        const uint8_t** end);
int read_template_part(parse_state* s, const uint8_t* p);

// The keyword code of a name in the current context, or `token_identifier`.
int keyword_kind(parse_state* s, atom name);
// Gives `await` or `yield` (unescaped) in the current token the meaning they
// have in the current function: for the token read just past a nested
// function, in that function's context.
void reclassify_token(parse_state* s);

}  // namespace vjs
