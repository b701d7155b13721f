#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Number and Boolean built-ins and the global number functions.
namespace vjs {

// A number, or the number inside a Number object; TypeError "not a number".
script_value this_number_value(JSContext* ctx, script_value v);
// A boolean, or the one inside a Boolean object; TypeError "not a boolean".
script_value this_boolean_value(JSContext* ctx, script_value v);
// Saturating ToInt32 in 2..36, else RangeError. 0 or -1.
[[nodiscard]] int get_radix(JSContext* ctx, int* out, script_value v);

script_value global_parse_int(JSContext* ctx, script_value this_value, int argc, script_value* argv);
script_value global_parse_float(JSContext* ctx, script_value this_value, int argc, script_value* argv);
script_value global_is_nan(JSContext* ctx, script_value this_value, int argc, script_value* argv);
script_value global_is_finite(JSContext* ctx, script_value this_value, int argc, script_value* argv);

// Number.prototype, the Number constructor and its list; Boolean. 0 or -1.
[[nodiscard]] int add_number_builtins(JSContext* ctx);
[[nodiscard]] int add_boolean_builtins(JSContext* ctx);

}  // namespace vjs
