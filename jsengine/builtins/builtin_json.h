#pragma once

#include <cstddef>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// JSON text to script values and back.
namespace vjs {

// Parses strict JSON (UTF-8, `length` bytes); SyntaxError under `file_name`.
script_value json_parse_text(JSContext* ctx, const char* text, size_t length, const char* file_name);
// JSON.stringify: a string, undefined, or the exception marker.
script_value json_stringify(JSContext* ctx, script_value value, script_value replacer, script_value space);

// The global "JSON". 0 or -1.
[[nodiscard]] int add_json_builtins(JSContext* ctx);

}  // namespace vjs
