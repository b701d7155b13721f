// Reads arbitrary bytes as a binary image. The first byte picks the reader's
// options (plain values, object references, or compiled code, which is read
// and checked but never run); the rest is the image. Any input gives a value
// or an error. A value read is written with the same options, read and
// written again: both images must be the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/vm/binary_image.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace {

constexpr size_t max_input = 64 * 1024;
// Far above what 64 KB of image can describe: reaching it is a fault.
constexpr uint64_t memory_limit = 256u << 20;

// The image of `v`; empty when the writer's stack guard stopped it (its walk
// nests a little deeper than the reader's), any other failure aborts.
std::vector<uint8_t> write_image(vjs::JSContext* ctx, vjs::script_value v, int options) {
  size_t size = 0;
  uint8_t* image = vjs::write_object(ctx, &size, v, options);
  if (!image) {
    const vjs::script_value e = vjs::take_exception(ctx);
    const vjs::script_value message = vjs::get_property(ctx, e, vjs::atom_message);
    const char* text = vjs::value_to_cstring(ctx, nullptr, message);
    const bool stack_guard = text && std::strcmp(text, "stack overflow") == 0;
    if (text) vjs::release_cstring(ctx, text);
    vjs::release_value(ctx, message);
    vjs::release_value(ctx, e);
    if (!stack_guard) std::abort();
    return {};
  }
  std::vector<uint8_t> out(image, image + size);
  vjs::rt_free(ctx->rt, image);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > max_input) return 0;
  const int choices[] = {0, vjs::image_references, vjs::image_bytecode};
  const int options = choices[data[0] % 3];
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::set_memory_limit(rt, memory_limit);
  vjs::JSContext* ctx = vjs::create_context(rt);
  const vjs::script_value v = vjs::read_object(ctx, data + 1, size - 1, options, nullptr);
  if (vjs::value_is_exception(v)) {
    vjs::release_value(ctx, vjs::take_exception(ctx));
  } else {
    const std::vector<uint8_t> once = write_image(ctx, v, options);
    if (once.empty()) {
      vjs::release_value(ctx, v);
      vjs::release_context(ctx);
      vjs::destroy_runtime(rt);
      return 0;
    }
    const vjs::script_value again = vjs::read_object(ctx, once.data(), once.size(), options, nullptr);
    if (vjs::value_is_exception(again)) std::abort();
    if (write_image(ctx, again, options) != once) std::abort();
    vjs::release_value(ctx, again);
  }
  vjs::release_value(ctx, v);
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
  return 0;
}
