/*
 * Each test turns declaration text into an array of values with declared(), hands it to
 * apply_style_property together with a property id, and then reads the style record back. The
 * large table drives one declaration per fresh style and compares two things: the returned flag
 * and one field rendered as text. The remaining tests cover value counts and out-of-range ids,
 * values evaluated through a context, interned reference names, flow templates and the keyword
 * predicates. The small text helpers at the top let fields of quite different types be compared
 * with a plain string.
 */
#include "html/css/apply_style_property.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/property_readers.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/values/style_value_context.h"
#include "tests/html/css/property_test_helpers.h"
#include "tool/pool.h"
#include "tool/utf8.h"

namespace {

using tool::handle;
using html::style;

using property_test::declared;

// Gives the numeric id that the dispatcher takes in place of a name. The table test checks the id
// before use; the other tests pass it straight on.
int32_t id_of(const char* name) { return html::css_property_find(tool::chars::from_cstr(name)); }

// Goes through the CSS text so that number and unit are compared together: 10dip and 10# hold the
// same number but print differently.
std::string length_text(const html::length_spec& l) { return tool::to_utf8(l.to_css_text().chars()).c_str(); }

// Joins the four sides with single spaces and prints nothing for an unset side. A clip that was
// never set, or was cleared, therefore reads as three spaces, which is what the dropped and auto
// cases expect.
std::string clip_text(const style& s) {
  std::string out;
  for (int32_t i = 0; i < 4; ++i) {
    const html::length_spec& l = s.box.clip_rect[i];
    if (i) out += " ";
    // A keyword is held as a code in the value under the unit LU_KEYWORD, so both have to match. A
    // side given as auto prints a word and stays distinct from an unset side.
    if (l.unit == html::LU_KEYWORD && l.value == html::LK_AUTO) out += "auto";
    else if (!l.is_empty()) out += length_text(l);
  }
  return out;
}

// A counter or quote list as words: "a 5 b 0"; "none"; empty while unset.
std::string list_text(const tool::value& v) {
  // The keyword none is a null whose units carry null_none. A plain null does not match here and
  // ends as an empty text, so "none" and "unset" remain distinguishable in the expected column.
  if (v.is_null() && v.units() == tool::value::null_none) return "none";
  std::string out;
  for (const tool::value& item : v.elements()) {
    if (!out.empty()) out += " ";
    // Integers and names alternate in counter lists, while quote lists hold strings only. An item
    // that is no integer is read as a string, so quote marks print without their delimiters.
    out += item.is_int() ? std::to_string(item.get_int(0)) : tool::to_utf8(item.get_string().chars()).c_str();
  }
  return out;
}
std::string reset_text(const style& s) { return list_text(s.box.counter_reset); }
std::string increment_text(const style& s) { return list_text(s.box.counter_increment); }
std::string quotes_text(const style& s) { return list_text(s.paragraph.quotes); }

// One declaration with its two expected outcomes. The flag and the field are listed separately
// because they do not follow from each other: an unknown word for text-align leaves the field
// unset yet reports true, the same word for display leaves it unset and reports false.
struct dispatch_case {
  const char* name;
  const char* property;
  const char16_t* text;
  bool result;
  // Runs after the call on the same style and reduces the field of interest to text. A condition
  // is reduced to "1" or "0" by std::to_string.
  std::function<std::string(const style&)> read;
  // For a dropped declaration this is the text of the untouched field: three spaces for clip, an
  // empty string for a counter or quote list.
  const char* expected;
};

// Colour literals keep red in the low byte, so red is 0x0000FF. Opacity is stored as an integer:
// 0.5 reads back as 127, which is 0.5 * 255 = 127.5 without its fraction, and a percentage leaves
// -1. Bare numbers depend on the property: width reads 10 as 10dip, min-width keeps it as the
// number 10#, and line-height turns 1.5 into 150%. A counter without a number gets 0 for a reset
// and 1 for an increment.
const dispatch_case dispatch_cases[] = {
    {"text-align unknown word resets, reports true", "text-align", u"sideways", true,
     [](const style& s) { return std::to_string(s.paragraph.text_align == html::style_unset); }, "1"},
    {"display unknown word keeps, reports false", "display", u"sideways", false,
     [](const style& s) { return std::to_string(s.box.display == html::style_unset); }, "1"},
    {"color currentcolor is unset", "color", u"currentcolor", true,
     [](const style& s) { return std::to_string(s.character.color.is_undefined()); }, "1"},
    {"color red", "color", u"red", true,
     [](const style& s) { return std::to_string(s.character.color == html::color_value::literal(0x0000FF)); }, "1"},
    {"letter-spacing normal", "letter-spacing", u"normal", true,
     [](const style& s) { return length_text(s.character.letter_spacing); }, "0ppx"},
    {"word-spacing normal", "word-spacing", u"normal", true,
     [](const style& s) { return length_text(s.character.word_spacing); }, "0ppx"},
    {"word-spacing length", "word-spacing", u"0.5em", true,
     [](const style& s) { return length_text(s.character.word_spacing); }, "0.5em"},
    {"clip rect with commas", "clip", u"rect(1px, 2px, 3px, 4px)", true, clip_text, "1px 2px 3px 4px"},
    {"clip rect with spaces and auto sides", "clip", u"rect(1px auto auto -4px)", true, clip_text,
     "1px auto auto -4px"},
    {"clip auto clears", "clip", u"auto", true, clip_text, "   "},
    {"clip rect mixing commas and spaces drops", "clip", u"rect(0,0 0,0)", false, clip_text, "   "},
    {"clip rect of three sides drops", "clip", u"rect(1px, 2px, 3px)", false, clip_text, "   "},
    {"clip rect with a percentage drops", "clip", u"rect(1px, 2px, 3px, 10%)", false, clip_text, "   "},
    {"clip of another function drops", "clip", u"inset(1px, 2px, 3px, 4px)", false, clip_text, "   "},
    {"counter-reset names default to 0", "counter-reset", u"a 5 b", true, reset_text, "a 5 b 0"},
    {"counter-reset negative zero", "counter-reset", u"a -0", true, reset_text, "a 0"},
    {"counter-reset none", "counter-reset", u"none", true, reset_text, "none"},
    {"counter-reset of a number alone drops", "counter-reset", u"5", false, reset_text, ""},
    {"counter-reset with a fraction drops", "counter-reset", u"a 1.5", false, reset_text, ""},
    {"counter-reset naming none drops", "counter-reset", u"a none", false, reset_text, ""},
    {"counter-increment names default to 1", "counter-increment", u"a b -2", true, increment_text, "a 1 b -2"},
    {"counter-increment repeats a name", "counter-increment", u"a a", true, increment_text, "a 1 a 1"},
    {"quotes pairs", "quotes", u"'<' '>' \"[\" \"]\"", true, quotes_text, "< > [ ]"},
    {"quotes none", "quotes", u"none", true, quotes_text, "none"},
    {"quotes of an odd count drops", "quotes", u"'<' '>' '['", false, quotes_text, ""},
    {"quotes of a word drops", "quotes", u"a b", false, quotes_text, ""},
    {"line-height factor", "line-height", u"1.5", true,
     [](const style& s) { return length_text(s.character.line_height); }, "150%"},
    {"width bare number is dips", "width", u"10", true, [](const style& s) { return length_text(s.box.width); },
     "10dip"},
    {"min-width bare number is a number", "min-width", u"10", true,
     [](const style& s) { return length_text(s.box.min_width); }, "10#"},
    {"size one value", "size", u"5px", true,
     [](const style& s) { return length_text(s.box.width) + " " + length_text(s.box.height); }, "5px 5px"},
    {"size two values", "size", u"5px 7px", true,
     [](const style& s) { return length_text(s.box.width) + " " + length_text(s.box.height); }, "5px 7px"},
    {"size three values clears", "size", u"5px 7px 9px", true,
     [](const style& s) { return std::to_string(s.box.width.is_empty() && s.box.height.is_empty()); }, "1"},
    {"text-selection two colours", "text-selection", u"red blue", true,
     [](const style& s) {
       // The caret colour has to remain undefined as well: two values fill the text and background
       // colours and must not spill into the third field.
       return std::to_string(!s.character.text_selection_color.is_undefined() &&
                             !s.character.text_selection_background_color.is_undefined() &&
                             s.character.text_selection_caret_color.is_undefined());
     },
     "1"},
    {"baseline-shift", "baseline-shift", u"3px", true,
     [](const style& s) { return length_text(s.box.baseline_shift); }, "3px"},
    {"zoom percentage", "zoom", u"150%", true,
     [](const style& s) { return std::to_string(s.character.zoom); }, "1.500000"},
    {"zoom integer", "zoom", u"2", true, [](const style& s) { return std::to_string(s.character.zoom); },
     "2.000000"},
    {"stop-color is the stroke colour", "stop-color", u"red", true,
     [](const style& s) { return std::to_string(s.character.stroke == html::color_value::literal(0x0000FF)); },
     "1"},
    {"content-horizontal-align shares the field", "content-horizontal-align", u"center", true,
     [](const style& s) { return std::to_string(s.box.horizontal_align != html::style_unset); }, "1"},
    {"opacity number", "opacity", u"0.5", true, [](const style& s) { return std::to_string(s.box.opacity); },
     "127"},
    {"opacity percentage is unset", "opacity", u"50%", true,
     [](const style& s) { return std::to_string(s.box.opacity); }, "-1"},
    {"z-index none", "z-index", u"none", true, [](const style& s) { return std::to_string(s.box.z_index); }, "0"},
    {"z-index", "z-index", u"7", true, [](const style& s) { return std::to_string(s.box.z_index); }, "7"},
    {"stroke-miterlimit", "stroke-miterlimit", u"4", true,
     [](const style& s) { return std::to_string(s.character.stroke_miterlimit); }, "4.000000"},
    {"stroke-dasharray keeps all values", "stroke-dasharray", u"1 2 3", true,
     [](const style& s) { return std::to_string(s.character.stroke_dasharray.elements().size()); }, "3"},
    {"fill url keeps the fragment", "fill", u"url(#grad)", true,
     [](const style& s) { return std::string(s.character.fill_reference.c_str()); }, "grad"},
    {"unsupported property", "text-wrap", u"wrap", false, [](const style&) { return std::string(); }, ""},
    {"property handler row reaches its handler", "margin", u"1px", true,
     [](const style& s) { return length_text(s.box.margin[0]) + " " + length_text(s.box.margin[3]); }, "1px 1px"},
};

// A new style is made for each row, so no row depends on what an earlier one stored and rows can
// be added in any order.
TEST(apply_style_property, families_and_special_rules) {
  for (const auto& c : dispatch_cases) {
    SCOPED_TRACE(c.name);
    handle<style> s(new style());
    int32_t id = id_of(c.property);
    // Without this stop a misspelled property could go unnoticed in a row that expects false,
    // because an id of -1 also makes the call return false.
    ASSERT_GE(id, 0);
    // The call gets a pointer and a count into this array, so the array has to live until the call
    // returns.
    tool::array<tool::value> values = declared(c.text);
    // No context is passed, so these rows depend only on the declared values. EXPECT rather than
    // ASSERT lets the field be compared, and the later rows run, after a wrong flag.
    EXPECT_EQ(html::apply_style_property(nullptr, *s, id, nullptr, values.begin(), values.length()), c.result);
    EXPECT_EQ(c.read(*s), c.expected);
  }
}

TEST(apply_style_property, counts_and_ids) {
  handle<style> s(new style());
  tool::value v = tool::value::from_int(1);
  // A count of 0 reports true for this id, although the pointer itself is valid.
  EXPECT_TRUE(html::apply_style_property(nullptr, *s, 44, nullptr, &v, 0));
  // The nearest ids outside the range on either side, one past the last and -1, are refused by
  // returning false.
  EXPECT_FALSE(html::apply_style_property(nullptr, *s, html::last_css_property_id + 1, nullptr, &v, 1));
  EXPECT_FALSE(html::apply_style_property(nullptr, *s, -1, nullptr, &v, 1));
}

// A context that knows exactly one variable, w, with the value 12px. The value differs from the
// fallback used in the test, so the result shows which of the two was taken.
class variables final : public html::style_value_context {
 public:
  // The name arrives without its leading dashes: var(--w, 1px) asks for "w". For another name the
  // method returns false and leaves out untouched.
  bool get_css_variable(tool::wchars name, tool::value& out) override {
    if (!name.equals(u"w")) return false;
    out = tool::value::from_length(12, tool::value::unit_px);
    return true;
  }
  bool current_color(html::color_value&) override { return false; }
};

TEST(apply_style_property, values_are_evaluated_for_the_element_first) {
  variables ctx;
  handle<style> s(new style());
  tool::array<tool::value> values = declared(u"var(--w, 1px)");
  // The whole var() expression, fallback included, is still a single unevaluated value here; the
  // variable is looked up during the apply call.
  ASSERT_EQ(values.length(), 1);
  EXPECT_TRUE(html::apply_style_property(&ctx, *s, id_of("width"), nullptr, values.begin(), values.length()));
  // 12px comes from the variable. The 1px fallback would appear here if the lookup had not been
  // made or had failed.
  EXPECT_EQ(length_text(s->box.width), "12px");
  // Twenty values go through the heap buffer.
  tool::array<tool::value> many;
  for (int i = 0; i < 20; ++i) many.push(tool::value::from_int(i));
  EXPECT_TRUE(html::apply_style_property(&ctx, *s, id_of("stroke-dasharray"), nullptr, many.begin(), 20));
  // The count shows that none of the twenty values was lost on the way through the evaluation.
  EXPECT_EQ(s->character.stroke_dasharray.elements().size(), 20);
}

// Keeps one copy of each name, as a document's pool does.
class name_pool final : public html::style_value_context {
 public:
  tool::pool<tool::string> names;
  bool get_css_variable(tool::wchars, tool::value&) override { return false; }
  bool current_color(html::color_value&) override { return false; }
  // Hands back the pool's copy, so two equal names passed in separately come out sharing the same
  // characters.
  tool::string intern_name(const tool::string& name) override { return names.intern(name); }
};

TEST(apply_style_property, paint_references_are_interned) {
  name_pool ctx;
  handle<style> a(new style()), b(new style());
  // Only the part after the # is kept as the reference; the file name before it does not show up
  // in the stored name.
  tool::array<tool::value> values = declared(u"url(other.svg#grad)");
  ASSERT_TRUE(html::apply_style_property(&ctx, *a, id_of("fill"), nullptr, values.begin(), values.length()));
  ASSERT_TRUE(html::apply_style_property(&ctx, *b, id_of("stroke"), nullptr, values.begin(), values.length()));
  EXPECT_STREQ(a->character.fill_reference.c_str(), "grad");
  // Both sides are character pointers, so EXPECT_EQ compares addresses, unlike EXPECT_STREQ above.
  // Equal text is not enough: fill and stroke must hold the same interned name.
  EXPECT_EQ(a->character.fill_reference.c_str(), b->character.stroke_reference.c_str());  // one stored copy
}

// Each text is applied to two styles, so that equality and hash are asked between the templates of
// two separate records.
TEST(apply_style_property, flow_templates_are_stored_and_compare_by_content) {
  struct flow_case {
    const char* name;
    const char16_t* text;
    // The code expected in box.flow. Rows of quoted text give the same code, 5, as grid(), and
    // also come back as a function named grid.
    int32_t kind;
    const char* template_function;  // empty: no template
  };
  const flow_case cases[] = {
      {"grid function", u"grid(1 2, 3 4)", 5, "grid"},
      {"columns function", u"columns(2)", 13, "columns"},
      {"rows of text", u"\"1 1 2\", \"3 3 4\"", 5, "grid"},
      {"keyword", u"horizontal", 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    handle<style> a(new style()), b(new style());
    tool::array<tool::value> values = declared(c.text);
    ASSERT_TRUE(html::apply_style_property(nullptr, *a, id_of("flow"), nullptr, values.begin(), values.length()));
    ASSERT_TRUE(html::apply_style_property(nullptr, *b, id_of("flow"), nullptr, values.begin(), values.length()));
    EXPECT_EQ(a->box.flow, c.kind);
    // An empty expected name means that the keyword must leave no template. The row ends here,
    // before the lines below dereference the template.
    if (!*c.template_function) {
      EXPECT_FALSE(a->box.flow_function);
      continue;
    }
    ASSERT_TRUE(a->box.flow_function);
    // The template is turned back into a function value, which makes the name it was built from
    // visible to the test.
    tool::value f = a->box.flow_function->to_value();
    ASSERT_TRUE(f.is_function());
    EXPECT_EQ(std::string(tool::to_utf8(f.get_function()->name.chars()).c_str()), c.template_function);
    EXPECT_TRUE(a->box.flow_function->equals(*b->box.flow_function));
    // Equal templates must hash alike, otherwise a lookup by hash would miss a record that
    // equals() accepts.
    EXPECT_EQ(a->box.flow_function->hash(), b->box.flow_function->hash());
  }
  // A keyword after a template drops it.
  handle<style> s(new style());
  // Both declarations go to the same style, in this order; the keyword can only be seen to clear a
  // template that the grid has put there first.
  tool::array<tool::value> grid = declared(u"grid(1 2)"), keyword = declared(u"stack");
  ASSERT_TRUE(html::apply_style_property(nullptr, *s, id_of("flow"), nullptr, grid.begin(), grid.length()));
  ASSERT_TRUE(html::apply_style_property(nullptr, *s, id_of("flow"), nullptr, keyword.begin(), keyword.length()));
  EXPECT_FALSE(s->box.flow_function);
}

TEST(apply_style_property, keyword_tests) {
  // A null says which keyword it is through its units, so a plain null does not count as none.
  EXPECT_TRUE(html::is_none_value(tool::value::make_null(tool::value::null_none)));
  EXPECT_FALSE(html::is_none_value(tool::value::make_null()));
  EXPECT_TRUE(html::is_inherit_value(tool::value::make_null(tool::value::null_inherit)));
  // inherit exists in two forms, as a null with null_inherit and as a keyword length, and the
  // predicate has to accept both.
  EXPECT_TRUE(html::is_inherit_value(tool::value::from_length_payload(html::LU_KEYWORD, html::LK_INHERIT)));
  EXPECT_TRUE(html::is_auto_value(tool::value::from_length_payload(html::LU_KEYWORD, html::LK_AUTO)));
  EXPECT_FALSE(html::is_auto_value(tool::value::make_null(tool::value::null_none)));
}

}  // namespace
