// Decodes arbitrary bytes as UTF-8 into a script string, encodes it back and
// decodes again: the units must survive the round trip. The bytes also go
// through atom interning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace {
constexpr size_t max_input = 1 << 16;  // longer inputs only take time
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = rt ? vjs::create_context(rt) : nullptr;
  if (!ctx) std::abort();
  const char* bytes = reinterpret_cast<const char*>(data);

  vjs::script_value first = vjs::string_from_utf8(ctx, bytes, size);
  if (!vjs::value_is_string(first)) std::abort();
  size_t length = 0;
  const char* encoded = vjs::value_to_cstring(ctx, &length, first);
  if (!encoded) std::abort();
  vjs::script_value second = vjs::string_from_utf8(ctx, encoded, length);
  if (!vjs::value_is_string(second) || !vjs::string_equal(vjs::value_string(first), vjs::value_string(second))) {
    std::abort();
  }
  vjs::release_cstring(ctx, encoded);

  const vjs::atom a = vjs::atom_from_chars(ctx, bytes, size);
  if (!a) std::abort();
  vjs::release_atom(ctx, a);

  vjs::release_value(ctx, first);
  vjs::release_value(ctx, second);
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
  return 0;
}
