#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Base64 and hex text of Uint8Array: Uint8Array.fromBase64 and fromHex, and
// the prototype's toBase64, toHex, setFromBase64 and setFromHex, with their
// options (alphabet "base64" or "base64url", lastChunkHandling "loose",
// "strict" or "stop-before-partial", omitPadding).
namespace vjs {

// Defines the methods on the Uint8Array constructor and prototype. 0 or -1.
[[nodiscard]] int add_uint8_array_encoding(JSContext* ctx, script_value constructor, script_value prototype);

}  // namespace vjs
