// Compiles arbitrary bytes as a sloppy and as a strict script and runs what
// compiles, with its pending jobs, under an interrupt budget, a memory limit
// and a small native stack. Any input ends in a value or an exception: never
// a crash, a hang, a leak or a sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/runtime/runtime.h"

namespace {

constexpr size_t max_input = 16 * 1024;
// Calls of the interrupt handler a run may pass (each comes after a batch of
// about ten thousand jumps and calls) before it is stopped with an
// uncatchable error.
constexpr int interrupt_budget = 20;
constexpr uint64_t memory_limit = 32u << 20;
constexpr size_t native_stack = 256 * 1024;
constexpr int max_jobs = 10000;

int count_down(vjs::JSRuntime*, void* opaque) {
  int* left = static_cast<int*>(opaque);
  return --*left <= 0 ? 1 : 0;
}

void run(vjs::JSRuntime* rt, const std::string& text, int flags) {
  vjs::JSContext* ctx = vjs::create_context(rt);
  if (!ctx) return;
  int budget = interrupt_budget;
  rt->interrupt_handler = count_down;
  rt->interrupt_opaque = &budget;
  const vjs::script_value r = vjs::eval_code(ctx, text.c_str(), text.size(), "fuzz.js", flags, 1);
  if (vjs::value_is_exception(r)) {
    vjs::release_value(ctx, vjs::take_exception(ctx));
  } else {
    vjs::release_value(ctx, r);
  }
  for (int i = 0; i < max_jobs && budget > 0; i++) {
    vjs::JSContext* job_ctx = nullptr;
    const int status = vjs::run_pending_job(rt, &job_ctx);
    if (status == 0) break;
    if (status < 0) vjs::release_value(job_ctx, vjs::take_exception(job_ctx));
  }
  rt->interrupt_handler = nullptr;
  rt->interrupt_opaque = nullptr;
  vjs::release_context(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  vjs::JSRuntime* rt = vjs::create_runtime();
  if (!rt) return 0;
  vjs::set_memory_limit(rt, memory_limit);
  vjs::set_max_stack_size(rt, native_stack);
  run(rt, text, 0);
  run(rt, text, 8);  // strict
  vjs::destroy_runtime(rt);
  return 0;
}
