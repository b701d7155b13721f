/*
 * Compares the expression machine's pre-decoded fast path with its general machine. The decoding
 * tests compile a script into a conduit and match the decoded steps, written out as text, against
 * an expected list. The running tests execute one script with the fast path first and then on the
 * general machine alone, and need the same result or error text from both. A few further tests use
 * literal expectations for host reads, for hand-made bytecode and for a machine that is run twice.
 */
#include "html/values/eval_fast_path.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "eval_fixture.h"

namespace {

using tool::eval::fast_program;
using tool::eval::vm;

// The compiler only lives for this call, while the returned handle keeps the conduit it filled.
// The decoding tests use fast_path() straight after this, so compile_script must leave a conduit
// that is already prepared.
tool::handle<tool::eval::conduit> compile(const char16_t* text) {
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  tool::eval::compiler comp(c.ptr(), tool::string("fast.css"), 0, nullptr);
  tool::wchars t = tool::wchars::from_cstr(text);
  comp.compile_script(t.start, t.size());
  return c;
}

// Bytecode operators and the fast path's own codes, handover and end, share this one switch, so
// their numbers must not collide. An operator without a name here prints as its number, which
// keeps a failing listing readable.
std::string op_name(uint8_t op) {
  using namespace tool::eval;
  switch (op) {
    case op_line: return "line";
    case op_push: return "push";
    case op_add: return "add";
    case op_sub: return "sub";
    case op_mul: return "mul";
    case op_div: return "div";
    case op_lt: return "lt";
    case op_gt: return "gt";
    case op_const: return "const";
    case op_env_name_opt: return "name";
    case op_return: return "return";
    case op_jump: return "jump";
    case op_jump_false: return "jump-false";
    case op_jump_true: return "jump-true";
    case fast_program::handover: return "general";
    case fast_program::end: return "end";
    default: return std::to_string(op);
  }
}

// The decoded steps, e.g. "name a; push+name b+add; return".
std::string listing(const fast_program& p) {
  std::string out;
  for (const tool::eval::fast_step& s : p.steps) {
    if (!out.empty()) out += "; ";
    // A load and its operator are merged into one step code, load_binary plus the operator, so the
    // step's own binary_op is needed to recognise it. For "b +" after a push, load_op is the name
    // load and binary_op is op_add, giving "push+name b+add".
    bool combined = s.op == fast_program::push_load || s.op == fast_program::load_binary + s.binary_op;
    if (combined) {
      out += "push+" + op_name(s.load_op);
      if (s.name.size()) out += " " + test_eval::narrow(s.name);
      if (s.op != fast_program::push_load) out += "+" + op_name(s.binary_op);
      continue;
    }
    out += op_name(s.op);
    if (s.name.size()) out += " " + test_eval::narrow(s.name);
    // Only jumps print their operand. It is an index into steps, counted from 0, and no longer a
    // position in the bytecode.
    if (s.op == tool::eval::op_jump || s.op == tool::eval::op_jump_false || s.op == tool::eval::op_jump_true)
      out += " @" + std::to_string(s.operand);
  }
  return out;
}

struct decode_case {
  const char* name;
  const char16_t* text;
  const char* steps;
};
// In "a ? 1 # 2" the steps are 0 name, 1 jump-false, 2 const, 3 jump, 4 const, 5 return, 6 end, so
// a false condition goes to 4 and the first branch skips to 5. In "a - b * 2" the multiplication
// comes between loading b and subtracting, so b's push cannot absorb the sub, which stays a step
// of its own.
const decode_case decode_cases[] = {
    {"operators take their right operand with the push", u"(a + b) * c",
     "name a; push+name b+add; push+name c+mul; return; end"},
    {"a push before a nested operand stays a push and load", u"a - b * 2",
     "name a; push+name b; push+const+mul; sub; return; end"},
    {"a conditional jumps to steps", u"a ? 1 # 2", "name a; jump-false @4; const; jump @5; const; return; end"},
    {"a string constant hands over at its load", u"a + \"x\"", "name a; push; general; add; return; end"},
    {"attributes hand over", u"self.x + 1", "general; general; push+const+add; return; end"},
};

TEST(eval_fast_path, decoding_combines_loads_and_maps_jumps) {
  for (const auto& c : decode_cases) {
    SCOPED_TRACE(c.name);
    tool::handle<tool::eval::conduit> conduit = compile(c.text);
    // This has to be an ASSERT, because the next line dereferences the pointer.
    ASSERT_TRUE(conduit->fast_path());
    EXPECT_EQ(listing(*conduit->fast_path()), c.steps);
  }
}

TEST(eval_fast_path, changed_code_is_not_run_from_a_stale_decoding) {
  tool::handle<tool::eval::conduit> c = compile(u"1 + 2");
  ASSERT_TRUE(c->fast_path());
  // The byte goes behind the existing code and leaves the earlier instructions as they were; even
  // so the old decoding must be dropped until prepare_fast_path runs again.
  c->code.push(tool::eval::op_null);
  EXPECT_FALSE(c->fast_path());
  c->prepare_fast_path();
  EXPECT_TRUE(c->fast_path());
}

// The names nothing, a, b, c and d are left out on purpose of this table: get_prop answers false
// for them, so the cases that use them run on undefined operands.
tool::handle<test_eval::fake_env> make_env() {
  tool::handle<test_eval::fake_env> env(new test_eval::fake_env());
  env->props[u"i"] = tool::value::from_int(7);
  env->props[u"z"] = tool::value::from_int(0);
  env->props[u"f"] = tool::value::from_float(2.5);
  env->props[u"zf"] = tool::value::from_float(0.0);
  env->props[u"nan"] = tool::value::from_float(std::nan(""));
  // With these two limits, big + 1, small / -1 and -(small) leave the int range, where plain C++
  // int arithmetic would be undefined behaviour.
  env->props[u"big"] = tool::value::from_int(INT_MAX);
  env->props[u"small"] = tool::value::from_int(INT_MIN);
  env->props[u"t"] = tool::value::from_bool(true);
  env->props[u"n"] = tool::value::make_null();
  env->props[u"s"] = tool::value::from_string(tool::ustring(u"ab"));
  env->props[u"w"] = tool::value::from_length(10, tool::value::unit_px);
  env->props[u"u"] = tool::value::from_int(3, 5);  // an int with units: not a plain number
  return env;
}

// Each runs on the fast path first and on the general machine alone; the
// two must agree on the result or the error.
const char16_t* const agreeing_cases[] = {
    // arithmetic on ints and doubles, wrapping, division and modulo by zero
    u"i + 1", u"i - f", u"i * f", u"i / 2", u"i / 0", u"f / 0", u"f / zf", u"i % 3", u"f % 2", u"i % 0",
    u"2 ^ 10", u"f ^ 2", u"10 ^ 20", u"big + 1", u"big * 2", u"small / -1", u"small % -1", u"-(small)", u"-f",
    u"-(s)", u"-(t)", u"-(nothing)", u"(a + b) * c - d * 0.5 + a * b",
    // not, comparisons, undefined and NaN
    u"!i", u"!z", u"!zf", u"!n", u"!nothing", u"!t", u"!s", u"i < f", u"nan == nan", u"nan != nan", u"nan < 1",
    u"i == 7", u"nothing < 1", u"1 < nothing", u"t < 1", u"n == n", u"s < \"b\"", u"w > 5", u"i >= 7.0",
    u"i <= small",
    // conditionals and logic
    u"i > 5 ? 1 # 2", u"z ? 1 # 2", u"nothing ? 1 # 2", u"f ? i # z", u"i or z", u"z and i", u"z or nothing",
    u"i > 5 and f < 3", u"!(i > 5) or (f < 3 and z)",
    // bit operators
    u"i | 8", u"i & 3", u"t | 2", u"f | 1", u"nothing & 1", u"n | 4",
    // handing over in the middle: strings, lengths, booleans and units
    u"i + s", u"s + i", u"i + w", u"w + i * 2", u"(i + 1) * w", u"t + t", u"i + t", u"1 + 2 + 3 + \"x\"",
    u"i + u", u"u + 1", u"i * (s + 1)",
    // what the fast path leaves to the general machine
    u"x = i + 1, x * 2", u"self.y = i + 1", u"min(i, f) + 1", u"int(f) + i", u"1 .. i", u"\"a\" * \"b\"",
    u"s like \"a*\"", u"(i > 1) + 1", u"cancel",
    // a value stack deeper than the fast path holds
    u"1+(2+(3+(4+(5+(6+(7+(8+(9+(10+(11+(12+(13+(14+(15+(16+(17+(18+(19+(20+(21+(22+(23+(24+(25+(26+(27+(28+"
    u"(29+(30+(31+(32+(33+(34+(35+i))))))))))))))))))))))))))))))))))",
    // an empty program gives the program's closure
    u"", u"; 1",
    // line numbers of errors after a hand-over
    u"i +\n\ns * \"x\"",
};

TEST(eval_fast_path, agrees_with_the_general_machine) {
  for (const char16_t* text : agreeing_cases) {
    SCOPED_TRACE(test_eval::narrow(tool::wchars::from_cstr(text)));
    // Each run needs its own environment, since a case such as "self.y = i + 1" writes an
    // attribute and the read counters are compared afterwards.
    tool::handle<test_eval::fake_env> fast_env = make_env(), general_env = make_env();
    // Errors come back as text with code, message and line, so a plain string comparison covers
    // failing scripts as well.
    std::string fast = test_eval::run(text, fast_env.ptr(), nullptr, vm::path::fast_first);
    std::string general = test_eval::run(text, general_env.ptr(), nullptr, vm::path::general_only);
    EXPECT_EQ(fast, general);
    // A name is read once, also when the run changes machines after it.
    EXPECT_EQ(fast_env->get_prop_calls, general_env->get_prop_calls);
    // For a script that never writes y, operator[] inserts a default value on both sides, and
    // those two compare equal.
    EXPECT_EQ(test_eval::describe(fast_env->attrs[u"y"]), test_eval::describe(general_env->attrs[u"y"]));
  }
}

TEST(eval_fast_path, step_limits_stop_both_machines_at_the_same_instruction) {
  const char16_t* const texts[] = {u"i > 5 ? i + 1 # 2", u"z ? 1 # i * f - 2", u"i + s + 1", u"x = i, x + 1"};
  for (const char16_t* text : texts) {
    // Raising the limit one by one moves the stopping point through the whole script, including
    // the middle of a combined step. Such a step stands for a push, a load and perhaps an
    // operator, so the fast path has to count it as those instructions and not as one.
    for (int64_t limit = 1; limit <= 16; ++limit) {
      SCOPED_TRACE(test_eval::narrow(tool::wchars::from_cstr(text)) + " limit " + std::to_string(limit));
      tool::handle<test_eval::fake_env> env = make_env();
      EXPECT_EQ(test_eval::run(text, env.ptr(), nullptr, vm::path::fast_first, limit),
                test_eval::run(text, env.ptr(), nullptr, vm::path::general_only, limit));
    }
  }
}

TEST(eval_fast_path, plain_arithmetic_makes_no_host_calls) {
  tool::handle<test_eval::fake_env> env = make_env();
  // (1 + 2) * 3.5 is 10.5, which is above 10, so the first branch gives 1. Literals need no name
  // lookup, hence the zero count below.
  EXPECT_EQ(test_eval::run(u"(1 + 2) * 3.5 > 10 ? 1 # 0", env.ptr()), "int 1");
  EXPECT_EQ(env->get_prop_calls, 0);
}

TEST(eval_fast_path, a_missing_required_name_fails_on_its_line) {
  // Hand-made code: line 2; enter 0; env-name (required); return.
  tool::handle<tool::eval::conduit> c(new tool::eval::conduit());
  int32_t missing = tool::eval::name_id(tool::wchars::from_cstr(u"not_there"));
  // Operands are stored low byte first, so 2 becomes 2, 0, 0, 0. The cast to unsigned keeps the
  // shift well defined for negative values.
  auto int32 = [&](int32_t v) {
    for (int k = 0; k < 4; ++k) c->code.push(uint8_t(uint32_t(v) >> (8 * k)));
  };
  c->code.push(tool::eval::op_line);
  int32(2);
  c->code.push(tool::eval::op_enter);
  int32(0);
  c->code.push(tool::eval::op_env_name);
  int32(missing);
  c->code.push(tool::eval::op_return);
  // Code pushed by hand has not been through the compiler, so the decoding must be requested here.
  c->prepare_fast_path();
  ASSERT_TRUE(c->fast_path());
  for (vm::path path : {vm::path::fast_first, vm::path::general_only}) {
    tool::handle<test_eval::fake_env> env = make_env();
    vm machine(c.ptr(), env.ptr(), env.ptr());
    machine.set_path(path);
    try {
      (void)machine.run();
      // Without this line a run that returns normally would pass the test unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const tool::eval::eval_runtime_error& e) {
      EXPECT_EQ(e.code, 11);
      EXPECT_STREQ(e.message.c_str(), "constant 'not_there' not found");
      // The reported line is one more than the operand of op_line: 2 in the code gives 3 here.
      EXPECT_EQ(e.line, 3);
    }
  }
}

TEST(eval_fast_path, a_machine_runs_again_with_fresh_values) {
  tool::handle<test_eval::fake_env> env = make_env();
  tool::handle<tool::eval::conduit> c = compile(u"i * 2 + s");
  vm machine(c.ptr(), env.ptr(), env.ptr());
  ASSERT_TRUE(machine.run());
  // i is 7, so the product is 14 and adding the string "ab" joins the two. The second run has s as
  // 1 and gives 15, which shows that neither the old value of s nor the old result is kept in the
  // machine.
  EXPECT_EQ(test_eval::describe(machine.result()), "string 14ab");
  env->props[u"s"] = tool::value::from_int(1);
  ASSERT_TRUE(machine.run());
  EXPECT_EQ(test_eval::describe(machine.result()), "int 15");
}

}  // namespace
