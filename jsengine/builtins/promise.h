#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Promises (class 50) with their resolving functions (51, 52), reaction jobs
// on the runtime's job queue and the rejection-tracker hook; the Promise
// constructor and prototype; the Async-from-Sync Iterator (56); and the
// registration of the async function and async generator objects.
namespace vjs {

// A pending built-in promise with new references to its resolve and reject
// functions in `resolving_functions` (may be null when nobody settles it
// from outside).
script_value create_promise(JSContext* ctx, script_value* resolving_functions);
// NewPromiseCapability: the promise, with resolve and reject in `out` (new
// references). `constructor` undefined makes a built-in promise directly.
script_value create_promise_capability(JSContext* ctx, script_value* out, script_value constructor);
// PromiseResolve with the realm's Promise constructor: `value` itself when it
// is a built-in promise whose "constructor" is that constructor.
script_value promise_resolve(JSContext* ctx, script_value value);
// Adds the two reactions (non-callable handlers count as absent); their
// outcomes settle `capability` (resolve, reject; either may be undefined).
// 0, or -1 after an out-of-memory error.
[[nodiscard]] int perform_promise_then(JSContext* ctx, script_value promise, script_value* reactions,
                                       script_value* capability);

// Marks `promise` handled, as a reaction would: a rejection is then the
// caller's to report, not the rejection tracker's.
void mark_promise_handled(JSContext* ctx, script_value promise);

enum class promise_state { pending, fulfilled, rejected };
// The state and (borrowed) result of a promise; pending for other values.
promise_state get_promise_state(script_value promise, script_value* result);

// Wraps a sync iterator for `for await` and async `yield*`.
script_value create_async_from_sync_iterator(JSContext* ctx, script_value sync_iterator);

// Registers classes 50, 51, 52 and 56 with their handlers. 0 or -1.
[[nodiscard]] int install_promise_class(JSRuntime* rt);
// Promise, the async iterator prototypes, AsyncFunction and
// AsyncGeneratorFunction in the realm. 0 or -1.
[[nodiscard]] int register_promise(JSContext* ctx);

}  // namespace vjs
