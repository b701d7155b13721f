// Angle, Duration and Length from scripts, and the unit literals.
#include <gtest/gtest.h>

#include "tests/xdomjs/script_page.h"

namespace {

struct unit_case {
  const char* name;
  const char* source;
  const char* expected;
};

const unit_case cases[] = {
    // Literals.
    {"px literal", "(10px).toString()", "10px"},
    {"percent literal and remainder", "(2pct).units + ':' + 10%3", "2%:1"},
    {"seconds literal", "(1.5s).valueOf()", "1500"},
    {"ms literal unit", "(20ms).units + (20ms).quantity", "ms20"},
    {"durations have no negation", "-5ms", "throws: TypeError: no overloaded operator neg"},
    {"deg literal", "Math.abs((90deg).valueOf() - Math.PI / 2) < 1e-6", "true"},
    {"turn literal", "Math.abs((0.5turn).valueOf() - Math.PI) < 1e-6", "true"},
    // Angle.
    {"angle from degrees", "(() => { const a = new Angle(180, 'deg'); return [a.valueOf().toFixed(7), Math.round(a.quantity), a.units].join(); })()",
     "3.1415925,180,deg"},
    {"angle unit is case-sensitive", "new Angle(1, 'DEG')", "throws: TypeError: unknown angle unit: DEG"},
    {"angle needs two arguments", "new Angle(1)", "throws: TypeError: wrong constructor parameters"},
    {"angle sum keeps the left unit", "(Angle.deg(90) + Angle.rad(1)).units", "deg"},
    {"angle times number", "const t = Angle.turn(1) * 2; Math.round(t.quantity) + t.units", "2turn"},
    {"angle divisor too small", "Angle.deg(10) / 1e-8", "throws: RangeError: divisor is too small"},
    {"angle divisor fine", "Math.round((Angle.deg(10) / 1e-6).valueOf() > 0)", "1"},
    {"angle increment", "(() => { let a = Angle.deg(10); ++a; return Math.round(a.quantity); })()", "11"},
    {"angle decrement", "(() => { let a = Angle.turn(1); --a; return Math.round(a.quantity); })()", "0"},
    {"angle text", "new Angle(90, 'deg').toString() + ' ' + String(new Angle(0.5, 'turn'))", "90deg 0.5turn"},
    {"angle of a number", "Angle.prototype.valueOf.call(2)", "2"},
    {"angle of text", "Angle.prototype.valueOf.call('abc')", "0"},
    {"angle of an object", "Angle.prototype.valueOf.call({})", "throws: TypeError: Cannot coerce the value to angle"},
    // Duration.
    {"duration truncates", "(() => { const d = new Duration(1.9999, 's'); return d.valueOf() + ' ' + String(d); })()", "1999 1.999s"},
    {"duration never negative", "new Duration(-5, 'ms').valueOf()", "0"},
    {"duration unit", "new Duration(1, 'h')", "throws: TypeError: unknown duration unit: h"},
    {"duration texts", "[Duration.ms(1500), Duration.s(2), Duration.s(1.234), Duration.ms(5).valueOf(), Duration.s(0.005), Duration.s(1.05)].join()",
     "1500ms,2s,1.234s,5,0.005s,1.05s"},
    {"duration quantity", "Duration.s(1.5).quantity", "1.5"},
    {"durations compare by ms", "Duration.s(1.5) == Duration.ms(1500)", "true"},
    {"duration difference floors at 0", "(Duration.ms(100) - Duration.ms(300)).valueOf()", "0"},
    {"duration divisor too small", "Duration.ms(100) / 0.00005", "throws: RangeError: divisor is too small"},
    {"duration ordering", "[Duration.ms(5) < Duration.ms(5), Duration.ms(5) <= Duration.ms(5)].join()", "false,true"},
    {"duration of negative number", "Duration.prototype.valueOf.call(-20)", "0"},
    {"duration of text", "Duration.prototype.valueOf.call('300ms') + Duration.prototype.toString.call('300ms')",
     "300300ms"},
    // Length.
    {"length texts", "[new Length(10, 'px'), new Length(1.5, 'em'), new Length(10, '').units].join()", "10px,1.5em,ppx"},
    {"length unknown unit", "new Length(1, 'furlong')", "throws: TypeError: unknown length unit: furlong"},
    {"length keeps three decimals", "Length.px(10).quantity + ' ' + Length.px(10).units + ' ' + Length.px(2.0004).quantity",
     "10 px 2"},
    {"length of text", "Object.getOwnPropertyDescriptor(Length.prototype, 'quantity').get.call('2.5em')", "2.5"},
    {"length equality to the thousandth", "[Length.px(10) == Length.px(10.0004), Length.px(-1) < Length.px(1)].join()",
     "true,true"},
    {"length arithmetic", "[Length.px(10) * 2, -Length.em(2), (() => { let l = Length.px(1); ++l; return String(l); })()].join()",
     "20px,-2em,2px"},
    {"length divisor too small", "Length.px(10) / 0.00001", "throws: RangeError: divisor is too small"},
    {"same-unit sum adds numbers", "(Length.em(1) + Length.em(0.5)).toString()", "1.5em"},
    {"morph clamps", "Length.morph(Length.px(0), Length.px(100), 1.5).toString()", "100px"},
    {"morph wants an element", "Length.morph(Length.px(0), Length.px(100), 0.5, 3)", "throws: TypeError: Element expected"},
    {"length of an object", "Length.prototype.valueOf.call({})", "throws: TypeError: Cannot coerce the value to length"},
    {"px value in dips at 96 dpi", "Length.px(96).valueOf()", "96"},
};

TEST(units, script_cases) {
  xdomjs_test::script_page page;
  for (const unit_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page.eval(c.source), c.expected);
  }
}

}  // namespace
