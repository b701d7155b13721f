#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// BigFloat values with their floating environments (BigFloatEnv), and
// BigDecimal values: the globals a host installs for its contexts.
namespace vjs {

// The record of a BigFloatEnv object (class 35).
struct bigfloat_env {
  uint32_t precision;
  uint32_t flags;
  uint32_t status;
};

// Fill the runtime's BigFloat or BigDecimal hooks and add the globals
// (BigFloat with BigFloatEnv; BigDecimal) to the context. 0 or -1.
[[nodiscard]] int init_bigfloat(JSContext* ctx);
[[nodiscard]] int init_bigdecimal(JSContext* ctx);

// Finalizer of class 35.
void free_bigfloat_env(JSRuntime* rt, script_value object);

}  // namespace vjs
