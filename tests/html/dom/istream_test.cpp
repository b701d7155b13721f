/*
 * Checks the character stream that turns raw bytes into UTF-16 units, counts lines and reads
 * included inputs in place. A stream is built over a byte string and read with get_char, which
 * returns 0 at the end. An include pushed onto the stream is read first, and the enclosing input
 * resumes when it runs out, unless the stream is held at the end of its current input. Line number
 * and URL belong to the input being read.
 */
#include "html/dom/istream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The length is taken from the string, so bytes behind an embedded zero are still part of the
// input.
tool::bytes as_bytes(const std::string& s) { return tool::bytes(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size())); }

// A zero unit in the data stops this loop just as the real end does, so anything behind it is not
// collected.
std::u16string read_all(html::istream& in) {
  std::u16string out;
  while (char16_t c = in.get_char()) out += c;
  return out;
}

struct stream_case {
  const char* name;
  std::string bytes;
  std::u16string units;
  int32_t lines;  // the line counter at the end
  // Stays 0 when neither a byte-order mark nor the pattern of zero bytes shows the encoding; such
  // input is still decoded as UTF-8 in these cases.
  int32_t code_page;
};

TEST(istream, decoding_and_line_ends) {
  // Strings with zero bytes carry an explicit length, because a plain literal would end at the
  // first zero. Some literals are split after a hex escape, since a following letter such as a or
  // b would be read as another hex digit. Lines start at 1 and only LF raises the count, so a lone
  // CR leaves it alone.
  const stream_case cases[] = {
      {"crlf folds", "a\r\nb", u"a\nb", 2, 0},
      {"lone cr stays", "a\rb", u"a\rb", 1, 0},
      {"cr at end", "a\r", u"a\r", 1, 0},
      {"utf8 bom skipped", "\xEF\xBB\xBFx\xC3\xA9", u"x\u00E9", 1, 65001},
      {"astral splits", "\xF0\x9F\x98\x80", u"\U0001F600", 1, 0},
      {"utf16le bom", std::string("\xFF\xFE" "a\0\x3D\xD8\x00\xDE", 8), u"a\U0001F600", 1, 65002},
      {"utf16le trailing high surrogate", std::string("\xFF\xFE" "a\0\x3D\xD8", 6), u"a\uFFFD", 1, 65002},
      {"utf16le high surrogate keeps next unit", std::string("\xFF\xFE" "\x3D\xD8" "b\0", 6), u"\uFFFDb", 1, 65002},
      {"utf16le high surrogate before pair", std::string("\xFF\xFE" "\x3D\xD8\x3D\xD8\x00\xDE", 8),
       u"\uFFFD\U0001F600", 1, 65002},
      {"utf16le odd byte dropped", std::string("\xFF\xFE" "a\0b", 5), u"a", 1, 65002},
      {"one byte", "z", u"z", 1, 0},
      {"zero ends", std::string("ab\0cd", 5), u"ab", 1, 0},
      {"big endian without mark", std::string("\0<\0p", 4), u"<p", 1, 65003},
      {"cr before astral", "\r\xF0\x9F\x98\x80", u"\r\U0001F600", 1, 0},
      {"crs before astral", "\r\r\r\xF0\x9F\x98\x80\r\n", u"\r\r\r\U0001F600\n", 2, 0},
      {"cr cr lf", "a\r\r\nb", u"a\r\nb", 2, 0},
      {"ascii around multibyte and crlf", "a\xC3\xA9\r\nb\n", u"a\u00E9\nb\n", 3, 0},
      {"utf16be crlf", std::string("\0a\0\r\0\n\0b", 8), u"a\nb", 2, 65003},
      {"utf16le lone low surrogate", std::string("\xFF\xFE" "\x00\xDC" "b\0", 6), u"\xDC00" u"b", 1, 65002},
      {"utf16le zero unit ends", std::string("\xFF\xFE" "a\0\0\0b\0", 8), u"a", 1, 65002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    html::istream in(as_bytes(c.bytes), "t.htm");
    EXPECT_EQ(read_all(in), c.units);
    EXPECT_EQ(in.line(), c.lines);
    EXPECT_EQ(in.code_page(), c.code_page);
    // The end is lasting: another read gives 0 again.
    EXPECT_EQ(in.get_char(), 0);
  }
}

TEST(istream, includes_stack_and_restore_line) {
  std::string outer = "a\nb\nc";
  html::istream in(as_bytes(outer), "doc.htm");
  EXPECT_EQ(in.get_char(), u'a');
  EXPECT_EQ(in.get_char(), u'\n');
  EXPECT_EQ(in.line(), 2);
  // The include brings its own byte-order mark, which has to be skipped here too and must not come
  // out as a character.
  std::string inner = "\xEF\xBB\xBFx\ny";
  ASSERT_TRUE(in.push_include("doc.htm", "inc.htm", as_bytes(inner)));
  EXPECT_EQ(in.url(), "inc.htm");
  EXPECT_EQ(in.line(), 1);
  EXPECT_EQ(in.get_char(), u'x');
  EXPECT_EQ(in.get_char(), u'\n');
  EXPECT_EQ(in.line(), 2);
  EXPECT_EQ(in.get_char(), u'y');
  EXPECT_EQ(in.get_char(), u'b');  // back in the enclosing input
  EXPECT_EQ(in.url(), "doc.htm");
  // The newline inside the include did not touch the outer count, which goes on at 2.
  EXPECT_EQ(in.line(), 2);
  EXPECT_EQ(read_all(in), u"\nc");
}

TEST(istream, held_stream_ends_with_its_current_input) {
  std::string outer = "ab";
  html::istream in(as_bytes(outer), "doc.htm");
  EXPECT_EQ(in.get_char(), u'a');
  // A CR at the end looks ahead for an LF; a 0 byte ends its input early.
  ASSERT_TRUE(in.push_include("doc.htm", "inc.htm", as_bytes(std::string("x\r\0y", 4))));
  in.hold_at_input_end(true);
  EXPECT_EQ(read_all(in), u"x\r");
  EXPECT_EQ(in.get_char(), 0);  // still held: nothing popped
  EXPECT_EQ(in.url(), "inc.htm");
  EXPECT_EQ(in.include_depth(), 1);
  // Once released, the next read leaves the include and goes on with b. The y behind the zero byte
  // is dropped with its input.
  in.hold_at_input_end(false);
  EXPECT_EQ(read_all(in), u"b");
  EXPECT_EQ(in.url(), "doc.htm");

  in.rewind();
  in.hold_at_input_end(true);  // the outermost input ends as before
  EXPECT_EQ(read_all(in), u"ab");
}

TEST(istream, cyclic_include_reads_error_paragraph) {
  std::string outer = "";
  html::istream in(as_bytes(outer), "doc.htm");
  // The push succeeds even though doc.htm is already open; its bytes are replaced by the error
  // paragraph.
  ASSERT_TRUE(in.push_include("doc.htm", "doc.htm", as_bytes("never")));
  EXPECT_EQ(read_all(in), u"<p style='color:red'>ERROR: cyclic INCLUDE of url doc.htm</p>");
  ASSERT_TRUE(in.push_include("doc.htm", "a.htm", as_bytes("1")));
  // The first a.htm is still open, so the second is cyclic. Its error text is read first, and then
  // the 1 of the first.
  ASSERT_TRUE(in.push_include("doc.htm", "a.htm", as_bytes("2")));
  EXPECT_EQ(read_all(in), u"<p style='color:red'>ERROR: cyclic INCLUDE of url a.htm</p>1");
}

TEST(istream, include_depth_is_bounded) {
  std::string outer = "x", inner = "y";
  html::istream in(as_bytes(outer), "doc.htm");
  int pushed = 0;
  for (int i = 0; i < 100; ++i) {
    // Each include needs its own name, or it would count as cyclic and read as an error paragraph
    // instead of y.
    std::string name = "i" + std::to_string(i);
    if (!in.push_include("doc.htm", tool::chars(name.data(), int32_t(name.size())), as_bytes(inner))) break;
    ++pushed;
  }
  EXPECT_EQ(pushed, html::istream::max_include_depth);
  // One y for each accepted include, plus the x of the outer input.
  EXPECT_EQ(read_all(in).size(), size_t(pushed + 1));
}

TEST(istream, code_page_switch_applies_from_next_character) {
  // Only the a is a single byte. The other eight bytes are four UTF-16LE units, which read
  // correctly only if the switch takes effect exactly after the a.
  std::string data("ab\0c\0\r\0\n\0", 9);
  html::istream in(as_bytes(data), "d", true);
  EXPECT_EQ(in.get_char(), u'a');
  in.set_code_page(html::istream::code_page_utf16le);
  EXPECT_EQ(read_all(in), u"bc\n");
  EXPECT_EQ(in.line(), 2);
  EXPECT_EQ(std::u16string(in.captured().c_str()), u"abc\n");
}

TEST(istream, charset_only_while_unset_and_capture) {
  std::string data = "\xEF\xBB\xBF" "ab";
  html::istream in(as_bytes(data), "d", true);
  in.set_charset("windows-1252");
  EXPECT_EQ(in.code_page(), 65001);  // the byte-order mark wins
  EXPECT_EQ(read_all(in), u"ab");
  EXPECT_EQ(std::u16string(in.captured().c_str()), u"ab");
  // Rewinding goes back to the first character after the mark, with the line count at 1.
  in.rewind();
  EXPECT_EQ(read_all(in), u"ab");
  EXPECT_EQ(in.line(), 1);
}

}  // namespace
