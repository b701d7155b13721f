#include "jsengine/bignum/numeric_operations.h"

#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"

namespace vjs {

namespace {

script_value unsupported_to_string(JSContext* ctx, script_value) { return raise_unsupported_operation(ctx); }

script_value unsupported_from_string(JSContext*, const char*, int, int, void*) { return value_nan; }

int unsupported_unary(JSContext* ctx, script_value*, int, script_value operand) {
  release_value(ctx, operand);
  raise_unsupported_operation(ctx);
  return -1;
}

int unsupported_binary(JSContext* ctx, int, script_value*, script_value a, script_value b) {
  release_value(ctx, a);
  release_value(ctx, b);
  raise_unsupported_operation(ctx);
  return -1;
}

script_value unsupported_mul_pow10_to_float64(JSContext* ctx, script_value v, int64_t) {
  release_value(ctx, v);
  return raise_unsupported_operation(ctx);
}

int unsupported_mul_pow10(JSContext* ctx, script_value*) {
  raise_unsupported_operation(ctx);
  return -1;
}

// The entries are matched by position, so they must follow the field order of the struct. The null
// is compare, which needs a test before it is called.
const numeric_operations defaults = {
    unsupported_to_string, unsupported_from_string,          unsupported_unary, unsupported_binary,
    nullptr,               unsupported_mul_pow10_to_float64, unsupported_mul_pow10,
};

}  // namespace

const numeric_operations& unsupported_numeric_operations() { return defaults; }

}  // namespace vjs
