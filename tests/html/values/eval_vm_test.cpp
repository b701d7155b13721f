/*
 * Fixes the literal outcome of expressions, where comparing two machines would miss a mistake
 * common to both. Most cases are table rows of a script and its expected text, sent through
 * test_eval::run on its default path, which tries the fast path first. The rows of one test share
 * an environment, so scripts that accumulate into a variable set it to 0 themselves. The last
 * tests bypass the helper: they feed raw bytes to a machine or compare compiled conduits directly.
 */
#include "html/values/eval_vm.h"

#include <gtest/gtest.h>

#include <climits>

#include "eval_fixture.h"

namespace {

using test_eval::run;

// The fixture counts an em as 10 pixels, so e stands for 20 pixels beside the 10 of w. huge is far
// outside the int range and serves the conversion to pixels.
tool::handle<test_eval::fake_env> make_env() {
  tool::handle<test_eval::fake_env> env(new test_eval::fake_env());
  env->props[u"w"] = tool::value::from_length(10, tool::value::unit_px);
  env->props[u"e"] = tool::value::from_length(2, tool::value::unit_em);
  env->props[u"big"] = tool::value::from_int(INT_MAX);
  env->props[u"small"] = tool::value::from_int(INT_MIN);
  env->props[u"huge"] = tool::value::from_float(1e300);
  return env;
}

struct result_case {
  const char* name;
  const char16_t* text;
  const char* result;
};
// Length results are in thousandths: w + 5 is 15000, w - e is 10 - 20 and gives -10000, and w / 3
// drops the rest to 3333. Int sums, products and negation wrap at 32 bits, so 2147483647 * 2 is
// 4294967294, which reads as -2. Powers and the conversion of a large double behave differently
// and stop at 2147483647. Dividing by zero gives undefined, also for doubles, and not an error or
// infinity.
const result_case arithmetic_cases[] = {
    {"int plus string", u"1 + \"a\"", "string 1a"},
    {"string plus int", u"\"a\" + 1", "string a1"},
    {"int plus double", u"1 + 2.5", "float 3.5"},
    {"length plus int in ppx", u"w + 5", "length 15000/23"},
    {"em through to_pixels", u"e + 0", "length 20000/23"},
    {"length minus length", u"w - e", "length -10000/23"},
    {"length times int", u"w * 3", "length 30000/23"},
    {"length divided keeps three decimals", u"w / 3", "length 3333/23"},
    {"length modulo", u"w % 4", "length 2000/23"},
    {"int division", u"7 / 2", "int 3"},
    {"division by zero", u"7 / 0", "undefined"},
    {"double division by zero", u"7.0 / 0", "undefined"},
    {"modulo by zero", u"7 % 0", "undefined"},
    {"float modulo", u"7.5 % 2", "float 1.5"},
    {"string times int", u"\"x\" * 2", "int 0"},
    {"int power", u"2 ^ 10", "int 1024"},
    {"negate length", u"-(w)", "length -10000/23"},
    {"negate string", u"-(\"a\")", "undefined"},
    {"not of string", u"!\"\"", "true"},
    {"not of zero", u"!0", "true"},
    {"bools concatenate", u"true + false", "string truefalse"},
    {"int wraps", u"big + 1", "int -2147483648"},
    {"product wraps", u"big * 2", "int -2"},
    {"min int divided by minus one", u"small / -1", "int -2147483648"},
    {"min int modulo minus one", u"small % -1", "int 0"},
    {"negating min int wraps", u"-(small)", "int -2147483648"},
    {"power saturates", u"10 ^ 20", "int 2147483647"},
    {"huge double to pixels", u"pixels(huge)", "int 2147483647"},
    {"compare with undefined", u"nothing < 1", "undefined"},
    {"compare strings", u"\"abc\" < \"abd\"", "true"},
    {"compare double and int", u"1.5 > 1", "true"},
    {"compare lengths by value", u"w == w", "true"},
    {"range of ints", u"1 .. 3", "range 1..3"},
};

const result_case builtin_cases[] = {
    {"limit to hi", u"limit(15, 0, 10)", "int 10"},
    {"limit to lo", u"limit(-5, 0)", "int 0"},
    {"rgb", u"rgb(1, 2, 3)", "color 00030201"},
    {"rgba half transparent", u"rgba(255, 0, 0, 0.5)", "color 800000ff"},
    {"min", u"min(3, 1.5, 2)", "float 1.5"},
    {"max of strings", u"max(\"a\", \"b\")", "string b"},
    {"min without arguments", u"min()", "undefined"},
    {"length of a string", u"length(\"10px\")", "length 10000/7"},
    {"length of an int", u"length(4)", "length 4000/23"},
    {"length without argument", u"length()", "length 0/23"},
    {"int of a length", u"int(e)", "int 20"},
    {"float", u"float(3)", "float 3"},
    {"string length attribute", u"\"abc\".length", "int 3"},
    {"toUpper", u"\"abc\".toUpper()", "string ABC"},
    {"toLower", u"\"AbC\".toLower()", "string abc"},
    {"substr", u"\"abcdef\".substr(2, 3)", "string cde"},
    {"substr from the end", u"\"abcdef\".substr(-2)", "string ef"},
    {"substr out of range", u"\"abc\".substr(5)", "string "},
    {"toUrl escapes", u"\"a b\".toUrl()", "string a%20b"},
    {"compare", u"\"a\".compare(\"b\")", "int -1"},
    {"compare ignoring case", u"\"A\".compare(\"a\", true)", "int 0"},
    {"method of a number answers null", u"(1).foo()", "null"},
    {"host method", u"list()", "tag 9"},
};

// The last expression after a comma is the script's result. In the cancel rows n goes 0, 1, 3; the
// cancel at item 2 means item 3 is never added, and the iteration itself then yields true. Without
// a cancel it yields the closure's last result, so 1 .. 3 with i * 10 gives 30. A string passes
// character codes, 97 + 98 = 195 for "ab". In the factory row the inner closure still sees k = 2
// after mk has returned, so add2(5) is 7.
const result_case iteration_cases[] = {
    {"cancel stops after the second item", u"n = 0, list() -> @(x) (n = n + x, x == 2 ? cancel # 0)", "true"},
    {"items seen before cancel", u"n = 0, list() -> @(x) (n = n + x, x == 2 ? cancel # 0), n", "int 3"},
    {"range visits every integer", u"n = 0, 1 .. 3 -> @(i) n = n + i, n", "int 6"},
    {"range gives the last result", u"1 .. 3 -> @(i) i * 10", "int 30"},
    {"string gives character codes", u"n = 0, \"ab\" -> @(c) n = n + c, n", "int 195"},
    {"iteration through a named closure", u"n = 0, f = @(i) n = n + i, 1 .. 4 -> f, n", "int 10"},
    {"closure without parameters", u"n = 0, 1 .. 3 -> @() n = n + 1, n", "int 3"},
    {"closure factory", u"mk = @(k) @(x) x + k, add2 = mk(2), add2(5)", "int 7"},
    {"recursion", u"fact = 0, fact = @(n) n <= 1 ? 1 # n * fact(n - 1), fact(5)", "int 120"},
};

TEST(eval_vm, arithmetic_and_comparison) {
  tool::handle<test_eval::fake_env> env = make_env();
  for (const auto& c : arithmetic_cases) {
    SCOPED_TRACE(c.name);
    // EXPECT lets the remaining rows run after a failure, and the trace above names the row that
    // failed.
    EXPECT_EQ(run(c.text, env.ptr()), c.result);
  }
}

TEST(eval_vm, builtins_and_string_methods) {
  tool::handle<test_eval::fake_env> env = make_env();
  for (const auto& c : builtin_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.text, env.ptr()), c.result);
  }
}

TEST(eval_vm, iteration_and_closures) {
  tool::handle<test_eval::fake_env> env = make_env();
  for (const auto& c : iteration_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.text, env.ptr()), c.result);
  }
}

// The number after "runtime" is the error code and the one after @ is the line, counted from 1:
// two line breaks before foo() give 3. The last two rows end only because the machine bounds call
// depth and steps by itself, as these runs set no limit.
const result_case runtime_error_cases[] = {
    {"string times string", u"\"a\" * \"b\"", "runtime 1: is not a number @1"},
    {"missing attribute", u"self.nope", "runtime 3: attribute 'nope' not found @1"},
    {"attribute of null", u"null.x", "runtime 13: attempt to get/set attribute 'x' on null @1"},
    {"state of null", u"null:x", "runtime 15: attempt to get/set state 'x' on null @1"},
    {"style of null", u"null::x", "runtime 14: attempt to get/set property 'x' on null @1"},
    {"missing state", u"self:hover", "runtime 5: state flag 'hover' not found @1"},
    {"state set refused", u"self:hover = 1", "runtime 4: state flag 'hover' not found or is read only @1"},
    {"unknown function", u"\n\nfoo()", "runtime 6: function 'foo' not found @3"},
    {"limit argument count", u"limit(1)", "runtime 12: wrong number of arguments @1"},
    {"rgb argument count", u"rgb(1, 2)", "runtime 12: wrong number of arguments @1"},
    {"iterate a number", u"5 -> @(x) x", "runtime 9: left side is not enumerable @1"},
    {"iterate with a non-function", u"list() -> nothing", "runtime 10: is not a function @1"},
    {"length without conversion", u"length(\"5in\") + 1", "runtime 7: bad length unit value @1"},
    {"self-calling closure", u"f = 0, f = @(x) f(x), f(1)", "runtime 16: too many nested calls @1"},
    {"endless range", u"1 .. 2000000000 -> @(i) i", "runtime 17: evaluation step limit reached @1"},
};

TEST(eval_vm, runtime_errors) {
  tool::handle<test_eval::fake_env> env = make_env();
  for (const auto& c : runtime_error_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.text, env.ptr()), c.result);
  }
}

TEST(eval_vm, host_attributes) {
  tool::handle<test_eval::fake_env> env = make_env();
  env->attrs[u"x"] = tool::value::from_int(4);
  EXPECT_EQ(run(u"self.x * 2", env.ptr()), "int 8");
  // An assignment is also an expression, so the script returns the 5 it stores; the next check
  // confirms that the host received it.
  EXPECT_EQ(run(u"self.y = 5", env.ptr()), "int 5");
  EXPECT_EQ(test_eval::describe(env->attrs[u"y"]), "int 5");
  // Answering true without writing leaves undefined.
  env->attr_answers_without_value = true;
  // The same script is runtime error 3 when the host answers false. The flag makes get_attr ignore
  // its map, so this check has to come after the reads of x.
  EXPECT_EQ(run(u"self.nope", env.ptr()), "undefined");
}

TEST(eval_vm, without_environment_calls_fail_and_names_are_undefined) {
  EXPECT_EQ(run(u"w", nullptr), "undefined");
  // Even min, which works in the table above, is reported as not found when there is no
  // environment to call through.
  EXPECT_EQ(run(u"min(1, 2)", nullptr), "runtime 6: function 'min' not found @1");
}

TEST(eval_vm, empty_conduit_does_not_run_and_unknown_opcodes_are_skipped) {
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  {
    tool::eval::vm machine(c.ptr(), nullptr, nullptr);
    // An empty code array is not an error: run() returns false and throws nothing.
    EXPECT_FALSE(machine.run());
  }
  // enter 0; <200>; true; return
  const uint8_t code[] = {39, 0, 0, 0, 0, 200, 12, 26};
  for (uint8_t b : code) c->code.push(b);
  // Capturing has to start before the run, since the message for the unknown opcode goes to
  // standard output.
  testing::internal::CaptureStdout();
  tool::eval::vm machine(c.ptr(), nullptr, nullptr);
  // Only the byte 200 itself is skipped. If it also swallowed the byte after it as an operand, the
  // true would be lost and the result below would differ.
  EXPECT_TRUE(machine.run());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "unknown bytecode=200\n");
  EXPECT_EQ(test_eval::describe(machine.result()), "true");
}

TEST(eval_vm, truncated_code_stops_without_reading_past_the_end) {
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  // The enter instruction has its four operand bytes, but 11 is followed by a single byte before
  // the code ends, so run() has to give up and return false.
  const uint8_t code[] = {39, 0, 0, 0, 0, 11, 7};
  for (uint8_t b : code) c->code.push(b);
  tool::eval::vm machine(c.ptr(), nullptr, nullptr);
  EXPECT_FALSE(machine.run());
}

TEST(eval_vm, conduits_compare_by_code_and_constants) {
  auto compile = [](const char16_t* text) {
    tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
    tool::eval::compiler comp(c.ptr(), tool::string("x"), 0, nullptr);
    tool::wchars t = tool::wchars::from_cstr(text);
    comp.compile_script(t.start, t.size());
    return c;
  };
  // a and b are compiled separately, so their equality must come from content and not from
  // identity. d differs only in its constant, 11 in place of 10.
  auto a = compile(u"width + 10px"), b = compile(u"width + 10px"), d = compile(u"width + 11px");
  EXPECT_TRUE(a->equals(*b));
  // Equal conduits must hash alike. The hash of d is not checked, because unequal conduits may
  // share one.
  EXPECT_EQ(a->hash(), b->hash());
  EXPECT_FALSE(a->equals(*d));
  EXPECT_EQ(a->type_tag(), -1);
  EXPECT_EQ(a->media_generation, -1);
  // The way through a value must lead back to the same object, not to a copy. The temporary value
  // ends with this statement, but a still holds the conduit.
  EXPECT_EQ(tool::eval::conduit::from_value(a->to_value()), a.ptr());
}

}  // namespace
