/*
 * Checks the resolving of HTML character references, given without the ampersand and semicolon,
 * and the table of names behind them. Each case runs through the narrow and the 16-bit form, which
 * must agree. The second test walks the whole table and looks up each row by its own name.
 */
#include "tool/char_ref.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

struct ref_case {
  const char* name;
  const char* text;
  uint32_t code_point;
};
// An expected 0 means the text is no reference, while 0xFFFD replaces a number that is no valid
// character. The long digit run is 2 to the power 32 plus 65: a 32-bit sum would wrap round to 65
// and wrongly yield A.
const ref_case ref_cases[] = {
    {"hex", "#x41", 65},
    {"decimal", "#65", 65},
    {"upper-case X is not hex", "#X41", 0},
    {"windows-1252 dash", "#150", 0x2013},
    {"windows-1252 hole", "#128", 0},
    {"windows-1252 hole 157", "#157", 0},
    {"windows-1252 last", "#159", 0x0178},
    {"named", "amp", 38},
    {"names are case-sensitive", "Amp", 0},
    {"one character", "a", '?'},
    {"empty", "", '?'},
    {"longest name", "thetasym", 977},
    {"extra apos", "apos", 39},
    {"extra epsi", "epsi", 0x03B5},
    {"extra hyphen", "hyphen", 0xAD},
    {"extra phiv", "phiv", 0x03D5},
    {"too long to be a name", "thetasymx", 0},
    {"unknown", "bogus", 0},
    {"no digits", "#x", 0},
    {"trailing garbage", "#65a", 0},
    {"hex trailing garbage", "#x41g", 0},
    {"zero", "#0", 0xFFFD},
    {"surrogate", "#xD800", 0xFFFD},
    {"above the last code point", "#x110000", 0xFFFD},
    {"last code point", "#x10FFFF", 0x10FFFF},
    {"long digit run does not wrap", "#4294967361", 0xFFFD},
    {"leading zeros", "#000065", 65},
};

TEST(html_char_ref, cases) {
  for (const auto& c : ref_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool::html_char_ref(c.text, std::strlen(c.text)), c.code_point);
    std::u16string wide(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(tool::html_char_ref(wide.data(), wide.size()), c.code_point);
  }
}

TEST(html_entity_lookup, every_row_is_found_and_names_are_unique) {
  ASSERT_EQ(tool::html_entity_count, 256);
  std::set<std::string> names;
  for (int i = 0; i < tool::html_entity_count; ++i) {
    const tool::html_entity& e = tool::html_entities[i];
    size_t n = std::strlen(e.name);
    EXPECT_TRUE(n >= 2 && n <= 8) << e.name;
    EXPECT_TRUE(names.insert(e.name).second) << e.name;
    // The lookup must return the table's own row, not an equal one elsewhere.
    EXPECT_EQ(tool::html_entity_lookup(e.name, n), &e) << e.name;
  }
  // Names match whole: neither a longer text nor a mere beginning of "amp" is found.
  EXPECT_EQ(tool::html_entity_lookup("ampx", 4), nullptr);
  EXPECT_EQ(tool::html_entity_lookup("am", 2), nullptr);
}

}  // namespace
