#pragma once

#include "jsengine/forward.h"
#include "jsengine/value.h"

// Conversions the runtime's string layer needs.
namespace vjs {

// ToString; with `property_key` a symbol passes through. New reference.
script_value to_string_internal(JSContext* ctx, script_value v, bool property_key);
inline script_value to_string(JSContext* ctx, script_value v) { return to_string_internal(ctx, v, false); }
script_value to_string_free(JSContext* ctx, script_value v);
inline script_value to_property_key(JSContext* ctx, script_value v) { return to_string_internal(ctx, v, true); }

// Number text in radix 10 (shortest round trip).
script_value number_to_string(JSContext* ctx, double d);
// ToNumber of a string value; 0 or -1.
[[nodiscard]] int string_to_float64(JSContext* ctx, double* out, const JSString* p);

}  // namespace vjs
