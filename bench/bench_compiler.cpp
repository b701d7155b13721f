// Script compiler and whole-engine speed. Compile speed: a 1 MB script,
// compiled only. Whole engine: the ES5 scripts of bench/scripts run by
// vjs-run and by Debian's duktape (duk) and mujs, each as a process; the
// printed checksums must match. Newer built-ins (at, toSorted, Object.groupBy,
// Set union, iterator helpers), which the peers lack, run beside the script
// that does their work without them (`<name>_loop.js`, run by the peers too
// where it is ES5): the built-in must not be the slower.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/runtime.h"

namespace {

std::string one_megabyte_script() {
  std::string chunk =
      "function f_N(a, b) {\n"
      "  var s = 0, o = { x: a, y: b, z: [1, 2, 3] };\n"
      "  for (var i = 0; i < a; i++) { if (i % 3 == 0) s += o.x * i; else s -= o.y; }\n"
      "  while (s > 100) { s = s / 2 | 0; }\n"
      "  try { s = g(s); } catch (e) { s = -1; } finally { s++; }\n"
      "  return function (k) { return s + k + o.z.length; };\n"
      "}\n";
  std::string out;
  for (int n = 0; out.size() < (1u << 20); n++) {
    std::string c = chunk;
    c.replace(c.find('N'), 1, std::to_string(n));
    out += c;
  }
  return out;
}

void compile_1mb(benchmark::State& state) {
  const std::string source = one_megabyte_script();
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = vjs::create_context(rt);
  for (auto _ : state) {
    vjs::script_value f = vjs::eval_code(ctx, source.c_str(), source.size(), "big.js", 0x20, 1);
    if (vjs::value_is_exception(f)) {
      state.SkipWithError("compile failed");
      break;
    }
    vjs::release_value(ctx, f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(source.size()));
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
}
BENCHMARK(compile_1mb)->Unit(benchmark::kMillisecond);

// Runs `command` and returns its standard output.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buffer[256];
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  return out;
}

// Runs `script` with `program`; its output must be what vjs-run prints for
// `reference` (the script itself unless named).
void engine(benchmark::State& state, const char* program, const char* script, const char* reference = nullptr) {
  const std::string scripts = std::string(VORLIX_BENCH_SCRIPTS) + "/";
  const std::string path = scripts + script;
  const std::string command = std::string(program) + " " + path + " 2>&1";
  const std::string expected = run(std::string(VJS_RUN_PATH) + " " + scripts + (reference ? reference : script) + " 2>&1");
  for (auto _ : state) {
    const std::string out = run(command);
    if (out != expected) {
      state.SkipWithError(("checksum differs: " + out).c_str());
      break;
    }
  }
}

// The work happens in child processes, so iterations are counted by wall
// time (this process's CPU time would ask for hundreds of runs).
#define ENGINE_BENCH(script)                                                                                   \
  BENCHMARK_CAPTURE(engine, vjs_##script, VJS_RUN_PATH, #script ".js")->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK_CAPTURE(engine, duktape_##script, "duk", #script ".js")->Unit(benchmark::kMillisecond)->UseRealTime();    \
  BENCHMARK_CAPTURE(engine, mujs_##script, "mujs", #script ".js")->Unit(benchmark::kMillisecond)->UseRealTime();

ENGINE_BENCH(fib)
ENGINE_BENCH(empty_loop)
ENGINE_BENCH(int_bits)
ENGINE_BENCH(float_loop)
ENGINE_BENCH(objects)
ENGINE_BENCH(closures)
ENGINE_BENCH(strings)
ENGINE_BENCH(sort_numbers)
ENGINE_BENCH(sort_records)
ENGINE_BENCH(string_building)
ENGINE_BENCH(json_round_trip)
ENGINE_BENCH(string_build)
ENGINE_BENCH(date_fields)
ENGINE_BENCH(regex_replace)
ENGINE_BENCH(regex_replace_fn)
ENGINE_BENCH(regex_split_match)
ENGINE_BENCH(regex_test)

// A built-in beside the script without it: vjs-run runs both, the peers the
// ES5 one; every output must be the built-in's.
#define BUILTIN_BENCH_VJS(name)                                                                                  \
  BENCHMARK_CAPTURE(engine, vjs_##name##_builtin, VJS_RUN_PATH, #name "_builtin.js")                            \
      ->Unit(benchmark::kMillisecond)->UseRealTime();                                                              \
  BENCHMARK_CAPTURE(engine, vjs_##name##_loop, VJS_RUN_PATH, #name "_loop.js", #name "_builtin.js")           \
      ->Unit(benchmark::kMillisecond)->UseRealTime();
#define BUILTIN_BENCH(name)                                                                                      \
  BUILTIN_BENCH_VJS(name)                                                                                        \
  BENCHMARK_CAPTURE(engine, duktape_##name##_loop, "duk", #name "_loop.js", #name "_builtin.js")              \
      ->Unit(benchmark::kMillisecond)->UseRealTime();                                                              \
  BENCHMARK_CAPTURE(engine, mujs_##name##_loop, "mujs", #name "_loop.js", #name "_builtin.js")                \
      ->Unit(benchmark::kMillisecond)->UseRealTime();

BUILTIN_BENCH(at)
// at's meaning written as a script function, as programs had it before.
BENCHMARK_CAPTURE(engine, vjs_at_function, VJS_RUN_PATH, "at_function.js", "at_builtin.js")
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BUILTIN_BENCH(to_sorted)
BUILTIN_BENCH(group_by)
BUILTIN_BENCH_VJS(set_union)  // the loop needs Set and for-of, which the peers lack
BUILTIN_BENCH(iterator_chain)

}  // namespace
