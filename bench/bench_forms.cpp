// A form of 1,000 named text inputs: one round collects its value map and
// fills every input with a new value. The peer is jsdom under node doing
// the same with new FormData(form) and value writes
// (bench/scripts/form_jsdom.js, timed inside node).

#include <benchmark/benchmark.h>

#include <string>

#include "bench/script_bench.h"
#include "html/behavior/frames/form.h"
#include "tests/html/behavior/widget_page.h"

namespace {

constexpr int controls = 1000;

void form_collect_and_fill_1k(benchmark::State& state) {
  std::string markup = "<form id=f>";
  for (int i = 0; i < controls; ++i)
    markup += "<input name=f" + std::to_string(i) + " value=v" + std::to_string(i) + ">";
  widget_test::widget_page page(markup + "</form>");
  html::element* form = page.find("#f");
  html::behavior::form_ctl* ctl = widget_test::behavior_of<html::behavior::form_ctl>(form);
  if (!ctl || ctl->collect_values(page.view.ptr(), form, nullptr).size() != controls) {
    state.SkipWithError("no form or not every control collected");
    return;
  }
  int generation = 0;
  for (auto _ : state) {
    tool::value values = ctl->collect_values(page.view.ptr(), form, nullptr);
    benchmark::DoNotOptimize(values.size());
    ++generation;
    tool::value fill = tool::value::from_map();
    for (int i = 0; i < controls; ++i) {
      const std::string key = "f" + std::to_string(i), text = "w" + std::to_string(generation) + "-" + std::to_string(i);
      fill.set_item(tool::value::from_string(tool::from_utf8(tool::chars(key.c_str(), int32_t(key.size())))),
                    tool::value::from_string(tool::from_utf8(tool::chars(text.c_str(), int32_t(text.size())))));
    }
    ctl->fill_values(page.view.ptr(), form, fill);
  }
}
BENCHMARK(form_collect_and_fill_1k)->Unit(benchmark::kMillisecond);

void form_collect_and_fill_1k_jsdom(benchmark::State& state) {
  script_bench::run_node(state, "node " VORLIX_SOURCE_DIR "/bench/scripts/form_jsdom.js 2>/dev/null");
}
BENCHMARK(form_collect_and_fill_1k_jsdom)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
