#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The default JSX driver: compiled JSX elements call it with (tag,
// attributes, children) and it returns them as a virtual node, an array of
// the three values carrying a marker that the view's renderer recognises.
namespace vjs {

constexpr uintptr_t virtual_node_marker = 0xAFED;

// The driver's body: a new marked array [tag, attributes, children].
script_value jsx_node_builder(JSContext* ctx, script_value this_value, int argc, script_value* argv);
// True for an array made by `jsx_node_builder`.
bool is_virtual_node(script_value v);
// Stores a new native function "JSX" (length 3) running `jsx_node_builder`
// as the runtime's driver, replacing the previous one. 0 or -1.
[[nodiscard]] int install_default_jsx_driver(JSContext* ctx);
// Called as the realm `ending` ends: when the runtime's driver is the
// default one made there, the runtime lets it go, so that it does not keep
// the realm alive; the next JSX element run installs a default driver in
// its own realm.
void release_default_jsx_driver(JSContext* ending);

}  // namespace vjs
