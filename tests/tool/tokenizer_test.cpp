/*
 * Checks how text is cut into tokens, first through a helper that gathers the whole result in a
 * list, then in UTF-16 one step at a time.
 */
#include "tool/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const char* text, const char* delimiters) {
  tool::tokenizer<char> t(tool::chars::from_cstr(text), tool::chars::from_cstr(delimiters));
  std::vector<std::string> out;
  // The same slice is refilled on each step, so its text is copied out before the next call.
  tool::chars token;
  while (t.next(token)) out.emplace_back(token.start, size_t(token.size()));
  return out;
}

TEST(tokenizer, cases) {
  using v = std::vector<std::string>;
  EXPECT_EQ(split("a,,b", ","), (v{"a", "", "b"}));
  EXPECT_EQ(split("a,b,", ","), (v{"a", "b"}));  // no final empty token
  EXPECT_EQ(split(",a", ","), (v{"", "a"}));
  EXPECT_EQ(split("", ","), v{});
  // Each character of the delimiter text separates on its own; with no delimiters the whole text
  // is one token.
  EXPECT_EQ(split("a b;c", " ;"), (v{"a", "b", "c"}));
  EXPECT_EQ(split("abc", ""), (v{"abc"}));
}

TEST(tokenizer, wide) {
  const std::u16string text = u"x|y";
  tool::tokenizer<char16_t> t(text.data(), int32_t(text.size()), u"|", 1);
  tool::wchars token;
  ASSERT_TRUE(t.next(token));
  EXPECT_EQ(token, tool::wchars(u"x"));
  ASSERT_TRUE(t.next(token));
  EXPECT_EQ(token, tool::wchars(u"y"));
  EXPECT_FALSE(t.next(token));
}

}  // namespace
