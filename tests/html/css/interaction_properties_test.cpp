/*
 * Checks how the text of a single CSS declaration ends up in the fields of a style record. Table
 * rows pair a property and its text with a lambda that prints the fields concerned; one loop
 * applies each row to a new record and compares the printed text. The text goes through
 * declared(), which scans it and unpacks a lone array into its items, and then through the
 * property dispatcher. A second test covers refused words and calls some parsers directly, where a
 * refusal shows in the return value.
 */
#include "html/css/interaction_properties.h"

#include <gtest/gtest.h>

#include <functional>

#include "gool/cursor.h"
#include "tests/html/css/property_test_support.h"

namespace {

using html::style;
using namespace property_test;

// Joins number, url and hot spot so that one comparison covers all of them. A word cursor has an
// empty url, which leaves two spaces in a row: pointer prints as "13  -1,-1", while url(c.cur) 3 4
// prints as "-1 c.cur 3,4".
std::string cursor_text(const gool::cursor* c) {
  if (!c) return "null";
  return std::to_string(c->number) + " " + c->url.c_str() + " " + std::to_string(c->hot_x) + "," +
         std::to_string(c->hot_y);
}

// A mapping packs ten groups of three bits, and shift is the position of a group's lowest bit. For
// example, (0x24924924 >> 3) & 7 is 4.
uint32_t group(uint32_t mapping, int32_t shift) { return (mapping >> shift) & 7; }

// Printing through read lets rows about numbers, strings and handles share one expected type. The
// match is exact, spaces included.
struct interaction_case {
  const char* name;
  const char* property;
  const char16_t* text;
  std::function<std::string(const style&)> read;
  const char* expected;
};

// Each lambda sees a record to which just its own declaration was applied, so the number expected
// for a field the text does not name is that field's initial value. The 0 for the border group in
// the mapping function row is such a case.
const interaction_case interaction_cases[] = {
    {"cursor word", "cursor", u"pointer", [](const style& s) { return cursor_text(s.character.cursor.ptr()); },
     "13  -1,-1"},
    {"cursor none", "cursor", u"none", [](const style& s) { return cursor_text(s.character.cursor.ptr()); },
     "16  -1,-1"},
    {"cursor with a hot spot", "cursor", u"url(c.cur) 3 4",
     [](const style& s) { return cursor_text(s.character.cursor.ptr()); }, "-1 c.cur 3,4"},
    {"behavior joins a library argument with a colon", "behavior", u"button library(ext)",
     [](const style& s) { return std::string(s.box.behavior.c_str()); }, "button:ext"},
    {"behavior joins words with a space", "behavior", u"a b",
     [](const style& s) { return std::string(s.box.behavior.c_str()); }, "a b"},
    {"prototype with its script", "prototype", u"MyClass url(my.js)",
     [](const style& s) { return std::string(s.box.prototype.c_str()) + " " + s.box.prototype_source.c_str(); },
     "MyClass my.js"},
    {"mapping function sets the groups it names", "mapping", u"left-to-right(margin, padding)",
     [](const style& s) {
       uint32_t m = s.character.mapping;
       return std::to_string(group(m, html::mapping_margin)) + std::to_string(group(m, html::mapping_padding)) +
              std::to_string(group(m, html::mapping_border));
     },
     "330"},
    {"mapping word sets all ten groups", "mapping", u"top-to-right",
     [](const style& s) { return std::to_string(s.character.mapping); }, "613566756"},  // 0x24924924
    {"popup-position one word: the second point only", "popup-position", u"top-left",
     [](const style& s) {
       // Prints 1 for an unset first point instead of the constant itself, so the row does not
       // depend on the number behind style_unset.
       return std::to_string(s.box.popup_point_first == html::style_unset) + " " +
              std::to_string(s.box.popup_point_second);
     },
     "1 7"},
    {"popup-position two words", "popup-position", u"top-left bottom-left",
     [](const style& s) {
       return std::to_string(s.box.popup_point_first) + " " + std::to_string(s.box.popup_point_second);
     },
     "7 1"},
    {"page-break percentage clamps", "page-break-inside", u"150%",
     [](const style& s) { return std::to_string(s.box.page_break_inside); }, "100"},
    {"page-break word", "page-break-before", u"avoid",
     [](const style& s) { return std::to_string(s.box.page_break_before); }, "100"},
    {"overflow with a scroll manner on both axes", "overflow", u"hidden scroll-manner(step: 10)",
     [](const style& s) {
       // The two pairs mean different things: the first 11 is the stored number for hidden on x
       // and y, the second is two booleans. One word and one function each fill both axes.
       return std::to_string(s.box.overflow_x) + std::to_string(s.box.overflow_y) + " " +
              std::to_string(s.character.scroll_manner_x.is_function_named("scroll-manner")) +
              std::to_string(s.character.scroll_manner_y.is_function_named("scroll-manner"));
     },
     "11 11"},
    {"float keyword", "float", u"left",
     [](const style& s) { return std::to_string(s.box.float_value.is_enum()) + " " + std::to_string(s.float_value()); },
     "1 1"},
    {"float other value kept", "float", u"5px",
     [](const style& s) { return std::to_string(s.box.float_value.is_length()); }, "1"},
    {"draggable", "draggable", u"copy-move", [](const style& s) { return std::to_string(s.box.draggable); }, "3"},
    {"drop", "drop", u"prepend", [](const style& s) { return std::to_string(s.box.drop); }, "3"},
    {"context-menu url", "context-menu", u"url(menu.htm)",
     [](const style& s) { return std::string(s.box.context_menu_url.c_str()); }, "menu.htm"},
    {"context-menu none", "context-menu", u"none",
     [](const style& s) {
       // The one word lands in both fields, so a reader of the url alone also finds none and not
       // an empty string.
       return std::string(s.box.context_menu_selector.c_str()) + " " + s.box.context_menu_url.c_str();
     },
     "none none"},
    {"aspect items with their scripts", "aspect", u"Foo url(a.js) Bar(1, 2) 5",
     [](const style& s) {
       // The url attaches to the name before it and the trailing 5 makes no item, so the size is
       // 2.
       const html::handler_list_v::item* a = s.aspect.at(0);
       const html::handler_list_v::item* b = s.aspect.at(1);
       return std::to_string(s.aspect.size()) + " " + a->name.c_str() + ":" + a->url.c_str() + " " +
              b->name.c_str() + ":" + std::to_string(b->params.size());
     },
     "2 Foo:a.js Bar:2"},
    {"role", "role", u"button", [](const style& s) { return narrow(s.box.role); }, "button"},
    {"overscroll-behavior two values", "overscroll-behavior", u"contain none",
     [](const style& s) {
       // contain is 1 and none is 2, so swapped axes would print 21.
       return std::to_string(s.box.overscroll_behavior_x) + std::to_string(s.box.overscroll_behavior_y);
     },
     "12"},
};

TEST(interaction_properties, declarations_to_fields) {
  for (const interaction_case& c : interaction_cases) {
    SCOPED_TRACE(c.name);
    // A new record per row keeps a field set by an earlier row from satisfying a later one.
    tool::handle<style> s(new style());
    EXPECT_TRUE(apply(*s, c.property, c.text));
    EXPECT_EQ(c.read(*s), c.expected);
  }
}

TEST(interaction_properties, refused_values_keep_the_field) {
  tool::handle<style> s(new style());
  ASSERT_TRUE(apply(*s, "cursor", u"pointer"));
  // Borrowed from the record's handle and used for an identity comparison alone; it is not
  // dereferenced.
  gool::cursor* hand = s->character.cursor.ptr();
  EXPECT_TRUE(apply(*s, "cursor", u"POINTER"));  // the dispatcher reports true all the same
  EXPECT_EQ(s->character.cursor.ptr(), hand);
  // The dispatcher can answer true for a refused value too, so these two calls do not show which
  // word was stored; the number in the field does.
  ASSERT_TRUE(apply(*s, "draggable", u"only-move"));
  ASSERT_TRUE(apply(*s, "draggable", u"Only-Copy"));
  EXPECT_EQ(s->box.draggable, 2);

  // Equal declarations share one cursor object.
  tool::handle<style> a(new style()), b(new style());
  ASSERT_TRUE(apply(*a, "cursor", u"url(x.cur) 1 2"));
  ASSERT_TRUE(apply(*b, "cursor", u"url(x.cur) 1 2"));
  EXPECT_EQ(a->character.cursor, b->character.cursor);

  ASSERT_TRUE(apply(*s, "prototype", u"none"));
  EXPECT_STREQ(s->box.prototype.c_str(), "none");
  EXPECT_TRUE(s->box.prototype_source.is_empty());

  // A word that is no mapping ends the call; what came before stays.
  uint32_t mapping = 0xC0000000u;
  // The 0x12492492 expected below is the value 2 in each of the ten groups, written by none before
  // bogus stops the reading.
  tool::array<tool::value> values = declared(u"none bogus inherit");
  EXPECT_FALSE(html::parse_mapping(values.begin(), values.length(), mapping));
  EXPECT_EQ(mapping, 0xC0000000u | 0x12492492u);  // bits 30 and 31 kept

  // Both start at 9, which neither keeps, so the checks show that the call writes both even though
  // it fails. The locals are passed as second, first: the 7 lands in the second argument and the
  // first becomes unset, as in the one-word row of the table.
  int32_t first = 9, second = 9;
  values = declared(u"top-left bogus");
  EXPECT_FALSE(html::parse_popup_position(second, first, values.begin(), values.length()));
  EXPECT_EQ(first, 7);
  EXPECT_EQ(second, html::style_unset);
  tool::value f;
  EXPECT_FALSE(html::parse_float(f, tool::value::from_symbol(tool::chars::from_cstr("center"))));
}

}  // namespace
