#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The String built-ins, the String exotic object and the String Iterator.
namespace vjs {

// GetSubstitution for replace: `matched` and `replacement` must be strings.
script_value get_substitution(JSContext* ctx, script_value matched, script_value string, int64_t position,
                              script_value captures, script_value named_captures, script_value replacement);
int64_t string_advance_index(const JSString* p, int64_t index, bool unicode);
// ToString refusing undefined and null ("null or undefined are forbidden").
script_value to_string_check_object(JSContext* ctx, script_value v);

// Whether `f` is the native String.prototype.concat (template literals call it).
bool is_string_concat(script_value f);

[[nodiscard]] int add_string_builtins(JSContext* ctx);
// String.prototype.normalize, added by the context creation after Date.
[[nodiscard]] int add_string_normalize(JSContext* ctx);
// The exotic table of class 5.
extern const exotic_methods string_exotic_methods;

}  // namespace vjs
