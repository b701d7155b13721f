/*
 * Implements arbitrary-size integer values for scripts on top of the big-number library, and wires
 * them into the runtime's operator table and the BigInt global. Operands first become views, which
 * point either into the value's own counted record or into a stack temporary, and each view goes
 * back through release_bignum_view together with that temporary. An operation then writes into a
 * fresh record, its status bits turn into exceptions, and the result is normalised, which in math
 * mode can make it an ordinary Number. Functions whose names end in _free and the arithmetic and
 * compare hooks consume their arguments, while the script-callable functions borrow theirs.
 */
#include "jsengine/bignum/bigint.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/runtime/object.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/builtins/operator_set.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

constexpr uint32_t int_flags = bignum_flags_widest | bignum_rndz;  // infinite precision, toward zero
// Doubles hold integers exactly up to 2^53, and 2^53 + 1 is the first without a double of its own.
// The comparisons with this bound are strict, so 2^53 - 1 may become a Number while 2^53 stays a
// BigInt.
constexpr int64_t safe_limit = int64_t(1) << 53;

// The record starts with one reference, owned by the caller, and a zero number that needs no limbs
// yet.
script_value new_big_value(JSContext* ctx, uint32_t tag) {
  auto* record = static_cast<JSBigNumber*>(rt_alloc(ctx->rt, sizeof(JSBigNumber)));
  if (!record) return raise_out_of_memory(ctx);
  record->ref_count = 1;
  bignum::init(ctx->big_number_context, &record->number);
  return value_from_ptr(tag, record);
}

// Inverts bignum_of by stepping back from the number member to the record around it. The pointer
// must come from a JSBigNumber; for a stack temporary the result would be meaningless, so
// release_bignum_view compares pointers first.
JSBigNumber* record_of(bignum* number) {
  return reinterpret_cast<JSBigNumber*>(reinterpret_cast<char*>(number) - offsetof(JSBigNumber, number));
}

}  // namespace

script_value new_bigint(JSContext* ctx) { return new_big_value(ctx, tag_big_int); }
script_value new_bigfloat(JSContext* ctx) { return new_big_value(ctx, tag_big_float); }
script_value new_bigdecimal(JSContext* ctx) { return new_big_value(ctx, tag_big_decimal); }

// Several bits can be set at once, so the order of the tests decides which error is seen, memory
// first. Whatever is left over is reported as an overflow, even a lone inexact bit, so callers
// must mask out harmless bits before they come here.
script_value raise_bignum_status(JSContext* ctx, int status) {
  if (status & bignum_memory_error) return raise_out_of_memory(ctx);
  if (status & bignum_divide_by_zero) return raise_range_error(ctx, "division by zero");
  if (status & bignum_invalid_op) return raise_range_error(ctx, "invalid operation");
  return raise_range_error(ctx, "integer overflow");
}

script_value create_bigint_from_int64_exact(JSContext* ctx, int64_t v) {
  const script_value r = new_bigint(ctx);
  if (value_is_exception(r)) return r;
  // Assigning 64 bits fails only for lack of memory, so a nonzero status needs no decoding.
  if (bignum::set_i64(bignum_of(r), v)) {
    release_value(ctx, r);
    return raise_out_of_memory(ctx);
  }
  return r;
}

script_value create_bigint_from_int64(JSContext* ctx, int64_t v) {
  if (is_math_mode(ctx) && v > -safe_limit && v < safe_limit) return value_from_int64(v);
  return create_bigint_from_int64_exact(ctx, v);
}

script_value create_bigint_from_uint64(JSContext* ctx, uint64_t v) {
  if (is_math_mode(ctx) && v < uint64_t(safe_limit)) return value_from_int64(int64_t(v));
  const script_value r = new_bigint(ctx);
  if (value_is_exception(r)) return r;
  if (bignum::set_u64(bignum_of(r), v)) {
    release_value(ctx, r);
    return raise_out_of_memory(ctx);
  }
  return r;
}

script_value normalize_bigint_ex(JSContext* ctx, script_value v, bool math) {
  if (!value_is_bigint(v)) return v;
  bignum* n = bignum_of(v);
  // The library keeps a sign on zero, but BigInt has no negative zero: -5 times 0 arrives here as
  // a zero with sign 1.
  if (n->is_zero()) n->sign = 0;
  // Numbers are stored as 0.mantissa x 2^exponent, so an exponent of at most 53 means a magnitude
  // below 2^53: 2^53 - 1 has exponent 53, 2^53 has 54. The length test keeps out infinity and NaN,
  // whose exponent field is just a marker.
  if (math && (n->is_zero() || (n->length && n->exponent <= 53))) {
    int64_t i;
    (void)bignum::get_int64(&i, n, 0);
    if (i > -safe_limit && i < safe_limit) {
      release_value(ctx, v);
      return value_from_int64(i);
    }
  }
  return v;
}

script_value normalize_bigint(JSContext* ctx, script_value v) { return normalize_bigint_ex(ctx, v, is_math_mode(ctx)); }

// Consumes v whether it succeeds or not. A case returns a view, uses continue to look again at a
// converted value, or breaks out of the switch to the shared type error at the end. An object that
// yields a string passes through the loop three times.
bignum* to_bigint_view_free(JSContext* ctx, bignum* temporary, script_value v) {
  bignum::init(ctx->big_number_context, temporary);
  for (;;) {
    switch (value_tag(v)) {
      case tag_big_int:
        return bignum_of(v);  // the value stays referenced by the view
      case tag_bool:
        (void)bignum::set_i64(temporary, value_to_bool(v));
        return temporary;
      case tag_int:
      case tag_null:
      case tag_undefined:
        // Outside math mode a plain number, null or undefined is refused here. In math mode null
        // and undefined count as 0.
        if (!is_math_mode(ctx)) break;
        (void)bignum::set_i64(temporary, value_tag(v) == tag_int ? value_to_int32(v) : 0);
        return temporary;
      case tag_float64: {
        const double d = value_to_float64(v);
        // Math mode drops the fraction, so 2.7 becomes 2 and -0.5 becomes a zero whose sign is
        // then cleared. NaN and the infinities have no integer and go to the type error.
        if (!is_math_mode(ctx) || !std::isfinite(d)) break;
        (void)bignum::set_float64(temporary, std::trunc(d));
        if (temporary->is_zero()) temporary->sign = 0;
        return temporary;
      }
      case tag_big_float: {
        if (!is_math_mode(ctx) || !bignum_of(v)->is_finite()) break;
        int status = bignum::set(temporary, bignum_of(v));
        // With the radix-point flag the precision counts bits after the binary point, so precision
        // 0 cuts off the fraction, and int_flags supplies the rounding toward zero. The inexact
        // bit this may set is expected and ignored.
        status |= bignum::round(temporary, 0, int_flags | bignum_flag_radix_point);
        release_value(ctx, v);
        if (status & bignum_memory_error) {
          bignum::destroy(temporary);
          raise_out_of_memory(ctx);
          return nullptr;
        }
        return temporary;
      }
      case tag_object:
        // The conversion can run script code and consumes v, so only its result may be used from
        // here on.
        v = to_primitive_free(ctx, v, hint_number);
        if (value_is_exception(v)) return nullptr;
        continue;
      case tag_string:
        v = string_to_bigint_checked(ctx, v);
        if (value_is_exception(v)) return nullptr;
        continue;
      default:
        break;
    }
    release_value(ctx, v);
    raise_type_error(ctx, "cannot convert to bigint");
    return nullptr;
  }
}

bignum* to_bigint_view(JSContext* ctx, bignum* temporary, script_value v) {
  return to_bigint_view_free(ctx, temporary, retain_value(v));
}

// Unlike to_bigint_view this neither raises nor returns null. A value of another type becomes NaN,
// which makes the tests in bignum_compare_op come out false.
bignum* to_bignum_view(JSContext* ctx, bignum* temporary, script_value v) {
  bignum::init(ctx->big_number_context, temporary);
  switch (value_tag(v)) {
    case tag_big_int:
    case tag_big_float:
      // The extra reference belongs to the view, so callers may release their own value while the
      // view is still in use, as bignum_compare_op and to_bigint_for_ctor do.
      return bignum_of(retain_value(v));
    case tag_int:
    case tag_bool:
    case tag_null:
      (void)bignum::set_i64(temporary, int32_t(v.low));
      return temporary;
    case tag_float64:
      (void)bignum::set_float64(temporary, value_to_float64(v));
      return temporary;
    default:
      bignum::set_nan(temporary);
      return temporary;
  }
}

void release_bignum_view(JSContext* ctx, bignum* view, bignum* temporary) {
  // A failed conversion yields a null view, which needs no release. Otherwise the address tells
  // the two kinds of view apart, so the temporary passed here must be the one the view was made
  // with.
  if (!view) return;
  if (view == temporary) {
    bignum::destroy(temporary);
    return;
  }
  JSBigNumber* record = record_of(view);
  // Views point into BigInt or BigFloat records; the tag only matters for
  // freeing, which treats the three big-number tags alike.
  release_value(ctx, value_from_ptr(tag_big_int, record));
}

int to_bigint64_free(JSContext* ctx, int64_t* out, script_value v) {
  bignum temporary;
  // The 64-bit read below wraps instead of saturating: 2^63 comes out as INT64_MIN and 2^64 + 5 as
  // 5.
  bignum* view = to_bigint_view_free(ctx, &temporary, v);
  if (!view) {
    *out = 0;
    return -1;
  }
  (void)bignum::get_int64(out, view, 1);
  release_bignum_view(ctx, view, &temporary);
  return 0;
}

int to_bigint64(JSContext* ctx, int64_t* out, script_value v) { return to_bigint64_free(ctx, out, retain_value(v)); }

namespace {

// A new BigInt from the result of `op`, normalised; raises on status.
template <typename F>
script_value bigint_result(JSContext* ctx, F op) {
  const script_value r = new_bigint(ctx);
  if (value_is_exception(r)) return r;
  // op writes straight into the fresh record. It must mask out bits that are normal for it, such
  // as inexact after a right shift, since a nonzero status discards the result and raises.
  const int status = op(bignum_of(r));
  if (status) {
    release_value(ctx, r);
    return raise_bignum_status(ctx, status);
  }
  return normalize_bigint(ctx, r);
}

// The to-string hook: decimal digits.
script_value bigint_to_string_radix(JSContext* ctx, script_value v, int radix) {
  bignum* n = bignum_of(v);
  size_t length = 0;
  char* text = bignum::format(n, radix, 0, bignum_format_fraction | bignum_rndz, false, &length);
  if (!text) return raise_out_of_memory(ctx);
  const script_value s = string_from_latin1(ctx, text, length);
  // The text belongs to the number's context and goes back to it even when creating the string
  // failed and s is the exception marker.
  bignum::free_text(n->context, text);
  return s;
}

script_value bigint_to_string(JSContext* ctx, script_value v) { return bigint_to_string_radix(ctx, v, 10); }

// The from-digits hook: text of digits in `radix`, a "-" first when negative.
script_value bigint_from_digits(JSContext* ctx, const char* text, int radix, int flags, void*) {
  const script_value r = new_bigint(ctx);
  if (value_is_exception(r)) return r;
  const int status = bignum::parse(bignum_of(r), nullptr, text, nullptr, radix, bignum_prec_inf,
                                   bignum_flags_widest | bignum_parse_no_hex | bignum_parse_no_words, false);
  if (status & bignum_memory_error) {
    release_value(ctx, r);
    return raise_out_of_memory(ctx);
  }
  // Math mode comes from the parser's flags here, not from the context as in normalize_bigint, so
  // the caller of the hook decides whether a small value becomes a Number.
  return normalize_bigint_ex(ctx, r, flags & parse_math_mode);
}

int bigint_unary_op(JSContext* ctx, script_value* out, int op, script_value v) {
  // Outside math mode unary plus is refused before a conversion has consumed v, so v is released
  // by hand. In math mode it reaches the default case below, which copies the value.
  if (op == op_unary_plus && !is_math_mode(ctx)) {
    release_value(ctx, v);
    raise_type_error(ctx, "bigint argument with unary +");
    return -1;
  }
  bignum temporary;
  bignum* a = to_bigint_view_free(ctx, &temporary, v);
  if (!a) return -1;
  const script_value r = bigint_result(ctx, [&](bignum* result) {
    switch (op) {
      case op_negate: {
        const int status = bignum::set(result, a);
        if (!result->is_zero()) result->sign ^= 1;
        return status;
      }
      case op_increment:
        return bignum::add_i64(result, a, 1, bignum_prec_inf, int_flags);
      case op_decrement:
        return bignum::add_i64(result, a, -1, bignum_prec_inf, int_flags);
      case op_bitwise_not: {
        // ~x = -(x + 1).
        const int status = bignum::add_i64(result, a, 1, bignum_prec_inf, int_flags);
        // For 5 the sum is 6 and the flip gives -6; for -6 the sum is -5 and the flip gives 5. For
        // -1 the sum is zero, which must stay unsigned.
        if (!result->is_zero() && !result->is_nan()) result->sign ^= 1;
        return status;
      }
      default:
        return bignum::set(result, a);
    }
  });
  release_bignum_view(ctx, a, &temporary);
  if (value_is_exception(r)) return -1;
  *out = r;
  return 0;
}

// x x 2^n rounded to an integer toward minus infinity.
int bigint_shift(bignum* r, const bignum* a, int64_t n) {
  int status = bignum::set(r, a);
  if (status || r->length == 0) return status;
  // Only the exponent changes, so this step is exact and a right shift leaves fraction bits
  // behind: -5 shifted by -1 is -2.5 at this point.
  status = bignum::mul_2exp(r, n, bignum_prec_inf, int_flags);
  // Rounding down turns -2.5 into -3, as a two's-complement shift would, while 2.5 becomes 2. A
  // shift that pushes out the whole number gives 0 for a positive one and -1 for a negative one.
  // The flags are spelled out because int_flags carries rounding toward zero.
  if (n < 0) status |= bignum::round(r, 0, bignum_flags_widest | bignum_flag_radix_point | bignum_rndd);
  // Lost fraction bits set inexact, and underflow when nothing is left. Both are normal here but
  // would make bigint_result raise.
  return status & (bignum_memory_error | bignum_overflow);
}

// Math-mode division and negative powers: the BigInt prototype's operator
// set first, else a BigFloat at the context's environment. 1 handled, 0 not, -1 failed.
int math_mode_fraction(JSContext* ctx, int op, script_value* out, script_value a_value, script_value b_value) {
  bignum tb;
  // This first view of b serves only to read its sign. A power with an exponent of zero or more
  // stays an integer, so returning 0 sends it back to the integer path in bigint_binary_op, with
  // both operands still owned by the caller.
  bignum* b = to_bignum_view(ctx, &tb, b_value);
  const bool negative = b->sign && !b->is_zero();
  release_bignum_view(ctx, b, &tb);
  if (op == op_power && !negative) return 0;
  const script_value proto = get_class_prototype(ctx, class_big_int);
  const int r = call_prototype_operator(ctx, out, proto, a_value, b_value, op);
  release_value(ctx, proto);
  // A nonzero answer means the operator set produced a value or failed, so the BigFloat fallback
  // runs only on 0.
  if (r) return r;
  bignum ta;
  bignum* a = to_bignum_view(ctx, &ta, a_value);
  b = to_bignum_view(ctx, &tb, b_value);
  script_value result = new_bigfloat(ctx);
  if (!value_is_exception(result)) {
    const uint32_t prec = uint32_t(ctx->bigfloat_environment.precision), flags = ctx->bigfloat_environment.flags;
    const int status = op == op_divide ? bignum::div(bignum_of(result), a, b, prec, flags)
                                       : bignum::pow(bignum_of(result), a, b, prec, flags | bignum_flag_script_pow);
    // Only a memory failure is raised. An inexact quotient such as 1 / 3 is a normal outcome, kept
    // at the environment's precision.
    if (status & bignum_memory_error) {
      release_value(ctx, result);
      result = raise_out_of_memory(ctx);
    }
  }
  release_bignum_view(ctx, a, &ta);
  release_bignum_view(ctx, b, &tb);
  if (value_is_exception(result)) return -1;
  *out = result;
  return 1;
}

int bigint_binary_op(JSContext* ctx, int op, script_value* out, script_value a_value, script_value b_value) {
  // math_mode_fraction only borrows the operands. When it has handled or failed the operation they
  // are released here; on 0 they are consumed by the conversions below.
  if ((op == op_divide || op == op_power) && is_math_mode(ctx)) {
    const int r = math_mode_fraction(ctx, op, out, a_value, b_value);
    if (r) {
      release_value(ctx, a_value);
      release_value(ctx, b_value);
      return r < 0 ? -1 : 0;
    }
  }
  bignum ta, tb;
  // Operands are converted from left to right, an order that script code run by the conversions
  // can observe. When a fails, b_value is still owned and must be released; when b fails, it has
  // already been consumed and only the view of a is left to drop.
  bignum* a = to_bigint_view_free(ctx, &ta, a_value);
  if (!a) {
    release_value(ctx, b_value);
    return -1;
  }
  bignum* b = to_bigint_view_free(ctx, &tb, b_value);
  if (!b) {
    release_bignum_view(ctx, a, &ta);
    return -1;
  }
  const script_value r = bigint_result(ctx, [&](bignum* result) -> int {
    switch (op) {
      case op_multiply:
        return bignum::mul(result, a, b, bignum_prec_inf, int_flags);
      case op_add:
        return bignum::add(result, a, b, bignum_prec_inf, int_flags);
      case op_subtract:
        return bignum::sub(result, a, b, bignum_prec_inf, int_flags);
      case op_divide: {
        // The quotient is cut toward zero, so -7 / 2 gives -3, and the remainder is computed only
        // to be dropped.
        bignum_temp rem(ctx->big_number_context);
        return bignum::divrem(result, rem, a, b, bignum_prec_inf, int_flags, bignum_rndz) &
               (bignum_invalid_op | bignum_memory_error);
      }
      case op_remainder:
        return bignum::rem(result, a, b, bignum_prec_inf, int_flags, bignum_rndz) &
               (bignum_invalid_op | bignum_memory_error);
      // Mode 6 is also what ediv and edivrem pass, so this remainder agrees with theirs.
      case op_math_remainder:
        return bignum::rem(result, a, b, bignum_prec_inf, int_flags, 6) & (bignum_invalid_op | bignum_memory_error);
      case op_power: {
        // The result would be a fraction, so outside math mode 2n ** -1n ends as a RangeError.
        if (b->sign && !b->is_zero()) return bignum_invalid_op;
        const int status = bignum::pow(result, a, b, bignum_prec_inf, int_flags);
        return status & (bignum_memory_error | bignum_overflow | bignum_invalid_op);
      }
      case op_shift_left:
      case op_shift_right: {
        int32_t n = 0;
        (void)bignum::get_int32(&n, b, 0);
        // get_int32 saturates, so a huge count arrives as a limit of int32 and mul_2exp bounds it
        // further. Moving INT32_MIN up by one makes the range symmetric, so negating the count for
        // a right shift stays within 32 bits. A negative count reverses the direction: x << -1 is
        // x >> 1.
        int64_t count = n == INT32_MIN ? INT32_MIN + 1 : n;
        if (op == op_shift_right) count = -count;
        return bigint_shift(result, a, count);
      }
      case op_bitwise_and:
        // logic_op takes 2 for and, 1 for xor and 0 for or.
        return bignum::logic_op(result, a, b, 2);
      case op_bitwise_xor:
        return bignum::logic_op(result, a, b, 1);
      case op_bitwise_or:
        return bignum::logic_op(result, a, b, 0);
      default:
        return bignum_invalid_op;
    }
  });
  release_bignum_view(ctx, a, &ta);
  release_bignum_view(ctx, b, &tb);
  if (value_is_exception(r)) return -1;
  *out = r;
  return 0;
}

}  // namespace

// Compares two numeric values viewed as big numbers (BigInt and BigFloat hooks).
int bignum_compare_op(JSContext* ctx, int op, script_value a_value, script_value b_value) {
  bignum ta, tb;
  bignum* a = to_bignum_view(ctx, &ta, a_value);
  bignum* b = to_bignum_view(ctx, &tb, b_value);
  // The views hold references of their own, so the consumed operands can go before the comparison.
  release_value(ctx, a_value);
  release_value(ctx, b_value);
  int result;
  switch (op) {
    case op_less:
    case op_greater: {
      // cmp answers 2 when a NaN takes part, which must make the test false. For greater-than the
      // operands are swapped instead of negating the answer, because a negated 2 would look like
      // less.
      const int c = op == op_less ? bignum::cmp(a, b) : bignum::cmp(b, a);
      result = c != 2 && c < 0;
      break;
    }
    case op_less_equal:
    case op_greater_equal: {
      const int c = op == op_less_equal ? bignum::cmp(a, b) : bignum::cmp(b, a);
      result = c != 2 && c <= 0;
      break;
    }
    default:
      // The 2 for a NaN differs from 0, so a NaN equals nothing here.
      result = bignum::cmp(a, b) == 0;
      break;
  }
  release_bignum_view(ctx, a, &ta);
  release_bignum_view(ctx, b, &tb);
  return result;
}

namespace {

// BigInt(value): the BigInt of a value, repeated conversions included.
script_value to_bigint_for_ctor(JSContext* ctx, script_value v) {
  // Numbers are accepted outside math mode too, unlike in to_bigint_view_free, but one with a
  // fraction is refused in both modes instead of being truncated.
  for (;;) {
    switch (value_tag(v)) {
      case tag_int:
      case tag_bool:
        return create_bigint_from_int64(ctx, int32_t(v.low));
      case tag_big_int:
        return v;
      case tag_string:
        v = string_to_bigint_checked(ctx, v);
        if (value_is_exception(v)) return v;
        continue;
      case tag_object:
        v = to_primitive_free(ctx, v, hint_number);
        if (value_is_exception(v)) return v;
        continue;
      case tag_big_decimal:
        // A decimal is turned into its text, which the string case then parses.
        v = to_string_free(ctx, v);
        if (value_is_exception(v)) return v;
        continue;
      case tag_float64:
      case tag_big_float: {
        bignum temporary;
        bignum* n = to_bignum_view(ctx, &temporary, v);
        release_value(ctx, v);
        script_value r;
        if (!n->is_finite()) {
          r = raise_range_error(ctx, "cannot convert NaN or Infinity to bigint");
        } else {
          r = new_bigint(ctx);
          if (!value_is_exception(r)) {
            int status = bignum::set(bignum_of(r), n);
            // Rounding to an integer doubles as the test for one. 5.5 is 0.1011b x 2^3, so three
            // bits are kept, the next one is set and inexact is reported; 5.0 loses nothing and
            // passes.
            status |= bignum::round(bignum_of(r), 0, int_flags | bignum_flag_radix_point);
            if (status & bignum_memory_error) {
              release_value(ctx, r);
              r = raise_out_of_memory(ctx);
            } else if (status & bignum_inexact) {
              release_value(ctx, r);
              r = raise_range_error(ctx, "cannot convert to bigint: not an integer");
            } else {
              r = normalize_bigint(ctx, r);
            }
          }
        }
        release_bignum_view(ctx, n, &temporary);
        return r;
      }
      default:
        release_value(ctx, v);
        return raise_type_error(ctx, "cannot convert to bigint");
    }
  }
}

script_value bigint_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int) {
  if (!value_is_undefined(new_target)) return raise_type_error(ctx, "not a constructor");
  // argv is borrowed while the conversion consumes its argument, hence the extra reference.
  // Without an argument the conversion sees undefined and raises a type error.
  return to_bigint_for_ctor(ctx, retain_value(argc > 0 ? argv[0] : value_undefined));
}

// The BigInt of `this`: a BigInt or a BigInt wrapper object.
script_value this_bigint(JSContext* ctx, script_value this_value) {
  if (value_is_bigint(this_value)) return retain_value(this_value);
  // A wrapper carries its BigInt in object_data. BigInt.prototype is created as a plain object in
  // init_bigint, so calling valueOf directly on it raises.
  if (value_is_object(this_value)) {
    JSObject* p = value_object(this_value);
    if (p->header.class_id == class_big_int && value_is_bigint(p->u.object_data)) {
      return retain_value(p->u.object_data);
    }
  }
  return raise_type_error(ctx, "not a bigint");
}

script_value bigint_to_string_method(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value v = this_bigint(ctx, this_value);
  if (value_is_exception(v)) return v;
  int radix = 10;
  if (argc > 0 && !value_is_undefined(argv[0])) {
    int32_t r;
    // v already holds a reference of its own, which each early return from here on must drop.
    if (to_int32_sat(ctx, &r, argv[0]) < 0) {
      release_value(ctx, v);
      return value_exception;
    }
    if (r < 2 || r > 36) {
      release_value(ctx, v);
      return raise_range_error(ctx, "radix must be between 2 and 36");
    }
    radix = r;
  }
  const script_value s = bigint_to_string_radix(ctx, v, radix);
  release_value(ctx, v);
  return s;
}

script_value bigint_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  return this_bigint(ctx, this_value);
}

// asUintN (magic 0) and asIntN (magic 1).
script_value bigint_as_n(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
  int64_t bits;
  // The bit count is converted before the value, so a bad count raises before the second argument
  // is looked at.
  if (to_array_index64(ctx, &bits, argc > 0 ? argv[0] : value_undefined) < 0) return value_exception;
  bignum temporary;
  bignum* x = to_bigint_view(ctx, &temporary, argc > 1 ? argv[1] : value_undefined);
  if (!x) return value_exception;
  const script_value r = bigint_result(ctx, [&](bignum* result) -> int {
    bignum_temp mask(ctx->big_number_context), power(ctx->big_number_context);
    // This is the same limit that mul_2exp puts on a shift.
    const int64_t raise = bits > 0x3FFFFFFF ? 0x3FFFFFFF : bits;
    int status = bignum::set_u64(power, 1);
    status |= bignum::mul_2exp(power, raise, bignum_prec_inf, int_flags);
    status |= bignum::add_i64(mask, power, -1, bignum_prec_inf, int_flags);
    // Masking with 2^bits - 1 keeps the low bits in two's complement, also for a negative x:
    // asUintN(8, -1n) gives 255n. With bits 0 the mask is 0, and so is the result.
    status |= bignum::logic_op(result, x, mask, 2);
    if (magic == 1 && bits > 0 && !status) {
      bignum_temp half(ctx->big_number_context);
      status |= bignum::set(half, power);
      // power is a pure power of two, so lowering its exponent by one halves it. For asIntN(8,
      // 200n) half is 128, 200 is not below it, and subtracting 256 gives -56.
      half->exponent -= 1;
      if (bignum::cmp(result, half) >= 0) status |= bignum::sub(result, result, power, bignum_prec_inf, int_flags);
    }
    return status & bignum_memory_error;
  });
  release_bignum_view(ctx, x, &temporary);
  return r;
}

script_value make_pair(JSContext* ctx, script_value first, script_value second) {
  const script_value array = create_array(ctx);
  if (value_is_exception(array)) {
    release_value(ctx, first);
    release_value(ctx, second);
    return array;
  }
  if (set_property_index(ctx, array, 0, first) < 0 || set_property_index(ctx, array, 1, second) < 0) {
    release_value(ctx, array);
    return value_exception;
  }
  return array;
}

// tdiv, fdiv, cdiv, ediv (magic: quotient mode, plus 0x10 for the pair forms).
script_value bigint_div_static(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
  bignum ta, tb;
  bignum* a = to_bigint_view(ctx, &ta, argc > 0 ? argv[0] : value_undefined);
  if (!a) return value_exception;
  bignum* b = to_bigint_view(ctx, &tb, argc > 1 ? argv[1] : value_undefined);
  if (!b) {
    release_bignum_view(ctx, a, &ta);
    return value_exception;
  }
  script_value q = new_bigint(ctx), r = new_bigint(ctx);
  // The marker stays in place when an allocation or the division fails, since the error has been
  // raised by then, and the releases at the end run on each of these paths.
  script_value result = value_exception;
  if (!value_is_exception(q) && !value_is_exception(r)) {
    // The mode decides how the quotient is rounded, and the remainder follows from it: -7 by 2
    // gives -3 and -1 with tdiv, -4 and 1 with fdiv.
    const int status = bignum::divrem(bignum_of(q), bignum_of(r), a, b, bignum_prec_inf, int_flags,
                                      uint32_t(magic & 0xF));
    if (status) {
      raise_bignum_status(ctx, status);
    } else {
      q = normalize_bigint(ctx, q);
      r = normalize_bigint(ctx, r);
      if (magic & 0x10) {
        result = make_pair(ctx, q, r);
        // make_pair has taken over both values, so the shared releases at the end must find
        // undefined instead.
        q = r = value_undefined;
      } else {
        result = q;
        q = value_undefined;
      }
    }
  }
  release_value(ctx, q);
  release_value(ctx, r);
  release_bignum_view(ctx, a, &ta);
  release_bignum_view(ctx, b, &tb);
  return result;
}

// sqrt (magic 0) and sqrtrem (magic 1).
script_value bigint_sqrt(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
  bignum ta;
  bignum* a = to_bigint_view(ctx, &ta, argc > 0 ? argv[0] : value_undefined);
  if (!a) return value_exception;
  script_value root = new_bigint(ctx), rem = new_bigint(ctx);
  script_value result = value_exception;
  if (!value_is_exception(root) && !value_is_exception(rem)) {
    // A number that is not a perfect square sets inexact, which is normal because the rest goes
    // into rem: 10 gives root 3 and remainder 1.
    const int status = bignum::sqrtrem(bignum_of(root), bignum_of(rem), a) & ~bignum_inexact;
    if (status) {
      raise_bignum_status(ctx, status);
    } else {
      root = normalize_bigint(ctx, root);
      rem = normalize_bigint(ctx, rem);
      if (magic) {
        result = make_pair(ctx, root, rem);
        root = rem = value_undefined;
      } else {
        result = root;
        root = value_undefined;
      }
    }
  }
  release_value(ctx, root);
  release_value(ctx, rem);
  release_bignum_view(ctx, a, &ta);
  return result;
}

// floorLog2 (magic 0) and ctz (magic 1).
script_value bigint_bit_query(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
  bignum ta;
  bignum* a = to_bigint_view(ctx, &ta, argc > 0 ? argv[0] : value_undefined);
  if (!a) return value_exception;
  int64_t v;
  if (magic == 0) {
    // The top bit has weight 2^(exponent - 1): 8 is 0.1b x 2^4 and gives 3. Zero and negative
    // numbers have no such logarithm and give -1.
    v = a->is_zero() || a->sign ? -1 : int64_t(a->exponent) - 1;
  } else {
    // Zero is tested first because lowest_bit_exponent returns 0 for it, the same answer as for an
    // odd number. 12 gives 2.
    v = a->is_zero() ? -1 : bignum::lowest_bit_exponent(a);
  }
  release_bignum_view(ctx, a, &ta);
  return create_bigint_from_int64(ctx, v);
}

const function_list_entry bigint_prototype_list[] = {
    list_entry_function("toString", bigint_to_string_method, 0),
    list_entry_function("valueOf", bigint_value_of, 0),
    list_entry_string("[Symbol.toStringTag]", "BigInt", 1),
};

// bigint_div_static extracts the rounding mode with 0xF, so a mode must stay below 16 to leave
// 0x10 free for the pair forms.
const function_list_entry bigint_static_list[] = {
    list_entry_function_magic("asUintN", bigint_as_n, 2, 0),
    list_entry_function_magic("asIntN", bigint_as_n, 2, 1),
    list_entry_function_magic("tdiv", bigint_div_static, 2, bignum_rndz),
    list_entry_function_magic("fdiv", bigint_div_static, 2, bignum_rndd),
    list_entry_function_magic("cdiv", bigint_div_static, 2, bignum_rndu),
    list_entry_function_magic("ediv", bigint_div_static, 2, 6),
    list_entry_function_magic("tdivrem", bigint_div_static, 2, bignum_rndz | 0x10),
    list_entry_function_magic("fdivrem", bigint_div_static, 2, bignum_rndd | 0x10),
    list_entry_function_magic("cdivrem", bigint_div_static, 2, bignum_rndu | 0x10),
    list_entry_function_magic("edivrem", bigint_div_static, 2, 6 | 0x10),
    list_entry_function_magic("sqrt", bigint_sqrt, 1, 0),
    list_entry_function_magic("sqrtrem", bigint_sqrt, 1, 1),
    list_entry_function_magic("floorLog2", bigint_bit_query, 1, 0),
    list_entry_function_magic("ctz", bigint_bit_query, 1, 1),
};

}  // namespace

int init_bigint(JSContext* ctx) {
  // The hook table belongs to the runtime, so setting up a further context writes the same
  // functions again, while the prototype and the constructor are made for each context.
  numeric_operations& ops = ctx->rt->big_int_operations;
  ops.to_string = bigint_to_string;
  ops.from_string = bigint_from_digits;
  ops.unary_arithmetic = bigint_unary_op;
  ops.binary_arithmetic = bigint_binary_op;
  ops.compare = bignum_compare_op;
  const script_value proto = create_object_of_class(ctx, class_object);
  if (value_is_exception(proto)) return -1;
  // math_mode_fraction looks the prototype up under this class id to find its operator set.
  set_class_prototype(ctx, class_big_int, proto);
  define_function_list(ctx, proto, bigint_prototype_list, int(std::size(bigint_prototype_list)));
  const script_value constructor = create_global_constructor(ctx, "BigInt", bigint_constructor, 1, proto);
  if (value_is_exception(constructor)) return -1;
  define_function_list(ctx, constructor, bigint_static_list, int(std::size(bigint_static_list)));
  release_value(ctx, constructor);
  return 0;
}

}  // namespace vjs
