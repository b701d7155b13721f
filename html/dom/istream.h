#pragma once
// The character source of the markup parser: loaded bytes become UTF-16
// units. The encoding comes from a byte-order mark (or a later charset
// choice); CR LF folds to LF, lines are counted for diagnostics, included
// inputs stack on top of the current one, and every delivered unit can be
// kept as a debug copy.

#include <cstdint>
#include <memory>

#include "tool/array.h"
#include "tool/string.h"

namespace tool {

// An abstract source of characters; get_char answers 0 at the end.
template <typename Char>
class instream {
 public:
  virtual ~instream() = default;
  virtual Char get_char() = 0;
};

}  // namespace tool

namespace html {

class istream final : public tool::instream<char16_t> {
 public:
  // The code pages the stream tells apart; any other number goes through
  // the charset converters.
  static constexpr int32_t code_page_ansi = 0;  // also "none chosen yet"
  static constexpr int32_t code_page_utf8 = 65001;
  static constexpr int32_t code_page_utf16le = 65002;
  static constexpr int32_t code_page_utf16be = 65003;
  // Included inputs deeper than this are refused (a runaway include chain).
  static constexpr int32_t max_include_depth = 64;

  using decoder = uint32_t (*)(int32_t code_page, const uint8_t*& p, const uint8_t* end);

  // The bytes stay owned by the caller and must outlive the stream.
  istream(tool::bytes data, tool::string source_name, bool capture = false);
  ~istream() override;
  istream(const istream&) = delete;
  istream& operator=(const istream&) = delete;

  // The next UTF-16 unit, 0 at the end of every input. Inside a known run
  // of plain ASCII bytes each byte is the unit itself.
  char16_t get_char() override {
    if (pos_ < run_end_) {
      char16_t c = *pos_++;
      if (c == 10) ++line_;
      if (capture_) capture_buffer_.append(c);
      return c;
    }
    return next_char();
  }

  // Stacks `data` (copied) as the current input until it is used up; the
  // enclosing input then goes on at its own line. A URL that equals
  // `document_url` or any URL still on the stack is cyclic: an error
  // paragraph is read instead. False when the include depth is exhausted
  // (nothing is stacked).
  [[nodiscard]] bool push_include(tool::chars document_url, tool::chars url, tool::bytes data);
  int32_t include_depth() const { return depth_; }

  // While held, the end of the current input reads as the end of all
  // input: get_char answers 0 there and the input is not popped, so a
  // reader skipping markup cannot run on into the enclosing input. Released,
  // reading goes on into the enclosing input as usual.
  void hold_at_input_end(bool hold) { hold_ = hold; }

  // Chooses the charset by label while no code page is set (a byte-order
  // mark wins); "system" and unknown labels leave the ANSI code page.
  void set_charset(tool::chars label);
  // Switches the decoder unconditionally from the current position on.
  void set_code_page(int32_t code_page);
  int32_t code_page() const { return code_page_; }

  // Back to the first character of the outermost input: includes popped,
  // line 1, nothing pushed back, no hold, the debug copy kept.
  void rewind();

  const tool::string& url() const { return url_; }
  int32_t line() const { return line_; }
  const tool::ustring& captured() const { return capture_buffer_; }

 private:
  struct frame;
  char16_t next_char();
  char16_t raw_unit();  // decoded units, no line-end folding
  char16_t read_unit();
  bool pop_include();
  void detect_encoding();

  tool::string url_;
  int32_t code_page_ = code_page_ansi;
  const uint8_t* pos_ = nullptr;
  const uint8_t* end_ = nullptr;
  // The end of the run of bytes from pos_ on that are UTF-8 ASCII other
  // than 0 and CR; reset to pos_ whenever the input or its decoder changes.
  const uint8_t* run_end_ = nullptr;
  const uint8_t* start_ = nullptr;  // the whole outermost input
  const uint8_t* whole_end_ = nullptr;
  decoder decode_ = nullptr;
  int32_t line_ = 1;
  // Units given back: a low surrogate and a unit read after a CR may both
  // wait; the last pushed comes first.
  char16_t pushed_back_[2] = {0, 0};
  int32_t pushed_count_ = 0;
  std::unique_ptr<frame> includes_;
  int32_t depth_ = 0;
  bool hold_ = false;
  tool::ustring capture_buffer_;
  bool capture_ = false;
  tool::string outer_url_;
};

}  // namespace html
