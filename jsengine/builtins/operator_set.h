#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/value.h"

// Operator sets: the operators a class overloads, stored as an OperatorSet
// object (class 38) under its prototype's Symbol.operatorSet, and the
// dispatch that calls them when an operator meets an object.
namespace vjs {

inline constexpr int operator_count = 19;         // "+" .. "~"
inline constexpr int binary_operator_count = 14;  // "+" .. "<"

// Functions for one other set, on one side of the operator.
struct operator_set_entry {
  uint32_t operator_index;  // the other set's
  JSObject* ops[binary_operator_count];
};

struct operator_set {
  uint32_t operator_index;  // creation order: later sets have larger indexes
  int32_t is_primitive;     // the default sets of the primitive classes
  JSObject* self_ops[operator_count];
  int32_t left_count;  // this set's class as the left operand
  operator_set_entry* left;
  int32_t right_count;  // this set's class as the right operand
  operator_set_entry* right;
};

// A new OperatorSet object built from script arguments; the exception marker on failure.
script_value create_operator_set(JSContext* ctx, int argc, script_value* argv, int is_primitive);
// Gives an object prototype an empty primitive set. 0 or -1.
[[nodiscard]] int set_default_operator_set(JSContext* ctx, script_value prototype);
// Sets the context's overloading flag, adds the Operators global and the
// default sets of Boolean, Number, String, BigInt, BigFloat and BigDecimal. 0 or -1.
[[nodiscard]] int init_operators(JSContext* ctx);

void free_operator_set(JSRuntime* rt, script_value object);
void mark_operator_set(JSRuntime* rt, script_value object, mark_func mark);

// Dispatch of an instruction (`op`, its opcode) on borrowed operands: 1
// handled (*out holds the result), 0 not handled, -1 failed. `numeric`
// converts operands of primitive sets with ToNumeric, else with ToPrimitive
// and `hint`.
int call_binary_operator_overload(JSContext* ctx, script_value* out, script_value left, script_value right, int op,
                                  bool numeric, int hint);
int call_unary_operator_overload(JSContext* ctx, script_value operand, int op, script_value* out);
// The own operator of `prototype`'s set (BigInt division and negative powers
// in math mode), called on the ToNumeric operands: 1, 0 or -1 as above.
int call_prototype_operator(JSContext* ctx, script_value* out, script_value prototype, script_value left,
                            script_value right, int op);

}  // namespace vjs
