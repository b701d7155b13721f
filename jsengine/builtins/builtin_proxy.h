#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Proxy objects (class 49): every object operation goes to a handler's trap,
// checked against the target's invariants. The object model calls the
// functions below for the operations that do not pass through the class's
// exotic table.
namespace vjs {

struct proxy_record {
  script_value target;   // counted
  script_value handler;  // counted
  uint8_t is_callable;
  uint8_t is_revoked;
};

// The record of a proxy object, else null.
proxy_record* proxy_of(script_value v);

// The prototype through the getPrototypeOf trap (a new reference).
script_value proxy_get_prototype(JSContext* ctx, script_value object);
// 1, 0 (refused, raised when `throw_flag`), -1.
int proxy_set_prototype(JSContext* ctx, script_value object, script_value proto, bool throw_flag);
int proxy_is_extensible(JSContext* ctx, script_value object);
int proxy_prevent_extensions(JSContext* ctx, script_value object);
// The array test on a proxy: "revoked proxy" or the target's answer.
int proxy_is_array(JSContext* ctx, script_value object);

// Registers class 49 (finalizer, marks, exotic table, call handler) unless
// the runtime has it. 0 or -1.
[[nodiscard]] int install_proxy_class(JSRuntime* rt);
// Registers the class when needed and adds the global "Proxy". 0 or -1.
[[nodiscard]] int add_proxy_builtins(JSContext* ctx);
// The global "Reflect" object.
[[nodiscard]] int add_reflect_builtins(JSContext* ctx);

}  // namespace vjs
