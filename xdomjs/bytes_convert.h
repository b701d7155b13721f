#pragma once
// The bytes of a script ArrayBuffer or typed array.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"

namespace vjs {

// Copies the viewed bytes into `out`; false, leaving `out` empty, for any
// other value (and for a detached buffer).
[[nodiscard]] bool js_to_bytes(JSContext* ctx, script_value v, tool::array<uint8_t>& out);

}  // namespace vjs
