/*
 * Runs script source through the engine and compares what comes back: printed lines, the value of
 * the last expression, error text, or the disassembled bytecode. The fixture adds a native print
 * to the global object; it appends to a string in the fixture, which run and the fault test read
 * after evaluation. Most tests walk a table and rebuild the context per row, so globals from one
 * row can't affect the next. Anything installed on the global object is lost with the context, so
 * the install helpers must run again after a reset. The later tests watch resources: atom counts
 * after dropped compiles, and compiles repeated under a growing memory limit.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/runtime/byte_buffer.h"
#include "jsengine/compiler/compiler_internal.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/vm/function_bytecode.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/native_function.h"

namespace {

using namespace vjs;

// Points at the running fixture's output string, because a native callback gets a context and
// arguments but no fixture. SetUp sets it and TearDown clears it; print_capture dereferences it
// unchecked, so scripts may print only between the two.
std::string* printed = nullptr;

// Joins the arguments with single spaces and ends the line, so print(1, 2) adds "1 2\n" and
// print() adds just "\n". If an argument can't be converted, the arguments before it stay in the
// output without a newline, and the exception goes back to the script.
script_value print_capture(JSContext* ctx, script_value, int argc, script_value* argv) {
  for (int i = 0; i < argc; i++) {
    if (i) *printed += ' ';
    size_t length = 0;
    // The bytes are borrowed from the engine until release_cstring, so they are copied out first.
    // Appending by length rather than up to a terminator keeps strings that contain a zero
    // character whole.
    const char* text = value_to_cstring(ctx, &length, argv[i]);
    if (!text) return value_exception;
    printed->append(text, length);
    release_cstring(ctx, text);
  }
  *printed += '\n';
  return value_undefined;
}

// The helpers that evaluate source settle everything they receive: a result is released, and an
// exception is taken off the context by error_text. That is what lets a test call them in a row on
// one context without a stale exception or a leaked value reaching the next call.
class compiler_test : public engine_test {
 protected:
  // Collects everything printed since the last clear. run empties it before evaluating; value_of
  // and compile leave it alone, so its content means something only after run or after a test that
  // clears it by hand.
  std::string output;

  // The base fixture goes first because install_print works on its ctx. The pointer is set before
  // any script of the test can call print.
  void SetUp() override {
    engine_test::SetUp();
    printed = &output;
    install_print();
  }
  // A fresh context: global declarations of earlier programs are gone.
  void reset_context() {
    // Only the context is replaced; the runtime, with its atoms and memory count, carries on.
    // Values from the old context must be released before this call. The new global object has
    // print but neither the test's eval nor the iterator symbols, so tests that need those install
    // them after each reset.
    release_context(ctx);
    ctx = create_context(rt);
    install_print();
  }
  // The realm's eval function, as the built-in library installs it: calls
  // of the global "eval" by name become direct eval.
  void install_eval() {
    // Ownership is split here. The new function starts with one reference, which goes to the
    // property definition and so isn't released below; the context's own slot needs a second one.
    // The global object is a plain owned reference and is released at the end.
    script_value global = get_global_object(ctx);
    const script_value eval = create_native_function(ctx, global_eval, "eval", 1);
    // The slot's previous function is released before it is overwritten, or its reference would be
    // lost. The slot and the global property must hold the same function object, since a call by
    // the name eval counts as direct only when it reaches the realm's own eval.
    release_value(ctx, ctx->eval_function);
    ctx->eval_function = retain_value(eval);
    // A negative result means the definition failed. The ASSERT macros return from the enclosing
    // function on failure, which is why the install helpers return void.
    ASSERT_GE(define_property_value_named(ctx, global, "eval", eval, property_writable), 0);
    release_value(ctx, global);
  }
  // `symIterator` and `symAsyncIterator` globals: iterables made by hand
  // until the built-in library brings Symbol.
  void install_iterator_symbols() {
    // The hand-made iterables in the fault programs store their iterator method under symIterator,
    // so a script that calls list() needs this to have run on the current context.
    script_value global = get_global_object(ctx);
    ASSERT_GE(define_property_value_named(ctx, global, "symIterator", atom_to_value(ctx, atom_symbol_iterator),
                                          property_writable),
              0);
    ASSERT_GE(define_property_value_named(ctx, global, "symAsyncIterator",
                                          atom_to_value(ctx, atom_symbol_async_iterator), property_writable),
              0);
    release_value(ctx, global);
  }
  // Has to run once for every context, since the function hangs on that context's global object.
  // The created function is handed straight to the property definition, so there is nothing left
  // to release but the global.
  void install_print() {
    script_value global = get_global_object(ctx);
    ASSERT_GE(define_property_value_named(ctx, global, "print",
                                          create_native_function(ctx, print_capture, "print", 1), property_writable),
              0);
    release_value(ctx, global);
  }
  void TearDown() override {
    // Cleared before the base fixture tears the engine down, so the pointer never outlives the
    // string it refers to.
    printed = nullptr;
    engine_test::TearDown();
  }

  // "name: message" of the pending exception.
  std::string error_text() {
    // Call this only after an evaluation reported an exception. Taking the exception removes it
    // from the context, which leaves the context ready for the next evaluation. The name and
    // message are read as ordinary properties, so a failed lookup gives "ReferenceError: 'nothing'
    // is not defined".
    script_value e = take_exception(ctx);
    script_value name = get_property_named(ctx, e, "name");
    script_value message = get_property_named(ctx, e, "message");
    std::string result = text(name) + ": " + text(message);
    release_value(ctx, name);
    release_value(ctx, message);
    release_value(ctx, e);
    return result;
  }

  // Runs `source`; the printed lines, or the error.
  std::string run(const std::string& source) {
    // Output is cleared first so that the result belongs to this source alone. The completion
    // value is dropped here; value_of is the helper that looks at it.
    output.clear();
    script_value r = eval_code(ctx, source.c_str(), source.size(), "test.js", 0, 1);
    // Lines printed before the failure come first, then the error without a newline. A source that
    // prints 1 and then reads an undeclared name would give "1\n" followed by "ReferenceError:
    // ...".
    if (value_is_exception(r)) return output + error_text();
    release_value(ctx, r);
    return output;
  }

  // Compiles only: "ok" or the error.
  std::string compile(const std::string& source) {
    // With flag 0x20 eval_code returns the compiled function instead of running it. Names in the
    // source therefore need not exist, and a program that would throw at run time still gives
    // "ok".
    script_value f = eval_code(ctx, source.c_str(), source.size(), "test.js", 0x20, 1);
    if (value_is_exception(f)) return error_text();
    release_value(ctx, f);
    return "ok";
  }

  // The value of the last expression statement, as text.
  std::string value_of(const std::string& source) {
    // Prints are neither returned nor cleared. The text is made before the value is released,
    // because the conversion still needs the value: "var a = 3; a * 2;" comes back as "6".
    script_value r = eval_code(ctx, source.c_str(), source.size(), "test.js", 0, 1);
    if (value_is_exception(r)) return error_text();
    std::string t = text(r);
    release_value(ctx, r);
    return t;
  }

  // Writes a function's header and code, then recurses into the functions it contains, so a parent
  // always precedes its children. The header must keep the form "function NAME (", because
  // function_f finds and cuts sections by it. Both the bytecode and the constants are borrowed:
  // nothing is released here.
  void dump(JSFunctionBytecode* b, byte_buffer* out) {
    char name[64];
    (void)out->printf("function %s (args %d, locals %d, stack %d):\n",
                      b->function_name ? atom_to_cstring(rt, name, sizeof name, b->function_name) : "<anonymous>",
                      b->arg_count, b->var_count, b->stack_size);
    // The listing is asked for in its final phase, that is the code after the last rewriting pass.
    // The peephole checks and the goldens depend on seeing that form.
    disassemble(ctx, out, b->byte_code, b->byte_code_length, code_phase::final_code, b->cpool);
    for (int i = 0; i < b->cpool_count; i++) {
      // The constant pool mixes nested functions with other constants such as strings, so the tag
      // must be checked before the pointer is cast.
      if (value_tag(b->cpool[i]) == tag_function_bytecode) {
        dump(static_cast<JSFunctionBytecode*>(value_ptr(b->cpool[i])), out);
      }
    }
  }

  // Compiles without running, dumps, and returns the text. Flag 0x20 matters for more than speed:
  // it makes the result a function bytecode value, which the cast below takes for granted. A
  // source that fails to compile yields the error text in place of a listing.
  std::string disassembly(const std::string& source) {
    script_value f = eval_code(ctx, source.c_str(), source.size(), "golden.js", 0x20, 1);
    if (value_is_exception(f)) return error_text();
    byte_buffer out;
    byte_buffer::init(&out, byte_buffer::default_realloc, nullptr);
    dump(static_cast<JSFunctionBytecode*>(value_ptr(f)), &out);
    // The characters are copied into the string before the buffer is released, and the function is
    // kept until the dump is done, since the dump reads its code and constants in place.
    std::string result(reinterpret_cast<const char*>(out.data), static_cast<size_t>(out.size));
    out.release();
    release_value(ctx, f);
    return result;
  }
};

// One row of a table: the name appears in failure messages, the source is run, and the expected
// text is the whole output. Each print contributes its own "\n", while an error ends the text
// without one.
struct program_case {
  const char* name;
  const char* source;
  const char* expected;
};

// Programs that need no built-in library: every statement and expression
// kind, printed.
const program_case programs[] = {
    {"arithmetic and precedence", "print(1 + 2 * 3, (1 + 2) * 3, 7 % 3, 2 ** 3 ** 2, -2 * -3, 1 / 2);",
     "7 9 1 512 6 0.5\n"},
    {"bit operations", "print(5 & 3, 5 | 3, 5 ^ 3, ~5, 1 << 4, -16 >> 2, -1 >>> 28);", "1 7 6 -6 16 -4 15\n"},
    {"comparisons", "print(1 < 2, 2 <= 1, 'a' == 'a', 1 === '1', 1 == '1', null == void 0, 3 !== 3);",
     "true false true false true true false\n"},
    {"logical and nullish", "print(0 || 'a', 1 && 'b', null ?? 'c', 0 ?? 'd', !1);", "a b c 0 false\n"},
    {"conditional", "var x = 5; print(x > 3 ? 'big' : 'small', x < 3 ? 1 : x < 6 ? 2 : 3);", "big 2\n"},
    {"compound and logical assignment",
     "var a = 10; a += 5; a -= 3; a *= 2; a /= 4; a %= 4; var b = null; b ?\?= 7; var c = 1; c &&= 9; var d = 0; d ||= 4; "
     "print(a, b, c, d);",
     "2 7 9 4\n"},
    {"increments", "var i = 1; var j = i++ + ++i; var o = {n: 1}; o.n++; --o.n; o['n'] += 2; print(i, j, o.n);",
     "3 4 3\n"},
    {"strings", "var s = 'ab' + 'cd'; s += 1; print(s, s.length, typeof s);", "abcd1 5 string\n"},
    {"typeof and void and delete",
     "var o = {a: 1}; print(typeof nothing, typeof o, typeof print, void 1, delete o.a, typeof o.a);",
     "undefined object function undefined true undefined\n"},
    {"if else chains", "for (var i = 0; i < 3; i++) { if (i == 0) print('zero'); else if (i == 1) print('one'); else print('more'); }",
     "zero\none\nmore\n"},
    {"while do-while break continue",
     "var n = 0, s = ''; while (true) { n++; if (n == 2) continue; if (n > 4) break; s += n; } do { s += '-'; } while (false); print(s);",
     "134-\n"},
    {"labelled loops",
     "var s = ''; outer: for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j == 1) continue outer; if (i == 2) break outer; s += i + '' + j + ' '; } } print(s);",
     "00 10 \n"},
    {"loop parts run in order",
     "var log = '', i = 0; for (log += 'i'; log += 't', i < 2; log += 'u', i++) log += 'b'; "
     "var j = 0; while (log += 'w', j < 1) j++; for (var k = 0; ; k++) { if (k == 2) break; log += k; } print(log);",
     "itbutbutww01\n"},
    {"loop tests with short-circuits and conditionals",
     "var i = 0, s = ''; while (i < 6 && (i % 2 ? true : i != 4)) { i++; if (i == 2) continue; s += i; } "
     "for (var j = 0; j < 3 ? j != 1 || s : 0; j++) s += '.'; print(s, i, j);",
     "134... 4 3\n"},
    {"counters in functions leave int32 and compare with any value",
     "function up(from, to) { var n = 0; for (var i = from; i < to; i++) n++; return n + ':' + i; } "
     "function down(from, to) { var n = 0, i = from; while (i > to) { i--; n++; } return n + ':' + i; } "
     "print(up(2147483645, 2147483650), down(-2147483646, -2147483650), up(0, 2.5), up(0, '3'), up(0, NaN), up(5, -1));",
     "5:2147483650 4:-2147483650 3:3 3:3 0:0 0:5\n"},
    {"local comparisons of every kind",
     "function f(a, b) { var x = a, y = b, r = ''; if (x < y) r += '<'; if (x <= y) r += 'L'; if (x > y) r += '>'; "
     "if (x >= y) r += 'G'; if (x == y) r += '='; if (x != y) r += '!'; if (x === y) r += 'S'; if (x !== y) r += 'N'; "
     "if (x < 2) r += 'c'; return r; } print(f(1, 2), f(2, 2), f(3, 2), f(2, '2'), f(1.5, 2), f(NaN, 1));",
     "<L!Nc LG=S >G!N LG=N <L!Nc !N\n"},
    {"labelled block", "blk: { print('in'); break blk; print('never'); } print('out');", "in\nout\n"},
    {"switch with fall-through and default",
     "function f(x) { var r = ''; switch (x) { case 1: r += 'a'; case 2: r += 'b'; break; default: r += 'd'; case 3: r += 'c'; } return r; } print(f(1), f(2), f(3), f(9));",
     "ab b c dc\n"},
    {"for-in over own keys", "var o = {x: 1, y: 2, z: 3}; var k, s = ''; for (k in o) s += k; print(s);", "xyz\n"},
    {"try catch finally", "try { throw 1; } catch (e) { print('caught', e); } finally { print('finally'); }",
     "caught 1\nfinally\n"},
    {"finally runs on return and break",
     "function f() { for (;;) { try { return 'r'; } finally { print('f1'); } } } print(f()); for (var i = 0; i < 2; i++) { try { break; } finally { print('f2'); } }",
     "f1\nr\nf2\n"},
    {"nested try rethrow", "try { try { throw 'a'; } finally { print('inner'); } } catch (e) { print('outer', e); }",
     "inner\nouter a\n"},
    {"catch without binding", "try { throw 0; } catch { print('no binding'); }", "no binding\n"},
    {"closures share variables",
     "function counter() { var n = 0; return { inc: function () { return ++n; }, get: () => n }; } var c = counter(); c.inc(); c.inc(); print(c.get());",
     "2\n"},
    {"per-iteration let bindings",
     "var fs = {}; for (let i = 0; i < 3; i++) fs[i] = function () { return i; }; print(fs[0](), fs[1](), fs[2]());",
     "0 1 2\n"},
    {"let and const scopes", "let a = 1; { let a = 2; const b = 3; print(a + b); } print(a);", "5\n1\n"},
    {"const assignment raises", "const k = 1; try { k = 2; } catch (e) { print(e.message); }", "'k' is read-only\n"},
    {"temporal dead zone", "try { x; let x = 1; } catch (e) { print(e.name); }", "ReferenceError\n"},
    {"recursion", "function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } print(fib(15));", "610\n"},
    {"arguments and defaults",
     "function f(a, b = a + 1, ...r) { return a + b + r.length + arguments.length; } print(f(1), f(1, 5, 7, 8), f.length);",
     "4 12 1\n"},
    {"parameter defaults do not see body variables",
     "var x = 'outer'; function f(a = () => x) { var x = 'body'; return a(); } "
     "function g(a = () => typeof y) { var y = 1; return a(); } "
     "function h(a, b = () => a + c, c = 3) { var a = 'body'; return b(); } "
     "var k = function named(p = () => typeof named, q = arguments.length) { var named = 0; return p() + q; }; "
     "print(f(), g(), h(1), k(void 0, void 0));",
     "outer undefined 4 function2\n"},
    {"parameter default reading a body variable raises",
     "function f(a = () => z) { var z = 2; return a(); } try { f(); } catch (e) { print(e.name); }",
     "ReferenceError\n"},
    {"arrow functions and this",
     "var o = { v: 7, m: function () { var g = () => this.v; return g(); } }; print(o.m(), ((a, b) => a * b)(6, 7));",
     "7 42\n"},
    {"named function expression", "var f = function g(n) { return n ? g(n - 1) + 1 : 0; }; print(f(3), f.name);",
     "3 g\n"},
    {"function names from bindings", "var a = function () {}; let b = () => 1; var o = { c: function () {} }; print(a.name, b.name, o.c.name);",
     "a b c\n"},
    {"object literals", "var k = 'dyn'; var o = { a: 1, 'b c': 2, 3: 'three', [k]: 4, k, get g() { return 5; }, m() { return 6; } }; print(o.a, o['b c'], o[3], o.dyn, o.k, o.g, o.m());",
     "1 2 three 4 dyn 5 6\n"},
    {"object spread", "var o = { a: 1, ...{ b: 2, c: 3 }, d: 4 }; var s = ''; for (var k in o) s += k; print(s);", "abcd\n"},
    {"object call without parentheses", "function f(o) { return o.a + o.b; } print(f { a: 1, b: 2 });", "3\n"},
    {"array literals and holes", "var a = [1, , 3]; var b = []; b[5] = 1; print(a.length, a[1], a[2], b.length);",
     "3 undefined 3 6\n"},
    {"trailing holes count in the length",
     "print([1,,].length, [,].length, [,,].length, [1,2,,].length, [,,42,,44,,].length, [...[1],,].length, [...[1],2,,,].length, [1,,2].length);",
     "2 1 2 3 6 2 4 3\n"},
    {"tuple literal", "var t = [point: 1, 2]; print(t.tag, t.length, t[1]);", "point 2 2\n"},
    {"object destructuring",
     "var { a, b: { c }, d = 4, ...rest } = { a: 1, b: { c: 3 }, e: 5, f: 6 }; var n = 0; for (var k in rest) n++; print(a, c, d, n);",
     "1 3 4 2\n"},
    {"object rest excludes computed keys",
     "function keys(o) { var s = ''; for (var key in o) s += key; return s; } "
     "const k = 'a'; let n = 0; const {[k]: v, [1 + 1]: w, b, ...rest} = {a: 1, 2: 'two', b: 3, c: 4}; "
     "print(v, w, b, keys(rest)); "
     "var o = {}; ({[(n++, 'c')]: o.c, ...o.r} = {c: 6, d: 7}); print(n, o.c, keys(o.r)); "
     "function f({x: {[k]: y, ...inner}, ...outer}) { return y + ':' + keys(inner) + ':' + keys(outer); } "
     "print(f({x: {a: 8, e: 9}, z: 0}));",
     "1 two 3 c\n1 6 d\n8:e:z\n"},
    {"destructuring assignment and parameters",
     "var x, y; ({ x, y = 2 } = { x: 1 }); function f({ p, q: { r } = {} }) { return p; } print(x, y, f({ p: 9 }));",
     "1 2 9\n"},
    {"classes", "class A { constructor(x) { this.x = x; } get twice() { return this.x * 2; } static make() { return new A(3); } } print(A.make().twice, typeof A);",
     "6 function\n"},
    {"class inheritance and super",
     "class A { constructor(n) { this.n = n; } hi() { return 'A' + this.n; } } class B extends A { constructor() { super(5); } hi() { return super.hi() + 'B'; } } print(new B().hi());",
     "A5B\n"},
    {"class fields", "class C { q = 2; ['r' + 1] = 3; static s = 4; } var c = new C(); print(c.q, c.r1, C.s);",
     "2 3 4\n"},
    {"derived constructor", "class A { constructor(a) { this.a = a; } } class B extends A { constructor(a) { super(a); } } print(new B(4).a);",
     "4\n"},
    {"new without arguments and new.target", "function F() { this.t = new.target === F; } var f = new F; print(f.t);",
     "true\n"},
    {"optional chaining", "var o = { a: { b: 1 }, f() { return this.a.b; } }; var n = null; print(o?.a?.b, n?.a.b, o.f?.(), n?.f(), o.g?.());",
     "1 undefined 1 undefined undefined\n"},
    {"in and instanceof", "function F() {} var f = new F(); print('a' in { a: 1 }, f instanceof F, {} instanceof F);",
     "true true false\n"},
    {"comma and grouping", "var a = (1, 2, 3); print(a);", "3\n"},
    {"with statement", "var o = { v: 1 }; var v = 'outer'; with (o) { print(v); v = 2; } print(o.v, v);",
     "1\n2 outer\n"},
    {"engine keywords", "print(__FILE__, __DIR__, __FUNC__, __LINE__);\nfunction named() { return __FUNC__; } print(named());",
     "test.js t <script> 1\nnamed\n"},
    {"completion value", "print(eval_result_is_not_printed = 1);", "1\n"},
    {"generators compile and start", "function* g() { yield 1; } print(typeof g);", "function\n"},
    {"getter and setter on object literal", "var o = { _v: 1, get v() { return this._v; }, set v(x) { this._v = x * 2; } }; o.v = 4; print(o.v);",
     "8\n"},
    {"deep property chains", "var o = { a: { b: { c: { d: 'deep' } } } }; print(o.a.b.c.d, o['a']['b'].c['d']);",
     "deep deep\n"},
};

// Expected texts can be worked out by hand. 2 ** 3 ** 2 groups to the right, so it is 2 ** 9 =
// 512. In the labelled loops, i = 0 and i = 1 each add one pair before j == 1 continues the outer
// loop, and i = 2 breaks at once, leaving "00 10 ".
TEST_F(compiler_test, program_table) {
  for (const auto& p : programs) {
    // The loop body has no location of its own per row, so the trace adds the row's name to a
    // failure report.
    SCOPED_TRACE(p.name);
    // Rows reuse global names freely, some with var and some with let or const. Without a new
    // context, a let in one row would clash with a var of the same name left by another.
    reset_context();
    // The counter row steps across the int32 limit: up(2147483645, 2147483650) makes 5 steps and
    // must end at 2147483650, not wrap to a negative number. With NaN as the bound the comparison
    // is false at once, giving "0:0".
    EXPECT_EQ(run(p.source), p.expected);
  }
}

// The completion value is that of the last statement that produces one: a var declaration produces
// none, and an if passes on the value of the branch it took. So "if (true) 5; else 6;" gives 5.
TEST_F(compiler_test, completion_value_and_shebang) {
  EXPECT_EQ(value_of("1 + 1"), "2");
  EXPECT_EQ(value_of("var a = 3; a * 2;"), "6");
  // The first line is skipped up to the newline because it begins with "#!". The rest is an
  // ordinary program, 40 + 2.
  EXPECT_EQ(value_of("#!/usr/bin/env vjs-run\n40 + 2"), "42");
  EXPECT_EQ(value_of("if (true) 5; else 6;"), "5");
}

// One compile-only row. The expected text is exactly what compile returns: "ok", or the error's
// name and message, so the wording of a message is part of the check.
struct error_case {
  const char* name;
  const char* source;
  const char* expected;
};

// The "ok" rows mark where a rule stops. Repeated parameters are accepted in plain sloppy code,
// but refused in strict code, in arrows and next to a default value. Regular expressions are
// checked during compilation too, which is why "/(/" fails here although it never runs. Names such
// as xs are undeclared on purpose: nothing is executed.
const error_case syntax_errors[] = {
    {"let then var", "{ let a; var a; }", "SyntaxError: invalid redefinition of lexical identifier"},
    {"var then let in a function", "function f() { var a; let a; }",
     "SyntaxError: invalid redefinition of a variable"},
    {"let over a parameter", "function f(x) { let x; }", "SyntaxError: invalid redefinition of parameter name"},
    {"let undefined", "let undefined;", "SyntaxError: invalid lexical variable name"},
    {"const let", "const let = 1;", "SyntaxError: 'let' is not a valid lexical identifier"},
    {"const without initializer", "const c;", "SyntaxError: missing initializer for const variable"},
    {"unary before power", "-2 ** 2", "SyntaxError: unparenthesized unary expression can't appear on the left-hand side of '**'"},
    {"mixing coalesce", "a ?? b || c", "SyntaxError: cannot mix ?? with && or ||"},
    {"for-in initializer with let", "for (let i = 0 in o) ;",
     "SyntaxError: a declaration in the head of a for-in loop can't have an initializer"},
    {"for-in initializer with a pattern", "for (var [a] = 0 in o) ;",
     "SyntaxError: a declaration in the head of a for-in loop can't have an initializer"},
    {"delete of a name in strict code", "'use strict'; delete x;",
     "SyntaxError: cannot delete a direct reference in strict mode"},
    {"optional chain template", "a?.b`x`", "SyntaxError: template literal cannot appear in an optional chain"},
    {"duplicate proto", "({ __proto__: a, '__proto__': b })", "SyntaxError: duplicate __proto__ property name"},
    {"getter named constructor", "class A { get constructor() {} }", "SyntaxError: invalid method name"},
    {"static prototype", "class A { static prototype() {} }", "SyntaxError: invalid method name"},
    {"private field twice", "class A { #x; #x; }", "SyntaxError: private class field is already defined"},
    {"two constructors", "class A { constructor() {} constructor() {} }",
     "SyntaxError: property constructor appears more than once"},
    {"class without name", "class {}", "SyntaxError: class statement requires a name"},
    {"rest not last", "[...r, x] = y", "SyntaxError: rest element must be the last one"},
    {"duplicate parameters in strict code", "'use strict'; function f(a, a) {}",
     "SyntaxError: duplicate argument names not allowed in this context"},
    {"duplicate parameters with a default", "function f(a, a = 1) {}",
     "SyntaxError: duplicate parameter names not allowed in this context"},
    {"duplicate arrow parameters", "(a, a) => 1", "SyntaxError: duplicate argument names not allowed in this context"},
    {"getter with a parameter", "({ get x(a) {} })", "SyntaxError: invalid number of arguments for getter or setter"},
    {"return outside functions", "return 1;", "SyntaxError: return not in a function"},
    {"break outside loops", "break;", "SyntaxError: break must be inside loop or switch"},
    {"continue outside loops", "continue;", "SyntaxError: continue must be inside loop"},
    {"unknown label", "for (;;) { break nowhere; }", "SyntaxError: break/continue label not found"},
    {"duplicate label", "a: a: ;", "SyntaxError: duplicate label name"},
    {"throw then newline", "throw\n1;", "SyntaxError: line terminator not allowed after throw"},
    {"try alone", "try {}", "SyntaxError: expecting catch or finally"},
    {"with in strict code", "'use strict'; with (a) {}", "SyntaxError: invalid keyword: with"},
    {"duplicate default", "switch (1) { default: default: }", "SyntaxError: duplicate default"},
    {"statement before case", "switch (1) { f(); }", "SyntaxError: invalid switch statement"},
    {"lexical declaration as a statement", "if (1) let x = 1;",
     "SyntaxError: lexical declarations can't appear in single-statement context"},
    {"unexpected token", "var = 1;", "SyntaxError: variable name expected"},
    {"bad expression", "1 + ;", "SyntaxError: unexpected token in expression: ';'"},
    {"super outside methods", "function f() { super.x; }", "SyntaxError: 'super' is only valid in a method"},
    {"super call outside derived constructors", "class A { constructor() { super(); } }",
     "SyntaxError: super() is only valid in a derived class constructor"},
    {"new.target outside functions", "new.target", "SyntaxError: new.target only allowed within functions"},
    {"yield outside generators in strict code", "'use strict'; yield 1;", "SyntaxError: unexpected 'yield' keyword"},
    {"await outside async functions in modules only", "function f() { await; }", "ok"},
    {"regular expression flags", "/a/gg", "SyntaxError: invalid regular expression flags"},
    {"regular expression syntax", "/(/", "SyntaxError: expecting ')'"},
    {"undefined private name", "class A { m() { return this.#nope; } }", "SyntaxError: undefined private field '#nope'"},
    {"function f(a, a) in sloppy code", "function f(a, a) {}", "ok"},
    {"for var initializer in sloppy code", "for (var i = 0 in {}) ;", "ok"},
    {"comma expression as a target", "(a, b) = (c, d)", "SyntaxError: invalid assignment left-hand side"},
    {"new super()", "class C extends D { constructor() { new super(); } }", "SyntaxError: invalid use of 'super'"},
    {"rest setter parameter", "({ set f(...v) {} })", "SyntaxError: invalid number of arguments for getter or setter"},
    {"arrow as a unary operand", "typeof () => {}", "SyntaxError: an arrow function cannot be an operand"},
    {"arrow as a binary operand", "a + () => 1", "SyntaxError: an arrow function cannot be an operand"},
    {"arrow as a left operand", "() => {} || 1", "SyntaxError: an arrow function cannot be an operand"},
    {"call of an arrow with a block body", "() => {}()", "SyntaxError: expecting ';'"},
    {"arrow then a new line and parentheses", "var f = () => {}\n(1)", "ok"},
    {"return in a static block", "class C { static { return; } }", "SyntaxError: return not in a function"},
    {"await in a static block", "class C { static { var await; } }", "SyntaxError: variable name expected"},
    {"class named let", "class let {}", "SyntaxError: 'let' is a reserved identifier"},
    {"rest pattern with a default", "var [...[x] = []] = []", "SyntaxError: rest element cannot have a default value"},
    {"labelled generator", "l: function* g() {}",
     "SyntaxError: function declarations can't appear in single-statement context"},
    {"a failed compile leaves its error", "for (const {a} of xs) ;", "ok"},
};

// One context serves every row. That works because nothing runs, so no row declares a global, and
// because compile takes each error off the context before the next row starts.
TEST_F(compiler_test, syntax_errors) {
  for (const auto& c : syntax_errors) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(compile(c.source), c.expected);
  }
}

TEST_F(compiler_test, errors_carry_file_and_line) {
  const std::string source = "var a;\n\nvar = 3;";
  script_value r = eval_code(ctx, source.c_str(), source.size(), "where.js", 0, 1);
  ASSERT_TRUE(value_is_exception(r));
  // After a failure the value in r is only a marker. The error object itself is held by the
  // context until it is taken, and from then on this test owns it, along with the two properties
  // read from it.
  script_value e = take_exception(ctx);
  script_value line = get_property_named(ctx, e, "lineNumber");
  script_value file = get_property_named(ctx, e, "fileName");
  EXPECT_EQ(text(line), "3");
  EXPECT_EQ(text(file), "where.js");
  release_value(ctx, line);
  release_value(ctx, file);
  release_value(ctx, e);
}

// A runtime error names the line of the expression that raised it, also
// when the statement starts with the failing name after a line break.
TEST_F(compiler_test, runtime_errors_name_their_line) {
  const struct {
    const char* name;
    const char* body;  // the failing statement, on the function's second line
  } cases[] = {
      {"call of an undeclared name", "undefinedFn();"},
      {"read of an undeclared name", "undefinedVar;"},
      {"member call on an undeclared name", "obj.f();"},
      {"undeclared name on the right", "var b = undefinedVar;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = std::string("function f() { var a = 1;\n  ") + c.body + " }\nf();";
    script_value r = eval_code(ctx, source.c_str(), source.size(), "lines.js", 0, 1);
    ASSERT_TRUE(value_is_exception(r));
    script_value e = take_exception(ctx);
    script_value stack = get_property_named(ctx, e, "stack");
    // Only the innermost frame, up to the first newline, is compared. The frame of the calling
    // script follows it and is left unchecked.
    EXPECT_EQ(text(stack).substr(0, text(stack).find('\n')), "    at f (lines.js:2)");
    release_value(ctx, stack);
    release_value(ctx, e);
  }
}

// These runs share one context, so a lexical global may be declared only once: class A and const b
// appear in a single source each. The repeated function f just replaces the previous one.
TEST_F(compiler_test, runtime_errors) {
  EXPECT_EQ(run("nothing;"), "ReferenceError: 'nothing' is not defined");
  EXPECT_EQ(run("var o = null; o.x;"), "TypeError: cannot read property 'x' of null");
  EXPECT_EQ(run("class A {} A();"), "TypeError: class constructors must be invoked with 'new'");
  // Writes to a const binding raise, in sloppy code too, whatever the form.
  EXPECT_EQ(run("function f() { const a = 1; a = 2; } f();"), "TypeError: 'a' is read-only");
  // A compound assignment reads the constant without trouble and fails when it writes the sum
  // back; the increment below behaves the same way.
  EXPECT_EQ(run("function f() { const a = 1; a += 2; } f();"), "TypeError: 'a' is read-only");
  EXPECT_EQ(run("function f() { const a = 1; a++; } f();"), "TypeError: 'a' is read-only");
  // The failed write must leave the binding as it was. The exception is caught, and the print
  // shows 1 rather than 2.
  EXPECT_EQ(run("const b = 1; try { b = 2; } catch (e) {} print(b);"), "1\n");
}

// Private methods and accessors live in class-scope bindings and are reached
// through the class brand that every instance gets from the field initialiser.
TEST_F(compiler_test, private_methods_and_accessors) {
  // Some results need tracing. In the getter and setter pair #v starts at 1, += 5 makes it 6 and
  // ++ makes it 7. An assignment yields the assigned value and ignores what the setter returns, so
  // r is 5, not 99. A field initialiser may already call #m, which means private methods are ready
  // before the fields are filled in.
  const program_case cases[] = {
      {"method", "class A { #m(a, b) { return a + b; } t() { return this.#m(1, 2); } } print(new A().t());", "3\n"},
      {"method calling method, from an arrow",
       "class A { #m() { return 1; } #n() { return this.#m() + 1; } t() { const g = () => this.#n(); return g(); } }"
       " print(new A().t());",
       "2\n"},
      {"getter and setter pair, compound and update",
       "class A { #v = 1; get #x() { return this.#v; } set #x(v) { this.#v = v; } t() { this.#x += 5; this.#x++; "
       "return this.#x; } } print(new A().t());",
       "7\n"},
      {"lone getter and lone setter",
       "class A { get #g() { return 4; } set #s(v) { this.v = v; } t() { this.#s = 9; return this.#g + this.v; } }"
       " print(new A().t());",
       "13\n"},
      {"assignment through a setter yields the assigned value",
       "class A { set #s(v) { return 99; } t() { var r = (this.#s = 5); var q; try { q = this.#s = 6; } catch (e) {} "
       "return r + ',' + q; } } print(new A().t());",
       "5,6\n"},
      {"static method and static getter",
       "class A { static #c = 4; static #m() { return A.#c; } static get #g() { return 6; } static t() { "
       "return A.#m() + A.#g; } } print(A.t());",
       "10\n"},
      {"used by the constructor and by a field initialiser",
       "class A { #x = this.#m(); #m() { return 11; } constructor() { this.r = this.#m(); } t() { return this.#x; } }"
       " var a = new A(); print(a.t(), a.r);",
       "11 11\n"},
      {"from a nested class", "class A { #m() { return 2; } t() { class B { u(o) { return o.#m(); } } return new B().u(this); } }"
       " print(new A().t());",
       "2\n"},
      {"generator and async methods",
       "class A { *#g() { yield 1; } async #a() {} t() { return this.#g().next().value + typeof this.#a(); } }"
       " print(new A().t());",
       "1object\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nearly all rows declare a class A, and a second class declaration of that name in the same
    // context would be an error.
    reset_context();
    EXPECT_EQ(run(c.source), c.expected);
  }

  // Brand checks and read-only private members.
  const program_case errors[] = {
      {"method on a foreign object",
       "class A { #m() { return 1; } static t(o) { return o.#m(); } } new A(); A.t({});",
       "TypeError: invalid brand on object"},
      {"getter on a foreign object", "class A { get #g() { return 1; } static t(o) { return o.#g; } } new A(); A.t({});",
       "TypeError: invalid brand on object"},
      {"setter on a foreign object", "class A { set #s(v) {} static t(o) { o.#s = 1; } } new A(); A.t({});",
       "TypeError: invalid brand on object"},
      {"static method on an instance", "class A { static #m() {} static t(o) { o.#m(); } } A.t(new A());",
       "TypeError: invalid brand on object"},
      {"method of another class",
       "class A { #m() {} static t(o) { o.#m(); } } class B { #m() {} } new A(); A.t(new B());",
       "TypeError: invalid brand on object"},
      {"before any instance exists", "class A { #m() {} static t(o) { o.#m(); } } A.t({});",
       "TypeError: expecting <brand> private field"},
      {"assigning a method", "class A { #m() {} t() { this.#m = 1; } } new A().t();", "TypeError: '#m' is read-only"},
      {"assigning a getter", "class A { get #g() {} t() { this.#g = 1; } } new A().t();",
       "TypeError: '#g' is read-only"},
      {"reading a setter", "class A { set #s(v) {} t() { return this.#s; } } new A().t();",
       "TypeError: '#s' is read-only"},
  };
  // The wording depends on whether the class has made an instance. Rows expecting "invalid brand
  // on object" create an A first, so there is a brand to compare with and the object lacks it.
  // With no instance yet, the check reports the brand itself as the missing private field.
  for (const auto& c : errors) {
    SCOPED_TRACE(c.name);
    reset_context();
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// Direct eval reaches the caller's bindings; indirect eval only the globals.
TEST_F(compiler_test, direct_eval_sees_the_callers_scope) {
  // In the strict row the first eval keeps y to itself, so typeof y is "undefined", while the
  // second still reads the caller's x and gives 4 * 2: together "undefined8". Calling the same
  // function through another name, as in e = eval, makes the call indirect, and x is then the
  // global one.
  const program_case cases[] = {
      {"a local", "function f() { var x = 1; return eval('x + 1'); } print(f());", "2\n"},
      {"arguments, block let and const",
       "function g(a) { let b = 2; { const c = 3; return eval('a + b + c'); } } print(g(10));", "15\n"},
      {"inner block shadows", "function g() { let v = 1; { let v = 2; return eval('v'); } } print(g());", "2\n"},
      {"writes reach the caller", "function h() { var x = 1; eval('x = 5'); return x; } print(h());", "5\n"},
      {"the caller's closure variables", "function k() { var x = 7; return function () { return eval('x'); }; } "
       "print(k()());", "7\n"},
      {"functions made by the eval capture too",
       "function n() { var x = 3; return eval('(function () { return x + 1; })')(); } print(n());", "4\n"},
      {"strict caller: strict eval, own variables stay inside",
       "function s() { 'use strict'; var x = 4; eval('var y = x * 2'); return typeof y + (eval('x * 2')); } "
       "print(s());",
       "undefined8\n"},
      {"strict caller: this stays undefined", "function w() { 'use strict'; return eval('this'); } print(w());",
       "undefined\n"},
      {"strict eval text keeps its variables", "function u() { eval(\"'use strict'; var z = 1\"); return typeof z; } "
       "print(u());", "undefined\n"},
      {"sloppy eval text in a sloppy caller", "function v() { return eval('var m = 2; m * 3'); } print(v());", "6\n"},
      {"const binding is read-only",
       "function c() { const q = 1; try { eval('q = 2'); return 'no error ' + q; } catch (e) { return e.message; } } print(c());",
       "'q' is read-only\n"},
      {"indirect eval sees only globals",
       "var x = 'global'; var e = eval; function i() { var x = 1; return e('x'); } print(i());", "global\n"},
      {"at top level", "var t = 20; print(eval('t + 1'));", "21\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_context();
    // Must come after the reset, because it stores eval in the current context and on its global
    // object. Without it these sources would not exercise the realm's eval that direct calls are
    // matched against.
    install_eval();
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// A sloppy direct eval declares its var and function declarations in the
// calling function; a clash with the caller's lexical bindings is an error.
TEST_F(compiler_test, sloppy_direct_eval_declares_in_the_caller) {
  // In "undefined6undefined", y exists but has no value after the eval, then takes 6, and the
  // global y was never made. A bare var leaves existing values alone, so 1 + 3 gives 4. Inside
  // with, the initialiser writes to the object's p, while the variable declared in the function
  // stays undefined, hence "2 undefined".
  const program_case cases[] = {
      {"a var outlives the eval", "function f() { eval('var y = 3'); return y; } print(f());", "3\n"},
      {"a function declaration", "function f() { eval('function g() { return 4 }'); return g(); } print(f());",
       "4\n"},
      {"not a global", "function f() { eval('var y = 3'); return y; } f(); print(typeof y);", "undefined\n"},
      {"assignments after the eval", "function f() { eval('var y'); var a = typeof y; y = 6; return a + y; } "
       "print(f() + typeof y);", "undefined6undefined\n"},
      {"seen by an inner function", "function f() { eval('var y = 5'); return (function () { return y; })(); } "
       "print(f());", "5\n"},
      {"an existing local takes the value",
       "function f() { var x = 1; eval('var x = 2'); return x; } print(f());", "2\n"},
      {"an existing argument takes the function",
       "function f(h) { eval('function h() { return 9 }'); return h(); } print(f(0));", "9\n"},
      {"a bare var keeps the value", "function f() { var x = 1; eval('var x'); eval('var y = 3'); eval('var y'); "
       "return x + y; } print(f());", "4\n"},
      {"nested eval", "function f() { eval(\"eval('var z = 8')\"); return z; } print(f());", "8\n"},
      {"inside an arrow", "function f() { return (() => { eval('var y = 1'); return y; })(); } print(f());",
       "1\n"},
      {"unknown names stay global", "var g = 2; function f() { eval(''); return g + typeof nothere; } print(f());",
       "2undefined\n"},
      {"top level declares globals", "eval('var gz = 1; function gf() { return 2 }'); print(gz + gf());", "3\n"},
      {"redeclaring a let", "function f() { let y = 1; try { eval('var y = 2'); } catch (e) { return e.message; } "
       "return 'no error'; } print(f());", "redeclaration of 'y'\n"},
      {"redeclaring a block const", "function f() { { const c = 1; try { eval('function c() {}'); } "
       "catch (e) { return e.message; } } return 'no error'; } print(f());", "redeclaration of 'c'\n"},
      {"eval in a parameter default declares for later parameters",
       "function f(a = eval('var q = 1'), b = q) { return b; } print(f());", "1\n"},
      {"inside with, the object first", "function f(o) { with (o) { eval('var p = 2'); } return o.p + ' ' + typeof p; } "
       "print(f({p: 1}));", "2 undefined\n"},
      {"a let of an outer function is no clash", "function o() { let y = 1; return function () { eval('var y = 2'); "
       "return y; }; } print(o()());", "2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several rows test that a name did not become global. A y left over from another row's
    // top-level code would make typeof y report the wrong thing.
    reset_context();
    install_eval();
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// arguments, new.target and super inside a direct eval follow the caller.
TEST_F(compiler_test, direct_eval_takes_the_callers_permissions) {
  // What the evaluated text may use is decided by the function around the call. An arrow has no
  // arguments of its own, so eval inside it sees those of the enclosing function, and f(4) gives
  // 4. A super() run through eval must initialise this for the real constructor, or new B().a
  // could not be 3.
  const program_case cases[] = {
      {"arguments", "function f(a, b) { return eval('arguments.length + arguments[1]'); } print(f(1, 5));", "7\n"},
      {"arguments from an arrow", "function f(a) { return (() => eval('arguments[0]'))(); } print(f(4));", "4\n"},
      {"new.target in a function",
       "function F() { this.t = eval('new.target') === F; } print(new F().t + ' ' + eval('typeof F'));",
       "true function\n"},
      {"new.target undefined in a plain call", "function f() { return eval('new.target'); } print(f());",
       "undefined\n"},
      {"new.target at top level", "try { eval('new.target'); print('no error'); } catch (e) { print(e.message); }",
       "new.target only allowed within functions\n"},
      {"super property in a method",
       "class A { m() { return 1; } } class B extends A { constructor() { super(); } m() { return eval('super.m()') + 1; } } print(new B().m());",
       "2\n"},
      {"super call in a derived constructor",
       "class A { constructor() { this.a = 3; } } class B extends A { constructor() { eval('super()'); } } "
       "print(new B().a);", "3\n"},
      {"super in a plain function", "function f() { try { eval('super.x'); return 'no error'; } "
       "catch (e) { return e.message; } } print(f());", "'super' is only valid in a method\n"},
  };
  // The rows that expect a refusal catch the SyntaxError inside the script, which shows that it is
  // raised when eval is called and not when the surrounding program is compiled.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_context();
    install_eval();
    EXPECT_EQ(run(c.source), c.expected);
  }
}

// The parser recurses for nested parentheses, so 20000 levels use up its stack allowance. The
// source is balanced and otherwise valid, so the stack overflow error is the only reason for it to
// fail, and it must arrive as an exception the host can handle.
TEST_F(compiler_test, deep_nesting_raises_instead_of_crashing) {
  std::string source(20000, '(');
  source += "1";
  source += std::string(20000, ')');
  const std::string r = compile(source);
  EXPECT_EQ(r, "InternalError: stack overflow");
  // These brackets are never closed, so the source is wrong in any case. Any error is accepted;
  // the point is that the parser returns at all.
  std::string arrays(20000, '[');
  EXPECT_NE(compile(arrays), "ok");
}

// Builds "f(0,0,...,0)" with 65535 arguments; the first turn adds "0" without a comma. A call of
// that size must be refused during compilation with its own message rather than be encoded with a
// count that doesn't fit.
TEST_F(compiler_test, call_argument_limit) {
  std::string source = "f(";
  for (int i = 0; i < 65535; i++) source += i ? ",0" : "0";
  source += ")";
  EXPECT_EQ(compile(source), "SyntaxError: Too many call arguments");
}

// Integers take the smallest form that holds them. -5 fits in 8 bits and is folded into one push
// without a separate negation, 300 exceeds 127 and takes 16 bits, and 70000 exceeds 32767 and
// takes 32. On failure the full listing is printed.
TEST_F(compiler_test, short_forms_and_peepholes) {
  const std::string d = disassembly("var x = -5; x = 300; x = 70000; if (true) { x = 1 } else { x = 2 }");
  EXPECT_NE(d.find("push_int8 -5"), std::string::npos) << d;
  EXPECT_NE(d.find("push_int16 300"), std::string::npos) << d;
  EXPECT_NE(d.find("push_int32 70000"), std::string::npos) << d;
}

// The strings are plain substrings of the listing. "jump" in the absent list therefore also rules
// out jump_if_true, while "increment\n", with its newline, rules out the bare instruction but lets
// increment_local through. Keep this in mind when renaming or adding an opcode.
struct peephole_case {
  const char* source;  // defines f; the value of the last expression is checked
  const char* value;
  std::vector<const char*> present;  // in f's disassembly
  std::vector<const char*> absent;
};

// The section of a dump that belongs to function f.
std::string function_f(const std::string& dump) {
  // The top-level code is dumped before f and contains instructions of its own, which would upset
  // the absent checks, so only f's part is kept. It runs to the next header or to the end of the
  // dump. Text without an f, such as an error message, is returned whole.
  const size_t start = dump.find("function f (");
  if (start == std::string::npos) return dump;
  const size_t end = dump.find("\nfunction ", start + 1);
  return dump.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Each rewrite of the final pass: what f compiles to, and that it still
// computes the same result.
TEST_F(compiler_test, peephole_rewrites) {
  // Values are chosen so that a wrong branch shows. f(0, '', 3) gives 3 for the || chain and 0 for
  // both others, hence "300". The listing for that row names code offsets: the test at 3 jumps
  // straight to 12, the end of its chain, instead of to the next test. Changing an instruction's
  // size moves these numbers.
  const peephole_case cases[] = {
      {"function f() { var x = 0; if (true) x = 1; else x = 2; return x } f()", "1", {}, {"jump_if", "push_small_2"}},
      {"function f() { var n = 0; while (false) n = 9; if (0) n = 8; if (null) n = 7; return n } f()",
       "0",
       {},
       {"jump", "push_small_7", "push_int8"}},
      {"function f() { var n = 4; if (1) n = 5; return n } f()", "5", {}, {"jump_if"}},
      {"function g(a) { return a * 2 } function f(x) { return g(x) } f(4)", "8", {"tail_call_function"}, {}},
      {"var o = { m() { return 3 } }; function f() { return o.m() } f()", "3", {"tail_call_with_this"}, {}},
      {"function f(x) { return (typeof x == 'function') + ',' + (typeof x === 'undefined') + ',' +"
       " (typeof x === 'string') } f(f)",
       "true,false,false",
       {"typeof_equals_function", "typeof_equals_undefined", "type_of"},
       {}},
      {"function f(x) { if (typeof x !== 'undefined') return 1; return 2 } '' + f(3) + f()",
       "12",
       {"typeof_equals_undefined", "jump_if_true"},
       {"type_of", "strict_not_equal"}},
      {"function f() { var i = 0; var z = 1; i++; z = 2; ++i; z = 3; i--; z = 4; --i; z = 5; i++; return i + z } f()",
       "6",
       {"increment_local", "decrement_local"},
       {"post_increment", "post_decrement", "increment\n", "decrement\n"}},
      {"function f() { var s = 'a'; s += 'b'; var n = 1; n += 40; var k = 1; n += k; return s + n } f()",
       "ab42",
       {"add_to_local"},
       {"dup_top"}},
      {"function f(a) { var x; x = a; return x } f(7)", "7", {"set_local"}, {"dup_top"}},
      {"function f(a) { a = a + 1; return a } f(1)", "2", {"set_argument_0"}, {"put_argument"}},
      {"function f(x) { return (x === void 0) + ',' + (x === null) } f(null)",
       "false,true",
       {"test_undefined", "test_null"},
       {"strict_equal"}},
      {"function f(x) { if (x !== null) return 1; return 2 } '' + f(0) + f(null)",
       "12",
       {"test_null", "jump_if_true"},
       {"strict_not_equal"}},
      {"function f(o) { o = { a: 1, b: 1 }; o.a++; o['b']--; o.c = 5; return o.a + o.b + o.c } f()",
       "7",
       {},
       {"post_increment", "post_decrement", "insert_top_2", "swap_under_top", "permute_4"}},
      {"function f(x) { if (x) { x = 1 } else { x = 2 } } f(1)", "undefined", {"return_undefined"}, {"jump\n", "jump_short"}},
      {"function f() { 5; 'a'; return void 0 } f()", "undefined", {"return_undefined"}, {"push_small_5", "pop"}},
      {"function f() { var x = -5; var y = -0; return x + ',' + (1 / y) } f()",
       "-5,-Infinity",
       {"push_int8 -5", "negate"},
       {}},
      {"function f(a, b, c) { return '' + (a || b || c) + (a && b && c) + (a ?? b ?? c) } f(0, '', 3)",
       "300",
       {"3  jump_if_true_short ->12", "15  jump_if_false_short ->24"},
       {}},
      {"function f(o, k) { o = {}; k = 'z'; o[k] = 4; o[5] = 6; return o.z + o[5] } f()",
       "10",
       {"put_element"},
       {"insert_top_3", "to_property_key"}},
      {"function f(x) { var n = 0; while (n < 3) { n++; if (x) continue } return n } '' + f(1) + f(0)",
       "33",
       {"get_argument_0\n    7  pop"},
       {"jump_if_false"}},
      {"function f(x) { var n = 0; for (var i = 0; i < 5; i++) { if (i == 2) continue; n += i } return n } f()",
       "8",
       {"jump_if_true", "increment_local"},
       {}},
  };
  for (const peephole_case& c : cases) {
    SCOPED_TRACE(c.source);
    // The result is checked as well as the instructions, since a rewrite can produce the expected
    // opcodes and still compute something else. The context isn't reset: the sources use only var
    // and function declarations, which may be repeated.
    EXPECT_EQ(value_of(c.source), c.value);
    // The source is compiled a second time without running. Searching f's section alone keeps
    // instructions of the calling code and of helper functions out of the comparison.
    const std::string d = function_f(disassembly(c.source));
    for (const char* p : c.present) EXPECT_NE(d.find(p), std::string::npos) << p << "\n" << d;
    for (const char* a : c.absent) EXPECT_EQ(d.find(a), std::string::npos) << a << "\n" << d;
  }
  // A plain jump over a few hundred bytes takes the 16-bit form.
  std::string source = "function f(x) { var n = 0; if (x) { n = 1 } else { ";
  // Adds 100 assignments to the else branch, which the true branch must jump over. The distance is
  // then too long for an 8-bit offset. The sum of 1 to 100 is 5050, so f(0) returns 5050 + 0, and
  // f(1) takes the short branch and returns 1 + 1.
  for (int i = 1; i <= 100; i++) source += "n = n + " + std::to_string(i) + "; ";
  source += "} return n + x } '' + f(1) + ',' + f(0)";
  EXPECT_EQ(value_of(source), "2,5050");
  // The 16-bit jump is looked for in f's own section. A size that was chosen too small would also
  // show in the values above, because the jump would land in the wrong place.
  EXPECT_NE(function_f(disassembly(source)).find("jump_medium"), std::string::npos);
}

// Disassembly goldens: tests/jsengine/compiler/compiler_golden/<name>.js and .txt.
// Set VORLIX_UPDATE_GOLDEN=1 to rewrite the expectations.
TEST_F(compiler_test, disassembly_goldens) {
  const std::string folder = std::string(VORLIX_SOURCE_DIR) + "/tests/jsengine/compiler/compiler_golden/";
  // Only the presence of the variable counts, whatever its value, so setting it to 0 also turns
  // updating on.
  const bool update = std::getenv("VORLIX_UPDATE_GOLDEN") != nullptr;
  for (const char* name : {"loop", "closure", "class", "destructuring", "try_finally"}) {
    SCOPED_TRACE(name);
    std::ifstream in(folder + name + ".js");
    // A missing source ends the test here, in both modes, before an empty program could be
    // compiled and written out as a new expectation.
    ASSERT_TRUE(in) << folder + name + ".js";
    std::stringstream source;
    source << in.rdbuf();
    const std::string got = disassembly(source.str());
    // In update mode nothing is compared, so the run says nothing about correctness. Read the
    // changed .txt files, then run the test again without the variable.
    if (update) {
      std::ofstream(folder + name + ".txt") << got;
      continue;
    }
    // Opening this file isn't checked separately. A missing expectation reads as an empty string,
    // and since a listing begins with a function header, the comparison below then fails.
    std::ifstream expected_file(folder + name + ".txt");
    std::stringstream expected;
    expected << expected_file.rdbuf();
    EXPECT_EQ(got, expected.str());
  }
}

}  // namespace

// Compiled code owns the atoms its operands name: compiling and dropping
// many scripts leaves the atom table as it was, whether the compile succeeds
// or fails after an update expression kept a property name twice.
TEST_F(compiler_test, compiled_code_releases_its_atoms) {
  // The first form compiles; the others end in "x y" or "(x y)", which is a syntax error placed
  // after the property name has been used. This covers the path where half-built code is thrown
  // away and must give back the names its instructions hold.
  for (const char* form : {"o.p%d = 1;", "o.p%d++; x y", "o.p%d += 1; x y", "o.p%d ||= (x y)",
                           "class C { #p%d = 1; m() { this.#p%d += 1; } } x y"}) {
    SCOPED_TRACE(form);
    (void)compile("var o = {};");
    // Read after one compile, so that anything a first compile sets up for good in the runtime is
    // already counted. It is read again for each form, so one form can't hide or inherit another's
    // difference.
    const int before = rt->atom_count;
    // Every turn uses a new name, p0 to p999. Had the name been the same each time, a leaked
    // reference would add at most one entry to the table; with distinct names it adds up to a
    // thousand.
    for (int i = 0; i < 1000; i++) {
      char source[128];
      // The number is passed twice because the class form has two places for it. The forms with a
      // single place ignore the extra argument, as printf formats allow.
      snprintf(source, sizeof source, form, i, i);
      (void)compile(source);
    }
    EXPECT_EQ(rt->atom_count, before);
  }
}

// Smallest reproducers of faults found by the conformance suite and the
// fuzzer. `list(a)` is a hand-made iterable over the array-like `a`.
const char* const iterable_helpers =
    "function list(a) { var i = 0; var it = { next(v) { if (v !== void 0) print('sent', v);"
    " return i < a.length ? { value: a[i++], done: false } : { value: 'end', done: true }; },"
    " return(v) { print('closed'); return { value: v, done: true }; } };"
    " it[symIterator] = function () { return this; }; return it; }\n";

// The helper's prints show how an iterator is driven. In the first row next() sends nothing,
// next('x') prints "sent x" and yields 2, and next('y') finishes the list, so yield* returns
// 'end'. "closed" appears when iteration stops early: a pattern taking two of three items closes
// the list, and does so before the body prints 3, while a loop that runs to the end doesn't.
const program_case fault_programs[] = {
    {"yield* over an iterable", "function* g() { var r = yield* list([1, 2]); print('r', r); return 3; }"
     "var it = g(); var a = it.next(); print(a.value, a.done); a = it.next('x'); print(a.value, a.done);"
     "a = it.next('y'); print(a.value, a.done);",
     "1 false\nsent x\n2 false\nsent y\nr end\n3 true\n"},
    {"yield* forwards return", "function* g() { yield* list([1, 2]); print('not here'); }"
     "var it = g(); it.next(); var a = it.return(5); print(a.value, a.done);",
     "closed\n5 true\n"},
    {"for await over a sync iterable", "async function f() { for await (var x of list([1, 2])) print(x); print('done'); }"
     "f();",
     "1\n2\ndone\n"},
    {"for await closes on break", "async function f() { for await (var x of list([1, 2])) { print(x); break; } }"
     "f();",
     "1\nclosed\n"},
    {"await and yield just past a nested function",
     "async function f() { function g() {} await null; print('awaited'); } f();"
     "function* h() { function k() {} yield 1; } print(h().next().value);"
     "function n() { var a = async () => 1\n var await = 2; return await; } print(n());",
     "1\n2\nawaited\n"},
    {"object pattern declarations in for heads",
     "for (const {a} of list([{a: 1}, {a: 2}])) print(a); for (var {b} in {xy: 1}) print(typeof b);"
     "for (let [x, y] of list([list([1, 2, 3])])) print(x + y);",
     "1\n2\nundefined\nclosed\n3\n"},
    {"line breaks and comments in arrow parameters",
     "var f = (a,\n b) => a + b; var g = (a /* c\n */, b) => a * b; print(f(1, 2), g(2, 3));", "3 6\n"},
    {"sloppy block functions",
     "if (1) { function f() { return 'f'; } } print(f());"
     "print(typeof k); { function k() {} } print(typeof k);"
     "let m = 1; { function m() {} } print(m);"
     "function n() { let q = 2; { function q() {} } return q; } print(n());"
     "{ function r() { return 1; } } { function r() { return 2; } } print(r());"
     "switch (1) { case 1: function s() { return 's'; } } print(s());",
     "f\nundefined\nfunction\n1\n2\n2\ns\n"},
    {"var arguments keeps the arguments object",
     "function f() { var arguments; return typeof arguments; } print(f());"
     "function g(a) { var arguments; return arguments.length; } print(g(1, 2));"
     "function h() { function arguments() {} return typeof arguments; } print(h());"
     "function i(arguments) { var arguments; return arguments; } print(i(7));"
     "function j() { { function arguments() {} } return typeof arguments; } print(j());",
     "object\n2\nfunction\n7\nobject\n"},
    {"a parenthesised chain keeps this for the call",
     "var a = { b: { c: function () { return this === a.b; } } }; var n = null;"
     "print((a?.b.c)(), (a.b?.c)(), ((a?.b.c))(), (a?.['b']).c(), (a?.b.c)`x`, (n?.b.c), (0, a.b.c)());",
     "true true true true true undefined false\n"},
    {"member targets in patterns",
     "var o = {}; [{}.x, o.a, [o][0].b] = list([1, 2, 3]); ({ p: o.c, q: {}.y, ...o.r } = { p: 4, s: 5 });"
     "print(o.a, o.b, o.c, o.r.s);",
     "closed\n2 3 4 5\n"},
    {"eval and arguments as member names in strict code",
     "class C { get eval() { return 1; } arguments() { return 2; } static eval() { return 3; } }"
     "var o = { eval() { 'use strict'; return 4; } }; print(new C().eval, new C().arguments(), C.eval(), o.eval());",
     "1 2 3 4\n"},
    {"class name bound before static initialisers",
     "class C { static a = 1; static b = C.a + 1; static { print(C.b); } } var D = class E { static n = E.a; };",
     "2\n"},
    {"array length past 2^31",
     "var a = []; a[2147483648] = 1; var b = [1, 2]; b[4294967294] = 3; b[4294967295] = 4; print(a.length, b.length, b[0]);",
     "2147483649 4294967295 1\n"},
    {"appends in place never change another holder",
     "var q = 'abc'; var r = q; q += 'd'; var n = 'n'; n += 'm'; var keep = n; n += 'o';"
     "function i() { var s = 'p'; var o = {}; s += 'q'; o.v = s; s += 'r'; s = s + 't'; return o.v + s; }"
     "function h() { const c = 'ab'; try { c += 'x'; } catch (e) { return c; } }"
     "print(q, r, keep, n, i(), h());",
     "abcd abc nm nmo pqpqrt ab\n"},
    {"append chains, templates and captured appends keep their meaning",
     "function c() { var s = 'ab', t, n = 1, o = { toString() { return 'o'; } }, l = [s, 'z'];"
     "  s = s + ',' + s; t = s; s = s + 1 + 2.5 + true + null; n = n + 1 + 2;"
     "  var u = 'u'; u = u + o + l[1]; var v = 'v'; v = v + l[5] + l[1];"
     "  return [s, t, n, u, v].join(' '); }"
     "function tm() { var s = 'x', o = { toString() { return 'O'; } };"
     "  s = `${s}${1}-${s}`; s = `${s}${o}`; try { s = `${s}${Symbol()}`; } catch (e) { s += '!'; } return s; }"
     "function cl() { var s = 'k'; function add(x) { s += x + '|'; s = s + x + '.'; } add('a'); var keep = s; add('b');"
     "  return keep + ' ' + s; }"
     "var g = 'g', h = g; g = g + 1 + 'x'; var real = String.prototype.concat;"
     "String.prototype.concat = function () { return 'replaced'; }; var w = 'w'; w = `${w}${1}`;"
     "String.prototype.concat = real;"
     "print(c()); print(tm(), cl(), g, h, w);",
     "ab,ab12.5truenull ab,ab 4 uoz vundefinedz\nx1-xO! ka|a. ka|a.b|b. g1x g replaced\n"},
    {"eval of super in an arrow in a method",
     "var o = { x: 5 }; var p = { __proto__: o, m() { return (() => eval('super.x'))(); } }; print(p.m());",
     "5\n"},
    {"eval of arguments where the caller has none",
     "var arguments = 7; print(eval('arguments'), (() => eval('arguments'))());",
     "7 7\n"},
    {"arguments refused in field initialisers, through eval and arrows too",
     "function t(src) { try { return String(eval(src)); } catch (e) { return e.name; } }"
     "print(t('class C { x = eval(\\'arguments\\'); } new C()'), t('class C { x = () => eval(\\'arguments\\'); } new C().x()'),"
     "  t('class C { x = () => arguments; }'), t('class C { static x = eval(\\'eval(\\\\\\'arguments\\\\\\')\\'); }'),"
     "  t('class C { x = eval(\\'(function () { return arguments.length; })(1, 2)\\'); } new C().x'),"
     "  (function () { return (() => eval('arguments.length'))(); })(1, 2, 3));",
     "SyntaxError SyntaxError SyntaxError SyntaxError 2 3\n"},
    {"block functions give way to a later enclosing lexical name; if clauses take sloppy functions",
     "{ function f() { return 1; } } let f = 2;"
     "function g() { { function h() {} } { { function h() {} } const h = 3; } let k = 0; { { function k() {} } } return typeof h + k; }"
     "if (1) function a() { return 5; } if (0); else function b() { return 6; }"
     "function t(src) { try { eval(src); return 'ok'; } catch (e) { return e.name; } }"
     "print(f, g(), a(), b(), t('if (1) function* c() {}'), t('\"use strict\"; if (1) function d() {}'),"
     "  t('while (0) function e() {}'), t('if (1) async function m() {}'));",
     "2 function0 5 6 SyntaxError SyntaxError SyntaxError SyntaxError\n"},
    {"for (async of is refused; async of => is an arrow",
     "function t(src) { try { eval(src); return 'ok'; } catch (e) { return e.name; } }"
     "var async, r = []; for (\\u0061sync of [8]) r.push(async); for ((async) of [7]) r.push(async);"
     "for (async of => {}; !r.length;); var f = async of => 1;"
     "print(t('for (async of [1]);'), r, typeof f, t('for (async.x of [1]);'));",
     "SyntaxError 8,7 function ok\n"},
    {"pattern defaults name anonymous functions after plain targets",
     "var [a = function () {}, b = (function () {}), c = class {}] = []; var { f = () => 1, g: h = function* () {} } = {};"
     "var x, y; [x = () => 0] = []; ({ y = class {} } = {}); var o = {}; [o.k = function () {}] = [];"
     "function p([m = function () {}]) { return m.name; } print(a.name, b.name, c.name, f.name, h.name, x.name, y.name, p([]), o.k.name === '');",
     "a b c f h x y m true\n"},
    {"strict global appends", "'use strict'; var s = 'a'; var t = s; s += 'b'; s += 'c'; print(s, t);",
     "abc a\n"},
    {"continue to a label of a label", "var i = 0; a: b: while (1) { if (i++) break; continue a; } print(i);",
     "2\n"},
    {"legacy octal then a member access", "print(01.a, 09.5, 010, 0777);", "undefined 9.5 8 511\n"},
    {"closures in defaults share the parameter bindings",
     "function f(a, g = () => a) { a = 2; return g(); }"
     "function h(a, g = () => a) { var a; a = 2; return g() + ':' + a; }"
     "function k({ x }, g = () => x) { x = 4; return g(); }"
     "function m(a, g = () => { a = 9; }) { g(); return a; }"
     "print(f(1), h(1), k({ x: 1 }), m(1));",
     "2 1:2 4 9\n"},
};

// The evaluation is written out here instead of using run, because several programs go on in jobs
// after the script has returned. Their output must be collected before anything is compared.
TEST_F(compiler_test, fault_reproducers) {
  for (const auto& p : fault_programs) {
    SCOPED_TRACE(p.name);
    reset_context();
    // Both installs write to the global object, so they come after the reset. The symbols must be
    // there before the program starts, since list() uses symIterator as soon as it is called.
    install_iterator_symbols();
    install_eval();
    output.clear();
    const std::string source = std::string(iterable_helpers) + p.source;
    script_value r = eval_code(ctx, source.c_str(), source.size(), "test.js", 0, 1);
    std::string result;
    if (value_is_exception(r)) {
      result = error_text();
    } else {
      release_value(ctx, r);
      JSContext* job_ctx;
      // Async functions resume from the job queue, one step per job, and a job may queue another,
      // so this goes on until the status is 0. A negative status is a job that threw; its error is
      // added to the result and the loop continues. In the await row "1" and "2" are printed by
      // the script itself, and "awaited" only from here.
      for (int status; (status = run_pending_job(rt, &job_ctx)) != 0;) {
        if (status < 0) result += error_text();
      }
    }
    // Output is read after the queue is empty, so it includes what the jobs printed. Errors follow
    // all printed text, wherever they happened, and a row that expects none fails if one turns up.
    EXPECT_EQ(output + result, p.expected);
  }
}

namespace {

// Compiling under every memory limit up to what the program needs: each
// attempt ends in a function or an exception, with nothing read past the
// end of a code buffer that stopped growing.
TEST_F(compiler_test, compiling_under_a_memory_limit) {
  // Forty functions with distinct parameter uses, locals and properties make the compiler grow its
  // code buffers, constants and name tables many times, so a limit can strike at many different
  // points.
  std::string source;
  for (int i = 0; i < 40; i++) {
    source += "function f" + std::to_string(i) + "(a, b) { var long_name_" + std::to_string(i) +
              " = a.property_" + std::to_string(i) + " + b; return [long_name_" + std::to_string(i) +
              ", 'text'] }\n";
  }
  bool compiled = false;
  // The headroom rises by 997 bytes until a compile succeeds, at most 402 attempts. Early limits
  // fail almost at once and later ones fail deeper in the compiler, so each part of it meets a
  // refused allocation.
  for (uint64_t headroom = 0; headroom < 400000 && !compiled; headroom += 997) {
    SCOPED_TRACE(headroom);
    // The limit is counted from what the runtime holds at this moment, so a headroom of 0 leaves
    // no room for growth. Reading the count afresh for each attempt keeps the headroom meaningful.
    set_memory_limit(rt, rt->allocation.byte_count + headroom);
    const script_value f = eval_code(ctx, source.c_str(), source.size(), "limit.js", 0x20, 1);
    // Lifted before the result is looked at, so that taking the exception, releasing values and
    // the test's own next steps aren't themselves refused memory.
    set_memory_limit(rt, no_memory_limit);
    if (value_is_exception(f)) {
      // The exception is owned once taken. Left on the context, it would stay pending into the
      // next attempt and be counted in the memory that attempt starts from.
      release_value(ctx, take_exception(ctx));
    } else {
      compiled = true;
      release_value(ctx, f);
    }
  }
  // Guards the range itself. If no attempt succeeded, the loop stopped at its bound and the limits
  // just below what the program needs were never tried; a longer source may call for a higher
  // bound.
  EXPECT_TRUE(compiled);
}

}  // namespace

namespace {

// Postfix chains (calls on members, elements and private names, tagged
// templates, optional chains, increments) compiled under every memory limit:
// each attempt fails with "out of memory" (not a syntax error about a half
// written instruction), writes no label it could not make, and leaks nothing.
TEST_F(compiler_test, postfix_chains_under_a_memory_limit) {
  // The class comes first and adds private names to the mix. Nothing is run, so the many
  // undeclared names that follow don't matter.
  std::string source = "class K { #p = 1; m(o) { return this.#p + o.#p } }\n";
  for (int i = 0; i < 30; i++) {
    const std::string n = std::to_string(i);
    // For i = 0 this gives a chain "o.a0.b(1)[k0](2)?.c0(3)", a tagged template, "o.q0++",
    // "o[q0]--", a direct eval, a call of the parenthesised member o.p0, and a call result used as
    // a template tag. Each of them makes the compiler look back at the instruction it has just
    // written, which is where a refused write matters.
    source += "var v" + n + " = o.a" + n + ".b(1)[k" + n + "](2)?.c" + n + "(3); t" + n + "`x${v" + n +
              "}`; o.q" + n + "++; o[q" + n + "]--; eval('x" + n + "'); (o.p" + n + ")(); f" + n + "(v" + n + ")`y`;\n";
  }
  bool compiled = false;
  // A step of 37 bytes is much finer than in the test above, up to 16217 attempts, so that the
  // limit can fall on small single allocations and not just on the large buffer growths.
  for (uint64_t headroom = 0; headroom < 600000 && !compiled; headroom += 37) {
    SCOPED_TRACE(headroom);
    set_memory_limit(rt, rt->allocation.byte_count + headroom);
    const script_value f = eval_code(ctx, source.c_str(), source.size(), "postfix.js", 0x20, 1);
    set_memory_limit(rt, no_memory_limit);
    if (value_is_exception(f)) {
      // The exact text matters. If the compiler went on after a failed write and misread its own
      // unfinished code, it would report a syntax error about a valid source, and a check for any
      // exception at all would let that pass.
      EXPECT_EQ(take_exception_text(), "out of memory");
    } else {
      compiled = true;
      release_value(ctx, f);
    }
  }
  // As above, a success shows that the limits tried reached all the way up to what the source
  // needs.
  EXPECT_TRUE(compiled);
}

}  // namespace
