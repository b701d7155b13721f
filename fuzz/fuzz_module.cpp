// Compiles arbitrary bytes as JSX-bearing module code and runs it: the input
// is module "fuzz/main.js" and also "fuzz/self.js", so it can import itself,
// and the text of every JSON module it imports ("./x.json" with
// `{ type: "json" }`); "fuzz/lib.js" and "fuzz/star.js" are small fixed
// modules it may import.
// Linking, evaluation and the import() jobs run under an interrupt budget and
// a memory limit. Any input ends in a value or an exception: never a crash,
// a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/runtime.h"

namespace {

constexpr size_t max_input = 16 * 1024;
constexpr int interrupt_budget = 20;
constexpr int max_jobs = 200;
constexpr uint64_t memory_limit = 32u << 20;
constexpr size_t native_stack = 256 * 1024;

const char* const lib_source =
    "export let n = 1; export function inc() { n++; } export default <b>{n}</b>;"
    "export * as self from './lib.js';";
const char* const star_source = "export * from './lib.js'; export * from './self.js'; export { n as m } from './lib.js';";

int count_down(vjs::JSRuntime*, void* opaque) {
  int* left = static_cast<int*>(opaque);
  return --*left <= 0 ? 1 : 0;
}

struct fuzz_input {
  std::string text;
};

vjs::JSModuleDef* load(vjs::JSContext* ctx, const char* name, void* opaque) {
  const auto* input = static_cast<const fuzz_input*>(opaque);
  std::string source;
  if (strcmp(name, "fuzz/self.js") == 0) {
    source = input->text;
  } else if (strcmp(name, "fuzz/lib.js") == 0) {
    source = lib_source;
  } else if (strcmp(name, "fuzz/star.js") == 0) {
    source = star_source;
  } else {
    vjs::raise_reference_error(ctx, "could not load module '%s'", name);
    return nullptr;
  }
  const vjs::script_value m = vjs::eval_code(ctx, source.c_str(), source.size(), name, 0x21, 1);
  if (vjs::value_is_exception(m)) return nullptr;
  auto* record = static_cast<vjs::JSModuleDef*>(vjs::value_ptr(m));
  vjs::release_value(ctx, m);
  return record;
}

// JSON modules read the input itself.
char* load_text(vjs::JSContext* ctx, const char*, size_t* length, void* opaque) {
  const auto* input = static_cast<const fuzz_input*>(opaque);
  auto* text = static_cast<char*>(vjs::ctx_alloc(ctx, input->text.size() + 1));
  if (!text) return nullptr;
  memcpy(text, input->text.data(), input->text.size());
  text[input->text.size()] = 0;
  *length = input->text.size();
  return text;
}

void drop(vjs::JSContext* ctx, vjs::script_value r) {
  if (vjs::value_is_exception(r)) {
    vjs::release_value(ctx, vjs::take_exception(ctx));
  } else {
    vjs::release_value(ctx, r);
  }
}

void run(vjs::JSRuntime* rt, fuzz_input* input) {
  vjs::JSContext* ctx = vjs::create_context(rt);
  if (!ctx) return;
  if (vjs::install_default_jsx_driver(ctx) == 0) {
    rt->module_loader = load;
    rt->module_source = load_text;
    rt->module_loader_opaque = input;
    int budget = interrupt_budget;
    rt->interrupt_handler = count_down;
    rt->interrupt_opaque = &budget;
    drop(ctx, vjs::eval_code(ctx, input->text.c_str(), input->text.size(), "fuzz/main.js", 1, 1));
    for (int i = 0; i < max_jobs; i++) {
      vjs::JSContext* job_ctx = nullptr;
      const int r = vjs::run_pending_job(rt, &job_ctx);
      if (r == 0) break;
      if (r < 0) vjs::release_value(job_ctx, vjs::take_exception(job_ctx));
    }
    rt->interrupt_handler = nullptr;
    rt->interrupt_opaque = nullptr;
  }
  vjs::free_pending_jobs(rt);
  vjs::release_context(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  fuzz_input input{std::string(reinterpret_cast<const char*>(data), size)};
  vjs::JSRuntime* rt = vjs::create_runtime();
  if (!rt) return 0;
  vjs::set_memory_limit(rt, memory_limit);
  vjs::set_max_stack_size(rt, native_stack);
  run(rt, &input);
  vjs::destroy_runtime(rt);
  return 0;
}
