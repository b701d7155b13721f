#pragma once
// The terminal's screen model: a grid of character cells with attributes,
// a cursor, tab stops and a byte-stream parser for a subset of the VT100 /
// ECMA-48 controls (C0 controls, ESC sequences, CSI sequences with up to 8
// parameters, SGR with the 8 basic colours). It knows nothing of elements
// or drawing and reports changes through one callback. Single-threaded.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace html::behavior {

class vt_screen {
 public:
  // Attribute word bits; colours are index + 1 (0 default).
  enum : uint32_t {
    ATTR_BOLD = 0x1,
    ATTR_DIM = 0x2,
    ATTR_UNDERLINE = 0x4,
    ATTR_BLINK = 0x8,
    ATTR_INVERSE = 0x10,
    ATTR_INVISIBLE = 0x20,
    ATTR_STRIKETHROUGH = 0x40,
    ATTR_FOREGROUND_SHIFT = 7,
    ATTR_BACKGROUND_SHIFT = 15,
    ATTR_COLOR_MASK = 0xFF,
    ATTR_ALL = 0x7FFFFF,
  };
  // Callback messages.
  enum message : int32_t { MSG_MOVED = 0, MSG_UPDATE = 1, MSG_ANSWER = 2, MSG_BELL = 3, MSG_CURSOR_VISIBLE = 4 };
  // `text` is the answer (2) or "t" / "f" (4), else null.
  using callback = void (*)(int32_t message, vt_screen* screen, const char* text, void* user);

  struct cell {
    uint32_t code_point = ' ';
    uint32_t attribute = 0;
    bool operator==(const cell&) const = default;
  };
  struct line {
    bool dirty = true;
    std::vector<cell> cells;  // columns + 1
  };

  static constexpr int32_t alternate_count = 31;
  // The bytes of the alternate-character table, in entry order.
  static const uint8_t alternate_bytes[alternate_count];

  // `alternates`: the 31 replacement characters of the alternate table
  // (copied); null passes bytes unchanged.
  vt_screen(const char32_t* alternates, callback cb, void* user);

  // False when either is 1 or less, or memory runs out: the screen is then
  // left as it was.
  [[nodiscard]] bool resize(uint32_t rows, uint32_t columns);
  // Processes the bytes (`length` 0: up to a zero byte) and reports.
  void write(const uint8_t* bytes, size_t length);
  void reset();

  uint32_t rows() const { return rows_; }
  uint32_t columns() const { return columns_; }
  uint32_t cursor_row() const { return cursor_row_; }
  uint32_t cursor_column() const { return cursor_col_; }
  uint32_t attribute() const { return attr_; }
  bool is_dirty() const { return dirty_; }
  bool is_tab_stop(uint32_t column) const { return column < columns_ && tabs_[column].code_point == '*'; }
  const line& row(uint32_t r) const { return lines_[r]; }
  const cell& at(uint32_t r, uint32_t c) const { return lines_[r].cells[c]; }
  // After a render: every line and the screen are clean.
  void clear_dirty();
  // Whether every cell of the row is a space with attribute 0.
  bool is_blank_row(uint32_t r) const;

 private:
  bool parse(uint8_t b);
  bool parse_escape(uint8_t b);
  bool parse_sequence(uint8_t b);
  void run_final(uint8_t b);
  void apply_sgr(uint32_t p);
  void push_parameter();
  void end_sequence();
  void reset_parser();
  void decode(uint8_t b);
  void print(uint32_t c);
  void delete_lines(uint32_t r, uint32_t n);
  void insert_lines(uint32_t r, uint32_t n);
  void blank(uint32_t r, uint32_t from, uint32_t to);
  void blank_line(line& l);
  void tab_forward();
  void report(int32_t message, const char* text);
  uint32_t count() const { return params_[0] ? params_[0] : 1; }

  uint32_t cursor_row_ = 0, cursor_col_ = 0;
  uint32_t saved_row_ = 0, saved_col_ = 0;
  uint32_t attr_ = 0, saved_attr_ = 0;
  bool dirty_ = false;
  bool alternate_ = false;
  uint32_t columns_ = 0;
  std::vector<line> lines_;
  std::vector<cell> tabs_;
  uint32_t rows_ = 0;
  callback callback_ = nullptr;
  void* user_ = nullptr;
  char32_t alternates_[alternate_count] = {};
  bool has_alternates_ = false;
  // UTF-8 decoder.
  uint32_t utf8_value_ = 0;
  int32_t utf8_length_ = 0;
  int32_t utf8_next_ = 0;
  // Parser.
  uint32_t params_[8] = {};
  uint32_t param_count_ = 0;
  uint32_t current_ = 0;
  int32_t state_ = 0;  // 0 ground, 1 after ESC, 2 control sequence
  bool ignore_ = false;
};

}  // namespace html::behavior
