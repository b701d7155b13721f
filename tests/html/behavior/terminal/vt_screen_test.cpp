/*
 * Feeds raw bytes and escape sequences to vt_screen and checks the cursor, the cells, their
 * attributes and the messages it sends, with no page or view involved. screen_fixture owns a small
 * screen, 5 by 10 unless told otherwise, and collects its messages as strings. The table tests
 * give each case a fresh fixture, so no attribute or cursor position carries over between cases.
 */
#include "html/behavior/terminal/vt_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using html::behavior::vt_screen;

// A screen that records its messages.
struct screen_fixture {
  std::vector<std::string> messages;
  // The screen keeps this fixture's address for its callback, so a fixture must stay where it was
  // built. The messages vector is declared first and therefore exists before the screen does.
  vt_screen screen{nullptr, &screen_fixture::on_message, this};

  // The first resize marks cells and may send messages; both are dropped so that a test sees its
  // own effects alone.
  explicit screen_fixture(uint32_t rows = 5, uint32_t columns = 10) {
    EXPECT_TRUE(screen.resize(rows, columns));
    screen.clear_dirty();
    messages.clear();
  }
  static void on_message(int32_t message, vt_screen*, const char* text, void* user) {
    // Gives "3" for a message without text and "4:t" for one with text.
    static_cast<screen_fixture*>(user)->messages.push_back(std::to_string(message) + (text ? std::string(":") + text : ""));
  }
  void write(const std::string& bytes) {
    screen.write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::string row(uint32_t r) const {
    std::string out;
    for (uint32_t c = 0; c < screen.columns(); ++c) {
      const uint32_t cp = screen.at(r, c).code_point;
      // Code points from 0x80 up show as '?', so tests of decoded text read the cell itself.
      out += cp < 0x80 ? char(cp) : '?';
    }
    return out;
  }
  std::string cursor() const {
    return std::to_string(screen.cursor_row()) + "," + std::to_string(screen.cursor_column());
  }
};

}  // namespace

TEST(vt_screen, cursor_movement) {
  struct move_case { const char* name; std::string before, bytes; const char* cursor; };
  // Escape positions count from 1 and the expected cursor from 0: "2;5H" gives "1,4", and the
  // limits are row 4 and column 9. 4294967298 is 2^32 + 2, so it acts as column 2, index 1. The
  // literals are split before 7 and 8 because a hex escape would swallow those digits.
  const move_case cases[] = {
      {"up stops at row 0", "\x1b[3;1H", "\x1b[5A", "0,0"},
      {"left stops at column 0", "\x1b[1;5H", "\x1b[999D", "0,0"},
      {"absolute position", "", "\x1b[2;5H", "1,4"},
      {"home", "\x1b[3;3H", "\x1b[H", "0,0"},
      {"position clamps", "", "\x1b[99;99H", "4,9"},
      {"down and right clamp", "", "\x1b[9B\x1b[9C", "4,9"},
      {"next and previous line", "\x1b[2;4H", "\x1b[2E", "3,0"},
      {"column and row", "", "\x1b[7G\x1b[3d", "2,6"},
      {"LF keeps the column", "ab", "\n", "1,2"},
      {"CR and BS", "abc", "\b\r", "0,0"},
      {"tabs stop every 8 and at the end", "a", "\t\t\t", "0,9"},
      {"backward tab", "\x1b[1;10H", "\x1b[Z", "0,8"},
      {"full row wraps", "", "0123456789", "1,0"},
      {"save and restore", "\x1b[2;2H\x1b" "7\x1b[H", "\x1b" "8", "1,1"},
      {"parameters wrap modulo 2^32", "", "\x1b[4294967298G", "0,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen_fixture f;
    f.write(c.before);
    f.write(c.bytes);
    EXPECT_EQ(f.cursor(), c.cursor);
  }
}

TEST(vt_screen, attributes) {
  struct sgr_case { const char* name; std::string bytes; uint32_t attribute; };
  // A colour is stored as its index plus one, with 0 for the default: 31 puts 2 at bit 7 and 44
  // puts 5 at bit 15. Parameters apply from left to right, so the 1 in "22;1" wins. In "38;5;200"
  // the 38 and 200 are ignored and the 5 means blink. Eight parameters are kept, so the 0 in
  // eighth place resets and the 31 is lost.
  const sgr_case cases[] = {
      {"colours", "\x1b[31;44mX", (2u << 7) | (5u << 15)},
      {"reset", "\x1b[1;31m\x1b[0mX", 0},
      {"22 after 1 leaves bold", "\x1b[22;1mX", vt_screen::ATTR_BOLD},
      {"22 clears bold", "\x1b[1;2m\x1b[22mX", vt_screen::ATTR_DIM},
      {"ignored numbers", "\x1b[38;5;200mX", vt_screen::ATTR_BLINK},
      {"ninth parameter dropped", "\x1b[1;2;4;5;7;8;9;0;31mX", 0},
      {"default colours", "\x1b[32;42m\x1b[39;49mX", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen_fixture f;
    f.write(c.bytes);
    EXPECT_EQ(f.screen.at(0, 0).attribute, c.attribute);
    EXPECT_EQ(f.row(0), "X         ");
  }
}

TEST(vt_screen, text_decoding) {
  screen_fixture f;
  f.write("\xF0\x9F\x98\x80");
  EXPECT_EQ(f.screen.at(0, 0).code_point, 0x1F600u);
  // The lone 0x80 fills cell 1 and a fills cell 2. 0xC3 opens a two-byte sequence, so the b after
  // it is used up and the pair becomes one 0xFFFE in cell 3. The last three bytes make the euro
  // sign.
  f.write("\x80" "a\xC3" "b\xE2\x82\xAC");
  EXPECT_EQ(f.screen.at(0, 1).code_point, 0xFFFEu);  // stray continuation
  EXPECT_EQ(f.screen.at(0, 2).code_point, uint32_t('a'));
  EXPECT_EQ(f.screen.at(0, 3).code_point, 0xFFFEu);  // 'b' inside a sequence
  EXPECT_EQ(f.screen.at(0, 4).code_point, 0x20ACu);
  // A sequence split across writes.
  f.write("\xE2\x82");
  f.write("\xAC");
  EXPECT_EQ(f.screen.at(0, 5).code_point, 0x20ACu);
  // Designations have no effect; unknown finals print.
  screen_fixture g;
  // ESC ( 0 disappears whole, whereas ESC [ 2 r loses its start and prints the r, which gives
  // "abrz".
  g.write("\x1b(0ab\x1b[2rz");
  EXPECT_EQ(g.row(0), "abrz      ");
  // Alternate characters through the table.
  const char32_t table[31] = {U'\u2192'};
  vt_screen alt(table, nullptr, nullptr);
  ASSERT_TRUE(alt.resize(2, 4));
  // Attribute 11 turns the table on, and byte 0x10 then picks entry 0, the arrow; q still prints
  // as itself.
  const uint8_t bytes[] = {0x1b, '[', '1', '1', 'm', 0x10, 'q'};
  alt.write(bytes, sizeof bytes);
  EXPECT_EQ(alt.at(0, 0).code_point, 0x2192u);
  EXPECT_EQ(alt.at(0, 1).code_point, uint32_t('q'));
}

TEST(vt_screen, editing) {
  struct edit_case { const char* name; std::string bytes; std::vector<std::string> rows; };
  // The first two rows are compared. A line feed keeps the column, hence the CR wherever row 1
  // must start at 0. Erasing up to the cursor includes its own cell: from row 1, column 1, "bbbb"
  // keeps its last two. In the last case four line feeds reach row 4 and the fifth scrolls "aa"
  // away.
  const edit_case cases[] = {
      {"erase below", "aaaa\nbbbb\r\x1b[1;3H\x1b[J", {"aa        ", "          "}},
      {"erase above", "aaaa\n\rbbbb\x1b[2;2H\x1b[1J", {"          ", "  bb      "}},
      {"erase line to end", "abcdef\x1b[1;3H\x1b[K", {"ab        ", "          "}},
      {"erase line start", "abcdef\x1b[1;3H\x1b[1K", {"   def    ", "          "}},
      {"delete chars", "abcdef\x1b[1;2H\x1b[2P", {"adef      ", "          "}},
      {"insert chars", "abcdefghij\x1b[1;2H\x1b[2@", {"a  bcdefgj", "          "}},
      {"erase chars", "abcdef\x1b[1;2H\x1b[3X", {"a   ef    ", "          "}},
      {"repeat", "ab\x1b[3b", {"abbbb     ", "          "}},
      {"insert line", "aa\n\rbb\x1b[1;1H\x1b[L", {"          ", "aa        "}},
      {"delete line", "aa\n\rbb\x1b[1;1H\x1b[M", {"bb        ", "          "}},
      {"scroll up", "aa\n\rbb\x1b[S", {"bb        ", "          "}},
      {"scroll at the bottom", "aa\n\n\n\n\n", {"          ", "          "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen_fixture f;
    f.write(c.bytes);
    for (size_t r = 0; r < c.rows.size(); ++r) EXPECT_EQ(f.row(uint32_t(r)), c.rows[r]) << r;
  }
}

TEST(vt_screen, messages_and_resize) {
  screen_fixture f;
  // Asks for the cursor position and the device attributes, rings the bell and hides the cursor.
  // The two replies come back as text of message 2.
  f.write("\x1b[6n\x1b[c\a\x1b[?25l");
  EXPECT_EQ(f.messages, (std::vector<std::string>{"2:\x1b[1;1R", "2:\x1b[?6c", "3", "4:f"}));
  f.messages.clear();
  f.write("x");
  EXPECT_EQ(f.messages, (std::vector<std::string>{"1", "0"}));
  f.messages.clear();
  f.screen.reset();
  EXPECT_EQ(f.messages, (std::vector<std::string>{"4:t", "1", "0"}));
  EXPECT_TRUE(f.screen.is_blank_row(0));
  // Failed resizes change nothing; a good one keeps the cells that fit.
  f.write("\x1b[5;10Habc");
  EXPECT_FALSE(f.screen.resize(1, 80));
  EXPECT_FALSE(f.screen.resize(24, 0));
  EXPECT_EQ(f.screen.rows(), 5u);
  ASSERT_TRUE(f.screen.resize(3, 4));
  // The a filled the last cell, and the text went on in the bottom row after a scroll, leaving the
  // cursor at row 4, column 2. Row 4 is cut to 2 and column 2 still fits.
  EXPECT_EQ(f.cursor(), "2,2");
  EXPECT_TRUE(f.screen.is_tab_stop(0));
  EXPECT_TRUE(f.screen.is_tab_stop(3));
  // Of the stops at every 8 columns only column 0 fits in 4 columns; column 3 is a stop because it
  // is the last.
  EXPECT_FALSE(f.screen.is_tab_stop(2));
  // A huge repeat count ends in the same state as a small equivalent one.
  screen_fixture a(3, 4), b(3, 4);
  a.write("x\x1b[4294967295b");
  // The screen has 12 cells, and 4294967295 leaves 3 when divided by 12, so the small count is 15.
  // Both fill the whole screen and end the same number of cells into a row.
  b.write("x\x1b[" + std::to_string(12 + (4294967295ull - 12) % 12) + "b");
  for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(a.row(r), b.row(r));
  EXPECT_EQ(a.cursor(), b.cursor());
}
