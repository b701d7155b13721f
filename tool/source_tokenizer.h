#pragma once
// The scanning core of the script "Tokenizer" class: classifies program text
// into a few token kinds for syntax colouring and analysis. It never
// interprets values and never fails: unterminated strings and comments end at
// the end of the text.

#include <cstdint>
#include <functional>

#include "tool/array.h"

namespace tool {

class source_tokenizer {
 public:
  enum token : int {
    token_end = 0,
    token_number = 256,
    token_number_unit = 257,  // a number followed by letters ("12px")
    token_string = 259,       // closed by its quotation mark or by the end
    token_name = 260,
    token_comment = 261,
    token_operator = 262,     // a run of % & * + - . / : ; = ? [ ] ^ { }
    token_open_paren = 263,
    token_close_paren = 264,
    token_string_cut = 265,   // a string cut by a line feed
    token_ffff = 266,         // the character U+FFFF
    // any other character is a token whose code is the character
  };

  // The character stream: the next 16-bit character, 0 at the end.
  class source {
   public:
    virtual ~source() = default;
    virtual char16_t read() = 0;
  };

  // `hyphen_names` lets '-' continue every name, not only those beginning with '#'.
  source_tokenizer(source& input, bool hyphen_names) : input_(input), hyphen_names_(hyphen_names) {}

  // Token position hooks, called with the offset from the stream's read
  // position to the token's edge: the start hook when a token begins (-1:
  // its first character was read), the end hook when it is complete (-1
  // when one character was read ahead, else 0).
  using position_callback = std::function<void(int offset)>;
  void set_token_start_callback(position_callback callback) { on_token_start_ = std::move(callback); }
  void set_token_end_callback(position_callback callback) { on_token_end_ = std::move(callback); }

  // The code of the next token; its text is in text(). U+FFFF (a stream's
  // terminator mark) also ends strings and comments, unread, so a stream
  // that keeps answering it cannot hold a scan forever.
  int next_token();
  slice<char16_t> text() const { return text_.as_slice(); }

  // Reading: the pushed-back character first, else the stream's next one.
  char16_t get();
  void push_back(char16_t c) { pushed_back_ = c; }

 private:
  int scan_token();
  int scan_string(char16_t quote);
  int scan_comment(bool line);
  int scan_operator_run();
  int scan_number(char16_t first);
  int scan_name();

  source& input_;
  array<char16_t> text_;
  char16_t pushed_back_ = 0;
  bool hyphen_names_;
  position_callback on_token_start_;
  position_callback on_token_end_;
};

}  // namespace tool
