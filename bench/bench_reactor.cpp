// The Reactor and node wrapping: a 1k-row list patched with and without
// keys (reverse, remove the first, append one), 10k elements built from
// JSX, and 100k nodes wrapped the first time and again against 100k plain
// objects. The peer is preact rendering into domino's DOM under node, the
// same steps (bench/scripts/reactor_preact.js, run beside this program).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/script_bench.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "xdomjs/host/context.h"

namespace {

std::string read_steps() {
  return script_bench::read_file(std::string(VORLIX_SOURCE_DIR) + "/bench/scripts/reactor_steps.js");
}

// A page with the steps' script loaded.
struct page : script_bench::page {
  page() { (void)eval(read_steps()); }
};

void patch_list(benchmark::State& state, bool keyed) {
  page p;
  const std::string run = std::string("document.body.clear();"
                                      "reactor_steps(JSX, function (v) {"
                                      "  var l = document.body.firstElementChild;"
                                      "  if (l) l.patch(v); else document.body.content(v); }, ") +
                          (keyed ? "true" : "false") + ", 1000);";
  for (auto _ : state) p.eval(run.c_str());
}

void keyed_patch_1k(benchmark::State& state) { patch_list(state, true); }
void unkeyed_patch_1k(benchmark::State& state) { patch_list(state, false); }
BENCHMARK(keyed_patch_1k)->Unit(benchmark::kMillisecond);
BENCHMARK(unkeyed_patch_1k)->Unit(benchmark::kMillisecond);

void build_10k(benchmark::State& state) {
  page p;
  for (auto _ : state)
    p.eval("var kids = []; for (var i = 0; i < 10000; ++i) kids.push(<li title={'t' + i}>{'item ' + i}</li>);"
           "document.body.content(<ul>{kids}</ul>);");
}
BENCHMARK(build_10k)->Unit(benchmark::kMillisecond);

constexpr const char* walk = "var n = document.body.firstChild, k = 0; while (n) { ++k; n = n.nextSibling; }";

// 100k texts under the body; the walk wraps each one.
void wrap_100k(benchmark::State& state, bool cached) {
  for (auto _ : state) {
    state.PauseTiming();
    page* p = new page();
    for (int i = 0; i < 100000; ++i) p->body->append_child(html::text::create(tool::wchars(u"x", 1)).ptr(), nullptr);
    if (cached) p->eval(walk);
    state.ResumeTiming();
    p->eval(walk);
    state.PauseTiming();
    delete p;
    state.ResumeTiming();
  }
}
void wrap_100k_first(benchmark::State& state) { wrap_100k(state, false); }
void wrap_100k_cached(benchmark::State& state) { wrap_100k(state, true); }
BENCHMARK(wrap_100k_first)->Unit(benchmark::kMillisecond);
BENCHMARK(wrap_100k_cached)->Unit(benchmark::kMillisecond);

void plain_objects_100k(benchmark::State& state) {
  page p;
  for (auto _ : state) p.eval("var a = new Array(100000); for (var i = 0; i < 100000; ++i) a[i] = {k: i};");
}
BENCHMARK(plain_objects_100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
