// Reads arbitrary bytes with the script engine's JSON.parse reader: any input
// gives a value, a SyntaxError or the stack guard's InternalError. A parsed
// value must stringify, parse and stringify again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_json.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace {

constexpr size_t max_input = 64 * 1024;

// Only SyntaxError and InternalError may come out of the reader.
void expect_parse_error(vjs::JSContext* ctx) {
  const vjs::script_value e = vjs::take_exception(ctx);
  const vjs::script_value name = vjs::get_property(ctx, e, vjs::atom_name);
  size_t length = 0;
  const char* text = vjs::value_to_cstring(ctx, &length, name);
  const bool ok = text && (std::strcmp(text, "SyntaxError") == 0 || std::strcmp(text, "InternalError") == 0);
  if (text) vjs::release_cstring(ctx, text);
  vjs::release_value(ctx, name);
  vjs::release_value(ctx, e);
  if (!ok) std::abort();
}

std::string utf8_of(vjs::JSContext* ctx, vjs::script_value v) {
  size_t length = 0;
  const char* text = vjs::value_to_cstring(ctx, &length, v);
  if (!text) std::abort();
  std::string result(text, length);
  vjs::release_cstring(ctx, text);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  vjs::JSRuntime* rt = vjs::create_runtime();
  vjs::JSContext* ctx = vjs::create_context(rt);
  const vjs::script_value v = vjs::json_parse_text(ctx, text.c_str(), text.size(), "<input>");
  if (vjs::value_is_exception(v)) {
    expect_parse_error(ctx);
  } else {
    const vjs::script_value first = vjs::json_stringify(ctx, v, vjs::value_undefined, vjs::value_undefined);
    if (vjs::value_is_exception(first)) {
      expect_parse_error(ctx);  // nesting deep enough for the stack guard
    } else {
      const std::string once = utf8_of(ctx, first);
      const vjs::script_value again = vjs::json_parse_text(ctx, once.c_str(), once.size(), "<input>");
      if (vjs::value_is_exception(again)) std::abort();
      const vjs::script_value second = vjs::json_stringify(ctx, again, vjs::value_undefined, vjs::value_undefined);
      if (vjs::value_is_exception(second) || utf8_of(ctx, second) != once) std::abort();
      vjs::release_value(ctx, second);
      vjs::release_value(ctx, again);
    }
    vjs::release_value(ctx, first);
  }
  vjs::release_value(ctx, v);
  vjs::release_context(ctx);
  vjs::destroy_runtime(rt);
  return 0;
}
