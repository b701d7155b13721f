#pragma once

#include <cstdint>
#include <string>

#include "tool/array.h"
#include "tool/slice.h"
#include "tool/string.h"

namespace html {

// Token kinds of the CSS token stream. A single character stands for
// itself; composite tokens start at 256. Every CSS parser switches on these
// numbers, so they are part of the interface.
enum css_token : int {
  T_ERROR = -1,
  T_END = 0,
  T_SPACE = 32,  // a run of white space in a selector (descendant combinator)
  T_NAME = 256,
  T_HASH_NAME = 257,
  T_PSEUDO = 258,
  T_PSEUDO_ELEMENT = 259,
  T_CLASS_NAME = 260,
  T_AT_NAME = 261,
  T_STRING = 262,
  T_INTEGER = 263,
  T_DIMENSION = 264,
  T_REAL = 265,
  T_DURATION = 266,
  T_ANGLE = 267,
  T_RESOLUTION = 268,
  T_INCLUDES = 269,         // ~=
  T_MODULO_MATCH = 270,     // %=
  T_DASH_MATCH = 271,       // |=
  T_PREFIX_MATCH = 272,     // ^=
  T_SUFFIX_MATCH = 273,     // $=
  T_SUBSTRING_MATCH = 274,  // *=
  T_EQUALS = 275,           // ==
  T_URL = 276,
  T_PATH = 277,
  T_CALC = 278,
  T_FUNCTION = 279,
  T_COLOR = 280,
  T_SELECTOR_ARG = 281,
  T_LIBRARY_ARG = 282,
  T_IMPORTANT = 283,
  T_VARIABLE = 284,
  T_ATTRIBUTE = 286,
};

// The one tokenizer behind all CSS text: style sheets, style attributes,
// single values, media and supports conditions, selectors and the value
// grammar of every property. It reads UTF-16 text it does not own, counting
// lines for diagnostics. Four readers, one per syntactic level, share the
// position, the line counter and the token-text buffer, so a parser may
// switch level from token to token. Every reader stops at the end of the
// range or at an embedded NUL, and a T_ERROR always advances by at least
// one code unit, so a caller that skips tokens up to an end marker always
// terminates.
class css_scanner {
 public:
  // `text` stays owned by the caller and must outlive the scanner.
  css_scanner(const char16_t* text, int32_t length, tool::string source_url, int32_t first_line);

  // Selector level: names, #ids, .classes, :pseudos, attribute operators and
  // combinators. With `skip_white` white space and comments before the token
  // give no token; with `letters_only` names are runs of letters.
  int selector_token(bool skip_white, bool letters_only) {
    // A run of white space read as a token is skipped by a reader that
    // skips white space: only the same kind of reader may take it again.
    const replay_reader reader = letters_only ? replay_reader::selector_letters : replay_reader::selector;
    int kind = 0;
    if ((replay_kind_ != T_SPACE || replay_skip_white_ == skip_white) && replay(reader, kind)) return kind;
    return read_selector_token_kept(skip_white, letters_only);
  }
  // Declaration level: property names, var(name), attr(name), --variables.
  int declaration_token() {
    int kind = 0;
    if (replay(replay_reader::declaration, kind)) return kind;
    // The punctuation between declarations, right here or after one
    // space, is taken without the full reader; the state is the same.
    const char16_t* p = pos_;
    if (p < end_ && *p == u' ') ++p;
    if (p < end_ && (*p == u':' || *p == u';' || *p == u'}')) {
      kind = *p;
      pos_ = p;
      begin_token();
      ++pos_;
      keep_for_replay(replay_reader::declaration, kind);
      return kind;
    }
    return read_declaration_token_kept();
  }
  // Value level: numbers with units, colours, strings, functions, url(),
  // calc(), !important.
  int value_token() {
    int kind = 0;
    return replay(replay_reader::value, kind) ? kind : read_value_token_kept();
  }
  // A name of the selector grammar that may also hold "@": T_NAME or T_ERROR.
  int selector_name_token();

  // The text of the last composite token. It may point into the sheet's
  // text (no NUL behind it): read only its length. Valid until the next
  // token is read.
  tool::wchars token_text() const {
    if (span_) return tool::wchars(span_, span_length_);
    return text_.empty() ? tool::wchars() : tool::wchars(text_.data(), int32_t(text_.size()));
  }

  // Whether the last token's text is a span of the sheet's text, which
  // stays valid after further tokens are read (decoded text does not).
  bool token_text_in_source() const { return span_ != nullptr; }

  // The number of the last number token when it is a plain integer (an
  // optional sign and at most nine digits, no point or exponent), read as
  // the token was scanned so that value readers need not parse it again;
  // `length` is its length in the token text, the unit follows. False
  // after any other token.
  bool token_integer(int32_t& value, int32_t& length) const {
    if (!integer_known_) return false;
    value = integer_value_;
    length = integer_length_;
    return true;
  }

  // Steps back to the start of the last token, restoring the line counter,
  // so that any reader reads the token again.
  void push_back() {
    // The saved line is exact even when the token held line feeds that were
    // not counted (inside strings and raw function arguments).
    pos_ = token_start_;
    line_ = token_line_;
  }
  void unget_token() { push_back(); }

  // Skips white space (counting line feeds); returns the next code unit,
  // 0 at the end.
  char16_t skip_space() {
    // Most calls stand before a visible ASCII character.
    if (pos_ < end_ && *pos_ > u' ' && *pos_ < 0x80) return *pos_;
    // Then a single space between tokens.
    if (end_ - pos_ >= 2 && *pos_ == u' ' && pos_[1] > u' ' && pos_[1] < 0x80) return *++pos_;
    return skip_space_run();
  }
  // Returns the text up to the first code unit of `stops` and leaves the
  // position after that code unit. When none follows, the position goes to
  // the end and the result is empty.
  tool::wchars scan_until(tool::wchars stops);

  const tool::string& source_url() const { return source_url_; }
  int32_t line() const { return line_; }
  const char16_t* position() const { return pos_; }
  const char16_t* text_end() const { return end_; }
  bool at_end() const { return peek() == 0; }

 private:
  // The reader that read the last token, when reading it again from its
  // start would give the same token: parsers step back to let another
  // routine take a token, and that routine then gets it without a rescan.
  enum class replay_reader : uint8_t { none, value, declaration, selector, selector_letters };
  enum class name_form { general, general_dotted, general_at, declaration, plain, letters };
  enum class escape_result { none, decoded, single_hex_digit };

  char16_t peek(int ahead = 0) const { return ahead < end_ - pos_ ? pos_[ahead] : char16_t(0); }
  char16_t take();  // consumes one code unit, counting a line feed
  char16_t skip_space_run();
  void begin_token() {
    token_start_ = pos_;
    token_line_ = line_;
    replay_reader_ = replay_reader::none;
    integer_known_ = false;
    clear_text();
  }
  void clear_text() {
    span_ = nullptr;
    text_.clear();
  }
  void append_text(char16_t c);
  void append_run(const char16_t* from);  // [from, position)

  bool skip_comment();  // at "/" followed by "/" or "*"; false when unterminated
  bool starts_comment() const;
  void skip_white_and_comments();

  escape_result read_escape(char16_t& out, bool in_string);
  bool read_name(name_form form);
  bool read_escaped_name(name_form form);  // read_name's general path
  int read_string();
  int read_number();
  int read_color();
  int read_function_argument();  // after "name("; the token text holds the name
  bool read_raw_until_close(bool balanced);
  int read_selector_token(bool skip_white, bool letters_only);
  int read_declaration_token();
  int read_value_token();
  // The readers above, keeping their token for a replay.
  int read_selector_token_kept(bool skip_white, bool letters_only);
  int read_declaration_token_kept();
  int read_value_token_kept();
  // The last token again when `reader` read it and the position is back at
  // its start (its text is still in the buffer); false otherwise.
  bool replay(replay_reader reader, int& kind) {
    if (replay_reader_ != reader || pos_ != token_start_ || line_ != token_line_) return false;
    pos_ = replay_end_;
    line_ = replay_line_;
    kind = replay_kind_;
    return true;
  }
  void keep_for_replay(replay_reader reader, int kind) {
    // A "/" may stand for an unterminated comment or a second comment in a
    // row, which a new read from the token start would skip: never replayed.
    if (kind == u'/') return;
    replay_reader_ = reader;
    replay_kind_ = kind;
    replay_end_ = pos_;
    replay_line_ = line_;
  }

  tool::string source_url_;
  int32_t line_;
  const char16_t* end_;
  const char16_t* pos_;
  const char16_t* token_start_;
  int32_t token_line_;  // the line counter at the token start
  // The token's text: a span of the source while it needs no decoding (no
  // escape), else a copy in text_, reused for every token (clearing keeps
  // the room).
  const char16_t* span_ = nullptr;
  int32_t span_length_ = 0;
  std::u16string text_;
  // Moves a source span into text_ before text is decoded or edited.
  void take_span();
  // The plain integer of the last number token (see token_integer).
  bool integer_known_ = false;
  int32_t integer_value_ = 0;
  int32_t integer_length_ = 0;
  replay_reader replay_reader_ = replay_reader::none;
  bool replay_skip_white_ = false;
  int replay_kind_ = 0;
  const char16_t* replay_end_ = nullptr;
  int32_t replay_line_ = 0;
};

}  // namespace html
