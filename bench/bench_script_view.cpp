// The script-enabled view: 10k setTimeout(f, 0) scheduled and run, a
// 500-module import graph, and the Window route with 100 subscriptions.
// Peers: node on the same timer script and the same module files (timed
// inside node), and the same 100 handlers called from a script loop.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "bench/script_bench.h"
#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "jsengine/runtime/context.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/headless_view.h"
#include "xdomjs/host/thread_runtime.h"

namespace {

namespace fs = std::filesystem;
using script_bench::context_of;
using script_bench::load_page;

void run_node(benchmark::State& state, const std::string& script) {
  script_bench::run_node(state, "node " + script, "node is missing");
}
using clock_type = std::chrono::steady_clock;

// ---- 10k timers ----

constexpr const char* timers_script =
    "var n = 0; const f = () => { n++; }; for (let i = 0; i < 10000; i++) setTimeout(f, 0);";

// Each iteration starts on a fresh page. The clock starts after the load and is read before
// shutdown, so only the evaluation of the script and the running of its 10,000 callbacks count.
void timers_10k_vorlix(benchmark::State& state) {
  for (auto _ : state) {
    auto v = load_page("<html><body></body></html>", "file:///bench/timers.htm");
    vjs::context* c = context_of(v.ptr());
    // UseManualTime reports what SetIterationTime receives, so this stretch has to hold both the
    // scheduling and the draining of the timers.
    const auto start = clock_type::now();
    (void)c->eval(vjs::value_undefined, tool::chars::from_cstr(timers_script), "<bench>");
    (void)v->run_until_idle();
    state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - start).count());
    v->shutdown();
  }
}
BENCHMARK(timers_10k_vorlix)->UseManualTime()->Unit(benchmark::kMillisecond);

void timers_10k_node(benchmark::State& state) { run_node(state, std::string(VORLIX_BENCH_SCRIPTS) + "/timers_10k.js"); }
BENCHMARK(timers_10k_node)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- 500 modules ----

constexpr int module_count = 500;

// A scratch folder removed when the program ends.
struct scratch_folder {
  fs::path path;
  // The error_code overload reports failure through its argument. The throwing overload would end
  // the program if it failed here, since destructors are noexcept by default.
  ~scratch_folder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// m<i>.mjs imports its two children of a binary tree and exports the sum.
fs::path module_folder() {
  // Built on the first call and shared by both module benchmarks. The static's destructor removes
  // the folder at exit, and the process id in the name keeps concurrent runs apart.
  static const scratch_folder dir{[] {
    fs::path d = fs::temp_directory_path() / ("vorlix-bench-modules-" + std::to_string(::getpid()));
    fs::create_directories(d);
    for (int i = 0; i < module_count; ++i) {
      std::ofstream out(d / ("m" + std::to_string(i) + ".mjs"));
      std::string sum = std::to_string(i);
      // m0 imports m1 and m2. m249 has only m499, because its second child would be 500, and from
      // m250 on the modules import nothing.
      for (int child : {2 * i + 1, 2 * i + 2})
        if (child < module_count) {
          out << "import { value as v" << child << " } from './m" << child << ".mjs';\n";
          sum += " + v" + std::to_string(child);
        }
      // Each module adds its own index to its children's values, so m0 ends up with 0 + 1 + ... +
      // 499 = 124750, which can only come out if every module ran.
      out << "export const value = " << sum << ";\n";
    }
    // The clock runs inside node around the dynamic import, so the start of the node process is
    // left out of the printed time.
    std::ofstream(d / "main.mjs") << "const t = performance.now();\nawait import('./m0.mjs');\n"
                                     "console.log(performance.now() - t);\n";
    return d;
  }()};
  return dir.path;
}

void module_graph_vorlix(benchmark::State& state) {
  const fs::path dir = module_folder();
  // module_folder writes no page.htm. The URL serves as the base against which './m0.mjs' resolves
  // to the generated files.
  const std::string url = "file://" + (dir / "page.htm").string();
  for (auto _ : state) {
    // Unlike the timer benchmark, the clock starts before load_page, so creating the view and
    // parsing the page are part of the result.
    const auto start = clock_type::now();
    auto v = load_page("<html><body><script type='module'>import { value } from './m0.mjs'; globalThis.total = value;"
                       "</script></body></html>",
                       url);
    state.SetIterationTime(std::chrono::duration<double>(clock_type::now() - start).count());
    vjs::context* c = context_of(v.ptr());
    // Checked after the time is recorded, so the check costs nothing in the result. The expected
    // total is 500 * 499 / 2 = 124750, and a null context counts as a failed load before eval is
    // reached.
    if (!c || vjs::js_to_int(c->ctx, c->eval(vjs::value_undefined, tool::chars("total"), "<bench>").get()) !=
                  module_count * (module_count - 1) / 2)
      state.SkipWithError("the graph did not load");
    v->shutdown();
  }
}
BENCHMARK(module_graph_vorlix)->UseManualTime()->Unit(benchmark::kMillisecond);

void module_graph_node(benchmark::State& state) { run_node(state, (module_folder() / "main.mjs").string()); }
BENCHMARK(module_graph_node)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the Window route ----

constexpr const char* handlers_script =
    "var n = 0; var handlers = [];"
    "for (let i = 0; i < 100; i++) { const h = (e) => { n++; }; handlers.push(h); Window.this.on('ping', h); }"
    "function fire(e) { for (let i = 0; i < 100; i++) handlers[i](e); }";

// The page and the 100 subscriptions are set up once, outside the loop. An iteration builds one
// event and sends it through the view.
void window_route_100(benchmark::State& state) {
  auto v = load_page("<html><body></body></html>", "file:///bench/route.htm");
  vjs::context* c = context_of(v.ptr());
  (void)c->eval(vjs::value_undefined, tool::chars::from_cstr(handlers_script), "<bench>");
  for (auto _ : state) {
    html::event_behavior evt{tool::wchars(u"ping")};
    benchmark::DoNotOptimize(v->send_event(evt));
  }
  // One event stands for 100 handler calls, so the item rate is per handler and compares directly
  // with script_loop_100.
  state.SetItemsProcessed(state.iterations() * 100);
  v->shutdown();
}
BENCHMARK(window_route_100);

// The baseline for window_route_100: the same script makes the same handlers, but fire calls them
// straight from the array, without the window's dispatch.
void script_loop_100(benchmark::State& state) {
  auto v = load_page("<html><body></body></html>", "file:///bench/route.htm");
  vjs::context* c = context_of(v.ptr());
  (void)c->eval(vjs::value_undefined, tool::chars::from_cstr(handlers_script), "<bench>");
  // The function and its argument are fetched before the loop, so that the loop times the call
  // alone and not the evaluation of source text.
  vjs::hvalue fire = c->eval(vjs::value_undefined, tool::chars("fire"), "<bench>");
  vjs::hvalue event_like = c->eval(vjs::value_undefined, tool::chars("({type: 'ping'})"), "<bench>");
  for (auto _ : state) {
    vjs::script_value argv[1] = {event_like.get()};
    benchmark::DoNotOptimize(c->call(fire.get(), c->ctx->global_object, 1, argv));
  }
  state.SetItemsProcessed(state.iterations() * 100);
  v->shutdown();
}
BENCHMARK(script_loop_100);

}  // namespace

BENCHMARK_MAIN();
