// Drives buffers and their views through a script built from the input: each
// group of four bytes picks one statement (a view of some kind over a
// resizable buffer, a resize, a transfer, a typed-array or DataView method,
// base64 and hex) and its operands, which may be values whose conversion
// shrinks, grows or detaches the buffer in the middle of the method. Every
// statement runs in its own try block under an interrupt budget and a memory
// limit: nothing may read or write past a buffer's bytes, crash or leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/runtime.h"

namespace {

constexpr size_t max_statements = 64;
constexpr uint64_t memory_limit = 32u << 20;
constexpr int interrupt_budget = 20;

// `b` is the resizable buffer the views share, `s` a growable shared one;
// `v` the views made so far; h(i) an operand, view(i) a view.
const char prelude[] =
    "var b = new ArrayBuffer(16, {maxByteLength: 64});"
    "var s = new SharedArrayBuffer(8, {maxByteLength: 64});"
    "var kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,"
    "  Float16Array, Float32Array, Float64Array, BigInt64Array, BigUint64Array];"
    "var v = [];"
    "function detach() { if (!b.detached) b.transfer(); }"
    "var hostile = [0, 1, -1, 2.5, NaN, Infinity, -0, 1n, undefined, 65536, '3', null,"
    "  {valueOf: function () { b.resize(2); return 1; }},"
    "  {valueOf: function () { detach(); return 0; }},"
    "  {valueOf: function () { if (!b.detached) b.resize(b.maxByteLength); return 3; }},"
    "  {valueOf: function () { return -4; }, toString: function () { detach(); return ','; }}];"
    "var texts = ['', 'AA', 'AAAA', 'SGVsbG8=', 'S===', ' Zm9v\\n', '-_8', 'zz', '00ff', '0', 'QQ=='];"
    "var chunks = ['loose', 'strict', 'stop-before-partial'];"
    "function h(i) { return hostile[i % hostile.length]; }"
    "function view(i) { return v.length ? v[i % v.length] : new Uint8Array(b); }"
    "function keep(x) { if (ArrayBuffer.isView(x) && v.length < 32) v.push(x); }"
    "function callback(i) { return function (x, y) { +h(i); return typeof x == typeof y && x < y ? -1 : 1; }; }";

// Statement templates: @1 to @3 stand for the operand bytes.
const char* const statements[] = {
    "keep(new kinds[@1 % 12](b, @2 % 17));",
    "keep(new kinds[@1 % 12](b, @2 % 9, @3 % 6));",
    "keep(new kinds[@1 % 12](s, @2 % 9));",
    "b.resize(@1 % 65);",
    "s.grow(@1 % 65);",
    "b = @2 & 1 ? b.transfer(@1 % 65) : b.transferToFixedLength(@1 % 65); v.length = @3 % 4;",
    "detach();",
    "b = new ArrayBuffer(@1 % 17, {maxByteLength: 16 + @2 % 49});",
    "view(@1).fill(h(@1), h(@2), h(@3));",
    "view(@1).set(view(@2), h(@3));",
    "view(@1).set([h(@2), h(@3)], h(@1));",
    "view(@1).copyWithin(h(@2), h(@3), h(@1));",
    "view(@1).sort(callback(@2));",
    "keep(view(@1).toSorted(callback(@2)));",
    "keep(view(@1).toReversed().reverse());",
    "keep(view(@1).with(h(@2), h(@3)));",
    "view(@1).at(h(@2));",
    "keep(view(@1).subarray(h(@2), h(@3)));",
    "keep(view(@1).slice(h(@2), h(@3)));",
    "view(@1).includes(h(@2), h(@3)) + view(@1).indexOf(h(@3), h(@2));",
    "view(@1).lastIndexOf(h(@2), h(@3));",
    "keep(view(@1).map(function (x, i) { return i ? x : h(@2); }));",
    "keep(view(@1).filter(callback(@2)));",
    "view(@1).reduce(function (a, x) { +h(@2); return x; }, 0);",
    "view(@1).findLast(callback(@2)) + view(@1).findLastIndex(callback(@3));",
    "view(@1).join(h(@2)) + view(@1).toLocaleString();",
    "var i = view(@1).entries(); i.next(); +h(@2); i.next();",
    "keep(new kinds[@1 % 12](view(@2)));",
    "keep(kinds[@1 % 12].from(view(@2), function (x) { return h(@3) === 1n ? 1n : x; }));",
    "view(@1)[h(@2)] = h(@3); view(@1)[h(@3)];",
    "Object.defineProperty(view(@1), @2 % 8, {value: h(@3)});",
    "Object.freeze(view(@1));",
    "var d = new DataView(b, @1 % 9); d.setFloat16(h(@2), h(@3), @1 & 1); d.getFloat16(h(@3));",
    "var d = new DataView(b, h(@1), h(@2)); d.setBigInt64(@3 % 9, 1n); d.getUint32(h(@3), true);",
    "Math.f16round(h(@1));",
    "keep(Uint8Array.fromBase64(texts[@1 % 11], {alphabet: @2 & 1 ? 'base64url' : 'base64',"
    "  lastChunkHandling: chunks[@3 % 3]}));",
    "keep(Uint8Array.fromHex(texts[@1 % 11]));",
    "view(@1).setFromBase64(texts[@2 % 11], {lastChunkHandling: chunks[@3 % 3],"
    "  get alphabet() { +h(@3); return 'base64'; }});",
    "view(@1).setFromHex(texts[@2 % 11]);",
    "view(@1).toBase64({omitPadding: @2 & 1}) + view(@1).toHex();",
    "view(@1).constructor = {[Symbol.species]: function (n) { +h(@2); return new kinds[@3 % 12](n); }};",
};
constexpr size_t statement_count = sizeof(statements) / sizeof(statements[0]);

int count_down(vjs::JSRuntime*, void* opaque) {
  int* left = static_cast<int*>(opaque);
  return --*left <= 0 ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * max_statements) return 0;
  std::string text = prelude;
  for (size_t i = 0; i + 4 <= size; i += 4) {
    text += "\ntry { ";
    for (const char* c = statements[data[i] % statement_count]; *c; c++) {
      if (c[0] == '@' && c[1] >= '1' && c[1] <= '3') {
        text += std::to_string(data[i + (*++c - '0')]);
      } else {
        text += *c;
      }
    }
    text += " } catch (e) {}";
  }

  vjs::JSRuntime* rt = vjs::create_runtime();
  if (!rt) return 0;
  vjs::set_memory_limit(rt, memory_limit);
  vjs::JSContext* ctx = vjs::create_context(rt);
  if (ctx) {
    int budget = interrupt_budget;
    rt->interrupt_handler = count_down;
    rt->interrupt_opaque = &budget;
    const vjs::script_value r = vjs::eval_code(ctx, text.c_str(), text.size(), "buffers.js", 0, 1);
    vjs::release_value(ctx, vjs::value_is_exception(r) ? vjs::take_exception(ctx) : r);
    rt->interrupt_handler = nullptr;
    rt->interrupt_opaque = nullptr;
    vjs::release_context(ctx);
  }
  vjs::destroy_runtime(rt);
  return 0;
}
