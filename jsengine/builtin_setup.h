#pragma once

#include "jsengine/forward.h"

// The built-in objects a new context receives. The full set comes with the
// built-ins; these are the entry points context creation calls.
namespace vjs {

// Object.prototype, Function.prototype, Error.prototype with the nine native
// error prototypes, Array.prototype and the array shape. 0 or -1.
[[nodiscard]] int add_base_objects(JSContext* ctx);
// The intrinsic constructors and globals (the global objects). 0 or -1.
[[nodiscard]] int add_intrinsics(JSContext* ctx);

}  // namespace vjs
