/*
 * Implements arithmetic, conversion, formatting and script objects for binary floating-point
 * numbers of adjustable precision. Engine operators enter through hooks that init_bigfloat
 * installs on the runtime, scripts through the BigFloat and BigFloatEnv globals it creates.
 * Operations take precision, flags and a status pointer from an environment, either the context's
 * or that of a BigFloatEnv argument, and compute on bignum views of their operands. Most add the
 * resulting status bits to that environment instead of raising; running out of memory does raise.
 * The context's environment can be replaced for the length of one call through setPrec.
 */
#include "jsengine/bignum/bigfloat.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "jsengine/runtime/allocator.h"
#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/call.h"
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

int bignum_compare_op(JSContext* ctx, int op, script_value a, script_value b);

// Releases the record that bigfloat_env_constructor allocated with rt_alloc and attached to the
// object, so it has to use the same runtime allocator.
void free_bigfloat_env(JSRuntime* rt, script_value object) {
  rt_free(rt, get_opaque(object, class_big_float_env));
}

namespace {

// The environment an operation uses: an object's record or the context's.
struct environment {
  // Precision and flags are copies, so a script that changes the environment while an operand is
  // being converted does not affect the running operation. The status is a pointer, because result
  // bits must reach the live record.
  uint32_t precision;
  uint32_t flags;
  uint32_t* status;
};

environment current_environment(JSContext* ctx) {
  return {uint32_t(ctx->bigfloat_environment.precision), ctx->bigfloat_environment.flags,
          &ctx->bigfloat_environment.status};
}

// The environment argument: undefined gives the current one; anything but a
// BigFloatEnv raises. False after raising.
bool environment_argument(JSContext* ctx, script_value v, environment* out) {
  if (value_is_undefined(v)) {
    *out = current_environment(ctx);
    return true;
  }
  auto* env = static_cast<bigfloat_env*>(get_opaque_checked(ctx, v, class_big_float_env));
  if (!env) return false;
  *out = {env->precision, env->flags, &env->status};
  return true;
}

// Common end of an operation: on memory failure it consumes r and raises, otherwise it returns r.
// Status bits are or-ed in, so they pile up over successive operations until a script clears them.
script_value new_bigfloat_result(JSContext* ctx, int status, script_value r, environment env) {
  if (status & bignum_memory_error) {
    release_value(ctx, r);
    return raise_out_of_memory(ctx);
  }
  *env.status |= uint32_t(status);
  return r;
}

// Text of a BigFloat in free-minimal form at the precision that identifies it.
script_value bigfloat_to_string_ex(JSContext* ctx, script_value v, int radix, int64_t digits, uint32_t flags) {
  const bignum* n = bignum_of(v);
  int64_t prec = digits;
  // The two free formats take their precision from the number and the environment and ignore the
  // digits argument; the other formats use digits as given.
  if ((flags & bignum_format_mask) == bignum_format_free_min || (flags & bignum_format_mask) == bignum_format_free) {
    int64_t bits = 2;
    // Counts the significant bits: total limb bits less the trailing zeros of the lowest limb. The
    // value 1, held as the single limb 0x80000000, gives 32 - 31 = 1. Zero, infinity and NaN have
    // no limbs to inspect and keep the 2.
    if (n->length) bits = int64_t(n->length) * 32 - std::countr_zero(n->limbs[0]);
    // A number with more bits than the current precision is printed with its own bit count.
    // Otherwise a value computed under a larger precision would lose digits in its text.
    prec = std::max<int64_t>(ctx->bigfloat_environment.precision, bits);
  }
  size_t length = 0;
  char* text = bignum::format(n, radix, prec, flags | bignum_format_script, false, &length);
  if (!text) return raise_out_of_memory(ctx);
  const script_value s = string_from_latin1(ctx, text, length);
  // The buffer has to be returned to the bignum context of the number, after the string has been
  // made from it.
  bignum::free_text(n->context, text);
  return s;
}

script_value bigfloat_to_string(JSContext* ctx, script_value v) {
  return bigfloat_to_string_ex(ctx, v, 10, 0, bignum_format_free_min);
}

// The from-digits hook. With `exponent_out` (script literals) a decimal text
// gives its integer digits exactly and the power of ten apart, so that the
// literal is scaled at run time in the environment then current.
script_value bigfloat_from_digits(JSContext* ctx, const char* text, int radix, int, void* exponent_out) {
  const script_value r = new_bigfloat(ctx);
  if (value_is_exception(r)) return r;
  const environment env = current_environment(ctx);
  // "Infinity" reaches here as a word; digits never spell one in radix 10 or below.
  const uint32_t words = radix <= 10 ? 0 : bignum_parse_no_words;
  int status;
  // The comparison steps over a leading minus, so "-Infinity" is recognised as well. Such a word
  // has no digits to split from a power of ten and takes the ordinary parse below.
  if (exponent_out && radix == 10 && std::strcmp(text + (*text == '-'), "Infinity") != 0) {
    // For 1.25 the number becomes 125 and the exponent slot receives -2. Infinite precision keeps
    // the digits exact, so the one rounding happens later, when the two are multiplied.
    status = bignum::parse(bignum_of(r), static_cast<int64_t*>(exponent_out), text, nullptr, radix,
                           bignum_prec_inf, bignum_flags_widest | bignum_parse_no_hex | bignum_parse_int_exponent,
                           false);
  } else {
    // Without an exponent slot the text is rounded at once to the precision in force now.
    status = bignum::parse(bignum_of(r), nullptr, text, nullptr, radix, env.precision,
                           env.flags | bignum_parse_no_hex | words, false);
  }
  return new_bigfloat_result(ctx, status, r, env);
}

// v x 10^e rounded once to the double format (no double rounding through
// the environment's precision). Consumes v.
script_value bigfloat_mul_pow10_to_float64(JSContext* ctx, script_value v, int64_t e) {
  bignum temporary;
  bignum* a = to_bignum_view(ctx, &temporary, v);
  double d;
  {
    bignum_temp scaled(ctx->big_number_context);
    // The scaling itself rounds to the 53 bits of a double with the double's flags, so get_float64
    // has nothing left to round. Rounding to another precision first could change the last bit.
    const int status = bignum::mul_pow_radix(scaled, a, 10, e, 53, bignum_flags_double);
    (void)bignum::get_float64(&d, scaled);
    release_bignum_view(ctx, a, &temporary);
    release_value(ctx, v);
    // Memory failure is the only status that matters here; inexactness is normal for a double and
    // is not recorded in the environment.
    if (status & bignum_memory_error) return raise_bignum_status(ctx, bignum_memory_error);
  }
  return value_from_float64(d);
}

// The arith.mul-pow10 instruction: left x 10^right in the current environment.
int bigfloat_mul_pow10(JSContext* ctx, script_value* sp) {
  const script_value left = sp[-2], right = sp[-1];
  // The operands are moved out of the stack slots before anything can fail. The slots then hold
  // undefined, so later cleanup of the stack cannot release the same values again.
  sp[-2] = sp[-1] = value_undefined;
  int64_t e = 0;
  // The exponent may be a BigInt or another value convertible to an integer. Both converters
  // consume right, so on failure left is the one reference still to release.
  if ((value_is_bigint(right) ? to_bigint64_free(ctx, &e, right) : to_int64_free(ctx, &e, right)) < 0) {
    release_value(ctx, left);
    return -1;
  }
  bignum temporary;
  bignum* a = to_bignum_view(ctx, &temporary, left);
  release_value(ctx, left);
  const environment env = current_environment(ctx);
  script_value r = new_bigfloat(ctx);
  if (!value_is_exception(r)) {
    const int status = bignum::mul_pow_radix(bignum_of(r), a, 10, e, env.precision, env.flags);
    r = new_bigfloat_result(ctx, status, r, env);
  }
  release_bignum_view(ctx, a, &temporary);
  if (value_is_exception(r)) return -1;
  // The result takes the lower slot, and the upper one keeps the undefined stored at the start.
  sp[-2] = r;
  return 0;
}

// Operator hook: consumes v, writes *out only on success, and returns 0, or -1 after raising.
// Unary plus raises a TypeError unless math mode is on.
int bigfloat_unary_op(JSContext* ctx, script_value* out, int op, script_value v) {
  if (op == op_unary_plus && !is_math_mode(ctx)) {
    release_value(ctx, v);
    raise_type_error(ctx, "bigfloat argument with unary +");
    return -1;
  }
  bignum temporary;
  bignum* a = to_bignum_view(ctx, &temporary, v);
  release_value(ctx, v);
  const environment env = current_environment(ctx);
  script_value r = new_bigfloat(ctx);
  if (!value_is_exception(r)) {
    int status = 0;
    bignum* n = bignum_of(r);
    switch (op) {
      case op_negate:
        // Negation copies without rounding, so a number wider than the current precision keeps its
        // bits, while increment and decrement round to the environment. The sign of a NaN is left
        // alone.
        status = bignum::set(n, a);
        if (!n->is_nan()) n->sign ^= 1;
        break;
      case op_increment:
        status = bignum::add_i64(n, a, 1, env.precision, env.flags);
        break;
      case op_decrement:
        status = bignum::add_i64(n, a, -1, env.precision, env.flags);
        break;
      default:
        status = bignum::set(n, a);
        break;
    }
    r = new_bigfloat_result(ctx, status, r, env);
  }
  // The view is released on the failure path too, which is why the exception test comes after it.
  release_bignum_view(ctx, a, &temporary);
  if (value_is_exception(r)) return -1;
  *out = r;
  return 0;
}

// Returns the status for the caller to record. An operator without a case gives NaN and the
// invalid-operation bit, which for BigFloat does not raise.
int bigfloat_binary(bignum* r, int op, const bignum* a, const bignum* b, environment env) {
  switch (op) {
    case op_add:
      return bignum::add(r, a, b, env.precision, env.flags);
    case op_subtract:
      return bignum::sub(r, a, b, env.precision, env.flags);
    case op_multiply:
      return bignum::mul(r, a, b, env.precision, env.flags);
    case op_divide:
      return bignum::div(r, a, b, env.precision, env.flags);
    case op_remainder:
      return bignum::rem(r, a, b, env.precision, env.flags, bignum_rndz);
    case op_math_remainder:
      return bignum::rem(r, a, b, env.precision, env.flags, 6);
    case op_power:
      // The operator and BigFloat.pow both add this flag, so the two forms follow the same rules.
      return bignum::pow(r, a, b, env.precision, env.flags | bignum_flag_script_pow);
    default:
      bignum::set_nan(r);
      return bignum_invalid_op;
  }
}

// Consumes both operands and converts them through views, so other numeric types can be mixed with
// a BigFloat. Division by zero, for one, does not raise: its status is added to the context's
// environment.
int bigfloat_binary_op(JSContext* ctx, int op, script_value* out, script_value a_value, script_value b_value) {
  bignum ta, tb;
  bignum* a = to_bignum_view(ctx, &ta, a_value);
  bignum* b = to_bignum_view(ctx, &tb, b_value);
  release_value(ctx, a_value);
  release_value(ctx, b_value);
  const environment env = current_environment(ctx);
  script_value r = new_bigfloat(ctx);
  if (!value_is_exception(r)) r = new_bigfloat_result(ctx, bigfloat_binary(bignum_of(r), op, a, b, env), r, env);
  release_bignum_view(ctx, a, &ta);
  release_bignum_view(ctx, b, &tb);
  if (value_is_exception(r)) return -1;
  *out = r;
  return 0;
}

// BigFloat(value).
script_value bigfloat_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int) {
  if (!value_is_undefined(new_target)) return raise_type_error(ctx, "not a constructor");
  if (argc == 0) return new_bigfloat(ctx);
  script_value v = retain_value(argv[0]);
  // Owns one reference to v throughout. BigDecimals turn into strings and objects into primitives,
  // then the loop looks at the new tag; this ends because neither conversion leads back to an
  // object.
  for (;;) {
    switch (value_tag(v)) {
      case tag_big_float:
        return v;
      case tag_int:
      case tag_float64:
      case tag_big_int: {
        bignum temporary;
        bignum* n = to_bignum_view(ctx, &temporary, v);
        release_value(ctx, v);
        script_value r = new_bigfloat(ctx);
        // The copy takes no precision, so numbers are converted exactly: BigFloat(0.1) holds the
        // value of the double, whereas BigFloat("0.1") is rounded from the decimal text to the
        // current precision.
        if (!value_is_exception(r) && bignum::set(bignum_of(r), n)) {
          release_value(ctx, r);
          r = raise_out_of_memory(ctx);
        }
        release_bignum_view(ctx, n, &temporary);
        return r;
      }
      case tag_string: {
        size_t length;
        const char* text = value_to_cstring(ctx, &length, v);
        release_value(ctx, v);
        if (!text) return value_exception;
        const char* p = text + skip_spaces(text);
        script_value r = new_bigfloat(ctx);
        // An empty or blank string skips the parser and leaves the new number as created.
        if (!value_is_exception(r) && *p) {
          const environment env = current_environment(ctx);
          const char* end = p;
          const int status = bignum::parse(bignum_of(r), nullptr, p, &end, 0, env.precision,
                                           env.flags | bignum_parse_bin_oct, false);
          end += skip_spaces(end);
          if (status & bignum_memory_error) {
            release_value(ctx, r);
            r = raise_out_of_memory(ctx);
          } else if (size_t(end - text) != length) {
            release_value(ctx, r);
            r = raise_syntax_error(ctx, "invalid bigfloat literal");
          }
        }
        release_cstring(ctx, text);
        return r;
      }
      case tag_big_decimal:
        v = to_string_free(ctx, v);
        if (value_is_exception(v)) return v;
        continue;
      case tag_object:
        v = to_primitive_free(ctx, v, hint_number);
        if (value_is_exception(v)) return v;
        continue;
      // Booleans, null and undefined end here as a TypeError; BigDecimal, by contrast, accepts
      // booleans.
      default:
        release_value(ctx, v);
        return raise_type_error(ctx, "cannot convert to bigfloat");
    }
  }
}

// Accepts a primitive or a wrapper object holding one. The returned reference is the caller's to
// release, which the methods below do after formatting.
script_value this_bigfloat(JSContext* ctx, script_value this_value) {
  if (value_is_bigfloat(this_value)) return retain_value(this_value);
  if (value_is_object(this_value)) {
    JSObject* p = value_object(this_value);
    if (p->header.class_id == class_big_float && value_is_bigfloat(p->u.object_data)) {
      return retain_value(p->u.object_data);
    }
  }
  return raise_type_error(ctx, "not a bigfloat");
}

// Undefined selects radix 10. On failure an exception is raised and *radix still holds 10.
bool read_radix(JSContext* ctx, script_value v, int* radix) {
  *radix = 10;
  if (value_is_undefined(v)) return true;
  int32_t r;
  if (to_int32_sat(ctx, &r, v) < 0) return false;
  if (r < 2 || r > 36) {
    raise_range_error(ctx, "radix must be between 2 and 36");
    return false;
  }
  *radix = r;
  return true;
}

// Stores the fallback first, so undefined selects it: the formatting methods pass bignum_rndna,
// the rndMode setter bignum_rndn. Modes are the integers 0 to 6, which scripts get from the
// constants on BigFloatEnv.
bool read_rounding_mode(JSContext* ctx, script_value v, uint32_t* mode, uint32_t fallback) {
  *mode = fallback;
  if (value_is_undefined(v)) return true;
  int32_t m;
  if (to_int32_sat(ctx, &m, v) < 0) return false;
  if (m < 0 || m > 6) {
    raise_range_error(ctx, "invalid rounding mode");
    return false;
  }
  *mode = uint32_t(m);
  return true;
}

script_value arg(int argc, script_value* argv, int i) { return i < argc ? argv[i] : value_undefined; }

script_value bigfloat_to_string_method(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  const script_value v = this_bigfloat(ctx, this_value);
  if (value_is_exception(v)) return v;
  int radix;
  script_value r = value_exception;
  // read_radix has already raised when it fails, so r stays value_exception and v is still
  // released.
  if (read_radix(ctx, arg(argc, argv, 0), &radix)) r = bigfloat_to_string_ex(ctx, v, radix, 0, bignum_format_free_min);
  release_value(ctx, v);
  return r;
}

script_value bigfloat_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  return this_bigfloat(ctx, this_value);
}

// toPrecision (magic 0), toFixed (1), toExponential (2).
script_value bigfloat_format_method(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const script_value v = this_bigfloat(ctx, this_value);
  if (value_is_exception(v)) return v;
  script_value result = value_exception;
  int64_t digits = 0;
  uint32_t mode;
  int radix;
  const bool finite = bignum_of(v)->is_finite();
  const script_value digits_arg = arg(argc, argv, 0);
  const bool free_exponent = magic == 2 && value_is_undefined(digits_arg);
  // Infinity and NaN have no digits to lay out, so toPrecision and toExponential return their
  // plain text without looking at the arguments. toFixed still converts and checks its arguments
  // for them.
  if ((!finite && magic != 1) || (magic == 0 && value_is_undefined(digits_arg))) {
    result = to_string(ctx, v);
  } else if ((free_exponent || to_int64_sat(ctx, &digits, digits_arg) >= 0) &&
             read_rounding_mode(ctx, arg(argc, argv, 1), &mode, bignum_rndna) &&
             read_radix(ctx, arg(argc, argv, 2), &radix)) {
    // toPrecision needs at least one digit; the other two accept 0 digits after the point.
    const int64_t low = magic == 0 ? 1 : 0;
    if (free_exponent) {
      result = bigfloat_to_string_ex(ctx, v, radix, 0, bignum_format_free_min | bignum_format_force_exp | mode);
    } else if (digits < low || digits > bignum_prec_max) {
      result = raise_range_error(ctx, "invalid number of digits");
    } else if (magic == 0) {
      result = bigfloat_to_string_ex(ctx, v, radix, digits, bignum_format_fixed | mode);
    } else if (magic == 1) {
      result = bigfloat_to_string_ex(ctx, v, radix, digits, bignum_format_fraction | mode);
    } else {
      // The argument counts digits after the point, the fixed format counts significant digits:
      // toExponential(3) asks for 4.
      result = bigfloat_to_string_ex(ctx, v, radix, digits + 1, bignum_format_fixed | bignum_format_force_exp | mode);
    }
  }
  release_value(ctx, v);
  return result;
}

// PI (0), LN2 (1), MIN_VALUE (2), MAX_VALUE (3), EPSILON (4) of the current environment.
script_value bigfloat_constant(JSContext* ctx, script_value, int magic) {
  const environment env = current_environment(ctx);
  const script_value r = new_bigfloat(ctx);
  if (value_is_exception(r)) return r;
  bignum* n = bignum_of(r);
  int status = 0;
  // Upper limit of the exponent field. With 11 exponent bits, as in a double, e_max is 2^10 =
  // 1024.
  const int64_t e_max = int64_t(1) << (bignum_exp_bits(env.flags) - 1);
  switch (magic) {
    case 0:
      status = bignum::const_pi(n, env.precision, env.flags);
      break;
    case 1:
      status = bignum::const_log2(n, env.precision, env.flags);
      break;
    case 2: {
      status = bignum::set_u64(n, 1);
      // Smallest positive power of two. For double parameters, precision 53 and e_max 1024, this
      // gives 3 - 1024 - 53 = -1074 with subnormals and 2 - 1024 = -1022 without.
      const int64_t e = (env.flags & bignum_flag_subnormal) ? 3 - e_max - env.precision : 2 - e_max;
      // A number is a fraction from 0.5 up to 1 times 2^exponent, so the value 2^e is stored with
      // exponent e + 1.
      n->exponent = int32_t(e + 1);  // 2^e
      break;
    }
    case 3: {
      // (2^P - 1) x 2^(e_max - P): P ones with exponent e_max.
      status = bignum::set_overflow(n, 0, env.precision, (env.flags & ~bignum_rounding_mask) | bignum_rndz);
      // Keeps the memory bit alone, because the overflow is provoked on purpose.
      status &= bignum_memory_error;
      break;
    }
    default:
      status = bignum::set_u64(n, 1);
      // Gives 2^(1 - P), the gap between 1 and the next number at precision P. For P = 53 the
      // exponent is -51 and the value 2^-52.
      n->exponent = int32_t(2 - int64_t(env.precision));
      break;
  }
  if (status & bignum_memory_error) {
    release_value(ctx, r);
    return raise_out_of_memory(ctx);
  }
  return r;
}

script_value bigfloat_parse_float(JSContext* ctx, script_value, int argc, script_value* argv) {
  size_t length;
  const char* text = value_to_cstring(ctx, &length, arg(argc, argv, 0));
  if (!text) return value_exception;
  script_value result = value_exception;
  int32_t radix = 0;
  environment env;
  // A radix left out converts to 0 and is passed to the parser as 0, which is why 0 escapes the
  // range check while 1 and negative numbers raise.
  if (to_int32_sat(ctx, &radix, arg(argc, argv, 1)) >= 0) {
    if (radix != 0 && (radix < 2 || radix > 36)) {
      raise_range_error(ctx, "radix must be between 2 and 36");
    } else if (environment_argument(ctx, arg(argc, argv, 2), &env)) {
      result = new_bigfloat(ctx);
      if (!value_is_exception(result)) {
        // No end pointer is requested and the used length is not compared, so text after the
        // number raises no error here. The status is checked for memory failure and then dropped,
        // leaving the environment's bits as they were.
        const int status = bignum::parse(bignum_of(result), nullptr, text, nullptr, radix, env.precision, env.flags,
                                         false);
        if (status & bignum_memory_error) {
          release_value(ctx, result);
          result = raise_out_of_memory(ctx);
        }
      }
    }
  }
  release_cstring(ctx, text);
  return result;
}

// isFinite (0) and isNaN (1).
script_value bigfloat_is(JSContext*, script_value, int argc, script_value* argv, int magic) {
  const script_value v = arg(argc, argv, 0);
  if (!value_is_bigfloat(v)) return value_false;
  const bignum* n = bignum_of(v);
  return value_from_bool(magic ? n->is_nan() : n->is_finite());
}

// These values are the magic numbers in bigfloat_static_list, and bigfloat_unary_static switches
// on them. A new one needs a case ahead of the default, which computes the sign.
enum unary_static { u_abs, u_fpround, u_floor, u_ceil, u_round, u_trunc, u_sqrt, u_acos, u_asin, u_atan, u_cos,
                    u_exp, u_log, u_sin, u_tan, u_sign };

script_value bigfloat_unary_static(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
  environment env;
  // The environment is checked before the operand is converted, so a wrong environment raises
  // before any script code of the operand runs.
  if (!environment_argument(ctx, arg(argc, argv, 1), &env)) return value_exception;
  const script_value x = to_numeric(ctx, arg(argc, argv, 0));
  if (value_is_exception(x)) return x;
  bignum temporary;
  bignum* a = to_bignum_view(ctx, &temporary, x);
  release_value(ctx, x);
  script_value r = new_bigfloat(ctx);
  if (!value_is_exception(r)) {
    bignum* n = bignum_of(r);
    int status = 0;
    // With the radix point flag the precision counts digits after the point, and 0 of them leaves
    // an integer. The widest flags keep the environment's precision and exponent range from
    // touching a large integer.
    const uint32_t integer_flags = bignum_flags_widest | bignum_flag_radix_point;
    // Copies and then rounds in place. The helper writes the shared status, which the code after
    // the switch passes on to the environment.
    auto integer_round = [&](uint32_t mode) {
      status = bignum::set(n, a);
      status |= bignum::round(n, 0, integer_flags | mode);
    };
    switch (magic) {
      case u_abs:
        status = bignum::set(n, a);
        if (!n->is_nan()) n->sign = 0;
        status &= bignum_memory_error;
        break;
      case u_fpround:
        status = bignum::set(n, a);
        status |= bignum::round(n, env.precision, env.flags);
        break;
      case u_floor:
        integer_round(bignum_rndd);
        break;
      case u_ceil:
        integer_round(bignum_rndu);
        break;
      case u_round:
        // Rounds to nearest with ties away from zero, so -2.5 gives -3.
        integer_round(bignum_rndna);
        break;
      case u_trunc:
        integer_round(bignum_rndz);
        break;
      case u_sqrt:
        status = bignum::sqrt(n, a, env.precision, env.flags);
        break;
      case u_acos:
        status = bignum::acos(n, a, env.precision, env.flags);
        break;
      case u_asin:
        status = bignum::asin(n, a, env.precision, env.flags);
        break;
      case u_atan:
        status = bignum::atan(n, a, env.precision, env.flags);
        break;
      case u_cos:
        status = bignum::cos(n, a, env.precision, env.flags);
        break;
      case u_exp:
        status = bignum::exp(n, a, env.precision, env.flags);
        break;
      case u_log:
        status = bignum::log(n, a, env.precision, env.flags);
        break;
      case u_sin:
        status = bignum::sin(n, a, env.precision, env.flags);
        break;
      case u_tan:
        status = bignum::tan(n, a, env.precision, env.flags);
        break;
      default:  // sign
        // NaN and zero are their own sign and are copied, so a negative zero stays negative.
        if (a->is_nan() || a->is_zero()) {
          status = bignum::set(n, a) & bignum_memory_error;
        } else {
          status = bignum::set_i64(n, a->sign ? -1 : 1);
        }
        break;
    }
    // abs and sign are exact and bypass the environment, so a non-zero status can mean nothing but
    // memory failure here.
    if (magic == u_abs || magic == u_sign) {
      if (status) {
        release_value(ctx, r);
        r = raise_out_of_memory(ctx);
      }
    } else {
      r = new_bigfloat_result(ctx, status, r, env);
    }
  }
  release_bignum_view(ctx, a, &temporary);
  return r;
}

// atan2 (0), pow (1), fmod (2), remainder (3), add (4), sub (5), mul (6), div (7).
script_value bigfloat_binary_static(JSContext* ctx, script_value, int argc, script_value* argv, int magic) {
  // Like the unary functions it fixes the environment first, then converts x and y from left to
  // right. If y fails, x is already owned and has to be released.
  environment env;
  if (!environment_argument(ctx, arg(argc, argv, 2), &env)) return value_exception;
  const script_value x = to_numeric(ctx, arg(argc, argv, 0));
  if (value_is_exception(x)) return x;
  const script_value y = to_numeric(ctx, arg(argc, argv, 1));
  if (value_is_exception(y)) {
    release_value(ctx, x);
    return y;
  }
  bignum ta, tb;
  bignum* a = to_bignum_view(ctx, &ta, x);
  bignum* b = to_bignum_view(ctx, &tb, y);
  release_value(ctx, x);
  release_value(ctx, y);
  script_value r = new_bigfloat(ctx);
  if (!value_is_exception(r)) {
    bignum* n = bignum_of(r);
    int status;
    switch (magic) {
      case 0:
        status = bignum::atan2(n, a, b, env.precision, env.flags);
        break;
      case 1:
        status = bignum::pow(n, a, b, env.precision, env.flags | bignum_flag_script_pow);
        break;
      case 2:
        // fmod and remainder differ in how the quotient is rounded. For 5 and 3, truncation gives
        // quotient 1 and result 2; rounding to nearest gives quotient 2 and result -1.
        status = bignum::rem(n, a, b, env.precision, env.flags, bignum_rndz);
        break;
      case 3:
        status = bignum::rem(n, a, b, env.precision, env.flags, bignum_rndn);
        break;
      case 4:
        status = bignum::add(n, a, b, env.precision, env.flags);
        break;
      case 5:
        status = bignum::sub(n, a, b, env.precision, env.flags);
        break;
      case 6:
        status = bignum::mul(n, a, b, env.precision, env.flags);
        break;
      default:
        status = bignum::div(n, a, b, env.precision, env.flags);
        break;
    }
    r = new_bigfloat_result(ctx, status, r, env);
  }
  release_bignum_view(ctx, a, &ta);
  release_bignum_view(ctx, b, &tb);
  return r;
}

// BigFloatEnv(prec, rndMode).
script_value bigfloat_env_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int) {
  // Without a precision the new record copies the context's precision and flags, and a rounding
  // mode passed as second argument is ignored.
  uint32_t precision = uint32_t(ctx->bigfloat_environment.precision);
  uint32_t flags = ctx->bigfloat_environment.flags;
  if (!value_is_undefined(arg(argc, argv, 0))) {
    int64_t p;
    if (to_int64_sat(ctx, &p, argv[0]) < 0) return value_exception;
    if (p < 2 || p > bignum_prec_max) return raise_range_error(ctx, "invalid precision");
    precision = uint32_t(p);
    uint32_t mode = bignum_rndn;
    if (!value_is_undefined(arg(argc, argv, 1))) {
      int32_t m;
      if (to_int32_sat(ctx, &m, argv[1]) < 0) return value_exception;
      if (m < 0 || m > 6) return raise_range_error(ctx, "invalid rounding mode");
      mode = uint32_t(m);
    }
    // A given precision starts from fresh flags: the chosen mode or bignum_rndn, 29 exponent bits
    // and no subnormals. Nothing is inherited from the context in this case.
    flags = mode | bignum_exp_bits_flag(29);
  }
  // With a new target the prototype comes from that constructor, which lets subclasses work. A
  // prototype property that is not an object leads to an object with a null prototype.
  const script_value proto = value_is_object(new_target) ? get_property(ctx, new_target, atom_prototype)
                                                         : get_class_prototype(ctx, class_big_float_env);
  if (value_is_exception(proto)) return proto;
  const script_value object = create_object_with_proto(ctx, value_is_object(proto) ? proto : value_null,
                                                       class_big_float_env);
  release_value(ctx, proto);
  if (value_is_exception(object)) return object;
  auto* env = static_cast<bigfloat_env*>(rt_alloc(ctx->rt, sizeof(bigfloat_env)));
  if (!env) {
    // The object exists but has no record yet, so releasing the object is the whole cleanup.
    release_value(ctx, object);
    return raise_out_of_memory(ctx);
  }
  *env = {precision, flags, 0};
  // From here on the object owns the record, and free_bigfloat_env gives it back.
  set_opaque(object, env);
  return object;
}

// From e_status_first on, the magic number encodes a status bit: e_status_first + n stands for bit
// n. It has to stay last, because the property table adds 0 to 4 to it.
enum env_property { e_prec, e_exp_bits, e_rnd_mode, e_subnormal, e_status_first };

script_value bigfloat_env_get(JSContext* ctx, script_value this_value, int magic) {
  auto* env = static_cast<bigfloat_env*>(get_opaque_checked(ctx, this_value, class_big_float_env));
  if (!env) return value_exception;
  switch (magic) {
    case e_prec:
      return value_from_int64(env->precision);
    case e_exp_bits:
      return value_from_int32(bignum_exp_bits(env->flags));
    case e_rnd_mode:
      return value_from_int32(int32_t(env->flags & bignum_rounding_mask));
    case e_subnormal:
      return value_from_bool(env->flags & bignum_flag_subnormal);
    default:
      // For overflow the magic is e_status_first + 2, so the mask is 1 << 2 = 4.
      return value_from_bool(env->status & (1u << (magic - e_status_first)));
  }
}

// Each case converts and checks the value before it writes, so a failed assignment leaves the
// record as it was. Numbers computed earlier are not rounded again when a setting changes.
script_value bigfloat_env_set(JSContext* ctx, script_value this_value, script_value value, int magic) {
  auto* env = static_cast<bigfloat_env*>(get_opaque_checked(ctx, this_value, class_big_float_env));
  if (!env) return value_exception;
  switch (magic) {
    case e_prec: {
      int64_t p;
      if (to_int64_sat(ctx, &p, value) < 0) return value_exception;
      if (p < 2 || p > bignum_prec_max) return raise_range_error(ctx, "invalid precision");
      env->precision = uint32_t(p);
      break;
    }
    case e_exp_bits: {
      int32_t bits;
      if (to_int32_sat(ctx, &bits, value) < 0) return value_exception;
      if (bits < bignum_exp_bits_min || bits > 29) return raise_range_error(ctx, "invalid number of exponent bits");
      // The exponent width is a six-bit field starting at bit 5. It is cleared before the new
      // width is or-ed in; otherwise bits of the old width would remain. Rounding mode and
      // subnormal flag survive.
      env->flags = (env->flags & ~(0x3Fu << 5)) | bignum_exp_bits_flag(bits);
      break;
    }
    case e_rnd_mode: {
      uint32_t mode;
      if (!read_rounding_mode(ctx, value, &mode, bignum_rndn)) return value_exception;
      env->flags = (env->flags & ~bignum_rounding_mask) | mode;
      break;
    }
    case e_subnormal: {
      const int truth = to_boolean(ctx, value);
      if (truth < 0) return value_exception;
      env->flags = truth ? env->flags | bignum_flag_subnormal : env->flags & ~bignum_flag_subnormal;
      break;
    }
    default: {
      const int truth = to_boolean(ctx, value);
      if (truth < 0) return value_exception;
      const uint32_t bit = 1u << (magic - e_status_first);
      // A script can set a status bit as well as clear it; operations themselves only add bits.
      env->status = truth ? env->status | bit : env->status & ~bit;
      break;
    }
  }
  return value_undefined;
}

script_value bigfloat_env_clear_status(JSContext* ctx, script_value this_value, int, script_value*) {
  auto* env = static_cast<bigfloat_env*>(get_opaque_checked(ctx, this_value, class_big_float_env));
  if (!env) return value_exception;
  env->status = 0;
  return value_undefined;
}

// Static prec (0) and expBits (1) of the current environment.
script_value bigfloat_env_static_get(JSContext* ctx, script_value, int magic) {
  if (magic == 0) return value_from_int64(ctx->bigfloat_environment.precision);
  return value_from_int32(bignum_exp_bits(ctx->bigfloat_environment.flags));
}

// Calls func without arguments under a changed context environment and returns its result. The
// limits are checked before anything is changed, so an error there needs no restoring.
script_value bigfloat_env_set_prec(JSContext* ctx, script_value, int argc, script_value* argv) {
  const script_value func = arg(argc, argv, 0);
  int64_t p;
  if (to_int64_sat(ctx, &p, arg(argc, argv, 1)) < 0) return value_exception;
  if (p < 2 || p > bignum_prec_max) return raise_range_error(ctx, "invalid precision");
  int32_t bits = 29;
  if (!value_is_undefined(arg(argc, argv, 2))) {
    if (to_int32_sat(ctx, &bits, argv[2]) < 0) return value_exception;
    if (bits < bignum_exp_bits_min || bits > 29) return raise_range_error(ctx, "invalid number of exponent bits");
  }
  // Saved in locals, so nested calls unwind properly: an inner setPrec puts back the outer one's
  // values, and the outer one then restores the original.
  const int64_t saved_precision = ctx->bigfloat_environment.precision;
  const uint32_t saved_flags = ctx->bigfloat_environment.flags;
  ctx->bigfloat_environment.precision = p;
  // Rounding to nearest and subnormals are forced here, whatever the context used before. The
  // exponent width is 29 bits unless the third argument says otherwise.
  ctx->bigfloat_environment.flags = bignum_exp_bits_flag(bits) | bignum_flag_subnormal | bignum_rndn;
  const script_value r = call_function(ctx, func, value_undefined, 0, nullptr);
  // An exception from func arrives as the value r, so these lines run in that case too. Status
  // bits raised during the call stay set in the context, as status is not saved.
  ctx->bigfloat_environment.precision = saved_precision;
  ctx->bigfloat_environment.flags = saved_flags;
  return r;
}

const function_list_entry bigfloat_prototype_list[] = {
    list_entry_function("toString", bigfloat_to_string_method, 0),
    list_entry_function("valueOf", bigfloat_value_of, 0),
    list_entry_function_magic("toPrecision", bigfloat_format_method, 1, 0),
    list_entry_function_magic("toFixed", bigfloat_format_method, 1, 1),
    list_entry_function_magic("toExponential", bigfloat_format_method, 1, 2),
};

// The constants have no setter. The numbers after a function name are its length and its magic,
// and the optional environment argument is not counted in the length.
const function_list_entry bigfloat_static_list[] = {
    list_entry_getset_magic("PI", bigfloat_constant, nullptr, 0),
    list_entry_getset_magic("LN2", bigfloat_constant, nullptr, 1),
    list_entry_getset_magic("MIN_VALUE", bigfloat_constant, nullptr, 2),
    list_entry_getset_magic("MAX_VALUE", bigfloat_constant, nullptr, 3),
    list_entry_getset_magic("EPSILON", bigfloat_constant, nullptr, 4),
    list_entry_function("parseFloat", bigfloat_parse_float, 1),
    list_entry_function_magic("isFinite", bigfloat_is, 1, 0),
    list_entry_function_magic("isNaN", bigfloat_is, 1, 1),
    list_entry_function_magic("abs", bigfloat_unary_static, 1, u_abs),
    list_entry_function_magic("fpRound", bigfloat_unary_static, 1, u_fpround),
    list_entry_function_magic("floor", bigfloat_unary_static, 1, u_floor),
    list_entry_function_magic("ceil", bigfloat_unary_static, 1, u_ceil),
    list_entry_function_magic("round", bigfloat_unary_static, 1, u_round),
    list_entry_function_magic("trunc", bigfloat_unary_static, 1, u_trunc),
    list_entry_function_magic("sqrt", bigfloat_unary_static, 1, u_sqrt),
    list_entry_function_magic("acos", bigfloat_unary_static, 1, u_acos),
    list_entry_function_magic("asin", bigfloat_unary_static, 1, u_asin),
    list_entry_function_magic("atan", bigfloat_unary_static, 1, u_atan),
    list_entry_function_magic("cos", bigfloat_unary_static, 1, u_cos),
    list_entry_function_magic("exp", bigfloat_unary_static, 1, u_exp),
    list_entry_function_magic("log", bigfloat_unary_static, 1, u_log),
    list_entry_function_magic("sin", bigfloat_unary_static, 1, u_sin),
    list_entry_function_magic("tan", bigfloat_unary_static, 1, u_tan),
    list_entry_function_magic("sign", bigfloat_unary_static, 1, u_sign),
    list_entry_function_magic("atan2", bigfloat_binary_static, 2, 0),
    list_entry_function_magic("pow", bigfloat_binary_static, 2, 1),
    list_entry_function_magic("fmod", bigfloat_binary_static, 2, 2),
    list_entry_function_magic("remainder", bigfloat_binary_static, 2, 3),
    list_entry_function_magic("add", bigfloat_binary_static, 2, 4),
    list_entry_function_magic("sub", bigfloat_binary_static, 2, 5),
    list_entry_function_magic("mul", bigfloat_binary_static, 2, 6),
    list_entry_function_magic("div", bigfloat_binary_static, 2, 7),
};

// The five status properties follow the bit order of the status word, from invalid operation at
// bit 0 to inexact at bit 4; reordering the offsets would make a property report another
// condition.
const function_list_entry bigfloat_env_prototype_list[] = {
    list_entry_getset_magic("prec", bigfloat_env_get, bigfloat_env_set, e_prec),
    list_entry_getset_magic("expBits", bigfloat_env_get, bigfloat_env_set, e_exp_bits),
    list_entry_getset_magic("rndMode", bigfloat_env_get, bigfloat_env_set, e_rnd_mode),
    list_entry_getset_magic("subnormal", bigfloat_env_get, bigfloat_env_set, e_subnormal),
    list_entry_getset_magic("invalidOperation", bigfloat_env_get, bigfloat_env_set, e_status_first + 0),
    list_entry_getset_magic("divideByZero", bigfloat_env_get, bigfloat_env_set, e_status_first + 1),
    list_entry_getset_magic("overflow", bigfloat_env_get, bigfloat_env_set, e_status_first + 2),
    list_entry_getset_magic("underflow", bigfloat_env_get, bigfloat_env_set, e_status_first + 3),
    list_entry_getset_magic("inexact", bigfloat_env_get, bigfloat_env_set, e_status_first + 4),
    list_entry_function("clearStatus", bigfloat_env_clear_status, 0),
};

// Scripts pass the RND constants as rounding modes. precMin and expBitsMax repeat the limits 2 and
// 29 written out in the constructor, the setters and setPrec, so they have to change together.
const function_list_entry bigfloat_env_static_list[] = {
    list_entry_getset_magic("prec", bigfloat_env_static_get, nullptr, 0),
    list_entry_getset_magic("expBits", bigfloat_env_static_get, nullptr, 1),
    list_entry_function("setPrec", bigfloat_env_set_prec, 2),
    list_entry_int32("RNDN", bignum_rndn, 0),
    list_entry_int32("RNDZ", bignum_rndz, 0),
    list_entry_int32("RNDU", bignum_rndu, 0),
    list_entry_int32("RNDD", bignum_rndd, 0),
    list_entry_int32("RNDNA", bignum_rndna, 0),
    list_entry_int32("RNDA", bignum_rnda, 0),
    list_entry_int32("RNDF", bignum_rndf, 0),
    list_entry_int32("precMin", 2, 0),
    list_entry_int64("precMax", bignum_prec_max, 0),
    list_entry_int32("expBitsMin", bignum_exp_bits_min, 0),
    list_entry_int32("expBitsMax", 29, 0),
};

// Creates the prototype, registers it for the class, fills it, and then creates the global
// constructor with its static members. The flag only picks the variant of the global constructor
// helper that takes no length argument.
int add_class(JSContext* ctx, uint32_t class_id, const char* name, native_function_magic constructor, bool only,
              const function_list_entry* proto_list, int proto_count, const function_list_entry* static_list,
              int static_count) {
  const script_value proto = create_object_of_class(ctx, class_object);
  if (value_is_exception(proto)) return -1;
  set_class_prototype(ctx, class_id, proto);
  define_function_list(ctx, proto, proto_list, proto_count);
  const script_value c = only ? create_global_constructor_only(ctx, name, constructor, proto)
                              : create_global_constructor(ctx, name, constructor, 1, proto);
  if (value_is_exception(c)) return -1;
  define_function_list(ctx, c, static_list, static_count);
  release_value(ctx, c);
  return 0;
}

}  // namespace

// Installs the hooks before the globals are created. If BigFloat cannot be created, BigFloatEnv is
// not attempted and the caller gets -1.
int init_bigfloat(JSContext* ctx) {
  numeric_operations& ops = ctx->rt->big_float_operations;
  ops.to_string = bigfloat_to_string;
  ops.from_string = bigfloat_from_digits;
  ops.unary_arithmetic = bigfloat_unary_op;
  ops.binary_arithmetic = bigfloat_binary_op;
  ops.compare = bignum_compare_op;
  ops.mul_pow10_to_float64 = bigfloat_mul_pow10_to_float64;
  ops.mul_pow10 = bigfloat_mul_pow10;
  if (add_class(ctx, class_big_float, "BigFloat", bigfloat_constructor, false, bigfloat_prototype_list,
                int(std::size(bigfloat_prototype_list)), bigfloat_static_list,
                int(std::size(bigfloat_static_list))) < 0) {
    return -1;
  }
  return add_class(ctx, class_big_float_env, "BigFloatEnv", bigfloat_env_constructor, true,
                   bigfloat_env_prototype_list, int(std::size(bigfloat_env_prototype_list)),
                   bigfloat_env_static_list, int(std::size(bigfloat_env_static_list)));
}

}  // namespace vjs
