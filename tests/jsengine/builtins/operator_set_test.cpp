/*
 * Runs short scripts against overloaded operators and compares the resulting text with tables, an
 * error being expected as "!" and its message. SetUp readies a context and runs the prelude, so
 * the scripts can use Scalar, Vector, a and b at once. The cases of one test share that context,
 * so those that check the calls clear log first. The last test also calls create_operator_set
 * directly to compare the indexes two sets receive.
 */
#include "jsengine/builtins/operator_set.h"

#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/bignum/bigfloat.h"
#include "jsengine/compiler/compiler_services.h"

namespace {

// A context with the host's set-up: the big-number globals, then Operators.
class operator_set_test : public engine_test {
 protected:
  void SetUp() override {
    engine_test::SetUp();
    ASSERT_EQ(vjs::init_bigfloat(ctx), 0);
    ASSERT_EQ(vjs::init_bigdecimal(ctx), 0);
    ASSERT_EQ(vjs::init_operators(ctx), 0);
    // The prelude ends with the expression "ok", so a class definition that throws shows up here
    // and the test body is not run.
    ASSERT_EQ(run(prelude), "ok");
  }
  std::string run(const std::string& source) { return run_script(source, "operators.js"); }
  // A vector class with +, *, < and neg, a scalar class, and a cross "*"
  // for scalar x vector; calls are logged.
  static constexpr const char* prelude = R"js(
    var log = "";
    class Scalar extends Operators({}) { constructor(k) { super(); this.k = k; } }
    class Vector extends Operators(
        {"+": function (a, b) { return new Vector(a.x + b.x, a.y + b.y); },
         "*": function (a, b) { return new Vector(a.x * b.x, a.y * b.y); },
         "<": function (a, b) { log += "<(" + a.x + "," + b.x + ")"; return a.x < b.x ? true : a.x == 9 ? void 0 : false; },
         "neg": function (a) { return new Vector(-a.x, -a.y); }},
        {left: Scalar, "*": function (s, v) { return new Vector(s.k * v.x, s.k * v.y); }}) {
      constructor(x, y) { super(); this.x = x; this.y = y; }
      toString() { return "(" + this.x + ", " + this.y + ")"; }
    }
    var a = new Vector(1, 2), b = new Vector(3, 4);
    "ok")js";
};

struct script_case {
  const char* source;
  const char* expected;
};

TEST_F(operator_set_test, dispatch_chooses_own_and_cross_operators) {
  // Comparisons go through the single "<" function. a > b calls it with the operands swapped and
  // logs <(3,1); a <= b makes the same call and negates the false to true. An undefined answer,
  // given when the left x is 9, makes both n < b and n >= b false.
  const script_case cases[] = {
      {"a + b", "(4, 6)"},
      {"a * b", "(3, 8)"},
      {"new Scalar(2) * a", "(2, 4)"},
      {"-a", "(-1, -2)"},
      {"'v' + a", "v(1, 2)"},
      {"log = ''; [a < b, a > b].length + log", "2<(1,3)<(3,1)"},
      {"log = ''; (a <= b) + log", "true<(3,1)"},
      {"(b >= a) + ',' + (a > b)", "true,false"},
      {"var n = new Vector(9, 0); (n < b) + ',' + (n >= b)", "false,false"},
      {"var r = Operators.create({'+': function () {}}); typeof r", "object"},
  };
  for (const script_case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(operator_set_test, errors_name_the_operator) {
  // Scalar has no x or y, so Vector's "*" computes 1 * undefined and 2 * undefined, hence the two
  // NaN.
  const script_case cases[] = {
      {"a - b", "!operator -: no function defined"},
      {"new Scalar(2) - a", "!operator -: no function defined"},
      {"a * new Scalar(2)", "(NaN, NaN)"},  // no entry on that side: Vector's own "*"
      {"~a", "!no overloaded operator ~"},
      {"Operators.create({'+': 1})", "!not a function"},
      {"Operators.create({}, {foo: 1})", "!left or right property must be present"},
      {"Operators.create({}, {left: Object_without_set = function () {}})", "!OperatorSet object expected"},
      {"Operators.updateBigIntOperators({'/': 5})", "!not a function"},
  };
  for (const script_case& c : cases) EXPECT_EQ(run(c.source), c.expected) << c.source;
}

TEST_F(operator_set_test, later_sets_have_larger_indexes_and_bigint_division_can_be_emptied) {
  vjs::script_value first = vjs::create_operator_set(ctx, 0, nullptr, 0);
  vjs::script_value second = vjs::create_operator_set(ctx, 0, nullptr, 0);
  auto index = [&](vjs::script_value v) {
    return static_cast<vjs::operator_set*>(vjs::get_opaque(v, vjs::class_operator_set))->operator_index;
  };
  // No other set is made between the two calls, so the indexes are neighbours.
  EXPECT_EQ(index(second), index(first) + 1);
  vjs::release_value(ctx, first);
  vjs::release_value(ctx, second);
  // The "+" entry of 1 raises no error here, while a "/" entry of 5 does in the test above.
  EXPECT_EQ(run("Operators.updateBigIntOperators({'/': null, '**': function () {}, '+': 1}); 7n / 2n"), "3");
  // Two primitive operands never reach the sets.
  EXPECT_EQ(run("1n + 2n"), "3");
}

}  // namespace
