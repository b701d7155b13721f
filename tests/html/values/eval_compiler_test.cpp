/*
 * Tests the expression compiler at three depths: the bytecode it emits, the results of running it,
 * and the errors it raises. Source text goes through a compiler into a conduit, which is either
 * disassembled for comparison or run against a fake environment that holds a few named properties.
 * Results and errors both come back as short strings, so most cases are rows of source and
 * expected text. The remaining tests cover limits: name length, nesting depth, constants supplied
 * at compile time and the line number an error reports.
 */
#include "html/values/eval_compiler.h"

#include <gtest/gtest.h>

#include <string>

#include "eval_fixture.h"

namespace {

using test_eval::run;

// Gives the programs their outside names. The values are small and distinct, so a result shows
// which name was read; margin-left is there to tell a hyphenated name from a subtraction.
tool::handle<test_eval::fake_env> make_env() {
  tool::handle<test_eval::fake_env> env(new test_eval::fake_env());
  env->props[u"a"] = tool::value::from_int(1);
  env->props[u"b"] = tool::value::from_int(2);
  env->props[u"c"] = tool::value::from_int(3);
  env->props[u"margin-left"] = tool::value::from_int(7);
  return env;
}

// Compiles without running. The condition flag picks the entry point, since the same comma
// separates statements in a script and alternatives in a condition list.
std::string listing(const char16_t* text, bool condition = false) {
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  tool::eval::compiler comp(c.ptr(), tool::string("x"), 0, nullptr);
  tool::wchars t = tool::wchars::from_cstr(text);
  if (condition) comp.compile_condition_list(t.start, t.size());
  else comp.compile_script(t.start, t.size());
  // The disassembly is a temporary, and its text is copied into the returned std::string before it
  // goes away.
  return c->disassemble().c_str();
}

TEST(eval_compiler, fixed_name_ids) {
  const char16_t* names[] = {u"unknown", u"length", u"toUpper", u"toLower", u"int",     u"float",   u"min",
                             u"max",     u"limit",  u"substr",  u"rgb",     u"rgba",    u"pixels",  u"compare",
                             u"toUrl"};
  // Each name's id is its position in the array, so the order above is part of the expectation and
  // 15 must match its length.
  for (int32_t i = 0; i < 15; ++i) EXPECT_EQ(tool::eval::name_id(tool::wchars::from_cstr(names[i])), i);
}

TEST(eval_compiler, bytecode_of_a_program_and_a_condition_list) {
  // The assigned x gets a slot, counted by "enter 1" and written by "set-var 0:0", while a is
  // never assigned and so is looked up in the environment. The push keeps 1 aside while a is
  // loaded for the add.
  EXPECT_EQ(listing(u"x = 1 + a"),
            "   0  line 0\n"
            "   5  enter 1\n"
            "  10  const #0 1\n"
            "  15  push\n"
            "  16  env-name? a\n"
            "  21  add\n"
            "  22  set-var 0:0\n"
            "  27  return\n");
  // The comma works as an "or": when a is true, the jump to 25 skips b and returns a's value.
  EXPECT_EQ(listing(u"a, b", true),
            "   0  line 0\n"
            "   5  enter 0\n"
            "  10  env-name? a\n"
            "  15  jump-true 25\n"
            "  20  env-name? b\n"
            "  25  return\n");
  // A line marker precedes the first instruction of each new line; calls
  // push the environment as receiver and count it as a slot.
  EXPECT_EQ(listing(u"f(1,\n2)"),
            "   0  line 0\n"
            "   5  enter 0\n"
            "  10  env\n"
            "  11  push\n"
            "  12  const #0 1\n"
            "  17  push\n"
            "  18  line 1\n"
            "  23  const #1 2\n"
            "  28  push\n"
            "  29  call f/3\n"
            "  38  return\n");
}

// Each entry point stops after its own terminator and consumes it, the semicolon for a script and
// the opening brace for a condition list, so the caller can go on from the returned text.
TEST(eval_compiler, entries_return_the_rest_of_the_text) {
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  tool::eval::compiler comp(c.ptr(), tool::string("x"), 0, nullptr);
  std::u16string text = u"1 + 2; rest";
  tool::wchars rest = comp.compile_script(text.data(), int32_t(text.size()));
  EXPECT_EQ(test_eval::narrow(rest), " rest");
  tool::handle<tool::eval::conduit> d(new tool::eval::conduit());
  tool::eval::compiler media(d.ptr(), tool::string("x"), 0, nullptr);
  std::u16string cond = u"a > 1, b { color: red }";
  rest = media.compile_condition_list(cond.data(), int32_t(cond.size()));
  EXPECT_EQ(test_eval::narrow(rest), " color: red }");
}

// One program and its outcome, written as a type name followed by the value.
struct grammar_case {
  const char* name;
  const char16_t* text;
  const char* result;
};
// Division and remainder take everything to their right in the chain: 8 / 2 * 2 is 8 / 4, and 20 %
// 4 * 2 is 20 % 8. Minus binds first, so -2^2 is 4, while 2 ^ 3 ^ 2 is 2 to the 9th. The "else" is
// written with #. A control literal sets the top bit over the character code, 97 - 2147483648 =
// -2147483551. In the template, text outside the angle brackets is kept, so "1" and the value 2
// join as "12".
const grammar_case grammar_cases[] = {
    {"slash takes the rest of the chain", u"8 / 2 * 2", "int 2"},
    {"star is left to right", u"2 * 3 - 1", "int 5"},
    {"percent takes the rest too", u"20 % 4 * 2", "int 4"},
    {"minus binds before power", u"-2^2", "int 4"},
    {"power is right-associative", u"2 ^ 3 ^ 2", "int 512"},
    {"hyphenated names are one name", u"margin-left", "int 7"},
    {"spaced minus subtracts", u"c - a", "int 2"},
    {"conditional with #", u"a ? b # c", "int 2"},
    {"conditional else", u"false ? b # c", "int 3"},
    {"conditional without else", u"false ? b", "false"},
    {"nested conditional", u"false ? 1 # false ? 2 # 3", "int 3"},
    {"variables of the program scope", u"x = 1, y = x + 1, y", "int 2"},
    {"statements without commas", u"x = 4 x * 2", "int 8"},
    {"assignment in a branch", u"true ? x = 5 # 0, x", "int 5"},
    {"slash then equals", u"x = 8, y = x /2", "int 4"},
    {"parenthesised comparison argument", u"max((a == 1), 0)", "true"},
    {"or keeps the deciding operand", u"0 || 5", "int 5"},
    {"and keeps the deciding operand", u"0 && 5", "int 0"},
    {"and keyword", u"1 and 2", "int 2"},
    {"range", u"1 .. 3", "range 1..3"},
    {"bitwise", u"6 & 3 | 8", "int 10"},
    {"like", u"\"abc.css\" like \"*.css\"", "true"},
    {"comment and line break", u"1 /* x */ + // y\n 2", "int 3"},
    {"char literal", u"'a'", "int 97"},
    {"control char literal", u"'^a'", "int -2147483551"},
    {"two-char literal gives the second", u"'ab'", "int 98"},
    {"empty char literal", u"''", "int 0"},
    {"string escapes", u"\"a\\tb\\q\"", "string a\tbq"},
    {"unterminated string", u"\"abc", "string abc"},
    {"url", u"url( \"a b.png\" )", "string a b.png"},
    {"duration", u"2s", "tag 17"},
    {"function literal called through a variable", u"f = @(x) x * 2, f(21)", "int 42"},
    {"closure reads its parent scope", u"k = 3, f = @(x) x + k, f(1)", "int 4"},
    {"return without a value", u"return", "null"},
    {"return ends the program", u"return 1, 2", "int 1"},
    {"template call", u"$max(1<a + 1>)", "string 12"},
    {"range semicolon ends program", u"1; 2", "int 1"},
};

// All rows share one environment. Assigned names live in slots of the program, so an x from one
// row is not seen by the next.
TEST(eval_compiler, grammar_and_precedence) {
  tool::handle<test_eval::fake_env> env = make_env();
  for (const auto& c : grammar_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.text, env.ptr()), c.result);
  }
}

struct error_case {
  const char* name;
  const char16_t* text;
  const char* error;
};
// Each text holds an error number, a message and, after the @, the line counted from 1. A
// comparison as a bare argument is refused, while the same comparison in parentheses passes in the
// grammar table.
const error_case error_cases[] = {
    {"colon is not the else", u"a ? b : c", "error 2: unexpected token ':' @1"},
    {"comparison needs parentheses in arguments", u"f(a == b)", "error 3: got '==' but required ) @1"},
    {"unknown character", u"1 + \\", "error 1: unknown character with code 0x5c @1"},
    {"second assignment", u"x = y = 1", "error 4: is not an l-value @1"},
    {"assignment to a literal", u"1 = 2", "error 4: is not an l-value @1"},
    {"constant without resolver", u"@gap", "error 6: unknown variable 'gap' @1"},
    {"missing parenthesis", u"(1 + 2", "error 3: got '<eof>' but required ) @1"},
    {"semicolon inside parentheses", u"(1; 2)", "error 2: unexpected token ';' @1"},
    {"attribute needs a name", u"self.5", "error 3: got '5' but required name @1"},
    {"error line is one-based", u"1 +\n\n )", "error 2: unexpected token ')' @3"},
    {"bad length unit", u"5foo", "error 2: unexpected token '5foo' @1"},
};

TEST(eval_compiler, errors) {
  tool::handle<test_eval::fake_env> env = make_env();
  for (const auto& c : error_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.text, env.ptr()), c.error);
  }
}

// A name of exactly the maximum length still compiles and evaluates to undefined, and one
// character more is refused.
TEST(eval_compiler, names_past_the_length_bound_are_an_error) {
  std::u16string longest(tool::eval::max_name_length, u'n');
  EXPECT_EQ(run(longest.c_str(), nullptr), "undefined");
  std::u16string longer = longest + u"n";
  // The bound holds for a plain name, an attribute and a template call. The message is the same
  // for all three, so it quotes the name without its prefix.
  for (const std::u16string& text : {longer, u"self." + longer, u"$" + longer + u"(x)"}) {
    EXPECT_EQ(run(text.c_str(), nullptr), "error 2: name too long at 'nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn' @1");
  }
}

// Knows the single constant gap, asked for without its @ sign. Returning false makes the compiler
// raise the unknown variable error, as it does when there is no resolver.
class fake_resolver final : public tool::eval::const_resolver {
 public:
  bool resolve(const char16_t* name, int32_t length, tool::value& out) override {
    if (!tool::wchars(name, length).equals(u"gap")) return false;
    out = tool::value::from_int(12);
    return true;
  }
};

TEST(eval_compiler, constants_resolve_at_compile_time) {
  fake_resolver resolver;
  tool::handle<test_eval::fake_env> env = make_env();
  EXPECT_EQ(run(u"@gap * 2", env.ptr(), &resolver), "int 24");
  EXPECT_EQ(run(u"@other", env.ptr(), &resolver), "error 6: unknown variable 'other' @1");
}

TEST(eval_compiler, deep_nesting_is_an_error_not_a_crash) {
  tool::handle<test_eval::fake_env> env = make_env();
  // Each unit opens another level through a different construct: parentheses, unary minus, call
  // arguments, division's right side, function literals and the else branch. A depth check missing
  // from one of them would let 100000 levels use up the stack.
  for (const char16_t* unit : {u"(", u"- ", u"f(", u"1/", u"@()", u"a?b#"}) {
    std::u16string text;
    for (int i = 0; i < 100000; ++i) text += unit;
    std::string r = run(text.c_str(), env.ptr());
    // Only the beginning is compared, because the rest of the message is not the same fixed text
    // for every unit.
    EXPECT_EQ(r.rfind("error 2: expression nested too deeply", 0), 0u) << r;
  }
}

// The given line counts from 0 and the reported one from 1. The stray parenthesis is one line
// below the start, so 9 becomes 10 and is reported as 11.
TEST(eval_compiler, line_numbers_start_at_the_given_line) {
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  tool::eval::compiler comp(c.ptr(), tool::string("sheet.css"), 9, nullptr);
  std::u16string text = u"1 +\n )";
  try {
    comp.compile_script(text.data(), int32_t(text.size()));
    // Reached only if nothing was thrown; without it, a compiler that accepted the text would pass
    // the test.
    FAIL() << "compiled";
  } catch (const tool::eval::parse_error& e) {
    EXPECT_EQ(e.line, 11);
    EXPECT_STREQ(e.url.c_str(), "sheet.css");
  }
}

}  // namespace
