#pragma once

#include "jsengine/forward.h"
#include "jsengine/value.h"

// A minimal promise (class 49) driven by the job queue: pending, fulfilled
// or rejected, reactions run as jobs, adoption of our own promises. It carries
// what the generator and async machinery needs until the Promise built-ins
// replace it; thenables other than these promises are taken as plain values.
namespace vjs {

// A pending promise with its resolve and reject functions in
// `resolving_functions` (new references).
script_value create_promise(JSContext* ctx, script_value* resolving_functions);
// `value` when it is a promise, else a new promise resolved with it.
script_value promise_resolve(JSContext* ctx, script_value value);
// Adds the two reactions; their results settle `capability` (two values,
// either may be undefined). 0 or -1.
[[nodiscard]] int perform_promise_then(JSContext* ctx, script_value promise, script_value* reactions,
                                       script_value* capability);

enum class promise_state { pending, fulfilled, rejected };
// The state and (borrowed) result of a promise; pending for other values.
promise_state get_promise_state(script_value promise, script_value* result);

// Registers class 49 with its finalizer and mark handler. 0 or -1.
[[nodiscard]] int install_promise_class(JSRuntime* rt);

}  // namespace vjs
