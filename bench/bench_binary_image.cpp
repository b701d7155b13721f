// The binary image: loading a 1 MB script from its bytecode image against
// compiling its source; writing and reading a 1 MB value tree against
// JSON.stringify and JSON.parse of the same data; 1M promise reactions (node
// runs the same program outside as a ceiling).
#include <benchmark/benchmark.h>

#include <string>

#include "jsengine/runtime/allocator.h"
#include "jsengine/vm/binary_image.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace {

using namespace vjs;

// About 1 MB of script: functions with loops, closures, object literals,
// strings and a class per block.
std::string script_source(size_t target_size) {
  std::string s;
  // Stops only after a whole block, so the source is always complete script and slightly longer
  // than the target.
  for (int i = 0; s.size() < target_size; i++) {
    // The block number goes into function names, class names and literals, so the names and many
    // strings are distinct and cannot be shared between blocks.
    const std::string n = std::to_string(i);
    s += "function f" + n + "(a, b) {\n  let total = 0;\n  for (let i = 0; i < a; i++) total += i * b;\n"
         "  const o = {name: 'item " + n + "', values: [1, 2, 3, " + n + "], nested: {x: a, y: b}};\n"
         "  return () => total + o.values.length + o.name.length;\n}\n"
         "class C" + n + " { constructor(v) { this.v = v } get double() { return this.v * 2 } "
         "static make() { return new C" + n + "(" + n + ") } }\n";
  }
  return s;
}

// About 1 MB of data as JSON: records of strings, numbers, flags and arrays.
std::string data_json(size_t target_size) {
  std::string s = "{\"items\":[";
  for (int i = 0; s.size() < target_size; i++) {
    if (i) s += ",";
    const std::string n = std::to_string(i);
    s += "{\"id\":" + n + ",\"name\":\"item " + n + " caf\\u00e9\",\"price\":" + n + ".25,\"active\":" +
         (i % 2 ? "true" : "false") + ",\"tags\":[\"alpha\",\"beta\"],\"size\":{\"w\":" + n + ",\"h\":7}}";
  }
  // The size check runs before a record is added, so the last one is whole and the closing
  // brackets make the text valid JSON.
  return s + "]}";
}

// Members are initialised in declaration order, so the runtime exists before the context made from
// it; the destructor goes the opposite way. Values have to be released before the engine goes out
// of scope.
struct engine {
  JSRuntime* rt = create_runtime();
  JSContext* ctx = create_context(rt);
  ~engine() {
    release_context(ctx);
    destroy_runtime(rt);
  }
};

void script_compile_source(benchmark::State& state) {
  engine e;
  const std::string source = script_source(1 << 20);
  for (auto _ : state) {
    const script_value f = eval_code(e.ctx, source.c_str(), source.size(), "bench.js", 0x20, 1);
    if (value_is_exception(f)) state.SkipWithError("compile failed");
    // Releasing the function each time keeps the heap from growing over the iterations, and its
    // cost is part of the result.
    release_value(e.ctx, f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(script_compile_source)->Unit(benchmark::kMillisecond);

void script_load_image(benchmark::State& state) {
  engine e;
  const std::string source = script_source(1 << 20);
  // Compiled with the same source and arguments as in script_compile_source, so the image holds
  // what that benchmark produces.
  const script_value f = eval_code(e.ctx, source.c_str(), source.size(), "bench.js", 0x20, 1);
  size_t size = 0;
  uint8_t* image = write_object(e.ctx, &size, f, image_bytecode);
  // The image is a separate buffer, so the function can go now and the loop works from the bytes
  // alone.
  release_value(e.ctx, f);
  if (!image) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    const script_value loaded = read_object(e.ctx, image, size, image_bytecode, nullptr);
    if (value_is_exception(loaded)) state.SkipWithError("read failed");
    release_value(e.ctx, loaded);
  }
  // Rated by source bytes, not image bytes, so the figure compares directly with
  // script_compile_source; the image's own size is reported as a counter.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["image_bytes"] = static_cast<double>(size);
  // The buffer belongs to the runtime's allocator and must be freed before the engine is
  // destroyed.
  rt_free(e.rt, image);
}
BENCHMARK(script_load_image)->Unit(benchmark::kMillisecond);

void value_tree_image(benchmark::State& state) {
  engine e;
  const std::string json = data_json(1 << 20);
  // Parsed once before the loop: only the round trip of the finished tree is timed.
  const script_value tree = json_parse_text(e.ctx, json.c_str(), json.size(), "data.json");
  for (auto _ : state) {
    size_t size = 0;
    // Written without the bytecode flag, since the tree is plain data, and read back below with
    // the same flags.
    uint8_t* image = write_object(e.ctx, &size, tree, 0);
    if (!image) state.SkipWithError("write failed");
    const script_value copy = read_object(e.ctx, image, size, 0, nullptr);
    if (value_is_exception(copy)) state.SkipWithError("read failed");
    release_value(e.ctx, copy);
    rt_free(e.rt, image);
  }
  // Uses the JSON length although the image has a different size, so both value tree benchmarks
  // share one base.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
  release_value(e.ctx, tree);
}
BENCHMARK(value_tree_image)->Unit(benchmark::kMillisecond);

void value_tree_json(benchmark::State& state) {
  engine e;
  const std::string json = data_json(1 << 20);
  const script_value tree = json_parse_text(e.ctx, json.c_str(), json.size(), "data.json");
  for (auto _ : state) {
    // With replacer and indent undefined, the output is compact and no script callback runs.
    const script_value text = json_stringify(e.ctx, tree, value_undefined, value_undefined);
    size_t length = 0;
    // The conversion to UTF-8 counts as part of the JSON round trip, because the parser takes
    // bytes and not a script string.
    const char* utf8 = value_to_cstring(e.ctx, &length, text);
    const script_value copy = json_parse_text(e.ctx, utf8, length, "data.json");
    if (value_is_exception(copy)) state.SkipWithError("parse failed");
    // The parser reads this buffer, so it is released only after the parse.
    release_cstring(e.ctx, utf8);
    release_value(e.ctx, copy);
    release_value(e.ctx, text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
  release_value(e.ctx, tree);
}
BENCHMARK(value_tree_json)->Unit(benchmark::kMillisecond);

// The program node runs as the ceiling (bench/scripts/promise_reactions.js).
constexpr const char* promise_program =
    "var n = 0; var p = Promise.resolve(0);"
    "for (var i = 0; i < 1000000; i++) p = p.then(function (x) { n++; return x + 1 });";

void promise_reactions(benchmark::State& state) {
  for (auto _ : state) {
    // A new engine per iteration starts with fresh globals and an empty job queue; creating and
    // destroying it is included in the time.
    engine e;
    // This call only builds the chain of a million then calls. Reactions run as jobs, and each one
    // settles the promise that the next is waiting for.
    const script_value r = eval_code(e.ctx, promise_program, std::char_traits<char>::length(promise_program),
                                     "promises.js", 0, 1);
    release_value(e.ctx, r);
    JSContext* job_ctx = nullptr;
    // Runs one job per call until the result is no longer positive, which means the queue is empty
    // or a job failed. Without this loop no reaction would run.
    while (run_pending_job(e.rt, &job_ctx) > 0) {
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 1000000));
}
BENCHMARK(promise_reactions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
