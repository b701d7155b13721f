/*
 * Carries out JavaScript operators on operands held in a value stack, where sp points just past
 * the top slot. A binary operator reads sp[-2] and sp[-1] and leaves its result in sp[-2], while a
 * unary one works in sp[-1]. The general route offers object operands to overloads first, then
 * converts to primitives or numbers, then picks int, big-number or double arithmetic. Handlers own
 * the references in their slots: a value handed to a consuming call must have its slot overwritten
 * with undefined, or the same reference could be released twice. The stack handlers return 0 on
 * success and -1 on failure.
 */
#include "jsengine/vm/operators.h"

#include <cmath>
#include <cstdint>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/builtins/operator_set.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

bool is_big(script_value v) {
  const uint32_t t = value_tag(v);
  return t == tag_big_int || t == tag_big_float || t == tag_big_decimal;
}

// The hooks of the widest big-number kind among the operands, or null.
const numeric_operations* big_operations(JSContext* ctx, script_value a, script_value b) {
  JSRuntime* rt = ctx->rt;
  // The order of these tests sets the precedence: a bigint paired with a bigdecimal gets the
  // decimal hooks, because that test comes first.
  if (value_is_bigdecimal(a) || value_is_bigdecimal(b)) return &rt->big_decimal_operations;
  if (value_is_bigfloat(a) || value_is_bigfloat(b)) return &rt->big_float_operations;
  if (value_is_bigint(a) || value_is_bigint(b)) return &rt->big_int_operations;
  return nullptr;
}

// Expects an int or a float64. Callers rule out big numbers through big_operations first, since
// anything that is not an int is read as a double.
double number_of(script_value v) {
  return value_is_int(v) ? value_to_int32(v) : value_to_float64(v);
}

// Overwrites the slots without releasing them, so both values must already have been released or
// consumed. The constant -1 lets callers return the call directly.
int fail2(JSContext* ctx, script_value* sp) {
  (void)ctx;
  sp[-2] = value_undefined;
  sp[-1] = value_undefined;
  return -1;
}

// Numeric-converts both operands in place (left first). -1 leaves both slots
// undefined.
int to_numeric_pair(JSContext* ctx, script_value* sp) {
  script_value a = to_numeric_free(ctx, sp[-2]);
  if (value_is_exception(a)) {
    // The failed conversion has already consumed the left operand, which leaves just the right one
    // to release.
    release_value(ctx, sp[-1]);
    return fail2(ctx, sp);
  }
  script_value b = to_numeric_free(ctx, sp[-1]);
  if (value_is_exception(b)) {
    release_value(ctx, a);
    return fail2(ctx, sp);
  }
  sp[-2] = a;
  sp[-1] = b;
  return 0;
}

script_value double_result(double d) {
  // An int32 only when the bits round-trip (so -0 stays a double).
  return value_from_number(d);
}

// x % y. Integers below 2^63 take the integer remainder, many times faster
// than fmod when the quotient is large, and as exact (a remainder of two
// doubles is a double); its sign is the dividend's, so a negative dividend
// leaves -0 for a zero remainder.
double number_remainder(double x, double y) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  // The strict bounds keep the casts below in range. They also exclude -2^63 as a dividend, whose
  // remainder by -1 would overflow in int64. NaN fails the comparisons and falls through to fmod.
  if (x > -limit && x < limit && y > -limit && y < limit && y != 0) {
    const auto i = static_cast<int64_t>(x), j = static_cast<int64_t>(y);
    // Casting back rejects fractions: 5.5 becomes 5, which differs from 5.5, so fmod takes the
    // pair.
    if (static_cast<double>(i) == x && static_cast<double>(j) == y) {
      const int64_t r = i % j;
      // The sign has to come from x, because a dividend of -0 casts to a plain integer 0.
      if (r == 0 && std::signbit(x)) return -0.0;
      return static_cast<double>(r);
    }
  }
  return std::fmod(x, y);
}

double double_arith(int op, double x, double y) {
  switch (op) {
    case op_multiply: return x * y;
    case op_divide: return x / y;
    case op_remainder: return number_remainder(x, y);
    case op_subtract: return x - y;
    case op_power: return number_pow(x, y);
    case op_math_remainder: {
      // Gives a remainder that is not negative, whatever the divisor's sign: for -7 and 3, fmod
      // returns -1, and adding 3 gives 2.
      const double m = std::fabs(y);
      double r = std::fmod(x, m);
      if (r < 0) r += m;
      return r;
    }
    case op_add: return x + y;
    default: return NAN;
  }
}

// Whether a binary operator on these operands asks the operator sets: one is
// an object and the other is neither null nor undefined.
bool overload_candidates(script_value a, script_value b) {
  auto nullish = [](script_value v) { return value_is_null(v) || value_is_undefined(v); };
  return (value_is_object(a) && !nullish(b)) || (value_is_object(b) && !nullish(a));
}

// The overloading dispatch on the two operand slots: 1 handled (result in
// the lower slot), 0 not handled, -1 failed (both slots undefined).
int dispatch_binary(JSContext* ctx, script_value* sp, int op, bool numeric, int hint) {
  script_value result;
  const int r = call_binary_operator_overload(ctx, &result, sp[-2], sp[-1], op, numeric, hint);
  // Zero leaves the operands untouched in their slots, so the caller can go on with the built-in
  // conversion. Otherwise they are released here, since the overload call does not consume them.
  if (r == 0) return 0;
  release_value(ctx, sp[-2]);
  release_value(ctx, sp[-1]);
  sp[-1] = value_undefined;
  // The result has no initial value, so it is stored only when the call did not fail.
  sp[-2] = r < 0 ? value_undefined : result;
  return r;
}

// The same for a unary operator on the top slot.
int dispatch_unary(JSContext* ctx, script_value* sp, int op) {
  script_value result;
  const int r = call_unary_operator_overload(ctx, sp[-1], op, &result);
  if (r == 0) return 0;
  release_value(ctx, sp[-1]);
  sp[-1] = r < 0 ? value_undefined : result;
  return r;
}

int big_binary(JSContext* ctx, script_value* sp, int op, const numeric_operations* ops) {
  script_value result;
  const script_value a = sp[-2], b = sp[-1];
  // The hook takes over both references, even when it fails, so the slots are cleared before the
  // call and nothing is released after it.
  sp[-2] = sp[-1] = value_undefined;
  if (ops->binary_arithmetic(ctx, op, &result, a, b) < 0) return -1;
  sp[-2] = result;
  return 0;
}

}  // namespace

// Bool, null and undefined do not count as numeric, which is why loose_equal_slow turns a bool
// into an int before it can compare it as a number.
bool is_numeric_tag(uint32_t tag) {
  return tag == tag_int || tag == tag_float64 || tag == tag_big_float || tag == tag_big_int ||
         tag == tag_big_decimal;
}

double number_pow(double x, double y) {
  // JavaScript wants NaN for 1 ** Infinity and 1 ** NaN, where the C pow function returns 1.
  if (std::fabs(x) == 1 && !std::isfinite(y)) return NAN;
  return std::pow(x, y);
}

int unary_arith_slow(JSContext* ctx, script_value* sp, int op) {
  if (value_is_object(sp[-1])) {
    const int r = dispatch_unary(ctx, sp, op);
    if (r) return r < 0 ? -1 : 0;
  }
  script_value v = sp[-1];
  // A double is already numeric and skips the conversion. For other operands the conversion
  // consumes the slot's value, so on failure the slot must be reset.
  if (value_tag(v) != tag_float64) {
    v = to_numeric_free(ctx, v);
    if (value_is_exception(v)) {
      sp[-1] = value_undefined;
      return -1;
    }
  }
  if (value_is_int(v)) {
    // Widening to 64 bits keeps the edges exact: negating -2147483648 gives 2147483648, and
    // incrementing 2147483647 gives the same, neither of which fits an int32.
    const int64_t i = value_to_int32(v);
    switch (op) {
      case op_negate:
        // An int cannot hold negative zero, so negating 0 has to produce a double.
        sp[-1] = i == 0 ? value_from_float64(-0.0) : value_from_int64(-i);
        return 0;
      case op_unary_plus: sp[-1] = v; return 0;
      case op_decrement: sp[-1] = value_from_int64(i - 1); return 0;
      case op_increment: sp[-1] = value_from_int64(i + 1); return 0;
    }
  }
  if (is_big(v)) {
    // Passing v twice selects the hooks of its own kind, and the is_big test above means one of
    // them matches.
    const numeric_operations* ops = big_operations(ctx, v, v);
    script_value result;
    sp[-1] = value_undefined;
    if (ops->unary_arithmetic(ctx, &result, op, v) < 0) return -1;
    sp[-1] = result;
    return 0;
  }
  const double d = value_to_float64(v);
  // An int with one of the four operators has returned above, so v is a double here. Math mode
  // hands it to the bigint hooks instead of computing with doubles.
  if (is_math_mode(ctx)) {
    script_value result;
    sp[-1] = value_undefined;
    if (ctx->rt->big_int_operations.unary_arithmetic(ctx, &result, op, v) < 0) return -1;
    sp[-1] = result;
    return 0;
  }
  switch (op) {
    case op_negate: sp[-1] = value_from_float64(-d); break;
    case op_unary_plus: sp[-1] = value_from_float64(d); break;
    case op_decrement: sp[-1] = value_from_float64(d - 1); break;
    default: sp[-1] = value_from_float64(d + 1); break;
  }
  return 0;
}

// Needs a free slot above the operand. The converted old value stays in sp[-1] as the value of the
// expression, and a second reference goes into sp[0] to be stepped. For "5"++ the slots end up
// holding the number 5 and then 6.
int post_inc_slow(JSContext* ctx, script_value* sp, int op) {
  const script_value v = to_numeric_free(ctx, sp[-1]);
  if (value_is_exception(v)) {
    sp[-1] = value_undefined;
    return -1;
  }
  sp[-1] = v;
  sp[0] = retain_value(v);
  // With sp + 1 the copy becomes the top slot that unary_arith_slow rewrites, so the old value
  // below it is not touched.
  return unary_arith_slow(ctx, sp + 1, op == op_post_increment ? op_increment : op_decrement);
}

int bitwise_not_slow(JSContext* ctx, script_value* sp) {
  if (value_is_object(sp[-1])) {
    const int r = dispatch_unary(ctx, sp, op_bitwise_not);
    if (r) return r < 0 ? -1 : 0;
  }
  const script_value v = to_numeric_free(ctx, sp[-1]);
  sp[-1] = value_undefined;
  if (value_is_exception(v)) return -1;
  // In math mode plain numbers take the bigint route too. Otherwise they are reduced to an int32
  // below, so ~"5" converts to 5 and gives -6.
  if (value_is_bigint(v) || is_math_mode(ctx)) {
    script_value result;
    if (ctx->rt->big_int_operations.unary_arithmetic(ctx, &result, op_bitwise_not, v) < 0) return -1;
    sp[-1] = result;
    return 0;
  }
  int32_t i;
  if (to_int32_free(ctx, &i, v) < 0) return -1;
  sp[-1] = value_from_int32(~i);
  return 0;
}

int binary_arith_slow(JSContext* ctx, script_value* sp, int op) {
  script_value a = sp[-2], b = sp[-1];
  const bool math = is_math_mode(ctx);
  if (value_tag(a) == tag_float64 && value_tag(b) == tag_float64) {
    const double x = value_to_float64(a), y = value_to_float64(b);
    // Math mode sends two integer-valued doubles to the bigint hooks, while a pair such as 1.5 and
    // 2 stays with double arithmetic.
    if (math && is_safe_integer(x) && is_safe_integer(y))
      return big_binary(ctx, sp, op, &ctx->rt->big_int_operations);
    // A remainder is mostly an integer: held as one, the next operations
    // take the integer paths.
    const double r = double_arith(op, x, y);
    sp[-2] = op == op_remainder ? double_result(r) : value_from_float64(r);
    return 0;
  }
  if (overload_candidates(a, b)) {
    const int r = dispatch_binary(ctx, sp, op, true, hint_number);
    if (r) return r < 0 ? -1 : 0;
  }
  if (to_numeric_pair(ctx, sp) < 0) return -1;
  // The conversion consumed the earlier values, so both locals must be reloaded from the slots.
  a = sp[-2];
  b = sp[-1];
  if (value_is_int(a) && value_is_int(b)) {
    const int64_t x = value_to_int32(a), y = value_to_int32(b);
    switch (op) {
      case op_multiply: {
        // The product of two int32 values is at most 2^62 in magnitude, so it is exact here. In
        // math mode a product that reaches 2^53 in magnitude is computed again by the bigint hooks
        // from the original operands.
        const int64_t p = x * y;
        if (math && (p <= -(int64_t{1} << 53) || p >= (int64_t{1} << 53)))
          return big_binary(ctx, sp, op, &ctx->rt->big_int_operations);
        // A zero product with a negative operand is negative zero, as in 0 * -5, and needs a
        // double.
        if (p == 0 && (x < 0 || y < 0)) {
          sp[-2] = value_from_float64(-0.0);
        } else {
          sp[-2] = value_from_int64(p);
        }
        return 0;
      }
      case op_divide:
        if (math) return big_binary(ctx, sp, op, &ctx->rt->big_int_operations);
        // Dividing as doubles avoids integer division by zero: 1 / 0 gives Infinity and 0 / 0
        // gives NaN. A whole quotient such as 6 / 3 can still be stored as an int.
        sp[-2] = double_result(static_cast<double>(x) / static_cast<double>(y));
        return 0;
      case op_remainder:
        // The integer remainder serves a dividend of at least 0 and a divisor of at least 1. The
        // rest need care that number_remainder gives: -4 % 2 is -0, and 5 % 0 is NaN.
        if (x < 0 || y < 1) {
          sp[-2] = double_result(number_remainder(static_cast<double>(x), static_cast<double>(y)));
        } else {
          sp[-2] = value_from_int64(x % y);
        }
        return 0;
      case op_subtract:
        sp[-2] = value_from_int64(x - y);
        return 0;
      case op_power:
        if (math) return big_binary(ctx, sp, op, &ctx->rt->big_int_operations);
        sp[-2] = double_result(number_pow(static_cast<double>(x), static_cast<double>(y)));
        return 0;
      case op_math_remainder: {
        if (y == 0) {
          sp[-2] = sp[-1] = value_undefined;
          raise_range_error(ctx, "division by zero");
          return -1;
        }
        int64_t r = x % y;
        // Adds the divisor's magnitude to a negative remainder: for -7 and -3, r is -1 and becomes
        // 2.
        if (r < 0) r += y < 0 ? -y : y;
        sp[-2] = value_from_int64(r);
        return 0;
      }
    }
  }
  // A big number mixed with a plain number also comes here, and the hook receives both operands
  // unconverted.
  if (const numeric_operations* ops = big_operations(ctx, a, b)) return big_binary(ctx, sp, op, ops);
  const double x = number_of(a), y = number_of(b);
  if (math && is_safe_integer(x) && is_safe_integer(y))
    return big_binary(ctx, sp, op, &ctx->rt->big_int_operations);
  sp[-2] = double_result(double_arith(op, x, y));
  return 0;
}

int add_slow(JSContext* ctx, script_value* sp) {
  script_value a = sp[-2], b = sp[-1];
  if (value_tag(a) == tag_float64 && value_tag(b) == tag_float64) {
    sp[-2] = value_from_float64(value_to_float64(a) + value_to_float64(b));
    return 0;
  }
  // A string on either side rules out overloading, so an object plus a string goes straight to
  // primitive conversion and concatenation.
  if (overload_candidates(a, b) && !value_is_string(a) && !value_is_string(b)) {
    const int r = dispatch_binary(ctx, sp, op_add, false, hint_default);
    if (r) return r < 0 ? -1 : 0;
  }
  // Both operands must be primitive before choosing between concatenation and addition, since an
  // object may turn into a string: [1] + 2 becomes "1" + 2 and yields "12".
  a = to_primitive_free(ctx, a, hint_default);
  if (value_is_exception(a)) {
    release_value(ctx, b);
    return fail2(ctx, sp);
  }
  b = to_primitive_free(ctx, b, hint_default);
  if (value_is_exception(b)) {
    release_value(ctx, a);
    return fail2(ctx, sp);
  }
  if (value_is_string(a) || value_is_string(b)) {
    // Concatenation consumes both strings or values, so neither is released afterwards on success
    // or failure.
    const script_value r = concat_values(ctx, a, b);
    sp[-1] = value_undefined;
    if (value_is_exception(r)) {
      sp[-2] = value_undefined;
      return -1;
    }
    sp[-2] = r;
    return 0;
  }
  // to_numeric_pair works on the slots, so the primitives have to be put back there first.
  sp[-2] = a;
  sp[-1] = b;
  if (to_numeric_pair(ctx, sp) < 0) return -1;
  a = sp[-2];
  b = sp[-1];
  if (value_is_int(a) && value_is_int(b)) {
    // The sum is formed in 64 bits, so 2147483647 + 1 gives 2147483648 without overflow.
    sp[-2] = value_from_int64(int64_t{value_to_int32(a)} + value_to_int32(b));
    return 0;
  }
  if (const numeric_operations* ops = big_operations(ctx, a, b)) return big_binary(ctx, sp, op_add, ops);
  const double x = number_of(a), y = number_of(b);
  if (is_math_mode(ctx) && is_safe_integer(x) && is_safe_integer(y))
    return big_binary(ctx, sp, op_add, &ctx->rt->big_int_operations);
  sp[-2] = value_from_float64(x + y);
  return 0;
}

int binary_logic_slow(JSContext* ctx, script_value* sp, int op) {
  if (overload_candidates(sp[-2], sp[-1])) {
    const int r = dispatch_binary(ctx, sp, op, true, hint_number);
    if (r) return r < 0 ? -1 : 0;
  }
  if (to_numeric_pair(ctx, sp) < 0) return -1;
  const script_value a = sp[-2], b = sp[-1];
  if (is_math_mode(ctx)) return big_binary(ctx, sp, op, &ctx->rt->big_int_operations);
  if (value_is_bigint(a) || value_is_bigint(b)) {
    // Bigints and plain numbers do not mix in bitwise operators: 1n & 1 raises a type error, after
    // both operands are released and the slots cleared.
    if (!value_is_bigint(a) || !value_is_bigint(b)) {
      release_value(ctx, a);
      release_value(ctx, b);
      fail2(ctx, sp);
      raise_type_error(ctx, "both operands must be bigint");
      return -1;
    }
    return big_binary(ctx, sp, op, &ctx->rt->big_int_operations);
  }
  int32_t x, y;
  sp[-2] = sp[-1] = value_undefined;
  if (to_int32_free(ctx, &x, a) < 0) {
    release_value(ctx, b);
    return -1;
  }
  if (to_int32_free(ctx, &y, b) < 0) return -1;
  int32_t r;
  switch (op) {
    // Shifting as unsigned avoids overflow of a signed value. Masking keeps the count within 0 to
    // 31, as JavaScript requires: 1 << 33 shifts by 1 and gives 2.
    case op_shift_left: r = static_cast<int32_t>(static_cast<uint32_t>(x) << (y & 31)); break;
    case op_shift_right: r = x >> (y & 31); break;
    case op_bitwise_and: r = x & y; break;
    case op_bitwise_xor: r = x ^ y; break;
    default: r = x | y; break;
  }
  sp[-2] = value_from_int32(r);
  return 0;
}

// Unlike the other bitwise operators, this one does not consult overloads, and objects go directly
// to numeric conversion.
int unsigned_shift_slow(JSContext* ctx, script_value* sp) {
  if (to_numeric_pair(ctx, sp) < 0) return -1;
  const script_value a = sp[-2], b = sp[-1];
  sp[-2] = sp[-1] = value_undefined;
  if (!is_math_mode(ctx) && (value_is_bigint(a) || value_is_bigint(b))) {
    release_value(ctx, a);
    release_value(ctx, b);
    raise_type_error(ctx, "bigint operands are forbidden for >>>");
    return -1;
  }
  int32_t x, y;
  if (to_int32_free(ctx, &x, a) < 0) {
    release_value(ctx, b);
    return -1;
  }
  if (to_int32_free(ctx, &y, b) < 0) return -1;
  // The result is unsigned and can exceed the int32 range, hence the 64-bit constructor: -1 >>> 0
  // is 4294967295.
  sp[-2] = value_from_int64(static_cast<uint32_t>(x) >> (y & 31));
  return 0;
}

namespace {

// With a NaN operand all four comparisons are false, so none of them can be replaced by the
// negation of another.
bool compare_doubles(int op, double x, double y) {
  switch (op) {
    case op_less: return x < y;
    case op_less_equal: return x <= y;
    case op_greater: return x > y;
    default: return x >= y;
  }
}

bool compare_result(int op, int c) {
  switch (op) {
    case op_less: return c < 0;
    case op_less_equal: return c <= 0;
    case op_greater: return c > 0;
    default: return c >= 0;
  }
}

// Consumes a and b on each path: released here when the kind has no compare hook, otherwise taken
// by the hook. A negative hook result means failure, not "less than".
int big_compare(JSContext* ctx, script_value* sp, int op, const numeric_operations* ops, script_value a,
                script_value b) {
  sp[-2] = sp[-1] = value_undefined;
  if (!ops->compare) {
    release_value(ctx, a);
    release_value(ctx, b);
    raise_unsupported_operation(ctx);
    return -1;
  }
  const int r = ops->compare(ctx, op, a, b);
  if (r < 0) return -1;
  sp[-2] = value_from_bool(r);
  return 0;
}

}  // namespace

int relational_slow(JSContext* ctx, script_value* sp, int op) {
  if (overload_candidates(sp[-2], sp[-1])) {
    const int r = dispatch_binary(ctx, sp, op, false, hint_number);
    if (r) return r < 0 ? -1 : 0;
  }
  script_value a = to_primitive_free(ctx, sp[-2], hint_number);
  if (value_is_exception(a)) {
    release_value(ctx, sp[-1]);
    return fail2(ctx, sp);
  }
  script_value b = to_primitive_free(ctx, sp[-1], hint_number);
  if (value_is_exception(b)) {
    release_value(ctx, a);
    return fail2(ctx, sp);
  }
  // Two strings are compared as text, so "10" < "9" is true, whereas "10" < 9 compares numbers and
  // is false.
  if (value_is_string(a) && value_is_string(b)) {
    const int c = string_compare(value_string(a), value_string(b));
    release_value(ctx, a);
    release_value(ctx, b);
    sp[-1] = value_undefined;
    sp[-2] = value_from_bool(compare_result(op, c));
    return 0;
  }
  if (!is_math_mode(ctx) && ((value_is_bigint(a) && value_is_string(b)) || (value_is_string(a) && value_is_bigint(b)))) {
    // The reference converts whichever local holds the string in place, which keeps the left and
    // right order for the comparison.
    script_value& s = value_is_string(a) ? a : b;
    s = string_to_bigint(ctx, s);  // consumes the string
    if (value_is_exception(s)) {
      release_value(ctx, value_is_exception(a) ? b : a);
      return fail2(ctx, sp);
    }
    // Text that does not convert to a bigint makes all four operators false: 1n < "x" and 1n >=
    // "x" alike.
    if (!value_is_bigint(s)) {
      release_value(ctx, a);
      release_value(ctx, b);
      sp[-1] = value_undefined;
      sp[-2] = value_false;
      return 0;
    }
    return big_compare(ctx, sp, op, &ctx->rt->big_int_operations, a, b);
  }
  sp[-2] = a;
  sp[-1] = b;
  if (to_numeric_pair(ctx, sp) < 0) return -1;
  a = sp[-2];
  b = sp[-1];
  if (const numeric_operations* ops = big_operations(ctx, a, b)) return big_compare(ctx, sp, op, ops, a, b);
  sp[-1] = value_undefined;
  sp[-2] = value_from_bool(compare_doubles(op, number_of(a), number_of(b)));
  return 0;
}

int loose_equal_slow(JSContext* ctx, script_value* sp, bool negate) {
  {
    const script_value x = sp[-2], y = sp[-1];
    // Leaves out null, undefined and bool. Bool is the difference from overload_candidates: an
    // object compared with true is not offered to overloads at this point.
    auto comparable = [](script_value v) {
      return value_is_object(v) || is_numeric_tag(value_tag(v)) || value_is_string(v) || value_tag(v) == tag_symbol;
    };
    if ((value_is_object(x) && comparable(y)) || (value_is_object(y) && comparable(x))) {
      const int r = dispatch_binary(ctx, sp, negate ? op_loose_not_equal : op_loose_equal, false, hint_default);
      if (r) return r < 0 ? -1 : 0;
    }
  }
  script_value a = sp[-2], b = sp[-1];
  sp[-2] = sp[-1] = value_undefined;
  bool result;
  // Each pass either settles the result or converts an operand and tries again. From here the
  // locals own the operands, so every exit has to release or consume them. For [5] == 5 the array
  // becomes "5", and the next pass compares it as a number.
  for (;;) {
    const uint32_t ta = value_tag(a), tb = value_tag(b);
    if (is_numeric_tag(ta) && is_numeric_tag(tb)) {
      if (const numeric_operations* ops = big_operations(ctx, a, b)) {
        if (!ops->compare) {
          release_value(ctx, a);
          release_value(ctx, b);
          raise_unsupported_operation(ctx);
          return -1;
        }
        const int r = ops->compare(ctx, op_loose_equal, a, b);
        if (r < 0) return -1;
        result = r;
      } else {
        result = number_of(a) == number_of(b);
      }
      break;
    }
    if (ta == tb) {
      // The strict comparison consumes both operands, so this exit has no releases.
      result = strict_equal_ex(ctx, equality_mode::strict, a, b);
      break;
    }
    if ((ta == tag_null && tb == tag_undefined) || (ta == tag_undefined && tb == tag_null)) {
      result = true;
      break;
    }
    if ((ta == tag_string && is_numeric_tag(tb)) || (is_numeric_tag(ta) && tb == tag_string)) {
      script_value& s = ta == tag_string ? a : b;
      script_value& n = ta == tag_string ? b : a;
      // Outside math mode the string is parsed as a bigint rather than a double: 1n == "1" is
      // true, and text that does not parse makes the operands unequal.
      if (value_is_bigint(n) && !is_math_mode(ctx)) {
        s = string_to_bigint(ctx, s);  // consumes the string
        if (value_is_exception(s)) {
          release_value(ctx, n);
          return -1;
        }
        if (!value_is_bigint(s)) {
          release_value(ctx, a);
          release_value(ctx, b);
          result = false;
          break;
        }
        result = strict_equal_ex(ctx, equality_mode::strict, a, b);
        break;
      }
      a = to_numeric_free(ctx, a);
      if (value_is_exception(a)) {
        release_value(ctx, b);
        return -1;
      }
      b = to_numeric_free(ctx, b);
      if (value_is_exception(b)) {
        release_value(ctx, a);
        return -1;
      }
      // An int and a double have different tags, so a mixed pair is brought to double and compared
      // by value before the strict comparison gets a chance to see it.
      if (value_is_int(a) && value_tag(b) == tag_float64) a = value_from_float64(value_to_int32(a));
      if (value_is_int(b) && value_tag(a) == tag_float64) b = value_from_float64(value_to_int32(b));
      if (value_tag(a) == tag_float64 && value_tag(b) == tag_float64) {
        result = value_to_float64(a) == value_to_float64(b);
        break;
      }
      result = strict_equal_ex(ctx, equality_mode::strict, a, b);
      break;
    }
    if (ta == tag_bool) {
      // The payload of a bool is 0 or 1, so true == "1" continues as 1 == "1".
      a = value_from_int32(static_cast<int32_t>(a.low));
      continue;
    }
    if (tb == tag_bool) {
      b = value_from_int32(static_cast<int32_t>(b.low));
      continue;
    }
    if ((ta == tag_object && (is_numeric_tag(tb) || tb == tag_string || tb == tag_symbol)) ||
        (tb == tag_object && (is_numeric_tag(ta) || ta == tag_string || ta == tag_symbol))) {
      // Two objects were settled by the equal-tag case, so one side is already primitive. No
      // object remains after this step, which keeps the loop from repeating it.
      a = to_primitive_free(ctx, a, hint_default);
      if (value_is_exception(a)) {
        release_value(ctx, b);
        return -1;
      }
      b = to_primitive_free(ctx, b, hint_default);
      if (value_is_exception(b)) {
        release_value(ctx, a);
        return -1;
      }
      continue;
    }
    // What is left is unequal, as with null == 0, except that an object marked falsy equals null
    // and undefined.
    result = (is_falsy_object(a) && (tb == tag_null || tb == tag_undefined)) ||
             (is_falsy_object(b) && (ta == tag_null || ta == tag_undefined));
    release_value(ctx, a);
    release_value(ctx, b);
    break;
  }
  sp[-2] = value_from_bool(result != negate);
  return 0;
}

// The key is the lower operand and the object the upper, the reverse of delete_operator.
int in_operator(JSContext* ctx, script_value* sp) {
  const script_value key = sp[-2], object = sp[-1];
  sp[-2] = sp[-1] = value_undefined;
  if (!value_is_object(object)) {
    release_value(ctx, key);
    release_value(ctx, object);
    raise_type_error(ctx, "invalid 'in' operand");
    return -1;
  }
  // The atom is a separate reference that outlives the key, and a zero atom signals that the
  // conversion failed.
  const atom name = value_to_atom(ctx, key);
  release_value(ctx, key);
  if (!name) {
    release_value(ctx, object);
    return -1;
  }
  const int r = has_property(ctx, object, name);
  release_atom(ctx, name);
  release_value(ctx, object);
  if (r < 0) return -1;
  sp[-2] = value_from_bool(r);
  return 0;
}

int instanceof_operator(JSContext* ctx, script_value* sp) {
  const script_value v = sp[-2], target = sp[-1];
  // The check borrows both operands, so they stay in their slots during the call and are released
  // here whatever the outcome.
  const int r = instance_of(ctx, v, target);
  release_value(ctx, v);
  release_value(ctx, target);
  sp[-2] = sp[-1] = value_undefined;
  if (r < 0) return -1;
  sp[-2] = value_from_bool(r);
  return 0;
}

int delete_operator(JSContext* ctx, script_value* sp) {
  const script_value object = sp[-2], key = sp[-1];
  sp[-2] = sp[-1] = value_undefined;
  const atom name = value_to_atom(ctx, key);
  release_value(ctx, key);
  if (!name) {
    release_value(ctx, object);
    return -1;
  }
  // A zero result is not an error: it becomes false, the value of a delete that did not succeed.
  const int r = delete_property_value(ctx, object, name, flag_throw_strict);
  release_atom(ctx, name);
  release_value(ctx, object);
  if (r < 0) return -1;
  sp[-2] = value_from_bool(r);
  return 0;
}

// Looks up name in the object's Symbol.unscopables list, which JavaScript uses to hide properties
// from a with statement. The object is borrowed, and a failed read of the list returns -1.
int is_unscopable(JSContext* ctx, atom name, script_value object) {
  const script_value u = get_property(ctx, object, atom_symbol_unscopables);
  if (value_is_exception(u)) return -1;
  // Stays 0 when the list is not an object, so a missing list hides nothing.
  int r = 0;
  if (value_is_object(u)) r = to_boolean_free(ctx, get_property(ctx, u, name));
  release_value(ctx, u);
  return r;
}

}  // namespace vjs
