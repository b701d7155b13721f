#pragma once
// What the script benchmarks share: a page loaded into a headless script
// view, its realm, and node peers timed by the milliseconds they print.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "html/dom/document.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/headless_view.h"

namespace bench_script {

inline tool::handle<vjs::headless_view> load_page(const std::string& markup, const std::string& url) {
  html::init_engine();
  auto v = vjs::headless_view::create();
  v->resize(800, 600);
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                   tool::string(url.c_str()));
  (void)v->load_document(in);
  (void)v->pump();
  return v;
}

inline vjs::context* context_of(vjs::headless_view* v) {
  return v->root ? dynamic_cast<vjs::context*>(v->root->script_context()) : nullptr;
}

// Runs `command` (a node script) for each iteration, timed by the
// milliseconds it prints (measured inside node); `missing` names the error
// when it prints none.
inline void run_node_timed(benchmark::State& state, const std::string& command, const char* missing) {
  for (auto _ : state) {
    FILE* p = popen(command.c_str(), "r");
    double ms = -1;
    if (p) {
      if (std::fscanf(p, "%lf", &ms) != 1) ms = -1;
      pclose(p);
    }
    if (ms < 0) {
      state.SkipWithError(missing);
      break;
    }
    state.SetIterationTime(ms / 1000.0);
  }
}

}  // namespace bench_script
