// Fuzz target of the script host: arbitrary script, run as a module in a
// document's realm with the host classes around it (Element and the rest
// of the document model, URL, Graphics and Path, fetch and Response, Intl,
// "@storage" as `storage` and the file part of "@sys" as `sys`), then its
// jobs, timers and frames until they settle or a budget ends them. The run
// takes place in a folder of its own, "@sys" offers files only (no
// processes, no network) and fetch has no network client.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

// The run's own folder, removed with what the scripts left in it.
struct work_folder {
  std::string path;
  ~work_folder() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

// The folder each input's scripts work in, and the folder the program was
// started in, which each input goes back to: the fuzzer's relative corpus
// and artifact paths keep their meaning between inputs.
struct folders {
  const char* run = nullptr;
  int home = -1;
};

// Once per process: the engine, "@sys" with files only, the runtime's
// limits and a folder of the run's own.
const folders& prepare() {
  static work_folder folder;
  static folders made = [] {
    tool::set_debug_output({});
    html::init_engine();
    vjs::install_sys_module();
    vjs::sys::feature_mask = vjs::sys::feature_fs;
    char name[] = "/tmp/vorlix-fuzz-host-XXXXXX";
    folders f;
    f.home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (!mkdtemp(name) || f.home < 0) std::abort();
    folder.path = name;
    f.run = folder.path.c_str();
    vjs::JSRuntime* rt = vjs::thread_runtime::current().runtime;
    vjs::set_memory_limit(rt, memory_limit);
    return f;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const folders& where = prepare();
  // A script may have removed the folder: it is made again.
  if (chdir(where.run) != 0 && (mkdir(where.run, 0700) != 0 || chdir(where.run) != 0)) std::abort();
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
  if (fchdir(where.home) != 0) std::abort();
  return 0;
}

#ifndef VORLIX_FUZZ_REPLAY
// A crash, time-out or memory report is written while its input runs in the
// run's folder, which goes away: a relative or absent artifact prefix is made
// absolute, so the input lands where the fuzzer was started.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  const std::string flag = "-artifact_prefix=";
  const std::string here = std::filesystem::current_path().string() + "/";
  bool given = false;
  for (int i = 0; i < *argc; ++i) {
    std::string arg = (*argv)[i];
    if (arg.rfind(flag, 0) == 0) {
      given = true;
      if (arg.size() == flag.size() || arg[flag.size()] != '/') arg = flag + here + arg.substr(flag.size());
    }
    args.push_back(std::move(arg));
  }
  if (!given) args.push_back(flag + here);
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  *argc = int(args.size());
  *argv = pointers.data();
  return 0;
}
#endif
