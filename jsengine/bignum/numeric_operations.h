#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Arithmetic hooks of one big-number kind (BigInt, BigFloat, BigDecimal).
// The runtime starts with defaults that raise "unsupported operation"; the
// big-number built-ins replace them.
namespace vjs {

struct numeric_operations {
  script_value (*to_string)(JSContext* ctx, script_value v);
  script_value (*from_string)(JSContext* ctx, const char* text, int radix, int flags, void* opaque);
  // Both arithmetic hooks consume their operands and return 0 or -1.
  int (*unary_arithmetic)(JSContext* ctx, script_value* result, int opcode, script_value operand);
  int (*binary_arithmetic)(JSContext* ctx, int opcode, script_value* result, script_value a, script_value b);
  int (*compare)(JSContext* ctx, int opcode, script_value a, script_value b);  // null by default
  // The value times ten to the power `exponent`, rounded once to a Number.
  script_value (*mul_pow10_to_float64)(JSContext* ctx, script_value v, int64_t exponent);
  // The arith.mul-pow10 instruction over the two values at the stack top.
  int (*mul_pow10)(JSContext* ctx, script_value* slot);
};

// The defaults installed at runtime creation.
const numeric_operations& unsupported_numeric_operations();

}  // namespace vjs
