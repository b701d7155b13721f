// The script host: a native call from script against duktape's C function,
// converting a tree between script values and tool::value against JSON
// text both ways, and a script object read from another thread through its
// proxy against a bare call into the view's thread.
#include <benchmark/benchmark.h>

#include <duktape.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "html/dom/document.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "tool/async_dispatch.h"
#include "tool/utf8.h"
#include "xdomjs/host/binding.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/value_conversion.h"

namespace {

// A million calls in one eval spread the cost of compiling the source, so a pass of 5 ms means
// about 5 ns for each turn of the loop. The sum, 499999500000, outgrows 32 bits but is exact as a
// double.
constexpr const char* call_loop = "var s = 0; for (var i = 0; i < 1000000; i++) s += f(i); s";

// A page with its script context on the calling thread.
struct page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"file:///bench/page.htm"));
  tool::handle<vjs::context> context;
  page() {
    html::init_engine();
    view->set_document(doc.ptr());
    context = vjs::context::set_up_for_document(view.ptr(), doc.ptr());
    doc->set_script_context(context.ptr());
  }
  // The script context's handle is dropped first, while the document and view still exist. The
  // document is then unloaded through the view, and only after that does the view let go of it.
  ~page() {
    context = nullptr;
    doc->unload(view.ptr());
    view->set_document(nullptr);
  }
  vjs::hvalue eval(const char* source) {
    vjs::xcontext c(context->ctx);
    return c.eval(vjs::value_undefined, tool::chars::from_cstr(source), "<bench>");
  }
};

vjs::script_value identity(vjs::xcontext& c, vjs::script_value, int argc, vjs::script_value* argv) {
  (void)c;
  // The arguments stay the caller's, so the result goes back as a retained reference of its own.
  return argc > 0 ? vjs::retain_value(argv[0]) : vjs::value_undefined;
}

void native_call_vjs(benchmark::State& state) {
  page p;
  vjs::JSContext* ctx = p.context->ctx;
  const vjs::script_value f = vjs::create_native_function(ctx, vjs::native_entry<identity>, "f", 1);
  (void)vjs::define_property_value_named(ctx, ctx->global_object, "f", f, vjs::property_configurable);
  for (auto _ : state) benchmark::DoNotOptimize(p.eval(call_loop).get());
}
BENCHMARK(native_call_vjs)->Unit(benchmark::kMillisecond);

// Registered for one argument, so index 0 exists even when script passes none. Returning 1 tells
// duktape that the value on top of the stack is the result.
duk_ret_t duk_identity(duk_context* ctx) {
  duk_dup(ctx, 0);
  return 1;
}

void native_call_duktape(benchmark::State& state) {
  duk_context* ctx = duk_create_heap_default();
  duk_push_c_function(ctx, duk_identity, 1);
  duk_put_global_string(ctx, "f");
  for (auto _ : state) {
    duk_eval_string(ctx, call_loop);
    benchmark::DoNotOptimize(duk_get_number(ctx, -1));
    // The eval leaves its result on the stack; without this pop the stack would grow by one value
    // each pass.
    duk_pop(ctx);
  }
  duk_destroy_heap(ctx);
}
BENCHMARK(native_call_duktape)->Unit(benchmark::kMillisecond);

// A tree of 10k nodes: 1000 records of nine small members each.
constexpr const char* tree_source =
    "Array.from({length: 1000}, (_, i) => ({id: i, name: 'node ' + i, size: i * 1.5, open: i % 2 == 0,"
    " kids: [i, i + 1, {depth: 2, tag: 'x'}]}))";

void tree_conversion(benchmark::State& state) {
  page p;
  vjs::hvalue tree = p.eval(tree_source);
  vjs::JSContext* ctx = p.context->ctx;
  for (auto _ : state) {
    // Built anew on each pass, because the conversion back takes it by move.
    tool::value plain = vjs::js_to_plain_value(ctx, tree.get());
    vjs::hvalue back = vjs::hvalue::adopt(vjs::value_to_js(ctx, std::move(plain)));
    benchmark::DoNotOptimize(back.get());
  }
}
BENCHMARK(tree_conversion)->Unit(benchmark::kMillisecond);

// Each pass makes four conversions: script value to JSON text, text to tool::value, that to text
// again, and text to script value. The last one reads UTF-8 with a byte length, hence the step
// through to_utf8.
void tree_through_json(benchmark::State& state) {
  page p;
  vjs::hvalue tree = p.eval(tree_source);
  vjs::JSContext* ctx = p.context->ctx;
  for (auto _ : state) {
    vjs::hvalue text =
        vjs::hvalue::adopt(vjs::json_stringify(ctx, tree.get(), vjs::value_undefined, vjs::value_undefined));
    const tool::value plain = tool::value::parse_json(vjs::js_to_wstring(ctx, text.get()).chars());
    const tool::string json = tool::to_utf8(plain.to_json().chars());
    vjs::hvalue back = vjs::hvalue::adopt(vjs::json_parse_text(ctx, json.c_str(), size_t(json.length()), "<bench>"));
    benchmark::DoNotOptimize(back.get());
  }
}
BENCHMARK(tree_through_json)->Unit(benchmark::kMillisecond);

// The view's thread: owns the page and pumps until told to stop.
struct ui_thread {
  std::atomic<bool> ready{false};
  std::atomic<bool> stop{false};
  html::view* view = nullptr;
  tool::value object;
  std::thread thread;
  ui_thread() {
    thread = std::thread([this] {
      page p;
      p.view->dispatcher = tool::async::dispatch::current();
      view = p.view.ptr();
      vjs::hvalue o = p.eval("({answer: 42})");
      object = vjs::js_to_value(p.context->ctx, o.get());
      // view and object are plain members, written before this atomic store and read by the other
      // thread only after it sees ready, which is what makes them visible there.
      ready = true;
      while (!stop) {
        p.view->pump();
        std::this_thread::yield();
      }
      // The script object is let go on this thread, before the page and its context end with the
      // lambda.
      object.clear();
    });
    while (!ready) std::this_thread::yield();
  }
  // The join must finish before the members are destroyed, since the thread uses them until it
  // returns.
  ~ui_thread() {
    stop = true;
    thread.join();
  }
};

void proxy_get_item_cross_thread(benchmark::State& state) {
  ui_thread ui;
  for (auto _ : state) benchmark::DoNotOptimize(ui.object.get_item(tool::chars("answer")).get_int());
}
// Part of the work runs on the view's thread, so wall time is measured; this thread's CPU time
// would leave that part out.
BENCHMARK(proxy_get_item_cross_thread)->UseRealTime();

void bare_call_in_ui_thread(benchmark::State& state) {
  ui_thread ui;
  for (auto _ : state) {
    int32_t answer = 0;
    // The lambda writes to a local by reference, so this relies on the call returning only after
    // the lambda has run.
    ui.view->call_in_ui_thread([&] {
      answer = 42;
      return true;
    });
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(bare_call_in_ui_thread)->UseRealTime();

}  // namespace
