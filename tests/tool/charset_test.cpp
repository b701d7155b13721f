#include "tool/charset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

int code_page(const char* label) { return tool::charset_code_page(label, std::strlen(label)); }

TEST(charset_code_page, labels) {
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

std::u16string decode(const char* label, const std::string& bytes) {
  std::u16string out;
  EXPECT_TRUE(tool::decode_charset(out, label, std::strlen(label),
                                   reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  return out;
}

struct decode_case {
  const char* name;
  const char* label;
  std::string bytes;
  std::u16string text;
};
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

TEST(encode_charset, round_trips_and_failures) {
  const std::u16string text = u"A\u00E9\u20AC";
  for (const char* label : {"utf-8", "windows-1252", "utf-16le", "utf-16be", "iso-8859-15"}) {
    std::string bytes;
    ASSERT_TRUE(tool::encode_charset(bytes, label, std::strlen(label), text.data(), text.size())) << label;
    EXPECT_EQ(decode(label, bytes), text) << label;
  }
  std::string bytes = "kept";
  EXPECT_FALSE(tool::encode_charset(bytes, "system", 6, text.data(), text.size()));
  EXPECT_FALSE(tool::encode_charset(bytes, "bogus", 5, text.data(), text.size()));
  EXPECT_EQ(bytes, "kept");
  bytes.clear();
  ASSERT_TRUE(tool::encode_charset(bytes, "utf-8", 5, text.data(), text.size()));
  EXPECT_EQ(bytes, "A\xC3\xA9\xE2\x82\xAC");  // no byte-order mark
}

}  // namespace
