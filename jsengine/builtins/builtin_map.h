#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Symbol, and the keyed collections Map, Set, WeakMap and WeakSet.
namespace vjs {

[[nodiscard]] int add_symbol_builtins(JSContext* ctx);
// The four collection constructors and the two iterator prototypes. 0 or -1.
[[nodiscard]] int add_map_builtins(JSContext* ctx);
// Finalizers, marks and the weak-record hook of classes 39-44.
[[nodiscard]] int install_map_classes(JSRuntime* rt);

}  // namespace vjs
