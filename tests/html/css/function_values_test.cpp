/*
 * Checks function values in two stages: reading them from CSS text, and evaluating them later
 * against a context that supplies variables. The reading tests scan a text into a tool::value and
 * look at its parameters, or parse a single value and compare it with one built directly. The
 * evaluation tests pass such values, parsed or built by hand, to eval_style_value. Variables are
 * looked up at that second stage, so a function can be read before the variables it names exist.
 */
#include "html/css/function_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "html/css/css_scanner.h"
#include "html/values/color_functions.h"
#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "html/values/style_value_context.h"
#include "tool/utf8.h"

namespace {

// Consumes the first token itself, because parse_function_value expects the scanner to stand just
// after the function's opening token. If the text doesn't start with a function, the result is
// false and out isn't touched.
bool read_function(const std::u16string& text, tool::value& out) {
  html::css_scanner s(text.data(), int32_t(text.size()), tool::string("x"), 1);
  if (s.value_token() != html::T_FUNCTION) return false;
  return html::parse_function_value(tool::string(), nullptr, s, out);
}

// Returns a reference into the function held by f, so f must be a function value, i must be below
// its params.size(), and the reference shouldn't be kept once f is read into again.
const tool::value& param(const tool::value& f, int32_t i) { return f.get_function()->params.item_at(i).val; }
const tool::value& key(const tool::value& f, int32_t i) { return f.get_function()->params.item_at(i).key; }

// A positional argument has an undefined key, a named one a symbol. Several values inside one
// argument become an array whose units() tells the separator: 1 for spaces, 3 for a slash.
TEST(function_values, arguments) {
  tool::value f;
  ASSERT_TRUE(read_function(u"rgb(1, 2, 3)", f));
  ASSERT_TRUE(f.is_function_named("rgb"));
  ASSERT_EQ(f.get_function()->params.size(), 3);
  EXPECT_TRUE(key(f, 0).is_undefined());
  EXPECT_EQ(param(f, 2), tool::value::from_int(3));

  ASSERT_TRUE(read_function(u"scroll-manner(step: 20px, step: 30px)", f));
  ASSERT_EQ(f.get_function()->params.size(), 1);  // a repeated name replaces
  EXPECT_TRUE(key(f, 0).is_symbol());
  EXPECT_EQ(param(f, 0), tool::value::from_length(30, tool::value::unit_px));

  ASSERT_TRUE(read_function(u"foo(a b, c)", f));
  ASSERT_EQ(f.get_function()->params.size(), 2);
  EXPECT_TRUE(param(f, 0).is_array());
  EXPECT_EQ(param(f, 0).units(), 1);
  EXPECT_EQ(param(f, 0).elements().size(), 2);

  ASSERT_TRUE(read_function(u"foo(1 / 2)", f));
  ASSERT_EQ(f.get_function()->params.size(), 1);
  EXPECT_EQ(param(f, 0).units(), 3);
  EXPECT_EQ(param(f, 0).elements()[1], tool::value::from_int(2));

  ASSERT_TRUE(read_function(u"rotate(0.5turn, 200grad)", f));
  // Angle units end up as radians: 0.5turn is half a circle, and 200grad is 200 of 400, also half,
  // so both give pi.
  EXPECT_NEAR(param(f, 0).get_radians(), 3.14159265, 1e-6);
  EXPECT_NEAR(param(f, 1).get_radians(), 3.14159265, 1e-6);

  // The text ends before the closing parenthesis, which makes the whole read fail even though both
  // arguments are complete.
  EXPECT_FALSE(read_function(u"foo(1, 2", f));
}

TEST(function_values, single_value_text) {
  tool::value v;
  ASSERT_TRUE(html::parse_style_value_text(tool::string("http://h/"), v, "10px", 4));
  EXPECT_EQ(v, tool::value::from_length(10, tool::value::unit_px));
  ASSERT_TRUE(html::parse_style_value_text(tool::string("http://h/"), v, u"true", 4));
  EXPECT_EQ(v, tool::value::from_bool(true));
  // The first argument is the base address: the relative a.png comes back joined to it.
  ASSERT_TRUE(html::parse_style_value_text(tool::string("http://h/"), v, "url(a.png)", 10));
  EXPECT_STREQ(v.to_narrow_text().c_str(), "http://h/a.png");
  EXPECT_FALSE(html::parse_style_value_text(tool::string(), v, "calc(1)", 7));
  EXPECT_FALSE(html::parse_style_value_text(tool::string(), v, "#12", 3));
}

// Numbers the scanner reads as plain integers give the values their text
// gives to the length and number readers; the others take those readers.
TEST(function_values, numbers_read_by_the_scanner_match_their_text) {
  // The list mixes signs, leading zeros, nine and ten digits, fractions, exponents and unusual
  // units, so that both ways of reading a number are taken. The expected value comes from
  // length_spec, so a new row needs just its text.
  const char* const dimensions[] = {"12px", "-7em", "+3pt", "0px", "-0px", "007dip", "123456789px", "1234567890px",
                                    "1.5px", "50%", "200%%", "3#", "4fx", "9vmin", "5ppx", "1e+1px"};
  for (const char* text : dimensions) {
    SCOPED_TRACE(text);
    tool::value v;
    ASSERT_TRUE(html::parse_style_value_text(tool::string(), v, text, int32_t(std::strlen(text))));
    tool::ustring wide = tool::from_utf8(tool::chars::from_cstr(text));
    html::length_spec l;
    ASSERT_TRUE(l.parse(wide.chars(), html::bare_number::number));
    EXPECT_EQ(v, l.to_value());
  }
  const struct {
    const char* text;
    // 2147483648 is one above the int32_t maximum and is clamped to 2147483647 instead of wrapping
    // to a negative number.
    int32_t value;
  } integers[] = {{"12", 12}, {"-40", -40}, {"+5", 5}, {"999999999", 999999999}, {"2147483648", 2147483647}};
  for (const auto& c : integers) {
    SCOPED_TRACE(c.text);
    tool::value v;
    ASSERT_TRUE(html::parse_style_value_text(tool::string(), v, c.text, int32_t(std::strlen(c.text))));
    EXPECT_EQ(v, tool::value::from_int(c.value));
  }
}

TEST(function_values, deep_nesting_fails_without_overflow) {
  std::u16string text;
  // None of these 100000 calls is closed, so false would be right at any depth. What matters is
  // that the parser returns at all instead of using up the call stack.
  for (int i = 0; i < 100000; ++i) text += u"f(";
  tool::value f;
  EXPECT_FALSE(read_function(text, f));
}

// Stands in for an element: variables come from a map the test fills, and the current colour is
// blue.
class context final : public html::style_value_context {
 public:
  std::map<std::u16string, tool::value> variables;
  bool get_css_variable(tool::wchars name, tool::value& out) override {
    // The name comes as a start and a size, so the key is built from both rather than from a
    // terminated string. It arrives without its leading dashes: var(--x) is looked up as x.
    auto it = variables.find(std::u16string(name.start, size_t(name.size())));
    if (it == variables.end()) return false;
    out = it->second;
    return true;
  }
  bool current_color(html::color_value& out) override {
    out = html::color_value(gool::argb(0, 0, 255));
    return true;
  }
};

// Builds the value of a var() call without parsing any text. An undefined fallback adds no second
// parameter, so var(--x) and var(--x, ...) differ in their parameter count.
tool::value var(const char16_t* name, const tool::value& fallback = tool::value()) {
  tool::handle<tool::function_value> f(new tool::function_value(tool::ustring(u"var")));
  f->params.push(tool::value::from_chars(tool::wchars::from_cstr(name), tool::value::string_symbol));
  if (!fallback.is_undefined()) f->params.push(fallback);
  return tool::value::from_function(f.ptr());
}

TEST(function_values, variables_evaluate_per_element) {
  context ctx;
  tool::value px10 = tool::value::from_length(10, tool::value::unit_px);
  EXPECT_EQ(html::eval_style_value(ctx, var(u"--x", px10)), px10);
  EXPECT_TRUE(html::eval_style_value(ctx, var(u"--x")).is_undefined());
  ctx.variables[u"x"] = tool::value::from_symbol(tool::chars::from_cstr("red"));
  // The variable now exists, so its symbol wins over the 10px fallback.
  EXPECT_TRUE(html::eval_style_value(ctx, var(u"--x", px10)).is_symbol());
  // A default is not looked up again.
  ctx.variables.erase(u"x");
  ctx.variables[u"y"] = px10;
  // Although y is defined, the fallback comes back as the var function it was written as.
  EXPECT_TRUE(html::eval_style_value(ctx, var(u"--x", var(u"--y"))).is_function_named("var"));
  // Arrays evaluate item by item.
  tool::value list = tool::value::make_array(2, 1);
  list.get_array()->items[0] = var(u"--y");
  list.get_array()->items[1] = tool::value::from_int(3);
  tool::value evaluated = html::eval_style_value(ctx, list);
  EXPECT_EQ(evaluated.units(), 1);
  EXPECT_EQ(evaluated.elements()[0], px10);
  // Evaluation builds a new array. The source must keep its var() so that it can be evaluated
  // again for another element.
  EXPECT_TRUE(list.elements()[0].is_function_named("var"));
  // A cycle stops with undefined.
  ctx.variables[u"a"] = var(u"--b");
  ctx.variables[u"b"] = var(u"--a");
  // The lookup goes from a to b and back to a. The 10px fallback isn't used, because a does exist.
  EXPECT_TRUE(html::eval_style_value(ctx, var(u"--a", px10)).is_undefined());
}

TEST(function_values, colour_functions_evaluate_including_grouped_arguments) {
  context ctx;
  // Spaces and a slash make this one grouped argument instead of four, and the colour evaluation
  // has to take it apart.
  std::u16string text = u"rgb(1 2 3 / .5)";
  tool::value f;
  ASSERT_TRUE(read_function(text, f));
  tool::value c = html::eval_style_value(ctx, f);
  ASSERT_TRUE(c.is_color());
  gool::argb argb = html::color_value::from_value(c).to_argb();
  EXPECT_EQ(argb.r, 1);
  EXPECT_EQ(argb.g, 2);
  EXPECT_EQ(argb.b, 3);
  // Half of 255 is 127.5, so the tolerance of 1 accepts either rounding.
  EXPECT_NEAR(argb.a, 128, 1);
  ASSERT_TRUE(read_function(u"rgb(var(--c), 0, 0)", f));
  // Set after f was read, which shows that the var() inside the arguments is resolved during
  // evaluation.
  ctx.variables[u"c"] = tool::value::from_int(200);
  c = html::eval_style_value(ctx, f);
  ASSERT_TRUE(c.is_color());
  EXPECT_EQ(html::color_value::from_value(c).to_argb().r, 200);
}

}  // namespace
