/*
 * Interprets a stream of terminal bytes into a grid of cells, each with a code point and an
 * attribute word. Every byte goes first to parse, which consumes control bytes and escape
 * sequences; what it refuses is text, decoded as UTF-8 or looked up in the alternate table, and
 * stored by print at the cursor. Parser and decoder state lives in members, so a sequence or
 * character may be split across writes. Changes set dirty flags on the row and the screen, and the
 * owner hears of them through the callback, then calls clear_dirty once it has copied the rows.
 */
#include "html/behavior/terminal/vt_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace html::behavior {

// Paired by position with the alternates given to the constructor, so both tables have to keep the
// same order and length.
const uint8_t vt_screen::alternate_bytes[alternate_count] = {
    0x10, 0x11, 0x18, 0x19, 0xDB, 0x04, 0xB1, 0xF8, 0xF1, 0xB0, 0xD9, 0xBF, 0xDA, 0xC0, 0xC5, 0x7E,
    0xC4, 0xC4, 0xC4, 0x5F, 0xC3, 0xB4, 0xC1, 0xC2, 0xB3, 0xF3, 0xF2, 0xE3, 0xD8, 0x9C, 0xFE};

vt_screen::vt_screen(const char32_t* alternates, callback cb, void* user) : callback_(cb), user_(user) {
  // The table is copied, so the caller's array need not outlive the constructor, but it has to
  // hold alternate_count entries. With null, alternate mode prints the bytes unchanged.
  if (alternates) {
    std::copy(alternates, alternates + alternate_count, alternates_);
    has_alternates_ = true;
  }
}

void vt_screen::report(int32_t message, const char* text) {
  if (callback_) callback_(message, this, text, user_);
}

// ---- geometry ----

bool vt_screen::resize(uint32_t rows, uint32_t columns) {
  if (rows <= 1 || columns <= 1) return false;
  // Built aside and swapped in, so that running out of memory leaves the
  // old screen whole.
  std::vector<line> lines;
  std::vector<cell> tabs;
  try {
    lines.resize(rows);
    for (uint32_t r = 0; r < rows; ++r) {
      line& l = lines[r];
      // Each row has one spare cell beyond the last column, which is why the copy below takes
      // old.size() - 1 cells. Rows and columns that fit keep their content from the top left.
      l.cells.assign(size_t(columns) + 1, cell());
      if (r < rows_) {
        const std::vector<cell>& old = lines_[r].cells;
        std::copy(old.begin(), old.begin() + std::min<size_t>(old.size() - 1, columns), l.cells.begin());
      }
    }
    tabs.assign(size_t(columns) + 1, cell());
  } catch (const std::bad_alloc&) {
    return false;
  }
  lines_.swap(lines);
  tabs_.swap(tabs);
  rows_ = rows;
  columns_ = columns;
  // A '*' marks a tab stop: columns 0, 8, 16 and so on, plus the last one. Stops set by ESC H are
  // lost here.
  for (uint32_t c = 0; c < columns; c += 8) tabs_[c].code_point = '*';
  tabs_[columns - 1].code_point = '*';
  // Has to follow the new rows_ and columns_, because it clamps the cursor to them. It also
  // abandons a half-read sequence.
  end_sequence();
  dirty_ = true;
  report(MSG_UPDATE, nullptr);
  report(MSG_MOVED, nullptr);
  return true;
}

void vt_screen::blank_line(line& l) {
  std::fill(l.cells.begin(), l.cells.end(), cell());
  l.dirty = true;
}

// Clears the half-open range from `from` up to `to`, clipped to the row. Cells become default
// cells and do not take on the current attribute.
void vt_screen::blank(uint32_t r, uint32_t from, uint32_t to) {
  if (r >= rows_) return;
  to = std::min(to, columns_);
  if (from >= to) return;
  line& l = lines_[r];
  std::fill(l.cells.begin() + from, l.cells.begin() + to, cell());
  l.dirty = true;
  dirty_ = true;
}

// Moves the rows below up and blanks the bottom: on 24 rows, r = 5 and n = 2 bring rows 7 to 23 to
// 5 to 21 and leave 22 and 23 blank. All rows from r on are marked dirty, as their content has
// shifted.
void vt_screen::delete_lines(uint32_t r, uint32_t n) {
  if (r >= rows_) return;
  n = std::min(n, rows_ - r - 1);
  if (n == 0) return;
  // The removed buffers come back blank at the bottom.
  std::rotate(lines_.begin() + r, lines_.begin() + r + n, lines_.end());
  for (uint32_t i = rows_ - n; i < rows_; ++i) blank_line(lines_[i]);
  for (uint32_t i = r; i < rows_; ++i) lines_[i].dirty = true;
  dirty_ = true;
}

void vt_screen::insert_lines(uint32_t r, uint32_t n) {
  if (r >= rows_) return;
  n = std::min(n, rows_ - r - 1);
  if (n == 0) return;
  std::rotate(lines_.begin() + r, lines_.end() - n, lines_.end());
  for (uint32_t i = r; i < r + n; ++i) blank_line(lines_[i]);
  for (uint32_t i = r; i < rows_; ++i) lines_[i].dirty = true;
  dirty_ = true;
}

void vt_screen::clear_dirty() {
  for (line& l : lines_) l.dirty = false;
  dirty_ = false;
}

// A space that carries an attribute, such as a background colour, counts as content. The caller
// has to pass a row inside the grid.
bool vt_screen::is_blank_row(uint32_t r) const {
  const std::vector<cell>& cells = lines_[r].cells;
  for (uint32_t c = 0; c < columns_; ++c)
    if (cells[c].code_point != ' ' || (cells[c].attribute & ATTR_ALL) != 0) return false;
  return true;
}

void vt_screen::tab_forward() {
  if (columns_ == 0) return;
  // Starts one past the cursor, so that a tab pressed on a stop moves on: from column 8 it goes to
  // 16. With no stop ahead it ends at the last column.
  uint32_t c = cursor_col_ + 1;
  while (c < columns_ - 1 && tabs_[c].code_point != '*') ++c;
  cursor_col_ = std::min(c, columns_ - 1);
}

// ---- writing ----

void vt_screen::write(const uint8_t* bytes, size_t length) {
  if (!bytes || rows_ == 0) return;
  // A zero length means the bytes end in a zero byte.
  if (length == 0) length = std::strlen(reinterpret_cast<const char*>(bytes));
  const uint32_t row_before = cursor_row_, col_before = cursor_col_;
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    // Parsing comes first in both modes, so that escape sequences still work, and can switch the
    // mode back, while the alternate table is active.
    if (parse(b)) continue;
    if (alternate_) {
      uint32_t c = b;
      // The first match wins where a byte is listed more than once. A byte not in the table prints
      // as its own value.
      for (int32_t k = 0; k < alternate_count; ++k)
        if (alternate_bytes[k] == b) {
          if (has_alternates_) c = alternates_[k];
          break;
        }
      print(c);
    } else {
      decode(b);
    }
  }
  // Reported once per call, however many bytes changed the grid. The flag stays set until
  // clear_dirty, so a later write reports again even if it changes nothing.
  if (dirty_) report(MSG_UPDATE, nullptr);
  if (cursor_row_ != row_before || cursor_col_ != col_before) report(MSG_MOVED, nullptr);
}

void vt_screen::decode(uint8_t b) {
  if (utf8_length_ == 0) {
    if (b < 0x80) return print(b);
    if ((b & 0xE0) == 0xC0) utf8_length_ = 2, utf8_value_ = uint32_t(b & 0x1F) << 6;
    else if ((b & 0xF0) == 0xE0) utf8_length_ = 3, utf8_value_ = uint32_t(b & 0x0F) << 12;
    else if ((b & 0xF8) == 0xF0) utf8_length_ = 4, utf8_value_ = uint32_t(b & 0x07) << 18;
    else return print(0xFFFE);  // a stray continuation byte or 0xF8-0xFF
    utf8_next_ = 1;
    return;
  }
  if ((b & 0xC0) != 0x80) {
    utf8_length_ = 0;
    return print(0xFFFE);
  }
  // Each continuation byte fills the next lower six bits: E2 82 AC starts as 0x2000, adds 0x80 and
  // then 0x2C, and prints U+20AC.
  utf8_value_ |= uint32_t(b & 0x3F) << (6 * (utf8_length_ - 1 - utf8_next_));
  if (++utf8_next_ < utf8_length_) return;
  utf8_length_ = 0;
  print(utf8_value_);
}

void vt_screen::print(uint32_t c) {
  if (cursor_row_ >= rows_ || cursor_col_ >= columns_) return;
  line& l = lines_[cursor_row_];
  l.cells[cursor_col_] = cell{c, attr_};
  l.dirty = true;
  dirty_ = true;
  if (cursor_col_ + 1 < columns_) {
    ++cursor_col_;
    return;
  }
  // The wrap happens as soon as the last column is filled, so the cursor always stays on a real
  // cell. At row 23, column 79 of a 24 by 80 grid the content scrolls up one row and the cursor
  // ends at row 23, column 0.
  cursor_col_ = 0;
  if (++cursor_row_ >= rows_) {
    cursor_row_ = rows_ - 1;
    delete_lines(0, 1);
  }
}

// ---- parsing ----

void vt_screen::reset_parser() {
  std::fill(std::begin(params_), std::end(params_), 0u);
  param_count_ = 0;
  current_ = 0;
  state_ = 0;
  ignore_ = false;
}

void vt_screen::push_parameter() {
  // Parameters after the eighth are dropped, but current_ is still cleared for the next one.
  if (param_count_ < 8) params_[param_count_++] = current_;
  current_ = 0;
}

void vt_screen::end_sequence() {
  // Cursor commands may set positions outside the grid and rely on this clamp: on 24 by 80,
  // ESC[999;999H ends at row 23, column 79. The same holds for a saved position restored after the
  // grid has shrunk.
  if (rows_) cursor_row_ = std::min(cursor_row_, rows_ - 1);
  if (columns_) cursor_col_ = std::min(cursor_col_, columns_ - 1);
  reset_parser();
}

// Returns true when the byte was consumed and false when it is text. state_ is 0 for plain text, 1
// after ESC and 2 inside a sequence waiting for its final letter.
bool vt_screen::parse(uint8_t b) {
  if (state_ == 1 && parse_escape(b)) return true;
  if (state_ == 2 && parse_sequence(b)) return true;
  // A byte that does not belong to the sequence ends it; C0 controls then
  // act as in the ground state, anything else is text.
  if (state_ != 0) reset_parser();
  switch (b) {
    case 0x07: report(MSG_BELL, nullptr); break;
    case 0x08:
      if (cursor_col_ > 0) --cursor_col_;
      break;
    case 0x09: tab_forward(); break;
    case 0x0A:
      // Only the row changes, the column stays; on the last row the content scrolls up instead.
      if (cursor_row_ + 1 < rows_) ++cursor_row_;
      else delete_lines(0, 1);
      break;
    case 0x0D: cursor_col_ = 0; break;
    case 0x1B:
      push_parameter();
      end_sequence();
      state_ = 1;
      return true;
    default: return false;
  }
  push_parameter();
  end_sequence();
  return true;
}

bool vt_screen::parse_escape(uint8_t b) {
  switch (b) {
    case 0x1B: return true;
    case 'H':
      if (cursor_col_ < columns_) tabs_[cursor_col_].code_point = '*';
      break;
    case '7':
      saved_row_ = cursor_row_, saved_col_ = cursor_col_, saved_attr_ = attr_;
      break;
    case '8':
      cursor_row_ = saved_row_, cursor_col_ = saved_col_, attr_ = saved_attr_;
      break;
    case '+': case '*': case '(': case ')':
      // Reads the sequence to its final letter without running it, so that the B of ESC ( B does
      // not move the cursor down.
      ignore_ = true;
      state_ = 2;
      return true;
    case 'c':
      reset();
      return true;
    case '[': state_ = 2; return true;
    default: return false;
  }
  end_sequence();
  return true;
}

bool vt_screen::parse_sequence(uint8_t b) {
  if (b == 0x1B) {
    state_ = 1;
    return true;
  }
  if (b >= '0' && b <= '9') {
    current_ = current_ * 10u + uint32_t(b - '0');  // wraps modulo 2^32
    return true;
  }
  if (b == ';') {
    push_parameter();
    return true;
  }
  // The mark is skipped and not remembered, so ESC[?25h and ESC[25h do the same.
  if (b == '?') return true;
  // strchr also finds the terminating zero of the string, hence the separate test for a zero byte.
  if (!std::strchr("ABCDEFGdHfIZJKLMPS@TXbcghlimnsu", b) || b == 0) return false;
  // The final letter closes the last parameter, so ESC[m has one parameter, 0, which resets the
  // attributes.
  push_parameter();
  if (!ignore_) run_final(b);
  end_sequence();
  return true;
}

void vt_screen::run_final(uint8_t b) {
  const uint32_t n = count();
  const uint32_t last_row = rows_ - 1, last_col = columns_ - 1;
  const uint32_t p0 = params_[0], p1 = params_[1];
  switch (b) {
    case 'A': cursor_row_ = cursor_row_ > n ? cursor_row_ - n : 0; break;
    // Added in 64 bits, since a huge n would wrap: row 5 plus 4294967295 would give row 4 in 32
    // bits.
    case 'B': cursor_row_ = uint32_t(std::min<uint64_t>(uint64_t(cursor_row_) + n, last_row)); break;
    case 'C': cursor_col_ = uint32_t(std::min<uint64_t>(uint64_t(cursor_col_) + n, last_col)); break;
    case 'D': cursor_col_ = cursor_col_ > n ? cursor_col_ - n : 0; break;
    case 'E':
      cursor_col_ = 0;
      cursor_row_ = uint32_t(std::min<uint64_t>(uint64_t(cursor_row_) + n, last_row));
      break;
    case 'F':
      cursor_col_ = 0;
      cursor_row_ = cursor_row_ > n ? cursor_row_ - n : 0;
      break;
    case 'G': cursor_col_ = std::min(p0 ? p0 - 1 : 0, last_col); break;
    case 'd': cursor_row_ = std::min(p0 ? p0 - 1 : 0, last_row); break;
    case 'H': case 'f':
      // Positions in sequences count from 1, and 0 or a missing value means the first;
      // end_sequence clamps the upper end.
      cursor_row_ = p0 ? p0 - 1 : 0;
      cursor_col_ = p1 ? p1 - 1 : 0;
      break;
    case 'I': tab_forward(); break;
    case 'Z': {
      uint32_t c = cursor_col_ ? cursor_col_ - 1 : 0;
      while (c > 0 && tabs_[c].code_point != '*') --c;
      cursor_col_ = c;
      break;
    }
    case 'J':
      if (p0 == 0) {
        blank(cursor_row_, cursor_col_, columns_);
        for (uint32_t r = cursor_row_ + 1; r < rows_; ++r) blank(r, 0, columns_);
      } else if (p0 == 1) {
        for (uint32_t r = 0; r < cursor_row_; ++r) blank(r, 0, columns_);
        blank(cursor_row_, 0, cursor_col_ + 1);
      } else if (p0 == 2) {
        for (uint32_t r = 0; r < rows_; ++r) blank(r, 0, columns_);
      }
      break;
    case 'K':
      if (p0 == 0) blank(cursor_row_, cursor_col_, columns_);
      else if (p0 == 1) blank(cursor_row_, 0, cursor_col_ + 1);  // through the cursor cell
      else if (p0 == 2) blank(cursor_row_, 0, columns_);
      break;
    case 'L': insert_lines(cursor_row_, n); break;
    case 'M': delete_lines(cursor_row_, n); break;
    case 'P': {
      // With 80 columns, the cursor at 70 and n = 3, cells 73 to 79 move to 70 to 76, and 77 to 79
      // are blanked.
      const uint32_t k = std::min(n, columns_ - cursor_col_);
      std::vector<cell>& cells = lines_[cursor_row_].cells;
      std::copy(cells.begin() + cursor_col_ + k, cells.begin() + columns_, cells.begin() + cursor_col_);
      lines_[cursor_row_].dirty = dirty_ = true;
      blank(cursor_row_, columns_ - k, columns_);
      break;
    }
    case '@': {
      // With 80 columns, the cursor at 10 and n = 3, cells 10 to 75 move to 13 to 78, cell 79
      // stays, and 10 to 12 are blanked.
      const uint32_t k = std::min(n, columns_ - cursor_col_ - 1);
      if (k == 0) break;
      std::vector<cell>& cells = lines_[cursor_row_].cells;
      // The last column keeps its cell.
      std::copy_backward(cells.begin() + cursor_col_, cells.begin() + (columns_ - k - 1),
                         cells.begin() + (columns_ - 1));
      blank(cursor_row_, cursor_col_, cursor_col_ + k);
      break;
    }
    case 'S': delete_lines(0, n); break;
    case 'T': insert_lines(0, n); break;
    case 'X': blank(cursor_row_, cursor_col_, uint32_t(std::min<uint64_t>(uint64_t(cursor_col_) + n, columns_))); break;
    case 'b': {
      if (cursor_col_ == 0) break;
      const uint32_t c = lines_[cursor_row_].cells[cursor_col_ - 1].code_point;
      // Past a whole screen the outcome repeats every screen: drop those.
      const uint64_t screen = uint64_t(rows_) * columns_;
      uint64_t k = n;
      // On 24 by 80 a screen is 1920 cells, so a count of 5000 becomes 1920 + 3080 % 1920 = 3080
      // and the loop stays below two screens.
      if (k > screen) k = screen + (k - screen) % screen;
      for (uint64_t i = 0; i < k; ++i) print(c);
      break;
    }
    case 'c': report(MSG_ANSWER, "\033[?6c"); break;
    case 'g':
      if (p0 == 3)
        for (cell& t : tabs_) t.code_point = ' ';
      break;
    case 'h': case 'l':
      if (p0 == 25) report(MSG_CURSOR_VISIBLE, b == 'h' ? "t" : "f");
      break;
    case 'm':
      for (uint32_t i = 0; i < param_count_; ++i) apply_sgr(params_[i]);
      break;
    case 'n':
      if (p0 == 6) {
        char answer[48];
        std::snprintf(answer, sizeof answer, "\033[%zd;%zdR", size_t(cursor_row_) + 1, size_t(cursor_col_) + 1);
        report(MSG_ANSWER, answer);
      }
      break;
    case 's': saved_row_ = cursor_row_, saved_col_ = cursor_col_, saved_attr_ = attr_; break;
    case 'u': cursor_row_ = saved_row_, cursor_col_ = saved_col_, attr_ = saved_attr_; break;
    default: break;  // 'i'
  }
}

void vt_screen::apply_sgr(uint32_t p) {
  // Indexed by the code that sets the attribute; codes 23 to 29 clear the entry 20 below, so 24
  // clears underline. Code 22 is handled apart and clears bold. Colours are stored plus 1 so that
  // 0 can mean none: 31 stores 2.
  static const uint32_t set_bits[10] = {0, ATTR_BOLD, ATTR_DIM, 0, ATTR_UNDERLINE, ATTR_BLINK, 0,
                                        ATTR_INVERSE, ATTR_INVISIBLE, ATTR_STRIKETHROUGH};
  if (p == 0) attr_ = 0;
  else if (p < 10) attr_ |= set_bits[p];
  else if (p == 10) alternate_ = false;
  else if (p == 11) alternate_ = true;
  else if (p >= 22 && p <= 29) attr_ &= ~(p == 22 ? uint32_t(ATTR_BOLD) : set_bits[p - 20]);
  else if (p >= 30 && p <= 37)
    attr_ = (attr_ & ~(ATTR_COLOR_MASK << ATTR_FOREGROUND_SHIFT)) | (p - 30 + 1) << ATTR_FOREGROUND_SHIFT;
  else if (p == 39) attr_ &= ~(ATTR_COLOR_MASK << ATTR_FOREGROUND_SHIFT);
  else if (p >= 40 && p <= 47)
    attr_ = (attr_ & ~(ATTR_COLOR_MASK << ATTR_BACKGROUND_SHIFT)) | (p - 40 + 1) << ATTR_BACKGROUND_SHIFT;
  else if (p == 49) attr_ &= ~(ATTR_COLOR_MASK << ATTR_BACKGROUND_SHIFT);
}

// Keeps the grid size and the tab stops, and clears content, cursor, saved cursor, attributes and
// any half-read sequence or character. It sends its own messages because it can also be called
// outside write, as the script's "clear" does.
void vt_screen::reset() {
  alternate_ = false;
  cursor_row_ = cursor_col_ = saved_row_ = saved_col_ = 0;
  reset_parser();
  attr_ = saved_attr_ = 0;
  utf8_length_ = 0;
  for (line& l : lines_) blank_line(l);
  dirty_ = true;
  report(MSG_CURSOR_VISIBLE, "t");
  report(MSG_UPDATE, nullptr);
  report(MSG_MOVED, nullptr);
}

}  // namespace html::behavior
