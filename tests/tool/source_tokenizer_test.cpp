#include "tool/source_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class text_source : public tool::source_tokenizer::source {
 public:
  explicit text_source(std::u16string text) : text_(std::move(text)) {}
  char16_t read() override { return at_ < text_.size() ? text_[at_++] : 0; }

 private:
  std::u16string text_;
  size_t at_ = 0;
};

// Tokens as "code:text".
std::vector<std::string> tokens(const std::u16string& text, bool hyphen_names = false) {
  text_source source(text);
  tool::source_tokenizer t(source, hyphen_names);
  std::vector<std::string> out;
  for (int code = t.next_token(), guard = 0; code && guard < 100; code = t.next_token(), ++guard) {
    std::string s = std::to_string(code) + ":";
    for (char16_t c : t.text()) s += c < 128 ? char(c) : '?';
    out.push_back(s);
  }
  return out;
}

struct token_case {
  const char* name;
  std::u16string text;
  bool hyphen_names;
  std::vector<std::string> expected;
};
const token_case token_cases[] = {
    {"sign is an operator", u"a+=b-1", false, {"260:a", "262:+=", "260:b", "262:-", "256:1"}},
    {"zero", u"0", false, {"256:0"}},
    {"hex", u"0x1F", false, {"256:0x1F"}},
    {"unit", u"12px", false, {"257:12px"}},
    {"exponent", u"1.5e-3", false, {"256:1.5e-3"}},
    {"em is a unit", u"2em", false, {"257:2em"}},
    {"second dot ends a number", u"1.2.3", false, {"256:1.2", "262:.", "256:3"}},
    {"two strings", u"'it''s'", false, {"259:it", "259:s"}},
    {"string cut by a line feed", u"\"abc\nx", false, {"265:abc", "260:x"}},
    {"unterminated string", u"\"abc", false, {"259:abc"}},
    {"escapes", u"'a\\tb\\'c\\\\'", false, {"259:a\tb'c\\"}},
    {"hash names take hyphens", u"#main-menu", false, {"260:#main-menu"}},
    {"hyphen names off", u"a-b", false, {"260:a", "262:-", "260:b"}},
    {"hyphen names on", u"a-b", true, {"260:a-b"}},
    {"line comment includes the line feed", u"// note\nx", false, {"261:", "260:x"}},
    {"block comment", u"a/* x ** y */b", false, {"260:a", "261:", "260:b"}},
    {"unterminated block comment", u"/* open", false, {"261:"}},
    {"slash operator", u"a/b", false, {"260:a", "262:/", "260:b"}},
    {"slash starts a run", u"/=", false, {"262:/="}},
    {"parentheses", u"f(x)", false, {"260:f", "263:(", "260:x", "264:)"}},
    {"other characters", u"a<b,!", false, {"260:a", "60:<", "260:b", "44:,", "33:!"}},
    {"ffff", u"\xFFFF", false, {"266:"}},
    {"name characters", u"$x_1 @y _z", false, {"260:$x_1", "260:@y", "260:_z"}},
    {"unicode letters", u"\u00E9t\u00E9 \u4E2D", false, {"260:?t?", "260:?"}},
    {"white space only", u"  \t\n ", false, {}},
};

TEST(source_tokenizer, cases) {
  for (const auto& c : token_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.text, c.hyphen_names), c.expected);
  }
}

TEST(source_tokenizer, token_start_callback_sees_each_token) {
  text_source source(u"a = 'b' // c\n");
  tool::source_tokenizer t(source, false);
  int starts = 0;
  t.set_token_start_callback([&] { ++starts; });
  while (t.next_token()) {
  }
  EXPECT_EQ(starts, 4);
}

}  // namespace
