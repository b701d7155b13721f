// Scripts where the engine once accepted what the language refuses, refused
// what it accepts, or ran parts in the wrong order. Each row is a script and
// its completion value, or "Name: message" of what it threw.
#include <iterator>
#include <string>

#include "tests/jsengine/engine_fixture.h"

namespace {

struct fault_case {
  const char* name;
  const char* source;
  const char* expected;
};

// An iterable that records its calls into `log`.
const char* const logging_iterable =
    "var log = [];"
    "function iterable(values) { var i = 0; return { [Symbol.iterator]() { return {"
    "  next() { log.push('next'); return i < values.length ? { value: values[i++], done: false } : { done: true }; },"
    "  return() { log.push('return'); return {}; } }; } }; }"
    "function boom() { log.push('boom'); throw new Error('boom'); }\n";

const fault_case early_errors[] = {
    {"strict shorthand target eval", "'use strict'; ({eval} = {});", "SyntaxError: invalid destructuring target"},
    {"strict shorthand target arguments", "'use strict'; ({arguments} = {});",
     "SyntaxError: invalid destructuring target"},
    {"BigInt literal with a fraction", "1.5n", "SyntaxError: invalid number literal"},
    {"BigInt literal with an exponent", "1e3n", "SyntaxError: invalid number literal"},
    {"BigInt literal with a legacy zero", "08n", "SyntaxError: invalid number literal"},
    {"BigInt literals that stay", "typeof 0x1Fn + typeof 0n + typeof 12n", "bigintbigintbigint"},
    {"delete as the base of **", "delete x ** 2",
     "SyntaxError: unparenthesized unary expression can't appear on the left-hand side of '**'"},
    {"parenthesised delete as the base of **", "(delete globalThis.nothing) ** 2", "1"},
};

const fault_case evaluation_order[] = {
    {"array element target before next(), closed when it throws",
     "try { [ {}[boom()] ] = iterable([1]); } catch (e) {} log.join()", "boom,return"},
    {"array element target before next()",
     "var o = { set x(v) { log.push('set ' + v); } };"
     "[ (log.push('target'), o).x ] = iterable([1]); log.join()",
     "target,next,set 1,return"},
    {"rest target before the steps",
     "var o = {}; [ ...(log.push('target'), o).x ] = iterable([1, 2]); log.join() + ' ' + o.x",
     "target,next,next,next 1,2"},
    {"defaults and names after the target",
     "var o = {}; [ o.f = function () {}, o.g = 4 ] = [undefined]; o.f.name + o.g", "4"},
    {"object property target before the read",
     "var src = { get a() { log.push('get'); return 5; } }; var o = {};"
     "({ a: (log.push('target'), o).x } = src); log.join() + ' ' + o.x",
     "target,get 5"},
    {"computed key, then target, then the read",
     "var src = { get a() { log.push('get'); return 5; } }; var o = {};"
     "({ [(log.push('key'), 'a')]: (log.push('target'), o)['y'] = 1 } = src); log.join() + ' ' + o.y",
     "key,target,get 5"},
    {"super targets", "class A { m() { ({ a: super.x, ['b']: super['y'] } = { a: 1, b: 2 }); return this.x + this.y; } }"
     "new A().m()",
     "3"},
};

const fault_case frozen_templates[] = {
    {"template objects are frozen",
     "function tag(s) { return [Object.isFrozen(s), Object.isFrozen(s.raw)].join(); } tag`a${1}b`", "true,true"},
    {"template length is read-only",
     "'use strict'; function tag(s) { try { s.length = 0; } catch (e) { return e.name; } } tag`x`", "TypeError"},
};

const fault_case stack_lines[] = {
    {"a frame on its function's first line names the line",
     "function a1() { throw new Error('x'); }\nfunction b() { a1(); }\ntry { b(); } catch (e) { e.stack }",
     "    at a1 (test.js:1)\n    at b (test.js:2)\n    at <script> (test.js:3)\n"},
};

// Statements that may leave no value complete with undefined; blocks and
// declarations keep the value before them.
const fault_case completion_values[] = {
    {"if without a value", "eval('1; if (false) {2}')", "undefined"},
    {"if with an empty branch", "eval('1; if (true) {}')", "undefined"},
    {"empty else", "eval('1; if (false) 2; else {}')", "undefined"},
    {"empty switch", "eval('1; switch (1) {}')", "undefined"},
    {"switch with a value", "eval('1; switch (1) { case 1: 5 }')", "5"},
    {"empty try", "eval('1; try {} catch (e) {}')", "undefined"},
    {"finally keeps the try value", "eval('1; try { 2 } finally { 3 }')", "2"},
    {"empty block keeps the value", "eval('1; {}')", "1"},
    {"declaration keeps the value", "eval('1; var x = 2;')", "1"},
};

class conformance_faults : public engine_test {
 protected:
  void run_cases(const fault_case* cases, size_t count, const char* prelude = "") {
    for (size_t i = 0; i < count; i++) {
      SCOPED_TRACE(cases[i].name);
      vjs::release_context(ctx);
      ctx = vjs::create_context(rt);
      ASSERT_NE(ctx, nullptr);
      EXPECT_EQ(run(std::string(prelude) + cases[i].source), cases[i].expected) << cases[i].source;
    }
  }
};

TEST_F(conformance_faults, early_errors) { run_cases(early_errors, std::size(early_errors)); }

TEST_F(conformance_faults, destructuring_assignment_order) {
  run_cases(evaluation_order, std::size(evaluation_order), logging_iterable);
}

TEST_F(conformance_faults, template_objects) { run_cases(frozen_templates, std::size(frozen_templates)); }

TEST_F(conformance_faults, completion_values) { run_cases(completion_values, std::size(completion_values)); }

TEST_F(conformance_faults, stack_lines) { run_cases(stack_lines, std::size(stack_lines)); }

}  // namespace
