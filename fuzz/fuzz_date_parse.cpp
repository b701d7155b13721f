// Parses arbitrary bytes as Date.parse text. A result must be NaN or a valid
// time value; a valid one must format in every string form and read back
// from its toUTCString form to the second.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "jsengine/builtins/builtin_date.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace {

constexpr size_t max_input = 4096;  // longer texts only take time

const char* const string_forms[] = {"toString", "toUTCString", "toISOString", "toDateString",
                                    "toTimeString", "toLocaleString"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const double t = vjs::date_parse_text(reinterpret_cast<const char*>(data), size);
  if (std::isnan(t)) return 0;
  if (!(std::fabs(t) <= 8.64e15) || t != std::trunc(t)) std::abort();

  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = rt ? vjs::create_context(rt) : nullptr;
  if (!ctx) std::abort();
  const vjs::script_value date = vjs::new_date_object(ctx, t);
  if (vjs::value_is_exception(date)) std::abort();
  for (const char* name : string_forms) {
    const vjs::script_value method = vjs::get_property_named(ctx, date, name);
    const vjs::script_value text = vjs::call_function_free(ctx, method, date, 0, nullptr);
    if (!vjs::value_is_string(text)) std::abort();
    if (std::string(name) == "toUTCString") {
      size_t length;
      const char* utf8 = vjs::value_to_cstring(ctx, &length, text);
      const double back = vjs::date_parse_text(utf8, length);
      vjs::release_cstring(ctx, utf8);
      if (back != std::floor(t / 1000) * 1000) std::abort();
    }
    vjs::release_value(ctx, text);
  }
  vjs::release_value(ctx, date);
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
  return 0;
}
