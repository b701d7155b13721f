/*
 * Checks the script engine's built-in objects mainly by running small scripts and comparing the
 * string form of each result with an expected text. Tables of name, source and expected text feed
 * a shared loop, which calls the fixture's run helper; that helper turns a normal result or an
 * uncaught error into one comparable string. The cases of one table run in order in the same
 * context, so globals and changed prototypes carry over from one case to the next. The remaining
 * tests call the engine's C++ interface directly, for work that a script cannot reach, such as
 * storage links, argument lists, seeded random numbers and raise functions, and they must release
 * the references they own.
 */
#include <cstring>
#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/builtins/builtin_array.h"
#include "jsengine/builtins/builtin_function.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/builtins/builtin_math.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/storage_link.h"

namespace {

using namespace vjs;

// Scripts run in a fresh context; a result is its string form, an uncaught
// error "throws Name: message".
class builtins : public engine_test {
 public:
  // Evaluates the source in the fixture's current ctx and hands back plain text, so no engine
  // value escapes to the caller. It is public because the free function run_cases calls it from
  // outside the class. It reads ctx at each call, which lets a test swap in another context and
  // reuse the same helper.
  std::string run(const std::string& source) {
    const script_value r = eval_code(ctx, source.c_str(), source.size(), "test.js", 0, 1);
    if (!value_is_exception(r)) {
      // The text is taken before the release, because r holds the reference that keeps the result
      // alive while it is converted.
      std::string result = text(r);
      release_value(ctx, r);
      return result;
    }
    // An exception result is only a marker; the thrown value itself waits in the context. Taking
    // it out also clears it, so the next script in the same context does not start with an old
    // error pending.
    const script_value e = take_exception(ctx);
    std::string result = "throws ";
    // Scripts may throw any value. An object is reported through its name and message properties,
    // as in "throws TypeError: not an object", while a thrown primitive such as 1 has neither and
    // is reported by its own text, "throws 1".
    if (value_is_object(e)) {
      const script_value name = get_property(ctx, e, atom_name);
      const script_value message = get_property(ctx, e, atom_message);
      result += text(name) + ": " + text(message);
      // Each property read gave a reference of its own, so name and message are released
      // separately from the error object they came from.
      release_value(ctx, name);
      release_value(ctx, message);
    } else {
      result += text(e);
    }
    release_value(ctx, e);
    return result;
  }
};

// One row of a table. The source's last expression gives the result, so several checks are usually
// gathered in an array literal at the end of the script.
struct script_case {
  const char* name;
  const char* source;
  // Arrays print as their elements joined by commas, nested arrays are flattened by this, and null
  // and undefined print as nothing. The array [1, undefined, 2] therefore reads "1,,2", and a
  // trailing comma means that the last element was undefined, null or an empty string.
  const char* expected;
};

// Runs the rows in table order against one fixture, without resetting the context between them. A
// row that changes a prototype or a global must put it back, or the rows after it must tolerate
// the change.
void run_cases(builtins* t, const script_case* cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    // The row's name is added to a failure reported inside this iteration, since the same line of
    // C++ serves all rows. EXPECT rather than ASSERT lets the later rows still run after a
    // mismatch.
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(t->run(cases[i].source), cases[i].expected) << cases[i].source;
  }
}

// Must be used inside a TEST_F body, where `this` is the fixture, and with a real array: std::size
// takes the count from the array type and does not compile for a pointer.
#define RUN_CASES(cases) run_cases(this, cases, std::size(cases))

}  // namespace

// Row order matters for JSX: the row that expects it to be undefined after a refused assignment
// has to come before the row that stores a function in it. The assertion error constructor is
// fetched with brackets because its global name contains a space. Assigning to Symbol.tag in
// sloppy code is silently ignored and deleting Symbol.iterator gives false, so the row checks the
// values afterwards instead of expecting an exception.
const script_case realm_cases[] = {
    {"ninth error global", "var E = globalThis['Assertion failed']; new E('x').name + '|' + E.name",
     "Assertion failed|Assertion failed"},
    {"error lengths", "[AggregateError.length, TypeError.length, Object.getPrototypeOf(TypeError) === Error]",
     "2,1,true"},
    {"generator function prototype",
     "var G = Object.getPrototypeOf(function*(){}); [G.constructor.name, "
     "Object.getPrototypeOf(G.constructor) === Function.prototype, typeof GeneratorFunction, "
     "G.prototype === Object.getPrototypeOf((function*(){})()).__proto__]",
     "GeneratorFunction,true,undefined,true"},
    {"extra well-known symbols are fixed",
     "var ok = typeof Symbol.tag === 'symbol' && typeof Symbol.operatorSet === 'symbol'; Symbol.tag = 1;"
     "ok && typeof Symbol.tag === 'symbol' && !delete Symbol.iterator",
     "true"},
    {"unscopables", "var u = Array.prototype[Symbol.unscopables]; Object.getPrototypeOf(u) + '|' + Object.keys(u)",
     "null|at,copyWithin,entries,fill,find,findIndex,findLast,findLastIndex,flat,flatMap,includes,keys,"
     "toReversed,toSorted,toSpliced,values"},
    {"NaN is fixed", "var d = Object.getOwnPropertyDescriptor(globalThis, 'NaN'); [d.writable, d.enumerable, d.configurable]",
     "false,false,false"},
    {"Function.prototype returns undefined", "Function.prototype(1, 2)", "undefined"},
    {"Error.prototype is a plain object", "Object.prototype.toString.call(Error.prototype)", "[object Object]"},
    {"JSX setter refuses a non-object", "try { JSX = 1 } catch (e) { String(e) + '|' + JSX }",
     "TypeError: not an object|undefined"},
    {"JSX keeps an object", "var f = function(){}; JSX = f; JSX === f", "true"},
    {"global eval is indirect", "var x = 'g'; (function() { var x = 'l'; return eval('x') })()", "l"},
};

TEST_F(builtins, realm) { RUN_CASES(realm_cases); }

// Many rows pin down the order of steps that scripts can observe. In the defineProperties row, the
// getter for b's value reads o.a, which is already 1, and gives 2; reading all descriptors before
// defining any would give NaN. The two rows with a null `this` differ on purpose:
// propertyIsEnumerable fails before it converts the key, so hit stays false, while hasOwnProperty
// converts the key first and sets it to true.
const script_case object_cases[] = {
    {"__getClass", "[Object.__getClass([]), Object.__getClass(new Proxy(function(){}, {})), Object.__getClass(1)]",
     "Array,Function,"},
    {"defineProperties one key at a time",
     "var o = {}; Object.defineProperties(o, { a: { value: 1 }, b: { get value() { return o.a + 1 } } }); o.b",
     "2"},
    {"descriptor probe order",
     "var log = []; var d = new Proxy({ value: 1 }, { has(t, k) { log.push(k); return k in t } });"
     "Object.defineProperty({}, 'x', d); log.join()",
     "configurable,writable,enumerable,value,get,set"},
    {"propertyIsEnumerable converts this first",
     "var hit = false; try { Object.prototype.propertyIsEnumerable.call(null, { toString() { hit = true; return 'k' } }) }"
     " catch (e) { String(e) + '|' + hit }",
     "TypeError: cannot convert to object|false"},
    {"hasOwnProperty converts the key first",
     "var hit = false; try { Object.prototype.hasOwnProperty.call(null, { toString() { hit = true; return 'k' } }) }"
     " catch (e) { hit }",
     "true"},
    {"values skips a key a getter deleted",
     "var o = { get a() { delete this.b; return 1 }, b: 2, c: 3 }; Object.values(o)", "1,3"},
    {"toString of a proxied array", "Object.prototype.toString.call(new Proxy([], {}))", "[object Array]"},
    {"toStringTag wins", "String({ [Symbol.toStringTag]: 'T' })", "[object T]"},
    {"create with a bad prototype", "Object.create(1)", "throws TypeError: not a prototype"},
    {"getter and value", "Object.defineProperty({}, 'x', { get() {}, value: 1 })",
     "throws TypeError: cannot have setter/getter and value or writable"},
    {"invalid getter", "Object.defineProperty({}, 'x', { get: 1 })", "throws TypeError: invalid getter"},
    {"freeze and isFrozen", "var o = Object.freeze({ a: 1, get b() { return 2 } }); [Object.isFrozen(o), "
     "Object.isSealed(o), Object.isExtensible(o), Object.isFrozen(1)]",
     "true,true,false,true"},
    {"seal leaves values writable", "var o = Object.seal({ a: 1 }); o.a = 5; [o.a, Object.isFrozen(o)]", "5,false"},
    {"assign copies symbols too", "var s = Symbol(); var t = Object.assign({}, { a: 1, [s]: 2 }, null); t.a + t[s]", "3"},
    {"fromEntries", "JSON.stringify(Object.fromEntries([['a', 1], ['b', 2]]))", "{\"a\":1,\"b\":2}"},
    {"fromEntries needs objects", "Object.fromEntries([1])", "throws TypeError: not an object"},
    {"circular prototype", "var a = {}; var b = Object.create(a); Object.setPrototypeOf(a, b)",
     "throws TypeError: circular prototype chain"},
    {"non-extensible prototype change", "Object.setPrototypeOf(Object.preventExtensions({}), Array.prototype)",
     "throws TypeError: object is not extensible"},
    {"legacy accessors", "var o = {}; o.__defineGetter__('x', function() { return 7 }); "
     "[o.x, typeof o.__lookupGetter__('x'), o.__lookupSetter__('x'), Object.create(o).__lookupGetter__('x') === "
     "o.__lookupGetter__('x')]",
     "7,function,,true"},
    {"__proto__ setter ignores primitives", "var o = {}; o.__proto__ = 5; Object.getPrototypeOf(o) === Object.prototype",
     "true"},
    {"entries", "JSON.stringify(Object.entries({ a: 1, b: [2] }))", "[[\"a\",1],[\"b\",[2]]]"},
    {"subclassing Object", "class A extends Object {}; Object.getPrototypeOf(new A()) === A.prototype", "true"},
    {"hasOwn", "[Object.hasOwn({ x: 1 }, 'x'), Object.hasOwn([], 'length'), Object.hasOwn(Object.create({ x: 1 }), 'x')]",
     "true,true,false"},
    {"hasOwn converts the object before the key",
     "var log = []; try { Object.hasOwn(null, { toString() { log.push('key'); return 'x' } }) } catch (e) { log.push(e.name) }"
     " log",
     "TypeError"},
    {"groupBy", "var g = Object.groupBy([1, 2, 3, 4, 5], (x, i) => x % 2 ? 'odd' : 'even' + i);"
     " [Object.getPrototypeOf(g), JSON.stringify(g)]",
     ",{\"odd\":[1,3,5],\"even1\":[2],\"even3\":[4]}"},
    {"Map.groupBy keys by identity, minus zero as zero",
     "var k = {}; var m = Map.groupBy([-0, 0, k, 1], x => x); [m.size, Object.is([...m.keys()][0], 0), m.get(k)[0] === k]",
     "3,true,true"},
    {"groupBy of null", "Object.groupBy(null, x => x)", "throws TypeError: null or undefined are forbidden"},
};

// In the groupBy row the callback gets the value and its index: 2 sits at index 1 and 4 at index
// 3, which gives the keys even1 and even3, while 1, 3 and 5 share the key odd. The result has a
// null prototype, so the expected text starts with a bare comma. In the values row the key list is
// taken first and each key is checked again when its turn comes, so b, deleted by a's getter, is
// skipped and 1,3 remains.
TEST_F(builtins, object) { RUN_CASES(object_cases); }

// The argument limit is tested on both sides: 65536 passes and 65537 throws, for apply and spread
// alike. The length is reduced modulo 2^32 before the limit is applied, so 4294967298, which is
// 2^32 + 2, passes two arguments. A bound function's length is the target's length, cut to an
// integer, minus the bound arguments and not below zero: 2 - 3 gives 0, and 2.5 becomes 2 - 1 = 1.
const script_case function_cases[] = {
    {"apply over the limit", "Function.prototype.apply.call(function() {}, null, { length: 65537 })",
     "throws InternalError: too many arguments"},
    {"apply at the limit", "(function() { return arguments.length }).apply(null, { length: 65536 })", "65536"},
    {"length modulo 2^32", "(function() { return arguments.length }).apply(null, { length: 4294967298 })", "2"},
    {"apply of a primitive", "(function() {}).apply(null, 1)", "throws TypeError: not a object"},
    {"spread over the limit", "Math.max(...new Array(65537))", "throws InternalError: too many arguments"},
    {"bound prototype", "function f() {}; Object.setPrototypeOf(f, {}); "
     "Object.getPrototypeOf(Function.prototype.bind.call(f, null)) === Function.prototype",
     "true"},
    {"bound lengths", "function g() {}; Object.defineProperty(g, 'length', { value: 2.5 });"
     "[(function(a, b) {}).bind(null, 1, 2, 3).length, g.bind(null, 1).length]",
     "0,1"},
    {"bound name and call", "function add(a, b) { return this.k + a + b } var b = add.bind({ k: 1 }, 2); "
     "b.name + '|' + b(3)",
     "bound add|6"},
    {"bound construct", "function P(x) { this.x = x } var B = P.bind(null, 4); var o = new B(); "
     "[o.x, o instanceof P]",
     "4,true"},
    {"Function constructor text", "new Function('a', 'b', 'return a + b').toString()",
     "function anonymous(a,b\n) {\nreturn a + b\n}"},
    {"Function constructor without arguments", "Function().toString()", "function anonymous(\n) {\n\n}"},
    {"Function constructor syntax error", "Function('return (')", "throws SyntaxError: unexpected token in expression: '}'"},
    {"native toString", "Math.max.toString()", "function max() {\n    [native code]\n}"},
    {"call", "Math.max.call(null, 3, 9, 1)", "9"},
    {"hasInstance", "Function.prototype[Symbol.hasInstance].call(Array, [])", "true"},
    {"Error without new", "var e = Error('x'); [e instanceof Error, e.message]", "true,x"},
    {"Error(undefined) has no message", "Error(undefined).hasOwnProperty('message')", "false"},
    {"AggregateError", "var e = new AggregateError([1, 2], 'm'); [e.errors, e.message, Array.isArray(e.errors)]",
     "1,2,m,true"},
    {"cause is own only when given", "[new Error('m', { cause: 0 }).cause, 'cause' in new Error('m', {}),"
     " 'cause' in new Error('m', 5), new TypeError('t', { cause: 'c' }).cause,"
     " new AggregateError([], 'a', { cause: 1 }).cause, new Error('m', { cause: 2 }).propertyIsEnumerable('cause')]",
     "0,false,false,c,1,false"},
    {"isError needs the internal slot", "[Error.isError(new RangeError()), Error.isError({ __proto__: Error.prototype }),"
     " Error.isError(Object.create(null)), Error.isError(new (class extends Error {})()), Error.isError()]",
     "true,false,false,true,false"},
    {"toString without name", "Error.prototype.toString.call({ name: '', message: 'm' })", "m"},
    {"toString needs an object", "Error.prototype.toString.call(1)", "throws TypeError: not an object"},
    {"errors raised by the engine are instances",
     "var r = []; try { null.x } catch (e) { r.push(e instanceof TypeError) } "
     "try { undefinedName } catch (e) { r.push(e instanceof ReferenceError) } "
     "try { new Array(-1) } catch (e) { r.push(e instanceof RangeError) } "
     "try { eval('(') } catch (e) { r.push(e instanceof SyntaxError) } "
     "try { decodeURI('%') } catch (e) { r.push(e instanceof URIError) } r",
     "true,true,true,true,true"},
    {"caller accessor throws in strict code", "'use strict'; function f() {} try { f.caller; 'no' } catch (e) { e.name }",
     "TypeError"},
};

// The Function constructor assembles source text and parses it, which two rows make visible. A
// newline stands before the closing parenthesis, so a line comment at the end of the parameters
// cannot swallow it, and the body is followed by a closing brace, which is the token named in the
// error for 'return ('. The cause property exists only when the options object has one, so even
// cause: 0 is kept, and it is not enumerable.
TEST_F(builtins, function_and_errors) { RUN_CASES(function_cases); }

// The sort rows depend on the elements being copied out before the first comparison and written
// back after the last. For [3, undefined, 1, , 2] the comparator sees only 3, 1 and 2; they come
// back as 3,2,1, followed by the undefined, and the hole is dropped from the end, although the
// comparator emptied the array meanwhile. If the comparator throws, nothing has been written back
// and the array keeps its old order.
const script_case array_cases[] = {
    {"tuples", "var a = []; a.tag = 't'; var b = Object.create(null); var c = [1]; "
     "Object.setPrototypeOf(c, Object.assign(Object.create(Array.prototype), { tag: 1 }));"
     "[Array.isTuple([]), Array.isTuple(a), Array.isTuple(c), Array.isTuple({ tag: 1 })]",
     "false,true,true,false"},
    {"first and last", "var a = [1, 2, 3]; a.first = 9; var e = []; e.last = 5; "
     "[String([].first), String([].last), a, e, a.last]",
     "undefined,undefined,9,2,3,5,3"},
    {"at beside first and last", "var a = [1, 2, 3]; [a.at(-1), a.last, a.at(0), a.first, a.at(3), a.at(-4), a.at(1.9)]",
     "3,3,1,1,,,2"},
    {"copies leave the source", "var a = [3, , 1]; var b = a.toSorted(); var c = a.toSpliced(0, 1, 'x', 'y');"
     " [a.length, 1 in a, b, 2 in b, c, a.with(-1, 9), a.toReversed()].join('|')",
     "3|false|1,3,|true|x,y,,1|3,,9|1,,3"},
    {"sort keeps ties", "[3, 1, 2].sort(() => 0)", "3,1,2"},
    {"sort order of undefined and holes", "var a = [3, undefined, , 1]; a.sort(); [a.length, 2 in a, 3 in a, a[2]]",
     "4,true,false,"},
    {"sort is stable by index", "JSON.stringify([{k:1,v:'a'},{k:0,v:'b'},{k:1,v:'c'},{k:0,v:'d'}]"
     ".sort((x, y) => x.k - y.k).map(o => o.v))",
     "[\"b\",\"d\",\"a\",\"c\"]"},
    {"sort NaN compares equal", "[2, 1, 3].sort(() => NaN)", "2,1,3"},
    {"sort exception leaves the array", "var a = [3, 2, 1]; try { a.sort((x, y) => { if (x == 1 || y == 1) throw 0; return x - y }) }"
     " catch (e) {} a",
     "3,2,1"},
    {"sort writes back every element after a comparator empties the array",
     "var b = [3, undefined, 1, , 2]; b.sort((x, y) => { b.length = 0; return y - x; }); JSON.stringify(b)",
     "[3,2,1,null]"},
    {"sort default is by strings", "[10, 9, 1, 100].sort()", "1,10,100,9"},
    {"sort needs a function", "[].sort(1)", "throws TypeError: not a function"},
    {"push past the safe length", "Array.prototype.push.call({ length: 2 ** 53 - 1 }, 1)",
     "throws TypeError: Array too long"},
    {"concat past the safe length", "[1].concat({ length: 2 ** 53 - 1, [Symbol.isConcatSpreadable]: true })",
     "throws TypeError: Array too long"},
    {"iterator length modulo 2^32", "var n = 0; for (var v of { length: 2 ** 32 + 1, 0: 'a', __proto__: Array.prototype })"
     " n++; n",
     "1"},
    {"iterator next on a wrong object", "[][Symbol.iterator]().next.call({})",
     "throws TypeError: Array Iterator object expected"},
    {"constructor length", "[new Array(3).length, Array(1, 2).length, Array.of(7).length]", "3,2,1"},
    {"bad length", "new Array(1.5)", "throws RangeError: invalid array length"},
    {"from iterable and array-like", "[Array.from('ab'), Array.from({ length: 2, 0: 'x' }, v => v + '!')]",
     "a,b,x!,undefined!"},
    {"reduce of an empty array", "[].reduce((a, b) => a)", "throws TypeError: empty array"},
    {"reduceRight", "['a', 'b', 'c'].reduceRight((a, b) => a + b)", "cba"},
    {"splice", "var a = [1, 2, 3, 4, 5]; var r = a.splice(1, 2, 'x', 'y', 'z'); [r.length, a]", "2,1,x,y,z,4,5"},
    {"splice one argument", "var a = [1, 2, 3]; a.splice(1) + '|' + a", "2,3|1"},
    {"copyWithin overlapping", "[1, 2, 3, 4, 5].copyWithin(1, 0, 3)", "1,1,2,3,5"},
    {"unshift and shift", "var a = [2, 3]; a.unshift(0, 1); var s = a.shift(); [s, a]", "0,1,2,3"},
    {"generic pop", "var o = { length: 2, 0: 'a', 1: 'b' }; [Array.prototype.pop.call(o), o.length, 1 in o]",
     "b,1,false"},
    {"indexOf and includes", "[[NaN].indexOf(NaN), [NaN].includes(NaN), [1, 2, 1].lastIndexOf(1), [, 1].indexOf(undefined),"
     " [, 1].includes(undefined)]",
     "-1,true,2,-1,true"},
    {"join skips null", "[1, null, undefined, 2].join('-')", "1---2"},
    {"join of a self-containing array", "var a = [1]; a.push(a); String(a)", "throws InternalError: stack overflow"},
    {"deep nesting ends with an error", "var a = []; for (var i = 0; i < 200000; i++) a = [a]; "
     "try { a.flat(Infinity); 'no' } catch (e) { e.name }",
     "InternalError"},
    {"concat spreads", "var o = { length: 1, 0: 'o', [Symbol.isConcatSpreadable]: true }; [1].concat([2], o, 3)",
     "1,2,o,3"},
    {"species", "class A extends Array {}; var a = A.from([1, 2]); [a.map(x => x) instanceof A, a.filter(x => x) instanceof A]",
     "true,true"},
    {"fill relative", "[1, 2, 3, 4].fill(0, -2)", "1,2,0,0"},
    {"find and findIndex visit holes", "[, 5].findIndex(x => x === undefined) + '|' + [1, 5].find(x => x > 2)",
     "0|5"},
    {"entries", "JSON.stringify([...['a', 'b'].entries()])", "[[0,\"a\"],[1,\"b\"]]"},
    {"spread sees a replaced iterator next",
     "var P = Object.getPrototypeOf([][Symbol.iterator]()); var next = P.next; "
     "P.next = function() { var r = next.call(this); if (!r.done) r.value *= 10; return r };"
     "var out = [...[1, 2]]; P.next = next; out",
     "10,20"},
    {"toString falls back", "Array.prototype.toString.call({ join: 1 })", "[object Object]"},
};

// Writing a.first = 9 replaces element 0, so [1,2,3] becomes 9,2,3, and e.last = 5 on an empty
// array adds the element. The toSorted, toSpliced, with and toReversed copies read a hole as
// undefined and store it as a real element, hence 2 in b is true while 1 in a stays false. In
// copyWithin(1, 0, 3) source and target overlap, so copying must run from the end: going forward
// would spread the first 1 over the range instead of giving 1,1,2,3,5.
TEST_F(builtins, array) { RUN_CASES(array_cases); }

const script_case number_cases[] = {
    {"morph", "[Number.morph(10, 20, 0.5), Number.morph(10, 20, 2), Number.morph(10, 20, -1), Number.morph(0, 1, NaN),"
     " Number.morph()]",
     "15,20,10,NaN,NaN"},
    {"toFixed", "[(1e21).toFixed(2) === String(1e21), (1.255).toFixed(1), (-0.5).toFixed(0), (0).toFixed(2), "
     "(-1e-7).toFixed(2), (-0).toFixed(1)]",
     "true,1.3,-1,0.00,-0.00,0.0"},
    {"toFixed range", "(1.5).toFixed(101)", "throws RangeError: invalid number of digits"},
    {"toExponential", "[Infinity.toExponential(1000), (123456).toExponential(2), (0.00015).toExponential(), "
     "(5).toExponential(undefined), (0).toExponential(2), (3).toExponential(100) === '3.' + '0'.repeat(100) + 'e+0']",
     "Infinity,1.23e+5,1.5e-4,5e+0,0.00e+0,true"},
    {"toPrecision", "[(123.456).toPrecision(4), (0.00001).toPrecision(1), (1e21).toPrecision(3), (5).toPrecision()]",
     "123.5,0.00001,1.00e+21,5"},
    {"toPrecision range", "(1).toPrecision(0)", "throws RangeError: invalid number of digits"},
    {"toString radix", "[(255).toString(16), (-255).toString(2), (0.5).toString(2)]", "ff,-11111111,0.1"},
    {"bad radix", "(1).toString(37)", "throws RangeError: radix must be between 2 and 36"},
    {"this must be a number", "Number.prototype.toString.call('1')", "throws TypeError: not a number"},
    {"parseInt", "[parseInt('  -0x1A'), parseInt('12', 1), parseInt('12', 37), parseInt('0x10', 10), parseInt('z', 36),"
     " parseInt(''), parseInt('08')]",
     "-26,NaN,NaN,0,35,NaN,8"},
    {"parseFloat", "[parseFloat(' 3.5e2x'), parseFloat('-Infinityx'), parseFloat('0x10'), parseFloat('.5'), parseFloat('e')]",
     "350,-Infinity,0,0.5,NaN"},
    {"statics", "[Number.isSafeInteger(2 ** 53), Number.isSafeInteger(2 ** 53 - 1), Number.isInteger(5.0), "
     "Number.isNaN('x'), isNaN('x'), Number.parseInt === parseInt, Number.EPSILON === 2 ** -52]",
     "false,true,true,false,true,true,true"},
    {"wrappers", "[typeof new Number(1), Number('12'), Number(), new Boolean(0).valueOf(), Boolean('x'), "
     "(true).toString()]",
     "object,12,0,false,true,true"},
    {"boolean this", "Boolean.prototype.valueOf.call(1)", "throws TypeError: not a boolean"},
};

// parseInt accepts a radix from 2 to 36 and gives NaN for 1 and 37. With radix 10 the text '0x10'
// is read up to the x and gives 0, while without a radix '-0x1A' is taken as hexadecimal and gives
// -26. parseFloat has no hexadecimal form, so '0x10' also gives 0 there.
TEST_F(builtins, number_and_boolean) { RUN_CASES(number_cases); }

// In the replace pattern row, $& is the match "-", $` the text before it, "a", $' the text after
// it, "b-c", and $$ a single dollar sign, which together give [-ab-c$]. In the function row the X
// is found at position 1 of a string of length 4, so p + s.length is 5. padStart(6, '12') has
// three places to fill and cuts the repeated filler to 121. fromCharCode keeps the low 16 bits, so
// 0x10041 becomes 0x41, the letter A.
const script_case string_cases[] = {
    {"String of a symbol", "String(Symbol('x'))", "Symbol(x)"},
    {"new String of a symbol", "new String(Symbol('x'))", "throws TypeError: cannot convert symbol to string"},
    {"repeat", "[''.repeat(1e20), 'ab'.repeat(2.9), 'a'.repeat(0), 'a'.repeat(-0.5), 'a'.repeat(NaN)]", ",abab,,,"},
    {"repeat Infinity, even of the empty string", "''.repeat(Infinity)", "throws RangeError: invalid repeat count"},
    {"repeat too long", "'a'.repeat(2 ** 30)", "throws InternalError: string too long"},
    {"repeat negative", "'a'.repeat(-1)", "throws RangeError: invalid repeat count"},
    {"pad too long", "'a'.padEnd(2 ** 30)", "throws InternalError: string too long"},
    {"pads", "['abc'.padStart(6, '12'), 'abc'.padEnd(5), 'abc'.padStart(6, ''), 'abc'.padStart(2)]",
     "121abc,abc  ,abc,abc"},
    {"__quote", "'abc'.__quote()", "\"abc\""},
    {"anchor escapes quotes", "'x'.anchor('a\"b')", "<a name=\"a&quot;b\">x</a>"},
    {"html methods", "'x'.bold() + 'x'.fontsize(3) + 'x'.sub()", "<b>x</b><font size=\"3\">x</font><sub>x</sub>"},
    {"index define same value", "var s = new String('ab'); Object.defineProperty(s, 0, { value: 'a' }); s[0]", "a"},
    {"index define other value", "Object.defineProperty(new String('ab'), 0, { value: 'z' })",
     "throws TypeError: property is not configurable"},
    {"String object keys", "var s = new String('ab'); s.x = 1; [Object.keys(s), s.length, delete s[0], s.hasOwnProperty(1)]",
     "0,1,x,2,false,true"},
    {"trim aliases", "[String.prototype.trimLeft === String.prototype.trimStart, "
     "String.prototype.trimRight === String.prototype.trimEnd, ' \\u00a0x\\n'.trim()]",
     "true,true,x"},
    {"null this", "String.prototype.trim.call(null)", "throws TypeError: null or undefined are forbidden"},
    {"null this of split", "String.prototype.split.call(undefined, ',')", "throws TypeError: cannot convert to object"},
    {"toString this", "String.prototype.toString.call(1)", "throws TypeError: not a string"},
    {"split", "JSON.stringify(['a,b,,c'.split(','), 'abc'.split(''), 'abc'.split(), 'a,b'.split(',', 1), ''.split(','),"
     " ''.split(''), 'ab'.split('', 0)])",
     "[[\"a\",\"b\",\"\",\"c\"],[\"a\",\"b\",\"c\"],[\"abc\"],[\"a\"],[\"\"],[],[]]"},
    {"replace patterns", "'a-b-c'.replace('-', '[$&$`$\\'$$]')", "a[-ab-c$]b-c"},
    {"replace with a function", "'aXbX'.replace('X', (m, p, s) => p + s.length)", "a5bX"},
    {"replaceAll empty search", "'ab'.replaceAll('', '_')", "_a_b_"},
    {"replaceAll", "'a.b.c'.replaceAll('.', '$$')", "a$b$c"},
    {"search values", "['abcabc'.indexOf('c', 3), 'abcabc'.lastIndexOf('a', 2), 'abc'.lastIndexOf('c', -5), "
     "'abc'.includes('bc'), 'abc'.startsWith('b', 1), 'abc'.endsWith('b', 2)]",
     "5,0,-1,true,true,true"},
    {"symbol methods of primitives are never asked",
     "for (const k of ['match', 'matchAll', 'replace', 'replaceAll', 'search', 'split'])"
     "  Number.prototype[Symbol[k]] = () => 'custom ' + k;"
     "JSON.stringify(['a1b'.match(1)[0], [...'a1b'.matchAll(1)].length, 'a1b'.replace(1, 2), 'a1b'.replaceAll(1, 3),"
     " 'a1b'.search(1), 'a1b'.split(1)])",
     "[\"1\",1,\"a2b\",\"a3b\",1,[\"a\",\"b\"]]"},
    {"symbol methods of objects are", "'ab'.split({ [Symbol.split]: (s, n) => s + n })", "abundefined"},
    {"match and replace read the flags text", "var re = /a/g; Object.defineProperty(re, 'flags', { value: 'g' });"
     "var log = []; Object.defineProperty(re, 'global', { get() { log.push('global'); return false; } });"
     "'aXa'.match(re).length + 'aXa'.replace(re, 'b') + log.length",
     "2bXb0"},
    {"includes refuses a regexp-like", "'a'.includes({ [Symbol.match]: true })",
     "throws TypeError: regex not supported"},
    {"substrings", "['abcdef'.substring(4, 1), 'abcdef'.substr(-3, 2), 'abcdef'.slice(-2), 'abc'.slice(2, 1)]",
     "bcd,de,ef,"},
    {"char access", "['abc'.charAt(5), 'abc'.charCodeAt(-1), '\\ud83d\\ude00'.codePointAt(0), 'a'.codePointAt(3)]",
     ",NaN,128512,"},
    {"fromCodePoint", "String.fromCodePoint(0x1F600).length + '|' + String.fromCharCode(0x10041)", "2|A"},
    {"bad code point", "String.fromCodePoint(1.5)", "throws RangeError: invalid code point"},
    {"raw", "String.raw({ raw: ['a', 'b', 'c'] }, 1, 2, 3)", "a1b2c"},
    {"localeCompare by code units", "['a'.localeCompare('b'), 'b'.localeCompare('a'), 'a'.localeCompare('a'), "
     "'a'.localeCompare('ab')]",
     "-1,1,0,-1"},
    {"string iterator", "[...'a\\ud83d\\ude00b'].length", "3"},
    {"case mapping", "'aBc'.toUpperCase() + 'XyZ'.toLowerCase()", "ABCxyz"},
    {"at", "['abc'.at(-1), 'abc'.at(0), 'abc'.at(3), 'abc'.at(-4), 'abc'.at(1.7), '\\ud83d\\ude00'.at(0).length]",
     "c,a,,,b,1"},
    {"well formed", "['a\\ud800b'.isWellFormed(), 'a\\ud83d\\ude00'.isWellFormed(), '\\udc00'.isWellFormed(),"
     " escape('\\udc00a\\ud800'.toWellFormed()), escape('\\ud83d\\ude00'.toWellFormed())]",
     "false,true,false,%uFFFDa%uFFFD,%uD83D%uDE00"},
};

// The row on symbol methods of primitives puts functions on Number.prototype and leaves them
// there, so the later rows of this table run with them in place. It shows that a number passed as
// the pattern is turned into text and its symbol methods are not consulted, whereas an object's
// Symbol.split is called. The flags row gives the regular expression its own flags text and a
// logging global getter; the final 0 in "2bXb0" proves that the getter was not read.
TEST_F(builtins, string) { RUN_CASES(string_cases); }

// Minus zero prints like zero, so several entries divide 1 by the result: -Infinity reveals -0.
// The value 0.49999999999999994 guards against rounding by floor(x + 0.5), because that sum rounds
// up to 1 in double arithmetic. Math.max keeps converting its arguments after a NaN, since a
// valueOf may have side effects.
const script_case math_cases[] = {
    {"min and max", "[Math.max(), Math.min(), 1 / Math.max(-0, 0), 1 / Math.min(0, -0), Math.max(1, 2)]",
     "-Infinity,Infinity,Infinity,-Infinity,2"},
    {"max converts after NaN", "var hit = false; Math.max(1, NaN, { valueOf() { hit = true; return 0 } }); hit",
     "true"},
    {"round", "[1 / Math.round(-0.5), Math.round(0.49999999999999994), Math.round(2.5), Math.round(-2.5),"
     " Math.round(-2.6), 1 / Math.round(-0.2), Math.round(2 ** 52 + 1), Math.round(0.5)]",
     "-Infinity,0,3,-2,-3,-Infinity,4503599627370497,1"},
    {"hypot", "[Math.hypot(), Math.hypot(-3), Math.hypot(3, 4)]", "0,3,5"},
    {"integers", "[Math.imul(0xffffffff, 5), Math.clz32(0), Math.clz32(1), Math.sign(-3), Math.fround(5.5), "
     "Math.trunc(-4.7), Math.pow(2, 10), Math.cbrt(8)]",
     "-5,32,31,-1,5.5,-4,1024,2"},
    {"sumPrecise", "[Math.sumPrecise([1e20, 0.1, -1e20]), Object.is(Math.sumPrecise([]), -0),"
     " Object.is(Math.sumPrecise([-0, 0]), 0), Math.sumPrecise([1e308, 1e308, -1e308]), Math.sumPrecise([1e308, 1e308]),"
     " Math.sumPrecise([Infinity, -Infinity]), Math.sumPrecise([0.1, 0.2]), Math.sumPrecise([2 ** 53, 1, 1])]",
     "0.1,true,true,1e+308,Infinity,NaN,0.30000000000000004,9007199254740994"},
    {"sumPrecise refuses non-numbers", "Math.sumPrecise([1, '2'])", "throws TypeError: not a number"},
    {"random range", "var ok = true; for (var i = 0; i < 100; i++) { var r = Math.random(); ok = ok && r >= 0 && r < 1 } ok",
     "true"},
    {"tag", "String(Math)", "[object Math]"},
    {"date clock steps by 1000", "__date_clock() % 1000", "0"},
};

// The sumPrecise inputs are chosen so that adding from left to right would fail: 1e20 + 0.1 - 1e20
// would lose the 0.1, 1e308 + 1e308 would overflow before the third term brings it back, and 2^53
// + 1 + 1 would stay at 2^53. The exact sum is rounded once at the end, which is also why 0.1 and
// 0.2 still give 0.30000000000000004. An empty list gives -0, and a string is refused rather than
// converted.
TEST_F(builtins, math) { RUN_CASES(math_cases); }

// The random state belongs to the context, so two contexts given the same state must produce equal
// numbers.
TEST_F(builtins, realms_seeded_alike_give_the_same_random_sequence) {
  JSContext* other = create_context(rt);
  ASSERT_NE(other, nullptr);
  // Both states are set before either context draws a number, and both contexts draw the same
  // count, so the sequences can be compared from their start.
  ctx->random_state = other->random_state = 12345;
  const std::string a = run("[Math.random(), Math.random()].join()");
  // run works on the fixture's ctx, so the contexts are swapped around the second call. The swap
  // back must happen before the release; otherwise the fixture's own context would be released
  // here and the fixture would be left holding the second one.
  std::swap(ctx, other);
  const std::string b = run("[Math.random(), Math.random()].join()");
  std::swap(ctx, other);
  release_context(other);
  EXPECT_EQ(a, b);
  // Two empty results would also compare equal, so the text is checked to hold something.
  EXPECT_NE(a, "");
}

TEST_F(builtins, timezone_offset_is_west_positive) {
  // The offset of the process's zone; UTC in the test environment gives 0.
  const int offset = get_timezone_offset();
  // The value is in minutes and negative for zones ahead of UTC: UTC+14 gives -840 and UTC-12
  // gives 720, which are the two bounds. The test accepts the whole range, so it does not depend
  // on the machine's zone.
  EXPECT_GE(offset, -14 * 60);
  EXPECT_LE(offset, 12 * 60);
}

// Error rows check the exact message, so a change of wording in the parser shows up here. In the
// reviver row 1 becomes 10, the 2 is dropped by returning undefined and leaves a hole that prints
// as null, and 3 becomes 30. The gap of 20 is cut to 10 spaces, and with the digit 1 the line has
// 11 characters; a string gap is cut to its first 10 characters. The replacer list keeps its own
// order, turns the number 1 into a key and ignores the second 'b'.
const script_case json_cases[] = {
    {"trailing comma", "JSON.parse('[1,]')", "throws SyntaxError: unexpected token: ']'"},
    {"unquoted key", "JSON.parse('{a:1}')", "throws SyntaxError: expecting property name"},
    {"number with spaces", "JSON.parse(' 12 ')", "12"},
    {"two numbers", "JSON.parse('1 2')", "throws SyntaxError: unexpected data at the end"},
    {"bad identifier", "JSON.parse('nul')", "throws SyntaxError: unexpected token: 'nul'"},
    {"missing colon", "JSON.parse('{\"a\" 1}')", "throws SyntaxError: expecting ':'"},
    {"unclosed array", "JSON.parse('[1')", "throws SyntaxError: expecting ']'"},
    {"empty input", "JSON.parse('')", "throws SyntaxError: unexpected end of input"},
    {"duplicate keys", "JSON.parse('{\"a\":1,\"a\":2}').a", "2"},
    {"reviver", "JSON.stringify(JSON.parse('{\"a\":[1,2],\"b\":3}', (k, v) => typeof v == 'number' ? (v == 2 ? undefined : v * 10) : v))",
     "{\"a\":[10,null],\"b\":30}"},
    {"dropped values", "JSON.stringify({ a: undefined, f() {} }) + JSON.stringify([undefined, function() {}])",
     "{}[null,null]"},
    {"gap clamps to 10", "JSON.stringify([1], null, 20).split('\\n')[1].length", "11"},
    {"string gap", "JSON.stringify({ a: 1 }, null, 'abcdefghijkl')", "{\nabcdefghij\"a\": 1\n}"},
    {"non-finite and wrappers", "JSON.stringify([NaN, new Number(3), new String('s'), new Boolean(false)])",
     "[null,3,\"s\",false]"},
    {"escapes", "JSON.stringify('\\u2028\\u0001\\ud800\"\\\\\\n')", "\"\u2028\\u0001\\ud800\\\"\\\\\\n\""},
    {"circular", "var o = {}; o.o = o; JSON.stringify(o)", "throws TypeError: circular reference"},
    {"replacer list", "JSON.stringify({ a: 1, b: 2, 1: 3 }, ['b', 1, 'b'])", "{\"b\":2,\"1\":3}"},
    {"replacer function", "JSON.stringify({ a: 1, b: 'x' }, (k, v) => typeof v == 'number' ? v + 1 : v)",
     "{\"a\":2,\"b\":\"x\"}"},
    {"toJSON", "JSON.stringify({ toJSON(k) { return 'key:' + k } })", "\"key:\""},
    {"undefined result", "JSON.stringify(undefined)", "undefined"},
    {"deep parse ends with an error", "try { JSON.parse('['.repeat(200000)); 'no' } catch (e) { e.name }", "InternalError"},
    {"deep stringify ends with an error", "var a = []; for (var i = 0; i < 200000; i++) a = [a]; "
     "try { JSON.stringify(a); 'no' } catch (e) { e.name }",
     "InternalError"},
    {"tag", "String(JSON)", "[object JSON]"},
};

TEST_F(builtins, json) { RUN_CASES(json_cases); }

// The length argument alone marks the end of the text. With 5 the parser must stop after "[1,2]";
// the next byte is an x and not a terminator, so reading on would report unexpected data or give a
// wrong result.
TEST_F(builtins, json_parse_text_takes_an_unterminated_buffer) {
  const char bytes[] = "[1,2]xyz";
  const script_value v = json_parse_text(ctx, bytes, 5, "buffer.json");
  // ASSERT stops the test here, since the text of an exception marker would say nothing useful
  // about the parsed value.
  ASSERT_FALSE(value_is_exception(v));
  EXPECT_EQ(text(v), "1,2");
  release_value(ctx, v);
}

// Iteration has to survive changes made while it runs. In the forEach row the callback deletes
// keys 1 and 2 while standing on 1, so the walk goes on to 3. In the paused row the iterator has
// returned 'a'; after 'a' and 'b' are deleted and 'd' is added it still finds c and d, because new
// entries go to the end and remain visible to it. A key of -0 is stored as 0, and NaN finds itself
// although it is not equal to itself.
const script_case collection_cases[] = {
    {"minus zero key", "Object.is(new Map([[-0, 1]]).keys().next().value, 0) && new Set([-0]).has(0)", "true"},
    {"delete during forEach", "var m = new Map([[1, 1], [2, 2], [3, 3]]); var seen = [];"
     "m.forEach((v, k) => { seen.push(k); if (k == 1) { m.delete(1); m.delete(2) } }); seen",
     "1,3"},
    {"clear inside forEach", "var s = new Set([1, 2, 3]); var n = 0; s.forEach(() => { n++; s.clear() }); n", "1"},
    {"delete while paused", "var m = new Map([['a', 1], ['b', 2], ['c', 3]]); var it = m.keys(); it.next();"
     "m.delete('a'); m.delete('b'); m.set('d', 4); [...it]",
     "c,d"},
    {"growth keeps every key", "var m = new Map(); for (var i = 0; i < 1000; i++) m.set('k' + i, i); "
     "var ok = m.size == 1000; for (var i = 0; i < 1000; i += 7) ok = ok && m.get('k' + i) == i; ok",
     "true"},
    {"key kinds", "var o = {}; var s = Symbol(); var m = new Map([[1, 'i'], [1.5, 'd'], [NaN, 'n'], ['1', 's'], "
     "[o, 'o'], [s, 'y'], [true, 'b'], [null, 'z']]); [m.get(1), m.get(1.5), m.get(NaN), m.get('1'), m.get(o), "
     "m.get(s), m.get(true), m.get(null), m.get(undefined)]",
     "i,d,n,s,o,y,b,z,"},
    {"weak keys", "new WeakMap([[1, 2]])", "throws TypeError: not an object"},
    {"weak map", "var k = {}; var w = new WeakMap([[k, 1]]); [w.get(k), w.has({}), w.delete(k), w.has(k)]",
     "1,false,true,false"},
    {"set of a non-iterable", "try { new Set(5) } catch (e) { e instanceof TypeError }", "true"},
    {"constructor needs new", "Map()", "throws TypeError: must be called with new"},
    {"wrong this", "Map.prototype.get.call(new Set(), 1)", "throws TypeError: Map object expected"},
    {"set aliases", "[Set.prototype.keys === Set.prototype.values, Map.prototype[Symbol.iterator] === "
     "Map.prototype.entries, String(new Map().entries())]",
     "true,true,[object Map Iterator]"},
    {"adder is looked up", "class M extends Map { set(k, v) { return super.set(k, v * 2) } }; new M([[1, 2]]).get(1)",
     "4"},
    {"symbols", "[Symbol('x').description, Symbol().description, Symbol('').description === '', "
     "Symbol.keyFor(Symbol.for('k')), Symbol.keyFor(Symbol('k')), Symbol.for('k') === Symbol.for('k'), "
     "Symbol('d').toString()]",
     "x,,true,k,,true,Symbol(d)"},
    {"new Symbol", "[Reflect.construct(function() {}, [], Symbol) instanceof Object, "
     "(function() { try { new Symbol() } catch (e) { return e.message } })()]",
     "true,not a constructor"},
    {"keyFor of a string", "Symbol.keyFor('k')", "throws TypeError: not a symbol"},
    {"set methods", "var a = new Set([1, 2, 3]), b = new Set([2, 3, 4]);"
     " [[...a.union(b)], [...a.intersection(b)], [...a.difference(b)], [...a.symmetricDifference(b)],"
     " a.isSubsetOf(b), new Set([2]).isSubsetOf(a), a.isSupersetOf(new Set([1])), a.isDisjointFrom(new Set([9]))].join('|')",
     "1,2,3,4|2,3|1|1,4|false|true|true|true"},
    {"set methods read a set-like", "var like = { size: 1, has: x => x == 7, keys: () => [7, 5].values() };"
     " [[...new Set([1]).union(like)], [...new Set([1, 7, 9]).intersection(like)], new Set([7]).isSubsetOf(like),"
     " [...new Set([7, 1]).difference(like)]].join('|')",
     "1,7,5|7|true|1"},
    {"set methods refuse an array", "new Set().union([1])", "throws TypeError: size is not a number"},
    {"symbols as weak keys", "var s = Symbol('w'); var w = new WeakMap([[s, 1]]); var ws = new WeakSet([s]);"
     " [w.get(s), ws.has(s), new WeakRef(s).deref() === s]",
     "1,true,true"},
    {"registered symbols are not weak keys", "new WeakSet([Symbol.for('r')])",
     "throws TypeError: a symbol made by Symbol.for cannot be a weak key"},
};

// The set-like object has a size of 1, a has that accepts only 7, and keys that give 7 and 5, so
// it shows that the set methods need just these three members. Union takes the keys, giving 1,7,5.
// An array has no size property, so the conversion gives NaN and the call is refused. In the adder
// row the constructor fills the map through the subclass's set, which doubles 2 to 4.
TEST_F(builtins, symbol_and_collections) { RUN_CASES(collection_cases); }

// `nat` counts up from 0 and logs when it is closed.
#define NAT "var log = []; function* nat() { let i = 0; try { while (true) yield i++ } finally { log.push('closed') } } "

// NAT is pasted in front of the source by joining string literals, and it declares a new log each
// time, so entries from an earlier row do not leak into the next. In the first row the doubled
// numbers are 0, 2, 4, 6, 8; the filter drops 0 and 6, and reaching the limit of three closes the
// generator, though it would never end by itself.
const script_case iterator_cases[] = {
    {"a lazy chain closes its source", NAT "[nat().map(x => x * 2).filter(x => x % 3).take(3).toArray(), log]",
     "2,4,8,closed"},
    {"drop and flatMap", NAT "nat().drop(2).flatMap(x => [x, -x]).take(4).toArray()", "2,-2,3,-3"},
    {"return closes an unstarted helper's source",
     "var log = []; var src = { next() { log.push('next') }, return() { log.push('return'); return {} },"
     " __proto__: Iterator.prototype }; var h = src.map(x => x); h.return(); [h.next().done, log]",
     "true,return"},
    {"a throwing callback closes the source", NAT "try { nat().map(() => { throw 1 }).next() } catch (e) { log.push(e) } log",
     "closed,1"},
    {"reducers", NAT "[nat().take(4).reduce((s, x) => s + x), nat().some(x => x > 2), nat().find(x => x * x > 10),"
     " nat().take(3).every(x => x < 3), log.length]",
     "6,true,4,true,4"},
    {"reduce of nothing", "Iterator.from([]).reduce((a, b) => a)", "throws TypeError: empty iterator"},
    {"take and drop refuse NaN and negatives", "var r = []; for (const n of [NaN, -1]) for (const m of ['take', 'drop'])"
     " try { [].values()[m](n) } catch (e) { r.push(e.name) } r",
     "RangeError,RangeError,RangeError,RangeError"},
    {"Iterator.from wraps and unwraps", "var plain = { next() { return { done: this.n > 1, value: this.n++ } }, n: 0 };"
     " var w = Iterator.from(plain); var a = [].values();"
     " [w instanceof Iterator, w === plain, Iterator.from(a) === a, w.toArray(), [...Iterator.from('ab')]].join('|')",
     "true|false|true|0,1|a,b"},
    {"Iterator is abstract", "new Iterator()", "throws TypeError: Iterator cannot be constructed directly"},
    {"a helper refuses reentry", "var h; h = [1].values().map(() => h.next()); h.next()",
     "throws TypeError: iterator helper is already running"},
};

#undef NAT

// Closing is checked for each way of stopping early. A throwing callback closes the source before
// the error reaches the catch, hence "closed,1". In the reducers row four generators are used and
// four closings are counted: take stops two of them, some stops at 3 and find at 4. Calling return
// on a helper that has not started reaches the source's return without any call of next.
TEST_F(builtins, iterator_helpers) { RUN_CASES(iterator_cases); }

TEST_F(builtins, collections_and_iterators_collected_in_any_order) {
  // Iterators paused on records, in cycles with their maps: the collector
  // frees them all, whichever finalizer runs first.
  EXPECT_EQ(run("var out = [];"
                "for (var i = 0; i < 50; i++) { var m = new Map([[1, 1], [2, 2]]); var it = m.entries(); it.next();"
                "  m.set('self', m); m.set('it', it); m.delete(1); out.push(it) } out.length"),
            "50");
  // Setting out to null drops the 50 iterators, which are by then held only by the cycles with
  // their maps. The weak map adds a second shape: its keys are objects that nothing else holds,
  // and each value is the weak map itself.
  EXPECT_EQ(run("out = null; var w = new WeakMap(); (function() { for (var i = 0; i < 10; i++) w.set({}, w) })(); 1"),
            "1");
  // The collection is forced here so that the finalizers run while the test is active, after both
  // scripts have built their garbage, instead of at some later allocation or at teardown.
  run_gc(rt);
}

const script_case proxy_cases[] = {
    {"null trap forwards", "var p = new Proxy({ a: 1 }, { get: null }); p.a", "1"},
    {"revoked", "var r = Proxy.revocable([], {}); r.revoke(); var out = []; "
     "try { Array.isArray(r.proxy) } catch (e) { out.push(e.message) } "
     "try { r.proxy.x } catch (e) { out.push(e.message) } out",
     "revoked proxy,revoked proxy"},
    {"revocable is enumerable", "Object.keys(Proxy.revocable({}, {}))", "proxy,revoke"},
    {"duplicate keys", "Object.keys(new Proxy({}, { ownKeys() { return ['a', 'a'] } }))",
     "throws TypeError: proxy: duplicate property"},
    {"key types", "Reflect.ownKeys(new Proxy({}, { ownKeys() { return [1] } }))",
     "throws TypeError: proxy: properties must be strings or symbols"},
    {"inconsistent has", "var t = {}; Object.defineProperty(t, 'x', { value: 1 }); "
     "'x' in new Proxy(t, { has() { return false } })",
     "throws TypeError: proxy: inconsistent has"},
    {"inconsistent get", "var t = {}; Object.defineProperty(t, 'x', { value: 1 }); "
     "new Proxy(t, { get() { return 2 } }).x",
     "throws TypeError: proxy: inconsistent get"},
    {"set trap false in strict code", "'use strict'; new Proxy({}, { set() { return false } }).x = 1",
     "throws TypeError: proxy: cannot set property"},
    {"traps see the operations", "var log = []; var h = {}; "
     "['get', 'set', 'has', 'deleteProperty', 'ownKeys', 'getOwnPropertyDescriptor', 'defineProperty', "
     "'getPrototypeOf'].forEach(n => h[n] = function(...a) { log.push(n); return Reflect[n](...a) });"
     "var p = new Proxy({ a: 1 }, h); p.a; p.b = 2; 'a' in p; delete p.a; Object.keys(p); "
     "Object.defineProperty(p, 'c', { value: 3 }); Object.getPrototypeOf(p); [...new Set(log)]",
     "get,set,getOwnPropertyDescriptor,defineProperty,has,deleteProperty,ownKeys,getPrototypeOf"},
    {"apply and construct traps", "var f = new Proxy(function(a) { return a }, { apply(t, th, args) { return args[0] * 2 },"
     " construct(t, args) { return { made: args[0] } } }); [f(4), new f(5).made, typeof f]",
     "8,5,function"},
    {"non-callable target", "[typeof new Proxy({}, {}), Object.prototype.toString.call(new Proxy({}, {}))]",
     "object,[object Object]"},
    {"construct must give an object", "new (new Proxy(function() {}, { construct() { return 1 } }))()",
     "throws TypeError: not an object"},
    {"instanceof through a proxy", "function F() {} var p = new Proxy({}, { getPrototypeOf() { return F.prototype } }); "
     "[p instanceof F, F.prototype.isPrototypeOf(p)]",
     "true,true"},
    {"prevent extensions", "var p = new Proxy({}, { preventExtensions() { return true } }); Object.preventExtensions(p)",
     "throws TypeError: proxy: inconsistent preventExtensions"},
    {"freeze through a refusing trap", "Object.freeze(new Proxy({}, { preventExtensions() { return false } }))",
     "throws TypeError: proxy preventExtensions handler returned false"},
    {"Reflect.set returns false", "var o = Object.freeze({ a: 1 }); [Reflect.set(o, 'a', 2), o.a]", "false,1"},
    {"Reflect.set with another receiver writes the receiver",
     "var t = { a: 1 }, r = { a: 0 }, w = Object.defineProperty({}, 'a', { value: 0, writable: true }),"
     " g = { get a() { return 0; } }; [Reflect.set(t, 'a', 2, r), t.a, r.a, Reflect.set(t, 'a', 3, w), w.a,"
     " Reflect.set(t, 'a', 4, g), Reflect.set(t, 'b', 5, r), t.b, r.b]",
     "true,1,2,true,3,false,true,,5"},
    {"Object.prototype's prototype is immutable",
     "var e; try { Object.setPrototypeOf(Object.prototype, {}); } catch (x) { e = x.name; }"
     "[e, Reflect.setPrototypeOf(Object.prototype, {}), Reflect.setPrototypeOf(Object.prototype, null),"
     " Object.getPrototypeOf(Object.prototype)]",
     "TypeError,false,true,"},
    {"Reflect.construct", "function F() { this.t = new.target } function G() {} "
     "[Reflect.construct(F, [], G).t === G, Reflect.construct(F, []) instanceof F]",
     "true,true"},
    {"Reflect.construct with a non-constructor", "Reflect.construct(function() {}, [], Math.max)",
     "throws TypeError: not a constructor"},
    {"Reflect basics", "var o = {}; [Reflect.defineProperty(o, 'x', { value: 1 }), Reflect.defineProperty(o, 'x', { value: 2 }),"
     " Reflect.has(o, 'x'), Reflect.deleteProperty(o, 'x'), Reflect.getPrototypeOf(o) === Object.prototype, "
     "Reflect.apply(Math.max, null, [1, 3]), Reflect.get({ get x() { return this } }, 'x', 5)]",
     "true,false,true,false,true,3,5"},
    {"realm of a revoked new.target",
     "var r = Proxy.revocable(function() {}, { get(t, k) { r.revoke(); return 1 } }); Reflect.construct(Array, [], r.proxy)",
     "throws TypeError: revoked proxy"},
    {"defineProperty on a proxy goes through its trap",
     "var log = []; var p = new Proxy({}, { defineProperty(t, k, d) { log.push(k, d.value); return Reflect.defineProperty(t, k, d); } });"
     "Object.defineProperty(p, 'x', { value: 1 }); p.y = 2; log.join()",
     "x,1,y,2"},
    {"Reflect needs objects", "Reflect.get(1, 'x')", "throws TypeError: not an object"},
    {"Reflect.apply needs a list", "Reflect.apply(Math.max, null)", "throws TypeError: not a object"},
};

// In the Reflect.set row the receiver gets the write: t.a stays 1 while r.a becomes 2, a receiver
// whose own property is an accessor makes the call return false, and the missing b is created on r
// and not on t. In the revoked new.target row the get trap revokes the proxy and returns 1 as the
// prototype; since 1 is no object, the default prototype must be looked up through new.target,
// which is revoked by then.
TEST_F(builtins, proxy_and_reflect) { RUN_CASES(proxy_cases); }

// decodeURI leaves %2F alone because a slash is reserved in a whole address, but decodes %41 to A;
// decodeURIComponent decodes both. The bytes C0 80 are an overlong form of zero and ED A0 80 would
// give the surrogate U+D800, so both are rejected as malformed. The older unescape never throws:
// an incomplete sequence stays as text, so '%41%4' becomes A%4.
const script_case uri_cases[] = {
    {"decode keeps reserved escapes", "[decodeURI('%2F%41'), decodeURIComponent('%2F%41')]", "%2FA,/A"},
    {"encode reserved", "[encodeURI(';/?:@&=+$,#'), encodeURIComponent(';/?:@&=+$,#')]",
     ";/?:@&=+$,#,%3B%2F%3F%3A%40%26%3D%2B%24%2C%23"},
    {"utf-8", "[encodeURIComponent('\\u00e9'), encodeURI('\\ud83d\\ude00'), decodeURI('%F0%9F%98%80').length]",
     "%C3%A9,%F0%9F%98%80,2"},
    {"lone high surrogate", "encodeURI('\\ud800')", "throws URIError: expecting surrogate pair"},
    {"lone low surrogate", "encodeURI('\\udc00')", "throws URIError: invalid character"},
    {"overlong", "decodeURI('%C0%80')", "throws URIError: malformed UTF-8"},
    {"missing continuation", "decodeURI('%E9')", "throws URIError: expecting %"},
    {"bad hex", "decodeURI('%4G')", "throws URIError: expecting hex digit"},
    {"surrogate code point", "decodeURI('%ED%A0%80')", "throws URIError: malformed UTF-8"},
    {"escape", "[escape('\\u00e9'), escape('\\u20ac'), escape('a+b c@')]", "%E9,%u20AC,a+b%20c@"},
    {"unescape", "[unescape('%u20'), unescape('%u20AC'), unescape('%41%4'), unescape('%')]", "%u20,\u20ac,A%4,%"},
};

TEST_F(builtins, uri) { RUN_CASES(uri_cases); }

// The list is a separate allocation holding count values. It is handed back with free_arg_list,
// which needs the same count, and the source array is released on its own.
TEST_F(builtins, build_arg_list_copies_fast_arrays_and_reads_array_likes) {
  const script_value array = make_array({value_from_int32(1), value_from_int32(2)});
  uint32_t count = 0;
  script_value* list = build_arg_list(ctx, &count, array);
  // The list is indexed below, so a null result has to end the test at this point.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(value_to_int32(list[1]), 2);
  free_arg_list(ctx, list, count);
  release_value(ctx, array);

  // A primitive is refused with a null list and an error left pending in the context. There is
  // nothing to free in that case, but the error must be taken out, which the next line does while
  // checking its text.
  EXPECT_EQ(build_arg_list(ctx, &count, value_from_int32(1)), nullptr);
  EXPECT_EQ(take_exception_text(), "not a object");
}

// The counter lives at file level because the hook is a plain function pointer and cannot capture
// a local variable. It keeps its value between uses, so a test sets it to 0 before counting.
int fetches = 0;

// Stands in for a loader: it counts the call and marks the link as loaded without touching the
// array's elements. Returning 0 reports success to the caller.
int count_fetch(JSContext*, JSObject*, storage_link* link) {
  fetches++;
  link->state = 0;  // loaded
  return 0;
}

TEST_F(builtins, storage_binding_and_the_array_hook) {
  const script_value array = make_array({value_from_int32(3), value_from_int32(1)});
  // p is a borrowed pointer into the array value and stays valid only while the test holds its
  // reference, so the release of array comes last.
  JSObject* p = value_object(array);
  int marker = 0;
  // Passing null as the storage removes a binding. The result tells whether anything changed: 0
  // here, where the object has no binding, and 1 below, when one is set or removed.
  EXPECT_EQ(set_storage_binding(rt, nullptr, p, nullptr, 0), 0);  // nothing to remove
  // Both output pointers may be null when only the state is wanted, and an object without a
  // binding reports state 0.
  EXPECT_EQ(get_storage_binding(nullptr, nullptr, p), 0u);
  // The address of marker serves as both storage and key. The hook used here never looks behind
  // these pointers, so any distinct address will do.
  ASSERT_EQ(set_storage_binding(rt, &marker, p, &marker, storage_not_loaded), 1);
  void* storage = nullptr;
  void* key = nullptr;
  EXPECT_EQ(get_storage_binding(&storage, &key, p), storage_not_loaded);
  EXPECT_EQ(storage, &marker);
  EXPECT_EQ(key, &marker);

  // Without hooks a linked record cannot be loaded: an error, not a silent failure.
  set_storage_hooks(nullptr);
  // The record is still in the not-loaded state and the fetch must fail with -1 and a pending
  // error. Taking the error on the next line leaves the context clean for the script that runs
  // later.
  EXPECT_EQ(storage_fetch(ctx, p, 0), -1);
  EXPECT_EQ(take_exception_text(), "storage is not available");

  // A sort with a bad comparator loads the record and still marks it changed.
  static const storage_hooks hooks = {nullptr, count_fetch, nullptr};
  // The hooks object is static, so the pointer given to the engine remains valid for as long as it
  // is installed.
  set_storage_hooks(&hooks);
  fetches = 0;
  const script_value global = get_global_object(ctx);
  // The script finds the array through the global "stored". An extra reference is passed along
  // because the test keeps using p and releases its own reference at the end.
  ASSERT_GE(define_property_value_named(ctx, global, "stored", retain_value(array), property_writable), 0);
  release_value(ctx, global);
  // The comparator 1 is refused, yet the record has been loaded by then. Exactly one fetch is
  // expected, since the earlier attempt without hooks failed and left the record unloaded.
  EXPECT_EQ(run("Array.prototype.sort.call(stored, 1)"), "throws TypeError: not a function");
  EXPECT_EQ(fetches, 1);
  // count_fetch has set the state to 0, so finding storage_modified here proves that the sort
  // marked the record after loading it, even though the sort itself threw.
  EXPECT_EQ(p->storage->state, storage_modified);
  // Hooks are installed without naming a context or runtime, so they are removed again before the
  // test ends and do not stay behind for other tests.
  set_storage_hooks(nullptr);
  EXPECT_EQ(set_storage_binding(rt, nullptr, p, nullptr, 0), 1);
  // Removing the binding also clears the object's link, so later operations on the array no longer
  // try to load or mark a record.
  EXPECT_EQ(p->storage, nullptr);
  release_value(ctx, array);
}

// Connects the C++ raise functions with the constructors that scripts see: each raised error must
// pass instanceof for its own constructor and for Error, and carry the formatted message.
TEST_F(builtins, each_raise_function_makes_an_instance_of_its_constructor) {
  struct raise_case {
    // This is script text and not just a label: it is pasted into the source after instanceof.
    // That is why the assertion error is written as a bracket lookup on globalThis.
    const char* constructor;
    script_value (*raise)(JSContext*, const char*, ...);
  };
  const raise_case cases[] = {
      {"RangeError", raise_range_error},       {"ReferenceError", raise_reference_error},
      {"SyntaxError", raise_syntax_error},     {"TypeError", raise_type_error},
      {"InternalError", raise_internal_error}, {"globalThis['Assertion failed']", raise_assertion_error},
  };
  for (const raise_case& c : cases) {
    SCOPED_TRACE(c.constructor);
    // The returned value is ignored because the error itself is left pending in the context, where
    // take_exception collects it. The message goes through a "%s" format, so the formatting step
    // is exercised as well.
    c.raise(ctx, "%s", "m");
    const script_value e = take_exception(ctx);
    const script_value global = get_global_object(ctx);
    // The property takes over the reference to e, so e is not released afterwards. Every round
    // defines the same global name again, and the writable and configurable flags permit that.
    ASSERT_GE(define_property_value_named(ctx, global, "raised", e, property_writable | property_configurable), 0);
    release_value(ctx, global);
    // The && chain gives the message only when both instanceof tests hold; otherwise the result is
    // "false" and the comparison with "m" fails.
    EXPECT_EQ(run(std::string("raised instanceof ") + c.constructor + " && raised instanceof Error && raised.message"),
              "m");
  }
}
