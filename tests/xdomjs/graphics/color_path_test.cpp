// Color, Brush and Path as scripts see them.
#include <gtest/gtest.h>

#include "tests/xdomjs/script_view.h"
#include "xdomjs/graphics_classes.h"

namespace {

using xdomjs_test::expression_case;
using xdomjs_test::page;
using xdomjs_test::script_view;

// The factories differ in how they turn fractions into bytes. The constructor rounds, so 0.5 times
// 255 is 127.5 and becomes 128, or 80 in hex; Color.rgb truncates the same value to 127, or 7f.
// The constructor does not clamp either: 2 times 255 is 510, and its low byte is 254.
TEST(script_color, constructors_statics_and_text_forms) {
  script_view v(page(""));
  // A single number is a colour word with red in the low byte, so 255 is pure red. An alpha of -1
  // gives 255, but -2 gives 0. Text leaves alpha out when the colour is opaque and writes 128 as
  // 80 in hex, or as 128/255 = 0.501961 in the rgba form. Passing undefined as the format yields
  // an empty text, unlike leaving the argument out. A hue of 400 is cut to just under 360, not
  // wrapped round to 40.
  static const expression_case cases[] = {
      {"no arguments", "new Color().toString()", "#000000"},
      {"two arguments", "new Color(1, 1).toString()", "#000000"},
      {"fractions round", "Color(0.5, 0.5, 0.5).toString()", "#808080"},
      {"one number is a word", "new Color(255).toString()", "#ff0000"},
      {"three fractions", "new Color(1, 0, 0).toString()", "#ff0000"},
      {"unclamped", "new Color(2, 0, 0).R", "254"},
      {"valueOf", "Color.RGB(255, 0, 0).valueOf()", "255"},
      {"valueOf round trip", "let k = Color.RGB(10, 20, 30, 40); let m = new Color(k.valueOf()); [m.R, m.G, m.B, m.A].join()",
       "10,20,30,40"},
      {"RGB -2", "Color.RGB(1, 2, 3, -2).A", "0"},
      {"RGB -1", "Color.RGB(1, 2, 3, -1).A", "255"},
      {"rgb truncates", "Color.rgb(1, 0.5, 0).toString()", "#ff7f00"},
      {"constructor rounds", "new Color(1, 0.5, 0).toString()", "#ff8000"},
      {"with alpha", "Color.RGB(255, 0, 0, 128).toString()", "#ff000080"},
      {"format RGB", "Color.RGB(255, 0, 0, 128).toString('RGB')", "#ff0000"},
      {"format rgba", "Color.RGB(255, 0, 0, 128).toString('rgba')", "rgba(255,0,0,0.501961)"},
      {"unknown format", "Color.RGB(255, 0, 0, 128).toString('hex')", ""},
      {"undefined format", "Color.RGB(255, 0, 0, 128).toString(undefined)", ""},
      {"no colour text", "new Color('nocolour').A", "0"},
      {"boolean", "new Color(true)", "throws: TypeError: Cannot coerce value to color"},
      {"string this", "Color.prototype.toString.call('#0f0')", "#00ff00"},
      {"hsv clamps", "Color.hsv(400, 2, 1).valueOf() == Color.hsv(359.99, 1, 1).valueOf()", "true"},
      {"channels", "let c = Color.RGB(255, 0, 51); [c.r, c.b, c.a].join()", "1,0.2,1"},
      {"hsv array", "Color.RGB(255, 0, 0).hsv.join()", "0,1,1,1"},
      {"morph", "Color.morph('#000', '#fff', 0.5).R > 120", "true"},
      {"global and nested", "Color === Graphics.Color", "true"},
      {"tag", "Object.prototype.toString.call(new Color())", "[object Graphics.Color]"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

TEST(script_color, optional_colours_never_throw) {
  script_view v(page(""));
  vjs::context* c = v.context();
  ASSERT_TRUE(c);
  struct colour_case {
    const char* expression;
    bool set;
    uint32_t word;  // 0xTTBBGGRR
  };
  // The top byte holds transparency, not alpha, so an alpha of 128 is stored as 255 - 128 = 127,
  // or 0x7F, and an opaque colour has 0 there. A number is taken over as the word unchanged. The
  // value true, which makes the Color constructor throw, gives no colour here.
  const colour_case cases[] = {
      {"'#ff0000'", true, 0x000000FF},
      {"Color.RGB(0, 255, 0, 128)", true, 0x7F00FF00},
      {"0x00AFAFAF", true, 0x00AFAFAF},
      {"'nocolour'", false, 0},
      {"undefined", false, 0},
      {"true", false, 0},
      {"({})", false, 0},
  };
  for (const auto& cc : cases) {
    SCOPED_TRACE(cc.expression);
    const vjs::hvalue value = c->eval(vjs::value_undefined, tool::chars::from_cstr(cc.expression), "<t>");
    const html::color_value colour = vjs::js_to_color_or_none(c->ctx, value.get());
    EXPECT_EQ(!colour.is_undefined(), cc.set);
    // A word of 0 is opaque black, so it can't stand for "no colour". The rows without a colour
    // hold 0 as a filler, and the word is compared just for the rows that have one.
    if (cc.set) {
      EXPECT_EQ(colour.word, cc.word);
    }
  }
}

TEST(script_brush, factories_and_stops) {
  script_view v(page(""));
  // Stops belong to gradients alone, so a solid brush throws. addColorStop answers another
  // wrapper, not the brush it was called on, so scripts may chain it but must not compare by
  // identity. A tile made from something other than an image is still a brush, and a Graphics
  // object without a surface can still make gradients.
  static const expression_case cases[] = {
      {"solid has no stops", "Graphics.Brush.createSolid('red').addColorStop(0, 'blue')",
       "throws: TypeError: not a gradient brush"},
      {"a new wrapper", "let b = Graphics.Brush.createLinearGradient(0, 0, 10, 0); let s = b.addColorStop(0, 'red'); s !== b && s instanceof Graphics.Brush",
       "true"},
      {"tile without image", "Object.prototype.toString.call(Graphics.Brush.createTile(3))", "[object Brush]"},
      {"no constructor", "new Graphics.Brush()", "throws: TypeError: brushes are made by the Brush factories"},
      {"radial without surface", "new Graphics().createRadialGradient(1, 2, 3) instanceof Graphics.Brush", "true"},
  };
  xdomjs_test::expect_expressions(v, cases);
}

// The members answer in different forms: bounds gives left, top, right and bottom, while box gives
// a position and a size. For a line from (1, 2) to (3, 4) the box therefore reads 1, 2, 2, 2.
TEST(script_path, construction_members_and_combination) {
  script_view v(page(""));
  // moveTo uses its first number for both coordinates unless it gets exactly two: moveTo(1, 2, 3)
  // starts at (1, 1). With y growing downwards, the clockwise arc from pi to 0 passes the top at
  // -10 and the anticlockwise one the bottom at 10. lineTo answers a new wrapper over the same
  // path, so a change through t shows in s. Combining modes are case-sensitive.
  static const expression_case cases[] = {
      {"one name", "Graphics.Path === Path2D", "true"},
      {"tag", "Object.prototype.toString.call(new Path2D())", "[object Graphics.Path]"},
      {"no new", "Path2D()", "throws: TypeError: must be called with new"},
      {"data", "new Path2D('M 0 0 L 10 10 Z').bounds().join()", "0,0,10,10"},
      {"bad data", "new Path2D('Q nonsense')", "throws: TypeError: wrong path initialization format"},
      {"a number is no data", "new Graphics.Path(42).bounds().length", "4"},
      {"moveTo(5)", "let p = new Path2D(); p.moveTo(5).lineTo(6, 6); p.bounds().join()", "5,5,6,6"},
      {"moveTo(1, 2, 3)", "let q = new Path2D(); q.moveTo(1, 2, 3).lineTo(0, 0); q.bounds().join()", "0,0,1,1"},
      {"moveTo(Point)", "let r = new Path2D(); r.moveTo(new Graphics.Point(3, 4)).lineTo(3, 5); r.bounds().join()",
       "3,4,3,5"},
      {"a new wrapper for the same path", "let s = new Path2D(); let t = s.lineTo(1, 1); t !== s && (t.lineTo(9, 9), s.bounds()[2] == 9)",
       "true"},
      {"full circle", "let u = new Path2D(); u.arc(0, 0, 10, 0, 2 * Math.PI); u.bounds().map(Math.round).join()",
       "-10,-10,10,10"},
      {"clockwise half", "let w = new Path2D(); w.arc(0, 0, 10, Math.PI, 0); Math.round(w.bounds()[1])", "-10"},
      {"anticlockwise half", "let x = new Path2D(); x.arc(0, 0, 10, Math.PI, 0, true); Math.round(x.bounds()[3])", "10"},
      {"box", "new Path2D('M1 2 L3 4').box.toString()", "[1.000000,2.000000,2.000000,2.000000]"},
      {"combine", "new Path2D('M0 0 H10 V10 H0 Z').combine('xor', new Path2D('M5 5 H15 V15 H5 Z')) instanceof Path2D",
       "true"},
      {"combine mode", "new Path2D().combine('XOR', new Path2D())", "throws: TypeError: wrong path combining mode"},
      {"even-odd reads undefined", "let y = new Path2D('M0 0 H30 V30 H0 Z M10 10 H20 V20 H10 Z'); y.fillEvenOdd = true; String(y.fillEvenOdd) + ' ' + y.isPointInside(15, 15) + ' ' + y.isPointInside(5, 5)",
       "undefined false true"},
      {"on stroke", "new Path2D('M0 0 L20 0').isPointOnStroke(4, 10, 1)", "true"},
      {"off stroke", "new Path2D('M0 0 L20 0').isPointOnStroke(4, 10, 5)", "false"},
  };
  // The fillEvenOdd setter works although reading it gives undefined: (15, 15) lies in both
  // squares and counts as outside, (5, 5) lies in one and counts as inside. The first argument of
  // isPointOnStroke is the line width; a width of 4 reaches 2 either side of y 0, which takes in
  // (10, 1) but not (10, 5).
  xdomjs_test::expect_expressions(v, cases);
}

}  // namespace
