/*
 * Feeds short texts to the source tokenizer and checks the codes, texts and positions it reports.
 * The tokenizer pulls one character at a time from a source, and a token code of 0 ends the
 * stream. The helper tokens gathers a whole text into strings for the table, while the later tests
 * call next_token directly to look at endless input and at the position hooks.
 */
#include "tool/source_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class text_source : public tool::source_tokenizer::source {
 public:
  explicit text_source(std::u16string text) : text_(std::move(text)) {}
  // At the end it returns 0 on every further call without moving, so reading ahead past the end
  // does no harm.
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
  // The guard stops after 100 tokens, so a tokenizer that never returns 0 fails the comparison
  // instead of hanging the test.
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
// Characters without a token kind of their own use their character value as the code, so '<'
// appears as 60. String tokens come without their quotes and with escapes resolved, and comment
// tokens have empty text. A doubled quote is no escape: 'it''s' makes two strings. U+FFFF ends an
// open string or comment and then comes out as a token of its own.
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
    {"ffff ends a string", u"'ab\xFFFF", false, {"259:ab", "266:"}},
    {"ffff ends an escape", u"'ab\\\xFFFF", false, {"259:ab", "266:"}},
    {"ffff ends a line comment", u"// x\xFFFFy", false, {"261:", "266:", "260:y"}},
    {"ffff ends a block comment", u"/* x\xFFFF", false, {"261:", "266:"}},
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

// A source that answers U+FFFF for ever once its text is used up, as a
// stream at its terminator does: every scan still ends.
class sticky_source : public text_source {
 public:
  using text_source::text_source;
  // The 0 of the base class becomes U+FFFF, so this source never signals a normal end and a scan
  // that waits only for 0 would loop for ever.
  char16_t read() override {
    const char16_t c = text_source::read();
    return c ? c : char16_t(0xFFFF);
  }
};

TEST(source_tokenizer, scans_end_at_a_terminator_that_is_never_consumed) {
  // The last text ends in a backslash, so there the terminator arrives where an escaped character
  // is expected.
  for (const char16_t* text : {u"'open", u"/* open", u"// open", u"'a\\"}) {
    sticky_source source(text);
    tool::source_tokenizer t(source, false);
    (void)t.next_token();
    // The first call returned the unfinished string or comment; the terminator must still be there
    // for this one.
    EXPECT_EQ(t.next_token(), tool::source_tokenizer::token_ffff);
  }
}

// Offsets from the read position: the start hook runs once the first
// character was read (-1); the end hook sees the one read ahead.
TEST(source_tokenizer, position_hooks) {
  // The text has two tokens that need a look ahead to find their end (the name and the operator)
  // and two that end with their own last character (the string and the parenthesis).
  text_source source(u"ab = 'c' (");
  tool::source_tokenizer t(source, false);
  std::string seen;
  t.set_token_start_callback([&](int offset) { seen += "s" + std::to_string(offset); });
  t.set_token_end_callback([&](int offset) { seen += "e" + std::to_string(offset) + " "; });
  while (t.next_token()) {
  }
  // After "ab" the space has already been read, so the end lies one behind, at -1. The closing
  // quote and "(" need no further read, so their end is 0. White space and the end of the text
  // trigger no hook, which leaves exactly four pairs.
  EXPECT_EQ(seen, "s-1e-1 s-1e-1 s-1e0 s-1e0 ");
}

}  // namespace
