/*
 * Runs a word-list spell checker over a table of texts, comparing its verdict and the ranges it
 * passes to a callback, then asks it for suggestions. The callback flattens the reports into one
 * string, so a single comparison covers their number, order and position.
 */
#include "tool/spell_checker.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(word_list_spell_checker, reports_unknown_words) {
  const tool::wchars words[] = {u"don't", u"Hello", u"world", u""};
  tool::handle<tool::spell_checker> checker(new tool::word_list_spell_checker(tool::slice<tool::wchars>(words, 4)));
  struct check_case {
    const char* name;
    const char16_t* text;
    bool clean;
    const char* ranges;  // "start+length" per report
  };
  // Positions count UTF-16 units. In "don't dont'" the first word fills units 0 to 4 and the space
  // is unit 5, so the unknown word is reported as 6+4, without its closing apostrophe.
  const check_case cases[] = {
      {"known words, any case", u"HELLO, world!", true, ""},
      {"unknown words", u"helo wrld", false, "0+4 5+4 "},
      {"apostrophe inside a word", u"don't dont'", false, "6+4 "},
      {"digits and punctuation only", u"12 -- 34", true, ""},
      {"empty text", u"", true, ""},
      {"lone surrogate inside a word", u"wor\xD800ld", false, "0+6 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    const bool clean = checker->check(tool::wchars::from_cstr(c.text),
                                      [&](tool::SPELL_CORRECTIVE_ACTION action, int32_t start, int32_t length,
                                          tool::wchars replacement) {
                                        EXPECT_EQ(action, tool::SPELL_ACTION_GET_SUGGESTIONS);
                                        EXPECT_TRUE(replacement.empty());
                                        got += std::to_string(start) + "+" + std::to_string(length) + " ";
                                      });
    EXPECT_EQ(clean, c.clean);
    EXPECT_EQ(got, c.ranges);
  }
  tool::array<tool::ustring> s = checker->suggest(tool::wchars(u"Wrld"));
  ASSERT_EQ(s.length(), 1);
  // The suggestion keeps the word list's spelling; the capital of the misspelt word is not carried
  // over.
  EXPECT_EQ(s[0], tool::ustring(u"world"));
  EXPECT_TRUE(checker->suggest(tool::wchars()).is_empty());
}

}  // namespace
