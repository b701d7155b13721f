/*
 * Checks how charset labels map to code pages and how text is decoded from and encoded to them.
 * The helpers wrap each call and check its result, so the tables hold only labels, bytes and text.
 * Decoding and encoding treat a label without a code page differently: decoding falls back to
 * UTF-8, encoding fails and appends nothing.
 */
#include "tool/charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

int code_page(const char* label) { return tool::charset_code_page(tool::chars::from_cstr(label)); }

TEST(charset_code_page, labels) {
  // Labels match whatever their case, but only as a whole: one letter more gives 0. That 0 is
  // shared by "system", the empty label and unknown ones, so it does not tell them apart.
  const std::pair<const char*, int> cases[] = {
      {"iso-8859-1", 1252}, {"ISO-8859-1", 1252}, {"us-ascii", 1252}, {"oem", 1},
      {"system", 0},        {"utf-8", 65001},     {"UTF-8", 65001},   {"shift_jis", 932},
      {"x-ebcdic-cyrillicserbianbulgarian", 21025}, {"utf-16be", 1201}, {"", 0},
      {"latin-9", 0},       {"utf-8x", 0},        {"x-ebcdic-cyrillicserbianbulgarianx", 0}};
  for (auto [label, cp] : cases) EXPECT_EQ(code_page(label), cp) << label;
}

TEST(charset_code_page, every_row_is_found) {
  ASSERT_EQ(tool::charset_label_count, 120);
  std::set<std::string> labels;
  for (int i = 0; i < tool::charset_label_count; ++i) {
    const auto& row = tool::charset_labels[i];
    EXPECT_TRUE(labels.insert(row.label).second) << row.label;
    EXPECT_EQ(code_page(row.label), row.code_page) << row.label;
  }
}

tool::bytes as_bytes(const std::string& s) {
  return tool::bytes(reinterpret_cast<const uint8_t*>(s.data()), int32_t(s.size()));
}

std::u16string decode(const char* label, const std::string& bytes) {
  tool::ustring out;
  // Success is required for unknown labels too, since they are read as UTF-8.
  EXPECT_TRUE(tool::decode_charset(out, tool::chars::from_cstr(label), as_bytes(bytes)));
  return std::u16string(out.c_str(), size_t(out.length()));
}

struct decode_case {
  const char* name;
  const char* label;
  // A string with its own length, because UTF-16 input contains zero bytes that would end a C
  // string.
  std::string bytes;
  std::u16string text;
};
// An incomplete UTF-16 unit depends on the byte order: little-endian drops the odd byte,
// big-endian takes the missing low byte as zero, so 20 alone becomes U+2000. The byte-order mark
// case splits its literal because the hex escape would otherwise swallow the A.
const decode_case decode_cases[] = {
    {"latin-1 label reads windows-1252", "ISO-8859-1", "\x80\xE9", u"\u20AC\u00E9"},
    {"unknown label reads utf-8", "no-such-charset", "\xC3\xA9", u"\u00E9"},
    {"empty label reads utf-8", "", "a\xC3\xA9", u"a\u00E9"},
    {"system reads utf-8", "system", "\xE2\x82\xAC", u"\u20AC"},
    {"utf-8 drops the byte-order mark", "utf-8", "\xEF\xBB\xBF" "A", u"A"},
    {"utf-16le", "utf-16le", std::string("A\0\xAC\x20", 4), u"A\u20AC"},
    {"utf-16le odd byte dropped", "utf-16le", std::string("A\0B", 3), u"A"},
    {"utf-16be", "utf-16be", std::string("\0A\x20\xAC", 4), u"A\u20AC"},
    {"utf-16be missing last byte is zero", "utf-16be", std::string("\0A\x20", 3), u"A\u2000"},
    {"koi8-r", "koi8-r", "\xC1", u"\u0430"},
    {"shift_jis", "shift_jis", "\x82\xA0", u"\u3042"},
    {"gbk", "gbk", "\xD6\xD0", u"\u4E2D"},
    {"ebcdic", "ebcdic-cp-us", "\xC1\x40", u"A "},
    {"windows-1251", "windows-1251", "\xC0", u"\u0410"},
};

TEST(decode_charset, cases) {
  for (const auto& c : decode_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.label, c.bytes), c.text);
  }
}

TEST(decode_charset, cut_multi_byte_sequence_is_substituted) {
  // The converter's own substitute: one character, never a lost or invented one.
  EXPECT_EQ(decode("shift_jis", "\x82").size(), 1u);
}

// The output is returned after a failure as well, so a caller can check that nothing was written.
std::string encode(const char* label, tool::wchars text, bool expect_ok = true) {
  tool::array<uint8_t> out;
  EXPECT_EQ(tool::encode_charset(out, tool::chars::from_cstr(label), text), expect_ok) << label;
  return std::string(reinterpret_cast<const char*>(out.begin()), size_t(out.length()));
}

TEST(encode_charset, round_trips_and_failures) {
  const std::u16string_view text = u"A\u00E9\u20AC";
  for (const char* label : {"utf-8", "windows-1252", "utf-16le", "utf-16be", "iso-8859-15", "koi8-r"}) {
    SCOPED_TRACE(label);
    std::string bytes = encode(label, text);
    // KOI8-R has neither the accented e nor the euro sign. Each still takes one byte, so the three
    // characters give 3 bytes, but they cannot be read back as the same text.
    if (std::strcmp(label, "koi8-r") == 0) EXPECT_EQ(bytes.size(), 3u);  // substitutes what it lacks
    else EXPECT_EQ(decode(label, bytes), std::u16string(text));
  }
  // Both labels are accepted for decoding but refused here.
  EXPECT_EQ(encode("system", text, false), "");
  EXPECT_EQ(encode("bogus", text, false), "");
  EXPECT_EQ(encode("utf-8", text), "A\xC3\xA9\xE2\x82\xAC");  // no byte-order mark
  EXPECT_EQ(encode("utf-16be", u"\u20AC"), std::string("\x20\xAC", 2));
}

TEST(encode_charset, unmappable_characters_become_question_marks) {
  struct unmappable_case { const char* label; std::u16string_view text; std::string bytes; };
  const unmappable_case cases[] = {
      {"windows-1252", u"a\u0416b", "a?b"},
      {"koi8-r", u"\u00E9", "?"},
      {"shift_jis", u"x\u00E9", "x?"},
      {"ebcdic-cp-us", u"\u0416", "\x6F"},  // the charset's own question mark
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(encode(c.label, c.text), c.bytes);
  }
}

TEST(decode_charset, appends_to_existing_text) {
  tool::ustring out(u"x");
  ASSERT_TRUE(tool::decode_charset(out, "utf-8", as_bytes("\xEF\xBB\xBFy")));
  // The mark is dropped only at the start of the output. Here x is already there, so the same
  // three bytes decode to U+FEFF, and the next call appends after it.
  EXPECT_EQ(out, u"x\uFEFFy");  // a byte-order mark after text is kept
  ASSERT_TRUE(tool::decode_charset(out, "windows-1252", as_bytes("\x80")));
  EXPECT_EQ(out, u"x\uFEFFy\u20AC");
}

}  // namespace
