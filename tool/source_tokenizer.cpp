/*
 * Splits source text into tokens, one per call of `next_token`, which wraps `scan_token` with the
 * end callback. `scan_token` picks a scanner by the first character; the scanners collect the
 * token's text in `text_` and return its code. Where a token ends only at a character that is not
 * part of it, that character goes into `pushed_back_` and opens the next token. The character 0
 * means the end of the input, and 0xFFFF is a token of its own that also ends strings and
 * comments.
 */
#include "tool/source_tokenizer.h"

#include "tool/unicode.h"

namespace tool {

namespace {

// '/' is absent on purpose of the run: "+//x" ends the operator at '+', and the comment is still
// recognized.
bool is_operator_char(char16_t c) {
  switch (c) {
    case '%': case '&': case '*': case '+': case '-': case '.': case ':': case ';':
    case '=': case '?': case '[': case ']': case '^': case '{': case '}':
      return true;
    default:
      return false;
  }
}

bool is_digit(char16_t c) { return c >= '0' && c <= '9'; }
// Setting bit 0x20 maps 'A' to 'F' onto 'a' to 'f', so one range test covers both cases.
bool is_hex_digit(char16_t c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool is_name_start(char16_t c) { return is_letter(c) || c == '$' || c == '@' || c == '_'; }

}  // namespace

char16_t source_tokenizer::get() {
  if (pushed_back_) {
    char16_t c = pushed_back_;
    pushed_back_ = 0;
    return c;
  }
  return input_.read();
}

int source_tokenizer::next_token() {
  const int code = scan_token();
  // Reports -1 when a character beyond the token has already been read and waits in
  // `pushed_back_`, otherwise 0. The end of the input triggers neither callback.
  if (code != token_end && on_token_end_) on_token_end_(pushed_back_ ? -1 : 0);
  return code;
}

int source_tokenizer::scan_token() {
  text_.size(0);
  char16_t c = get();
  while (c && is_space(c)) c = get();
  if (!c) return token_end;
  if (on_token_start_) on_token_start_(-1);
  push_back(c);
  c = get();
  if (c == '"' || c == '\'') return scan_string(c);
  if (c == '#') {
    text_.push(c);
    return scan_name();
  }
  if (c == '(') {
    text_.push(c);
    return token_open_paren;
  }
  if (c == ')') {
    text_.push(c);
    return token_close_paren;
  }
  if (c == '/') {
    char16_t next = get();
    if (next == '/') return scan_comment(true);
    if (next == '*') return scan_comment(false);
    text_.push(c);
    // `scan_operator_run` reads this character again, so "/=" becomes one operator.
    push_back(next);
    return scan_operator_run();
  }
  if (is_operator_char(c)) {
    text_.push(c);
    return scan_operator_run();
  }
  if (c == 0xFFFF) return token_ffff;
  if (is_digit(c)) return scan_number(c);
  if (is_name_start(c)) {
    text_.push(c);
    return scan_name();
  }
  text_.push(c);
  // A character with no class of its own, such as ',', is its own token code.
  return c;
}

// The opening quote is already consumed, and neither quote enters `text_`. An unescaped newline
// cuts the string and is consumed; after a backslash it becomes part of the text.
int source_tokenizer::scan_string(char16_t quote) {
  for (;;) {
    char16_t c = get();
    if (!c) return token_string;
    if (c == 0xFFFF) {
      // Pushed back so that the next call returns it as token_ffff.
      push_back(c);
      return token_string;
    }
    if (c == quote) return token_string;
    if (c == '\n') return token_string_cut;
    if (c == '\\') {
      c = get();
      if (!c) return token_string;
      if (c == 0xFFFF) {
        push_back(c);
        return token_string;
      }
      switch (c) {
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default: break;  // '\\' and any other escaped character stand for themselves
      }
    }
    text_.push(c);
  }
}

// The comment's characters are dropped, leaving `text_` empty.
int source_tokenizer::scan_comment(bool line) {
  if (line) {
    char16_t c = get();
    while (c && c != '\n' && c != 0xFFFF) c = get();
    if (c == 0xFFFF) push_back(c);
    return token_comment;
  }
  char16_t c = get();
  while (c && c != 0xFFFF) {
    if (c == '*') {
      c = get();
      if (c == '/') break;
      continue;  // a '*' run: look at the next character again
    }
    c = get();
  }
  if (c == 0xFFFF) push_back(c);
  return token_comment;
}

int source_tokenizer::scan_operator_run() {
  char16_t c = get();
  // Adjacent operator characters form a single token: "};" is one.
  while (is_operator_char(c)) {
    text_.push(c);
    c = get();
  }
  push_back(c);
  return token_operator;
}

int source_tokenizer::scan_number(char16_t first) {
  text_.push(first);
  char16_t c = get();
  if (first == '0' && (c == 'x' || c == 'X')) {
    text_.push(c);
    for (c = get(); is_hex_digit(c); c = get()) text_.push(c);
    push_back(c);
    return token_number;
  }
  bool seen_dot = false;
  for (;; c = get()) {
    if (is_digit(c)) {
      text_.push(c);
    } else if (c == '.' && !seen_dot) {
      seen_dot = true;
      text_.push(c);
    } else {
      break;
    }
  }
  int code = token_number;
  if (c == 'e' || c == 'E') {
    text_.push(c);
    c = get();
    if (c == '+' || c == '-' || is_digit(c)) {
      if (!is_digit(c)) {
        text_.push(c);
        c = get();
      }
      for (; is_digit(c); c = get()) text_.push(c);
    } else {
      code = token_number_unit;  // "12em": the 'e' began a unit, not an exponent
    }
  }
  // Letters directly after the digits or exponent join the token as a unit: "10px" and "1e3px" are
  // single tokens.
  for (; is_letter(c); c = get()) {
    text_.push(c);
    code = token_number_unit;
  }
  push_back(c);
  return code;
}

int source_tokenizer::scan_name() {
  // The caller must have stored the first character, which is read here. After '#' hyphens always
  // belong to the name; elsewhere, without `hyphen_names_`, "a-b" gives three tokens.
  bool hyphens = hyphen_names_ || text_[0] == '#';
  char16_t c = get();
  for (; c; c = get()) {
    if (is_letter(c) || is_digit(c) || c == '_' || c == '$' || (c == '-' && hyphens)) text_.push(c);
    else break;
  }
  push_back(c);
  return token_name;
}

}  // namespace tool
