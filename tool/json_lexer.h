#pragma once

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"

namespace tool {

// Splits JSON extended with the engine's literals into tokens, in place over
// UTF-16 text: strings in double or single quotes or parentheses, numbers
// (with unit letters), "0d"/ISO dates, '#' colours, names, // and /* */
// comments. Any other character is a token of its own.
class json_lexer {
 public:
  enum token : int32_t {
    t_end = 0,
    t_number = 256,
    t_unit_number = 257,
    t_date = 258,
    t_color = 259,
    t_string = 260,
    t_name = 261,
  };

  // Where the lexer stands; saved and restored for lookahead.
  struct state {
    const char16_t* cursor;
    int32_t line;
    int32_t pushed_back;
  };

  json_lexer(const char16_t* text, int32_t length)
      : start_(text), end_(text + (length > 0 ? length : 0)), cursor_(text) {}

  // The next token code; a pushed-back token comes first. The structural
  // characters, most of the tokens of a JSON text, are taken inline.
  int32_t next() {
    if (!pushed_back_ && cursor_ < end_) {
      char16_t c = *cursor_;
      if (c < 0x80 && (structural_mask[c >> 6] >> (c & 63) & 1)) {
        text_ = wchars(cursor_, 1);
        ++cursor_;
        return c;
      }
    }
    return next_token();
  }
  // The next call of next() answers `t` again (its text is kept).
  void push_back(int32_t t) { pushed_back_ = t; }

  // The text of the last token: a view into the source when it needed no
  // unescaping, else into the lexer's buffer. Valid until the next call.
  wchars token_text() const { return text_; }

  state save() const { return {cursor_, line_, pushed_back_}; }
  void restore(const state& s) {
    cursor_ = s.cursor;
    line_ = s.line;
    pushed_back_ = s.pushed_back;
  }

  // Line feeds from the start up to and including the cursor (0 on the
  // first line), and the cursor's distance from the start of its line.
  int32_t error_line() const;
  int32_t error_position() const;
  // Line feeds passed so far, counted from 1.
  int32_t line() const { return line_; }

 private:
  // , : [ ] { } as bits of two 64-bit words.
  static constexpr uint64_t structural_mask[2] = {1ull << ',' | 1ull << ':',
                                                  1ull << ('[' - 64) | 1ull << (']' - 64) | 1ull << ('{' - 64) |
                                                      1ull << ('}' - 64)};
  int32_t next_token();
  int32_t read_string(char16_t quote);
  int32_t read_parenthesized();
  int32_t read_number();
  int32_t read_escape(const char16_t*& p);
  void skip_space_and_comments();

  const char16_t* start_;
  const char16_t* end_;
  const char16_t* cursor_;
  int32_t line_ = 1;
  int32_t pushed_back_ = 0;
  wchars text_;
  array<char16_t> buffer_;
};

}  // namespace tool
