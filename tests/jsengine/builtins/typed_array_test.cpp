/*
 * Checks buffers, typed arrays and DataView, mostly through tables of script and expected text
 * that check() runs one by one; a thrown error appears as its name and message. The tables go from
 * plain construction, element access and methods to buffers that are resized, transferred or
 * detached. The hostile cases then change a buffer from script code that a method calls back into.
 * The last two tests use the native functions to follow who owns the bytes, and build reference
 * cycles for the collector.
 */
#include "jsengine/builtins/typed_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jsengine/builtins/array_buffer.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/gc.h"
#include "tests/jsengine/engine_fixture.h"

namespace {

using namespace vjs;

class typed_array_test : public engine_test {
 protected:
  // Runs the cases in order in the context of the current test, so globals from one case are still
  // there in the next; the cases therefore assign their variables anew. A mismatch is reported
  // with the table name and the script, and the remaining cases still run.
  void check(const char* table_name, std::initializer_list<std::pair<const char*, const char*>> cases) {
    for (const auto& [source, expected] : cases) {
      SCOPED_TRACE(std::string(table_name) + ": " + source);
      EXPECT_EQ(run(source), expected);
    }
  }
};

// A length passes two checks. -1 and 1e300 already fail the conversion to an index, while 2 ** 31
// is a valid index but too long for a buffer, hence the different messages. A buffer from a
// species constructor is checked as well: it must be an ArrayBuffer, must not be the source itself
// and must be large enough for the slice.
TEST_F(typed_array_test, array_buffers) {
  // slice counts a negative start from the end, so slice(-2) of 8 bytes covers 6 to 8, and an end
  // before the start gives an empty buffer. compare looks at the bytes first and lets the length
  // decide only between equal prefixes: four nines beat three zeros at byte 0, while three zeros
  // come before four. Bytes compare as unsigned, so 200 is above 3, although as a signed byte it
  // would be -56.
  check("buffers", {
      {"new ArrayBuffer(0).byteLength", "0"},
      {"new ArrayBuffer(-1)", "RangeError: invalid array index"},
      {"new ArrayBuffer(2 ** 31)", "RangeError: invalid array buffer length"},
      {"new ArrayBuffer(1e300)", "RangeError: invalid array index"},
      {"ArrayBuffer(1)", "TypeError: must be called with new"},
      {"new ArrayBuffer(8).slice(-2).byteLength", "2"},
      {"new ArrayBuffer(8).slice(5, 2).byteLength", "0"},
      {"var b = new Uint8Array([1, 2, 3, 4]).buffer; Array.from(new Uint8Array(b.slice(1, 3))).join()", "2,3"},
      {"var b = new ArrayBuffer(4); b.constructor = {[Symbol.species]: function () { return b; }}; b.slice(0)",
       "TypeError: cannot use identical ArrayBuffer"},
      {"var b = new ArrayBuffer(4); b.constructor = {[Symbol.species]: function () { return new ArrayBuffer(1); }};"
       "b.slice(0, 4)",
       "TypeError: new ArrayBuffer is too small"},
      {"var b = new ArrayBuffer(4); b.constructor = {[Symbol.species]: function () { return {}; }}; b.slice(0)",
       "TypeError: ArrayBuffer object expected"},
      {"SharedArrayBuffer.prototype.slice.call(new ArrayBuffer(1))", "TypeError: SharedArrayBuffer object expected"},
      {"new SharedArrayBuffer(3).slice(1) instanceof SharedArrayBuffer", "true"},
      {"new ArrayBuffer(3).compare(new ArrayBuffer(4))", "-1"},
      {"new Uint8Array([9, 9, 9, 9]).buffer.compare(new ArrayBuffer(3))", "1"},
      {"new Uint8Array([1, 2]).buffer.compare(new Uint8Array([1, 3]).buffer)", "-1"},
      {"new Uint8Array([1, 200]).buffer.compare(new Uint8Array([1, 3]).buffer)", "1"},
      {"new ArrayBuffer(3).compare(new SharedArrayBuffer(3))", "0"},
      {"new ArrayBuffer(3).compare()", "TypeError: ArrayBuffer expected"},
      {"ArrayBuffer.isView(new DataView(new ArrayBuffer(1))) + ',' + ArrayBuffer.isView(new ArrayBuffer(1))",
       "true,false"},
      {"Object.prototype.toString.call(new SharedArrayBuffer(1))", "[object SharedArrayBuffer]"},
  });
}

// A view over an existing buffer must start at a multiple of its element size and lie inside the
// buffer. Without a length, the bytes that remain must also make up whole elements. A source that
// is another typed array, an iterable or an array-like is converted element by element and not
// copied as raw bytes.
TEST_F(typed_array_test, construction) {
  // For 16-bit elements over 4 bytes, offset 1 is not aligned and offset 6 lies past the end,
  // while offset 2 with 2 elements needs 2 + 4 = 6 bytes. Float64Array(2 ** 28) asks for 2 ** 28 *
  // 8 = 2 ** 31 bytes, the first length that array_buffers shows to be refused. Converting -1 and
  // 256 to Uint8 keeps the low 8 bits and gives 255 and 0.
  check("constructors", {
      {"var a = new Uint8Array(3); a.join() + ',' + a.buffer.byteLength", "0,0,0,3"},
      {"new Uint16Array(new ArrayBuffer(4), 1)", "RangeError: invalid offset"},
      {"new Uint16Array(new ArrayBuffer(4), 6)", "RangeError: invalid offset"},
      {"new Uint16Array(new ArrayBuffer(3))", "RangeError: invalid length"},
      {"new Uint16Array(new ArrayBuffer(4), 2, 2)", "RangeError: invalid length"},
      {"var a = new Int16Array(new ArrayBuffer(8), 2, 2); a.length + ',' + a.byteOffset + ',' + a.byteLength",
       "2,2,4"},
      {"new Float64Array(2 ** 28)", "RangeError: invalid array buffer length"},
      {"new Int8Array(-1)", "RangeError: invalid array index"},
      {"Int8Array(1)", "TypeError: must be called with new"},
      {"var T = Object.getPrototypeOf(Int8Array); T()", "TypeError: cannot be called"},
      {"var T = Object.getPrototypeOf(Int8Array); new T()", "TypeError: cannot be called"},
      {"new Int16Array(new Uint8Array([1, 255])).join()", "1,255"},
      {"new Uint8Array(new Int16Array([-1, 256])).join()", "255,0"},
      {"new Int8Array(new Set([1, 2, 3])).join()", "1,2,3"},
      {"new Int8Array({length: 2, 0: 7, 1: '8'}).join()", "7,8"},
      {"new Int8Array(new Proxy([4, 5], {})).join()", "4,5"},
      {"new Int8Array(new Proxy({length: 1e10}, {}))", "RangeError: invalid array buffer length"},
      {"new BigInt64Array([1])", "TypeError: cannot convert to bigint"},
      {"new BigInt64Array(new Int8Array(1))",
       "TypeError: cannot mix BigInt and other types, use explicit conversions"},
      {"class U extends Uint8Array {}; var t = new U(2); (t instanceof U) + ',' + t.length", "true,2"},
      {"Uint8Array.BYTES_PER_ELEMENT + Float64Array.prototype.BYTES_PER_ELEMENT", "9"},
      {"Uint8Array.length + ',' + DataView.length + ',' + Object.getPrototypeOf(Int8Array).name", "3,1,TypedArray"},
  });
}

// A key that is the canonical text of a number belongs to the typed array even when it is no valid
// index: a store is dropped, or throws in strict mode for an index past the end, and no ordinary
// property is made. '-0' is such a key. '1.0' is not, because the number 1 prints as "1", so it is
// looked up as a normal property name.
TEST_F(typed_array_test, elements) {
  // Integer stores wrap: 200 becomes 200 - 256 = -56 in Int8, and 2 ** 32 + 5 becomes 5 in Int32.
  // The clamped array limits to 0 and 255 instead and rounds ties to even, so both 1.5 and 2.5
  // give 2. A Uint32 read of 4294967295 must not come back as -1. The case that stores 0x0201
  // through a 16-bit view expects 1,2, the byte order of a little-endian host.
  check("element reads and stores", {
      {"var u = Uint32Array.of(4294967295, 7); u[0] + typeof u[0] + u[1]", "4294967295number7"},
      {"var c = new Uint8ClampedArray([300, -5, 1.5, 2.5, NaN]); c.join()", "255,0,2,2,0"},
      {"var a = new Int8Array(1); a[0] = 200; a[0]", "-56"},
      {"var a = new Int32Array(1); a[0] = 2 ** 32 + 5; a[0]", "5"},
      {"var f = new Float32Array(1); f[0] = 1.1; f[0]", "1.100000023841858"},
      {"var b = new BigUint64Array(1); b[0] = -1n; b[0]", "18446744073709551615"},
      {"var b = new BigInt64Array(1); b[0] = 2n ** 63n; b[0]", "-9223372036854775808"},
      {"var t = new Uint8Array(2); t[5] = 1; t[5] + ',' + t['1.0'] + ',' + ('5' in t)", "undefined,undefined,false"},
      {"'use strict'; var t = new Uint8Array(2); t[5] = 1", "TypeError: out-of-bound numeric index"},
      {"var t = new Uint8Array(2); t['-0'] = 1; t['-0'] + ',' + Object.keys(t)", "undefined,0,1"},
      // "NaN", "Infinity" and "-Infinity" are numeric keys: never properties.
      {"var t = new Uint8Array(2), o = Object.create(t); t.NaN = o.NaN = t.Infinity = o['-Infinity'] = 1;"
       "[t.NaN, o.NaN, t.Infinity, o['-Infinity'], 'NaN' in t, Object.keys(o)].join()",
       ",,,,false,"},
      {"Reflect.defineProperty(new Uint8Array(2), 'NaN', {value: 1})", "false"},
      {"var t = new Uint8Array(2); Object.defineProperty(t, '1', {value: 9}); t[1]", "9"},
      {"var t = new Uint8Array(2); Object.defineProperty(t, '1', {value: 9, writable: false})",
       "TypeError: invalid descriptor flags"},
      {"var t = new Uint8Array(2); Object.defineProperty(t, '2', {value: 9})",
       "TypeError: out-of-bound index in typed array"},
      {"var d = Object.getOwnPropertyDescriptor(new Int16Array([-3]), 0); String(d.value) + d.writable + d.enumerable",
       "-3truetrue"},
      {"var t = new Uint8Array(3), s = ''; for (var k in t) s += k; for (var v of t) s += v; s", "012000"},
      {"var t = new Uint8Array([5]); t[0] = {valueOf: function () { return 6; }}; t[0]", "6"},
      {"var a = new Uint8Array(4), b = new Uint16Array(a.buffer); b[0] = 0x0201; a.join()", "1,2,0,0"},
      {"var i = 0, t = new Int8Array(3); t[i++] = i; t[i] = 9; t.join()", "1,9,0"},
  });
}

// Methods that accept a range count negative positions from the end, and results that go into a
// new array are converted to its element type. Methods that build their result through a
// constructor check what it returned, so an object that is no typed array, or one that is too
// short, is an error.
TEST_F(typed_array_test, prototype_methods) {
  // set must cope with a source that shares its buffer: placing 1,2,3 at index 1 gives 1,1,2,3,
  // where a plain forward copy would read its own output and give 1,1,1,1. With a 16-bit target
  // the value 3 is stored as the bytes 3,0. indexOf compares strictly and misses NaN, includes
  // finds it, and both zeros count as equal. In the filter case "1,32" is the joined "1,3"
  // followed by the length 2.
  check("methods", {
      {"Uint8Array.prototype.toString === Array.prototype.toString", "true"},
      {"Uint8Array.prototype[Symbol.iterator] === Uint8Array.prototype.values", "true"},
      {"var d = new DataView(new ArrayBuffer(1)); var g = Object.getOwnPropertyDescriptor("
       "Object.getPrototypeOf(Int8Array.prototype), Symbol.toStringTag).get; "
       "Object.prototype.toString.call(d) + ',' + g.call(d) + ',' + g.call(new Int8Array(1))",
       "[object DataView],undefined,Int8Array"},
      {"Uint8Array.prototype.join.call([1, 2])", "TypeError: not a TypedArray"},
      {"Object.getOwnPropertyDescriptor(Object.getPrototypeOf(Int8Array.prototype), 'length').get.call([])",
       "TypeError: not a TypedArray"},
      {"var t = new Uint8Array(4); t.set([1, 2], 2); t.join()", "0,0,1,2"},
      {"new Uint8Array(4).set([1, 2], 3)", "RangeError: invalid array length"},
      {"new Uint8Array(4).set([1], -1)", "RangeError: invalid array length"},
      {"var t = new Uint8Array([1, 2, 3, 4]); t.set(t.subarray(0, 3), 1); t.join()", "1,1,2,3"},
      {"var t = new Uint8Array([1, 2, 3, 4]); new Uint16Array(t.buffer, 0, 1).set(t.subarray(2, 3)); t.join()",
       "3,0,3,4"},
      {"new Int8Array([1, 2, 3, 4, 5]).copyWithin(0, 3).join()", "4,5,3,4,5"},
      {"new Int8Array(4).fill(7, 1, -1).join()", "0,7,7,0"},
      {"new Uint8ClampedArray(2).fill(300).join()", "255,255"},
      {"new Int8Array([1, 2, 3]).find(function (x) { return x > 1; })", "2"},
      {"new Int8Array([1, 2, 3]).findIndex(function (x) { return x > 5; })", "-1"},
      {"var f = new Float64Array([NaN, -0]); f.indexOf(NaN) + ',' + f.includes(NaN) + ',' + f.indexOf(0)",
       "-1,true,1"},
      {"new Int8Array([1, 2, 1]).lastIndexOf(1) + ',' + new Int8Array([1, 2, 1]).lastIndexOf(1, -2)", "2,0"},
      {"new Int8Array([1, 2]).join() + '|' + new Int8Array([1, 2]).join('-')", "1,2|1-2"},
      {"new Int8Array([1, 2, 3]).reverse().join()", "3,2,1"},
      {"var s = new Int16Array([1, 2, 3, 4]).slice(1, -1); s.join() + ',' + s.buffer.byteLength", "2,3,4"},
      {"var a = new Int16Array([1, 2, 3, 4]), s = a.subarray(1, 3); s[0] = 9; a.join() + '|' + s.byteOffset",
       "1,9,3,4|2"},
      {"new Int8Array([1, 2, 3]).map(function (x) { return x * 100; }).join()", "100,-56,44"},
      {"var f = new Int8Array([1, 2, 3, 4]).filter(function (x) { return x & 1; }); f.join() + f.length", "1,32"},
      {"new Int8Array([1, 2, 3]).every(function (x) { return x > 0; })", "true"},
      {"new Int8Array([1, 2, 3]).some(function (x) { return x > 2; })", "true"},
      {"new Int8Array([1, 2, 3]).reduce(function (a, b) { return a + b; })", "6"},
      {"new Int8Array([1, 2, 3]).reduceRight(function (a, b) { return a + '' + b; })", "321"},
      {"new Int8Array(0).reduce(function () {})", "TypeError: empty array"},
      {"Array.from(new Int8Array([5, 6]).entries()).join('|')", "0,5|1,6"},
      {"Array.from(new Int8Array([5, 6]).keys()).join()", "0,1"},
      {"Int16Array.from([1, 2], function (x, i) { return x * 10 + i; }).join()", "10,21"},
      {"Int16Array.from({length: 2, 0: 3}).join()", "3,0"},
      {"Int16Array.from([1], 5)", "TypeError: not a function"},
      {"Uint8Array.of(1, 2, 300).join()", "1,2,44"},
      {"Uint8Array.of.call(function () { return new Uint8Array(1); }, 1, 2)",
       "TypeError: TypedArray length is too small"},
      {"Uint8Array.of.call(function () { return {}; })", "TypeError: not a TypedArray"},
      {"var t = new Uint8Array(2); t.constructor = {[Symbol.species]: Int8Array}; t.slice(0) instanceof Int8Array",
       "true"},
      {"new Int8Array([1, 2]).toLocaleString()", "1,2"},
  });
}

// Without a comparator the order is numeric for the element type: -0 comes before 0, NaN goes
// last, and unsigned types must not treat 2147483648 as negative. With a comparator the elements
// are handed over as numbers, so 4294967295 has to arrive unsigned as well, and a NaN result
// counts as equal.
TEST_F(typed_array_test, sort) {
  // In the stable case the keys are the tens digits 2,1,2,1,2,1, so 10,11,12 move to the front in
  // their old order and 21,22,23 follow. In the throwing case n is 1 and the array still reads
  // 3,2,1: the first exception ends the sort before anything has been written back.
  check("sort orders", {
      {"var f = new Float64Array([3, NaN, -0, 0, -1]).sort(); Array.prototype.map.call(f, function (x) {"
       "return Object.is(x, -0) ? '-0' : String(x); }).join()",
       "-1,-0,0,3,NaN"},
      {"new Float32Array([NaN, 1, -Infinity, NaN]).sort().join()", "-Infinity,1,NaN,NaN"},
      {"new Uint32Array([4294967295, 1, 2147483648]).sort().join()", "1,2147483648,4294967295"},
      {"new Int32Array([2147483647, -2147483648, 0]).sort().join()", "-2147483648,0,2147483647"},
      {"new BigInt64Array([5n, -1n, 0n]).sort().join()", "-1,0,5"},
      {"new BigUint64Array([5n, 2n ** 64n - 1n, 0n]).sort().join()", "0,5,18446744073709551615"},
      {"new Int8Array([1, 2, 3]).sort(function (a, b) { return b - a; }).join()", "3,2,1"},
      {"new Int8Array([3, 1, 2]).sort(function () { return NaN; }).join()", "3,1,2"},
      {"var seen; Uint32Array.of(4294967295, 1).sort(function (a, b) { seen = seen || [a, b]; return a - b; });"
       "seen.indexOf(4294967295) >= 0",
       "true"},
      // Stable by index: equal keys keep their order.
      {"var t = new Int16Array([21, 10, 22, 11, 23, 12]); t.sort(function (a, b) { return (a / 10 | 0) - (b / 10 | 0); });"
       "t.join()",
       "10,11,12,21,22,23"},
      {"var n = 0, t = new Int8Array([3, 2, 1]); try { t.sort(function () { n++; throw 1; }); } catch (e) {"
       "n + ':' + e + ':' + t.join() }",
       "1:1:3,2,1"},
      {"new Int8Array(2).sort(1)", "TypeError: not a function"},
  });
}

// DataView reads and writes big-endian unless the last argument is truthy, whatever the host's own
// order. An access must fit as a whole, not just start inside the view, and positions count from
// the view's offset and not from the start of the buffer.
TEST_F(typed_array_test, data_view) {
  // The bytes 1,2 read as 1 * 256 + 2 = 258, or as 2 * 256 + 1 = 513 in little-endian order.
  // getUint32(1) needs bytes 1 to 4 of a 4-byte buffer and fails. setInt8(3, -1) on a view at
  // offset 2 changes byte 5 of the buffer. -2n is stored as 2 ** 64 - 2 and read back either way.
  check("DataView", {
      {"new DataView(new ArrayBuffer(4)).getUint32(1)", "RangeError: out of bound"},
      {"var d = new DataView(new Uint8Array([1, 2]).buffer); d.getUint16(0) + ',' + d.getUint16(0, true)",
       "258,513"},
      {"var d = new DataView(new ArrayBuffer(4)); d.setUint32(0, 0xFFFFFFFF); d.getUint32(0) + ',' + d.getInt32(0)",
       "4294967295,-1"},
      {"var d = new DataView(new ArrayBuffer(8)); d.setFloat64(0, Math.PI, true); d.getFloat64(0, true) === Math.PI",
       "true"},
      {"var d = new DataView(new ArrayBuffer(8)); d.setBigInt64(0, -2n); d.getBigUint64(0) + ',' + d.getBigInt64(0)",
       "18446744073709551614,-2"},
      {"var d = new DataView(new ArrayBuffer(4)); d.setFloat32(0, 1.1); d.getFloat32(0)", "1.100000023841858"},
      {"var d = new DataView(new ArrayBuffer(8), 2, 4); d.setInt8(3, -1);"
       "d.byteOffset + ',' + d.byteLength + ',' + new Int8Array(d.buffer).join()",
       "2,4,0,0,0,0,0,-1,0,0"},
      {"new DataView(new ArrayBuffer(4), 5)", "RangeError: invalid byteOffset"},
      {"new DataView(new ArrayBuffer(4), 1, 4)", "RangeError: invalid byteLength"},
      {"new DataView({})", "TypeError: ArrayBuffer object expected"},
      {"new DataView(new ArrayBuffer(1)).getInt8(-1)", "RangeError: invalid array index"},
      // Every argument is converted before the bounds check.
      {"var d = new DataView(new ArrayBuffer(1)); d.setUint16(4, {valueOf: function () { throw new Error('v'); }})",
       "Error: v"},
      {"var d = new DataView(new ArrayBuffer(1)); d.setUint16(0, 1)", "RangeError: out of bound"},
      {"DataView.prototype.getInt8.call(new Int8Array(1), 0)", "TypeError: DataView object expected"},
      {"Object.getOwnPropertyDescriptor(DataView.prototype, 'buffer').get.call(new Int8Array(1))",
       "TypeError: not a DataView"},
      {"new DataView(new ArrayBuffer(2)).setInt16(0, 1, 1) === undefined", "true"},
  });
}

// A view made without a length follows its buffer, while one made with a length stays fixed and
// drops out of bounds when the buffer gets too short. An out-of-bounds typed array answers 0 for
// its length, but a DataView in the same state throws from byteLength.
TEST_F(typed_array_test, resizable_buffers) {
  // Growing 2 bytes to 6 turns one 16-bit element into three. At offset 4, a buffer of 7 bytes
  // leaves 3, too few for one 32-bit element, so the length is 0. In the fixed-length case t[3]
  // held 7 before the shrink to 2 and reads 0 afterwards: bytes that were cut off come back
  // cleared. subarray(2) without an end tracks the buffer too, giving 8 - 2 = 6 and then 12 - 2 =
  // 10.
  check("resize and grow", {
      {"var b = new ArrayBuffer(2, {maxByteLength: 8}); var t = new Uint16Array(b); b.resize(6);"
       "[b.byteLength, b.maxByteLength, b.resizable, t.length, t.byteLength].join()",
       "6,8,true,3,6"},
      // A length-tracking array covers whole elements only.
      {"var b = new ArrayBuffer(8, {maxByteLength: 8}); var t = new Uint32Array(b, 4); b.resize(7); t.length", "0"},
      {"var b = new ArrayBuffer(8, {maxByteLength: 8}); var t = new Uint32Array(b, 4); b.resize(3);"
       "[t.length, t.byteOffset, t.byteLength, t[0]].join()",
       "0,0,0,"},
      // A fixed-length view goes out of bounds and comes back.
      {"var b = new ArrayBuffer(4, {maxByteLength: 8}); var t = new Uint8Array(b, 0, 4); t[3] = 7; b.resize(2);"
       "var gone = t.length; b.resize(4); gone + ',' + t.length + ',' + t[3]",
       "0,4,0"},
      {"new ArrayBuffer(4, {maxByteLength: 2})", "RangeError: invalid array buffer length"},
      {"new ArrayBuffer(0, {maxByteLength: 2 ** 31})", "RangeError: invalid array buffer length"},
      {"new ArrayBuffer(1, {maxByteLength: 2}).resize(3)", "RangeError: invalid array buffer length"},
      {"new ArrayBuffer(1).resize(0)", "TypeError: ArrayBuffer is not resizable"},
      {"var b = new ArrayBuffer(2); [b.resizable, b.maxByteLength].join()", "false,2"},
      {"var s = new SharedArrayBuffer(2, {maxByteLength: 8}); var t = new Uint8Array(s); t[1] = 5; s.grow(6);"
       "[s.growable, t.length, t[1], t[5]].join()",
       "true,6,5,0"},
      {"new SharedArrayBuffer(4, {maxByteLength: 8}).grow(2)", "RangeError: invalid array buffer length"},
      {"var b = new ArrayBuffer(8, {maxByteLength: 16}); var d = new DataView(b, 4); b.resize(12); d.byteLength",
       "8"},
      {"var b = new ArrayBuffer(8, {maxByteLength: 16}); var d = new DataView(b, 4, 4); b.resize(6); d.byteLength",
       "TypeError: DataView is out of bounds"},
      {"var b = new ArrayBuffer(8, {maxByteLength: 16}); var t = new Uint8Array(b); t.subarray(2).length + ','"
       "+ (b.resize(12), t.subarray(2).length) + ',' + t.subarray(2, 4).length",
       "6,10,2"},
      // A typed array whose length may change keeps its keys open.
      {"Object.isFrozen(Object.freeze(new Uint8Array(new ArrayBuffer(0, {maxByteLength: 4}))))",
       "TypeError: cannot prevent extensions of a TypedArray whose length may change"},
  });
}

// transfer moves the contents to a new buffer and leaves the old one detached with length 0. A
// longer target is filled up with zeros, a shorter one cuts the contents off. transfer keeps a
// buffer resizable, while transferToFixedLength drops that, after which maxByteLength equals the
// current length.
TEST_F(typed_array_test, transfer_and_detach) {
  // resize on a detached buffer of fixed length reports that it is not resizable, so that check
  // comes before the one for detachment. An iterator made before the transfer fails on its next
  // step with the out-of-bounds message, not the detached one.
  check("transfer", {
      {"var b = new Uint8Array([1, 2, 3]).buffer; var c = b.transfer(); [b.detached, b.byteLength, c.byteLength,"
       "new Uint8Array(c).join('')].join()",
       "true,0,3,123"},
      {"var b = new Uint8Array([1, 2, 3]).buffer; new Uint8Array(b.transfer(5)).join('')", "12300"},
      {"var b = new Uint8Array([1, 2, 3]).buffer; new Uint8Array(b.transferToFixedLength(2)).join('')", "12"},
      {"var b = new ArrayBuffer(2, {maxByteLength: 4}); var c = b.transfer(); var f = c.transferToFixedLength();"
       "[c.detached, c.resizable, f.resizable, f.maxByteLength].join()",
       "true,true,false,2"},
      {"var b = new ArrayBuffer(1); b.transfer(); b.transfer()", "TypeError: ArrayBuffer is detached"},
      {"var b = new ArrayBuffer(4); b.transfer(); b.slice(0)", "TypeError: ArrayBuffer is detached"},
      {"var b = new ArrayBuffer(4); b.transfer(); b.resize(0)", "TypeError: ArrayBuffer is not resizable"},
      {"new SharedArrayBuffer(1).transfer", "undefined"},
      {"ArrayBuffer.prototype.transfer.call(new SharedArrayBuffer(1))", "TypeError: ArrayBuffer object expected"},
      // Views of a detached buffer are empty; their methods refuse to run.
      {"var t = new Uint8Array([1, 2]); t.buffer.transfer(); [t.length, t.byteLength, t.byteOffset, t[0]].join()",
       "0,0,0,"},
      {"var t = new Uint8Array(2); t.buffer.transfer(); t.fill(1)", "TypeError: ArrayBuffer is detached"},
      {"var t = new Uint8Array(2); t.buffer.transfer(); new Uint8Array(t)", "TypeError: ArrayBuffer is detached"},
      {"var b = new ArrayBuffer(2); b.transfer(); new Uint8Array(b)", "TypeError: ArrayBuffer is detached"},
      {"var d = new DataView(new ArrayBuffer(2)); d.buffer.transfer(); d.getInt8(0)",
       "TypeError: ArrayBuffer is detached"},
      {"var t = new Uint8Array(2); var i = t.values(); t.buffer.transfer(); i.next()",
       "TypeError: TypedArray is out of bounds"},
  });
}

// One method call during which script code changes the buffer. The source runs after a prelude
// that defines b, t, once, shrink and detach.
struct hostile_case {
  const char* name;
  const char* source;
  const char* expected;
};

// Expected values follow from t starting as 64 nines. In the map case elements 0 and 1 were read
// before the detach took effect and give 10 each; later ones give undefined + 1, which is NaN and
// is stored as 0, so the text starts 101000. The slice case copies the 4 bytes that remain and
// leaves the other 4 zero. join still walks 64 elements, now empty, and so returns 63 separators.
// The store into t[3] succeeds because the index is checked after the value was converted, when
// the buffer has 8 bytes again.
const hostile_case hostile_cases[] = {
    {"sort by a comparator that detaches", "t.sort(function (a, c) { once(); return a - c; }).length", "0"},
    {"sort by a comparator that shrinks", "t.sort(function (a, c) { b.resize(3); return c - a; }).join()", "9,9,9"},
    {"toSorted by a comparator that detaches", "t.toSorted(function (a, c) { once(); return a - c; }).length", "64"},
    {"fill with a value that shrinks", "t.fill(shrink, 0, 64).join()", "0,0"},
    {"fill with an end that detaches", "t.fill(1, 0, detach)", "TypeError: ArrayBuffer is detached"},
    {"copyWithin with a target that shrinks", "t.copyWithin(shrink, 32).join()", "9,9"},
    {"set from an array-like whose element shrinks", "t.set({length: 10, 0: shrink, 5: 7}); t.join()", "0,0"},
    {"includes reads undefined past a shrink", "t.includes(undefined, shrink)", "true"},
    {"indexOf skips past a shrink", "t.indexOf(9, shrink)", "0"},
    {"join with a separator that detaches", "t.join({toString: function () { once(); return '-'; }}).length", "63"},
    {"with an index the shrunk array lacks", "t.with(10, shrink)", "RangeError: invalid array index"},
    {"with a value that shrinks below the copy", "t.with(1, shrink).join('').slice(0, 4)", "9000"},
    {"slice through a species that shrinks",
     "t.constructor = {[Symbol.species]: function (n) { var r = new Uint8Array(n); b.resize(4); return r; }};"
     "t.slice(0, 8).join('')",
     "99990000"},
    {"map through a callback that detaches",
     "t.map(function (v, i) { if (i == 1) once(); return v + 1; }).join('').slice(0, 6)", "101000"},
    {"reduce through a callback that shrinks",
     "t.reduce(function (acc, v, i) { if (i == 0) b.resize(1); return acc + ',' + v; }, '').slice(0, 22)",
     ",9,undefined,undefined"},
    {"DataView set with a value that detaches", "new DataView(b).setUint32(60, detach)",
     "TypeError: ArrayBuffer is detached"},
    {"DataView get at an index that shrinks", "new DataView(b).getUint32(shrink)", "RangeError: out of bound"},
    {"a typed array from one whose buffer's constructor detaches",
     "Object.defineProperty(b, 'constructor', {get: function () { once(); }}); new Int16Array(t)",
     "TypeError: ArrayBuffer is detached"},
    {"subarray of a detached buffer", "once(); t.subarray(0)", "TypeError: ArrayBuffer is detached"},
    {"an element store whose value grows the buffer back",
     "b.resize(0); t[3] = {valueOf: function () { b.resize(8); return 5; }}; t[3]", "5"},
    {"base64 into an array whose option getter detaches",
     "t.setFromBase64('AAAA', {get alphabet() { once(); }})", "TypeError: TypedArray is out of bounds"},
};

// Script run in the middle of a method (a conversion, a callback, a species
// constructor) may detach or shrink the buffer: the method then reads
// undefined and drops writes past the end. Under the sanitizers a read or
// write past the bytes fails the test.
TEST_F(typed_array_test, buffers_changing_under_a_method) {
  // The prelude runs again before each case, so a buffer detached or shrunk by one case is
  // replaced for the next. once() tests for detachment because a comparator or callback may be
  // called many times and a second transfer would throw. shrink and detach both convert to 0,
  // which makes them usable as an index, a range end or a value.
  const std::string prelude =
      "var b = new ArrayBuffer(64, {maxByteLength: 64}); var t = new Uint8Array(b); t.fill(9);"
      "function once() { if (!b.detached) b.transfer(); }"
      "var shrink = {valueOf: function () { b.resize(2); return 0; }};"
      "var detach = {valueOf: function () { once(); return 0; }};";
  for (const hostile_case& c : hostile_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(prelude + c.source), c.expected);
  }
}

// binary16 has 11 significant bits, so the distance between neighbours is 2 ** -10 just above 1
// and 32 just below 65536. Results must be the nearest such value, with ties going to the one
// whose last bit is 0.
TEST_F(typed_array_test, float16) {
  // 1 + 3 * 2 ** -11 lies half way between 1 + 2 ** -10 and 1 + 2 ** -9; the second is the even
  // one, giving 1.001953125. At the top, 65504 + 16 = 65520 is the half-way point, so a value
  // slightly below it still rounds down. The zero case divides 1 by the result because -0 and 0
  // would print alike.
  check("rounding to binary16", {
      {"Math.f16round(1.337)", "1.3369140625"},
      {"Math.f16round(65504)", "65504"},
      {"Math.f16round(65519.99)", "65504"},         // below the half-way point to 2^16
      {"Math.f16round(65520)", "Infinity"},         // the half-way point rounds to even: infinity
      {"Math.f16round(-65520)", "-Infinity"},
      {"Math.f16round(1 + 2 ** -11)", "1"},         // a tie goes to the even neighbour
      {"Math.f16round(1 + 3 * 2 ** -11)", "1.001953125"},
      {"Math.f16round(2 ** -24)", "5.960464477539063e-8"},  // the smallest subnormal
      {"Math.f16round(2 ** -25)", "0"},             // half of it ties to zero
      {"Math.f16round(2 ** -25 * 1.0000001)", "5.960464477539063e-8"},
      {"Math.f16round(6.1e-5)", "0.00006097555160522461"},  // the largest subnormal
      {"Math.f16round(2 ** -14)", "0.00006103515625"},       // the smallest normal
      {"1 / Math.f16round(-0)", "-Infinity"},
      {"Math.f16round(NaN)", "NaN"},
      {"Math.f16round('2')", "2"},
  });
  // The 16-bit patterns are read back through a Uint16Array: 1.5 is 0x3e00, or 15872, and -2 is
  // 0xc000, or 49152. The value 1e10 overflows to Infinity, and -1e-10 is too small and becomes a
  // zero whose sign join does not show. The DataView case writes one value in each byte order to
  // show that the flag applies to this type too.
  check("Float16Array and DataView", {
      {"var f = new Float16Array([1.337, 1e10, -1e-10]); Array.from(f).join()", "1.3369140625,Infinity,0"},
      {"Float16Array.BYTES_PER_ELEMENT + ',' + Object.prototype.toString.call(new Float16Array(1))",
       "2,[object Float16Array]"},
      {"new Uint16Array(new Float16Array([1.5, -2, Infinity, NaN]).buffer).join()", "15872,49152,31744,32256"},
      {"new Float16Array([3, NaN, -0, 0, -1]).sort().join()", "-1,0,0,3,NaN"},
      {"var d = new DataView(new ArrayBuffer(4)); d.setFloat16(0, 1.5); d.setFloat16(2, 65504, true);"
       "d.getUint16(0).toString(16) + ',' + d.getFloat16(2, true) + ',' + d.getFloat16(0)",
       "3e00,65504,1.5"},
  });
}

// toSorted, toReversed and with return a new array and leave the receiver as it was, which the
// cases show by printing t again after the result. toReversed also ignores the species constructor
// and keeps the receiver's own type.
TEST_F(typed_array_test, copies_and_searches_from_the_end) {
  // at(3) and at(-4) lie just outside three elements and give undefined, which join prints as
  // nothing. with(-1, 300) replaces index 2 with 300 - 256 = 44. The index given to with must
  // exist, so 2 is refused for two elements. findLast walks downwards and its callback sees index
  // 1 before 0.
  check("newer methods", {
      {"var t = new Int8Array([3, -1, 2]); [t.at(0), t.at(-1), t.at(3), t.at(-4)].join()", "3,2,,"},
      {"var t = new Int8Array([3, -1, 2]); t.toSorted() + ';' + t.toReversed() + ';' + t", "-1,2,3;2,-1,3;3,-1,2"},
      {"new Int8Array([3, -1, 2]).toSorted(function (a, b) { return b - a; }).join()", "3,2,-1"},
      {"var t = new Int8Array([3, -1, 2]); t.with(-1, 300) + ';' + t", "3,-1,44;3,-1,2"},
      {"new Int8Array(2).with(2, 0)", "RangeError: invalid array index"},
      {"new BigInt64Array(1).with(0, 1)", "TypeError: cannot convert to bigint"},
      {"var t = new Uint8Array([1, 2, 3, 4]); t.findLast(function (v) { return v % 2; }) + ',' +"
       "t.findLastIndex(function (v) { return v > 9; })",
       "3,-1"},
      {"var seen = []; new Uint8Array([1, 2]).findLast(function (v, i) { seen.push(i); }); seen.join()", "1,0"},
      {"var t = new Uint8Array(2); t.constructor = {[Symbol.species]: Int8Array}; t.toReversed() instanceof Uint8Array",
       "true"},
      {"new Uint8Array(1).toSorted(1)", "TypeError: not a function"},
  });
}

// Three bytes make four base64 characters, and a shorter last group is filled up with "=". The two
// alphabets differ in the characters for 62 and 63, and text in one is malformed in the other.
TEST_F(typed_array_test, base64_and_hex) {
  // The bytes 251, 255 split into the 6-bit groups 62, 63 and 60, the last one filled with zero
  // bits, which gives "-", "_" and "8" in the URL alphabet and then one "=".
  check("encoding", {
      {"new Uint8Array([72, 101, 108, 108, 111]).toBase64()", "SGVsbG8="},
      {"new Uint8Array([251, 255]).toBase64({alphabet: 'base64url'})", "-_8="},
      {"new Uint8Array([251, 255]).toBase64({alphabet: 'base64url', omitPadding: true})", "-_8"},
      {"new Uint8Array([0, 15, 255]).toHex()", "000fff"},
      {"new Uint8Array(0).toBase64() + '|' + new Uint8Array(0).toHex()", "|"},
      {"new Uint8Array(1).toBase64({alphabet: 'other'})", "TypeError: invalid alphabet option"},
      {"new Uint8Array(1).toBase64(1)", "TypeError: options must be an object"},
      {"Uint8Array.prototype.toHex.call(new Int8Array(1))", "TypeError: not a Uint8Array"},
  });
  // White space inside the text is skipped. Seven characters are one full group and a partial one
  // of three: the default decodes both into 5 bytes, strict demands the padding, and
  // stop-before-partial returns the first 3 bytes. Strict also wants the unused bits of the last
  // character to be zero: Q is 16, whose low four bits are 0, while R is 17 and is refused.
  check("decoding", {
      {"Uint8Array.fromBase64(' SGVs\\nbG8= ').join()", "72,101,108,108,111"},
      {"Uint8Array.fromBase64('SGVsbG8').join()", "72,101,108,108,111"},  // loose: the last chunk may be short
      {"Uint8Array.fromBase64('SGVsbG8', {lastChunkHandling: 'strict'})", "SyntaxError: invalid base64 text"},
      {"Uint8Array.fromBase64('SGVsbG8', {lastChunkHandling: 'stop-before-partial'}).join()", "72,101,108"},
      {"Uint8Array.fromBase64('SQ==', {lastChunkHandling: 'strict'}).join()", "73"},
      {"Uint8Array.fromBase64('SR==', {lastChunkHandling: 'strict'})", "SyntaxError: invalid base64 text"},
      {"Uint8Array.fromBase64('-_8=', {alphabet: 'base64url'}).join()", "251,255"},
      {"Uint8Array.fromBase64('+/8=', {alphabet: 'base64url'})", "SyntaxError: invalid base64 text"},
      {"Uint8Array.fromBase64('S===')", "SyntaxError: invalid base64 text"},
      {"Uint8Array.fromBase64(1)", "TypeError: not a string"},
      {"Uint8Array.fromHex('00fF').join()", "0,255"},
      {"Uint8Array.fromHex('0')", "SyntaxError: invalid hex text"},
      {"Uint8Array.fromHex('0g')", "SyntaxError: invalid hex text"},
  });
  // A base64 group is written whole or not at all. The first group fills 3 of the 4 bytes; the
  // second would need 2 more, so decoding stops with 4 characters read and 3 bytes written,
  // leaving the last byte 0. Hex goes in steps of two characters, so two bytes take 4 of the 6.
  check("decoding into an array", {
      {"var t = new Uint8Array(4); var r = t.setFromBase64('SGVsbG8='); r.read + ',' + r.written + ';' + t.join()",
       "4,3;72,101,108,0"},
      {"var t = new Uint8Array(2); var r = t.setFromHex('0a0b0c'); r.read + ',' + r.written + ';' + t.join()",
       "4,2;10,11"},
      // The bytes before the malformed text are written.
      {"var t = new Uint8Array(4); try { t.setFromHex('01zz'); } catch (e) { e.name + ';' + t.join() }",
       "SyntaxError;1,0,0,0"},
      {"var t = new Uint8Array(4); t.buffer.transfer(); t.setFromHex('00')", "TypeError: TypedArray is out of bounds"},
  });
}

// The native entry points of other subsystems.
TEST_F(typed_array_test, native_entry_points) {
  // Static, as is outside, so that the release callback can name them without a capture; a lambda
  // with captures would not convert to a plain function pointer.
  static int released = 0;
  // The initializer above runs once per process, so the count is reset in case the test is
  // repeated.
  released = 0;
  static uint8_t outside[4] = {1, 2, 3, 4};
  // With adopt the buffer uses the caller's memory directly and hands it back through the
  // callback, along with the opaque pointer given here.
  script_value buffer = create_array_buffer(
      ctx, class_array_buffer, value_undefined, sizeof outside, outside,
      [](JSRuntime*, void* opaque, void* data) {
        EXPECT_EQ(opaque, &released);
        EXPECT_EQ(data, outside);
        released++;
      },
      &released, buffer_bytes::adopt);
  ASSERT_FALSE(value_is_exception(buffer));
  size_t size = 0;
  EXPECT_EQ(get_array_buffer_bytes(ctx, &size, buffer), outside);
  EXPECT_EQ(size, 4u);
  uint8_t* data = nullptr;
  // A value that is no buffer gives 0 and sets size to 0, replacing the 4 left by the call above.
  EXPECT_EQ(peek_array_buffer(&data, value_from_int32(1), &size), 0);
  EXPECT_EQ(size, 0u);

  // The arguments are those of the script constructor: buffer, byte offset 2 and a length of 1
  // element.
  script_value args[3] = {buffer, value_from_int32(2), value_from_int32(1)};
  script_value view = typed_array_construct(ctx, value_undefined, 3, args, class_uint16_array);
  ASSERT_FALSE(value_is_exception(view));
  EXPECT_EQ(typed_array_length(ctx, view), 1);
  uint32_t offset = 0, length = 0;
  // Offset and length come back in bytes, so the single 16-bit element counts as 2. The returned
  // buffer is a reference of its own and has to be released, or the count below would stay at 0.
  script_value same = get_typed_array_buffer(ctx, &offset, view, &length);
  EXPECT_EQ(value_object(same), value_object(buffer));
  EXPECT_EQ(offset, 2u);
  EXPECT_EQ(length, 2u);
  release_value(ctx, same);
  script_value element = get_property_index(ctx, view, 0);
  // The element covers the bytes 3 and 4 and reads as 3 + 4 * 256 = 1027 in little-endian order.
  EXPECT_EQ(text(element), std::to_string(3 + 4 * 256));
  release_value(ctx, element);

  // The view keeps the buffer alive after the caller lets go of it.
  release_value(ctx, buffer);
  EXPECT_EQ(released, 0);
  release_value(ctx, view);
  // Releasing the view drops the last reference to the buffer, which runs the callback at once and
  // exactly one time, without a collector run.
  EXPECT_EQ(released, 1);

  // A failing native call returns its error value and leaves an exception pending; taking the text
  // after each one clears it for the next check.
  EXPECT_EQ(get_array_buffer_bytes(ctx, &size, value_null), nullptr);
  EXPECT_EQ(take_exception_text(), "ArrayBuffer object expected");
  EXPECT_TRUE(value_is_exception(get_typed_array_buffer(ctx, nullptr, value_null, nullptr)));
  EXPECT_EQ(take_exception_text(), "not a TypedArray");
  // 2 ** 40 bytes are far over the length limit, and the message shows that the length was refused
  // rather than an allocation having failed.
  EXPECT_TRUE(value_is_exception(create_array_buffer(ctx, class_array_buffer, value_undefined,
                                                     uint64_t{1} << 40, nullptr, nullptr, nullptr,
                                                     buffer_bytes::allocate)));
  EXPECT_EQ(take_exception_text(), "invalid array buffer length");

  const uint8_t bytes[3] = {7, 8, 9};
  // Unlike adopt, this gives the buffer bytes of its own, so the array on the stack may go away
  // first.
  script_value copy = create_array_buffer_copy(ctx, bytes, sizeof bytes);
  uint8_t* copied = get_array_buffer_bytes(ctx, &size, copy);
  // Fatal on a mismatch, because the comparison below reads 3 bytes.
  ASSERT_EQ(size, 3u);
  EXPECT_NE(copied, bytes);
  EXPECT_EQ(std::memcmp(copied, bytes, 3), 0);
  release_value(ctx, copy);
}

// A view and its buffer in a cycle are collected together.
TEST_F(typed_array_test, cycles_are_collected) {
  // t refers to its buffer and the buffer's view property refers back to t, so clearing the global
  // leaves both with references from inside the cycle. Their counts cannot drop to zero by
  // themselves, and it takes run_gc to free them.
  EXPECT_EQ(run("var t = new Uint8Array(16); t.buffer.view = t; t.self = t; t = null; 'ok'"), "ok");
  run_gc(rt);
  // The same cycle through a DataView, which is a class of its own and whose link to the buffer
  // the collector must follow as well.
  EXPECT_EQ(run("var d = new DataView(new ArrayBuffer(2)); d.buffer.view = d; d = null; 'ok'"), "ok");
  run_gc(rt);
}

}  // namespace
