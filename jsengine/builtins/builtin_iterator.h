#pragma once

#include "jsengine/runtime/forward.h"

// The Iterator global and the helper methods of Iterator.prototype (map,
// filter, take, drop, flatMap, reduce, toArray, forEach, some, every, find),
// with the Iterator Helper objects (class 58) the lazy ones return and the
// wrappers Iterator.from makes (class 59).
namespace vjs {

// Registers classes 58 and 59 with their handlers. 0 or -1.
[[nodiscard]] int install_iterator_classes(JSRuntime* rt);
// The Iterator constructor, its statics and the helper methods on the
// realm's iterator prototype. 0 or -1.
[[nodiscard]] int add_iterator_builtins(JSContext* ctx);

}  // namespace vjs
