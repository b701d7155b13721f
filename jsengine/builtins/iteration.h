#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// for-in enumeration, the iterator protocol and the stack-level operations
// behind the iteration, spread and object-copy instructions.
namespace vjs {

// The enumerator of `value` (consumed); the exception marker on failure.
script_value build_for_in_iterator(JSContext* ctx, script_value value);
// Replaces the top value by its enumerator. 0 or -1.
[[nodiscard]] int for_in_start(JSContext* ctx, script_value* stack_top);
// enumerator -> enumerator key done (pushes two values). 0 or -1.
[[nodiscard]] int for_in_next(JSContext* ctx, script_value* stack_top);

script_value get_iterator(JSContext* ctx, script_value value, bool is_async);
script_value call_iterator_method(JSContext* ctx, script_value value, script_value method);
// Calls next; `*done` is 2 when the result is a result object still to be
// read, else the done flag of a native step function.
script_value iterator_call_next(JSContext* ctx, script_value iterator, script_value next, int argc,
                                script_value* argv, int* done);
// The next value (undefined when done, `*done` 1).
script_value iterator_step(JSContext* ctx, script_value iterator, script_value next, int* done);
// Calls iterator.return. A throw completion keeps the pending exception and
// ignores every failure of the close. 0 or -1.
[[nodiscard]] int iterator_close(JSContext* ctx, script_value iterator, bool is_throw);

// value -> iterator next (the interpreter pushes the offset-0 mark).
[[nodiscard]] int for_of_start(JSContext* ctx, script_value* stack_top, bool is_async);
// Steps the iterator found at `offset` below the top (see the for_of_step
// instruction); pushes value and done.
[[nodiscard]] int for_of_next(JSContext* ctx, script_value* stack_top, int offset);
// result -> value done.
[[nodiscard]] int iterator_unpack_result(JSContext* ctx, script_value* stack_top);
script_value iterator_result_parts(JSContext* ctx, script_value result, int* done);
// {value, done}; `value` is consumed.
script_value create_iterator_result(JSContext* ctx, script_value value, bool done);

// array pos iterable -> array pos' iterable (the instruction drops the iterable).
[[nodiscard]] int append_iterable(JSContext* ctx, script_value* stack_top);
// Copies the own enumerable keys of `source` to `target` except those
// `excluded` has. 0 or -1.
[[nodiscard]] int copy_data_properties(JSContext* ctx, bool use_set, script_value target, script_value source,
                                       script_value excluded);
// 1 with the elements of a fast Array, else 0.
int get_fast_array(script_value value, script_value** elements, uint32_t* count);

}  // namespace vjs
