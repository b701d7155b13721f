/*
 * Applies font and text-decoration declarations to a new style and checks the fields that result.
 * The table test goes through apply, by property name and value text, and compares the fields
 * rendered as text. The later tests check what a single row can't show: that the font shorthand
 * clears an earlier weight, that two styles share one family text, and what the parse functions
 * return and leave behind when they are called directly.
 */
#include "html/css/font_properties.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/html/css/property_test_support.h"

namespace {

using html::style;
using namespace property_test;

// Joins family, size, line height, weight and style in that order. A length that isn't set prints
// as nothing, which is why some expected texts have two spaces between the bars.
std::string font_fields(const style& s) {
  const html::char_style& c = s.character;
  return narrow(c.font_family) + " | " + length_text(c.font_size) + " | " + length_text(c.line_height) + " | " +
         std::to_string(c.font_weight) + " | " + std::to_string(c.font_style);
}

struct font_case {
  const char* name;
  const char* property;
  const char16_t* text;
  // Picks the fields the row is about, so one row can check a single field and another all five.
  std::function<std::string(const style&)> read;
  const char* expected;
};

// -2147483648 is how html::style_unset prints and -2147483647 how html::style_inherit does.
// Decoration lines are bits that add up: underline is 1, overline 2 and line-through 4, so
// underline with overline reads 3 and underline with line-through reads 5.
const font_case font_cases[] = {
    {"size/line-height and a family", "font", u"12px/1.5 Arial", font_fields,
     "Arial | 12px | 150% | -2147483648 | -2147483648"},
    {"weight, style, size and two families", "font", u"bold italic 10pt Tahoma, Verdana", font_fields,
     "Tahoma,Verdana | 10pt |  | 700 | 1"},
    {"no family: the platform's", "font", u"14px", font_fields,
     "sans-serif | 14px |  | -2147483648 | -2147483648"},
    {"no size: the platform's for the family", "font", u"Arial", font_fields,
     "Arial | 12dip |  | -2147483648 | -2147483648"},
    {"inherit", "font", u"inherit", font_fields, "inherit | inherit | inherit | -2147483647 | -2147483647"},
    {"system font", "font", u"system-menu",
     [](const style& s) { return font_fields(s) + " | " + std::to_string(s.character.font_rendering_mode); },
     "sans-serif | 12dip |  | 400 | 0 | 1"},
    {"font-family joins without spaces", "font-family", u"\"Open Sans\", serif",
     [](const style& s) { return narrow(s.character.font_family); }, "Open Sans,serif"},
    {"font-weight bolder", "font-weight", u"bolder", [](const style& s) { return std::to_string(s.character.font_weight); },
     "900"},
    {"font-weight number", "font-weight", u"650", [](const style& s) { return std::to_string(s.character.font_weight); },
     "650"},
    {"font-weight 65x rejected", "font-weight", u"65x",
     [](const style& s) { return std::to_string(s.character.font_weight); }, "-2147483648"},
    {"font-weight case matters", "font-weight", u"BOLD",
     [](const style& s) { return std::to_string(s.character.font_weight); }, "-2147483648"},
    {"font-variant caps and a ligature flag", "font-variant", u"small-caps no-common-ligatures",
     [](const style& s) {
       return std::to_string(s.character.font_variant_caps) + " " + std::to_string(s.character.font_variant_ligatures);
     },
     "1 1"},
    {"text-decoration style alone gives underline", "text-decoration", u"wavy red",
     [](const style& s) {
       const html::char_style& c = s.character;
       return std::to_string(c.text_decoration_line) + " " + std::to_string(c.text_decoration_style) + " " +
              color_text(c.text_decoration_color);
     },
     "1 4 rgb(255,0,0)"},
    {"text-decoration two lines", "text-decoration", u"underline overline",
     [](const style& s) { return std::to_string(s.character.text_decoration_line); }, "3"},
    {"text-decoration thickness", "text-decoration", u"underline 2px",
     [](const style& s) { return length_text(s.character.text_decoration_thickness); }, "2px"},
    {"text-decoration-line longhand", "text-decoration-line", u"underline line-through",
     [](const style& s) { return std::to_string(s.character.text_decoration_line); }, "5"},
};

TEST(font_properties, declarations_to_fields) {
  for (const font_case& c : font_cases) {
    SCOPED_TRACE(c.name);
    // A new style per row keeps a value set by an earlier row from passing as this row's result.
    tool::handle<style> s(new style());
    // True doesn't mean that the value was accepted: the rows with 65x and BOLD expect it too, and
    // their refusal shows in the field staying unset.
    EXPECT_TRUE(apply(*s, c.property, c.text));
    EXPECT_EQ(c.read(*s), c.expected);
  }
}

TEST(font_properties, shorthand_resets_and_shares_family_text) {
  tool::handle<style> a(new style()), b(new style());
  ASSERT_TRUE(apply(*a, "font-weight", u"bold"));
  // This text names no weight, so bold would survive if the shorthand wrote just the parts it was
  // given.
  ASSERT_TRUE(apply(*a, "font", u"12px Georgia"));
  EXPECT_EQ(a->character.font_weight, html::style_unset);  // the shorthand starts over
  ASSERT_TRUE(apply(*b, "font", u"14px Georgia"));
  // Both sides are pointers, so this compares addresses and would fail for two separate copies of
  // the same characters.
  EXPECT_EQ(a->character.font_family.c_str(), b->character.font_family.c_str());  // one interned text
}

TEST(font_properties, readers_report_what_they_did_not_use) {
  tool::handle<style> s(new style());
  tool::array<tool::value> bogus = declared(u"bogus");
  EXPECT_FALSE(html::parse_font_variant(*s, bogus.begin(), bogus.length()));
  tool::array<tool::value> bad = declared(u"underline bogus wavy");
  EXPECT_FALSE(html::parse_text_decoration(*s, bad.begin(), bad.length()));
  EXPECT_EQ(s->character.text_decoration_line, 1);  // what was read before the bad value stays
  // The 5 is a marker: it has to survive both failed reads below, which shows that a refused text
  // doesn't write to the output.
  int32_t weight = 5;
  EXPECT_FALSE(html::parse_font_weight(weight, tool::value::from_chars(tool::wchars(u"65x", 3))));
  // Eleven digits exceed the int32_t maximum of 2147483647, so the number has to be refused rather
  // than wrapped.
  EXPECT_FALSE(html::parse_font_weight(weight, tool::value::from_chars(tool::wchars(u"99999999999", 11))));
  EXPECT_EQ(weight, 5);
  EXPECT_TRUE(html::parse_font_weight(weight, tool::value::make_null(tool::value::null_inherit)));
  EXPECT_EQ(weight, html::style_inherit);
  html::color_value c;
  EXPECT_TRUE(html::parse_decoration_color(c, tool::value::from_chars(tool::wchars(u"currentcolor", 12))));
  // The keyword stays a system colour code here and isn't turned into a fixed colour while
  // parsing.
  EXPECT_EQ(c, html::color_value::system(html::color_value::current_color_code));
}

}  // namespace
