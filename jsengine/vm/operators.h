#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// The slow paths of the operators: everything the interpreter's inline int32
// and double cases leave (objects, strings, booleans, null, undefined, big
// numbers, overflowing results, math mode). Operators are named by their
// opcode numbers. A binary path reads the two values below `stack_top` (left
// below right), consumes both and writes the result into the lower slot; a
// unary path works on the top slot. 0, or -1 with both operand slots left
// undefined.
namespace vjs {

[[nodiscard]] int unary_arith_slow(JSContext* ctx, script_value* stack_top, int op);
[[nodiscard]] int post_inc_slow(JSContext* ctx, script_value* stack_top, int op);  // pushes the new value
[[nodiscard]] int bitwise_not_slow(JSContext* ctx, script_value* stack_top);
[[nodiscard]] int binary_arith_slow(JSContext* ctx, script_value* stack_top, int op);
[[nodiscard]] int add_slow(JSContext* ctx, script_value* stack_top);
[[nodiscard]] int binary_logic_slow(JSContext* ctx, script_value* stack_top, int op);
[[nodiscard]] int unsigned_shift_slow(JSContext* ctx, script_value* stack_top);
[[nodiscard]] int relational_slow(JSContext* ctx, script_value* stack_top, int op);
[[nodiscard]] int loose_equal_slow(JSContext* ctx, script_value* stack_top, bool negate);
[[nodiscard]] int in_operator(JSContext* ctx, script_value* stack_top);
[[nodiscard]] int instanceof_operator(JSContext* ctx, script_value* stack_top);
[[nodiscard]] int delete_operator(JSContext* ctx, script_value* stack_top);
// 1 when object[Symbol.unscopables][name] is truthy, 0, or -1.
int is_unscopable(JSContext* ctx, atom name, script_value object);
double number_pow(double x, double y);
bool is_numeric_tag(uint32_t tag);

}  // namespace vjs
