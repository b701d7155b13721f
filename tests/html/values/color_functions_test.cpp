/*
 * Checks how colour functions evaluate, without a real element behind them. The tests build
 * function values by hand, pass them to the evaluator with a fake context, and compare what comes
 * back. The context supplies the two things that are not in the arguments: a variable's value and
 * the current colour. The later tests leave the functions aside and cover blending, the conversion
 * between colours and generic values, and the reading of colour text.
 */
#include "html/values/color_functions.h"

#include <gtest/gtest.h>

#include "html/values/color_value.h"
#include "html/values/style_value_context.h"
#include "tests/html/values/value_helpers.h"

using namespace test_values;
using gool::argb;
using html::color_value;

namespace {

// Stands in for an element's style. Both overrides return false when they have no answer and then
// leave out untouched, so the evaluator has to look at the result before it uses the value.
class fake_context : public html::style_value_context {
 public:
  bool has_style = true;
  bool get_css_variable(tool::wchars name, tool::value& out) override {
    // The name arrives without its leading dashes: the table passes "--accent" and still expects
    // this match. The name "other" fails here, which is what sends that row to its fallback
    // colour.
    if (!name.equals(u"accent")) return false;
    out = color_value(argb(1, 2, 3)).to_value();
    return true;
  }
  bool current_color(color_value& out) override {
    if (!has_style) return false;
    out = color_value(argb(9, 8, 7));
    return true;
  }
};

tool::value color(argb c) { return color_value(c).to_value(); }

// Runs one evaluation in a fresh context that has a style, then reads the result as a colour. A
// function that evaluates to undefined does not stop here; it comes out as an ordinary argb, so
// the failing cases are tested on the raw value instead.
argb eval(const tool::value& v) {
  fake_context ctx;
  return color_value::from_value(html::eval_color_function(ctx, v)).to_argb();
}

}  // namespace

// Fractions are not rounded alike in every function, so expected numbers cannot be carried from
// one row to another. In hsl, 25% lightness is 127.5 and gives 128; tint by 0.5 moves 128 halfway
// to 255, 191.5, and gives 192; an rgb percentage of 50 is also 127.5 but gives 127.
TEST(color_functions, evaluation_table) {
  struct row {
    const char* name;
    tool::value v;
    argb expected{};
  };
  const argb grey(128, 128, 128);
  // The type of an argument picks its scale. An integer channel is clamped to 0..255, so 257 gives
  // 255 and -3 gives 0, while the real 1.0 is a fraction and gives 255. An rgba alpha of integer 1
  // is fully opaque. Morph darken takes 20% of the full range off grey, 128 - 51 = 77. Rotate
  // wraps: 400 degrees is 40, where green is 255 * 40 / 60 = 170.
  const row rows[] = {
      {"rgba integer alpha 1", function(u"rgba", {{nullptr, number(255)}, {nullptr, number(0)}, {nullptr, number(0)},
                                                  {nullptr, number(1)}}),
       argb(255, 0, 0, 255)},
      {"rgba float alpha", function(u"rgba", {{nullptr, number(255)}, {nullptr, number(0)}, {nullptr, number(0)},
                                              {nullptr, real(0.5)}}),
       argb(255, 0, 0, 127)},
      {"rgb percentage", function(u"rgb", {{nullptr, percent(50)}, {nullptr, number(0)}, {nullptr, number(0)}}),
       argb(127, 0, 0)},
      {"rgb clamps out-of-range channels", function(u"rgb", {{nullptr, number(257)}, {nullptr, real(1.0)}, {nullptr, number(-3)}}),
       argb(255, 255, 0)},
      {"hsl", function(u"hsl", {{nullptr, number(120)}, {nullptr, percent(100)}, {nullptr, percent(25)}}),
       argb(0, 128, 0)},
      {"hsv with alpha", function(u"hsv", {{nullptr, tool::value::from_angle(240, tool::value::angle_deg)},
                                           {nullptr, real(1)}, {nullptr, real(1)}, {nullptr, number(0)}}),
       argb(0, 0, 255, 0)},
      {"color variable", function(u"color", {{nullptr, text(u"--accent")}}), argb(1, 2, 3)},
      {"color fallback", function(u"color", {{nullptr, text(u"other")}, {nullptr, color(argb(4, 5, 6))}}),
       argb(4, 5, 6)},
      {"currentcolor", html::make_currentcolor_value(), argb(9, 8, 7)},
      {"tint lightens grey", function(u"tint", {{nullptr, color(argb(128, 128, 128, 100))}, {nullptr, real(0.5)}}),
       argb(192, 192, 192)},
      {"tint darkens", function(u"tint", {{nullptr, color(argb(200, 100, 100))}, {nullptr, real(-1)}}),
       argb(0, 0, 0)},
      {"morph darken", function(u"morph", {{nullptr, color(grey)}, {"darken", percent(20)}}),
       argb(77, 77, 77)},
      {"morph rotate 400deg", function(u"morph", {{nullptr, color(argb(255, 0, 0))},
                                                  {"rotate", tool::value::from_angle(400, tool::value::angle_deg)}}),
       argb(255, 170, 0)},
      {"morph mix", function(u"morph", {{nullptr, color(argb(0, 0, 0))}, {nullptr, color(argb(200, 100, 50))},
                                        {"mix", percent(50)}}),
       argb(100, 50, 25)},
      {"morph mix without colour", function(u"morph", {{nullptr, color(grey)}, {"mix", percent(50)}}), grey},
      {"morph opacity 0.0", function(u"morph", {{nullptr, color(grey)}, {"opacity", real(0.0)}}),
       argb(128, 128, 128, 0)},
      {"morph opacity integer 0", function(u"morph", {{nullptr, color(argb(1, 1, 1, 9))}, {"opacity", number(0)}}),
       argb(1, 1, 1, 255)},
      {"morph opacify", function(u"morph", {{nullptr, color(grey)}, {"opacify", real(2.0)}}), grey},
      {"morph grayscale", function(u"morph", {{nullptr, color(argb(255, 0, 0))}, {"grayscale", real(1.0)}}),
       argb(76, 76, 76)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(eval(r.v).word(), r.expected.word());
  }
}

// There are two kinds of failure. An rgb call with too few or unreadable channels comes back as
// the same value, while the other functions tried here give undefined.
TEST(color_functions, failures) {
  fake_context ctx;
  tool::value short_rgb = function(u"rgb", {{nullptr, number(1)}, {nullptr, number(2)}});
  EXPECT_EQ(html::eval_color_function(ctx, short_rgb), short_rgb);  // unchanged
  tool::value bad_channel = function(u"rgb", {{nullptr, number(1)}, {nullptr, text(u"x")}, {nullptr, number(2)}});
  EXPECT_EQ(html::eval_color_function(ctx, bad_channel), bad_channel);
  EXPECT_TRUE(html::eval_color_function(ctx, function(u"hsl", {{nullptr, number(1)}})).is_undefined());
  EXPECT_TRUE(html::eval_color_function(ctx, function(u"color", {{nullptr, number(1)}})).is_undefined());
  EXPECT_TRUE(html::eval_color_function(ctx, function(u"morph", {{nullptr, color(argb(1, 2, 3))},
                                                                  {"frobnicate", number(1)}}))
                  .is_undefined());
  EXPECT_TRUE(html::eval_color_function(ctx, function(u"tint", {{nullptr, number(1)}, {nullptr, real(1)}}))
                  .is_undefined());
  fake_context no_style;
  no_style.has_style = false;
  tool::value current = html::make_currentcolor_value();
  EXPECT_EQ(html::eval_color_function(no_style, current), current);
  // Evaluating currentcolor without a style leaves it unresolved, but resolve_color must still
  // return a colour and falls back to this word, the one an undefined colour converts to.
  EXPECT_EQ(html::resolve_color(no_style, current).word(), 0x00FFFFFFu);
  EXPECT_EQ(html::resolve_color(ctx, current), argb(9, 8, 7));
}

TEST(color_functions, blending) {
  // The blend truncates: halfway from 0 to 255 is 127.5 and gives 127.
  EXPECT_EQ(html::blend_colors(argb(0, 0, 0), argb(255, 255, 255), 0.5), argb(127, 127, 127));
  EXPECT_EQ(html::blend_colors(argb(10, 10, 10, 0), argb(10, 10, 10, 255), 0.5), argb(10, 10, 10, 127));
  // Opaque red with transparent blue: premultiplied, then un-premultiplied with the 256 rule.
  EXPECT_EQ(html::blend_colors(argb(255, 0, 0, 255), argb(0, 0, 255, 0), 0.5), argb(255, 0, 0, 127));
  // At ratio 1.0 only the second colour counts. Its alpha is 0, so premultiplying has already
  // turned its blue to 0 and the result is all zeros.
  EXPECT_EQ(html::blend_colors(argb(255, 0, 0, 255), argb(0, 0, 255, 0), 1.0), argb(0, 0, 0, 0));
}

TEST(color_value, value_forms_and_text) {
  using tool::value;
  EXPECT_EQ(color_value::from_value(value::make_null(value::null_inherit)), color_value::inherit());
  EXPECT_EQ(color_value::from_value(value::make_null(value::null_none)), color_value::transparent());
  // Currentcolor needs a context to resolve, and from_value has none, so it reports undefined.
  EXPECT_TRUE(color_value::from_value(html::make_currentcolor_value()).is_undefined());
  EXPECT_TRUE(color_value::undefined().to_value().is_undefined());
  color_value window = color_value::system(5);
  EXPECT_EQ(color_value::from_value(window.to_value()), window);
  struct row {
    const char16_t* text;
    bool ok;
    uint32_t word;
  };
  // Words hold red in the lowest byte, so #ABC, which is AA BB CC, reads as 0x00CCBBAA. Failing
  // rows carry 0 only as a filler.
  const row rows[] = {{u"Red", true, 0x000000FF}, {u"#ABC", true, 0x00CCBBAA}, {u"none", true, 0xFFFFFFFF},
                      {u"inherit", true, 1},      {u"", false, 0},           {u"reddish", false, 0},
                      {u"r\u00e9d", false, 0}};
  for (const row& r : rows) {
    color_value c;
    EXPECT_EQ(color_value::parse_text(tool::wchars::from_cstr(r.text), c), r.ok);
    // The word is compared only after a successful parse; nothing is required of c after a failed
    // one.
    if (r.ok) {
      EXPECT_EQ(c.word, r.word);
    }
  }
  EXPECT_TRUE(color_value::transparent().is_transparent());
  EXPECT_EQ(color_value::literal(0x000000FFu).to_css_text(), tool::ustring(u"rgb(255,0,0)"));
  EXPECT_EQ(color_value::blend(color_value(argb(0, 0, 0)), color_value(argb(200, 0, 0)), 0.5),
            color_value(argb(100, 0, 0)));
}
