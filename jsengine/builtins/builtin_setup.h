#pragma once

#include "jsengine/runtime/forward.h"

// The built-in objects a new context receives, in the order context creation
// applies them.
namespace vjs {

// Object.prototype, Function.prototype, Error.prototype with the nine native
// error prototypes, Array.prototype and the array shape. 0 or -1.
[[nodiscard]] int add_base_objects(JSContext* ctx);
// The intrinsic constructors and globals, in their fixed order. 0 or -1.
[[nodiscard]] int add_intrinsics(JSContext* ctx);
// What context creation adds after the intrinsics: JSON, Proxy and the
// collections. 0 or -1.
[[nodiscard]] int add_context_builtins(JSContext* ctx);

}  // namespace vjs
