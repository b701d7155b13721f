/*
 * Checks how a length is read, printed, compared, hashed and converted to and from script values.
 * A length is a unit plus an integer that mostly counts thousandths, so 2em is stored as 2000,
 * with optional bounds and an optional counted expression object. Text goes through parse or scan,
 * script values through parse_value, and results are mostly compared as raw unit and value so that
 * rounding and clamping show.
 */
#include "html/values/length_spec.h"

#include "html/values/color_value.h"
#include "html/values/eval_compiler.h"
#include "html/values/style_value_context.h"
#include "tests/html/values/value_helpers.h"
#include "tool/value.h"

#include <gtest/gtest.h>

#include <string>

using html::bare_number;
using html::length_spec;

namespace {

// Casts each UTF-16 unit to one char, which keeps the text intact only for ASCII; the printed
// forms compared here are ASCII.
std::string narrow(const tool::ustring& s) {
  std::string out;
  for (char16_t c : s.chars()) out += char(c);
  return out;
}

struct parse_case {
  const char* name;
  std::u16string_view text;
  bare_number mode;
  bool ok;
  int32_t unit;
  int32_t value;
  const char* printed;
};

// "50%%" is a flex share, stored as 500 and printed as 0.5*. A bare number depends on the mode: 10
// as a fraction is 1000%, stored as 1000000, and a mode outside the known ones fails. "3.7#" drops
// its fraction and stores 3000. An empty printed column marks a failed row or a length with no
// text form, such as "smaller".
const parse_case parse_cases[] = {
    {"percent", u"50%", bare_number::number, true, html::LU_PERCENT, 50000, "50%"},
    {"percent flex", u"50%%", bare_number::number, true, html::LU_FLEX, 500, "0.5*"},
    {"fraction prints %g", u"1.25em", bare_number::number, true, html::LU_EM, 1250, "1.25em"},
    {"whole prints %d", u"2em", bare_number::number, true, html::LU_EM, 2000, "2em"},
    {"bare number", u"10", bare_number::number, true, html::LU_NUMBER, 10000, "10#"},
    {"bare as ppx", u"10", bare_number::pixels, true, html::LU_PPX, 10000, "10ppx"},
    {"bare as dip", u"10", bare_number::dips, true, html::LU_DIP, 10000, "10dip"},
    {"bare as fraction", u"10", bare_number::fraction, true, html::LU_PERCENT, 1000000, "1000%"},
    {"bare with other mode", u"10", bare_number(7), false, html::LU_NONE, 0, ""},
    {"star", u"*", bare_number::number, true, html::LU_FLEX, 1000, "1*"},
    {"one star", u"1*", bare_number::number, true, html::LU_FLEX, 1000, "1*"},
    {"hash", u"3.7#", bare_number::number, true, html::LU_NUMBER, 3000, "3#"},
    {"unknown suffix is px", u"12foo", bare_number::number, true, html::LU_PX, 12000, "12px"},
    {"fx is unknown here", u"2fx", bare_number::number, true, html::LU_PX, 2000, "2px"},
    {"px alone", u"px", bare_number::number, false, html::LU_NONE, 0, ""},
    {"negative", u"-2.5px", bare_number::number, true, html::LU_PX, -2500, "-2.5px"},
    {"units", u"3rem", bare_number::number, true, html::LU_REM, 3000, "3rem"},
    {"viewport", u"5vmax", bare_number::number, true, html::LU_VMAX, 5000, "5vmax"},
    {"ch", u"4ch", bare_number::number, true, html::LU_CH, 4000, "4ch"},
    {"keyword", u"window-border-width", bare_number::number, true, html::LU_KEYWORD, 22, "system-border-width"},
    {"keyword alias", u"max-intrinsic", bare_number::number, true, html::LU_KEYWORD, 14, "max-content"},
    {"smaller", u"smaller", bare_number::number, true, html::LU_RELATIVE, -1, ""},
    {"caption keyword has no name", u"window-caption-height", bare_number::number, true, html::LU_KEYWORD, 24, ""},
    {"empty", u"", bare_number::number, false, html::LU_NONE, 0, ""},
    {"huge", u"1e30px", bare_number::number, true, html::LU_PX, INT32_MAX, "2147483.647px"},
    // Pixels: whole ones are kept exactly, halves round away from zero, and
    // past the int32 range of thousandths the value is clamped.
    {"whole px", u"7px", bare_number::number, true, html::LU_PX, 7000, "7px"},
    {"negative whole px", u"-12px", bare_number::number, true, html::LU_PX, -12000, "-12px"},
    {"half rounds up", u"2.0625px", bare_number::number, true, html::LU_PX, 2063, "2.063px"},
    {"negative half rounds down", u"-2.0625px", bare_number::number, true, html::LU_PX, -2063, "-2.063px"},
    {"largest quick whole px", u"1999999px", bare_number::number, true, html::LU_PX, 1999999000, "1999999px"},
    {"whole px past the quick range", u"2000001px", bare_number::number, true, html::LU_PX, 2000001000, "2000001px"},
    {"whole px past int32", u"3000000px", bare_number::number, true, html::LU_PX, INT32_MAX, "2147483.647px"},
    {"small negative fraction", u"-0.25em", bare_number::number, true, html::LU_EM, -250, "-0.25em"},
    {"thousandths kept", u"123456.789px", bare_number::number, true, html::LU_PX, 123456789, "123456.789px"},
};

}  // namespace

TEST(length_spec, parse_and_print) {
  for (const parse_case& c : parse_cases) {
    SCOPED_TRACE(c.name);
    length_spec l;
    // Junk that a failed parse has to overwrite, since the failing rows expect value 0.
    l.value = 99;
    EXPECT_EQ(l.parse(tool::wchars(c.text), c.mode), c.ok);
    EXPECT_EQ(l.unit, c.unit);
    EXPECT_EQ(l.value, c.value);
    EXPECT_EQ(narrow(l.to_css_text()), c.printed);
    // What is printed reads back as the same length.
    if (!c.ok || !*c.printed) continue;
    length_spec again;
    // ASSERT, because comparing unit and value after a failed read would tell nothing. An alias
    // reads back through its printed name: "max-intrinsic" prints as "max-content", and both give
    // keyword 14.
    ASSERT_TRUE(again.parse(l.to_css_text().chars(), c.mode)) << c.printed;
    EXPECT_EQ(again.unit, l.unit);
    EXPECT_EQ(again.value, l.value);
  }
}

// parse resets the length when it fails, but parse_keyword must leave the old 5px in place when
// the word is unknown.
TEST(length_spec, parse_keyword_leaves_unknown_untouched) {
  length_spec l(html::LU_PX, 5000);
  EXPECT_FALSE(l.parse_keyword(u"bogus"));
  EXPECT_EQ(l, length_spec(html::LU_PX, 5000));
  EXPECT_TRUE(l.parse_keyword(u"larger"));
  EXPECT_EQ(l.unit, html::LU_RELATIVE);
  EXPECT_EQ(l.value, 1);
}

// scan takes a number and a known unit off the front and leaves the remainder to the caller; rest
// is the count of characters left. "3pxa" stops after px with one left. Units are case-sensitive
// here, so "4PX" reads as the plain number 4 and leaves both letters. "fx" is a flex unit for
// scan, although parse reads "2fx" as pixels.
TEST(length_spec, stream_scan) {
  struct row {
    std::u16string_view text;
    int32_t unit;
    int32_t value;
    int rest;
  };
  const row rows[] = {
      {u"50pct", html::LU_PERCENT, 50000, 0}, {u"12pc", html::LU_PC, 12000, 0}, {u"2fr x", html::LU_FLEX, 2000, 2},
      {u"1.5fx", html::LU_FLEX, 1500, 0},     {u"7", html::LU_NUMBER, 7000, 0}, {u"3pxa", html::LU_PX, 3000, 1},
      {u"10%", html::LU_PERCENT, 10000, 0},   {u"4PX", html::LU_NUMBER, 4000, 2},
  };
  for (const row& r : rows) {
    // scan moves this view forward, so its remaining size shows how much was consumed.
    tool::wchars s(r.text);
    length_spec l;
    ASSERT_TRUE(l.scan(s));
    EXPECT_EQ(l.unit, r.unit);
    EXPECT_EQ(l.value, r.value);
    EXPECT_EQ(s.size(), r.rest);
  }
  tool::wchars none(u"em");
  length_spec l;
  // Without a leading number scan fails and consumes nothing, so a caller can try another reading
  // from the same place.
  EXPECT_FALSE(l.scan(none));
  EXPECT_EQ(none.size(), 2);
}

// Zero px and zero em are equal, and both zero px and the keyword none equal an unset length.
// Equality therefore cannot tell an unset length from a zero one.
TEST(length_spec, equality_and_hash) {
  length_spec empty, zero_px(html::LU_PX, 0), zero_em(html::LU_EM, 0), one_px(html::LU_PX, 1000);
  length_spec keyword_none(html::LU_KEYWORD, html::LK_NONE);
  EXPECT_EQ(empty, length_spec());
  EXPECT_EQ(zero_px, zero_em);
  EXPECT_EQ(zero_px, empty);
  EXPECT_EQ(keyword_none, empty);
  EXPECT_NE(one_px, empty);
  length_spec with_min = one_px;
  // A bound makes two lengths differ even when unit and value match, and the hash takes it in as
  // well. Setting min leaves max empty.
  with_min.set_min(length_spec(html::LU_PX, 500));
  EXPECT_NE(one_px, with_min);
  EXPECT_EQ(with_min.get_min(), length_spec(html::LU_PX, 500));
  EXPECT_TRUE(with_min.get_max().is_empty());
  EXPECT_EQ(one_px.hash(), length_spec(html::LU_PX, 1000).hash());
  EXPECT_NE(one_px.hash(), with_min.hash());
}

TEST(length_spec, expressions_are_counted) {
  struct expr : tool::resource {};
  expr* e = new expr;
  // A new resource starts with no references, so this one belongs to the test and keeps e alive
  // after both lengths are gone.
  e->add_ref();
  {
    // The inner scope destroys a and b before the final count is checked.
    length_spec a;
    a.set_expression(e);
    length_spec b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(e->add_ref(), 4);  // ours, a, b, and this probe
    e->release();
    b.clear();
    EXPECT_EQ(narrow(a.to_css_text()), "calc()");
    EXPECT_TRUE(a.is_size_relative());
  }
  // Reaching 0 proves that both lengths let go: b dropped its reference in clear, a in its
  // destructor. A higher result would mean a leaked reference.
  EXPECT_EQ(e->release(), 0);
}

// Zero pixels is not auto, although it compares equal to an unset length, so code that must tell
// the two apart has to ask is_auto instead of using ==.
TEST(length_spec, predicates) {
  EXPECT_TRUE(length_spec().is_auto());
  EXPECT_TRUE(length_spec(html::LU_KEYWORD, html::LK_AUTO).is_auto());
  EXPECT_FALSE(length_spec(html::LU_PX, 0).is_auto());
  EXPECT_TRUE(length_spec(html::LU_VW, 1).is_size_relative());
  EXPECT_TRUE(length_spec(html::LU_HEIGHT_PERCENT, 1).is_size_relative());
  EXPECT_FALSE(length_spec(html::LU_EM, 1).is_size_relative());
  length_spec p;
  p.set_percentage(12.5f);
  EXPECT_EQ(p.value, 12500);
  // The unit decides the printed shape: the same 30000 that would print as 30% in plain percent is
  // wrapped in width() here.
  EXPECT_EQ(narrow(length_spec(html::LU_WIDTH_PERCENT, 30000).to_css_text()), "width(30%)");
}

namespace {

using test_values::function;

// Knows one variable, "gap", worth 12px. The tests pass "--gap", so the leading dashes must be
// gone by the time the name arrives. Any other name returns false, which makes length() turn to
// its fallback argument.
class variables : public html::style_value_context {
 public:
  bool get_css_variable(tool::wchars name, tool::value& out) override {
    if (!name.equals(u"gap")) return false;
    out = tool::value::from_length(12, html::LU_PX);
    return true;
  }
  bool current_color(html::color_value&) override { return false; }
};

}  // namespace

TEST(length_spec, parse_value_cases) {
  using tool::value;
  struct row {
    const char* name;
    value v;
    bare_number mode;
    bool ok;
    int32_t unit;
    int32_t payload;
  };
  // Scaling depends on the kind of value. A plain int 3 becomes 3000, an int that already carries
  // a unit keeps its raw 7, and a float 2.5 becomes 2500 as pixels but 3000 as dips, rounded to a
  // whole number first. Position words turn into percentages, so center is 50000. The null kinds
  // succeed: none as an empty length, inherit and auto as keywords. length() fails when it has
  // neither a context nor a fallback.
  const row rows[] = {
      {"none", value::make_null(value::null_none), bare_number::number, true, html::LU_NONE, 0},
      {"inherit", value::make_null(value::null_inherit), bare_number::number, true, html::LU_KEYWORD, 12},
      {"auto", value::make_null(value::null_auto), bare_number::number, true, html::LU_KEYWORD, 11},
      {"width(30%)", function(u"width", {{nullptr, value::from_length(30, html::LU_PERCENT)}}), bare_number::number,
       true, html::LU_WIDTH_PERCENT, 30000},
      {"height(2px)", function(u"height", {{nullptr, value::from_length(2, html::LU_PX)}}), bare_number::number,
       false, html::LU_NONE, 0},
      {"center", value::from_chars(tool::wchars(u"center")), bare_number::number, true, html::LU_PERCENT, 50000},
      {"bottom", value::from_chars(tool::wchars(u"bottom")), bare_number::number, true, html::LU_PERCENT, 100000},
      {"keyword string", value::from_chars(tool::wchars(u"thick")), bare_number::number, true, html::LU_KEYWORD, 10},
      {"unknown string", value::from_chars(tool::wchars(u"wide")), bare_number::number, false, html::LU_NONE, 0},
      {"int with unit", value::from_int(7, html::LU_PX), bare_number::number, true, html::LU_PX, 7},
      {"number", value::from_int(3), bare_number::number, true, html::LU_NUMBER, 3000},
      {"number as px", value::from_float(2.5), bare_number::pixels, true, html::LU_PX, 2500},
      {"float as dip", value::from_float(2.5), bare_number::dips, true, html::LU_DIP, 3000},
      {"fraction", value::from_float(0.25), bare_number::fraction, true, html::LU_PERCENT, 25000},
      {"length", value::from_length(1.5, html::LU_EM), bare_number::number, true, html::LU_EM, 1500},
      {"bool", value::from_bool(true), bare_number::number, false, html::LU_NONE, 0},
      {"length() without context", function(u"length", {{nullptr, value::from_chars(tool::wchars(u"--gap"))}}),
       bare_number::number, false, html::LU_NONE, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    length_spec l;
    EXPECT_EQ(l.parse_value(r.v, r.mode), r.ok);
    EXPECT_EQ(l.unit, r.unit);
    EXPECT_EQ(l.value, r.payload);
  }
}

TEST(length_spec, fx_and_length_functions) {
  using tool::value;
  length_spec l;
  // fx takes the share first, then min and max by position: 2 is stored as 2000 and the bounds as
  // 40000 and 90000.
  ASSERT_TRUE(l.parse_value(function(u"fx", {{nullptr, value::from_int(2)},
                                              {nullptr, value::from_length(40, html::LU_PX)},
                                              {nullptr, value::from_length(90, html::LU_PX)}}),
                            bare_number::number));
  EXPECT_EQ(l.unit, html::LU_FLEX);
  EXPECT_EQ(l.value, 2000);
  EXPECT_EQ(l.get_min(), length_spec(html::LU_PX, 40000));
  EXPECT_EQ(l.get_max(), length_spec(html::LU_PX, 90000));
  length_spec named;
  // A named argument sets its own bound whatever its position, so min stays empty although "max"
  // comes second.
  ASSERT_TRUE(named.parse_value(
      function(u"fx", {{nullptr, value::from_float(1.5)}, {"max", value::from_length(10, html::LU_PX)}}),
      bare_number::number));
  EXPECT_EQ(named.value, 1500);
  EXPECT_TRUE(named.get_min().is_empty());
  EXPECT_EQ(named.get_max(), length_spec(html::LU_PX, 10000));
  length_spec bad;
  // An argument name that fx does not know fails the call after the share has been stored, so a
  // false result does not mean an untouched length.
  EXPECT_FALSE(bad.parse_value(
      function(u"fx", {{nullptr, value::from_int(1)}, {"size", value::from_length(10, html::LU_PX)}}),
      bare_number::number));
  EXPECT_EQ(bad.value, 1000);  // the share stays

  variables vars;
  length_spec v;
  ASSERT_TRUE(v.parse_value(function(u"length", {{nullptr, value::from_chars(tool::wchars(u"--gap"))}}),
                            bare_number::number, &vars));
  EXPECT_EQ(v, length_spec(html::LU_PX, 12000));
  // vars refuses "other", so the second argument decides. v still holds 12px from the call above,
  // and the successful read replaces it.
  ASSERT_TRUE(v.parse_value(function(u"length", {{nullptr, value::from_chars(tool::wchars(u"other"))},
                                                 {nullptr, value::from_length(3, html::LU_EM)}}),
                            bare_number::number, &vars));
  EXPECT_EQ(v, length_spec(html::LU_EM, 3000));
}

// An unset length becomes undefined. The others must survive the trip out and back: 30000 leaves
// as a width() call around 30 percent, and from_value scales it to thousandths again.
TEST(length_spec, to_value) {
  EXPECT_TRUE(length_spec().to_value().is_undefined());
  tool::value w = length_spec(html::LU_WIDTH_PERCENT, 30000).to_value();
  ASSERT_TRUE(w.is_function_named("width"));
  EXPECT_EQ(html::argument(w, 0), tool::value::from_length(30, html::LU_PERCENT));
  EXPECT_EQ(length_spec::from_value(w), length_spec(html::LU_WIDTH_PERCENT, 30000));
  tool::value k = length_spec(html::LU_KEYWORD, html::LK_THICK).to_value();
  EXPECT_EQ(length_spec::from_value(k), length_spec(html::LU_KEYWORD, html::LK_THICK));
  tool::value n = length_spec(html::LU_NUMBER, 3000).to_value();
  EXPECT_EQ(length_spec::from_value(n), length_spec(html::LU_NUMBER, 3000));
  length_spec e;
  struct expr : tool::resource {};
  // The new object starts without references, so e holds the only one and frees it when it goes
  // out of scope.
  e.set_expression(new expr);
  // The script form is "calc(...)", while to_css_text prints "calc()" for an expression.
  EXPECT_EQ(e.to_value().get_string(), tool::ustring(u"calc(...)"));
}

// The sign carries the kind: a percentage comes back negative, so "40%" gives -40. Empty text
// gives the largest int32, which keeps it apart from unreadable text, which gives 0.
TEST(length_spec, integer_or_percentage) {
  EXPECT_EQ(html::integer_or_percentage(u""), 0x7FFFFFFF);
  EXPECT_EQ(html::integer_or_percentage(u"40"), 40);
  EXPECT_EQ(html::integer_or_percentage(u"40%"), -40);
  EXPECT_EQ(html::integer_or_percentage(u"x"), 0);
}

TEST(length_spec, attributes) {
  // None of the texts below can produce 7px, so getting it back proves that the text was refused.
  // Empty and unreadable texts both take that path.
  length_spec fallback(html::LU_PX, 7000);
  EXPECT_EQ(html::length_from_attribute(u"10", bare_number::pixels, fallback), length_spec(html::LU_PPX, 10000));
  EXPECT_EQ(html::length_from_attribute(u"0.5", bare_number::fraction, fallback), length_spec(html::LU_PERCENT, 50000));
  EXPECT_EQ(html::length_from_attribute(u"", bare_number::number, fallback), fallback);
  EXPECT_EQ(html::length_from_attribute(u"wide", bare_number::number, fallback), fallback);
}

TEST(length_spec, compiled_expressions_compare_by_content) {
  // Each call builds a new conduit, so a and b hold different objects and can only be equal if
  // their compiled content is compared.
  auto compile = [](const char16_t* text) {
    // The handle keeps the conduit alive past the return. In the calls below it is a temporary
    // that dies with its statement, so a length must hold its own reference to be compared later.
    tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
    tool::eval::compiler comp(c.ptr(), tool::string("x"), 0, nullptr);
    tool::wchars t = tool::wchars::from_cstr(text);
    (void)comp.compile_script(t.start, t.size());
    return c;
  };
  length_spec a, b, d;
  ASSERT_TRUE(a.parse_value(compile(u"width - 2px")->to_value(), bare_number::number));
  ASSERT_TRUE(b.parse_value(compile(u"width - 2px")->to_value(), bare_number::number));
  ASSERT_TRUE(d.parse_value(compile(u"width - 3px")->to_value(), bare_number::number));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());
  // One changed constant, 3px for 2px, must be enough to tell two expressions apart.
  EXPECT_NE(a, d);
  // Another host object is not a length.
  struct host : tool::object {};
  tool::handle<host> h(new host);
  length_spec e;
  EXPECT_FALSE(e.parse_value(h->to_value(), bare_number::number));
}
