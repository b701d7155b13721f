// Fuzz target of the script host: arbitrary script, run as a module in a
// document's realm with the host classes around it (Element and the rest
// of the document model, URL, Graphics and Path, fetch and Response, Intl,
// "@storage" as `storage` and the file part of "@sys" as `sys`), then its
// jobs, timers and frames until they settle or a budget ends them. The run
// takes place in a folder of its own, "@sys" offers files only (no
// processes, no network) and fetch has no network client.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_work_folder.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "jsengine/runtime/runtime.h"
#include "tool/format.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/document_context.h"
#include "xdomjs/host/headless_view.h"
#include "xdomjs/host/thread_runtime.h"
#include "xdomjs/uv/sys.h"

namespace {

constexpr size_t max_input = 16 * 1024;
// Calls of the interrupt handler one input may pass (each after a batch of
// about ten thousand jumps and calls) before it is stopped.
constexpr int interrupt_budget = 40;
constexpr uint64_t memory_limit = 64u << 20;
// Clock time the timers and frames of one input may take.
constexpr int64_t clock_limit_ms = 5000;

const char page_markup[] =
    "<html><head><style>div { width: 100px } .x { color: red }</style></head><body>"
    "<div id=a class=x title=t>text <span>s</span><input id=i value=v><select><option>o</select></div>"
    "<svg id=s width=20 height=20><rect width=10 height=10 /></svg><p contenteditable>e</p>"
    "</body></html>";

const char prelude[] =
    "import * as sys from '@sys'; import * as storage from '@storage';"
    "globalThis.sys = sys; globalThis.storage = storage;";

int count_down(vjs::JSRuntime*, void* opaque) {
  int* left = static_cast<int*>(opaque);
  return --*left <= 0 ? 1 : 0;
}

class quiet_sink : public html::view_debug_output {
 public:
  void output(int32_t, int32_t, const char16_t*, int32_t) override {}
};

// Once per process: the engine, "@sys" with files only, the runtime's
// limits and a folder of the run's own, which each input's scripts work in.
const fuzz_fixture::work_folder& prepare() {
  static const bool ready = [] {
    tool::set_debug_output({});
    html::init_engine();
    vjs::install_sys_module();
    vjs::sys::feature_mask = vjs::sys::feature_fs;
    vjs::JSRuntime* rt = vjs::thread_runtime::current().runtime;
    vjs::set_memory_limit(rt, memory_limit);
    return true;
  }();
  (void)ready;
  static const fuzz_fixture::work_folder folder("host");
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const fuzz_fixture::work_folder& folder = prepare();
  folder.enter();
  vjs::JSRuntime* rt = vjs::thread_runtime::current().runtime;
  int budget = interrupt_budget;
  rt->interrupt_handler = count_down;
  rt->interrupt_opaque = &budget;
  {
    tool::handle<vjs::headless_view> view = vjs::headless_view::create();
    tool::handle<quiet_sink> sink(new quiet_sink());
    view->debug_handler = sink.ptr();
    view->resize(320, 240);
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(page_markup), int32_t(sizeof page_markup - 1)),
                     tool::string("file:///fuzz/page.htm"));
    if (view->load_document(in)) {
      (void)view->pump();
      if (vjs::context* c = view->root ? vjs::script_context_of(view->root.ptr()) : nullptr) {
        (void)c->eval_source(tool::chars(prelude, int32_t(sizeof prelude - 1)), tool::chars("prelude.mjs"), true, 1);
        (void)c->eval_source(tool::chars(reinterpret_cast<const char*>(data), int32_t(size)), tool::chars("fuzz.mjs"),
                             true, 1);
        (void)view->pump();
        (void)view->run_until_idle(clock_limit_ms);
      }
    }
    view->shutdown();
  }
  rt->interrupt_handler = nullptr;
  rt->interrupt_opaque = nullptr;
  folder.leave();
  return 0;
}
