/*
 * Checks conversion between UTF-8 and UTF-16 at three levels: whole buffers, single code points
 * read by moving a pointer or slice, and strings. Malformed UTF-8 becomes U+FFFD in lenient mode
 * and ends the output in strict mode, with the ok flag false in both. In the other direction a
 * lone surrogate is not replaced but encoded in three bytes. The two small helpers size their
 * buffers for the worst case, then shrink them to the returned length.
 */
#include "tool/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tool::ustring;

std::u16string decode(const std::vector<uint8_t>& bytes, bool strict, bool& ok) {
  // One unit per byte is enough: a bad byte gives one U+FFFD, and a four-byte sequence gives just
  // two units.
  std::u16string out(bytes.size(), u'\0');
  out.resize(size_t(tool::utf8_decode_units(out.data(), bytes.data(), int32_t(bytes.size()), strict, true, ok)));
  return out;
}

// `before` ASCII letters, the bytes of `middle`, then `after` more letters:
// the decoder takes ASCII runs in wide steps and must stop where the run ends.
std::vector<uint8_t> ascii_around(size_t before, std::vector<uint8_t> middle, size_t after) {
  std::vector<uint8_t> bytes(before, 'a');
  bytes.insert(bytes.end(), middle.begin(), middle.end());
  bytes.insert(bytes.end(), after, 'b');
  return bytes;
}

// Both modes run on the same bytes and must report the same ok.
struct decode_case {
  const char* name;
  std::vector<uint8_t> bytes;
  std::u16string lenient;
  bool ok;
  std::u16string strict;  // what strict mode leaves before stopping
};
// How many U+FFFD appear depends on how far the bytes could still have been valid. E2 82 at the
// end is a good beginning cut short and gives one. After E0 the byte 80 is not allowed, so E0 80
// AF gives three. The rows with a zero byte pass an explicit length, since the string would
// otherwise end at the zero. The last rows put the break beside and inside the 16-letter steps: 17
// letters end one past a step, 10 within the first, 32 exactly after the second.
const decode_case decode_cases[] = {
    {"ascii", {0x61, 0x62}, u"ab", true, u"ab"},
    {"bom at start dropped", {0xEF, 0xBB, 0xBF, 0x41}, u"A", true, u"A"},
    {"bom later kept", {0x41, 0xEF, 0xBB, 0xBF}, u"A\uFEFF", true, u"A\uFEFF"},
    {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, u"\xD83D\xDE00", true, u"\xD83D\xDE00"},
    {"two and three bytes", {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, u"\u00E9\u20AC", true, u"\u00E9\u20AC"},
    {"lead then ascii keeps the ascii", {0xC3, 0x41}, u"\uFFFDA", false, u""},
    {"stray continuation", {0x41, 0x80, 0x42}, u"A\uFFFDB", false, u"A"},
    {"overlong slash", {0xC0, 0xAF}, u"\uFFFD\uFFFD", false, u""},
    {"overlong three bytes", {0xE0, 0x80, 0xAF}, u"\uFFFD\uFFFD\uFFFD", false, u""},
    {"encoded surrogate", {0xED, 0xA0, 0x80}, u"\uFFFD\uFFFD\uFFFD", false, u""},
    {"above 10FFFF", {0xF4, 0x90, 0x80, 0x80}, u"\uFFFD\uFFFD\uFFFD\uFFFD", false, u""},
    {"F5 lead", {0xF5, 0x41}, u"\uFFFDA", false, u""},
    {"truncated at the end", {0x41, 0xE2, 0x82}, u"A\uFFFD", false, u"A"},
    {"nul byte is a character", {0x00, 0x41}, std::u16string(u"\0A", 2), true, std::u16string(u"\0A", 2)},
    {"max code point", {0xF4, 0x8F, 0xBF, 0xBF}, u"\xDBFF\xDFFF", true, u"\xDBFF\xDFFF"},
    {"long ascii run", std::vector<uint8_t>(20, 'z'), std::u16string(20, u'z'), true, std::u16string(20, u'z')},
    {"two bytes after a wide step", ascii_around(17, {0xC3, 0xA9}, 18),
     std::u16string(17, u'a') + u"\u00E9" + std::u16string(18, u'b'), true,
     std::u16string(17, u'a') + u"\u00E9" + std::u16string(18, u'b')},
    {"three bytes inside the first step", ascii_around(10, {0xE2, 0x82, 0xAC}, 33),
     std::u16string(10, u'a') + u"\u20AC" + std::u16string(33, u'b'), true,
     std::u16string(10, u'a') + u"\u20AC" + std::u16string(33, u'b')},
    {"bad byte after two wide steps", ascii_around(32, {0xFF}, 16),
     std::u16string(32, u'a') + u"\uFFFD" + std::u16string(16, u'b'), false, std::u16string(32, u'a')},
};

TEST(utf8, decode_cases) {
  for (const auto& c : decode_cases) {
    SCOPED_TRACE(c.name);
    bool ok;
    EXPECT_EQ(decode(c.bytes, false, ok), c.lenient);
    EXPECT_EQ(ok, c.ok);
    // The ok left by the lenient run is overwritten here, so the check below speaks for strict
    // mode alone.
    EXPECT_EQ(decode(c.bytes, true, ok), c.strict);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST(utf8, decode_never_yields_lone_surrogates_or_nul_from_bad_bytes) {
  // Every two-byte input: malformed ones give U+FFFD, never a surrogate or a NUL.
  for (int a = 0x80; a < 0x100; ++a)
    for (int b = 0; b < 0x100; ++b) {
      std::vector<uint8_t> bytes{uint8_t(a), uint8_t(b)};
      bool ok;
      std::u16string out = decode(bytes, false, ok);
      for (char16_t u : out) {
        ASSERT_FALSE(u >= 0xD800 && u <= 0xDFFF) << a << " " << b;
        // A zero unit may come just from a real zero byte in second place.
        ASSERT_TRUE(u != 0 || b == 0) << a << " " << b;
      }
    }
}

TEST(utf8, next_code_point) {
  // E2 announces three bytes but 28 does not continue it, so it gives U+FFFD and just E2 is
  // consumed; 28 is then read as a parenthesis.
  const uint8_t bytes[] = {0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0xE2, 0x28, 0x00};
  const uint8_t* p = bytes;
  const uint8_t* end = bytes + sizeof bytes;
  EXPECT_EQ(tool::utf8_next_code_point(p, end), 0x41u);
  EXPECT_EQ(tool::utf8_next_code_point(p, end), 0xE9u);
  EXPECT_EQ(tool::utf8_next_code_point(p, end), 0x1F600u);
  EXPECT_EQ(tool::utf8_next_code_point(p, end), 0xFFFDu);
  EXPECT_EQ(tool::utf8_next_code_point(p, end), uint32_t('('));
  EXPECT_EQ(tool::utf8_next_code_point(p, end), 0u);  // the 0 byte
  EXPECT_EQ(p, end);
  // The same 0 as for a real zero byte, so a caller must compare the pointer with the end to tell
  // the two apart.
  EXPECT_EQ(tool::utf8_next_code_point(p, end), 0u);  // empty
}

std::string encode(const std::u16string& text) {
  // Three bytes per unit is the most needed: a surrogate pair takes four bytes for its two units.
  std::string out(text.size() * 3, '\0');
  out.resize(size_t(tool::utf8_encode_units(reinterpret_cast<uint8_t*>(out.data()), text.data(), int32_t(text.size()))));
  return out;
}

TEST(utf8, encode) {
  EXPECT_EQ(encode(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(encode(u"A\u00E9\u20AC"), "A\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(encode(u"\xD800x"), "\xED\xA0\x80x");  // an unpaired surrogate still takes three bytes
  EXPECT_EQ(encode(u""), "");
}

TEST(utf16, encode_and_read_code_points) {
  char16_t units[2];
  ASSERT_EQ(tool::utf16_encode(0x10FFFF, units), 2);
  EXPECT_EQ(units[0], 0xDBFF);
  EXPECT_EQ(units[1], 0xDFFF);
  // A count of 0 means that the code point is above 0x10FFFF and cannot be encoded.
  EXPECT_EQ(tool::utf16_encode(0x110000, units), 0);
  ASSERT_EQ(tool::utf16_encode(0x41, units), 1);
  EXPECT_EQ(units[0], 0x41);

  // The literal is split before b because b is a hex digit and would otherwise join the escape
  // before it.
  const std::u16string text = u"a\xD83D\xDE00\xD800" u"b\xDBFF";
  const char16_t* p = text.data();
  const char16_t* end = p + text.size();
  EXPECT_EQ(tool::utf16_read_code_point(p, end), uint32_t('a'));
  EXPECT_EQ(tool::utf16_read_code_point(p, end), 0x1F600u);
  EXPECT_EQ(tool::utf16_read_code_point(p, end), 0xD800u);  // unpaired: itself, 'b' left alone
  EXPECT_EQ(tool::utf16_read_code_point(p, end), uint32_t('b'));
  EXPECT_EQ(tool::utf16_read_code_point(p, end), 0xDBFFu);
  // The last unit was a high surrogate with nothing after it; it was read as itself, and the end
  // now gives 0.
  EXPECT_EQ(tool::utf16_read_code_point(p, end), 0u);
}

TEST(utf16, read_code_points_from_a_slice) {
  tool::wchars text(u"\xD83D\xDE00z");
  // The slice itself moves forward, here by two units, so repeated calls walk through the text.
  EXPECT_EQ(tool::utf16_read_code_point(text), 0x1F600u);
  EXPECT_EQ(tool::utf16_read_code_point(text), uint32_t('z'));
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(tool::utf16_read_code_point(text), 0u);
  // The length leaves out the closing zero of the literal, so the third read finds an empty slice.
  tool::bytes bytes(reinterpret_cast<const uint8_t*>("\xE2\x82\xAC!"), 4);
  EXPECT_EQ(tool::utf8_next_code_point(bytes), 0x20ACu);
  EXPECT_EQ(tool::utf8_next_code_point(bytes), uint32_t('!'));
  EXPECT_EQ(tool::utf8_next_code_point(bytes), 0u);
}

TEST(utf16, advance_code_points) {
  const std::u16string text = u"a\xD83D\xDE00" u"b";
  const int32_t n = int32_t(text.size());
  int32_t index = 0;
  // The count is in code points and the index in units: a moves it to 1, the pair to 3.
  EXPECT_TRUE(tool::utf16_advance_code_points(text.data(), n, 2, index));
  EXPECT_EQ(index, 3);
  // Just b is left, so the index stops at the end, 4, and the result tells that fewer steps were
  // made than asked.
  EXPECT_FALSE(tool::utf16_advance_code_points(text.data(), n, 5, index));
  EXPECT_EQ(index, 4);
  // Backwards, b leads from 4 to 3 and the pair as a whole to 1, never into its middle.
  EXPECT_TRUE(tool::utf16_advance_code_points(text.data(), n, -2, index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(tool::utf16_advance_code_points(text.data(), n, -3, index));
  EXPECT_EQ(index, 0);
}


TEST(utf8, encodes_pairs_and_lone_surrogates) {
  const char16_t smiley[] = {0xD83D, 0xDE00};
  EXPECT_EQ(tool::to_utf8(smiley, 2), "\xF0\x9F\x98\x80");
  const char16_t lone[] = {0xD800};
  EXPECT_EQ(tool::to_utf8(lone, 1), "\xED\xA0\x80");
  EXPECT_EQ(tool::to_utf8(u"a\u00E9\u20AC"), "a\xC3\xA9\xE2\x82\xAC");
}

TEST(utf8, decodes_and_drops_leading_bom_only) {
  EXPECT_EQ(tool::from_utf8(tool::chars("\xEF\xBB\xBFhi")), u"hi");
  // Away from the start the same three bytes are an ordinary character and are kept.
  EXPECT_EQ(tool::from_utf8(tool::chars("hi\xEF\xBB\xBF")), u"hi\uFEFF");
  ustring s = tool::from_utf8(tool::chars("\xF0\x9F\x98\x80"));
  ASSERT_EQ(s.length(), 2);
  EXPECT_EQ(s[0], 0xD83D);
  EXPECT_EQ(s[1], 0xDE00);
}

TEST(utf8, bad_input_keeps_the_following_text) {
  // A stray continuation byte and a cut sequence give U+FFFD; the byte that
  // cut a sequence is read again.
  EXPECT_EQ(tool::from_utf8(tool::chars("a\x80" "b")), u"a\uFFFDb");
  EXPECT_EQ(tool::from_utf8(tool::chars("\xC3" "b")), u"\uFFFDb");
  // Both bytes belong to one unfinished sequence, so there is one replacement, not two.
  EXPECT_EQ(tool::from_utf8(tool::chars("\xE2\x82")), u"\uFFFD");
  bool ok = true;
  char16_t out[4];
  const uint8_t bad[] = {'a', 0xFF, 'b'};
  // Strict mode returns the units written before the bad byte: a is kept, and b is never reached.
  EXPECT_EQ(tool::utf8_decode_units(out, bad, 3, true, true, ok), 1);
  EXPECT_FALSE(ok);
}

}  // namespace
