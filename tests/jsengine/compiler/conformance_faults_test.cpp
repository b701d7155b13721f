// Scripts where the engine once accepted what the language refuses, refused
// what it accepts, or ran parts in the wrong order. Each row is a script and
// its completion value, or "Name: message" of what it threw.
#include <iterator>
#include <string>

#include "jsengine/runtime/job.h"
#include "tests/jsengine/engine_fixture.h"

namespace {

// Each row is one self-contained script check. A test hands a table of rows to run_cases, which
// puts an optional prelude before the row's script, runs the joined text in a new context and
// compares the resulting text with what the row expects. The realm test keeps its own small table
// and loop, because its rows need a global that a new context would not have. The promise test
// uses no rows, since its answer exists only after the pending jobs have run.
struct fault_case {
  // Used only as the trace label of a failure, so it may be reworded freely without changing what
  // is tested.
  const char* name;
  const char* source;
  // Must match the whole result exactly. A row that lets its error escape therefore also pins the
  // engine's message wording, while a row that catches it and ends in `e.name` pins only the error
  // type.
  const char* expected;
};

// An iterable that records its calls into `log`.
const char* const logging_iterable =
    "var log = [];"
    "function iterable(values) { var i = 0; return { [Symbol.iterator]() { return {"
    "  next() { log.push('next'); return i < values.length ? { value: values[i++], done: false } : { done: true }; },"
    "  return() { log.push('return'); return {}; } }; } }; }"
    "function boom() { log.push('boom'); throw new Error('boom'); }\n";

// Refused scripts stand beside close relatives that must still be accepted, so tightening a rule
// too far fails here as well. In the accepted `**` row, deleting a missing property gives true,
// and true ** 2 is 1. In the accepted pattern row the three assignments set a, b and c in turn,
// giving 1,2,3.
const fault_case early_errors[] = {
    {"strict shorthand target eval", "'use strict'; ({eval} = {});", "SyntaxError: invalid destructuring target"},
    {"strict shorthand target arguments", "'use strict'; ({arguments} = {});",
     "SyntaxError: invalid destructuring target"},
    {"BigInt literal with a fraction", "1.5n", "SyntaxError: invalid number literal"},
    {"BigInt literal with an exponent", "1e3n", "SyntaxError: invalid number literal"},
    {"BigInt literal with a legacy zero", "08n", "SyntaxError: invalid number literal"},
    {"BigInt literals that stay", "typeof 0x1Fn + typeof 0n + typeof 12n", "bigintbigintbigint"},
    {"yield names no function expression in strict code", "'use strict'; (function yield() {})",
     "SyntaxError: 'yield' is a reserved identifier"},
    {"nor inside a class's generator method", "class A { *g() { (function yield() {}); } }",
     "SyntaxError: 'yield' is a reserved identifier"},
    {"sloppy code may", "typeof (function yield() {})", "function"},
    {"delete as the base of **", "delete x ** 2",
     "SyntaxError: unparenthesized unary expression can't appear on the left-hand side of '**'"},
    {"parenthesised delete as the base of **", "(delete globalThis.nothing) ** 2", "1"},
    // A literal followed by `=` is a pattern only as a whole assignment's target.
    {"pattern as the operand of #name in", "class C { #f; m() { return #f in {} = 0; } }",
     "SyntaxError: invalid assignment left-hand side"},
    {"pattern as a binary operand", "var a; 1 + [a] = [1]", "SyntaxError: invalid assignment left-hand side"},
    {"pattern after a unary operator", "var a; ![a] = [1]", "SyntaxError: invalid assignment left-hand side"},
    {"patterns where an assignment starts",
     "var a, b, c, x; x = [a] = [1]; (({b} = {b: 2})); var y = [[c] = [3]]; [a, b, c].join()", "1,2,3"},
    // Class static blocks reserve await, arrow parameters in them included.
    {"await expression in a static block", "async function f() { class C { static { await 0; } } }",
     "SyntaxError: unexpected 'await' keyword"},
    {"await in an arrow's default in a static block", "class C { static { ((x = await) => 0); } }",
     "SyntaxError: unexpected 'await' keyword"},
    // Class code is strict from its name on; contextual words are written plainly.
    {"strict reserved words as class names",
     "var r = []; for (var n of ['static', 'yield', 'l\\\\u0065t', 'implements']) {"
     "  try { eval('(class ' + n + ' {})'); r.push('ok'); } catch (e) { r.push(e.name); } } r.join()",
     "SyntaxError,SyntaxError,SyntaxError,SyntaxError"},
    {"await stays a class name in scripts", "class await {} typeof await", "function"},
    {"escaped static is no modifier", "class C { st\\u0061tic m() {} }", "SyntaxError: expecting ';'"},
    {"escaped new.target", "function f() { return new.t\\u0061rget; }", "SyntaxError: expecting target"},
    {"private getter and setter of one name, one static",
     "class C { get #f() {} static set #f(v) {} }", "SyntaxError: private class field is already defined"},
    {"private accessor pairs of one placement",
     "class C { static get #f() { return 1; } static set #f(v) {} get #g() { return 2; } set #g(v) {}"
     "  static t() { return C.#f + new C().#g; } } C.t()",
     "3"},
    {"anonymous functions in private fields take the private name",
     "class C { #f = () => 1; static #g = function () {}; static t() { return [new C().#f.name, C.#g.name].join(); } }"
     "C.t()",
     "#f,#g"},
    {"await as a name inside a function in a static block",
     "var r; class C { static { r = (function () { var await = 4; return await; })(); } } r", "4"},
};

// A conversion that throws while text is being built ends the whole
// operation with its exception, never with the text built so far.
const fault_case failed_conversions[] = {
    {"String.raw substitution", "var bad = { toString() { throw new RangeError('no'); } };"
     "try { String.raw({ raw: ['a', 'b'] }, bad); } catch (e) { e.name }", "RangeError"},
    {"String.raw symbol substitution", "try { String.raw({ raw: ['a', 'b'] }, Symbol()); } catch (e) { e.name }",
     "TypeError"},
    {"String.raw raw element", "try { String.raw({ raw: { length: 1, 0: Symbol() } }); } catch (e) { e.name }",
     "TypeError"},
    {"join element", "try { [1, { toString() { throw new RangeError(); } }].join(); } catch (e) { e.name }",
     "RangeError"},
    {"text that converts", "String.raw({ raw: ['a', 'b', 'c'] }, 1, { toString() { return 'x'; } })", "a1bxc"},
};

// Writes of new elements go through the prototype chain when it has
// indexed properties, and the combinators' own records take no setter.
const fault_case prototype_setters[] = {
    {"push onto an array frozen by a prototype setter",
     "var a = []; Object.defineProperty(Array.prototype, '0', { set(v) { Object.freeze(a); }, configurable: true });"
     "var r; try { a.push(1); r = 'pushed'; } catch (e) { r = e.name; } delete Array.prototype[0]; r + ' ' + a.length",
     "TypeError 0"},
    {"push past a setter that records", "var log = [];"
     "Object.defineProperty(Array.prototype, '1', { set(v) { log.push(v); }, configurable: true });"
     "var a = [0]; a.push(5, 6); delete Array.prototype[1]; log.join() + ' ' + a.length + ' ' + a[2]",
     "5 3 6"},
    {"Promise.all and allSettled with an index setter on Array.prototype",
     "var calls = 0; Object.defineProperty(Array.prototype, '0', { set(v) { calls++; }, configurable: true });"
     "Promise.all([42]); Promise.allSettled([1, 2]); delete Array.prototype[0]; calls",
     "0"},
};

// Lexical declarations of eval code are uninitialised until they run.
const fault_case eval_lexicals[] = {
    {"typeof before let", "try { eval('typeof x; let x'); } catch (e) { e.name }", "ReferenceError"},
    {"read before const in strict eval", "try { eval('\"use strict\"; x; const x = 1'); } catch (e) { e.name }",
     "ReferenceError"},
    {"closure called before the declaration",
     "try { eval('(function () { return z; })(); let z = 1'); } catch (e) { e.name }", "ReferenceError"},
    {"indirect eval", "try { (0, eval)('w; let w = 1'); } catch (e) { e.name }", "ReferenceError"},
    {"read after the declaration", "eval('let y = 2; (function () { return y; })()')", "2"},
    {"a function declared in eval is ready at once", "eval('f(); function f() { return 3; }')", "3"},
};

// These rows need `log`, `iterable` and `boom` from logging_iterable. A trailing `return` in the
// log means the iterator was closed before it reported done: one element target takes one step and
// then closes it. A rest target over [1, 2] takes three steps, the third reporting done, so no
// `return` follows. In the defaults row the target is a member, not a plain name, so the
// function's name stays empty and '' + 4 gives "4".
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

// The template object is visible only to the tag function, so each check is made inside the tag
// and returned. The second row needs strict code: in sloppy code the write to `length` would be
// ignored silently, nothing would be caught and the tag would return undefined.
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
    {"break out of finally drops the try value",
     "String(eval('1; do { try { 2 } finally { break; } } while (false)'))", "undefined"},
    {"break out of finally keeps its own value", "eval('1; do { try { 2 } finally { 3; break; } } while (false)')",
     "3"},
    {"continue out of finally", "String(eval('1; do { try { 2 } catch (e) {} finally { continue; } } while (false)'))",
     "undefined"},
    {"empty block keeps the value", "eval('1; {}')", "1"},
    {"declaration keeps the value", "eval('1; var x = 2;')", "1"},
};

// `#name in obj` for every kind of private member, private names seen by
// direct eval in the class, and names a member list may or may not hold.
const fault_case private_names[] = {
    {"#name in obj for fields, methods, accessors and statics",
     "class C { #f = 1; #m() {} get #g() { return 1; } set #s(v) {} static #st = 1;"
     "  static t(o) { return [#f in o, #m in o, #g in o, #s in o, #st in o].join(); } }"
     "C.t(new C()) + ' ' + C.t({}) + ' ' + C.t(C)",
     "true,true,true,true,false false,false,false,false,false false,false,false,false,true"},
    {"#method in obj before the class made an instance",
     "class C { #m() {} get #g() { return 1; } static t(o) { return [#m in o, #g in o].join(); } }"
     "C.t({}) + ' ' + C.t(new C())",
     "false,false true,true"},
    {"#name in obj ignores the prototype chain",
     "class C { #f; static t(o) { return #f in o; } } C.t(Object.create(new C()))", "false"},
    {"#name in a primitive", "class C { #f; static t(o) { return #f in o; } } C.t(1)",
     "TypeError: the right operand of 'in' is not an object"},
    {"#name in binds like a relational operator",
     "class C { #f; static t(o) { return 1 < 2 && #f in o === true; } } C.t(new C())", "true"},
    {"#name in needs a declared name", "class C { t(o) { return #g in o; } }",
     "SyntaxError: undefined private field '#g'"},
    {"a parenthesised private name is no operand", "class C { #f; t(o) { return (#f) in o; } }",
     "SyntaxError: unexpected token in expression: '#f'"},
    {"direct eval reads, writes and tests the class's private names",
     "class C { #p = 5; set #q(v) { this.#p = v; } m() { eval('this.#q = 7'); return eval('this.#p + (#p in this)'); } }"
     "new C().m()",
     "8"},
    {"direct eval outside the class sees no private name", "class C { #p; } eval('this.#p')",
     "SyntaxError: undefined private field '#p'"},
    {"a field named get before a generator method",
     "class C { get\n *g() { yield 1; } } typeof C.prototype.g + ' ' + ('get' in new C())", "function true"},
    {"get * on one line stays an error", "class C { get *g() {} }", "SyntaxError: expecting ';'"},
};

// Direct eval in a parameter list may not declare `arguments` where the
// function has its own; arrow functions have none.
const fault_case eval_in_parameters[] = {
    {"var arguments", "function f(p = eval('var arguments')) {} try { f(); } catch (e) { e.name }", "SyntaxError"},
    {"function arguments", "function f(p = eval('function arguments() {}')) {} try { f(); } catch (e) { e.name }",
     "SyntaxError"},
    {"in a method", "var o = { m(p = eval('var arguments')) {} }; try { o.m(); } catch (e) { e.name }",
     "SyntaxError"},
    {"in an arrow function", "var f = (p = eval('var arguments = 1')) => 2; f()", "2"},
    {"in the body", "function f() { eval('var arguments = 3'); return arguments; } f()", "3"},
    {"let arguments", "function f(p = eval('let arguments = 4; arguments')) { return p; } f()", "4"},
};

// A destructuring parameter list is not simple: no name may repeat.
const fault_case duplicate_parameters[] = {
    {"array pattern in an arrow", "([a, a]) => 1", "SyntaxError: duplicate parameter names not allowed in this context"},
    {"object pattern", "function f({a, b: a}) {}", "SyntaxError: duplicate parameter names not allowed in this context"},
    {"plain name then a pattern", "(a, [a]) => 1",
     "SyntaxError: duplicate parameter names not allowed in this context"},
    {"two patterns with defaults", "function f([a] = [], {a}) {}",
     "SyntaxError: duplicate parameter names not allowed in this context"},
    {"a pattern then a plain name", "function f([a], a) {}",
     "SyntaxError: duplicate argument names not allowed in this context"},
    {"distinct names", "(([a, b], {c, d: [e]}, f = a) => a + b + c + e + f)([1, 2], {c: 3, d: [4]})", "11"},
    {"declarations and assignments may repeat", "var [x, x] = [1, 2]; [x, x] = [3, 4]; x", "4"},
};

// A function expression's own name is read-only: strict code that writes it
// throws TypeError, sloppy code's writes do nothing.
const fault_case function_name_writes[] = {
    {"strict assignment", "'use strict'; var f = function g() { g = 1; }; try { f(); } catch (e) { e.name }",
     "TypeError"},
    {"strict compound assignment", "var f = function g() { 'use strict'; g += 1; }; try { f(); } catch (e) { e.name }",
     "TypeError"},
    {"strict update", "'use strict'; var f = function g() { g++; }; try { f(); } catch (e) { e.name }",
     "TypeError"},
    {"strict destructuring target", "'use strict'; var f = function g() { [g] = [1]; }; try { f(); } catch (e) { e.name }",
     "TypeError"},
    {"strict for-of target", "'use strict'; var f = function g() { for (g of [1]); }; try { f(); } catch (e) { e.name }",
     "TypeError"},
    {"strict write from an arrow inside", "'use strict'; var f = function g() { (() => { g = 1; })(); }; try { f(); } catch (e) { e.name }",
     "TypeError"},
    {"the value is read before the throw",
     "'use strict'; var r = []; var f = function g() { g = (r.push('value'), 1); }; try { f(); } catch (e) { r.push(e.name); } r.join()",
     "value,TypeError"},
    {"sloppy writes leave the name", "var f = function g() { g = 1; [g] = [2]; g++; return typeof g; }; f()", "function"},
};

// Methods convert their arguments only when they get that far.
const fault_case argument_order[] = {
    {"reverse leaves two holes alone",
     "var log = []; var p = new Proxy({ length: 3, 1: 'm' }, { deleteProperty(t, k) { log.push(k); return delete t[k]; } });"
     "Array.prototype.reverse.call(p); log.join() + '|' + p[1]",
     "|m"},
    {"reverse moves a lone element",
     "var o = { length: 4, 0: 'a' }; Array.prototype.reverse.call(o); (0 in o) + ',' + o[3]", "false,a"},
    {"lastIndexOf of an empty array leaves the position alone",
     "var n = 0; var r = [].lastIndexOf(1, { valueOf() { n++; return 0; } }); r + ',' + n", "-1,0"},
    {"lastIndexOf converts the position otherwise",
     "var n = 0; var r = [1, 2, 1].lastIndexOf(1, { valueOf() { n++; return 1; } }); r + ',' + n", "0,1"},
};

// A base constructor returning an existing object lets a subclass install
// its private methods on it once; a second time is a TypeError.
const fault_case private_method_installs[] = {
    {"method installed twice",
     "class B { constructor(o) { return o; } } class C extends B { #m() {} }"
     "var o = {}; new C(o); try { new C(o); 'no error'; } catch (e) { e.name; }",
     "TypeError"},
    {"getter installed twice",
     "class B { constructor(o) { return o; } } class C extends B { get #p() { return 1; } static p(o) { return o.#p; } }"
     "var o = {}; new C(o); var r = C.p(o); try { new C(o); } catch (e) { r += e.name; } r",
     "1TypeError"},
    {"two classes on one object", "class B { constructor(o) { return o; } } class C extends B { #m() {} }"
     "class D extends B { #m() {} } var o = {}; new C(o); new D(o); 'ok'",
     "ok"},
};

// A parenthesised member chain called optionally keeps its object as this.
const fault_case optional_calls[] = {
    {"(a?.b)?.() keeps this", "var a = { b() { return this.v; }, v: 42 }; (a?.b)?.()", "42"},
    {"(a.b)?.() keeps this", "var a = { b() { return this.v; }, v: 42 }; (a.b)?.()", "42"},
    {"missing method", "var a = {}; String((a?.b)?.())", "undefined"},
    {"missing object", "var a = null; String((a?.b)?.())", "undefined"},
};

// `delete super[k]` throws ReferenceError without reading the property or
// converting the key.
const fault_case super_deletes[] = {
    {"no getter call",
     "class A { get x() { throw new Error('read'); } } class B extends A { m() { delete super.x; } }"
     "try { new B().m(); } catch (e) { e.name; }",
     "ReferenceError"},
    {"no key conversion, null base",
     "var log = []; class C { static m() { delete super[{ toString() { log.push('conv'); return 'x'; } }]; } }"
     "Object.setPrototypeOf(C, null); try { C.m(); } catch (e) { e.name + log.length; }",
     "ReferenceError0"},
};

// An anonymous class gets the empty name as an own property.
const fault_case class_names[] = {
    {"anonymous class expression",
     "var d = Object.getOwnPropertyDescriptor(class { constructor() {} }, 'name');"
     "JSON.stringify(d.value) + d.writable + d.enumerable + d.configurable",
     "\"\"falsefalsetrue"},
    {"named by its binding", "var c = class {}; c.name", "c"},
    {"a static name method wins", "typeof (class { static name() {} }).name", "function"},
};

// Sloppy block functions copied to the function's scope.
const fault_case block_function_copies[] = {
    {"a block function named arguments stays in its block",
     "(function () { { function arguments() {} } return String(arguments); })()", "[object Arguments]"},
    {"other names are copied out", "(function () { { function g() { return 2; } } return g(); })()", "2"},
};

// Object.prototype's prototype stays null.
const fault_case immutable_object_prototype[] = {
    {"setPrototypeOf throws",
     "try { Object.setPrototypeOf(Object.prototype, Object.create(null)); 'no error'; } catch (e) { e.name; }",
     "TypeError"},
    {"Reflect answers false", "Reflect.setPrototypeOf(Object.prototype, {}) + ',' + Object.getPrototypeOf(Object.prototype)",
     "false,null"},
    {"__proto__ write throws", "try { Object.prototype.__proto__ = {}; 'no error'; } catch (e) { e.name; }", "TypeError"},
    {"setting the same null stays allowed", "Object.setPrototypeOf(Object.prototype, null) === Object.prototype",
     "true"},
};

// A generator resumed by return() at a yield inside an expression leaves its
// blocks with the expression's temporaries dropped (these failed to compile:
// the finally block was reached at two stack heights).
const char* const return_at_yield =
    "var log = []; var obj = {};"
    "function resume(g) { var it = g(); it.next(); var r = it.return(45); return r.value + ' ' + log.join(); }\n";

// Each static block has its own variables; blocks and static fields run in
// order with the class as `this` and its home object for `super`.
const fault_case static_blocks[] = {
    {"a block's var is its own", "var t = 'outer', p; class C { static { var t = 'first'; } static { p = t; } } p",
     "outer"},
    {"blocks and fields in order",
     "class C { static x = 1; static { this.y = this.x + 1; } static z = this.y + 1; "
     "static { this.s = super.toString === Function.prototype.toString; } } [C.y, C.z, C.s].join()",
     "2,3,true"},
    {"private names and arrows see the class",
     "var p; class C { static #v = 5; static { p = C.#v + (() => this.#v)(); } } p", "10"},
    {"a throw ends the class definition", "var n = 0; try { class C { static { n++; throw 1; } static { n++; } } }"
     " catch (e) {} n", "1"},
};

// Each generator is started, stopped at its first yield and then resumed with return(45) by
// `resume` from return_at_yield, which reports the final value, a space and the log. In the first
// row the finally block logs f and the store never happens, so the result is "45 f false". Where
// finally returns 1 nothing is logged, which leaves "1 " with its trailing space.
const fault_case returns_at_yield[] = {
    {"property store target under the yield",
     "resume(function* () { try { obj.foo = yield; } finally { log.push('f'); } }) + ' ' + ('foo' in obj)",
     "45 f false"},
    {"finally overrides the value",
     "resume(function* () { try { obj[log.length] = yield; } finally { return 1; } })", "1 "},
    {"call arguments under the yield, in a catch block",
     "resume(function* () { try { throw 0; } catch (e) { Math.max(1, 2, yield); } finally { log.push('f'); } })",
     "45 f"},
    {"nested blocks: for-in, try, array literal",
     "resume(function* () { try { for (var k in { a: 1 }) { try { obj.x = [k, yield]; } finally { log.push('in'); } } }"
     " finally { log.push('out'); } })",
     "45 in,out"},
    {"destructuring iterator closed, then finally",
     "var src = { [Symbol.iterator]() { return { next() { return { done: false }; },"
     " return() { log.push('return'); return {}; } }; } };"
     "resume(function* () { try { var [a = obj.y = yield] = src; } finally { log.push('f'); } })",
     "45 return,f"},
    {"yield* inside an assignment",
     "resume(function* () { try { obj.z = yield* [1, 2]; } finally { log.push('f'); } })", "45 f"},
    {"for-of loop closed around a pending store",
     "resume(function* () { try { for (var v of [1, 2]) obj[v] = yield v; } finally { log.push('f'); } })",
     "45 f"},
};

// Adds table running to the engine_test fixture and shares its runtime and current context.
// run_cases replaces that context for every row and leaves the last one in `ctx`, so values taken
// from an earlier context must not be kept across a call.
class conformance_faults : public engine_test {
 protected:
  // The array arrives as a bare pointer, so `count` has to be its real length; callers get it from
  // std::size on the table itself. A wrong result is recorded and the next row still runs, while a
  // failed context creation returns from this function and skips the remaining rows.
  void run_cases(const fault_case* cases, size_t count, const char* prelude = "") {
    for (size_t i = 0; i < count; i++) {
      // The trace lasts until the end of this pass through the loop, so the row's name is attached
      // to a failed context creation as well as to a wrong result.
      SCOPED_TRACE(cases[i].name);
      // A fresh global scope is needed for each row. Many rows declare a top-level `class C`,
      // which would be a redeclaration error in a shared context, and others put setters on
      // Array.prototype. The first pass releases the context the fixture came with, later passes
      // the one made for the previous row.
      vjs::release_context(ctx);
      // The new context is stored in the fixture's own member because run is passed only script
      // text. The runtime stays the same for the whole table.
      ctx = vjs::create_context(rt);
      ASSERT_NE(ctx, nullptr);
      // The prelude is made a std::string first, since two C strings cannot be added. Both parts
      // form one script, so the prelude's declarations are in scope for the row and its lines
      // would count in any reported line number. On failure only the row's own source is printed.
      EXPECT_EQ(run(std::string(prelude) + cases[i].source), cases[i].expected) << cases[i].source;
    }
  }
};

// The test may share its table's name because the test macro builds its class name from the
// fixture and test names together. No prelude is passed, which keeps the 'use strict' directives
// at the start of their scripts.
TEST_F(conformance_faults, early_errors) { run_cases(early_errors, std::size(early_errors)); }

TEST_F(conformance_faults, destructuring_assignment_order) {
  // The prelude is evaluated again for every row, so `log` starts empty each time and the expected
  // logs hold that row's calls alone.
  run_cases(evaluation_order, std::size(evaluation_order), logging_iterable);
}

TEST_F(conformance_faults, generator_return_at_a_yield) {
  // The prelude also declares `obj`, the object whose pending stores the rows abandon. It is new
  // for every row, so the check for 'foo' sees only what that row did.
  run_cases(returns_at_yield, std::size(returns_at_yield), return_at_yield);
}

TEST_F(conformance_faults, private_methods_installed_once) {
  // In these rows the base constructor returns `o`, which becomes `this` in the subclass, and that
  // is how private members land on an existing object. The getter row reads 1 after the first
  // install, then appends the error's name to give "1TypeError". Two classes that both write #m
  // own different private names, so both fit on one object.
  run_cases(private_method_installs, std::size(private_method_installs));
}

TEST_F(conformance_faults, immutable_object_prototype) {
  // The same refused change shows up in two ways: Object.setPrototypeOf and the __proto__ setter
  // throw, while Reflect.setPrototypeOf answers false. Setting null again is no change, so it
  // succeeds and returns the object itself.
  run_cases(immutable_object_prototype, std::size(immutable_object_prototype));
}

// A derived constructor's result is checked after its call has ended, so its
// error belongs to the realm that called it; errors inside stay its own.
TEST_F(conformance_faults, derived_constructor_result_errors_come_from_the_caller_realm) {
  // The second context shares the runtime but has its own built-in constructors. `instanceof
  // TypeError` evaluated in `ctx` can therefore tell which of the two realms created an error.
  vjs::JSContext* other = vjs::create_context(rt);
  ASSERT_NE(other, nullptr);
  // The outer parentheses make the braces an object literal instead of a block. Every class
  // extends Object so that its constructor is a derived one, and each fails differently: a null
  // result, a missing super() call, and a use of `this` ahead of super().
  const std::string classes =
      "({ returns_null: class extends Object { constructor() { return null; } },"
      "   no_super: class extends Object { constructor() {} },"
      "   reads_this: class extends Object { constructor() { this.x = 1; super(); } } })";
  // Evaluating in `other` ties the classes to that realm, and they keep belonging to it when
  // scripts in `ctx` construct them.
  const vjs::script_value made = vjs::eval_code(other, classes.c_str(), classes.size(), "other.js", 0, 1);
  ASSERT_FALSE(vjs::value_is_exception(made));
  // The returned global is a reference this test holds and must release itself, which happens
  // right after the property is set.
  vjs::script_value global = vjs::get_global_object(ctx);
  // Storing the object as a global lets scripts run in `ctx` reach it as `made`. Ownership passes
  // to the call, so releasing `made` afterwards would drop the same reference twice.
  ASSERT_EQ(vjs::set_property_named(ctx, global, "made", made), 1);  // takes `made`
  vjs::release_value(ctx, global);
  // The expected text joins the instanceof answer and the error's name. An error from the calling
  // realm gives "trueTypeError". The last class fails inside its own body, so its error has the
  // right name but comes from the other realm's ReferenceError, giving "falseReferenceError".
  const fault_case cases[] = {
      {"non-object result", "try { new made.returns_null(); } catch (e) { (e instanceof TypeError) + e.name; }",
       "trueTypeError"},
      {"this never initialised", "try { new made.no_super(); } catch (e) { (e instanceof ReferenceError) + e.name; }",
       "trueReferenceError"},
      {"this read inside the body", "try { new made.reads_this(); } catch (e) { (e instanceof ReferenceError) + e.name; }",
       "falseReferenceError"},
  };
  // The loop is written out here because run_cases would replace `ctx` and the `made` global would
  // be lost. The rows can share one context since none of them declares anything at the top level.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.source), c.expected);
  }
  // Pairs with the create_context call above and comes after the last script that uses the
  // classes. The fixture's `ctx` is left alone.
  vjs::release_context(other);
}

TEST_F(conformance_faults, block_function_copies) {
  // Both rows depend on sloppy code, because strict code keeps a block's function inside the
  // block. In the first row the later read must still find the call's own arguments object, hence
  // "[object Arguments]".
  run_cases(block_function_copies, std::size(block_function_copies));
}

// If the object were lost, the sloppy method would run with the global object as `this` and return
// undefined instead of 42. With `a` null, `a?.b` gives undefined and the optional call stops there
// without throwing.
TEST_F(conformance_faults, optional_calls) { run_cases(optional_calls, std::size(optional_calls)); }

// The second row appends the number of logged conversions to the error's name, so
// "ReferenceError0" shows that the key's toString never ran, even with a null prototype as the
// super base.
TEST_F(conformance_faults, super_deletes) { run_cases(super_deletes, std::size(super_deletes)); }

// JSON.stringify turns an empty name into two visible quote marks, which sets it apart from a
// missing value. The three flags that follow are writable, enumerable and configurable.
TEST_F(conformance_faults, class_names) { run_cases(class_names, std::size(class_names)); }

// In the ordering row x is 1, the block sets y to 2 and the next field makes z 3, which works only
// if blocks and fields run in source order. In the last row the first block raises n to 1 and
// throws, so the second block never adds to it.
TEST_F(conformance_faults, static_blocks) { run_cases(static_blocks, std::size(static_blocks)); }

// An async generator's yield* hands on the inner iterator's values as they
// are: a promise value is not awaited.
TEST_F(conformance_faults, async_yield_star_keeps_promise_values) {
  // The script ends by reading `out` before any promise callback has run, so "pending" is the
  // right answer at this point. `out` is a global var, which lets the later run in the same
  // context read the value the callback stores.
  EXPECT_EQ(run("var out = 'pending'; var inner = { [Symbol.asyncIterator]() { return this; },"
                " next() { return { value: Promise.resolve('unwrapped'), done: false }; } };"
                "async function* g() { yield* inner; }"
                "g().next().then(r => { out = (r.value instanceof Promise) + ',' + r.done; }); out"),
            "pending");
  // Finishing one promise step can queue another, so a single call is not enough and the loop goes
  // on until the queue reports empty. It does end: the inner iterator never reports done, but only
  // one value is ever requested.
  for (;;) {
    // The call needs somewhere to write a context pointer; the test does not read it back.
    vjs::JSContext* job_ctx = nullptr;
    const int r = vjs::run_pending_job(rt, &job_ctx);
    // A negative result means failure and ends the test at once, zero means no job was left, and a
    // positive result sends the loop round again.
    ASSERT_GE(r, 0);
    if (r == 0) break;
  }
  // The delivered value must still be a Promise and the generator not done. Had the value been
  // awaited on the way, the callback would have seen the string 'unwrapped' and stored
  // "false,false"; had it never run, `out` would still be "pending".
  EXPECT_EQ(run("out"), "true,false");
}

// One row checks the strings array and its `raw` array separately, because freezing one does not
// freeze the other.
TEST_F(conformance_faults, template_objects) { run_cases(frozen_templates, std::size(frozen_templates)); }

// The inner eval exposes a statement's own completion value. With `try { 2 } finally { 3 }` the
// finally block ends normally, so its 3 is dropped and 2 stays; when it ends in break, its own
// value replaces the try block's.
TEST_F(conformance_faults, completion_values) { run_cases(completion_values, std::size(completion_values)); }

// Runs without a prelude, since text placed before the script could move its functions to other
// lines.
TEST_F(conformance_faults, stack_lines) { run_cases(stack_lines, std::size(stack_lines)); }

// In the first row `#st` is present only on the constructor, so an instance gives false for the
// last entry and C itself gives true for that entry alone. In the eval row the setter changes #p
// from 5 to 7, and 7 + true is 8.
TEST_F(conformance_faults, private_names) { run_cases(private_names, std::size(private_names)); }

// A default parameter is evaluated only when the function is called without that argument, so the
// SyntaxError appears at the call, inside the try, and not when the function is defined.
TEST_F(conformance_faults, eval_in_parameters) { run_cases(eval_in_parameters, std::size(eval_in_parameters)); }

// The converting row is the control for the failing ones: raw parts and substitutions alternate as
// a, 1, b, x, c, giving "a1bxc".
TEST_F(conformance_faults, failed_conversions) { run_cases(failed_conversions, std::size(failed_conversions)); }

// In the recording row `a` starts as [0]. Index 1 goes to the setter, which logs 5 and stores
// nothing, then 6 is stored at index 2 and the length becomes 3, hence "5 3 6". The rows delete
// their setter before building the result.
TEST_F(conformance_faults, prototype_setters) { run_cases(prototype_setters, std::size(prototype_setters)); }

// The typeof row matters because typeof gives 'undefined' for an undeclared name; only a declared
// but uninitialised binding makes it throw.
TEST_F(conformance_faults, eval_lexicals) { run_cases(eval_lexicals, std::size(eval_lexicals)); }

// The rows cover each form of write separately: plain, compound, update, destructuring, for-of and
// from a nested arrow. In the ordering row the right-hand side logs 'value' before the write
// fails, so the result is "value,TypeError".
TEST_F(conformance_faults, function_name_writes) {
  run_cases(function_name_writes, std::size(function_name_writes));
}

// For the proxy of length 3, indexes 0 and 2 are both holes and index 1 is the middle, so no
// delete may be logged and the text before the bar is empty. In the last lastIndexOf row the
// position converts once to 1, and searching back from there finds the value at index 0, giving
// "0,1".
TEST_F(conformance_faults, argument_order) { run_cases(argument_order, std::size(argument_order)); }

// The expected wording differs by case: a plain name that repeats one from an earlier pattern is
// reported as a duplicate argument name, the other refused rows as duplicate parameter names. In
// the accepted row f defaults to a, so the sum is 1 + 2 + 3 + 4 + 1 = 11.
TEST_F(conformance_faults, duplicate_parameters) {
  run_cases(duplicate_parameters, std::size(duplicate_parameters));
}

}  // namespace
