// Script values in frames and text: BJSON pack + unpack of a 1 MB value
// against node's v8.serialize/deserialize and our own JSON.stringify +
// parse; 1M printf calls against node's util.format with the same format;
// a class bound to 1k elements by one restyle against the Reactor mounting
// 1k class components. Node runs bench/scripts/script_values_node.js.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/script_bench.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/headless_view.h"

namespace {

std::string scripts_dir() { return std::string(VORLIX_SOURCE_DIR) + "/bench/scripts/"; }

struct data_page : script_bench::page {
  data_page() { (void)eval(script_bench::read_file(scripts_dir() + "script_values_data.js") + "; var big = script_values_data();"); }
};

void bjson_round_trip_1mb(benchmark::State& state) {
  data_page p;
  for (auto _ : state) p.eval("var s = new BJSON(), out; s.unpack(s.pack(big), v => out = v); out.rows.length");
}
BENCHMARK(bjson_round_trip_1mb)->Unit(benchmark::kMillisecond);

void json_round_trip_1mb(benchmark::State& state) {
  data_page p;
  for (auto _ : state) p.eval("JSON.parse(JSON.stringify(big)).rows.length");
}
BENCHMARK(json_round_trip_1mb)->Unit(benchmark::kMillisecond);

void node_v8_serialize_1mb(benchmark::State& state) {
  script_bench::run_node(state, "node " + scripts_dir() + "script_values_node.js bjson");
}
BENCHMARK(node_v8_serialize_1mb)->UseManualTime()->Unit(benchmark::kMillisecond);

void printf_1m(benchmark::State& state) {
  script_bench::page p;
  for (auto _ : state) p.eval("for (var i = 0; i < 1000000; ++i) printf('%d items at %f: %s', i, i * 0.5, 'ok');");
}
BENCHMARK(printf_1m)->Unit(benchmark::kMillisecond);

void node_util_format_1m(benchmark::State& state) {
  script_bench::run_node(state, "node " + scripts_dir() + "script_values_node.js printf");
}
BENCHMARK(node_util_format_1m)->UseManualTime()->Unit(benchmark::kMillisecond);

// 1k elements under a list; the class binds when the list gets "on".
constexpr const char* bound_markup = R"(<html><head><style>
  ul.on > li { prototype: Item; }
</style></head><body><ul></ul><script>
  class Item extends Element { componentDidMount() { ++mounted; } }
  globalThis.Item = Item;
  var mounted = 0;
  var list = document.$("ul");
  for (var i = 0; i < 1000; ++i) list.append(<li>{"item " + i}</li>);
</script></body></html>)";

void eval_in(vjs::headless_view* v, const char* source) {
  vjs::context* c = script_bench::context_of(v);
  (void)c->eval_source(tool::chars::from_cstr(source), tool::chars("<bench>"), false, 1);
}

// Times `step` and the view update it causes (restyle, layout, the posted
// mounts); `reset` restores the page untimed.
void step_and_update(vjs::headless_view* v, const char* source) {
  eval_in(v, source);
  v->update(false);
  (void)v->pump();
}
void timed_step(benchmark::State& state, vjs::headless_view* v, const char* step, const char* reset) {
  for (auto _ : state) {
    step_and_update(v, step);
    state.PauseTiming();
    step_and_update(v, reset);
    state.ResumeTiming();
  }
}

void style_bind_1k(benchmark::State& state) {
  auto v = script_bench::load_page(bound_markup, "file:///bench/bound.htm");
  timed_step(state, v.ptr(), "list.className = 'on';", "list.className = '';");
}
BENCHMARK(style_bind_1k)->Unit(benchmark::kMillisecond);

constexpr const char* reactor_markup = R"(<html><body><script>
  class Item extends Element { componentDidMount() { ++mounted; } render() { return <li>item</li>; } }
  var mounted = 0;
</script></body></html>)";

void reactor_mount_1k(benchmark::State& state) {
  auto v = script_bench::load_page(reactor_markup, "file:///bench/mount.htm");
  timed_step(state, v.ptr(),
             "var kids = []; for (var i = 0; i < 1000; ++i) kids.push(<Item />);"
             "document.body.content(<ul>{kids}</ul>);",
             "document.body.clear();");
}
BENCHMARK(reactor_mount_1k)->Unit(benchmark::kMillisecond);

}  // namespace
