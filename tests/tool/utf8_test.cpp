#include "tool/utf8.h"

#include <gtest/gtest.h>

using tool::string;
using tool::ustring;

TEST(utf8, encodes_pairs_and_lone_surrogates) {
  const char16_t smiley[] = {0xD83D, 0xDE00};
  EXPECT_EQ(tool::to_utf8(smiley, 2), "\xF0\x9F\x98\x80");
  const char16_t lone[] = {0xD800};
  EXPECT_EQ(tool::to_utf8(lone, 1), "\xED\xA0\x80");
  EXPECT_EQ(tool::to_utf8(u"a\u00E9\u20AC"), "a\xC3\xA9\xE2\x82\xAC");
}

TEST(utf8, decodes_and_drops_leading_bom_only) {
  EXPECT_EQ(tool::from_utf8(tool::chars("\xEF\xBB\xBFhi")), u"hi");
  EXPECT_EQ(tool::from_utf8(tool::chars("hi\xEF\xBB\xBF")), u"hi\uFEFF");
  ustring s = tool::from_utf8(tool::chars("\xF0\x9F\x98\x80"));
  ASSERT_EQ(s.length(), 2);
  EXPECT_EQ(s[0], 0xD83D);
  EXPECT_EQ(s[1], 0xDE00);
}

TEST(utf8, bad_input_keeps_the_following_text) {
  // A stray continuation byte is skipped; a cut sequence gives U+FFFD and
  // the byte that cut it is read again.
  EXPECT_EQ(tool::from_utf8(tool::chars("a\x80" "b")), u"ab");
  EXPECT_EQ(tool::from_utf8(tool::chars("\xC3" "b")), u"\uFFFDb");
  EXPECT_EQ(tool::from_utf8(tool::chars("\xE2\x82")), u"\uFFFD");
  bool ok = true;
  char16_t out[4];
  const uint8_t bad[] = {'a', 0xFF, 'b'};
  EXPECT_EQ(tool::utf8_decode_units(out, bad, 3, true, true, ok), 1);
  EXPECT_FALSE(ok);
}
