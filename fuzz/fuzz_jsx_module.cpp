// Compiles arbitrary bytes as a JSX-bearing module ("fuzz/main.jsx") with the
// default driver, both translation hooks and a tag table installed; what
// compiles is written as a bytecode image, read back (the same bytes must come
// out when it is written again) and run from the image under an interrupt
// budget and a memory limit. "fuzz/lib.jsx" is a small fixed module it may
// import. Any input ends in a value or an exception: never a crash, a hang
// or a leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/vm/binary_image.h"
#include "jsengine/compiler/compiler_services.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/job.h"
#include "jsengine/compiler/jsx_driver.h"
#include "jsengine/runtime/module.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace {

constexpr size_t max_input = 16 * 1024;
constexpr int interrupt_budget = 20;
constexpr int max_jobs = 200;
constexpr uint64_t memory_limit = 32u << 20;
constexpr size_t native_stack = 256 * 1024;

const char* const lib_source =
    "export const Tag = 'i'; export let n = 1; export function Box({label}, kids) { n++; return <b .box>{label}{kids}</b>; }"
    "export default <p #lib>{n} <Tag/></p>;";

int count_down(vjs::JSRuntime*, void* opaque) {
  int* left = static_cast<int*>(opaque);
  return --*left <= 0 ? 1 : 0;
}

vjs::JSModuleDef* load(vjs::JSContext* ctx, const char* name, void* opaque) {
  const auto* input = static_cast<const std::string*>(opaque);
  std::string source;
  if (strcmp(name, "fuzz/lib.jsx") == 0) {
    source = lib_source;
  } else if (strcmp(name, "fuzz/main.jsx") == 0) {
    source = *input;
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

// Drops the pending exception; true when it says a limit was reached (memory
// or native stack), which any step may meet.
bool drop_exception(vjs::JSContext* ctx) {
  const vjs::script_value e = vjs::take_exception(ctx);
  const vjs::script_value message = vjs::get_property(ctx, e, vjs::atom_message);
  const char* text = vjs::value_is_string(message) ? vjs::value_to_cstring(ctx, nullptr, message) : nullptr;
  const bool limit = text && (strcmp(text, "out of memory") == 0 || strcmp(text, "stack overflow") == 0);
  if (text) vjs::release_cstring(ctx, text);
  vjs::release_value(ctx, message);
  vjs::release_value(ctx, e);
  return limit;
}

void drop(vjs::JSContext* ctx, vjs::script_value r) {
  if (vjs::value_is_exception(r)) {
    drop_exception(ctx);
  } else {
    vjs::release_value(ctx, r);
  }
}

// The bytecode image of `v`; empty when a limit stopped the writer (any other
// failure is a fault).
std::vector<uint8_t> write_image(vjs::JSContext* ctx, vjs::script_value v) {
  size_t size = 0;
  uint8_t* image = vjs::write_object(ctx, &size, v, vjs::image_bytecode);
  if (!image) {
    if (!drop_exception(ctx)) std::abort();
    return {};
  }
  std::vector<uint8_t> out(image, image + size);
  vjs::rt_free(ctx->rt, image);
  return out;
}

void run(vjs::JSRuntime* rt, std::string* input) {
  vjs::JSContext* ctx = vjs::create_context(rt);
  if (!ctx) return;
  if (vjs::install_default_jsx_driver(ctx) == 0) {
    const std::string setup =
        "JSX_translateText = (t, s, k) => '[' + t + ']';"
        "JSX_translateNode = (n, t, f, l) => n;"
        "JSX_translateTags = {b: true};";
    drop(ctx, vjs::eval_code(ctx, setup.c_str(), setup.size(), "fuzz/setup.js", 0, 1));
    rt->module_loader = load;
    rt->module_loader_opaque = input;
    const vjs::script_value compiled = vjs::eval_code(ctx, input->c_str(), input->size(), "fuzz/main.jsx", 0x21, 1);
    if (vjs::value_is_exception(compiled)) {
      drop_exception(ctx);
    } else {
      const std::vector<uint8_t> image = write_image(ctx, compiled);
      vjs::release_value(ctx, compiled);
      vjs::free_modules(ctx, vjs::module_selection::unevaluated);
      if (!image.empty()) {
        const vjs::script_value loaded = vjs::read_object(ctx, image.data(), image.size(), vjs::image_bytecode, nullptr);
        if (vjs::value_is_exception(loaded)) {
          if (!drop_exception(ctx)) std::abort();
        } else {
          const std::vector<uint8_t> again = write_image(ctx, loaded);
          if (!again.empty() && again != image) std::abort();
          int budget = interrupt_budget;
          rt->interrupt_handler = count_down;
          rt->interrupt_opaque = &budget;
          const vjs::script_value global = vjs::get_global_object(ctx);
          drop(ctx, vjs::run_compiled(ctx, loaded, global));
          vjs::release_value(ctx, global);
          for (int i = 0; i < max_jobs; i++) {
            vjs::JSContext* job_ctx = nullptr;
            const int r = vjs::run_pending_job(rt, &job_ctx);
            if (r == 0) break;
            if (r < 0) drop_exception(job_ctx);
          }
          rt->interrupt_handler = nullptr;
          rt->interrupt_opaque = nullptr;
        }
      }
    }
  }
  vjs::free_pending_jobs(rt);
  vjs::release_context(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  vjs::JSRuntime* rt = vjs::create_runtime();
  if (!rt) return 0;
  vjs::set_memory_limit(rt, memory_limit);
  vjs::set_max_stack_size(rt, native_stack);
  run(rt, &input);
  vjs::destroy_runtime(rt);
  return 0;
}
