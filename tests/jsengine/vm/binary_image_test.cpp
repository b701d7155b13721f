/*
 * Checks the binary image format in both directions: values become bytes through write_object and
 * come back through read_object. The helper write evaluates an expression and returns its image,
 * while read parses an image and leaves the value in the global `r`, where later scripts inspect
 * it. Tables of cases pin exact bytes, compare values after a round trip, and match the error text
 * for refused values and malformed images. The last tests handle compiled functions, running them
 * from their image and then damaging the bytes.
 */
#include "jsengine/vm/binary_image.h"

#include <algorithm>
#include <string>
#include <vector>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/bignum/bigfloat.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/gc.h"

namespace {

using namespace vjs;
using bytes = std::vector<uint8_t>;

class binary_image_test : public engine_test {
 protected:
  // The image of the value `expression` evaluates to; empty with `error` set
  // to the message when writing fails.
  bytes write(const std::string& expression, int options, std::string* error = nullptr) {
    const script_value v = eval_code(ctx, expression.c_str(), expression.size(), "image.js", 0, 1);
    EXPECT_FALSE(value_is_exception(v)) << expression;
    bytes out = write_value(v, options, error);
    release_value(ctx, v);
    return out;
  }

  // Borrows `v`: callers release it afterwards. An empty result means failure, which cannot be
  // confused with a written image because even `3` takes a two-byte header plus its tag and
  // number.
  bytes write_value(script_value v, int options, std::string* error = nullptr) {
    size_t size = 0;
    uint8_t* image = write_object(ctx, &size, v, options);
    // A null image means an exception is pending; taking its text here clears it even when the
    // caller passes no `error`.
    if (!image) {
      const std::string message = take_exception_text();
      if (error) *error = message;
      return {};
    }
    bytes out(image, image + size);
    rt_free(rt, image);
    return out;
  }

  // Reads `image`: "ok" after storing the value in the global `r`, else the
  // error message.
  std::string read(const bytes& image, int options) {
    size_t unread = 0;
    const script_value v = read_object(ctx, image.data(), image.size(), options, &unread);
    if (value_is_exception(v)) return take_exception_text();
    const script_value global = get_global_object(ctx);
    EXPECT_GE(set_property_named(ctx, global, "r", v), 0);
    release_value(ctx, global);
    // Bytes after the value are not an error: 02 00 01 01 01 reads null from its third byte and
    // gives "ok, 2 left".
    return unread == 0 ? "ok" : "ok, " + std::to_string(unread) + " left";
  }

  static std::string hex(const bytes& b) {
    std::string out;
    // Two digits, a space and the terminating zero fill the four bytes exactly, as in "E9 ".
    char two[4];
    for (const uint8_t c : b) {
      std::snprintf(two, sizeof two, "%02X ", c);
      out += two;
    }
    if (!out.empty()) out.pop_back();
    return out;
  }
};

struct golden_case {
  const char* name;
  const char* expression;
  int options;
  const char* image;
};

// An image starts with a version byte and the number of atoms, followed by the atom strings and
// then the tagged value. In the first row 02 02 is version 2 with two atoms, 02 61 and 02 62 are
// "a" and "b", and 08 02 opens an object with two properties. Key 02 is the first atom and 04 the
// second; an odd key is an integer, so 7 is written as 7 * 2 + 1 = 0F.
TEST_F(binary_image_test, golden_images) {
  // String lengths are doubled, with the low bit set for 16-bit units: one wide unit gives 03, the
  // 24 characters of the function source give 30. Integers are zigzag coded, 3 as 06 and -3 as 05.
  // A big integer's digits are shifted until the top bit is set and go low byte first: 0x12345678
  // << 3 is 0x91A2B3C0, hence C0 B3 A2 91. A reference is 15 and the object's number, counted from
  // 0 in the order the objects are met, so `o` inside the array is 1.
  const golden_case cases[] = {
      {"object with an array", "({a: 1, b: [true, null]})", 0,
       "02 02 02 61 02 62 08 02 02 05 02 04 09 02 04 01"},
      {"8-bit string", "'\\u00e9'", 0, "02 00 07 02 E9"},
      {"wide string", "'\\u20ac'", 0, "02 00 07 03 AC 20"},
      {"small integer", "3", 0, "02 00 05 06"},
      {"negative integer zigzag", "-3", 0, "02 00 05 05"},
      {"double", "3.5", 0, "02 00 06 00 00 00 00 00 00 0C 40"},
      {"negative zero is a double", "-0", 0, "02 00 06 00 00 00 00 00 00 00 80"},
      {"byte swap", "3.5", image_byte_swap, "42 00 06 40 0C 00 00 00 00 00 00"},
      {"date", "new Date(5)", 0, "02 00 13 05 0A"},
      {"number wrapper", "new Number(1)", 0, "02 00 14 05 02"},
      {"buffer", "new Uint8Array([1, 2]).buffer", 0, "02 00 11 02 01 02"},
      {"typed array over a buffer", "new Int16Array(new ArrayBuffer(6), 2, 1)", 0,
       "02 00 10 03 01 02 11 06 00 00 00 00 00 00"},
      {"big integer", "0x1234567800n", 0, "02 00 0A A0 01 04 C0 B3 A2 91"},
      {"big integer zero", "0n", 0, "02 00 0A 00"},
      {"negative big integer", "-1n", 0, "02 00 0A 12 01 80"},
      {"integer key", "({7: 1})", 0, "02 00 08 01 0F 05 02"},
      {"built-in atom renumbered", "({length: 1})", 0, "02 01 0C 6C 65 6E 67 74 68 08 01 02 05 02"},
      {"shared object written twice", "var o = {}; [o, o]", 0, "02 00 09 02 08 00 08 00"},
      {"shared object as a reference", "var o = {}; [o, o]", image_references, "02 00 09 02 08 00 15 01"},
      {"self reference", "var s = []; s.push(s); s", image_references, "02 00 09 01 15 00"},
      {"function as its source", "({f: function () { return 1 }})", 0,
       "02 01 02 66 08 01 02 07 30 66 75 6E 63 74 69 6F 6E 20 28 29 20 7B 20 72 65 74 75 72 6E 20 31 20 7D"},
      {"map as its tag text", "new Map", 0, "02 00 07 18 5B 6F 62 6A 65 63 74 20 4D 61 70 5D"},
  };
  for (const golden_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(write(c.expression, c.options)), c.image);
  }
}

// Takes each value through write and read, then runs `check` on what came back in `r`. The options
// go to both sides because the reader refuses references unless it is told to accept them.
TEST_F(binary_image_test, values_survive_a_round_trip) {
  struct round_trip_case {
    const char* name;
    const char* expression;
    const char* check;  // evaluated with the value read in `r`
  };
  const round_trip_case cases[] = {
      {"nested", "({a: [1, {b: 'x'}], c: {d: [[]]}})", "JSON.stringify(r)"},
      {"special numbers", "[NaN, Infinity, -Infinity, -0, 2147483647, -2147483648, 1e300]",
       "r.map(x => Object.is(x, -0) ? '-0' : String(x)).join()"},
      {"strings", "['', 'abc', '\\u00ff', '\\u{1F600}x']", "r.map(s => s.length).join() + r[3].codePointAt(0)"},
      {"holes read as undefined", "[1, , 3]", "r[1] === undefined && r.length === 3"},
      {"symbol keys and accessors are skipped", "({a: 1, [Symbol.iterator]: 2})", "Object.keys(r).join()"},
      {"big integers", "[2n ** 200n, -(2n ** 64n) - 1n, 0n, 255n]", "r.join()"},
      {"date", "new Date(Date.UTC(2020, 1, 29))", "r instanceof Date && r.toISOString()"},
      {"wrappers", "[new String('s'), new Boolean(false), Object(5n)]",
       "r.map(x => typeof x + ':' + x.valueOf()).join()"},
      {"typed array sees its buffer", "var b = new ArrayBuffer(16); [new Float64Array(b, 8, 1), new Uint8Array(b)]",
       "r[0][0] = 1.5; r[0].buffer === r[1].buffer ? 'shared' : r[1][15]"},
      {"big typed array", "BigInt64Array.of(-5n, 7n)", "r.join() + r.constructor.name"},
      {"16-bit floats", "Float16Array.of(1.5, -0, 65504, NaN)", "r.join() + r.constructor.name"},
      // A buffer's size and a view's length are written as they are now.
      {"resized buffer under a length-tracking view",
       "var b = new ArrayBuffer(2, {maxByteLength: 8}); var t = new Uint16Array(b, 2); b.resize(6); t",
       "r.length + ',' + r.byteOffset + ',' + r.buffer.byteLength"},
      {"view the buffer shrank away from",
       "var b = new ArrayBuffer(8, {maxByteLength: 8}); var t = new Uint8Array(b, 4, 4); b.resize(2); t",
       "r.length + ',' + r.byteOffset"},
      {"detached buffer", "var b = new ArrayBuffer(4); b.transfer(); b", "r.byteLength"},
      {"view of a detached buffer", "var t = new Uint8Array(4); t.buffer.transfer(); t", "r.length"},
  };
  for (const round_trip_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without references the buffer would be written once per view and come back as two buffers,
    // so this row needs the option for `r[0].buffer === r[1].buffer` to hold.
    const int options = std::string(c.name) == "typed array sees its buffer" ? image_references : 0;
    ASSERT_EQ(read(write(c.expression, options), options), "ok");
    const std::string expected = run(c.check);
    // The check on the original value gives the same answer.
    run(std::string("var r = ") + c.expression);
    EXPECT_EQ(expected, run(c.check));
  }
  // A shared buffer stays shared when references are allowed.
  ASSERT_EQ(read(write("var b = new ArrayBuffer(16); [new Float64Array(b, 8, 1), new Uint8Array(b)]",
                       image_references), image_references), "ok");
  // The double 1.5 is 0x3FF8000000000000. Stored little-endian at byte 8, its top byte 0x3F lands
  // at byte 15, which the other view reads as 63.
  EXPECT_EQ(run("r[0][0] = 1.5; r[1][15]"), "63");
  // A cycle comes back as a cycle.
  ASSERT_EQ(read(write("var s = {n: 1}; s.self = s; s", image_references), image_references), "ok");
  EXPECT_EQ(run("r.self === r && r.n"), "1");
}

// Each refusal has to leave an empty result and the exact message. The deeply nested array is well
// formed and fails just by its depth, so it shows that the writer's recursion ends in an exception
// rather than a crash.
TEST_F(binary_image_test, writing_refuses_what_has_no_image) {
  struct refusal_case {
    const char* name;
    const char* expression;
    int options;
    const char* error;
  };
  const refusal_case cases[] = {
      {"cycle without references", "var s = {}; s.s = s; s", 0, "circular reference"},
      {"accessor", "({get a() { return 1 }})", 0, "only value properties are supported"},
      {"symbol", "Symbol('x')", 0, "unsupported tag (12)"},
      {"shared buffer without its option", "[new SharedArrayBuffer(4)]", 0, "unsupported tag (18)"},
      {"nesting beyond the stack guard", "var d = []; for (var i = 0; i < 200000; i++) d = [d]; d", 0,
       "stack overflow"},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_TRUE(write(c.expression, c.options, &error).empty());
    EXPECT_EQ(error, c.error);
  }
  // Compiled code needs the bytecode option.
  const std::string source = "1";
  // With 0x20 the call returns the compiled function itself, tag 9, without running it.
  const script_value f = eval_code(ctx, source.c_str(), source.size(), "f.js", 0x20, 1);
  std::string error;
  EXPECT_TRUE(write_value(f, 0, &error).empty());
  EXPECT_EQ(error, "unsupported tag (9)");
  release_value(ctx, f);
}

// Each row is an image the reader must turn down under the given options, with the exact message.
// Most rows start with 02 00, version 2 and no atoms, so the third byte is the tag of the value.
TEST_F(binary_image_test, damaged_images_give_errors) {
  struct damaged_case {
    const char* name;
    bytes image;
    int options;
    const char* error;
  };
  // The `pos` in a message is the offset of the tag for tag errors, as in pos=2 for tag 99, and
  // the offset after the bad bytes for atoms and references: the atom at offset 4 is reported as
  // pos=5. Numbers carry seven bits per byte, low group first, so 32 bits need at most five bytes
  // and a sixth is refused. FF FF FF FF 0F is the array length 4294967295, and FF FF 03 is 65535,
  // a wide string of 32767 units.
  const damaged_case cases[] = {
      {"empty", {}, 0, "read after the end of the buffer"},
      {"byte-swapped", {0x42, 0x00, 0x05, 0x06}, 0, "invalid version (66 expected=2)"},
      {"old version", {0x01, 0x00, 0x01}, 0, "invalid version (1 expected=2)"},
      {"reference refused", {0x02, 0x00, 0x15, 0x00}, 0, "object references are not allowed"},
      {"reference to nothing", {0x02, 0x00, 0x09, 0x01, 0x15, 0x01}, image_references,
       "invalid object reference (pos=6)"},
      {"bytecode refused", {0x02, 0x00, 0x0E, 0x00}, 0, "invalid tag (tag=14 pos=2)"},
      {"module refused", {0x02, 0x00, 0x0F}, 0, "invalid tag (tag=15 pos=2)"},
      {"module inside a value", {0x02, 0x00, 0x09, 0x01, 0x0F}, image_bytecode, "module out of place (pos=4)"},
      {"module without a function", {0x02, 0x00, 0x0F, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, image_bytecode,
       "module function expected (pos=9)"},
      {"shared buffer refused", {0x02, 0x00, 0x12, 0x00}, 0, "invalid tag (tag=18 pos=2)"},
      {"unknown tag", {0x02, 0x00, 0x63}, 0, "invalid tag (tag=99 pos=2)"},
      {"atom beyond the table", {0x02, 0x00, 0x08, 0x01, 0x02, 0x01}, 0, "invalid atom index (pos=5)"},
      {"truncated double", {0x02, 0x00, 0x06, 0x00}, 0, "read after the end of the buffer"},
      {"sixth number byte", {0x02, 0x00, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, 0, "invalid number (pos=3)"},
      {"array longer than the input", {0x02, 0x00, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 0,
       "read after the end of the buffer"},
      {"string longer than the input", {0x02, 0x00, 0x07, 0xFF, 0xFF, 0x03}, 0, "read after the end of the buffer"},
      {"bignum without digits", {0x02, 0x00, 0x0A, 0x10, 0x00}, 0, "invalid bignum length"},
      {"bignum without its leading one", {0x02, 0x00, 0x0A, 0x10, 0x01, 0x01}, 0, "invalid bignum (pos=6)"},
      {"fractional big integer", {0x02, 0x00, 0x0A, 0x0C, 0x01, 0x80}, 0, "invalid bignum (pos=6)"},
      {"decimal digit above 9", {0x02, 0x00, 0x0C, 0x10, 0x01, 0x0A}, 0, "invalid digit"},
      {"typed array kind", {0x02, 0x00, 0x10, 0x0C, 0x00, 0x00, 0x01}, 0, "invalid typed array"},  // kinds 0-11
      {"typed array over a non-buffer", {0x02, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01}, 0,
       "ArrayBuffer object expected"},
      {"typed array beyond its buffer", {0x02, 0x00, 0x10, 0x02, 0x05, 0x00, 0x11, 0x02, 0x00, 0x00}, 0,
       "invalid length"},
      {"typed array over itself", {0x02, 0x00, 0x10, 0x02, 0x00, 0x00, 0x15, 0x00}, image_references,
       "invalid object reference (pos=8)"},
      {"date of a string", {0x02, 0x00, 0x13, 0x07, 0x00}, 0, "Number tag expected for date"},
      {"function out of place", {0x02, 0x00, 0x09, 0x01, 0x0E}, image_bytecode,
       "function bytecode out of place (pos=4)"},
  };
  for (const damaged_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(c.image, c.options), c.error);
  }
  // 200000 arrays of one element each, 09 01, around a null. The image is complete, so the depth
  // is what makes the read fail.
  bytes deep = {0x02, 0x00};
  for (int i = 0; i < 200000; i++) deep.insert(deep.end(), {0x09, 0x01});
  deep.push_back(0x01);
  EXPECT_EQ(read(deep, 0), "stack overflow");
  EXPECT_EQ(read({0x02, 0x00, 0x01, 0x01, 0x01}, 0), "ok, 2 left");
  // The counter goes up for failed reads too: one per table row, plus the deep image and the one
  // with bytes left over. A further read added to this test changes the sum.
  EXPECT_EQ(ctx->binary_objects_read, std::size(cases) + 2);
}

TEST_F(binary_image_test, big_floats_and_decimals) {
  ASSERT_EQ(init_bigfloat(ctx), 0);
  ASSERT_EQ(init_bigdecimal(ctx), 0);
  ctx->big_number_extension = 1;
  // Decimal digits are packed two to a byte after their count: 1.5 has the two digits 15, and
  // 0.001 the single digit 1, stored as 01.
  EXPECT_EQ(hex(write("1.5m", 0)), "02 00 0C 10 02 15");
  EXPECT_EQ(hex(write("-0.001m", 0)), "02 00 0C 05 01 01");
  const char* values = "[1.5l, -0.1l, 0l, -0l, 1l / 0l, 0l / 0l, 123456789.0000001m, 0.1m, 1e-20m, -0m]";
  ASSERT_EQ(read(write(values, 0), 0), "ok");
  EXPECT_EQ(run("r.map(String).join()"), run(std::string(values) + ".map(String).join()"));
  EXPECT_EQ(run("Object.is(r[3], -0l) + ' ' + typeof r[7]"), "true bigdecimal");
}

// Compiled code: written with the bytecode option, read back, run.
TEST_F(binary_image_test, compiled_scripts_run_from_their_image) {
  const char* programs[] = {
      "var n = 0; for (let i = 0; i < 10; i++) n += i; n",
      "function outer(a) { let b = 2; return function (c) { return a + b + c } } outer(1)(3)",
      "class A { #x = 1; static s = 'S'; get x() { return this.#x } } class B extends A { m() { return super.x } }"
      " new B().m() + A.s",
      "function* g() { yield 1; yield* [2, 3] } [...g()].join()",
      "var tag = (s, ...v) => s.raw.join('|') + v; tag`a${1}b\\n`",
      "/a(b+)c/.exec('xabbc')[1] + 12345678901234567890n + 0.5",
      "var log = []; try { try { throw new Error('e') } finally { log.push('f') } } catch (e) { log.push(e.message) }"
      " log.join()",
      "var o = {p: 1}; with (o) { p = 2 } var {p: q, ...rest} = {p: 3, r: 4}; o.p + q + rest.r",
      "async function f() { return 1 } typeof f().then",
      "eval('var z = 5; z * 2')",
      "(function () { 'use strip'; return arguments.length })(1, 2)",
      "function f(a, b = a + 1) { return [a, b, f.length] } f(1).join()",
      "function h() { var a = 1, b = 2; { let c = 3; return a + b + c } } h()",
  };
  for (const char* source : programs) {
    SCOPED_TRACE(source);
    // Each program runs in a realm of its own, compiled from source first.
    JSContext* saved = ctx;
    ctx = create_context(rt);
    const std::string expected = run(source);
    release_context(ctx);
    ctx = create_context(rt);
    JSContext* fresh = ctx;
    // Puts the fixture's context back however the iteration ends: a failing ASSERT returns from
    // the test body, and the destructor still runs. `slot` refers to the member `ctx` itself, so
    // the assignment changes the fixture.
    struct restore {
      JSContext*& slot;
      JSContext* saved;
      JSContext* fresh;
      ~restore() {
        release_context(fresh);
        slot = saved;
      }
    } restore_ctx{ctx, saved, fresh};
    const script_value f = eval_code(ctx, source, strlen(source), "compiled.js", 0x20, 1);
    ASSERT_FALSE(value_is_exception(f));
    const bytes image = write_value(f, image_bytecode);
    release_value(ctx, f);
    ASSERT_FALSE(image.empty());
    // The reader must be told it may see code.
    EXPECT_EQ(read(image, 0).substr(0, 17), "invalid tag (tag=");
    // Starts at 1 so that the 0 expected below must have been stored by the reader.
    size_t unread = 1;
    const script_value loaded = read_object(ctx, image.data(), image.size(), image_bytecode, &unread);
    ASSERT_FALSE(value_is_exception(loaded)) << take_exception_text();
    EXPECT_EQ(unread, 0u);
    // Writing what was read gives the same bytes; byte-swapped images have
    // the same length and are refused.
    EXPECT_EQ(write_value(loaded, image_bytecode), image);
    const bytes swapped = write_value(loaded, image_bytecode | image_byte_swap);
    EXPECT_EQ(swapped.size(), image.size());
    // 66 is 0x42, version 2 with the byte-swap bit 0x40 added.
    EXPECT_EQ(read(swapped, image_bytecode), "invalid version (66 expected=2)");
    const script_value global = get_global_object(ctx);
    // The run takes over the reference to `loaded`, which is why it is not released after this
    // point.
    const script_value result = run_compiled(ctx, loaded, global);
    release_value(ctx, global);
    ASSERT_FALSE(value_is_exception(result)) << take_exception_text();
    EXPECT_EQ(text(result), expected);
    release_value(ctx, result);
  }
}

// Every single-byte change and every truncation of a compiled image reads as
// an error or as code that passes the checks; none crashes.
TEST_F(binary_image_test, damaged_code_is_caught_before_it_runs) {
  const char* source =
      "function f(a, b) { let s = 0; for (const x of [a, b]) s += x; try { return s } finally { s = 0 } }"
      " var o = {k: f(1, 2)}; o.k";
  const script_value f = eval_code(ctx, source, strlen(source), "damaged.js", 0x20, 1);
  ASSERT_FALSE(value_is_exception(f));
  const bytes image = write_value(f, image_bytecode);
  release_value(ctx, f);
  ASSERT_FALSE(image.empty());
  int refused = 0;
  // Stops one short of the full size, because the whole image is valid; each shorter prefix must
  // fail.
  for (size_t cut = 0; cut < image.size(); cut++) {
    const script_value v = read_object(ctx, image.data(), cut, image_bytecode, nullptr);
    ASSERT_TRUE(value_is_exception(v)) << cut;
    release_value(ctx, take_exception(ctx));
  }
  for (size_t i = 0; i < image.size(); i++) {
    // Flips the lowest bit, the highest bit or all eight: a byte 05 becomes 04, 85 or FA.
    for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
      bytes damaged = image;
      damaged[i] ^= flip;
      const script_value v = read_object(ctx, damaged.data(), damaged.size(), image_bytecode, nullptr);
      // Either outcome is accepted, since a changed byte may still give a well-formed image. A
      // value that loads is released without being run.
      if (value_is_exception(v)) {
        refused++;
        release_value(ctx, take_exception(ctx));
      } else {
        release_value(ctx, v);
      }
    }
  }
  EXPECT_GT(refused, 0);
  // Specific damage: a local beyond the function's locals.
  const char* small = "(function () { let a = 1; return a })()";
  script_value g = eval_code(ctx, small, strlen(small), "small.js", 0x20 | 0x10, 1);
  ASSERT_FALSE(value_is_exception(g));
  bytes code = write_value(g, image_bytecode);
  release_value(ctx, g);
  bool changed = false;
  // Looks for the raw byte values rather than decoding instructions, and changes the first match:
  // 200 becomes 203 or 204 becomes 207, both naming local 3.
  for (size_t i = 0; i + 1 < code.size() && !changed; i++) {
    if (code[i] == 200 /* get_local_0 */ || code[i] == 204 /* put_local_0 */) {
      code[i] += 3;  // local 3 of a function with one local
      changed = true;
    }
  }
  ASSERT_TRUE(changed);
  EXPECT_NE(read(code, image_bytecode).find("invalid bytecode: local out of range"), std::string::npos);
  // A suspension point in an ordinary function would leave its frame behind.
  bytes suspended = write_value(g = eval_code(ctx, small, strlen(small), "small.js", 0x20 | 0x10, 1), image_bytecode);
  release_value(ctx, g);
  // Searching from the end patches the last byte with this value. One opcode byte replaces
  // another, so lengths and offsets in the image stay as they were.
  const auto ret = std::find(suspended.rbegin(), suspended.rend(), uint8_t{40} /* return_value */);
  ASSERT_NE(ret, suspended.rend());
  *ret = 46;  // async_function_end
  EXPECT_NE(read(suspended, image_bytecode).find("suspension in an ordinary function"), std::string::npos);
  // The reverse: an async function left through a plain return would hand
  // its caller a finished frame.
  const char* async_source = "(async function () { return 1 })";
  script_value h = eval_code(ctx, async_source, strlen(async_source), "async.js", 0x20 | 0x10, 1);
  bytes returning = write_value(h, image_bytecode);
  release_value(ctx, h);
  const auto end = std::find(returning.rbegin(), returning.rend(), uint8_t{46} /* async_function_end */);
  ASSERT_NE(end, returning.rend());
  *end = 40;  // return_value
  EXPECT_NE(read(returning, image_bytecode).find("plain return from a suspending function"), std::string::npos);
}

}  // namespace
