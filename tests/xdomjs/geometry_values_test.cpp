// Rect, Point and Size: the accepted forms and their messages, members,
// statics, overloads and operators.
#include <gtest/gtest.h>

#include "tests/xdomjs/script_page.h"

namespace {

using xdomjs_test::eval_case;
using xdomjs_test::expect_evals;
using xdomjs_test::script_page;

// Taking the array by reference lets N be deduced from the table, so callers pass no count. One
// page serves the whole table, while each test gets a new one. Cases can reuse names such as r
// because a var may be declared again.
template <size_t N>
void run_cases(const eval_case (&cases)[N]) {
  script_page page;
  // These globals are what the short names in the tables refer to. ltrb spells out null because an
  // operator may return it for an empty result: reading left from null would throw, and a bare
  // null would vanish in a join.
  page.eval("var R = Graphics.Rect, P = Graphics.Point, S = Graphics.Size;"
            "function ltrb(r) { return r === null ? 'null' : [r.left, r.top, r.right, r.bottom].join(); }");
  expect_evals(page, cases);
}

// The meaning of the arguments depends on their form. Four numbers are x, y, width and height, but
// an array of four holds the edges, so 1, 2, 3, 4 gives width 3 one way and 3 - 1 = 2 the other.
// R.make reads four numbers as edges, unlike the constructor; makeXYWH keeps the constructor's
// reading.
TEST(geometry_values, construction_and_conversions) {
  // A negative width does not swap the edges: x 10 with width -4 leaves left at 10 and right at 6,
  // and width reports the absolute value 4. After a Point, a bare pair is a size, so (1,2) with
  // [3,4] ends at 4,6; after another pair it is the opposite corner. A Point takes left and top
  // from four values but refuses an array of two. Array items are converted as numbers, so 'a'
  // becomes NaN and spoils the width, while the height stays 1 - 0 = 1.
  const eval_case cases[] = {
      {"not globals", "typeof Rect + typeof Graphics.Rect", "undefinedfunction"},
      {"array is ltrb, numbers xywh", "[new R([1, 2, 3, 4]).width, new R(1, 2, 3, 4).width].join()", "2,3"},
      {"negative width", "var r = new R(10, 0, -4, 5); [r.left, r.right, r.width, r == new R([10, 0, 6, 5])].join()",
       "10,6,4,true"},
      {"without new", "R(1, 2, 3, 4) instanceof R", "true"},
      {"empty", "ltrb(new R())", "0,0,0,0"},
      {"from size", "ltrb(new R(new S(3, 4)))", "0,0,3,4"},
      {"from point", "ltrb(new R(new P(3, 4)))", "3,4,3,4"},
      {"point and size", "ltrb(new R(new P(1, 2), new S(3, 4)))", "1,2,4,6"},
      {"point and pair", "ltrb(new R(new P(1, 2), [3, 4]))", "1,2,4,6"},
      {"point and point", "ltrb(new R(new P(1, 2), new P(3, 4)))", "1,2,3,4"},
      {"two pairs", "ltrb(new R([1, 2], [5, 6]))", "1,2,5,6"},
      {"bad pair", "new R(new P(1, 2), [3])", "throws: TypeError: Cannot coerce the value to point"},
      {"two numbers", "new R(1, 2)", "throws: TypeError: point,size or point,point"},
      {"one number", "new R(1)", "throws: TypeError: rectangle or size"},
      {"three numbers", "new R(1, 2, 3)", "throws: TypeError: wrong constructor parameters"},
      {"short array", "new R([1, 2])", "throws: TypeError: Cannot coerce the value to rect"},
      {"point from pair", "new P([1, 2])", "throws: TypeError: Cannot coerce the value to rect"},
      {"point from quad", "String(new P([1, 2, 3, 4]))", "[1.000000,2.000000]"},
      {"size from rect", "String(new S(new R(5, 5, 10, 20)))", "[10.000000,20.000000]"},
      {"size bad", "new S('x')", "throws: TypeError: rectangle or size"},
      {"point three", "new P(1, 2, 3)", "throws: TypeError: wrong constructor parameters"},
      {"text forms", "[String(new R(1, 2, 3, 4)), String(new P(0.5, -2))].join(' ')",
       "[1.000000,2.000000,3.000000,4.000000] [0.500000,-2.000000]"},
      {"array items through ToNumber", "String(new S(new R(['a', 0, 1, 1])))", "[nan,1.000000]"},
      {"member on an array this", "R.prototype.isEmpty.call([0, 0, 10, 5])", "false"},
      {"accessor on the prototype", "R.prototype.width", "throws: TypeError: Cannot coerce the value to rect"},
      {"statics make", "[ltrb(R.make(1, 2, 3, 4)), ltrb(R.makeXYWH(1, 2, 3, 4)),"
                       " ltrb(R.make(new P(1, 1), new S(2, 2)))].join(' ')",
       "1,2,3,4 1,2,4,6 1,1,3,3"},
      {"make with one point", "R.make(new P(1, 1))", "throws: TypeError: point or size"},
      {"make ltrb with points", "ltrb(R.makeLTRB(new P(1, 2), new P(5, 6)))", "1,2,5,6"},
      {"point and size statics", "[String(P.make(1)), String(S.make(2, 3))].join()",
       "[1.000000,0.000000],[2.000000,3.000000]"},
      {"subclass", "class Q extends P {}; new Q(1, 2) instanceof Q", "true"},
  };
  run_cases(cases);
}

// Edges count as inside: the point 10,10 is contained in a rectangle ending at 10,10, and &
// returns that very Point object. Rectangles that merely share an edge overlap, yet their
// intersection is empty. Calling union without an argument joins with 0,0,0,0, which pulls the
// left and top edges to the origin.
TEST(geometry_values, rect_members) {
  // The number given to pointOf and moveTo picks an anchor: 5 is the centre, 3 the bottom right
  // corner, and none the origin. Moving the centre of a 4 by 2 rectangle to 10,10 puts its left at
  // 10 - 2 = 8 and its top at 10 - 1 = 9. inscribe shifts a rectangle that fits, so 8..12 becomes
  // 6..10, and cuts one that is too wide, so -5..20 becomes 0..10. Distance is 0 inside; from
  // 13,14 the gaps 3 and 4 give 5.
  const eval_case cases[] = {
      {"fields", "var r = new R(10, 20, 30, 40); [r.x, r.y, r.right, r.bottom, r.size.width, r.origin.x, r.corner.y]"
                 ".join()",
       "10,20,40,60,30,10,60"},
      {"reversed width", "var r = new R([10, 0, 0, 5]); [r.width, ltrb(r.normalize())].join()", "10,0,0,10,5"},
      {"point of", "var r = new R(0, 0, 10, 20); [String(r.pointOf()), String(r.pointOf(5)), String(r.pointOf(3))]"
                   ".join(' ')",
       "[0.000000,0.000000] [5.000000,10.000000] [10.000000,20.000000]"},
      {"moveTo(10, 20) does not move", "ltrb(new R(1, 1, 2, 2).moveTo(10, 20))", "1,1,3,3"},
      {"moveTo point", "ltrb(new R(1, 1, 2, 2).moveTo(new P(10, 20)))", "10,20,12,22"},
      {"moveTo centre", "ltrb(new R(0, 0, 4, 2).moveTo(new P(10, 10), 5))", "8,9,12,11"},
      {"inflate one", "ltrb(new R([0, 0, 10, 10]).inflate(1))", "-1,-1,11,11"},
      {"inflate two sizes", "ltrb(new R([0, 0, 10, 10]).inflate([1, 2], 3, 4))", "-1,-2,13,14"},
      {"deflate two sizes", "ltrb(new R([0, 0, 10, 10]).deflate([1, 2], [3, 4]))", "1,2,7,6"},
      {"inflate bad second", "new R().inflate(1, 'x')", "throws: TypeError: Cannot coerce the value to size"},
      {"inscribe", "ltrb(new R([8, 8, 12, 12]).inscribe([0, 0, 10, 10]))", "6,6,10,10"},
      {"inscribe shrinks", "ltrb(new R([-5, 2, 20, 4]).inscribe([0, 0, 10, 10]))", "0,2,10,4"},
      {"inscribe three", "R.prototype.inscribe.call(new R(), 1, 2, 3)",
       "throws: TypeError: Cannot coerce paremters to rect"},
      {"union without argument", "ltrb(new R([10, 10, 20, 20]).union())", "0,0,20,20"},
      {"touching rects", "var a = new R([0, 0, 10, 10]), b = new R([10, 0, 20, 10]);"
                         " [a.overlaps(b), a.intersection(b), ltrb(a & b)].join()",
       "true,,null"},
      {"intersection", "ltrb(new R([0, 0, 10, 10]) & new R([5, 5, 20, 20]))", "5,5,10,10"},
      {"& a point", "var p = new P(10, 10); (new R([0, 0, 10, 10]) & p) === p", "true"},
      {"& outside point", "new R([0, 0, 10, 10]) & new P(11, 0)", "null"},
      {"& other", "new R() & 5", "throws: TypeError: incompatible operand"},
      {"intersection without argument", "new R().intersection()", "throws: TypeError: incompatible operand"},
      {"contains", "var r = new R([0, 0, 10, 10]); [r.contains(new P(10, 10)), r.contains([1, 1, 2, 2]),"
                   " r.contains([1, 1, 20, 2])].join()",
       "true,true,false"},
      {"contains number", "new R().contains(5)", "throws: TypeError: rectangle or point"},
      {"distance", "var r = new R([0, 0, 10, 10]); [r.distance(5, 5), r.distance(13, 14), r.distance(-2, 5)].join()",
       "0,5,2"},
      // The engine calls an operator set only for numbers and objects with
      // one: an array operand takes the language's own operators.
      {"operators", "var r = new R([0, 0, 10, 10]); [ltrb(r + new P(1, 2)), ltrb(r - 1), ltrb(r * new P(2, 3)),"
                    " ltrb(r << new S(1, 1)), ltrb(r >> 1), ltrb(r | new R([20, 20, 30, 30]))].join(' ')",
       "1,2,11,12 -1,-1,9,9 0,0,20,30 1,1,9,9 -1,-1,11,11 0,0,30,30"},
      {"division by zero", "var d = new R([1, 2, 3, 4]) / new P(0, 2); [d.left, d.top].join()", "Infinity,1"},
      {"equality within epsilon", "[new R([0, 0, 1, 1]) == new R([0, 0, 1, 1 + 1e-8]), new R() != new R([0, 0, 0, 1])].join()",
       "true,true"},
      {"operator not listed", "new R() < new R()", "throws: TypeError: operator <: no function defined"},
  };
  run_cases(cases);
}

// Methods are looser than constructors here: dot and distanceToLineSegment accept a bare pair,
// which new P refuses. String() prints six decimals and writes inf, whereas a single field read
// from script is an ordinary number.
TEST(geometry_values, point_and_size_members) {
  // distanceToLineSegment returns the distance and the nearest point. From -3,4 the foot of the
  // perpendicular falls before the segment's start, so the nearest point is 0,0 and the distance
  // is 5. With reversed bounds inscribe lets the right edge win: x 5 between left 10 and right 0
  // ends at 0. Normalizing a Size turns a negative side into 0, where a Rect swaps its edges and
  // keeps the extent.
  const eval_case cases[] = {
      {"point fields", "var p = new P(3, 4); [p.x, p.y, p.length, p.distance(0, 0), p.dot([1, 1])].join()",
       "3,4,5,5,7"},
      {"equal within epsilon", "new P(0.1, 0.2) == new P(0.1 + 1e-8, 0.2)", "true"},
      {"point operators", "var p = new P(1, 2); [String(p + new P(1, 1)), String(-p), String(+p), String(p * 2),"
                          " String(p / 0)].join(' ')",
       "[2.000000,3.000000] [-1.000000,-2.000000] [1.000000,2.000000] [2.000000,4.000000] [inf,inf]"},
      {"inscribe", "String(new P(15, -5).inscribe([0, 0, 10, 10]))", "[10.000000,0.000000]"},
      {"inscribe reversed bounds", "new P(5, 5).inscribe([10, 0, 0, 10]).x", "0"},
      {"segment middle", "var r = new P(5, 5).distanceToLineSegment([0, 0], [10, 0]); [r[0], String(r[1])].join()",
       "5,[5.000000,0.000000]"},
      {"segment end", "var r = new P(-3, 4).distanceToLineSegment([0, 0], 10, 0); [r[0], String(r[1])].join()",
       "5,[0.000000,0.000000]"},
      {"size fields", "var s = new S(3, 4); [s.x, s.width, s.y, s.height, s.length].join()", "3,3,4,4,5"},
      {"size rules", "[String(new S(-3, 4).normalize()), new S(0, 5).isEmpty(), new S(1, 1).isEmpty()].join()",
       "[0.000000,4.000000],true,false"},
      {"size operators", "[String(new S(1, 2) + 1), new S(1, 2) == new S(1, 2), String(-new S(1, 2))].join()",
       "[2.000000,3.000000],true,[-1.000000,-2.000000]"},
      {"size of a point", "new S(new P(1, 2)).width", "1"},
      {"point operator not listed", "new P() << 1", "throws: TypeError: operator <<: no function defined"},
  };
  run_cases(cases);
}

}  // namespace
