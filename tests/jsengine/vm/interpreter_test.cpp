/*
 * Runs hand-assembled bytecode through the interpreter and checks the returned values, their int32
 * or double form, exceptions and side effects. A typical test fills a bytecode_assembler, turns it
 * into a function object with closure(), runs it with call() and reads the result, or takes the
 * pending exception as text. Async tests must also drain the job queue before their promises
 * settle. Tests share the fixture's context, so they release the objects they create and undo
 * changes to globals or to the interrupt handler. A second fixture adds a generator-backed
 * iterable for the spread and for-of tests.
 */
#include "jsengine/vm/interpreter.h"

#include <cmath>
#include <string>

#include "tests/jsengine/vm/bytecode_assembler.h"
#include "tests/jsengine/engine_fixture.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/builtins/promise.h"

using namespace vjs;

namespace {

// Atoms made by name() belong to the fixture, so a test can pass them straight into the assembler
// or a property call without releasing them itself.
class interpreter_test : public engine_test {
 protected:
  // A function object for the assembled code.
  script_value closure(bytecode_assembler& a) { return create_closure(ctx, a.finish(ctx), nullptr, nullptr); }

  // The arguments stay owned by the test, which may pass one object to several calls and release
  // it once at the end. The result belongs to the test too, and an object or string result has to
  // be released.
  script_value call(script_value f, std::initializer_list<script_value> args = {},
                    script_value this_value = value_undefined) {
    // The vector turns the list into one contiguous array with a count. With no arguments the
    // count is 0 and data() may be null.
    std::vector<script_value> argv(args);
    return call_function(ctx, f, this_value, static_cast<int>(argv.size()), argv.data());
  }

  // Runs queued jobs until none is left.
  void drain_jobs() {
    JSContext* job_ctx;
    // Stops only at 0, so a job that reports failure with another value does not keep the ones
    // queued behind it from running. Jobs queued by a running job are run as well.
    while (run_pending_job(rt, &job_ctx) != 0) {
    }
  }

  // The tests release functions and other objects they get from here, but drop ints, booleans and
  // undefined without a release.
  script_value property(script_value object, const char* name) { return get_property_named(ctx, object, name); }

  // Remembers the atom so that TearDown() can release it. Asking twice for the same text adds two
  // entries, which keeps the number of releases equal to the number of atom_from_cstring() calls.
  atom name(const char* text) {
    const atom a = atom_from_cstring(ctx, text);
    atoms_.push_back(a);
    return a;
  }

  void TearDown() override {
    // release_atom() needs a live ctx, so the atoms have to go before the base class teardown.
    for (atom a : atoms_) release_atom(ctx, a);
    engine_test::TearDown();
  }

 private:
  std::vector<atom> atoms_;
};

// Since -0.0 == 0.0 holds, the sign bit has to decide. The tag test comes first because an int32
// zero has no sign and must not pass as -0.
bool is_minus_zero(script_value v) {
  return value_tag(v) == tag_float64 && value_to_float64(v) == 0 && std::signbit(value_to_float64(v));
}

// Operators: int32 fast paths, doubles, slow paths.
struct binary_case {
  const char* name;
  opcode op;
  script_value a, b;
  // A double can hold every int32 as well as -0.0 and NaN, so one field serves the int and the
  // double rows.
  double expected;
  bool expect_int;  // int32 result, else a double
};

// Runs each row as its own four-instruction function: push a, push b, apply the operator, return.
// A row passes only if both the number and its representation match, so 42 held as a double fails
// where an int32 42 is expected.
TEST_F(interpreter_test, binary_operators_keep_int32_and_double_results_apart) {
  // A double is expected where int32 can't hold the answer: INT32_MAX + 1, -1 >>> 0 read as
  // 4294967295, or 0 * -5, whose -0 has no int32 form. The product of 6.0 and 7.0 stays a double,
  // yet a double remainder that fits comes back as int32: 3000000007 - 2147483648 = 852516359. A
  // remainder takes the sign of the left operand, so -4 % 2 is -0. Shift counts use their low five
  // bits: 33 & 31 = 1, hence 1 << 33 is 2.
  const binary_case cases[] = {
      {"int product", op_multiply, value_from_int32(6), value_from_int32(7), 42, true},
      {"double product", op_multiply, value_from_float64(6.0), value_from_float64(7.0), 42, false},
      {"zero product, negative operand", op_multiply, value_from_int32(0), value_from_int32(-5), -0.0, false},
      {"exact quotient", op_divide, value_from_int32(-7), value_from_int32(7), -1, true},
      {"negative zero quotient", op_divide, value_from_int32(0), value_from_int32(-5), -0.0, false},
      {"fractional quotient", op_divide, value_from_int32(1), value_from_int32(3), 1.0 / 3, false},
      {"overflowing sum", op_add, value_from_int32(INT32_MAX), value_from_int32(1), 2147483648.0, false},
      {"unsigned shift", op_shift_right_unsigned, value_from_int32(-1), value_from_int32(0), 4294967295.0, false},
      {"remainder, negative right", op_remainder, value_from_int32(7), value_from_int32(-2), 1, true},
      {"remainder, negative left", op_remainder, value_from_int32(-7), value_from_int32(2), -1, true},
      {"remainder giving -0", op_remainder, value_from_int32(-4), value_from_int32(2), -0.0, false},
      {"remainder 5 % -3", op_remainder, value_from_int32(5), value_from_int32(-3), 2, true},
      {"double remainder held as an int", op_remainder,
       value_from_float64(3000000007.0), value_from_float64(2147483648.0), 852516359, true},
      {"large double remainder", op_remainder, value_from_float64(9007199254740991.0), value_from_int32(10), 1, true},
      {"double remainder giving -0", op_remainder,
       value_from_float64(-4294967296.0), value_from_int32(-8), -0.0, false},
      {"-0 remainder", op_remainder, value_from_float64(-0.0), value_from_float64(5.0), -0.0, false},
      {"fractional remainder", op_remainder, value_from_float64(5.5), value_from_int32(2), 1.5, false},
      {"remainder past 2^53", op_remainder,
       value_from_float64(2369638547705135104.0), value_from_float64(2147483648.0), 1242136576, true},
      {"remainder past 2^63", op_remainder,
       value_from_float64(1e300), value_from_float64(7.0), std::fmod(1e300, 7.0), true},
      {"negative remainder past 2^53", op_remainder,
       value_from_float64(-0x1.0000100000004p60), value_from_float64(0x1.0000000400004p50), -1098437885952.0, false},
      {"-0 remainder past 2^53", op_remainder, value_from_float64(-0x1p60), value_from_float64(0x1p50), -0.0, false},
      {"remainder by zero", op_remainder, value_from_float64(1e10), value_from_int32(0), NAN, false},
      {"euclidean -5 mod 3", op_math_remainder, value_from_int32(-5), value_from_int32(3), 1, true},
      {"null plus one", op_add, value_null, value_from_int32(1), 1, true},
      {"undefined plus one", op_add, value_undefined, value_from_int32(1), NAN, false},
      {"power", op_power, value_from_int32(2), value_from_int32(10), 1024, true},
      {"shift left wraps", op_shift_left, value_from_int32(1), value_from_int32(33), 2, true},
      {"arithmetic shift right", op_shift_right, value_from_int32(-8), value_from_int32(1), -4, true},
      {"bitwise or", op_bitwise_or, value_from_int32(12), value_from_int32(3), 15, true},
      {"double difference", op_subtract, value_from_float64(0.5), value_from_float64(0.25), 0.25, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bytecode_assembler a;
    // Constants reach the operator with the tag the row gave them, which is what separates the 6 *
    // 7 row from the 6.0 * 7.0 row.
    a.push_constant(c.a).push_constant(c.b).op(c.op).op(op_return_value);
    const script_value f = closure(a);
    const script_value r = call(f);
    // Stops here on an exception, because the reads below would take a number out of a value that
    // holds none.
    ASSERT_FALSE(value_is_exception(r)) << take_exception_text();
    EXPECT_EQ(value_is_int(r), c.expect_int);
    const double d = value_is_int(r) ? value_to_int32(r) : value_to_float64(r);
    // NaN compares unequal to itself, so the rows expecting it need a test of their own.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_EQ(d, c.expected);
      // EXPECT_EQ accepts 0.0 for -0.0, so the sign is compared separately. Without this the -0
      // rows would also pass for +0.
      EXPECT_EQ(std::signbit(d), std::signbit(c.expected));
    }
    release_value(ctx, f);
  }
}

// Covers negation at the edges of int32, string operands in arithmetic, the postfix operators and
// the modulo opcode that throws. Where a program has several results, it leaves them on the stack
// and op_array_from_stack collects them in push order, first pushed at index 0.
TEST_F(interpreter_test, unary_operators_and_strings) {
  {
    bytecode_assembler a;  // -(-2147483648)
    // 2147483648 is one more than INT32_MAX, so the result has to switch to a double instead of
    // wrapping back to INT32_MIN.
    a.push_int(INT32_MIN).op(op_negate).op(op_return_value);
    const script_value f = closure(a);
    const script_value r = call(f);
    EXPECT_EQ(value_tag(r), tag_float64);
    EXPECT_EQ(value_to_float64(r), 2147483648.0);
    release_value(ctx, f);
  }
  {
    bytecode_assembler a;  // -0
    a.op(op_push_small_0).op(op_negate).op(op_return_value);
    const script_value f = closure(a);
    EXPECT_TRUE(is_minus_zero(call(f)));
    release_value(ctx, f);
  }
  {
    bytecode_assembler a;  // "1" + 2 and "3" * "4"
    // With a string operand, + joins text, so the int 2 becomes "2" and the result is "12".
    a.op_atom(op_push_atom_string, name("1")).push_int(2).op(op_add);
    // Multiplication converts both strings to numbers, which gives 12 as an int32 rather than a
    // string.
    a.op_atom(op_push_atom_string, name("3")).op_atom(op_push_atom_string, name("4")).op(op_multiply);
    a.op(op_array_from_stack).u16(2).op(op_return_value);
    const script_value f = closure(a);
    const script_value r = call(f);
    ASSERT_TRUE(value_is_object(r)) << take_exception_text();
    const script_value joined = get_property_index(ctx, r, 0);
    const script_value product = get_property_index(ctx, r, 1);
    EXPECT_EQ(text(joined), "12");
    EXPECT_EQ(value_to_int32(product), 12);
    release_value(ctx, joined);
    release_value(ctx, r);
    release_value(ctx, f);
  }
  {
    bytecode_assembler a;  // x++ on INT32_MAX and on a string
    // op_post_increment leaves the old value with the new one above it. Swapping and popping drops
    // the old one, so index 0 of the array gets 2147483648, the double past INT32_MAX.
    a.push_int(INT32_MAX).op(op_post_increment).op(op_swap_top).op(op_pop);
    // Here both values are kept: the old 4 goes to index 1 and the new 3 to index 2, which makes
    // three entries with the one above.
    a.op_atom(op_push_atom_string, name("4")).op(op_post_decrement);
    a.op(op_array_from_stack).u16(3).op(op_return_value);
    const script_value f = closure(a);
    const script_value r = call(f);
    ASSERT_TRUE(value_is_object(r)) << take_exception_text();
    const script_value big = get_property_index(ctx, r, 0);
    EXPECT_EQ(value_tag(big), tag_float64);
    EXPECT_EQ(value_to_float64(big), 2147483648.0);
    EXPECT_EQ(value_to_int32(get_property_index(ctx, r, 1)), 4);  // the old value, as a number
    EXPECT_EQ(value_to_int32(get_property_index(ctx, r, 2)), 3);
    release_value(ctx, r);
    release_value(ctx, f);
  }
  {
    bytecode_assembler a;  // Euclidean modulo by zero
    a.push_int(-5).push_int(0).op(op_math_remainder).op(op_return_value);
    const script_value f = closure(a);
    // op_remainder answers NaN for a zero divisor, as the table of binary operators expects, while
    // op_math_remainder throws.
    EXPECT_TRUE(value_is_exception(call(f)));
    EXPECT_EQ(take_exception_text(), "division by zero");
    release_value(ctx, f);
  }
}

// Local 0 is s and local 1 is i. Labels let the forward jump to `end` be emitted before its
// position is known; bind() fixes it later.
TEST_F(interpreter_test, loop_with_locals_and_jumps) {
  // var s = 0; for (var i = 1; i <= 100; i++) s += i; return s;
  bytecode_assembler a;
  a.var_count = 2;
  const int top = a.new_label(), end = a.new_label();
  a.op(op_push_small_0).op(op_put_local_0).op(op_push_small_1).op(op_put_local_1);
  a.bind(top);
  // The comparison and the jump use up what was pushed, so both ways out of here continue with an
  // empty stack.
  a.op(op_get_local_1).push_int(100).op(op_less_equal).jump(op_jump_if_false, end);
  // op_add_to_local pops i and adds it to the local named by the byte, so nothing piles up on the
  // stack from one pass to the next.
  a.op(op_get_local_1).op(op_add_to_local).u8(0);
  a.op(op_increment_local).u8(1);
  a.jump(op_jump, top);
  a.bind(end);
  a.op(op_get_local_0).op(op_return_value);
  const script_value f = closure(a);
  const script_value r = call(f);
  // 1 + 2 + ... + 100 = 100 * 101 / 2 = 5050. A loop that ended one pass early would give 4950.
  EXPECT_EQ(value_to_int32(r), 5050);
  release_value(ctx, f);
}

// A local compared with an operand and tested by a conditional jump right
// after: every operand form, comparison and jump form answers as the
// instructions one at a time would, int32 or not.
TEST_F(interpreter_test, local_compare_and_branch_forms) {
  struct operand_form {
    const char* name;
    double value;  // of the right operand
  };
  // Pushes the right operand; local 1 and argument 0 hold `right`.
  auto push_operand = [](bytecode_assembler& a, int form, int32_t right) {
    switch (form) {
      // Relies on the small-int push opcodes being numbered consecutively from op_push_small_0, so
      // `right` must stay within that run. The test passes only 2.
      case 0: a.op(static_cast<opcode>(op_push_small_0 + right)); break;
      case 1: a.op(op_push_int8).u8(static_cast<uint8_t>(right)); break;
      case 2: a.op(op_push_int16).u16(static_cast<uint16_t>(right)); break;
      case 3: a.push_int(right); break;
      case 4: a.op(op_get_local_1); break;
      case 5: a.op(op_get_local_short).u8(1); break;
      default: a.op(op_get_argument_0); break;
    }
  };
  // `form` indexes this list and also selects the case in push_operand, so the two must keep the
  // same order. A new form needs an entry here, a case there and a higher bound in the loop.
  const char* form_names[] = {"push.small", "push.int8", "push.int16", "push.int", "local.load1", "local.load8",
                              "arg.load0"};
  const opcode comparisons[] = {op_less,        op_less_equal,     op_greater,       op_greater_equal,
                                op_loose_equal, op_loose_not_equal, op_strict_equal, op_strict_not_equal};
  const opcode jumps[] = {op_jump_if_true_short, op_jump_if_false_short, op_jump_if_true, op_jump_if_false};
  // The local's values: int32 below, at and above the operand 2, and a double.
  const script_value lefts[] = {value_from_int32(1), value_from_int32(2), value_from_int32(3), value_from_float64(2.5)};
  // 7 operand forms, 8 comparisons, 4 jumps and 4 left values give 896 small programs. The trace
  // text names the combination, since a bare 0 or 1 would not tell which one failed.
  for (int form = 0; form < 7; form++) {
    for (const opcode comparison : comparisons) {
      for (const opcode jump : jumps) {
        for (const script_value left : lefts) {
          SCOPED_TRACE(std::string(form_names[form]) + " " + opcode_name(comparison) + " " + opcode_name(jump) +
                       " " + std::to_string(value_is_int(left) ? value_to_int32(left) : value_to_float64(left)));
          // local0 = left; local1 = 2; get_local_0 <operand> <comparison> <jump> taken;
          // return 0; taken: return 1
          bytecode_assembler a;
          a.arg_count = 1;
          a.var_count = 2;
          // Local 1 gets 2 here and argument 0 is passed as 2 in the call, so the forms that load
          // a variable see the same operand as the forms that push a constant.
          a.push_constant(left).op(op_put_local_0).op(op_push_small_2).op(op_put_local_1);
          // The load, operand, comparison and jump have to follow one another directly. An
          // instruction put between them would break up the sequence this test is about.
          a.op(op_get_local_0);
          push_operand(a, form, 2);
          a.op(comparison);
          const int taken = a.new_label();
          if (jump == op_jump_if_true_short || jump == op_jump_if_false_short) {
            // The short jumps take a raw offset instead of the label. One offset byte plus two
            // one-byte instructions makes 3, which lands where `taken` is bound, so a change to
            // the fall-through code needs a new number here.
            a.op(jump).u8(3);  // from the offset byte past the two instructions below
          } else {
            a.jump(jump, taken);
          }
          a.op(op_push_small_0).op(op_return_value);
          a.bind(taken);
          a.op(op_push_small_1).op(op_return_value);
          const script_value f = closure(a);
          const script_value r = call(f, {value_from_int32(2)});
          // The expected answer is worked out in doubles, which represent these lefts exactly.
          // Both operands are numbers, so loose and strict equality agree and can share a case.
          const double x = value_is_int(left) ? value_to_int32(left) : value_to_float64(left);
          bool holds = false;
          switch (comparison) {
            case op_less: holds = x < 2; break;
            case op_less_equal: holds = x <= 2; break;
            case op_greater: holds = x > 2; break;
            case op_greater_equal: holds = x >= 2; break;
            case op_loose_equal:
            case op_strict_equal: holds = x == 2; break;
            default: holds = x != 2; break;
          }
          const bool on_true = jump == op_jump_if_true_short || jump == op_jump_if_true;
          // The program returns 1 when the jump is taken. For left 1 with op_less and
          // op_jump_if_false, the comparison holds but the jump wants false, so the program falls
          // through and 0 is expected.
          EXPECT_EQ(value_to_int32(r), holds == on_true ? 1 : 0);
          release_value(ctx, f);
        }
      }
    }
  }
}

TEST_F(interpreter_test, invalid_opcode_and_interrupts) {
  {
    bytecode_assembler a;
    // The no-op takes pc 0, which puts the unknown byte at pc 1. Decimal 252 is 0xfc, the opcode
    // that the message must report.
    a.op(op_no_operation).u8(252);
    const script_value f = closure(a);
    EXPECT_TRUE(value_is_exception(call(f)));
    EXPECT_EQ(take_exception_text(), "invalid opcode: pc=1 opcode=0xfc");
    release_value(ctx, f);
  }
  {
    // A jump to itself runs until the interrupt handler stops it; try/catch
    // cannot catch "interrupted".
    static int polls;
    // The handler lambda captures nothing, so it can reach the counter only because that is
    // static. A static keeps its value between runs of the test, hence the reset.
    polls = 0;
    // The first two polls return 0 and let the loop go on; the third returns 1 and stops it, so
    // polls ends at exactly 3.
    rt->interrupt_handler = [](JSRuntime*, void*) { return ++polls >= 3 ? 1 : 0; };
    bytecode_assembler a;
    const int handler = a.new_label(), loop = a.new_label();
    // The catch target is in place while the loop spins. If the interrupt could be caught, the
    // handler would return it as an ordinary value and the exception check below would fail.
    a.jump(op_push_catch_target, handler);
    a.bind(loop);
    a.jump(op_jump, loop);
    a.bind(handler);
    a.op(op_return_value);
    const script_value f = closure(a);
    EXPECT_TRUE(value_is_exception(call(f)));
    EXPECT_EQ(take_exception_text(), "interrupted");
    EXPECT_EQ(polls, 3);
    // The counter is already past its limit, so a handler left in place would interrupt the next
    // script that polls.
    rt->interrupt_handler = nullptr;
    release_value(ctx, f);
  }
  {
    // A loop whose step and test run as one instruction still polls.
    static int polls;
    polls = 0;
    rt->interrupt_handler = [](JSRuntime*, void*) { return ++polls >= 2 ? 1 : 0; };
    // i starts at 0 and goes down, so i < 1 stays true and the script can end only through the
    // handler. This case starts from source text, which run() executes and answers with the error
    // as text.
    EXPECT_EQ(run("(function () { for (var i = 0; i < 1; i--) {} })()"), "InternalError: interrupted");
    EXPECT_EQ(polls, 2);
    rt->interrupt_handler = nullptr;
  }
}

TEST_F(interpreter_test, missing_arguments_are_undefined_and_extra_ones_reach_arguments) {
  // function (a, b) { arguments[0] = 2; return [a, b, arguments.length, arguments[2]] }
  bytecode_assembler a;
  a.arg_count = 2;
  a.var_count = 1;
  // The special object requested with 1 is the arguments object. It is kept in local 0 because
  // three later steps use it.
  a.op(op_push_special_object).u8(1).op(op_put_local_0);
  // Stores 2 into arguments[0] before the parameters are read. Reading a afterwards shows whether
  // the arguments object and the parameter slot are linked: the passed 7 must come out as 2.
  a.op(op_get_local_0).op(op_push_small_0).op(op_push_small_2).op(op_put_element);
  a.op(op_get_argument_0).op(op_get_argument_1);
  a.op(op_get_local_0).op(op_get_length_property);
  a.op(op_get_local_0).op(op_push_small_2).op(op_get_element);
  a.op(op_array_from_stack).u16(4).op(op_return_value);
  const script_value f = closure(a);
  script_value r = call(f, {value_from_int32(7), value_from_int32(8), value_from_int32(9)});
  ASSERT_TRUE(value_is_object(r)) << take_exception_text();
  EXPECT_EQ(value_to_int32(get_property_index(ctx, r, 0)), 2);  // written through arguments[0]
  EXPECT_EQ(value_to_int32(get_property_index(ctx, r, 1)), 8);
  EXPECT_EQ(value_to_int32(get_property_index(ctx, r, 2)), 3);
  EXPECT_EQ(value_to_int32(get_property_index(ctx, r, 3)), 9);
  release_value(ctx, r);
  // With one argument, b reads as undefined although the function declares two parameters, and
  // arguments.length counts the value passed, not the two declared.
  r = call(f, {value_from_int32(7)});
  EXPECT_TRUE(value_is_undefined(get_property_index(ctx, r, 1)));
  EXPECT_EQ(value_to_int32(get_property_index(ctx, r, 2)), 1);
  release_value(ctx, r);
  release_value(ctx, f);
}

TEST_F(interpreter_test, closures_share_and_keep_their_variables) {
  // function outer() { var x = 10; return [() => ++x, () => x]; }
  bytecode_assembler inc;
  // This entry ties captured variable 0 of the inner function to local 0 of the function that
  // creates it. The reader below uses an identical entry, which is how both closures come to share
  // x.
  inc.closure_vars.push_back({0, 0, 1, 0, 0, 0, 0});
  // op_set_captured_0 stores the value and leaves it on the stack, so the function returns the
  // incremented x, as ++x does.
  inc.op(op_get_captured_0).op(op_increment).op(op_set_captured_0).op(op_return_value);
  bytecode_assembler read;
  read.closure_vars.push_back({0, 0, 1, 0, 0, 0, 0});
  read.op(op_get_captured_0).op(op_return_value);
  bytecode_assembler outer;
  outer.var_count = 1;
  outer.push_int(10).op(op_put_local_0);
  // The inner code becomes a constant of the outer function, and op_make_closure finds it by
  // index. The inner assembler must therefore be finished before the outer one.
  outer.op(op_make_closure).u32(outer.constant(inc.finish(ctx)));
  outer.op(op_make_closure).u32(outer.constant(read.finish(ctx)));
  outer.op(op_array_from_stack).u16(2).op(op_return_value);
  const script_value f = closure(outer);
  const script_value pair = call(f);
  ASSERT_TRUE(value_is_object(pair)) << take_exception_text();
  const script_value increment = get_property_index(ctx, pair, 0);
  const script_value getter = get_property_index(ctx, pair, 1);
  // x starts at 10, so two calls give 11 and 12. outer has already returned by now, which means
  // the variable has to outlive the activation that created it.
  EXPECT_EQ(value_to_int32(call(increment)), 11);
  EXPECT_EQ(value_to_int32(call(increment)), 12);
  EXPECT_EQ(value_to_int32(call(getter)), 12);  // one shared record
  // A second activation has its own variable.
  const script_value pair2 = call(f);
  const script_value increment2 = get_property_index(ctx, pair2, 0);
  // 11 shows that the second call of outer started again from 10, and the getter still answering
  // 12 shows that the first x was left alone.
  EXPECT_EQ(value_to_int32(call(increment2)), 11);
  EXPECT_EQ(value_to_int32(call(getter)), 12);
  for (script_value v : {increment, getter, pair, increment2, pair2, f}) release_value(ctx, v);
}

TEST_F(interpreter_test, close_local_gives_each_iteration_its_own_variable) {
  // for (let x of [1, 2]) fns.push(() => x); x = 3 afterwards changes neither.
  bytecode_assembler read;
  read.closure_vars.push_back({0, 0, 1, 0, 0, 0, 0});
  read.op(op_get_captured_0).op(op_return_value);
  bytecode_assembler outer;
  outer.var_count = 1;
  // The code is added to the constants once and both closures are made from that single entry, so
  // they differ only in the variable they captured.
  const uint32_t code = outer.constant(read.finish(ctx));
  for (int i = 1; i <= 2; i++) {
    // The closure is made after the value is stored, so it captures the slot holding i and stays
    // on the stack until the array is built.
    outer.push_int(i).op(op_put_local_0).op(op_make_closure).u32(code);
    // Detaches the captured variable from the slot, so the next store into local 0 no longer
    // reaches it. Without this both closures would share one variable and answer 3.
    outer.op(op_close_local).u16(0);
  }
  outer.push_int(3).op(op_put_local_0);
  outer.op(op_array_from_stack).u16(2).op(op_return_value);
  const script_value f = closure(outer);
  const script_value pair = call(f);
  ASSERT_TRUE(value_is_object(pair)) << take_exception_text();
  const script_value first = get_property_index(ctx, pair, 0);
  const script_value second = get_property_index(ctx, pair, 1);
  EXPECT_EQ(value_to_int32(call(first)), 1);
  EXPECT_EQ(value_to_int32(call(second)), 2);
  for (script_value v : {first, second, pair, f}) release_value(ctx, v);
}

TEST_F(interpreter_test, class_with_a_method) {
  // class C { constructor(v) { this.v = v } twice() { return this.v * 2 } }
  // return new C(21).twice()
  bytecode_assembler ctor;
  ctor.arg_count = 1;
  ctor.op(op_check_called_as_constructor);
  // Pushes the object, then the value, and stores it as this.v. The instance is produced by the
  // construct call even though the code ends with op_return_undefined.
  ctor.op(op_push_this).op(op_get_argument_0).op_atom(op_put_named_property, name("v"));
  ctor.op(op_return_undefined);
  bytecode_assembler method;
  method.op(op_push_this).op_atom(op_get_named_property, name("v")).op(op_push_small_2).op(op_multiply);
  method.op(op_return_value);
  bytecode_assembler main;
  main.var_count = 1;
  main.op(op_push_undefined).push_constant(ctor.finish(ctx));
  // Takes undefined and the constructor's code and leaves the constructor with the prototype above
  // it.
  main.op(op_create_class).u32(name("C")).u8(0);  // ctor proto
  main.op(op_make_closure).u32(main.constant(method.finish(ctx)));
  // Defines the method on the prototype and leaves that object on top. The next pop drops it, and
  // the constructor beneath goes into local 0.
  main.op(op_define_method).u32(name("twice")).u8(0);
  main.op(op_pop).op(op_put_local_0);  // C
  // C is pushed twice because construction takes both a function and a new.target, which are the
  // same for a plain `new C`. The count after op_construct covers only the argument 21.
  main.op(op_get_local_0).op(op_get_local_0).push_int(21).op(op_construct).u16(1);
  // The keep form leaves the instance under the method it fetched, so op_call_with_this finds
  // both. twice() then computes 21 * 2 = 42.
  main.op_atom(op_get_named_property_keep, name("twice")).op(op_call_with_this).u16(0);
  main.op(op_return_value);
  const script_value f = closure(main);
  const script_value r = call(f);
  ASSERT_FALSE(value_is_exception(r)) << take_exception_text();
  EXPECT_EQ(value_to_int32(r), 42);
  release_value(ctx, f);

  // The constructor refuses a plain call.
  bytecode_assembler plain;
  // ctor is finished a second time, which gives this program its own code for the class.
  plain.op(op_push_undefined).push_constant(ctor.finish(ctx));
  // Popping the prototype leaves the constructor on top for op_call_0. This plain call has no
  // new.target, so op_check_called_as_constructor at the start of the body throws.
  plain.op(op_create_class).u32(name("C")).u8(0).op(op_pop).op(op_call_0).op(op_return_value);
  const script_value g = closure(plain);
  EXPECT_TRUE(value_is_exception(call(g)));
  EXPECT_EQ(take_exception_text(), "class constructors must be invoked with 'new'");
  release_value(ctx, g);
}

TEST_F(interpreter_test, derived_constructor_result_check) {
  // A derived constructor returning a primitive: TypeError.
  bytecode_assembler a;
  // 5 is neither an object nor undefined, the two results that the message names as allowed, so
  // the check throws before op_return_value is reached.
  a.push_int(5).op(op_check_constructor_result).op(op_return_value);
  const script_value f = closure(a);
  EXPECT_TRUE(value_is_exception(call(f)));
  EXPECT_EQ(take_exception_text(), "derived class constructor must return an object or undefined");
  release_value(ctx, f);
}

TEST_F(interpreter_test, generator_yields_three_values) {
  // function* g() { yield 1; yield 2; yield 3 }
  bytecode_assembler gen;
  // The function kind is stored above the low four bits of `kind`, hence the shift.
  gen.kind = function_generator << 4;
  // Calling the function stops here and hands back the generator object. The rest of the body
  // waits for the first next().
  gen.op(op_generator_start);
  // Resuming leaves two values on the stack in place of the yielded one. The body needs neither,
  // and the two pops keep the stack level across yields.
  for (int i = 1; i <= 3; i++) gen.push_int(i).op(op_yield_value).op(op_pop).op(op_pop);
  // The undefined becomes the value of the final result, the one with done set to true.
  gen.op(op_push_undefined).op(op_async_function_end);
  const script_value g = closure(gen);
  const script_value it = call(g);
  ASSERT_TRUE(value_is_object(it)) << take_exception_text();
  const script_value next = property(it, "next");
  // Three yields need a fourth next() to reach the end of the body, so calls 1 to 3 give {i,
  // false} and call 4 gives {undefined, true}.
  for (int i = 1; i <= 4; i++) {
    SCOPED_TRACE(i);
    const script_value r = call(next, {}, it);
    ASSERT_TRUE(value_is_object(r)) << take_exception_text();
    const script_value v = property(r, "value");
    const script_value done = property(r, "done");
    if (i <= 3) {
      EXPECT_EQ(value_to_int32(v), i);
      EXPECT_FALSE(value_to_bool(done));
    } else {
      EXPECT_TRUE(value_is_undefined(v));
      EXPECT_TRUE(value_to_bool(done));
    }
    release_value(ctx, r);
  }
  // return(5) on a fresh generator never runs the body.
  const script_value fresh = call(g);
  // A generator that has not started completes at once with the given value. Had the body run
  // first, the result would be 1 with done false instead of 5 with done true.
  const script_value ret = property(fresh, "return");
  const script_value r = call(ret, {value_from_int32(5)}, fresh);
  EXPECT_EQ(value_to_int32(property(r, "value")), 5);
  EXPECT_TRUE(value_to_bool(property(r, "done")));
  // next on another value
  EXPECT_TRUE(value_is_exception(call(next, {}, value_from_int32(1))));
  EXPECT_EQ(take_exception_text(), "not a generator");
  for (script_value v : {r, ret, fresh, next, it, g}) release_value(ctx, v);
}

TEST_F(interpreter_test, generator_running_itself_and_thrown_into) {
  // function* g() { try { yield 1 } catch (e) { yield e + 1 } }
  bytecode_assembler gen;
  gen.kind = function_generator << 4;
  const int handler = gen.new_label();
  gen.op(op_generator_start);
  // The catch target is set inside the generator body and must survive the suspension at the
  // yield, since the later throw(40) has to find it.
  gen.jump(op_push_catch_target, handler);
  gen.push_int(1).op(op_yield_value).op(op_pop).op(op_pop);
  // On the path without an exception, the first pop removes the catch target before the generator
  // ends.
  gen.op(op_pop).op(op_push_undefined).op(op_async_function_end);
  gen.bind(handler);
  // The handler starts with the thrown value on the stack, so adding 1 to 40 yields 41.
  gen.op(op_push_small_1).op(op_add).op(op_yield_value).op(op_pop).op(op_pop);
  gen.op(op_push_undefined).op(op_async_function_end);
  const script_value g = closure(gen);
  const script_value it = call(g);
  const script_value next = property(it, "next");
  const script_value thrower = property(it, "throw");
  // Moves the generator to the yield inside the try. Without this step throw() would meet a
  // generator that has not started and the handler would not run.
  script_value r = call(next, {}, it);
  EXPECT_EQ(value_to_int32(property(r, "value")), 1);
  release_value(ctx, r);
  r = call(thrower, {value_from_int32(40)}, it);
  ASSERT_TRUE(value_is_object(r)) << take_exception_text();
  EXPECT_EQ(value_to_int32(property(r, "value")), 41);
  release_value(ctx, r);
  for (script_value v : {thrower, next, it, g}) release_value(ctx, v);
}

TEST_F(interpreter_test, async_function_awaits_a_resolved_value) {
  // async function f() { return (await 41) + 1 }
  bytecode_assembler body;
  body.kind = function_async << 4;
  // There is no op_generator_start here: an async function runs at once up to its first await. The
  // resumed code finds 41 on the stack, adds 1 and resolves the promise with 42.
  body.push_int(41).op(op_await_value).op(op_push_small_1).op(op_add).op(op_async_function_end);
  const script_value f = closure(body);
  const script_value promise = call(f);
  ASSERT_TRUE(value_is_object(promise)) << take_exception_text();
  script_value result;
  // Even an await on a plain number continues in a queued job, so the promise is still pending
  // right after the call.
  EXPECT_EQ(get_promise_state(promise, &result), promise_state::pending);
  drain_jobs();
  ASSERT_EQ(get_promise_state(promise, &result), promise_state::fulfilled);
  EXPECT_EQ(value_to_int32(result), 42);
  release_value(ctx, promise);

  // Throwing before the first await rejects; the call itself succeeds.
  bytecode_assembler thrower;
  thrower.kind = function_async << 4;
  thrower.push_int(7).op(op_throw_value);
  const script_value g = closure(thrower);
  const script_value rejected = call(g);
  ASSERT_TRUE(value_is_object(rejected));
  // No jobs are drained before this check. A throw ahead of the first await settles the promise
  // during the call itself.
  ASSERT_EQ(get_promise_state(rejected, &result), promise_state::rejected);
  EXPECT_EQ(value_to_int32(result), 7);
  for (script_value v : {rejected, g, f}) release_value(ctx, v);
}

TEST_F(interpreter_test, async_generator_settles_every_queued_request) {
  // async function* g() { yield 1 }  -- three next() calls queued at once.
  bytecode_assembler gen;
  gen.kind = function_async_generator << 4;
  gen.op(op_generator_start).push_int(1).op(op_yield_value).op(op_pop).op(op_pop);
  gen.op(op_push_undefined).op(op_async_function_end);
  const script_value g = closure(gen);
  const script_value it = call(g);
  ASSERT_TRUE(value_is_object(it)) << take_exception_text();
  const script_value next = property(it, "next");
  const script_value ret = property(it, "return");
  // The last next() waits behind the return's await and is still answered.
  script_value promises[5];
  // All three requests are made before a job runs, so they have to queue. The first receives the
  // yielded 1, the other two find the generator finished.
  for (int i = 0; i < 3; i++) promises[i] = call(next, {}, it);
  promises[3] = call(ret, {value_from_int32(9)}, it);
  promises[4] = call(next, {}, it);
  drain_jobs();
  // -1 stands for undefined. The fourth result is the 9 handed to return(), and only the first one
  // comes with done false.
  const int expected_values[] = {1, -1, -1, 9, -1};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    script_value result;
    ASSERT_EQ(get_promise_state(promises[i], &result), promise_state::fulfilled);
    const script_value v = property(result, "value");
    if (expected_values[i] < 0) {
      EXPECT_TRUE(value_is_undefined(v));
    } else {
      EXPECT_EQ(value_to_int32(v), expected_values[i]);
    }
    EXPECT_EQ(value_to_bool(property(result, "done")), i != 0);
    release_value(ctx, promises[i]);
  }
  for (script_value v : {ret, next, it, g}) release_value(ctx, v);
}

TEST_F(interpreter_test, try_finally_unwinds_through_a_throw) {
  // function (o) { try { new Object; throw 7 } finally { o.ran = 1 } }
  bytecode_assembler a;
  a.arg_count = 1;
  const int handler = a.new_label(), fin = a.new_label();
  // Marks the stack height to unwind to. A throw drops what lies above the mark, then the handler
  // starts with the exception pushed.
  a.jump(op_push_catch_target, handler);
  a.op(op_new_object).op(op_new_object);  // values above the mark, released once
  a.push_int(7).op(op_throw_value);
  a.bind(handler);  // [exception]
  // Runs the finally block as a subroutine and comes back to the next instruction. The exception
  // stays on the stack underneath, so op_throw_value can raise it again.
  a.jump(op_call_finally, fin);
  a.op(op_throw_value);
  a.bind(fin);
  // The store uses up both values it pushes, so the block leaves the stack as it found it and the
  // saved exception is on top again when it returns.
  a.op(op_get_argument_0).op(op_push_small_1).op_atom(op_put_named_property, name("ran"));
  a.op(op_return_from_finally);
  const script_value f = closure(a);
  const script_value o = create_plain_object(ctx);
  EXPECT_TRUE(value_is_exception(call(f, {o})));
  // "7" shows that the original exception went on after the block, and o.ran below shows that the
  // block did run.
  EXPECT_EQ(take_exception_text(), "7");
  EXPECT_EQ(value_to_int32(property(o, "ran")), 1);
  release_value(ctx, o);
  release_value(ctx, f);

  // A callee's exception lands in the caller's handler.
  bytecode_assembler callee;
  callee.push_int(3).op(op_throw_value);
  bytecode_assembler caller;
  const int h = caller.new_label();
  caller.jump(op_push_catch_target, h);
  // Lies above the catch target and below the call, so unwinding has to discard it on the way to
  // the handler.
  caller.push_constant(value_undefined);
  caller.op(op_make_closure).u32(caller.constant(callee.finish(ctx))).op(op_call_0);
  caller.op(op_return_value);
  caller.bind(h);
  // The handler finds the callee's 3 on the stack and adds 10, so 13 shows that the exception
  // crossed the call with its value intact.
  caller.op(op_push_int8).u8(10).op(op_add).op(op_return_value);
  const script_value g = closure(caller);
  EXPECT_EQ(value_to_int32(call(g)), 13);
  release_value(ctx, g);
}

TEST_F(interpreter_test, runaway_recursion_hits_the_stack_guard) {
  // function f() { return f() } through a global.
  bytecode_assembler a;
  // Looks the function up by name when it runs, so the global has to be set before the first call.
  // There is no base case, and the recursion ends only when the guard throws.
  a.op_atom(op_get_global, name("recurse")).op(op_call_0).op(op_return_value);
  const script_value f = closure(a);
  // Setting a property takes over the reference it is given. retain_value() supplies a second one,
  // since f is still used and released below.
  ASSERT_GE(set_property_named(ctx, ctx->global_object, "recurse", retain_value(f)), 0);
  EXPECT_TRUE(value_is_exception(call(f)));
  EXPECT_EQ(take_exception_text(), "stack overflow");
  // Removes the global's reference to the function, so nothing of this test stays reachable from
  // the global object.
  ASSERT_GE(delete_property(ctx, ctx->global_object, name("recurse")), 0);
  release_value(ctx, f);
}

TEST_F(interpreter_test, for_in_visits_own_then_inherited_keys) {
  // var s = ""; for (k in o) s += k; return s
  bytecode_assembler a;
  a.arg_count = 1;
  a.var_count = 1;
  const int top = a.new_label(), end = a.new_label();
  a.op(op_push_empty_string).op(op_put_local_0);
  // Replaces the object on the stack with the enumeration state, which stays there for the whole
  // loop.
  a.op(op_get_argument_0).op(op_for_in_begin);
  a.bind(top);
  // The step pushes a key and a done flag above the state, and the jump uses up the flag.
  // op_add_to_local then consumes the key, so `top` is reached with just the state on the stack.
  a.op(op_for_in_step).jump(op_jump_if_true, end);
  a.op(op_add_to_local).u8(0).jump(op_jump, top);
  a.bind(end);
  // At the end the last key and the enumeration state are still on the stack; the two pops remove
  // them before s is returned.
  a.op(op_pop).op(op_pop).op(op_get_local_0).op(op_return_value);
  const script_value f = closure(a);
  const script_value proto = create_plain_object(ctx);
  ASSERT_GE(set_property_named(ctx, proto, "z", value_from_int32(1)), 0);
  ASSERT_GE(set_property_named(ctx, proto, "a", value_from_int32(1)), 0);
  const script_value o = create_object_proto(ctx, proto);
  ASSERT_GE(set_property_named(ctx, o, "b", value_from_int32(1)), 0);
  ASSERT_GE(set_property_named(ctx, o, "a", value_from_int32(1)), 0);
  script_value r = call(f, {o});
  // The object's own b and a come first in insertion order, then z from the prototype. The
  // inherited a is hidden by the own one and is not repeated, hence "baz" and not "baza".
  EXPECT_EQ(text(r), "baz");
  release_value(ctx, r);
  // Enumerating null is not an error: the loop body runs zero times and the empty start string
  // comes back.
  r = call(f, {value_null});
  EXPECT_EQ(text(r), "");
  release_value(ctx, r);
  for (script_value v : {o, proto, f}) release_value(ctx, v);
}

TEST_F(interpreter_test, bound_function_constructs_its_target) {
  // function T() { this.x = 1 } ; new (T.bind(null))()
  bytecode_assembler t;
  t.kind = kind_has_prototype;
  t.op(op_push_this).op(op_push_small_1).op_atom(op_put_named_property, name("x")).op(op_return_undefined);
  const script_value target = closure(t);
  const script_value bound = create_object_with_proto(ctx, ctx->function_prototype, class_bound_function);
  // Builds the bound function by hand, with null as this and no bound arguments. The record and
  // its reference to target are handed over to `bound`, so the test releases only its own
  // reference to target.
  auto* record = static_cast<bound_function*>(rt_alloc(rt, sizeof(bound_function)));
  record->target = retain_value(target);
  record->this_value = value_null;
  record->argc = 0;
  value_object(bound)->u.bound_function = record;
  value_object(bound)->header.flags |= object_constructor;
  // new.target is the bound function itself, as in `new bound()`. Construction has to swap in the
  // target there, or the new object would not get T's prototype as checked below.
  const script_value r = construct_with_new_target(ctx, bound, bound, 0, nullptr);
  ASSERT_TRUE(value_is_object(r)) << take_exception_text();
  EXPECT_EQ(value_to_int32(property(r, "x")), 1);
  script_value proto = get_prototype(ctx, r);
  script_value target_proto = property(target, "prototype");
  // Compares object identity: equal contents in a different prototype object would not do.
  EXPECT_EQ(value_object(proto), value_object(target_proto));
  for (script_value v : {proto, target_proto, r, bound, target}) release_value(ctx, v);
}

// An iterable whose iterator is a generator over 1, 2, 3.
class iteration_test : public interpreter_test {
 protected:
  void SetUp() override {
    interpreter_test::SetUp();
    bytecode_assembler gen;
    gen.kind = function_generator << 4;
    gen.op(op_generator_start);
    for (int i = 1; i <= 3; i++) gen.push_int(i).op(op_yield_value).op(op_pop).op(op_pop);
    gen.op(op_push_undefined).op(op_async_function_end);
    generator_function = closure(gen);
    iterable = create_plain_object(ctx);
    // Symbol.iterator returns a fresh generator, which returns itself.
    bytecode_assembler self;
    self.op(op_push_this).op(op_return_value);
    const script_value self_function = closure(self);
    const script_value generator_proto = ctx->class_prototypes[class_generator];
    // The property takes over self_function, so it is not released here. generator_function is
    // retained for the next call because the fixture keeps its own reference until TearDown().
    ASSERT_GE(define_property_value(ctx, generator_proto, atom_symbol_iterator, self_function, 3), 0);
    ASSERT_GE(define_property_value(ctx, iterable, atom_symbol_iterator, retain_value(generator_function), 3), 0);
  }
  void TearDown() override {
    // Both values are released while the context still exists, so this must come before the base
    // class teardown.
    release_value(ctx, iterable);
    release_value(ctx, generator_function);
    interpreter_test::TearDown();
  }
  script_value generator_function = value_undefined;
  script_value iterable = value_undefined;
};

TEST_F(iteration_test, spread_appends_every_value) {
  // return [0, ...it]
  bytecode_assembler a;
  a.arg_count = 1;
  // Leaves the array [0] with the int 1 above it, the index at which the first spread value goes.
  a.op(op_push_small_0).op(op_array_from_stack).u16(1).op(op_push_small_1);
  // op_append_iterable takes the iterable and stores 1, 2, 3 at indexes 1 to 3. The index remains
  // on top and is popped, leaving the array to return.
  a.op(op_get_argument_0).op(op_append_iterable).op(op_pop).op(op_return_value);
  const script_value f = closure(a);
  const script_value r = call(f, {iterable});
  ASSERT_TRUE(value_is_object(r)) << take_exception_text();
  const script_value length = property(r, "length");
  EXPECT_EQ(value_to_int32(length), 4);
  EXPECT_EQ(value_to_int32(get_property_index(ctx, r, 3)), 3);
  release_value(ctx, r);
  release_value(ctx, f);
}

TEST_F(iteration_test, for_of_sums_and_an_escaping_throw_closes_the_iterator) {
  // var s = 0; for (v of it) { s += v; if (s == limit) throw s } return s
  bytecode_assembler a;
  a.arg_count = 2;
  a.var_count = 1;
  const int top = a.new_label(), end = a.new_label(), no_throw = a.new_label();
  a.op(op_push_small_0).op(op_put_local_0);
  a.op(op_get_argument_0).op(op_for_of_begin);
  a.bind(top);
  // The step pushes the next value and a done flag; the jump consumes the flag and op_add_to_local
  // the value, so the iterator state is on top again for the next pass.
  a.op(op_for_of_step).u8(0).jump(op_jump_if_true, end);
  a.op(op_add_to_local).u8(0);
  a.op(op_get_local_0).op(op_get_argument_1).op(op_strict_equal).jump(op_jump_if_false, no_throw);
  a.op(op_get_local_0).op(op_throw_value);
  a.bind(no_throw);
  a.jump(op_jump, top);
  a.bind(end);
  // At the end the final step's value is popped first, then op_close_iterator removes the iterator
  // state, leaving the stack empty for s.
  a.op(op_pop).op(op_close_iterator).op(op_get_local_0).op(op_return_value);
  const script_value f = closure(a);
  // The running sums are 1, 3 and 6. None equals -1, so the loop finishes and returns 6.
  EXPECT_EQ(value_to_int32(call(f, {iterable, value_from_int32(-1)})), 6);
  // Leaving by an exception calls return(): the generator completes.
  const script_value it = get_iterator(ctx, iterable, false);
  ASSERT_TRUE(value_is_object(it)) << take_exception_text();
  // The iterator is made outside the loop so that it can be inspected afterwards; its
  // Symbol.iterator returns itself, so the loop uses this very object. The sum reaches 3 after two
  // values and the throw leaves one value unread.
  EXPECT_TRUE(value_is_exception(call(f, {it, value_from_int32(3)})));
  EXPECT_EQ(take_exception_text(), "3");
  const script_value next = property(it, "next");
  const script_value r = call(next, {}, it);
  // If the loop had not called return(), this next() would yield the remaining 3 with done false.
  EXPECT_TRUE(value_to_bool(property(r, "done")));
  for (script_value v : {r, next, it, f}) release_value(ctx, v);
}

// Checks the copying behind object rest and spread: enumerable properties are taken over, symbol
// keys included, except those whose key also appears in `excluded`.
TEST_F(iteration_test, copy_data_properties_skips_excluded_keys) {
  const script_value source = create_plain_object(ctx);
  const script_value excluded = create_plain_object(ctx);
  const script_value target = create_plain_object(ctx);
  ASSERT_GE(set_property_named(ctx, source, "a", value_from_int32(1)), 0);
  ASSERT_GE(set_property_named(ctx, source, "b", value_from_int32(2)), 0);
  ASSERT_GE(define_property_value(ctx, source, atom_symbol_iterator, value_from_int32(3), 7), 0);
  ASSERT_GE(define_property_value(ctx, source, name("hidden"), value_from_int32(4), 3), 0);
  // Only the key counts for exclusion. Its value is null, yet source.a is still left out.
  ASSERT_GE(set_property_named(ctx, excluded, "a", value_null), 0);
  ASSERT_EQ(copy_data_properties(ctx, false, target, source, excluded), 0);
  EXPECT_TRUE(value_is_undefined(property(target, "a")));
  EXPECT_EQ(value_to_int32(property(target, "b")), 2);
  // `hidden` is an own property of source but was not defined as enumerable, so it is passed over
  // without an error.
  EXPECT_TRUE(value_is_undefined(property(target, "hidden")));
  const script_value symbol_value = get_property(ctx, target, atom_symbol_iterator);
  EXPECT_EQ(value_to_int32(symbol_value), 3);
  for (script_value v : {source, excluded, target}) release_value(ctx, v);
}

TEST_F(interpreter_test, with_scope_and_references) {
  // function (o) { with (o) { x = 5 } ... } : found -> o.x, missing -> -1
  bytecode_assembler a;
  a.arg_count = 1;
  const int found = a.new_label();
  // Looks for x on the object. If it is there, 5 is stored and control jumps to `found`; otherwise
  // execution falls through with the 5 still on the stack, which is why the next instruction pops
  // it.
  a.push_int(5).op(op_get_argument_0).with_jump(op_with_scope_put, name("x"), found, 0);
  a.op(op_pop).op(op_push_minus_one).op(op_return_value);
  a.bind(found);
  a.op(op_get_argument_0).op_atom(op_get_named_property, name("x")).op(op_return_value);
  const script_value f = closure(a);
  const script_value with_x = create_plain_object(ctx);
  ASSERT_GE(set_property_named(ctx, with_x, "x", value_from_int32(1)), 0);
  const script_value without_x = create_plain_object(ctx);
  EXPECT_EQ(value_to_int32(call(f, {with_x})), 5);
  // -1 tells that the fall-through path ran, meaning the store was not made on an object lacking
  // x.
  EXPECT_EQ(value_to_int32(call(f, {without_x})), -1);
  for (script_value v : {with_x, without_x, f}) release_value(ctx, v);

  // A reference to local 0 writes the variable itself.
  bytecode_assembler r;
  r.var_count = 1;
  // The reference stays on the stack under the 7, and op_put_reference_value uses up both. Reading
  // local 0 afterwards shows whether the store reached the variable.
  r.op_atom(op_make_local_reference, name("v")).u16(0).push_int(7).op(op_put_reference_value);
  r.op(op_get_local_0).op(op_return_value);
  const script_value g = closure(r);
  EXPECT_EQ(value_to_int32(call(g)), 7);
  release_value(ctx, g);

  // An unresolvable reference in strict code.
  bytecode_assembler s;
  s.mode = mode_strict;
  // A reference here is a base with a property name above it. The undefined base means that no
  // scope holds the name, so reading it throws.
  s.op(op_push_undefined).op_atom(op_push_atom_string, name("nowhere")).op(op_get_reference_value);
  s.op(op_return_value);
  const script_value h = closure(s);
  EXPECT_TRUE(value_is_exception(call(h)));
  EXPECT_EQ(take_exception_text(), "'nowhere' is not defined");
  release_value(ctx, h);
}

TEST_F(interpreter_test, caller_accessor_and_constructor_prototypes) {
  bytecode_assembler sloppy;
  sloppy.kind = kind_has_prototype;
  sloppy.op(op_return_undefined);
  bytecode_assembler strict;
  strict.kind = kind_has_prototype;
  strict.mode = mode_strict;
  strict.op(op_return_undefined);
  const script_value f = closure(sloppy);
  const script_value g = closure(strict);
  // The accessor is called directly with the function as this. A sloppy function gives undefined,
  // while a strict one throws.
  EXPECT_TRUE(value_is_undefined(function_caller_accessor(ctx, f, 0, nullptr)));
  EXPECT_TRUE(value_is_exception(function_caller_accessor(ctx, g, 0, nullptr)));
  EXPECT_EQ(take_exception_text(), "invalid property access");
  EXPECT_TRUE(same_function_data(ctx, f, f));
  EXPECT_FALSE(same_function_data(ctx, f, g));

  // A new.target whose "prototype" is not an object: the realm's default.
  ASSERT_GE(set_property_named(ctx, f, "prototype", value_from_int32(1)), 0);
  const script_value made = create_from_constructor(ctx, f, class_object);
  const script_value proto = get_prototype(ctx, made);
  EXPECT_EQ(value_object(proto), value_object(ctx->class_prototypes[class_object]));
  for (script_value v : {proto, made, g, f}) release_value(ctx, v);
}

TEST_F(interpreter_test, generator_calling_its_own_next_and_fresh_throw) {
  // function* g(box) { box.it.next() }
  bytecode_assembler gen;
  gen.kind = function_generator << 4;
  gen.arg_count = 1;
  gen.op(op_generator_start);
  gen.op(op_get_argument_0).op_atom(op_get_named_property, name("it"));
  // Passes box.it as this to box.next, which is the same next() that is running the body at that
  // moment.
  gen.op(op_get_argument_0).op_atom(op_get_named_property, name("next")).op(op_call_with_this).u16(0);
  gen.op(op_async_function_end);
  const script_value g = closure(gen);
  const script_value box = create_plain_object(ctx);
  const script_value it = call(g, {box});
  const script_value next = property(it, "next");
  // box holds the generator and the generator holds box as its argument. That is a reference
  // cycle, which lasts until the property is deleted at the end of the test.
  ASSERT_GE(set_property_named(ctx, box, "it", retain_value(it)), 0);
  ASSERT_GE(set_property_named(ctx, box, "next", retain_value(next)), 0);
  // The inner next() throws inside the body. Nothing there catches it, so the same exception comes
  // out of this outer call.
  EXPECT_TRUE(value_is_exception(call(next, {}, it)));
  EXPECT_EQ(take_exception_text(), "cannot invoke a running generator");
  // The generator completed with the exception.
  const script_value r = call(next, {}, it);
  EXPECT_TRUE(value_to_bool(property(r, "done")));
  // throw(e) on a fresh generator throws e.
  const script_value fresh = call(g, {box});
  const script_value thrower = property(fresh, "throw");
  // A generator that has not started ends at once with the thrown value. Its body is not entered,
  // so it makes no nested call.
  EXPECT_TRUE(value_is_exception(call(thrower, {value_from_int32(9)}, fresh)));
  EXPECT_EQ(take_exception_text(), "9");
  ASSERT_GE(delete_property(ctx, box, name("it")), 0);  // breaks the cycle box -> it -> box
  for (script_value v : {thrower, fresh, r, next, it, box, g}) release_value(ctx, v);
}

TEST_F(interpreter_test, iterator_close_on_throw_and_on_break) {
  // An endless iterator whose return() marks it closed, then throws or returns 3.
  bytecode_assembler next;
  // The result is {value: 1, done: false} on each call, so a loop over this iterator ends only by
  // leaving it early.
  next.op(op_new_object).op(op_push_small_1).op_atom(op_define_named_property, name("value"));
  next.op(op_push_false).op_atom(op_define_named_property, name("done")).op(op_return_value);
  bytecode_assembler close;
  close.op(op_push_this).op(op_push_small_1).op_atom(op_put_named_property, name("closed"));
  // Returns whatever the iterator's `mode` property holds, which lets the test change the result
  // of return() without building another function.
  close.op(op_push_this).op_atom(op_get_named_property, name("mode")).op(op_return_value);
  bytecode_assembler close_throwing;
  close_throwing.op(op_push_this).op(op_push_small_1).op_atom(op_put_named_property, name("closed"));
  close_throwing.push_int(99).op(op_throw_value);
  bytecode_assembler self;
  self.op(op_push_this).op(op_return_value);
  const script_value iterator = create_plain_object(ctx);
  // The new closures are passed without a retain because the property takes over the reference,
  // while the two return() variants below are kept and released by the test.
  ASSERT_GE(define_property_value(ctx, iterator, atom_symbol_iterator, closure(self), 3), 0);
  ASSERT_GE(define_property_value(ctx, iterator, atom_next, closure(next), 3), 0);
  const script_value return_plain = closure(close);
  const script_value return_throwing = closure(close_throwing);

  // for (v of it) throw 5  -- the return() error is ignored, 5 goes on.
  bytecode_assembler throwing;
  throwing.arg_count = 1;
  // The pop removes the done flag, so the throw happens with the loop variable and the open
  // iterator still on the stack. Unwinding has to close that iterator.
  throwing.op(op_get_argument_0).op(op_for_of_begin).op(op_for_of_step).u8(0).op(op_pop);
  throwing.push_int(5).op(op_throw_value);
  const script_value f = closure(throwing);
  ASSERT_GE(define_property_value(ctx, iterator, atom_return, retain_value(return_throwing), 3), 0);
  EXPECT_TRUE(value_is_exception(call(f, {iterator})));
  // return() throws 99 here, but the exception that was already under way wins. The `closed` mark
  // shows that return() was called all the same.
  EXPECT_EQ(take_exception_text(), "5");
  EXPECT_EQ(value_to_int32(property(iterator, "closed")), 1);

  // for (v of it) break  -- return() must give an object.
  bytecode_assembler breaking;
  breaking.arg_count = 1;
  // Popping the flag and the value brings the iterator state to the top, where op_close_iterator
  // expects it. No exception is pending on this path, so errors from return() are reported.
  breaking.op(op_get_argument_0).op(op_for_of_begin).op(op_for_of_step).u8(0).op(op_pop).op(op_pop);
  breaking.op(op_close_iterator).op(op_return_undefined);
  const script_value g = closure(breaking);
  ASSERT_GE(define_property_value(ctx, iterator, atom_return, retain_value(return_plain), 3), 0);
  ASSERT_GE(set_property_named(ctx, iterator, "mode", value_from_int32(3)), 0);
  // With mode 3, return() gives a number and closing throws. Once mode is an object, the same
  // function finishes and returns undefined.
  EXPECT_TRUE(value_is_exception(call(g, {iterator})));
  EXPECT_EQ(take_exception_text(), "not an object");
  ASSERT_GE(set_property_named(ctx, iterator, "mode", create_plain_object(ctx)), 0);
  EXPECT_TRUE(value_is_undefined(call(g, {iterator})));
  for (script_value v : {g, f, return_plain, return_throwing, iterator}) release_value(ctx, v);
}

}  // namespace
