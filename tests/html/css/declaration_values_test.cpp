/*
 * Reads declaration texts with the value readers and compares the results in a compact text form.
 * Most tests follow one path: a css_scanner is set on a text, a reader fills a value or an array
 * of values, and show turns that into a string to compare with a table row. The property tests
 * also check where the scanner stopped, since the next declaration is read from there. Further
 * tests pass the values on into property lists and maps, where several values become one array and
 * a bad text adds nothing.
 */
#include "html/css/declaration_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "html/css/css_scanner.h"
#include "html/css/style_prop_list.h"
#include "html/dom/names.h"
#include "html/values/color_value.h"
#include "html/values/eval_conduit.h"
#include "html/values/eval_object.h"
#include "html/values/length_spec.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace {

// A compact text form of declared values: arrays show their units.
std::string show(const tool::value& v) {
  // Arrays print their units before the colon because the units tell the grouping apart: a slash
  // pair prints "[3:12px 1.5]", a plain sequence "[0:1 2]".
  if (v.is_array()) {
    std::string s = "[" + std::to_string(v.units()) + ":";
    for (int32_t i = 0; i < v.elements().size(); ++i) s += (i ? " " : "") + show(v.elements()[i]);
    return s + "]";
  }
  // The units are what separates one null keyword from another: none is 45038, auto 45039 and
  // inherit 65535.
  if (v.is_null()) return "null/" + std::to_string(v.units());
  if (v.is_symbol()) return "sym " + std::string(tool::to_utf8(v.get_string().chars()).c_str());
  // The units show how a string was written: quoted text prints "str/0", a url "str/3".
  if (v.is_string()) return "str/" + std::to_string(v.units()) + " " + tool::to_utf8(v.get_string().chars()).c_str();
  if (v.is_function()) return "fn " + std::string(tool::to_utf8(v.get_function()->name.chars()).c_str());
  if (tool::eval::conduit::from_value(v)) return "calc";
  // std::to_string writes six decimals, so four characters are enough for "1.00" from 1.000000.
  // This shortens the text and does not round, so finer durations need a numeric check.
  if (v.is_duration()) return "dur " + std::to_string(v.get_seconds()).substr(0, 4);
  return tool::to_utf8(v.to_json(tool::value::value_notation).chars()).c_str();
}

// Top-level values are joined with " | " and array elements with a blank, so two separate values
// cannot be mistaken for one group of two.
std::string show(const tool::array<tool::value>& values) {
  std::string s;
  for (int32_t i = 0; i < values.length(); ++i) s += (i ? " | " : "") + show(values[i]);
  return s;
}

// Supplies the names used as @gap, @pair and @many: a single value, a short array to spread, and
// an array of 40 that goes beyond the limit of 32 by itself.
class constants final : public tool::eval::const_resolver {
 public:
  bool resolve(const char16_t* name, int32_t length, tool::value& out) override {
    tool::wchars n(name, length);
    if (n.equals(u"gap")) out = tool::value::from_length(4, tool::value::unit_px);
    else if (n.equals(u"pair")) {
      out = tool::value::make_array(2);
      out.get_array()->items[0] = tool::value::from_int(1);
      out.get_array()->items[1] = tool::value::from_int(2);
    } else if (n.equals(u"many")) {
      out = tool::value::make_array(40);
      for (int32_t i = 0; i < 40; ++i) out.get_array()->items[i] = tool::value::from_int(i);
    } else {
      // An unknown name leaves the output untouched and reports failure.
      return false;
    }
    return true;
  }
};

// Gives the text from the scanner's position to the terminating zero. The scanned buffer must
// therefore be zero-terminated, which std::u16string guarantees for data().
std::string test_rest(const html::css_scanner& s) {
  return tool::to_utf8(tool::wchars::from_cstr(s.position())).c_str();
}

struct property_case {
  const char* name;
  const char16_t* text;
  bool ok;
  // Compared only in rows that succeed and have no branch of their own in the test; the important
  // flag and the rest are compared in every row.
  const char* values;
  bool important;
  const char* rest;  // what the scanner reads next
};
// The rest column shows how reading ends. A success leaves the semicolon for the caller, as ";x"
// does after three lengths. A failure skips past the next semicolon, so "45deg; next" leaves "
// next", but it stops in front of a closing brace so that the rule can still be closed. Keywords
// such as none and inherit match only in their exact case, while colour names match in any case.
const property_case property_cases[] = {
    {"three lengths", u"1px 2px 3px;x", true, "1px | 2px | 3px", false, ";x"},
    {"comma groups", u"a 1s, b 2s;", true, "[0:sym a dur 1.00] | [1:sym b dur 2.00]", false, ";"},
    {"comma groups at the end of the text", u"a 1s, b 2s", true, "[0:sym a dur 1.00] | [1:sym b dur 2.00]", false, ""},
    {"slash pair", u"12px/1.5 Arial", true, "[3:12px 1.5] | sym Arial", false, ""},
    {"leading slash ends at once", u"/ 1px", true, "", false, " 1px"},
    {"important", u"red !important", true, "#ff0000", true, ""},
    {"slash then important fails", u"1px / !important; y", false, "", false, " y"},
    {"exact keywords", u"none inherit auto", true, "null/45038 | null/65535 | null/45039", false, ""},
    {"capital INHERIT is a symbol", u"INHERIT initial", true, "sym INHERIT | sym initial", false, ""},
    {"currentcolor in any case", u"CurrentColor", true, "fn currentcolor", false, ""},
    {"angle directly fails", u"45deg; next", false, "", false, " next"},
    {"angle inside a function passes", u"rotate(45deg)", true, "fn rotate", false, ""},
    {"recovery stops before a brace", u"1px ) 2px } rest", false, "1px", false, "} rest"},
    {"constant spreads an array", u"@pair 3", true, "1 | 2 | 3", false, ""},
    {"constant length", u"@gap", true, "4px", false, ""},
    {"expansion stops at 32 values", u"@many @many", true, "", false, ""},
    {"calc compiles", u"calc(100% - 2px)", true, "calc", false, ""},
    {"strings and urls", u"\"a\" url(b.png)", true, "str/0 a | str/3 http://h/b.png", false, ""},
    {"resolution", u"96dpi", true, "96", false, ""},
    {"duration in ms", u"250ms", true, "", false, ""},
    {"bad colour digits", u"#12; z", false, "", false, " z"},
};

TEST(declaration_values, property_value_reader) {
  constants bag;
  for (const auto& c : property_cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = c.text;
    html::css_scanner s(text.data(), int32_t(text.size()), tool::string("http://h/a.css"), 1);
    tool::array<tool::value> values;
    bool important = false;
    ASSERT_EQ(html::parse_property_value(&bag, tool::string("http://h/a.css"), s, values, important), c.ok);
    // These branches select rows by their name, so renaming a row in the table sends it to the
    // general comparison below. For the limit, the first @many adds all 40 values at once; the
    // limit of 32 only keeps the second one from adding more.
    if (std::string(c.name) == "expansion stops at 32 values") {
      EXPECT_EQ(values.length(), 40);  // the second reference added nothing
    } else if (std::string(c.name) == "duration in ms") {
      ASSERT_EQ(values.length(), 1);
      // 250ms is 0.25 seconds, which float and double both represent exactly, so the comparison
      // needs no tolerance.
      EXPECT_DOUBLE_EQ(values[0].get_seconds(), 0.25f);
    } else if (std::string(c.name) == "resolution") {
      ASSERT_EQ(values.length(), 1);
      EXPECT_EQ(values[0].units(), 1);
      EXPECT_EQ(values[0].get_int(), 96);
    } else if (c.ok) {
      EXPECT_EQ(show(values), c.values);
    }
    EXPECT_EQ(important, c.important);
    EXPECT_EQ(test_rest(s), c.rest);
  }
}

// Words are remembered by their exact text: a word read again, or one that
// differs only in case or length from a remembered one, reads as it did the
// first time; a taken value does not change the remembered one.
TEST(declaration_values, repeated_words_read_alike) {
  // Neighbours in this text are near misses on purpose: "inherit" and "INHERIT" differ in case,
  // "inherit" and "inheri" in length, "red" and "redd" in both length and meaning.
  std::u16string text =
      u"inherit INHERIT Inherit inheri red Red redd currentColor currentcolor solid none nonE "
      u"medium thin block";
  auto read = [&] {
    html::css_scanner s(text.data(), int32_t(text.size()), tool::string("http://h/a.css"), 1);
    tool::array<tool::value> values;
    bool important = false;
    EXPECT_TRUE(html::parse_property_value(nullptr, tool::string("http://h/a.css"), s, values, important));
    // The text form has to be made before the values are taken, because taking them leaves the
    // array's elements undefined.
    std::string shown = show(values);
    html::style_prop_list* list = new html::style_prop_list();
    tool::handle<html::style_prop_list> held(list);
    list->take_values(1, values.begin(), values.length(), false);  // leaves `values` undefined
    return shown;
  };
  const std::string first = read();
  // The exact "inherit" is a null keyword, while its other spellings stay symbols with their case
  // kept. "red" and "Red" give the same colour.
  EXPECT_EQ(first,
            "null/65535 | sym INHERIT | sym Inherit | sym inheri | #ff0000 | #ff0000 | sym redd | fn currentcolor | "
            "fn currentcolor | sym solid | null/45038 | sym nonE | medium | thin | sym block");
  // Each pass reads again after the earlier values were taken out, so a remembered word that
  // shared its content with a taken value would show up as a difference.
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(read(), first);
}

// A reader's value array handed over whole stores what the values handed
// over one by one store: several become one array value in their order,
// one is stored as it is, and a property the list gathers (style-set name)
// is gathered. The array is left empty for the next declaration.
TEST(declaration_values, taken_value_arrays_store_what_single_values_store) {
  struct taken_case {
    const char* name;
    // The property number: 1 is stored in the ordinary way, 225 is the property that the list
    // gathers into its set name.
    int32_t id;
    std::u16string text;
  };
  const taken_case cases[] = {
      {"several", 1, u"1px 2px solid"},
      {"one", 1, u"3px"},
      {"a comma list", 1, u"a b, c"},
      {"gathered set name", 225, u"menu x"},
  };
  // Stores one case through either overload, the whole array or pointer and count, and returns the
  // stored value together with the set name. Without the name, a difference in the gathered
  // property could go unnoticed.
  auto stored = [](const taken_case& c, bool whole) {
    html::css_scanner s(c.text.data(), int32_t(c.text.size()), tool::string("x"), 1);
    tool::array<tool::value> values;
    bool important = false;
    EXPECT_TRUE(html::parse_property_value(nullptr, tool::string(), s, values, important));
    tool::handle<html::style_prop_list> list(new html::style_prop_list());
    if (whole) {
      list->take_values(c.id, values, false);
      EXPECT_LE(values.length(), 1);
    } else {
      list->take_values(c.id, values.begin(), values.length(), false);
    }
    EXPECT_EQ(list->normal.length(), 1);
    // The EXPECT above does not stop the lambda, so the length is tested again before the first
    // entry is read.
    return list->normal.length() ? show(list->normal[0].value) + " set " + list->set_name.c_str() : std::string();
  };
  for (const taken_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stored(c, true), stored(c, false));
  }
  // The loop only proves that both ways agree. This fixes the actual shape for "1px 2px solid":
  // one array with units 0.
  EXPECT_EQ(stored(cases[0], true).substr(0, 3), "[0:");
}

TEST(declaration_values, list_mode_makes_one_group) {
  std::u16string text = u"a b";
  html::css_scanner s(text.data(), int32_t(text.size()), tool::string("x"), 1);
  tool::array<tool::value> values;
  bool important = false;
  // In the default mode, two words separated by a blank become two top-level values. List mode
  // wraps them in a single array with units 1.
  ASSERT_TRUE(html::parse_property_value(nullptr, tool::string(), s, values, important, html::value_list_mode::list));
  EXPECT_EQ(show(values), "[1:sym a sym b]");
}

// One text with the expected outcome of two readers: the expression fields belong to
// parse_value_expr, the attribute fields to parse_attribute_value.
struct one_value_case {
  const char* name;
  const char16_t* text;
  bool expression_ok;
  const char* expression;
  bool attribute_ok;
  const char* attribute;
};
// The rows show where the two readers part. A constant replaces what was collected before it, so
// "1 @gap 2" gives 4px and 2 as an expression, while the attribute reader ends at the constant
// with 4px alone. A function ends an attribute in the same way. The attribute reader also refuses
// an angle and a text that ends without a semicolon, both of which the expression reader accepts.
const one_value_case one_value_cases[] = {
    {"words", u"none red wide;", true, "[0:null/45038 #ff0000 sym wide]", true, "[0:null/45038 #ff0000 sym wide]"},
    {"constant replaces", u"1 @gap 2;", true, "[0:4px 2]", true, "4px"},
    {"function ends the attribute", u"f(1) 2;", true, "[0:fn f 2]", true, "fn f"},
    {"angle", u"1turn;", true, "", false, ""},
    {"end of text", u"1", true, "1", false, ""},
    {"calc is refused", u"calc(1);", false, "", false, ""},
    {"comma is refused", u"a, b;", false, "", false, ""},
};

TEST(declaration_values, value_expression_and_attribute_readers) {
  constants bag;
  for (const auto& c : one_value_cases) {
    SCOPED_TRACE(c.name);
    std::u16string text = c.text;
    {
      // Each reader gets its own scanner on the same text, so the position reached by the first
      // does not affect the second.
      html::css_scanner s(text.data(), int32_t(text.size()), tool::string("x"), 1);
      tool::value v;
      ASSERT_EQ(html::parse_value_expr(&bag, tool::string(), s, v), c.expression_ok);
      if (std::string(c.name) == "angle") {
        // One turn is 2 * pi radians; the tolerance covers the floating-point conversion.
        EXPECT_NEAR(v.get_radians(), 6.2831853, 1e-6);
      } else if (c.expression_ok) {
        EXPECT_EQ(show(v), c.expression);
      }
    }
    {
      html::css_scanner s(text.data(), int32_t(text.size()), tool::string("x"), 1);
      tool::value v;
      ASSERT_EQ(html::parse_attribute_value(&bag, tool::string(), s, v), c.attribute_ok);
      if (c.attribute_ok) {
        EXPECT_EQ(show(v), c.attribute);
      }
    }
  }
  std::u16string grad = u"100grad";
  html::css_scanner s(grad.data(), int32_t(grad.size()), tool::string("x"), 1);
  tool::value v;
  ASSERT_TRUE(html::parse_value_expr(nullptr, tool::string(), s, v));
  // 400 grads make a full turn, so 100 are a quarter: pi / 2 radians.
  EXPECT_NEAR(v.get_radians(), 1.5707963, 1e-6);
}

TEST(declaration_values, calc_errors_are_reported_with_url_and_line) {
  std::string seen;
  tool::debug_output_handler capture;
  capture.parameter = &seen;
  capture.function = [](void* parameter, int subsystem, int severity, const char16_t* text, int32_t length) {
    if (subsystem == 1 && severity == 2) *static_cast<std::string*>(parameter) += tool::to_utf8(text, length).c_str();
  };
  // The capture points at a local string, so the former handler is restored as soon as the read is
  // done.
  tool::debug_output_handler old = tool::set_debug_output(capture);
  std::u16string text = u"\n\n calc(1 + ) 2px";
  html::css_scanner s(text.data(), int32_t(text.size()), tool::string("http://h/a.css"), 1);
  tool::array<tool::value> values;
  bool important = false;
  EXPECT_FALSE(html::parse_property_value(nullptr, tool::string("http://h/a.css"), s, values, important));
  tool::set_debug_output(old);
  // Equality with the whole captured text also proves that the error is reported once, with
  // nothing added for the 2px that follows.
  EXPECT_EQ(seen, "unexpected token '<eof>' at (http://h/a.css(3))\n");
}

TEST(declaration_values, append_value) {
  tool::value v;
  // Appending to an undefined value stores the new value as it is, not as an array of one. The
  // second append turns it into an array with units 0, and the third extends that array.
  html::append_value(v, tool::value::from_int(1));
  EXPECT_EQ(show(v), "1");
  html::append_value(v, tool::value::from_int(2));
  EXPECT_EQ(show(v), "[0:1 2]");
  html::append_value(v, tool::value::from_int(3));
  EXPECT_EQ(show(v), "[0:1 2 3]");
}

TEST(declaration_values, set_property_text) {
  tool::handle<html::style_prop_map> holder(new html::style_prop_map());
  std::u16string good = u"1px 2px";
  html::css_scanner s(good.data(), int32_t(good.size()), tool::string("x"), 1);
  EXPECT_EQ(html::set_property_text(tool::string("x"), *holder, s, 94), html::set_property_result::set);
  ASSERT_EQ(holder->normal.length(), 1);
  // Two values in the text become a single array entry for the property.
  EXPECT_EQ(show(holder->normal[0].value), "[0:1px 2px]");
  std::u16string bad = u"45deg";
  html::css_scanner t(bad.data(), int32_t(bad.size()), tool::string("x"), 1);
  // An angle standing directly in a declaration is refused. The other property id means that a
  // wrongly stored value would add an entry, and the unchanged length rules that out.
  EXPECT_EQ(html::set_property_text(tool::string("x"), *holder, t, 95), html::set_property_result::bad_value);
  EXPECT_EQ(holder->normal.length(), 1);
}

TEST(declaration_values, presentation_attribute_texts_read_with_the_property_syntax) {
  struct text_case {
    const char* name;
    const char* property;
    const char16_t* text;
    const char* declared;  // empty: ignored
  };
  // The last four rows are ignored as a whole: a semicolon or !important in the attribute discards
  // even the valid "red" in front of it, and nothing is stored for it.
  const text_case cases[] = {
      {"colour", "fill", u"red", "#ff0000"},
      {"paint reference", "fill", u"url(#g)", "str/3 #g"},
      {"none", "stroke", u" none ", "null/45038"},
      {"number", "opacity", u"0.5", "0.5"},
      {"several values", "stroke-dasharray", u"1 2", "[0:1 2]"},
      {"transform function", "transform", u"rotate(45)", "fn rotate"},
      {"text after a semicolon", "fill", u"red; color: blue", ""},
      {"important", "fill", u"red !important", ""},
      {"empty", "fill", u"", ""},
      {"angle directly in the declaration", "fill", u"45deg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t id = html::css_property_find(tool::chars::from_cstr(c.property));
    // The id must exist before it is used below; a misspelt property name in the table would stop
    // the test here.
    ASSERT_GE(id, 0);
    html::attribute_declarations list;
    // The last field says how the value is treated: true has the string read with the property's
    // syntax, false passes it on unchanged.
    list.push(html::attribute_declaration{id, tool::value::from_string(tool::ustring(c.text)), true});
    // A typed declaration beside it passes as it is.
    list.push(html::attribute_declaration{id, tool::value::from_string(tool::ustring(u"as is")), false});
    tool::handle<html::style_prop_list> declared(new html::style_prop_list());
    declared->add_declarations(list);
    bool ignored = *c.declared == 0;
    // Both declarations name the same property, yet both are kept in their order. An ignored text
    // leaves just the typed one, which then moves from index 1 to index 0.
    ASSERT_EQ(declared->normal.length(), ignored ? 1 : 2);
    if (!ignored) {
      EXPECT_EQ(show(declared->normal[0].value), c.declared);
    }
    EXPECT_EQ(show(declared->normal[ignored ? 0 : 1].value), "str/0 as is");
  }
}

}  // namespace

// Whole pixels take a short path; every pixel length still reads as the
// general length reader reads its text, at the edges of the short path
// (magnitude, sign, digit count) and just beyond them.
TEST(declaration_values, pixel_lengths_read_as_the_length_reader_reads_them) {
  // The pairs around 2000000 test the magnitude with both signs, and the nine- and ten-digit texts
  // test the digit count. The fractions, the leading zero and the pt unit are forms that a plain
  // whole-pixel number does not have.
  const char16_t* const texts[] = {u"0px",        u"-0px",         u"+5px",        u"7px",
                                   u"-12px",      u"1999999px",    u"-1999999px",  u"2000000px",
                                   u"-2000000px", u"123456789px",  u"1234567890px", u"12.0px",
                                   u"12.5px",     u"012px",        u"3pt"};
  for (const char16_t* t : texts) {
    const std::u16string text = t;
    SCOPED_TRACE(tool::to_utf8(tool::wchars(text.data(), int32_t(text.size()))).c_str());
    html::css_scanner s(text.data(), int32_t(text.size()), tool::string(), 1);
    tool::array<tool::value> values;
    bool important = false;
    ASSERT_TRUE(html::parse_property_value(nullptr, tool::string(), s, values, important));
    ASSERT_EQ(values.length(), 1);
    // The expected value comes from the length reader on the same text and not from a written
    // constant, so the two readers are held to each other.
    html::length_spec expected;
    ASSERT_TRUE(expected.parse(tool::wchars(text.data(), int32_t(text.size())), html::bare_number::number));
    EXPECT_EQ(show(values[0]), show(expected.to_value()));
    // Units and integer value are compared as well, because two values could print the same text
    // and still differ in these.
    EXPECT_EQ(values[0].units(), expected.to_value().units());
    EXPECT_EQ(values[0].get_int(), expected.to_value().get_int());
  }
}
