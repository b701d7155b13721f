/*
 * Feeds box declarations through the property readers and checks the style fields they leave. Most
 * cases are rows of one table: a property name, its text, a function that prints the affected
 * fields, and the expected print. The printers write an unset length as empty text, so separators
 * with nothing between them mean fields that were left alone. Cases that depend on earlier state,
 * on calling a reader directly, or on how the scanner groups values have tests of their own.
 */
#include "html/css/box_properties.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "html/css/style_prop_list.h"
#include "tests/html/css/property_test_support.h"

namespace {

using html::style;
using namespace property_test;

// Prints the eight radii as x and y pairs, clockwise from the top left corner: top left, top
// right, bottom right, bottom left. Eight unset radii give just the seven separating spaces, and "
// 3px 5px    " means that the top right pair alone is set.
std::string radii(const style& s) {
  std::string out;
  for (int32_t i = 0; i < 8; ++i) out += (i ? " " : "") + length_text(s.box.border_radius[i]);
  return out;
}

// Prints width, style number and colour for each side, in storage order: left, top, right, bottom.
std::string border_sides(const style& s) {
  std::string out;
  for (int32_t side = 0; side < 4; ++side) {
    if (side) out += " | ";
    out += length_text(s.box.border_width[side]) + " " + std::to_string(s.box.border_style[side]) + " " +
           color_text(s.box.border_color[side]);
  }
  return out;
}

// One table row. The read function picks the fields that matter, so a row can also show that a
// neighbouring field stayed unset.
struct box_case {
  const char* name;
  const char* property;
  const char16_t* text;
  std::function<std::string(const style&)> read;
  const char* expected;
};

// Sides are stored left, top, right, bottom, while CSS text lists top, right, bottom, left. So
// "1px 2px 3px 4px" prints as "4px 1px 2px 3px". With three values the left side takes the second
// one, giving "2px 1px 2px 3px". Keep this shift in mind when adding rows.
const box_case box_cases[] = {
    {"margin one length copies", "margin", u"4px", [](const style& s) { return length_sides(s.box.margin); },
     "4px 4px 4px 4px"},
    {"margin one unreadable value touches only the left", "margin", u"bogus",
     [](const style& s) { return length_sides(s.box.margin); }, "   "},
    {"margin three values: left is right", "margin", u"1px 2px 3px",
     [](const style& s) { return length_sides(s.box.margin); }, "2px 1px 2px 3px"},
    {"margin two values", "margin", u"1px 2px", [](const style& s) { return length_sides(s.box.margin); },
     "2px 1px 2px 1px"},
    {"margin: comments in a row are white space", "margin", u"1px /* x */ /* y */ 2px",
     [](const style& s) { return length_sides(s.box.margin); }, "2px 1px 2px 1px"},
    {"margin four values", "margin", u"1px 2px 3px 4px", [](const style& s) { return length_sides(s.box.margin); },
     "4px 1px 2px 3px"},
    {"margin five values change nothing", "margin", u"1px 2px 3px 4px 5px",
     [](const style& s) { return length_sides(s.box.margin); }, "   "},
    {"margin bare number is dips", "margin-top", u"3", [](const style& s) { return length_text(s.box.margin[1]); },
     "3dip"},
    {"padding-bottom longhand", "padding-bottom", u"7px",
     [](const style& s) { return length_sides(s.box.padding); }, "   7px"},
    {"hit-margin copies", "hit-margin", u"2px", [](const style& s) { return length_sides(s.box.hit_margin); },
     "2px 2px 2px 2px"},
    {"border-width two values", "border-width", u"1px 2px",
     [](const style& s) { return length_sides(s.box.border_width); }, "2px 1px 2px 1px"},
    {"border-style: top and bottom, then left and right", "border-style", u"dashed dotted",
     [](const style& s) { return std::to_string(s.box.border_style[0]) + std::to_string(s.box.border_style[3]); },
     "23"},
    {"border-style four values: top, right, bottom, left", "border-style", u"double groove inset solid",
     [](const style& s) {
       // In storage order the left side comes first: solid prints 1, then double on top 4, groove
       // on the right 5 and inset at the bottom 7.
       std::string out;
       for (int32_t side = 0; side < 4; ++side) out += std::to_string(s.box.border_style[side]) + " ";
       return out;
     },
     "1 4 5 7 "},
    {"border-style with an unknown word changes nothing", "border-style", u"double wavy",
     [](const style& s) { return std::to_string(s.box.border_style[1] == html::style_unset); }, "1"},
    {"border-left-style unusable leaves it unset", "border-left-style", u"bogus",
     [](const style& s) { return std::to_string(s.box.border_style[0] == html::style_unset); }, "1"},
    {"border shorthand", "border", u"2px solid red", border_sides,
     "2px 1 rgb(255,0,0) | 2px 1 rgb(255,0,0) | 2px 1 rgb(255,0,0) | 2px 1 rgb(255,0,0)"},
    {"border inherit", "border", u"inherit", border_sides,
     "inherit -2147483647 inherit | inherit -2147483647 inherit | inherit -2147483647 inherit | "
     "inherit -2147483647 inherit"},
    {"border-top side only, colour before width", "border-top", u"blue 3px",
     [](const style& s) {
       // Index 1 is the top side. The two trailing flags show that the style, which the text
       // omits, stays unset, and that the left side gets no width from border-top.
       return length_text(s.box.border_width[1]) + " " + color_text(s.box.border_color[1]) + " " +
              std::to_string(s.box.border_style[1] == html::style_unset) + " " +
              std::to_string(s.box.border_width[0].is_empty());
     },
     "3px rgb(0,0,255) 1 1"},
    {"border-color one colour", "border-color", u"red",
     [](const style& s) { return color_text(s.box.border_color[2]); }, "rgb(255,0,0)"},
    {"border-color after two comments", "border-color", u"/* x */ /* y */ blue",
     [](const style& s) { return color_text(s.box.border_color[2]); }, "rgb(0,0,255)"},
    {"border-radius three values", "border-radius", u"1px 2px 3px", radii,
     "1px 1px 2px 2px 3px 3px 2px 2px"},
    {"border-radius with a slash", "border-radius", u"4px 1px / 2px", radii,
     "4px 2px 1px 2px 4px 2px 1px 2px"},
    {"border-radius with a pair splits there too", "border-radius", u"1px 2px / 3px 4px", radii,
     "1px 3px 2px 4px 1px 3px 2px 4px"},
    {"corner radius two values", "border-top-right-radius", u"3px 5px", radii, "  3px 5px    "},
    {"corner radius axis", "border-bottom-left-radius-y", u"6px", radii, "       6px"},
    {"outline: width, style, colour, offset", "outline", u"2 solid blue 3",
     [](const style& s) {
       // The first length becomes the width and the one after it the offset. Bare numbers print
       // with "#" here, whereas margin-top's bare 3 prints as "3dip", so the two properties store
       // unitless numbers differently.
       return length_text(s.box.outline_width) + " " + std::to_string(s.box.outline_style) + " " +
              color_text(s.box.outline_color) + " " + length_text(s.box.outline_offset);
     },
     "2# 1 rgb(0,0,255) 3#"},
    {"border-spacing one value", "border-spacing", u"4px",
     [](const style& s) { return length_text(s.box.border_spacing_x) + " " + length_text(s.box.border_spacing_y); },
     "4px 4px"},
    {"outline-shift two values", "outline-shift", u"1px 2px",
     [](const style& s) { return length_text(s.box.outline_shift_x) + " " + length_text(s.box.outline_shift_y); },
     "1px 2px"},
};

// Each row gets a new style, so nothing set by an earlier row can hide a field that should have
// stayed unset.
TEST(box_properties, declarations_to_fields) {
  for (const box_case& c : box_cases) {
    SCOPED_TRACE(c.name);
    tool::handle<style> s(new style());
    // True is expected for the rows with unusable text as well, such as "bogus" or five margin
    // values. The result therefore doesn't tell whether a value was accepted; the field comparison
    // that follows does.
    EXPECT_TRUE(apply(*s, c.property, c.text));
    EXPECT_EQ(c.read(*s), c.expected);
  }
}

// The single-value rule differs: padding copies whatever the failed read
// left on the left side; margin copies nothing.
TEST(box_properties, single_unreadable_value) {
  // The longhands run first so that the left sides already hold 5px when the shorthands fail to
  // read "bogus". On a new style both shorthands would leave four empty sides and the difference
  // would not show.
  tool::handle<style> s(new style());
  ASSERT_TRUE(apply(*s, "padding-left", u"5px"));
  ASSERT_TRUE(apply(*s, "margin-left", u"5px"));
  ASSERT_TRUE(apply(*s, "padding", u"bogus"));
  ASSERT_TRUE(apply(*s, "margin", u"bogus"));
  EXPECT_EQ(length_sides(s->box.padding), "5px 5px 5px 5px");
  // Left keeps its 5px, and the three spaces separate the still unset top, right and bottom.
  EXPECT_EQ(length_sides(s->box.margin), "5px   ");
}

TEST(box_properties, radius_and_shape_exclude_each_other) {
  tool::handle<style> s(new style());
  // The second argument of from_chars is what sets this value apart from the plain string below,
  // which is built without it and is refused as a shape.
  tool::value path = tool::value::from_chars(tool::wchars(u"M0 0 L10 10 Z", 13), 6);
  ASSERT_TRUE(html::parse_border_shape(*s, &path, 1));
  ASSERT_TRUE(s->box.shape);
  EXPECT_EQ(narrow(s->box.shape->source), "M0 0 L10 10 Z");
  tool::value plain = tool::value::from_chars(tool::wchars(u"M0 0", 4));
  EXPECT_FALSE(html::parse_border_shape(*s, &plain, 1));  // not path data: the shape stays
  EXPECT_TRUE(s->box.shape);

  // Five horizontal radii: false, the radii as they were, the shape gone.
  tool::array<tool::value> five = declared(u"1px 2px 3px 4px 5px");
  // A failing call still has an effect: the shape is dropped before the count of radii makes the
  // reader give up. Code that calls it can't take false to mean that the style is unchanged.
  EXPECT_FALSE(html::parse_border_radius(*s, five.begin(), five.length()));
  EXPECT_FALSE(s->box.shape);
  EXPECT_EQ(radii(*s), "       ");

  // The "/" string splits; a bad vertical count is false after the
  // horizontal radii are stored.
  tool::value slash = tool::value::from_chars(tool::wchars(u"/", 1));
  // One horizontal radius, the separator and one vertical radius: 4px spreads to every x and 2px
  // to every y.
  tool::value items[] = {declared(u"4px")[0], slash, declared(u"2px")[0]};
  EXPECT_TRUE(html::parse_border_radius(*s, items, 3));
  EXPECT_EQ(radii(*s), "4px 2px 4px 2px 4px 2px 4px 2px");
  // One horizontal radius followed by five vertical ones, one more than there are corners.
  tool::value bad[] = {declared(u"9px")[0], slash, five[0], five[1], five[2], five[3], five[4]};
  EXPECT_FALSE(html::parse_border_radius(*s, bad, 7));
  // The y radii are 9px too, not the 2px of the previous call. The horizontal values are written
  // to both axes first, and the vertical ones would have replaced y afterwards.
  EXPECT_EQ(radii(*s), "9px 9px 9px 9px 9px 9px 9px 9px");
  // A single corner takes an x and a y at most, so three values are refused.
  EXPECT_FALSE(html::parse_corner_radius(*s, 0, five.begin(), 3));
}

// "45px/20px" alone is one pair value in a declaration list: it reaches the
// reader whole, so every corner gets x 45px and y 20px (spread into two
// values it would read as two horizontal radii).
TEST(box_properties, lone_radius_pair_from_a_declaration) {
  for (const char16_t* text : {u"45px/20px", u"45px / 20px"}) {
    // Building a string_view makes this a comparison of characters; two bare pointers would
    // compare addresses.
    SCOPED_TRACE(text == std::u16string_view(u"45px/20px") ? "no spaces" : "spaces");
    // Read as a style sheet reads it (declared() spreads a lone array).
    std::u16string t = text;
    // The scanner is given a pointer and a length into t, so t is declared in the loop body and
    // outlives it.
    html::css_scanner scanner(t.data(), int32_t(t.size()), tool::string("x"), 1);
    tool::array<tool::value> values;
    bool important = false;
    ASSERT_TRUE(html::parse_property_value(nullptr, tool::string(), scanner, values, important));
    // This is the condition the test rests on: with or without spaces, the text must arrive as one
    // value. If it came as two, the radii below would be checking a different path.
    ASSERT_EQ(values.length(), 1);
    tool::handle<html::style_prop_list> list(new html::style_prop_list());
    // The final false stores a normal declaration, which the apply call below picks up in pass 0.
    list->set_values(html::css_property_find(tool::chars::from_cstr("border-radius")), values.begin(), values.length(), false);
    tool::handle<style> s(new style());
    (void)list->apply(nullptr, *s, html::part_all, 0);
    EXPECT_EQ(radii(*s), "45px 20px 45px 20px 45px 20px 45px 20px");
  }
}

}  // namespace
