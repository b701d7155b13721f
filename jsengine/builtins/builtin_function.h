#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The Function and Error built-ins, and the argument-list builder behind
// apply, Reflect and spread calls.
namespace vjs {

// Most arguments an apply-style call accepts.
constexpr uint32_t max_arg_list_length = 65536;

// The elements of an array-like object as an argument vector (new references;
// release with `free_arg_list`). "length" is read modulo 2^32; TypeError
// "not a object" for a non-object, InternalError "too many arguments" above
// `max_arg_list_length`. Null after an exception, nothing left held.
script_value* build_arg_list(JSContext* ctx, uint32_t* count, script_value array_like);
void free_arg_list(JSContext* ctx, script_value* list, uint32_t count);

// The Function constructor and its relatives (magic: the function kind).
script_value function_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int kind);
// An AggregateError whose "errors" is `errors` (borrowed).
script_value create_aggregate_error(JSContext* ctx, script_value errors);
// A new array of the values an iterator over `iterable` yields.
script_value iterable_to_array(JSContext* ctx, script_value iterable);

// Function.prototype's methods, the Function constructor, Error and the nine
// native error constructors, and GeneratorFunction. 0 or -1.
[[nodiscard]] int add_function_prototype_methods(JSContext* ctx);
[[nodiscard]] int add_function_constructor(JSContext* ctx);
[[nodiscard]] int add_error_constructors(JSContext* ctx);
[[nodiscard]] int add_generator_function(JSContext* ctx);

// Function.prototype.apply (magic 0 apply, 1 construct, 2 Reflect.apply).
script_value function_apply(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic);

}  // namespace vjs
