// BigDecimal values and their global.
#include <cstring>
#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/bignum/bigdec.h"
#include "jsengine/bignum/bigfloat.h"
#include "jsengine/bignum/bigint.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/runtime/object.h"
#include "jsengine/vm/opcode.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// Operators and literals use these flags with bignum_prec_inf, so an operator's result is exact or
// raises. The static functions start from the same pair, and a rounding object replaces both.
constexpr uint32_t exact_flags = bignum_flags_widest | bignum_rndz;  // infinite precision, toward zero

script_value arg(int argc, script_value* argv, int i) { return i < argc ? argv[i] : value_undefined; }

// Borrows v and returns a new string. The buffer belongs to the number's bignum context, so it
// goes back through free_text with that context once string_from_latin1 has read it.
script_value decimal_text(JSContext* ctx, script_value v, int64_t digits, uint32_t flags) {
  const bignum* n = bignum_of(v);
  size_t length = 0;
  char* text = bignum::format(n, 10, digits, flags | bignum_format_script, true, &length);
  if (!text) return raise_out_of_memory(ctx);
  const script_value s = string_from_latin1(ctx, text, length);
  bignum::free_text(n->context, text);
  return s;
}

script_value bigdecimal_to_string(JSContext* ctx, script_value v) {
  return decimal_text(ctx, v, 0, bignum_format_free);
}

// A BigDecimal from decimal text (digits, point, exponent; "-" first when negative).
script_value parse_bigdecimal(JSContext* ctx, const char* text, const char** end) {
  // Precision is infinite, so the digits are kept as written and 0.1 stays one tenth. Of the
  // status bits only the memory one is acted on; whether the text was used up is for the caller to
  // judge from end.
  const script_value r = new_bigdecimal(ctx);
  if (value_is_exception(r)) return r;
  const int status = bignum::parse(bignum_of(r), nullptr, text, end, 10, bignum_prec_inf,
                                   exact_flags | bignum_parse_no_hex, true);
  if (status & bignum_memory_error) {
    release_value(ctx, r);
    return raise_out_of_memory(ctx);
  }
  return r;
}

// The unnamed parameters belong to the hook's common signature. They are ignored here because a
// decimal literal needs no radix and no separate power of ten: its exact value can be built at
// once.
script_value bigdecimal_from_digits(JSContext* ctx, const char* text, int, int, void*) {
  return parse_bigdecimal(ctx, text, nullptr);
}

// ToBigDecimal; with `nullish` null gives 0 and undefined NaN (the comparison hook).
script_value to_bigdecimal_value(JSContext* ctx, script_value v, bool nullish) {
  // Takes over the caller's reference to v. Types without a direct conversion become a string or a
  // primitive and go round again: an object whose primitive is 1.5 passes through tag_object,
  // tag_float64 and tag_string in turn.
  for (;;) {
    switch (value_tag(v)) {
      case tag_big_decimal:
        return v;
      case tag_int:
      case tag_bool: {
        const script_value r = new_bigdecimal(ctx);
        if (value_is_exception(r)) return r;
        if (bigdec::set_i64(bignum_of(r), int32_t(v.low))) {
          release_value(ctx, r);
          return raise_out_of_memory(ctx);
        }
        return r;
      }
      case tag_null:
      case tag_undefined: {
        // The constructor passes false, so BigDecimal(null) raises, while a comparison sees null
        // as 0 and undefined as NaN.
        if (!nullish) return raise_type_error(ctx, "cannot convert to bigdecimal");
        const script_value r = new_bigdecimal(ctx);
        if (!value_is_exception(r) && value_tag(v) == tag_undefined) bignum::set_nan(bignum_of(r));
        return r;
      }
      case tag_float64:
      case tag_big_int:
      case tag_big_float:
        // Going through text gives a float its short decimal spelling: the double 0.1 becomes
        // exactly 0.1, not the long decimal expansion of its binary value.
        v = to_string_free(ctx, v);
        if (value_is_exception(v)) return v;
        continue;
      case tag_string: {
        size_t length;
        const char* text = value_to_cstring(ctx, &length, v);
        release_value(ctx, v);
        if (!text) return value_exception;
        const char* p = text + skip_spaces(text);
        script_value r;
        if (!*p) {
          r = new_bigdecimal(ctx);
        } else {
          const char* end = p;
          r = parse_bigdecimal(ctx, p, &end);
          if (!value_is_exception(r)) {
            end += skip_spaces(end);
            // The parse and the trailing blanks must cover the whole string. For "1.5 " the parser
            // stops at 3, the blank moves end to 4, and 4 is the length; for "1.5x" end stays at 3
            // and the literal is refused.
            if (size_t(end - text) != length) {
              release_value(ctx, r);
              r = raise_syntax_error(ctx, "invalid bigdecimal literal");
            }
          }
        }
        release_cstring(ctx, text);
        return r;
      }
      case tag_object:
        v = to_primitive_free(ctx, v, hint_number);
        if (value_is_exception(v)) return v;
        continue;
      default:
        release_value(ctx, v);
        return raise_type_error(ctx, "cannot convert to bigdecimal");
    }
  }
}

// Consumes r when a status bit in the raising mask is set. The operators pass ~0, so even an
// inexact result is an error for them.
script_value decimal_result(JSContext* ctx, script_value r, int status, int raising) {
  if (status & raising) {
    release_value(ctx, r);
    return raise_bignum_status(ctx, status);
  }
  return r;
}

// Operator hook: consumes v on every path, writes *out only on success, and returns 0, or -1 with
// an exception raised.
int bigdecimal_unary_op(JSContext* ctx, script_value* out, int op, script_value v) {
  if (op == op_unary_plus && !is_math_mode(ctx)) {
    release_value(ctx, v);
    raise_type_error(ctx, "bigdecimal argument with unary +");
    return -1;
  }
  if (!value_is_bigdecimal(v)) {
    release_value(ctx, v);
    raise_type_error(ctx, "bigdecimal expected");
    return -1;
  }
  script_value r = new_bigdecimal(ctx);
  if (!value_is_exception(r)) {
    bignum* n = bignum_of(r);
    int status;
    switch (op) {
      case op_negate:
        status = bignum::set(n, bignum_of(v));
        if (!n->is_nan()) n->sign ^= 1;
        break;
      case op_increment:
        status = bigdec::add_i64(n, bignum_of(v), 1, bignum_prec_inf, exact_flags);
        break;
      case op_decrement:
        status = bigdec::add_i64(n, bignum_of(v), -1, bignum_prec_inf, exact_flags);
        break;
      // Unary plus in math mode lands here and yields an unrounded copy in a new number.
      default:
        status = bignum::set(n, bignum_of(v));
        break;
    }
    r = decimal_result(ctx, r, status, ~0);
  }
  release_value(ctx, v);
  if (value_is_exception(r)) return -1;
  *out = r;
  return 0;
}

// Reports failure through the returned status and raises nothing itself; decimal_result does that.
// An operator without a case gives NaN and bignum_invalid_op, so it ends as an exception.
int decimal_binary(bignum* r, int op, const bignum* a, const bignum* b, uint32_t prec, uint32_t flags) {
  switch (op) {
    case op_add:
      return bigdec::add(r, a, b, prec, flags);
    case op_subtract:
      return bigdec::sub(r, a, b, prec, flags);
    case op_multiply:
      return bigdec::mul(r, a, b, prec, flags);
    case op_divide:
      // At the infinite precision of the operator, 1 / 4 gives 0.25, but 1 / 3 has no finite
      // decimal expansion and comes back as NaN with status 1.
      return bigdec::div(r, a, b, prec, flags);
    case op_remainder:
      return bigdec::rem(r, a, b, prec, flags, bignum_rndz);
    case op_math_remainder:
      return bigdec::rem(r, a, b, prec, flags, 6);
    case op_power: {
      // Exact powers with a non-negative int32 exponent.
      if (b->sign && !b->is_zero()) {
        bignum::set_nan(r);
        return bignum_invalid_op;
      }
      int32_t n;
      const int status = bigdec::get_int32(&n, b);
      // An exponent outside int32 is saturated and reported by a status. Returning here keeps the
      // saturated 2147483647 from being used as if it were the real exponent.
      if (status) {
        bignum::set_nan(r);
        return status;
      }
      // A fractional exponent is an invalid operation.
      bignum_temp back(r->context);
      (void)bigdec::set_i64(back, n);
      // get_int32 truncates, so converting n back shows whether a fraction was lost: for 2.5, n is
      // 2, and 2 differs from 2.5.
      if (bignum::cmp(back, b) != 0) {
        bignum::set_nan(r);
        return bignum_invalid_op;
      }
      return bigdec::pow_u32(r, a, uint32_t(n), prec, flags);
    }
    default:
      bignum::set_nan(r);
      return bignum_invalid_op;
  }
}

// Consumes both operands. They must already be BigDecimals: adding an int to one raises, since no
// implicit conversion happens here.
int bigdecimal_binary_op(JSContext* ctx, int op, script_value* out, script_value a, script_value b) {
  if (!value_is_bigdecimal(a) || !value_is_bigdecimal(b)) {
    release_value(ctx, a);
    release_value(ctx, b);
    raise_type_error(ctx, "bigdecimal expected");
    return -1;
  }
  script_value r = new_bigdecimal(ctx);
  if (!value_is_exception(r)) {
    const int status = decimal_binary(bignum_of(r), op, bignum_of(a), bignum_of(b), bignum_prec_inf, exact_flags);
    r = decimal_result(ctx, r, status, ~0);
  }
  // The operands are released after the arithmetic because bignum_of points into them.
  release_value(ctx, a);
  release_value(ctx, b);
  if (value_is_exception(r)) return -1;
  *out = r;
  return 0;
}

// Returns 1 or 0, or -1 after raising, and consumes both operands. Unlike arithmetic it converts
// them, so a BigDecimal can be compared with a number or a string. If the first conversion fails,
// b_value has not been handed over yet and needs its own release.
int bigdecimal_compare_op(JSContext* ctx, int op, script_value a_value, script_value b_value) {
  const script_value a = to_bigdecimal_value(ctx, a_value, true);
  if (value_is_exception(a)) {
    release_value(ctx, b_value);
    return -1;
  }
  const script_value b = to_bigdecimal_value(ctx, b_value, true);
  if (value_is_exception(b)) {
    release_value(ctx, a);
    return -1;
  }
  int result;
  switch (op) {
    case op_less:
    case op_greater: {
      // Greater is computed as less with the operands swapped. The value 2 from cmp means
      // unordered, so a comparison with NaN is false in both directions.
      const int c = op == op_less ? bignum::cmp(bignum_of(a), bignum_of(b)) : bignum::cmp(bignum_of(b), bignum_of(a));
      result = c != 2 && c < 0;
      break;
    }
    case op_less_equal:
    case op_greater_equal: {
      const int c = op == op_less_equal ? bignum::cmp(bignum_of(a), bignum_of(b))
                                        : bignum::cmp(bignum_of(b), bignum_of(a));
      result = c != 2 && c <= 0;
      break;
    }
    // Operators other than the four orderings are treated as equality. Unordered gives 2, not 0,
    // so NaN is equal to nothing.
    default:
      result = bignum::cmp(bignum_of(a), bignum_of(b)) == 0;
      break;
  }
  release_value(ctx, a);
  release_value(ctx, b);
  return result;
}

script_value bigdecimal_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int) {
  if (!value_is_undefined(new_target)) return raise_type_error(ctx, "not a constructor");
  if (argc == 0) return new_bigdecimal(ctx);
  // The arguments are borrowed while to_bigdecimal_value consumes its operand, hence the extra
  // reference.
  return to_bigdecimal_value(ctx, retain_value(argv[0]), false);
}

// Accepts a primitive or a wrapper object holding one, and returns a reference that the caller
// must release.
script_value this_bigdecimal(JSContext* ctx, script_value this_value) {
  if (value_is_bigdecimal(this_value)) return retain_value(this_value);
  if (value_is_object(this_value)) {
    JSObject* p = value_object(this_value);
    if (p->header.class_id == class_big_decimal && value_is_bigdecimal(p->u.object_data)) {
      return retain_value(p->u.object_data);
    }
  }
  return raise_type_error(ctx, "not a bigdecimal");
}

script_value bigdecimal_to_string_method(JSContext* ctx, script_value this_value, int, script_value*) {
  const script_value v = this_bigdecimal(ctx, this_value);
  if (value_is_exception(v)) return v;
  const script_value r = bigdecimal_to_string(ctx, v);
  release_value(ctx, v);
  return r;
}

script_value bigdecimal_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  return this_bigdecimal(ctx, this_value);
}

// A rounding mode by name; false after raising.
bool rounding_mode_by_name(JSContext* ctx, script_value v, uint32_t* mode) {
  size_t length;
  const char* text = value_to_cstring(ctx, &length, v);
  if (!text) return false;
  struct name_mode {
    const char* name;
    uint32_t mode;
  };
  static const name_mode names[] = {{"floor", bignum_rndd},    {"ceiling", bignum_rndu},  {"down", bignum_rndz},
                                    {"up", bignum_rnda},       {"half-even", bignum_rndn}, {"half-up", bignum_rndna}};
  bool found = false;
  // strcmp stops at the first NUL, so a string that continues after "down" and a NUL would match;
  // comparing the lengths first rules that out.
  if (std::strlen(text) == length) {
    for (const name_mode& n : names) {
      if (std::strcmp(text, n.name) == 0) {
        *mode = n.mode;
        found = true;
      }
    }
  }
  release_cstring(ctx, text);
  if (!found) raise_type_error(ctx, "invalid rounding mode");
  return found;
}

// The precision and flags of a rounding object; false after raising.
bool rounding_object(JSContext* ctx, script_value v, uint32_t* prec, uint32_t* flags) {
  if (!value_is_object(v)) {
    raise_type_error(ctx, "not an object");
    return false;
  }
  // The mode is mandatory, since undefined matches no name and raises. Property reads can run
  // getters, so scripts can observe the order: mode, significant digits, fraction digits.
  script_value mode_value = get_property_named(ctx, v, "roundingMode");
  if (value_is_exception(mode_value)) return false;
  uint32_t mode;
  const bool mode_ok = rounding_mode_by_name(ctx, mode_value, &mode);
  release_value(ctx, mode_value);
  if (!mode_ok) return false;
  script_value significant = get_property_named(ctx, v, "maximumSignificantDigits");
  if (value_is_exception(significant)) return false;
  bool have_significant = false;
  int64_t digits = 0;
  if (!value_is_undefined(significant)) {
    if (to_int64_sat_free(ctx, &digits, significant) < 0) return false;
    if (digits < 1 || digits > bignum_prec_max) {
      raise_type_error(ctx, "invalid precision");
      return false;
    }
    have_significant = true;
  }
  script_value fraction = get_property_named(ctx, v, "maximumFractionDigits");
  if (value_is_exception(fraction)) return false;
  *flags = bignum_flags_widest | mode;
  // Exactly one of the two limits must be given. Without a fraction limit, digits still holds the
  // significant count checked above.
  if (value_is_undefined(fraction)) {
    if (!have_significant) {
      raise_type_error(ctx, "precision must be present");
      return false;
    }
    *prec = uint32_t(digits);
    return true;
  }
  if (have_significant) {
    release_value(ctx, fraction);
    raise_type_error(ctx, "cannot provide both maximumSignificantDigits and maximumFractionDigits");
    return false;
  }
  // Zero is allowed here and rounds to an integer. The radix point flag makes prec count from the
  // point: with half-up, 123.456 becomes 123.46 for a fraction limit of 2, but 120 for a
  // significant limit of 2.
  if (to_int64_sat_free(ctx, &digits, fraction) < 0) return false;
  if (digits < 0 || digits > bignum_prec_max) {
    raise_type_error(ctx, "invalid precision");
    return false;
  }
  *prec = uint32_t(digits);
  *flags |= bignum_flag_radix_point;
  return true;
}

// These values are the magic numbers in the static function table; bigdecimal_static_op derives
// both the operand count and the operation from them.
enum decimal_static { d_add, d_sub, d_mul, d_div, d_mod, d_round, d_sqrt };

script_value bigdecimal_static_op(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
  const int operands = magic == d_round || magic == d_sqrt ? 1 : 2;
  script_value values[2] = {value_undefined, value_undefined};
  for (int i = 0; i < operands; ++i) {
    values[i] = to_numeric(ctx, arg(argc, argv, i));
    if (value_is_exception(values[i]) || !value_is_bigdecimal(values[i])) {
      const bool raised = value_is_exception(values[i]);
      // Releases the failing value too, because it may be a valid number of another type.
      for (int j = 0; j <= i; ++j) release_value(ctx, values[j]);
      return raised ? value_exception : raise_type_error(ctx, "bigdecimal expected");
    }
  }
  uint32_t prec = bignum_prec_inf, flags = exact_flags;
  script_value result = value_exception;
  // Presence is decided by argument count, so an explicit undefined in this place raises "not an
  // object" instead of selecting exact arithmetic.
  if (argc > operands && !rounding_object(ctx, argv[operands], &prec, &flags)) {
    // raised
  } else {
    result = new_bigdecimal(ctx);
    if (!value_is_exception(result)) {
      bignum* r = bignum_of(result);
      const bignum* a = bignum_of(values[0]);
      const bignum* b = operands == 2 ? bignum_of(values[1]) : nullptr;
      int status;
      switch (magic) {
        case d_add:
          status = bigdec::add(r, a, b, prec, flags);
          break;
        case d_sub:
          status = bigdec::sub(r, a, b, prec, flags);
          break;
        case d_mul:
          status = bigdec::mul(r, a, b, prec, flags);
          break;
        case d_div:
          status = bigdec::div(r, a, b, prec, flags);
          break;
        case d_mod:
          status = bigdec::rem(r, a, b, prec, flags, bignum_rndz);
          break;
        case d_round:
          // round works in place, so the operand is copied first.
          status = bignum::set(r, a);
          status |= bigdec::round(r, prec, flags);
          break;
        default:
          status = bigdec::sqrt(r, a, prec, flags);
          break;
      }
      // Inexact is not in this mask, because a quotient such as 1 / 3 rounded to five digits is a
      // proper result here.
      result = decimal_result(ctx, result, status,
                              bignum_invalid_op | bignum_divide_by_zero | bignum_overflow | bignum_memory_error);
    }
  }
  for (script_value& v : values) release_value(ctx, v);
  return result;
}

// toPrecision (0), toFixed (1), toExponential (2).
script_value bigdecimal_format_method(JSContext* ctx, script_value this_value, int argc, script_value* argv,
                                      int magic) {
  const script_value v = this_bigdecimal(ctx, this_value);
  if (value_is_exception(v)) return v;
  script_value result = value_exception;
  const script_value digits_arg = arg(argc, argv, 0);
  uint32_t mode = bignum_rndna;
  int64_t digits = 0;
  if (magic == 0 && value_is_undefined(digits_arg)) {
    result = bigdecimal_to_string(ctx, v);
  } else if (magic == 2 && value_is_undefined(digits_arg)) {
    if (value_is_undefined(arg(argc, argv, 1)) || rounding_mode_by_name(ctx, argv[1], &mode)) {
      result = decimal_text(ctx, v, 0, bignum_format_free_min | bignum_format_force_exp | mode);
    }
  } else if (to_int64_sat(ctx, &digits, digits_arg) >= 0 &&
             (value_is_undefined(arg(argc, argv, 1)) || rounding_mode_by_name(ctx, argv[1], &mode))) {
    const int64_t low = magic == 0 ? 1 : 0;
    if (digits < low || digits > bignum_prec_max) {
      result = raise_range_error(ctx, "invalid number of digits");
    } else if (magic == 0) {
      result = decimal_text(ctx, v, digits, bignum_format_fixed | mode);
    } else if (magic == 1) {
      result = decimal_text(ctx, v, digits, bignum_format_fraction | mode);
    } else {
      // The argument counts digits after the point while the fixed format counts significant
      // digits, so the leading digit adds one: toExponential(3) asks for 4.
      result = decimal_text(ctx, v, digits + 1, bignum_format_fixed | bignum_format_force_exp | mode);
    }
  }
  release_value(ctx, v);
  return result;
}

const function_list_entry bigdecimal_prototype_list[] = {
    list_entry_function("toString", bigdecimal_to_string_method, 0),
    list_entry_function("valueOf", bigdecimal_value_of, 0),
    list_entry_function_magic("toPrecision", bigdecimal_format_method, 1, 0),
    list_entry_function_magic("toFixed", bigdecimal_format_method, 1, 1),
    list_entry_function_magic("toExponential", bigdecimal_format_method, 1, 2),
};

// The first number is the function's length and the second its magic. The optional rounding object
// is not counted in the length.
const function_list_entry bigdecimal_static_list[] = {
    list_entry_function_magic("add", bigdecimal_static_op, 2, d_add),
    list_entry_function_magic("sub", bigdecimal_static_op, 2, d_sub),
    list_entry_function_magic("mul", bigdecimal_static_op, 2, d_mul),
    list_entry_function_magic("div", bigdecimal_static_op, 2, d_div),
    list_entry_function_magic("mod", bigdecimal_static_op, 2, d_mod),
    list_entry_function_magic("round", bigdecimal_static_op, 1, d_round),
    list_entry_function_magic("sqrt", bigdecimal_static_op, 1, d_sqrt),
};

}  // namespace

// The hooks are stored on the runtime, while the prototype and the global are created for this
// context. Returns -1 if creating the prototype or the constructor fails.
int init_bigdecimal(JSContext* ctx) {
  numeric_operations& ops = ctx->rt->big_decimal_operations;
  ops.to_string = bigdecimal_to_string;
  ops.from_string = bigdecimal_from_digits;
  ops.unary_arithmetic = bigdecimal_unary_op;
  ops.binary_arithmetic = bigdecimal_binary_op;
  ops.compare = bigdecimal_compare_op;
  const script_value proto = create_object_of_class(ctx, class_object);
  if (value_is_exception(proto)) return -1;
  set_class_prototype(ctx, class_big_decimal, proto);
  define_function_list(ctx, proto, bigdecimal_prototype_list, int(std::size(bigdecimal_prototype_list)));
  const script_value c = create_global_constructor(ctx, "BigDecimal", bigdecimal_constructor, 1, proto);
  if (value_is_exception(c)) return -1;
  define_function_list(ctx, c, bigdecimal_static_list, int(std::size(bigdecimal_static_list)));
  release_value(ctx, c);
  return 0;
}

}  // namespace vjs
