#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Small helpers shared by the built-in object files.
namespace vjs {

// Argument `i`, or undefined past the ones given.
inline script_value arg_at(int argc, const script_value* argv, int i) { return i < argc ? argv[i] : value_undefined; }

inline bool is_nullish(script_value v) { return value_is_undefined(v) || value_is_null(v); }

// ToObject consuming `v`.
script_value to_object_free(JSContext* ctx, script_value v);
// ToLength of obj.length: 0 or -1.
[[nodiscard]] int get_length64(JSContext* ctx, int64_t* out, script_value object);
// obj.length converted modulo 2^32: 0 or -1.
[[nodiscard]] int get_length32(JSContext* ctx, uint32_t* out, script_value object);
// A new array holding `count` values (each retained).
script_value create_array_from(JSContext* ctx, int count, const script_value* values);
// Clamps a relative position (negative counts from `length`) into [0, length].
// 0 or -1 after a conversion error.
[[nodiscard]] int to_relative_index(JSContext* ctx, int64_t* out, script_value v, int64_t length, int64_t fallback);

// The grouping behind Object.groupBy and Map.groupBy: steps the iterator of
// `items`, calls `callback`(value, index) for each value and hands the
// result to `add` with the value (both consumed): as a property key (`key`
// set, `key_value` undefined) when `property_keys`, else as a value with -0
// made +0 (`key` 0). An abrupt callback, conversion or `add` closes the
// iterator. 0 or -1.
using group_adder = int (*)(JSContext* ctx, void* opaque, atom key, script_value key_value, script_value value);
[[nodiscard]] int group_by(JSContext* ctx, script_value items, script_value callback, bool property_keys,
                           group_adder add, void* opaque);

}  // namespace vjs
