// Script events and signals. A click through a 20-level chain with 10 script
// listeners per level, sent through the engine's mouse path, against jsdom
// dispatching the same click on the same tree under node (timed inside
// node, bench/scripts/script_events_jsdom.js). A signal assigned while 1k
// components observe it, against the same 1k re-renders asked for directly
// with componentUpdate.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "html/dom/document.h"
#include "html/dom/event.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "xdomjs/dom_classes.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/headless_view.h"
#include "bench/script_bench.h"

namespace {

using script_bench::context_of;

tool::handle<vjs::headless_view> load_page(const std::string& markup) {
  return script_bench::load_page(markup, "file:///bench/page.htm");
}

vjs::hvalue eval(vjs::headless_view* v, const char* source) {
  vjs::context* c = context_of(v);
  return c->eval(vjs::value_undefined, tool::chars::from_cstr(source), "<bench>");
}

// The script leaves "at" on the innermost div, where the benchmark reads its click target. It
// takes lastElementChild because the script element already sits in the body ahead of the first
// div. Twenty levels of ten listeners make 200 calls for a click that bubbles all the way up.
constexpr const char* chain_page =
    "<html><body><script>"
    "var at = document.body, calls = 0;"
    "for (var level = 0; level < 20; ++level) {"
    "  at.append(<div />); var div = at.lastElementChild;"
    "  for (var k = 0; k < 10; ++k) div.addEventListener('click', () => { ++calls; });"
    "  at = div; }"
    "</script></body></html>";

void click_20_levels_10_listeners(benchmark::State& state) {
  auto v = load_page(chain_page);
  vjs::context* c = context_of(v.ptr());
  html::element* deepest = vjs::js_to_element(c->ctx, eval(v.ptr(), "at").get());
  // js_to_element gives a raw pointer, so this handle holds the element through the clicks and the
  // check after them.
  tool::handle<html::element> hold(deepest);
  for (auto _ : state) {
    html::event_mouse evt(deepest, html::MOUSE_CLICK);
    evt.buttons_word = 1;
    benchmark::DoNotOptimize(v->send_mouse_event(deepest, evt));
  }
  // Three clicks should give 600 calls, so calls / 200 reads "3"; a single missed listener would
  // give 2.995 and fail the comparison.
  const std::string calls = vjs::js_to_string(c->ctx, eval(v.ptr(), "String(calls / 200)").get()).c_str();
  if (calls != std::to_string(state.iterations())) state.SkipWithError("listeners did not all run");
  v->shutdown();
}
BENCHMARK(click_20_levels_10_listeners)->Unit(benchmark::kMicrosecond);

void click_20_levels_10_listeners_jsdom(benchmark::State& state) {
  const std::string command =
      "NODE_PATH=/usr/share/nodejs node " VORLIX_SOURCE_DIR "/bench/scripts/script_events_jsdom.js";
  script_bench::run_node(state, command, "node with jsdom is missing (node-jsdom)");
}
BENCHMARK(click_20_levels_10_listeners_jsdom)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);

// The div replaces the body's content before the list is built, so the first child of the first
// child is item 0 and not something under the script element.
constexpr const char* components_page =
    "<html><body><script>"
    "var sig = Reactor.signal(0), renders = 0;"
    "class Item extends Element { render() { ++renders; return <span>{sig.value}</span>; } }"
    "var items = []; for (var i = 0; i < 1000; ++i) items.push(<Item />);"
    "document.body.content(<div>{items}</div>);"
    "var list = []; for (var e = document.body.firstElementChild.firstElementChild; e; e = e.nextElementSibling)"
    "  list.push(e);"
    "</script></body></html>";

// The pump is timed together with the step, so that re-renders the step only queues are counted
// too.
void rerender_1k(benchmark::State& state, const char* step) {
  auto v = load_page(components_page);
  // With fewer observers the assignment would do less work than the direct updates. After the
  // error is set the loop makes no passes, but shutdown still runs.
  if (vjs::js_to_string(context_of(v.ptr())->ctx, eval(v.ptr(), "String(sig.observingElements.length)").get()) !=
      tool::string("1000"))
    state.SkipWithError("the components do not observe the signal");
  for (auto _ : state) {
    (void)eval(v.ptr(), step);
    (void)v->pump();
  }
  v->shutdown();
}

// Adding 1 makes each assigned value differ from the one before, so no assignment is a repeat.
void signal_assigned_1k_observers(benchmark::State& state) { rerender_1k(state, "sig.value = sig.peek() + 1"); }
BENCHMARK(signal_assigned_1k_observers)->Unit(benchmark::kMillisecond);

void component_update_1k_direct(benchmark::State& state) {
  rerender_1k(state, "for (var k = 0; k < 1000; ++k) list[k].componentUpdate()");
}
BENCHMARK(component_update_1k_direct)->Unit(benchmark::kMillisecond);

}  // namespace
