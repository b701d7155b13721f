/*
 * Converts script values to primitives, booleans, numbers, integers, array lengths and strings,
 * and compares them without conversion. Number conversions funnel into `to_numeric_free_ex`, which
 * sends objects through `to_primitive_free` and strings through `string_to_float64`; the integer
 * and length conversions then narrow the resulting number. Converting an object can run script
 * methods, so it can fail and have side effects. Functions ending in `_free` consume their
 * operand, on failure too. Failure is reported as -1 or as the exception marker.
 */
#include "jsengine/runtime/conversion.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>
#include <cstdio>
#include <cstring>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_proxy.h"
#include "jsengine/bignum/bignum.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/runtime.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/string_builder.h"

namespace vjs {

namespace {

// `v` must already be a number; any 32-bit integer is exact as a double.
double number_of(script_value v) { return value_is_int(v) ? value_to_int32(v) : value_to_float64(v); }

// Native stack a conversion may use before the methods it calls check again.
constexpr size_t conversion_stack_reserve = 2048;

}  // namespace

// ToPrimitive.

script_value to_primitive_free(JSContext* ctx, script_value v, int hint) {
  // Primitives, and the exception marker, pass through with their reference. From here on each
  // exit has to release `v`.
  if (!value_is_object(v)) return v;
  // The methods called below can convert further objects, so nesting is bounded by the native
  // stack.
  if (check_stack_overflow(ctx, conversion_stack_reserve) < 0) {
    release_value(ctx, v);
    return value_exception;
  }
  // The low two bits of `hint` choose the preferred type; this separate bit skips the lookup of
  // the object's own conversion method.
  if (!(hint & hint_no_to_primitive)) {
    const script_value method = get_property(ctx, v, atom_symbol_to_primitive);
    if (value_is_exception(method)) {
      release_value(ctx, v);
      return value_exception;
    }
    // Undefined or null means the object has no such method, and the toString/valueOf pair below
    // decides.
    if (!value_is_undefined(method) && !value_is_null(method)) {
      const atom hint_name = (hint & 3) == hint_string ? atom_string : (hint & 3) == hint_number ? atom_number : atom_default;
      script_value argument = atom_to_string(ctx, hint_name);
      if (value_is_exception(argument)) {
        release_value(ctx, method);
        release_value(ctx, v);
        return value_exception;
      }
      // The call consumes `method` but only borrows `v` and the argument, which are released
      // afterwards.
      const script_value result = call_function_free(ctx, method, v, 1, &argument);
      release_value(ctx, argument);
      release_value(ctx, v);
      if (value_is_exception(result)) return result;
      // An object result is an error here; toString and valueOf are not tried as a fallback.
      if (!value_is_object(result)) return result;
      release_value(ctx, result);
      return raise_type_error(ctx, "toPrimitive");
    }
  }
  // A string hint tries toString first, other hints valueOf first. For a plain `{}` with a number
  // hint, valueOf returns the object itself, which is discarded, and toString then gives "[object
  // Object]".
  const atom order[2][2] = {{atom_toString, atom_valueOf}, {atom_valueOf, atom_toString}};
  const atom* methods = order[(hint & 3) == hint_string ? 0 : 1];
  for (int i = 0; i < 2; i++) {
    const script_value method = get_property(ctx, v, methods[i]);
    if (value_is_exception(method)) {
      release_value(ctx, v);
      return value_exception;
    }
    // A property that cannot be called is skipped without an error.
    if (!is_callable(ctx, method)) {
      release_value(ctx, method);
      continue;
    }
    const script_value result = call_function_free(ctx, method, v, 0, nullptr);
    if (value_is_exception(result)) {
      release_value(ctx, v);
      return result;
    }
    if (!value_is_object(result)) {
      release_value(ctx, v);
      return result;
    }
    // An object is no primitive, so the next method gets its turn; after the second one a
    // TypeError is raised.
    release_value(ctx, result);
  }
  release_value(ctx, v);
  return raise_type_error(ctx, "toPrimitive");
}

script_value to_primitive(JSContext* ctx, script_value v, int hint) {
  return to_primitive_free(ctx, retain_value(v), hint);
}

// ToBoolean.

namespace {

bool bignum_is_zero_or_nan(script_value v) {
  const auto* record = static_cast<const JSBigNumber*>(value_ptr(v));
  return record->number.is_zero() || record->number.is_nan();
}

}  // namespace

int to_boolean_free(JSContext* ctx, script_value v) {
  // Computed before the release, as strings and big numbers are read through the reference.
  const int result = to_boolean(ctx, v);
  release_value(ctx, v);
  return result;
}

int to_boolean(JSContext*, script_value v) {
  // Runs no script code: an object is judged by `is_falsy_object` alone, without calling its
  // conversion methods. The exception marker gives -1, so the result is not a plain boolean.
  switch (value_tag(v)) {
    case tag_int:
      return value_to_int32(v) != 0;
    case tag_bool:
      return value_to_bool(v);
    case tag_null:
    case tag_undefined:
      return 0;
    case tag_exception:
      return -1;
    case tag_float64: {
      const double d = value_to_float64(v);
      // Both zeros compare equal to 0, so -0.0 is false as well.
      return !std::isnan(d) && d != 0;
    }
    case tag_string:
      return value_string(v)->length != 0;
    case tag_object:
      return !is_falsy_object(v);
    case tag_big_int:
    case tag_big_float:
    case tag_big_decimal:
      return !bignum_is_zero_or_nan(v);
    // Symbols, among others, end here and are true.
    default:
      return 1;
  }
}

// ToNumber and ToNumeric.

int string_to_float64(JSContext* ctx, double* out, const JSString* p) {
  // `p` is only borrowed. Text that is not a number is no failure: it gives NaN with result 0,
  // while -1 means an exception is pending.
  size_t length;
  const char* text = value_to_cstring(ctx, &length, string_value(p));
  if (!text) {
    *out = std::nan("");
    return -1;
  }
  const char* s = text + skip_spaces(text);
  // Empty or blank text counts as 0. The comparison uses the length and not a terminating NUL, so
  // a NUL inside the string is not taken for its end.
  if (static_cast<size_t>(s - text) == length) {
    *out = 0;
    release_cstring(ctx, text);
    return 0;
  }
  const char* end;
  const script_value v = parse_number(ctx, s, &end, 0, parse_flags_to_number, nullptr);
  if (value_is_exception(v)) {
    release_cstring(ctx, text);
    *out = std::nan("");
    return -1;
  }
  // The whole text must be used up: "12 " ends at 3 of 3 after the blank and gives 12, whereas
  // "12px" stops at 2 of 4 and gives NaN.
  end += skip_spaces(end);
  *out = static_cast<size_t>(end - text) == length && value_is_number(v) ? number_of(v) : std::nan("");
  release_value(ctx, v);
  release_cstring(ctx, text);
  return 0;
}

script_value to_numeric_free_ex(JSContext* ctx, script_value v, bool keep_big) {
  // Loops at most twice: an object is replaced by its primitive, which the second round converts.
  // `keep_big` decides whether big numbers are returned as they are or rejected with a TypeError.
  for (;;) {
    switch (value_tag(v)) {
      case tag_int:
      case tag_float64:
      case tag_exception:
        return v;
      case tag_bool:
      case tag_null:
        // The payload serves as the number, so true gives 1; these values hold no reference to
        // release.
        return value_from_int32(static_cast<int32_t>(v.low));
      case tag_object:
        // The old `v` is consumed by the call, so overwriting it loses nothing.
        v = to_primitive_free(ctx, v, hint_number);
        if (value_is_exception(v)) return v;
        continue;
      case tag_string: {
        double d;
        const int result = string_to_float64(ctx, &d, value_string(v));
        release_value(ctx, v);
        if (result < 0) return value_exception;
        return value_from_number(d);
      }
      case tag_symbol:
        release_value(ctx, v);
        return raise_type_error(ctx, "cannot convert symbol to number");
      case tag_big_int:
      case tag_big_float:
      case tag_big_decimal:
        if (keep_big) return v;
        {
          const uint32_t tag = value_tag(v);
          release_value(ctx, v);
          return raise_type_error(ctx, tag == tag_big_int     ? "cannot convert bigint to number"
                                       : tag == tag_big_float ? "cannot convert bigfloat to number"
                                                              : "cannot convert bigdecimal to number");
        }
      // Undefined arrives here and becomes NaN.
      default:
        release_value(ctx, v);
        return value_nan;
    }
  }
}

script_value to_number_free(JSContext* ctx, script_value v) { return to_numeric_free_ex(ctx, v, false); }
script_value to_numeric_free(JSContext* ctx, script_value v) { return to_numeric_free_ex(ctx, v, true); }
script_value to_numeric(JSContext* ctx, script_value v) { return to_numeric_free(ctx, retain_value(v)); }

script_value to_object(JSContext* ctx, script_value v) {
  // `v` is borrowed, so an object is returned with a new reference.
  if (value_tag(v) == tag_object) return retain_value(v);
  if (value_tag(v) == tag_exception) return v;
  const uint32_t id = primitive_class_id(v);
  // An id of 0 means that the value has no wrapper class.
  if (!id) return raise_type_error(ctx, "cannot convert to object");
  const script_value object = create_object_of_class(ctx, id);
  if (value_is_exception(object)) return object;
  (void)set_object_data(ctx, object, retain_value(v));
  // A String wrapper also carries its length, in UTF-16 units, as an own property.
  if (id == class_string &&
      define_property_value(ctx, object, atom_length, value_from_int32(static_cast<int32_t>(value_string(v)->length)),
                            0) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

int to_float64_free(JSContext* ctx, double* out, script_value v) {
  // Integers, booleans, null and doubles are answered directly; they hold no reference, so nothing
  // needs releasing. Undefined takes the default branch and gives NaN with result 0.
  switch (value_tag(v)) {
    case tag_int:
    case tag_bool:
    case tag_null:
      *out = static_cast<int32_t>(v.low);
      return 0;
    case tag_float64:
      *out = value_to_float64(v);
      return 0;
    default: {
      const script_value n = to_number_free(ctx, v);
      if (value_is_exception(n)) {
        *out = std::nan("");
        return -1;
      }
      *out = number_of(n);
      return 0;
    }
  }
}

int to_float64(JSContext* ctx, double* out, script_value v) { return to_float64_free(ctx, out, retain_value(v)); }

// Integer conversions.

namespace {

// The number modulo 2^width as a signed integer of that width; NaN and the
// infinities give 0.
template <typename Int>
Int double_to_wrapped(double d) {
  // Small values are cast directly; larger ones are taken from the bits of the double, because
  // casting an out-of-range double is undefined. For 32 bits, 4294967301 (2^32 + 5) has e = 1055,
  // so the significand moves left by 12, which pushes 2^32 out at the top; moving right by 32
  // leaves 5.
  constexpr int width = 8 * sizeof(Int);
  using Unsigned = std::make_unsigned_t<Int>;
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const int e = static_cast<int>((bits >> 52) & 0x7FF);
  if (e <= 1021 + width) return static_cast<Int>(d);  // |d| < 2^(width-1): the cast is exact
  if (e <= 1074 + width) {
    // The integer's low `width` bits lie in the significand shifted left.
    const uint64_t significand = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    auto v = static_cast<Unsigned>((significand << (e - 1075 + 64 - width)) >> (64 - width));
    // Negated as an unsigned number, where the wrap is defined: -4294967301 gives -5, and a
    // magnitude of 2^31 gives the smallest int32_t.
    if (bits >> 63) v = 0 - v;
    return static_cast<Int>(v);
  }
  return 0;  // a multiple of 2^width, NaN or infinite
}

}  // namespace

int32_t double_to_int32(double d) { return double_to_wrapped<int32_t>(d); }

int64_t double_to_int64(double d) { return double_to_wrapped<int64_t>(d); }

namespace {

// The number of a payload-carrying value, or ToNumber of anything else.
int number_for_integer(JSContext* ctx, double* out, bool* is_payload, int32_t* payload, script_value v) {
  *is_payload = false;
  // On success `is_payload` tells which output was written, `payload` or `out`; the other is left
  // untouched. Undefined can be given as 0 at once, because both the wrapping and the saturating
  // form turn NaN into 0.
  switch (value_tag(v)) {
    case tag_int:
    case tag_bool:
    case tag_null:
    case tag_undefined:
      *is_payload = true;
      *payload = value_tag(v) == tag_undefined ? 0 : static_cast<int32_t>(v.low);
      return 0;
    case tag_float64:
      *out = value_to_float64(v);
      return 0;
    default: {
      const script_value n = to_number_free(ctx, v);
      if (value_is_exception(n)) return -1;
      // A string or object can convert to a number stored as an integer, which is then handed on
      // as a payload.
      if (value_is_int(n)) {
        *is_payload = true;
        *payload = value_to_int32(n);
      } else {
        *out = value_to_float64(n);
      }
      return 0;
    }
  }
}

// BigFloat operands: their integer part in the modular or saturating form
// (consumed).
int32_t bigfloat_to_int32(JSContext* ctx, script_value v, int modulo) {
  int32_t r;
  (void)bignum::get_int32(&r, &static_cast<const JSBigNumber*>(value_ptr(v))->number, modulo);
  // Released only now, since the number was read from the value's own record.
  release_value(ctx, v);
  return r;
}

int64_t bigfloat_to_int64(JSContext* ctx, script_value v, int modulo) {
  int64_t r;
  (void)bignum::get_int64(&r, &static_cast<const JSBigNumber*>(value_ptr(v))->number, modulo);
  release_value(ctx, v);
  return r;
}

}  // namespace

namespace {

// The integer conversions of one width, modular (wrapping) or saturating
// (NaN to 0); a BigFloat gives its integer part. `v` is consumed.
template <typename Int>
int to_integer_free(JSContext* ctx, Int* out, script_value v, bool modulo) {
  constexpr bool narrow = sizeof(Int) == 4;
  // Has to come before the general path, whose ToNumber raises a TypeError for a BigFloat.
  if (value_is_bigfloat(v)) {
    if constexpr (narrow) {
      *out = bigfloat_to_int32(ctx, v, modulo);
    } else {
      *out = bigfloat_to_int64(ctx, v, modulo);
    }
    return 0;
  }
  double d;
  bool is_payload;
  int32_t payload;
  // `v` is consumed by this call whether or not it succeeds.
  if (number_for_integer(ctx, &d, &is_payload, &payload, v) < 0) {
    *out = 0;
    return -1;
  }
  // The bounds are powers of two because 2^63 - 1 has no exact double. A value equal to the upper
  // limit is already too large, while the negative limit itself still fits. With 32 bits,
  // 3000000000 wraps to -1294967296 but saturates to 2147483647.
  constexpr double limit = narrow ? 2147483648.0 : 9223372036854775808.0;  // 2^31, 2^63
  if (is_payload) {
    *out = payload;
  } else if (modulo) {
    if constexpr (narrow) {
      *out = double_to_int32(d);
    } else {
      *out = double_to_int64(d);
    }
  } else if (std::isnan(d)) {
    *out = 0;
  } else if (d < -limit) {
    *out = std::numeric_limits<Int>::min();
  } else if (d >= limit) {
    *out = std::numeric_limits<Int>::max();
  } else {
    *out = static_cast<Int>(d);
  }
  return 0;
}

}  // namespace

int to_int32_free(JSContext* ctx, int32_t* out, script_value v) { return to_integer_free(ctx, out, v, true); }

int to_int32(JSContext* ctx, int32_t* out, script_value v) { return to_int32_free(ctx, out, retain_value(v)); }

int to_int32_sat_free(JSContext* ctx, int32_t* out, script_value v) { return to_integer_free(ctx, out, v, false); }

int to_int32_sat(JSContext* ctx, int32_t* out, script_value v) { return to_int32_sat_free(ctx, out, retain_value(v)); }

int to_int32_clamp(JSContext* ctx, int32_t* out, script_value v, int32_t max, int32_t negative_offset) {
  // Negative input counts back from `negative_offset`, usually a length. With `max` and offset
  // both 10, -3 gives 7, -20 gives 0 and 15 gives 10. `max` is not applied to the shifted value,
  // so the offset should not exceed `max` + 1.
  int32_t r;
  if (to_int32_sat(ctx, &r, v) < 0) {
    *out = 0;
    return -1;
  }
  if (r < 0) {
    // The test adds in 64 bits; the 32-bit sum is evaluated only when it is known to be
    // nonnegative, so it cannot overflow.
    r = static_cast<int32_t>(static_cast<int64_t>(r) + negative_offset < 0 ? 0 : r + negative_offset);
  } else if (r > max) {
    r = max;
  }
  *out = r;
  return 0;
}

int to_int64_free(JSContext* ctx, int64_t* out, script_value v) { return to_integer_free(ctx, out, v, true); }

int to_int64(JSContext* ctx, int64_t* out, script_value v) { return to_int64_free(ctx, out, retain_value(v)); }

int to_int64_sat_free(JSContext* ctx, int64_t* out, script_value v) { return to_integer_free(ctx, out, v, false); }

int to_int64_sat(JSContext* ctx, int64_t* out, script_value v) { return to_int64_sat_free(ctx, out, retain_value(v)); }

int to_int64_clamp(JSContext* ctx, int64_t* out, script_value v, int64_t min, int64_t max, int64_t negative_offset) {
  // Unlike the 32-bit form, both bounds apply after the offset is added. With bounds 0 and 10 and
  // offset 10, -20 becomes -10 and then 0.
  int64_t r;
  if (to_int64_sat(ctx, &r, v) < 0) {
    *out = 0;
    return -1;
  }
  // As `r` is negative, the sum can overflow only downwards, with a negative offset; the minimum
  // stored then is raised to `min` below.
  if (r < 0 && __builtin_add_overflow(r, negative_offset, &r)) r = negative_offset < 0 ? INT64_MIN : INT64_MAX;
  if (r < min) r = min;
  if (r > max) r = max;
  *out = r;
  return 0;
}

int to_uint8_clamp_free(JSContext* ctx, int32_t* out, script_value v) {
  // These values hold no reference, and integers need no rounding: -5 gives 0 and 300 gives 255.
  if (value_is_int(v) || value_is_bool(v) || value_is_null(v)) {
    const int32_t i = static_cast<int32_t>(v.low);
    *out = i < 0 ? 0 : i > 255 ? 255 : i;
    return 0;
  }
  double d;
  if (to_float64_free(ctx, &d, v) < 0) {
    *out = 0;
    return -1;
  }
  // NaN, and so undefined, gives 0. Other values are rounded, not truncated: 2.5 gives 2, 3.5
  // gives 4 and 254.5 gives 254.
  if (std::isnan(d) || d < 0) {
    *out = 0;
  } else if (d > 255) {
    *out = 255;
  } else {
    *out = static_cast<int32_t>(std::nearbyint(d));  // ties to even in the default rounding mode
  }
  return 0;
}

namespace {

// Returns -1 so that callers can report the error and return in one statement.
int invalid_array_length(JSContext* ctx, uint32_t* out) {
  *out = 0;
  raise_range_error(ctx, "invalid array length");
  return -1;
}

// ToArrayLength of a number value.
int number_to_array_length(JSContext* ctx, uint32_t* out, script_value n) {
  // `n` must already be a number; no reference has to be released on any path.
  if (value_is_int(n)) {
    if (value_to_int32(n) < 0) return invalid_array_length(ctx, out);
    *out = static_cast<uint32_t>(value_to_int32(n));
    return 0;
  }
  const double d = value_to_float64(n);
  if (!(d >= 0 && d < 4294967296.0)) return invalid_array_length(ctx, out);  // NaN, negatives, 2^32 and above
  const auto length = static_cast<uint32_t>(static_cast<int64_t>(d));
  // The round trip rejects fractions: 3.5 becomes 3, which differs. -0.0 passes and gives length
  // 0.
  if (static_cast<double>(length) != d) return invalid_array_length(ctx, out);
  *out = length;
  return 0;
}

}  // namespace

int to_array_length_free(JSContext* ctx, uint32_t* out, script_value v, bool convert_once) {
  switch (value_tag(v)) {
    case tag_int:
    case tag_bool:
    case tag_null:
      // Booleans and null are read by their payload like integers, so true gives length 1.
      if (static_cast<int32_t>(v.low) < 0) return invalid_array_length(ctx, out);
      *out = v.low;
      return 0;
    case tag_float64:
      return number_to_array_length(ctx, out, v);
    case tag_big_int:
    case tag_big_float: {
      // The value modulo 2^32 must be the big number itself.
      const bignum* n = &static_cast<const JSBigNumber*>(value_ptr(v))->number;
      // Takes the low 32 bits, turns them back into a big number and compares. For 2^32 + 1 the
      // low part is 1, for -1 it is 4294967295; both differ from the original and are rejected.
      int32_t low = 0;
      (void)bignum::get_int32(&low, n, 1);
      bignum_temp candidate(ctx->big_number_context);
      const bool exact = bignum::set_u64(candidate, static_cast<uint32_t>(low)) == 0 && bignum::cmp(candidate, n) == 0;
      // `n` points into the record of `v`, so the release has to wait until the comparison is
      // done.
      release_value(ctx, v);
      if (!exact) return invalid_array_length(ctx, out);
      *out = static_cast<uint32_t>(low);
      return 0;
    }
    default:
      break;
  }
  // Setting an array's length converts the value twice in the language, and a script can observe
  // this through valueOf. With `convert_once` a single conversion is enough.
  if (convert_once) {
    const script_value n = to_number_free(ctx, v);
    if (value_is_exception(n)) {
      *out = 0;
      return -1;
    }
    return number_to_array_length(ctx, out, n);
  }
  int32_t as_uint32;
  // Borrows `v`, which is still needed for the second conversion; that is why the failure path
  // releases it here but not below.
  if (to_int32(ctx, &as_uint32, v) < 0) {
    release_value(ctx, v);
    *out = 0;
    return -1;
  }
  const script_value n = to_number_free(ctx, v);
  if (value_is_exception(n)) {
    *out = 0;
    return -1;
  }
  uint32_t length;
  if (number_to_array_length(ctx, &length, n) < 0) return -1;
  // The two conversions must agree: an object whose valueOf returns 1 and then 2 is refused.
  if (length != static_cast<uint32_t>(as_uint32)) return invalid_array_length(ctx, out);
  *out = length;
  return 0;
}

int to_array_index64(JSContext* ctx, int64_t* out, script_value v) {
  int64_t i;
  // Saturating keeps huge values and infinities out of range, where wrapping could turn them into
  // a valid index. NaN gives index 0, and -0.5 is truncated to 0 and accepted.
  if (to_int64_sat(ctx, &i, v) < 0) {
    *out = 0;
    return -1;
  }
  if (i < 0 || i > (int64_t{1} << 53) - 1) {
    *out = 0;
    raise_range_error(ctx, "invalid array index");
    return -1;
  }
  *out = i;
  return 0;
}

int to_length(JSContext* ctx, int64_t* out, script_value v) {
  // Out-of-range lengths are clamped and raise no error: -5 gives 0 and Infinity gives 2^53 - 1.
  // The clamp borrows `v`, so it is released here, which makes this function consume its operand.
  const int result = to_int64_clamp(ctx, out, v, 0, (int64_t{1} << 53) - 1, 0);
  release_value(ctx, v);
  return result;
}

uint16_t float16_from_double(double d) {
  // Rounds once, straight from the 53-bit significand, with ties to even. For 1.0 the exponent is
  // 0 and `kept` is 1024, so the result is 14 * 1024 + 1024 = 0x3C00.
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const auto sign = static_cast<uint16_t>((bits >> 48) & 0x8000);
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // Infinity keeps an empty fraction; any NaN becomes a quiet NaN with its sign, and the rest of
  // its payload is dropped.
  if (biased == 0x7FF) return static_cast<uint16_t>(sign | 0x7C00 | (fraction ? 0x200 : 0));
  const int exponent = biased - 1023;
  if (exponent > 15) return static_cast<uint16_t>(sign | 0x7C00);
  // Binary16 normals keep 10 fraction bits, subnormals fewer: `shift` bits of
  // the 53-bit significand are rounded off.
  const uint64_t significand = fraction | (biased ? uint64_t{1} << 52 : 0);
  // 52 - 10 = 42 bits go for a normal result. Each power of two below 2^-14 costs one more bit, so
  // 2^-24, the smallest subnormal, shifts by 52 and keeps 1.
  const int shift = exponent >= -14 ? 42 : 42 + (-14 - exponent);
  // Zeros and subnormal doubles leave here as well, with their sign. This also keeps the shifts
  // below 64 bits.
  if (shift > 53) return sign;  // below half the smallest subnormal
  uint64_t kept = significand >> shift;
  const uint64_t rest = significand & ((uint64_t{1} << shift) - 1);
  const uint64_t half_way = uint64_t{1} << (shift - 1);
  // At 65520 `kept` is 2047 with exactly half left over; being odd it rounds up to 2048, and the
  // encoding below becomes 0x7C00, infinity.
  if (rest > half_way || (rest == half_way && (kept & 1))) kept++;
  // A normal's hidden bit lands in the exponent field; a carry out of the
  // fraction moves to the next binade (or to infinity), as the format wants.
  const uint64_t encoded = exponent >= -14 ? (static_cast<uint64_t>(exponent + 14) << 10) + kept : kept;
  return static_cast<uint16_t>(sign | encoded);
}

double float16_to_double(uint16_t half) {
  // Every binary16 value is exact as a double. Normals get their hidden bit back: 0x3C00 has
  // exponent 15 and gives 1024 * 2^-10 = 1. Subnormals have no hidden bit and count in units of
  // 2^-24.
  const int exponent = (half >> 10) & 0x1F;
  const int fraction = half & 0x3FF;
  double magnitude;
  if (exponent == 0x1F) {
    magnitude = fraction ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  } else if (exponent == 0) {
    magnitude = std::ldexp(fraction, -24);
  } else {
    magnitude = std::ldexp(fraction | 0x400, exponent - 25);
  }
  return (half & 0x8000) ? -magnitude : magnitude;
}

bool is_safe_integer(double d) {
  // Above 2^53 - 1 neighbouring integers can share one double. Infinity has to be excluded
  // explicitly, as it equals its own floor.
  return std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 9007199254740991.0;
}

bool is_integer_value(script_value v) {
  // Tests the value as it is, without conversion: the string "1" and big integers give false,
  // while the double 1.0 gives true.
  if (value_is_int(v)) return true;
  if (value_tag(v) != tag_float64) return false;
  const double d = value_to_float64(v);
  return std::isfinite(d) && std::floor(d) == d;
}

bool is_negative_value(script_value v) {
  switch (value_tag(v)) {
    case tag_int:
      return value_to_int32(v) < 0;
    case tag_float64:
      // Reads the sign bit, so -0.0 counts as negative, which a comparison with 0 would miss.
      return std::signbit(value_to_float64(v));
    case tag_big_int:
    case tag_big_float:
    case tag_big_decimal: {
      const auto* record = static_cast<const JSBigNumber*>(value_ptr(v));
      // A big integer of length 0 is zero and is not negative, whatever its sign field holds.
      if (value_tag(v) == tag_big_int && record->number.length == 0) return false;
      return record->number.sign != 0;
    }
    default:
      return false;
  }
}

// ToString.

script_value number_to_string(JSContext* ctx, double d) { return number_to_string_value(ctx, d, 10, 0, format_free); }

script_value to_string_internal(JSContext* ctx, script_value v, bool property_key) {
  // Ample for an int32_t, whose longest text, "-2147483648", has 11 characters.
  char text[32];
  switch (value_tag(v)) {
    case tag_int: {
      const char* end = std::to_chars(text, text + sizeof text, value_to_int32(v)).ptr;
      return string_from_latin1(ctx, text, static_cast<size_t>(end - text));
    }
    case tag_float64:
      return number_to_string(ctx, value_to_float64(v));
    case tag_bool:
      return atom_to_string(ctx, value_to_bool(v) ? atom_true : atom_false);
    case tag_null:
      return atom_to_string(ctx, atom_null);
    case tag_undefined:
      return atom_to_string(ctx, atom_undefined);
    case tag_string:
      return retain_value(v);
    case tag_object: {
      // `v` is only borrowed, so the retaining form is used. The result is no object, so the
      // recursion below goes one level deep; `property_key` is passed on because an object may
      // convert to a symbol.
      const script_value primitive = to_primitive(ctx, v, hint_string);
      if (value_is_exception(primitive)) return primitive;
      const script_value result = to_string_internal(ctx, primitive, property_key);
      release_value(ctx, primitive);
      return result;
    }
    case tag_symbol:
      // A symbol is a property key in its own right and is returned unchanged; in any other use it
      // has no implicit string form.
      if (property_key) return retain_value(v);
      return raise_type_error(ctx, "cannot convert symbol to string");
    case tag_big_int:
      return ctx->rt->big_int_operations.to_string(ctx, v);
    case tag_big_float:
      return ctx->rt->big_float_operations.to_string(ctx, v);
    case tag_big_decimal:
      return ctx->rt->big_decimal_operations.to_string(ctx, v);
    case tag_function_bytecode:
      return string_from_cstring(ctx, "[function bytecode]");
    case tag_exception:
      return v;
    default:
      return string_from_cstring(ctx, "[unsupported type]");
  }
}

script_value to_string_free(JSContext* ctx, script_value v) {
  const script_value result = to_string(ctx, v);
  release_value(ctx, v);
  return result;
}

script_value to_string_checked(JSContext* ctx, script_value v) {
  if (value_is_null(v) || value_is_undefined(v)) return raise_type_error(ctx, "null or undefined are forbidden");
  return to_string(ctx, v);
}

script_value to_locale_string_value(JSContext* ctx, script_value v) {
  // Null and undefined have no properties to look up, so they take the ordinary conversion. `v` is
  // consumed on each path.
  if (value_is_null(v) || value_is_undefined(v)) return to_string_free(ctx, v);
  const script_value method = get_property(ctx, v, atom_toLocaleString);
  if (value_is_exception(method)) {
    release_value(ctx, v);
    return method;
  }
  // `method` is consumed and `v` serves as `this`. The method's result is returned as it is,
  // without a check that it is a string.
  const script_value result = call_function_free(ctx, method, v, 0, nullptr);
  release_value(ctx, v);
  return result;
}

script_value quote_string(JSContext* ctx, script_value v) {
  // Null and undefined raise a TypeError here; `v` itself stays with the caller.
  const script_value text = to_string_checked(ctx, v);
  if (value_is_exception(text)) return text;
  JSString* p = value_string(text);
  string_builder b;
  // Room for the text and its two quotes; escapes make the result longer.
  if (string_builder::init(ctx, &b, static_cast<int>(p->length) + 2, false) < 0) {
    release_value(ctx, text);
    return value_exception;
  }
  (void)b.put_byte('"');
  // `string_code_point_at` advances `i`, by two units for a surrogate pair, so the loop has no
  // step of its own.
  for (uint32_t i = 0; i < p->length;) {
    const uint32_t c = string_code_point_at(p, &i);
    switch (c) {
      case '\b':
        (void)b.put_cstring("\\b");
        break;
      case '\t':
        (void)b.put_cstring("\\t");
        break;
      case '\n':
        (void)b.put_cstring("\\n");
        break;
      case '\f':
        (void)b.put_cstring("\\f");
        break;
      case '\r':
        (void)b.put_cstring("\\r");
        break;
      case '"':
      case '\\':
        (void)b.put_byte('\\');
        (void)b.put_byte(static_cast<uint8_t>(c));
        break;
      default:
        if (c < 32 || (c >= 0xD800 && c <= 0xDFFF)) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          (void)b.put_cstring(escape);
        } else {
          (void)b.put_code_point(c);
        }
        break;
    }
  }
  (void)b.put_byte('"');
  release_value(ctx, text);
  return b.finish();
}

atom typeof_atom(JSContext* ctx, script_value v) {
  // Each result is a predefined atom.
  switch (value_tag(v)) {
    case tag_int:
    case tag_float64:
      return atom_number;
    case tag_bool:
      return atom_boolean;
    case tag_null:
      // The language reports "object" for null.
      return atom_object;
    case tag_undefined:
      return atom_undefined;
    case tag_string:
      return atom_string;
    case tag_symbol:
      return atom_symbol;
    case tag_big_int:
      return atom_bigint;
    case tag_big_float:
      return atom_bigfloat;
    case tag_big_decimal:
      return atom_bigdecimal;
    case tag_object:
      // Must be tested before callability, so that such an object reports "undefined" even if it
      // can be called.
      if (is_falsy_object(v)) return atom_undefined;
      return is_callable(ctx, v) ? atom_function : atom_object;
    default:
      return atom_unknown;
  }
}

int is_array(JSContext* ctx, script_value v) {
  JSObject* p = object_or_null(v);
  // The answer for a proxy comes from its target and can be negative for a pending exception, so
  // the result has three states.
  if (p && p->header.class_id == class_proxy) return proxy_is_array(ctx, v);
  return p && p->header.class_id == class_array ? 1 : 0;
}

int is_tuple(JSContext* ctx, script_value v) {
  const int array = is_array(ctx, v);
  // Passes on both "no array" (0) and an error (negative) before the property is looked up.
  if (array <= 0) return array;
  return has_property(ctx, v, atom_tag);
}

script_value get_tag_property(JSContext* ctx, script_value v) { return get_property(ctx, v, atom_tag); }

bool is_plain_object(JSContext*, script_value v) {
  JSObject* p = object_or_null(v);
  // Looks only at the class: arrays, functions and proxies give false, and the prototype plays no
  // part.
  return p && p->header.class_id == class_object;
}

// Equality without conversion.

namespace {

bool bignum_equal(equality_mode mode, script_value a, script_value b) {
  const bignum& x = static_cast<const JSBigNumber*>(value_ptr(a))->number;
  const bignum& y = static_cast<const JSBigNumber*>(value_ptr(b))->number;
  // Only the tag of `a` is tested, because the caller has already made sure that both tags are the
  // same.
  if (value_tag(a) != tag_big_float || mode == equality_mode::strict) return bignum::cmp(&x, &y) == 0;
  // SameValue orders NaN with itself and tells the zeros apart; SameValueZero does not.
  if (mode == equality_mode::same_value_zero && x.is_zero() && y.is_zero()) return true;
  return bignum::cmp_ordered(&x, &y) == 0;
}

bool equal_values(equality_mode mode, script_value a, script_value b) {
  const uint32_t ta = value_tag(a), tb = value_tag(b);
  if (value_is_number(a) && value_is_number(b)) {
    // Two integers need no mode: neither NaN nor -0 can be stored as one.
    if (ta == tag_int && tb == tag_int) return value_to_int32(a) == value_to_int32(b);
    // Integers and doubles are two storage forms of one type, so the integer 1 equals the double
    // 1.0.
    const double x = number_of(a), y = number_of(b);
    // SameValue accepts NaN with NaN and separates 0 from -0; SameValueZero accepts both pairs;
    // strict equality rejects NaN and accepts the zeros.
    if (mode == equality_mode::same_value) {
      if (std::isnan(x) && std::isnan(y)) return true;
      return x == y && std::signbit(x) == std::signbit(y);
    }
    if (mode == equality_mode::same_value_zero && std::isnan(x) && std::isnan(y)) return true;
    return x == y;
  }
  // Past the number case, values of different tags are unequal, since nothing is converted.
  if (ta != tb) return false;
  switch (ta) {
    case tag_bool:
    case tag_null:
    case tag_undefined:
      return a.low == b.low;
    case tag_string:
      // Strings are equal by content; objects and symbols only when they are the same record.
      return string_compare(value_string(a), value_string(b)) == 0;
    case tag_object:
    case tag_symbol:
      return value_ptr(a) == value_ptr(b);
    case tag_big_int:
    case tag_big_float:
    case tag_big_decimal:
      return bignum_equal(mode, a, b);
    default:
      return false;
  }
}

}  // namespace

bool strict_equal_ex(JSContext* ctx, equality_mode mode, script_value a, script_value b) {
  // Compared before the releases, which may free the operands.
  const bool result = equal_values(mode, a, b);
  release_value(ctx, a);
  release_value(ctx, b);
  return result;
}

bool same_value(JSContext*, script_value a, script_value b) { return equal_values(equality_mode::same_value, a, b); }

bool same_value_zero(JSContext*, script_value a, script_value b) {
  return equal_values(equality_mode::same_value_zero, a, b);
}

void strict_equal_slow(JSContext* ctx, script_value* stack_top, bool negate) {
  // Both operands are consumed and the result replaces the lower one. The upper slot still holds
  // its old bits, so the caller must drop it from the stack without releasing it.
  const bool equal = strict_equal_ex(ctx, equality_mode::strict, stack_top[-2], stack_top[-1]);
  // `negate` turns the answer round for the "not equal" operator.
  stack_top[-2] = value_from_bool(equal != negate);
}

// StringToBigInt.

script_value string_to_bigint(JSContext* ctx, script_value str) {
  size_t length;
  const char* text = value_to_cstring(ctx, &length, str);
  // Comes before the null check so that `str` is consumed on failure too; the text is released
  // separately.
  release_value(ctx, str);
  if (!text) return value_exception;
  const int flags = parse_flags_string_to_bigint | (is_math_mode(ctx) ? parse_math_mode : 0);
  const char* s = text + skip_spaces(text);
  script_value result;
  // Blank text counts as zero, as in the number conversion.
  if (static_cast<size_t>(s - text) == length) {
    result = ctx->rt->big_int_operations.from_string(ctx, "0", 10, flags, nullptr);
  } else {
    const char* end;
    result = parse_number(ctx, s, &end, 0, flags, nullptr);
    end += skip_spaces(end);
    // Text left over after the number gives NaN, not an exception, so callers can tell "no
    // integer" from a failure.
    if (!value_is_exception(result) && static_cast<size_t>(end - text) != length) {
      release_value(ctx, result);
      result = value_nan;
    }
  }
  release_cstring(ctx, text);
  return result;
}

script_value string_to_bigint_checked(JSContext* ctx, script_value str) {
  const script_value result = string_to_bigint(ctx, str);
  // Turns that NaN into a SyntaxError. A double holds no reference, so there is nothing to
  // release.
  if (value_tag(result) == tag_float64 && std::isnan(value_to_float64(result))) {
    return raise_syntax_error(ctx, "invalid bigint literal");
  }
  return result;
}

}  // namespace vjs
