// querySelectorAll from script over 10k elements (100 sections of 99
// paragraphs): four selectors per round. The peer is jsdom under node on
// the same tree and selectors (bench/scripts/query_jsdom.js, timed inside
// node); the tree's markup comes from the same script in both engines.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/script_bench.h"

namespace {

std::string script_path(const char* file) { return std::string(VORLIX_SOURCE_DIR) + "/bench/scripts/" + file; }

// The page with the tree built by the shared script.
struct query_page : script_bench::page {
  query_page() {
    (void)eval(script_bench::read_file(script_path("query_tree.js")));
    (void)eval("document.body.innerHTML = query_tree_markup();"
               "function query_round() { var found = 0;"
               "  for (var i = 0; i < query_selectors.length; ++i)"
               "    found += document.querySelectorAll(query_selectors[i]).length;"
               "  return found; }");
  }
};

void query_all_10k_vorlix(benchmark::State& state) {
  query_page p;
  if (p.eval("query_round()") != "11330") {
    state.SkipWithError("unexpected matches");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(p.eval("query_round()"));
}
BENCHMARK(query_all_10k_vorlix)->Unit(benchmark::kMillisecond);

// node prints the milliseconds of one round, averaged over its rounds.
void query_all_10k_jsdom(benchmark::State& state) {
  script_bench::run_node(state, "node " + script_path("query_jsdom.js") + " 2>/dev/null");
}
BENCHMARK(query_all_10k_jsdom)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
