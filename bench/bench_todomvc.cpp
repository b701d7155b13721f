// Adding 1,000 todos to TodoMVC's plain-script application through the page,
// as a user would (a click in the new-todo field, then the text and Enter
// for each): `vorlix-dev window --steps` against headless chromium playing
// the same steps (tools/todomvc/play_chromium.mjs under node). Both are
// whole processes timed on the wall clock, start-up and page load included.
// The peer is skipped when node or chromium is missing. One iteration
// each: a run takes minutes (about 105 s of the engine's CPU time, as
// long again waiting on a shared machine).
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

const std::string source_dir = VORLIX_SOURCE_DIR;
const std::string page = source_dir + "/../shared/data/todomvc/javascript-es5/index.html";

// The steps file, written once into the scratch folder.
const std::string& steps_file() {
  static const std::string path = [] {
    const std::string p = bench_process::scratch_folder() + "/bench-todomvc-steps.txt";
    std::ofstream out(p);
    out << "click .new-todo\n";
    for (int i = 1; i <= 1000; ++i) out << "type \"todo number " << i << "\\n\"\n";
    return p;
  }();
  return path;
}

bool readable(const std::string& path) { return std::ifstream(path).good(); }

// Runs one process per iteration and reports its wall time.
void run_process(benchmark::State& state, const std::vector<std::string>& args,
                 const std::vector<std::string>& env) {
  const std::string errors = bench_process::scratch_folder() + "/bench-todomvc-stderr.txt";
  for (auto _ : state) {
    bench_process::child c;
    const auto start = std::chrono::steady_clock::now();
    if (!c.start(args, env, errors)) {
      state.SkipWithError("cannot start the process");
      return;
    }
    const bool ok = c.wait();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!ok) {
      state.SkipWithError(("the process failed; see " + errors).c_str());
      return;
    }
  }
}

void todomvc_add_1k_vorlix(benchmark::State& state) {
  if (!readable(page)) {
    state.SkipWithError("no TodoMVC application in the shared folder");
    return;
  }
  // Headless: no display.
  run_process(state, {VORLIX_DEV_PATH, "window", page, "--size", "560x600", "--steps", steps_file()},
              bench_process::environment_without("DISPLAY"));
}
BENCHMARK(todomvc_add_1k_vorlix)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void todomvc_add_1k_chromium(benchmark::State& state) {
  if (!readable(page) || !readable("/usr/bin/chromium") || !readable("/usr/bin/node")) {
    state.SkipWithError("chromium, node or the application is missing");
    return;
  }
  run_process(state,
              {"/usr/bin/node", source_dir + "/tools/todomvc/play_chromium.mjs", page, steps_file(),
               bench_process::scratch_folder() + "/bench-todomvc-chromium"},
              bench_process::environment_without("DISPLAY"));
}
BENCHMARK(todomvc_add_1k_chromium)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
