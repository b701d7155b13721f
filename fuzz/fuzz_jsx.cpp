// Compiles arbitrary bytes as script source holding JSX, as they stand and
// as the text of an element, with the default driver and both translation
// hooks and a tag table installed, then runs what compiles under an interrupt
// budget and a memory limit. Any input ends in a value or an exception
// (malformed elements are SyntaxErrors): never a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/runtime.h"

namespace {

constexpr size_t max_input = 16 * 1024;
constexpr int interrupt_budget = 20;
constexpr uint64_t memory_limit = 32u << 20;
constexpr size_t native_stack = 256 * 1024;

int count_down(vjs::JSRuntime*, void* opaque) {
  int* left = static_cast<int*>(opaque);
  return --*left <= 0 ? 1 : 0;
}

void eval_and_drop(vjs::JSContext* ctx, const std::string& text) {
  const vjs::script_value r = vjs::eval_code(ctx, text.c_str(), text.size(), "fuzz.jsx", 0, 1);
  if (vjs::value_is_exception(r)) {
    vjs::release_value(ctx, vjs::take_exception(ctx));
  } else {
    vjs::release_value(ctx, r);
  }
}

void run(vjs::JSRuntime* rt, const std::string& text) {
  vjs::JSContext* ctx = vjs::create_context(rt);
  if (!ctx) return;
  if (vjs::install_default_jsx_driver(ctx) == 0) {
    eval_and_drop(ctx,
                  "JSX_translateText = (t, s, k) => '[' + t + ']';"
                  "JSX_translateNode = (n, t, f, l) => n;"
                  "JSX_translateTags = {b: true};");
    int budget = interrupt_budget;
    rt->interrupt_handler = count_down;
    rt->interrupt_opaque = &budget;
    eval_and_drop(ctx, text);
    eval_and_drop(ctx, "<div @ .a #b>" + text + "</div>");
    rt->interrupt_handler = nullptr;
    rt->interrupt_opaque = nullptr;
  }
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
  run(rt, text);
  vjs::free_pending_jobs(rt);
  vjs::destroy_runtime(rt);
  return 0;
}
