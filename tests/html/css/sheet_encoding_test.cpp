/*
 * Table test of how raw style sheet bytes become UTF-16 text. Each row gives bytes and a header
 * label, and the decoder picks the encoding in a fixed order: byte order mark, then header, then a
 * leading @charset rule, then UTF-8.
 */
#include "html/css/sheet_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace html {
namespace {

struct encoding_case {
  const char* name;
  // The UTF-16 rows pass a length of 8, since their zero bytes would otherwise end the string
  // early.
  std::string bytes;
  const char* header;
  std::u16string text;
};

TEST(sheet_encoding, bom_then_header_then_charset_rule) {
  const encoding_case cases[] = {
      {"plain UTF-8", "a{content:\"\xC3\xA9\"}", "", u"a{content:\"\u00E9\"}"},
      {"UTF-8 mark is dropped", "\xEF\xBB\xBF" "a{}", "", u"a{}"},
      {"UTF-16 LE mark", std::string("\xFF\xFE" "a\0{\0}\0", 8), "", u"a{}"},
      {"UTF-16 BE mark", std::string("\xFE\xFF\0a\0{\0}", 8), "", u"a{}"},
      {"charset rule names Latin-1", "@charset \"iso-8859-1\";\xE9", "", u"@charset \"iso-8859-1\";\u00E9"},
      {"header wins over the rule", "@charset \"iso-8859-1\";\xC3\xA9", "utf-8", u"@charset \"iso-8859-1\";\u00E9"},
      {"mark wins over the header", "\xEF\xBB\xBF\xC3\xA9", "iso-8859-1", u"\u00E9"},
      {"a rule naming UTF-16 reads UTF-8", "@charset \"utf-16\";\xC3\xA9", "", u"@charset \"utf-16\";\u00E9"},
      {"unknown label reads UTF-8", "@charset \"no-such\";\xC3\xA9", "", u"@charset \"no-such\";\u00E9"},
      {"not the first bytes: no rule", " @charset \"iso-8859-1\";\xC3\xA9", "", u" @charset \"iso-8859-1\";\u00E9"},
      {"single quotes are no rule", "@charset 'iso-8859-1';\xC3\xA9", "", u"@charset 'iso-8859-1';\u00E9"},
      {"unterminated rule", "@charset \"iso-8859-1", "", u"@charset \"iso-8859-1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const tool::ustring out = decode_sheet_bytes(
        tool::bytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), int32_t(c.bytes.size())),
        tool::chars::from_cstr(c.header));
    // Built with the explicit length, so a stray zero or extra character in the output fails the
    // comparison instead of being cut off.
    EXPECT_EQ(std::u16string(out.c_str(), size_t(out.length())), c.text);
  }
}

}  // namespace
}  // namespace html
