/*
 * Implements the Number and Boolean constructors with their prototypes, and the global parseInt,
 * parseFloat, isNaN and isFinite. Prototype methods first unwrap their receiver with
 * this_number_value or this_boolean_value, which accept a primitive or a wrapper object and raise
 * a type error otherwise. They then convert their arguments and leave the digits to
 * number_to_string_value. Both classes are set up by add_wrapper_class, which builds the
 * prototype, the constructor and the global binding in that order.
 */
#include "jsengine/builtins/builtin_number.h"

#include <cmath>
#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/number_text.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"

namespace vjs {

namespace {

// The value must already be known to be a number, since anything that is not an int is read as a
// double.
double number_of(script_value v) { return value_is_int(v) ? value_to_int32(v) : value_to_float64(v); }

}  // namespace

// Unwraps a receiver without running script code: no valueOf is called. The class and the stored
// value are both checked, so an object of another class fails even if it holds a number.
script_value this_number_value(JSContext* ctx, script_value v) {
  if (value_is_number(v)) return v;
  if (JSObject* p = object_or_null(v); p && p->header.class_id == class_number && value_is_number(p->u.object_data))
    return p->u.object_data;
  return raise_type_error(ctx, "not a number");
}

script_value this_boolean_value(JSContext* ctx, script_value v) {
  if (value_is_bool(v)) return v;
  if (JSObject* p = object_or_null(v); p && p->header.class_id == class_boolean && value_is_bool(p->u.object_data))
    return p->u.object_data;
  return raise_type_error(ctx, "not a boolean");
}

// Writes to out only after the range check, so on failure the caller's value is left as it was,
// with an exception pending.
int get_radix(JSContext* ctx, int* out, script_value v) {
  int32_t radix;
  if (to_int32_sat(ctx, &radix, v) < 0) return -1;
  if (radix < 2 || radix > 36) {
    raise_range_error(ctx, "radix must be between 2 and 36");
    return -1;
  }
  *out = radix;
  return 0;
}

// The text is converted before the radix, an order that scripts can observe when both arguments
// are objects. Once text exists, each way out has to release it.
script_value global_parse_int(JSContext* ctx, script_value, int, script_value* argv) {
  size_t length;
  const char* text = value_to_cstring(ctx, &length, argv[0]);
  if (!text) return value_exception;
  int32_t radix;
  if (to_int32(ctx, &radix, argv[1]) < 0) {
    release_cstring(ctx, text);
    return value_exception;
  }
  script_value result = value_nan;
  // A radix of 0, which a missing or undefined argument converts to, is handed to the parser as it
  // is. Others outside 2 to 36, such as 1 or 37, give NaN rather than an error.
  if (radix == 0 || (radix >= 2 && radix <= 36)) {
    const char* p = text + skip_spaces(text);
    result = parse_number(ctx, p, nullptr, radix, parse_flags_parse_int, nullptr);
  }
  // p points into text, so the text may be released only after parsing.
  release_cstring(ctx, text);
  return result;
}

script_value global_parse_float(JSContext* ctx, script_value, int, script_value* argv) {
  size_t length;
  const char* text = value_to_cstring(ctx, &length, argv[0]);
  if (!text) return value_exception;
  const char* p = text + skip_spaces(text);
  const script_value result = parse_number(ctx, p, nullptr, 10, 0, nullptr);
  release_cstring(ctx, text);
  return result;
}

// Converts its argument first, so isNaN("abc") is true, while Number.isNaN("abc") is false because
// number_is_nan checks the type beforehand.
script_value global_is_nan(JSContext* ctx, script_value, int, script_value* argv) {
  double d;
  if (to_float64(ctx, &d, argv[0]) < 0) return value_exception;
  return value_from_bool(std::isnan(d));
}

script_value global_is_finite(JSContext* ctx, script_value, int, script_value* argv) {
  double d;
  if (to_float64(ctx, &d, argv[0]) < 0) return value_exception;
  return value_from_bool(std::isfinite(d));
}

namespace {

script_value number_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // Number() gives 0, while Number(undefined) goes through the conversion and gives NaN. That is
  // why argc is tested and not the value.
  script_value n = value_from_int32(0);
  if (argc > 0) {
    n = to_numeric(ctx, argv[0]);
    if (value_is_exception(n)) return n;
    if (!value_is_number(n)) {
      // A big number: its text read back as a Number, the nearest double.
      const script_value text = to_string_free(ctx, n);
      if (value_is_exception(text)) return text;
      double d;
      // Each _free call takes over its argument, n above and text here, so neither is released
      // again on any path.
      const int status = to_float64_free(ctx, &d, text);
      if (status < 0) return value_exception;
      n = value_from_number(d);
    }
  }
  // A plain call returns the primitive; only construction goes on to wrap it. The conversion above
  // has already run, so a failing argument throws before any object is made.
  if (value_is_undefined(new_target)) return n;
  const script_value object = create_from_constructor(ctx, new_target, class_number);
  if (value_is_exception(object)) return object;
  (void)set_object_data(ctx, object, n);
  return object;
}

// The type test means that nothing is converted: a string or an object gives false, and no script
// code runs. For real numbers the global function does the work.
script_value number_is_nan(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_number(argv[0])) return value_false;
  return global_is_nan(ctx, this_value, argc, argv);
}

script_value number_is_finite(JSContext* ctx, script_value this_value, int argc, script_value* argv) {
  if (!value_is_number(argv[0])) return value_false;
  return global_is_finite(ctx, this_value, argc, argv);
}

script_value number_is_integer(JSContext*, script_value, int, script_value* argv) {
  if (!value_is_number(argv[0])) return value_false;
  const double d = number_of(argv[0]);
  // floor leaves an infinity unchanged, so the comparison alone would accept it. 5.0 passes and
  // 5.5 does not.
  return value_from_bool(std::isfinite(d) && std::floor(d) == d);
}

script_value number_is_safe_integer(JSContext*, script_value, int, script_value* argv) {
  if (!value_is_number(argv[0])) return value_false;
  return value_from_bool(is_safe_integer(number_of(argv[0])));
}

// Interpolates linearly from a to b: 10, 20 and 0.25 give 7.5 + 5 = 12.5. All three arguments are
// converted in order, and the first failure ends the call.
script_value number_morph(JSContext* ctx, script_value, int, script_value* argv) {
  double a, b, t;
  if (to_float64(ctx, &a, argv[0]) < 0 || to_float64(ctx, &b, argv[1]) < 0 || to_float64(ctx, &t, argv[2]) < 0)
    return value_exception;
  // Clamps t to 0 to 1, so the result does not run past either end. A NaN t fails both tests and
  // makes the result NaN. An infinite a or b also gives NaN where its weight is 0, as 0 times
  // infinity is NaN.
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  return value_from_number((1 - t) * a + t * b);
}

// Serves toString (magic 0) and toLocaleString (magic 1). The latter ignores its arguments and
// uses radix 10.
script_value number_to_string(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  const script_value v = this_number_value(ctx, this_value);
  if (value_is_exception(v)) return v;
  int radix = 10;
  // arg_at covers a call without arguments. argv[0] is read directly only once that test has shown
  // a value other than undefined.
  if (magic == 0 && !value_is_undefined(arg_at(argc, argv, 0)) && get_radix(ctx, &radix, argv[0]) < 0)
    return value_exception;
  return number_to_string_value(ctx, number_of(v), radix, 0, format_free);
}

// Digits for toFixed/toExponential/toPrecision: 0 or -1.
int read_digits(JSContext* ctx, int32_t* out, script_value v, int32_t low) {
  // Stores the converted number in out before checking it, so after a failure out may hold a
  // number out of range and must not be used.
  if (to_int32_sat(ctx, out, v) < 0) return -1;
  if (*out < low || *out > 100) {
    raise_range_error(ctx, "invalid number of digits");
    return -1;
  }
  return 0;
}

script_value number_to_fixed(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value v = this_number_value(ctx, this_value);
  if (value_is_exception(v)) return v;
  int32_t digits;
  if (read_digits(ctx, &digits, argv[0], 0) < 0) return value_exception;
  const double d = number_of(v);
  // Written as a negated comparison so that NaN takes this branch too, together with the
  // infinities and magnitudes from 1e21 up. The digits argument has been checked by now, so a bad
  // one raises an error even for NaN.
  if (!(std::fabs(d) < 1e21)) return to_string(ctx, value_from_number(d));
  // A negative value keeps its sign even when it rounds to zero.
  if (d < 0) return string_wrap(ctx, "-", number_to_string_value(ctx, -d, 10, digits, format_fixed), "");
  return number_to_string_value(ctx, d, 10, digits, format_fixed);
}

// The order of the checks matters: the argument is converted first, then non-finite values return,
// and only then is the range tested. Infinity with 200 digits therefore gives its plain text, not
// a range error. read_digits would test the range too early.
script_value number_to_exponential(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value v = this_number_value(ctx, this_value);
  if (value_is_exception(v)) return v;
  int32_t digits;
  if (to_int32_sat(ctx, &digits, argv[0]) < 0) return value_exception;
  const double d = number_of(v);
  if (!std::isfinite(d)) return to_string(ctx, v);
  // Without an argument no digit count applies, so the free format is used; digits holds the 0
  // that undefined converts to and must not be taken as a request for none.
  if (value_is_undefined(argv[0])) return number_to_string_value(ctx, d, 10, 0, format_free | format_exponential);
  if (digits < 0 || digits > 100) return raise_range_error(ctx, "invalid number of digits");
  // Zero is formatted by significant digits instead of fraction digits, and the digit before the
  // point adds one: 2 fraction digits become a precision of 3.
  if (d == 0) return number_to_string_value(ctx, d, 10, digits + 1, format_precision | format_exponential);
  return number_to_string_value(ctx, d, 10, digits, format_fixed | format_exponential);
}

script_value number_to_precision(JSContext* ctx, script_value this_value, int, script_value* argv) {
  const script_value v = this_number_value(ctx, this_value);
  if (value_is_exception(v)) return v;
  // An undefined precision means the ordinary text and has to be caught before the conversion,
  // which would make it 0 and fail the range test.
  if (value_is_undefined(argv[0])) return to_string(ctx, v);
  int32_t precision;
  if (to_int32_sat(ctx, &precision, argv[0]) < 0) return value_exception;
  const double d = number_of(v);
  if (!std::isfinite(d)) return to_string(ctx, v);
  // Tested after the finite check, so NaN and the infinities return their text whatever the
  // precision. At least 1 digit is needed, unlike toFixed, which allows 0.
  if (precision < 1 || precision > 100) return raise_range_error(ctx, "invalid number of digits");
  return number_to_string_value(ctx, d, 10, precision, format_precision);
}

script_value number_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  return this_number_value(ctx, this_value);
}

// parseInt and parseFloat are aliases, not second functions, in line with ECMAScript's rule that
// Number.parseInt and the global parseInt are the same object. MIN_VALUE is the smallest positive
// subnormal, not the most negative number; that is -MAX_VALUE.
const function_list_entry number_constructor_list[] = {
    list_entry_alias("parseInt", "parseInt", 0),
    list_entry_alias("parseFloat", "parseFloat", 0),
    list_entry_function("isNaN", number_is_nan, 1),
    list_entry_function("isFinite", number_is_finite, 1),
    list_entry_function("isInteger", number_is_integer, 1),
    list_entry_function("isSafeInteger", number_is_safe_integer, 1),
    list_entry_double("MAX_VALUE", 1.7976931348623157e308, 0),
    list_entry_double("MIN_VALUE", 5e-324, 0),
    list_entry_double("NaN", __builtin_nan(""), 0),
    list_entry_double("NEGATIVE_INFINITY", -__builtin_inf(), 0),
    list_entry_double("POSITIVE_INFINITY", __builtin_inf(), 0),
    list_entry_double("EPSILON", 2.220446049250313e-16, 0),
    list_entry_double("MAX_SAFE_INTEGER", 9007199254740991.0, 0),
    list_entry_double("MIN_SAFE_INTEGER", -9007199254740991.0, 0),
    list_entry_function("morph", number_morph, 3),
};

const function_list_entry number_prototype_list[] = {
    list_entry_function("toExponential", number_to_exponential, 1),
    list_entry_function("toFixed", number_to_fixed, 1),
    list_entry_function("toPrecision", number_to_precision, 1),
    list_entry_function_magic("toString", number_to_string, 1, 0),
    list_entry_function_magic("toLocaleString", number_to_string, 0, 1),
    list_entry_function("valueOf", number_value_of, 0),
};

script_value boolean_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // to_boolean's result counts as true only when positive, so a zero or negative result gives
  // false.
  const script_value b = value_from_bool(to_boolean(ctx, arg_at(argc, argv, 0)) > 0);
  // As with Number, a plain call returns the primitive, and only construction wraps it.
  if (value_is_undefined(new_target)) return b;
  const script_value object = create_from_constructor(ctx, new_target, class_boolean);
  if (value_is_exception(object)) return object;
  (void)set_object_data(ctx, object, b);
  return object;
}

script_value boolean_to_string(JSContext* ctx, script_value this_value, int, script_value*) {
  const script_value b = this_boolean_value(ctx, this_value);
  if (value_is_exception(b)) return b;
  // Uses the predefined atoms, so no new text has to be formatted.
  return atom_to_string(ctx, value_to_bool(b) ? atom_true : atom_false);
}

script_value boolean_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  return this_boolean_value(ctx, this_value);
}

const function_list_entry boolean_prototype_list[] = {
    list_entry_function("toString", boolean_to_string, 0),
    list_entry_function("valueOf", boolean_value_of, 0),
};

// A wrapper prototype of `class_id` holding `v`, with its list and its
// constructor as a global.
int add_wrapper_class(JSContext* ctx, uint32_t class_id, script_value v, const char* name, void* constructor,
                      const function_list_entry* proto_list, int proto_count, const function_list_entry* list,
                      int count) {
  // The prototype is created with the wrapper's own class and gets a value, so it passes the
  // receiver checks itself: Number.prototype.valueOf() gives 0 and Boolean.prototype.valueOf()
  // gives false.
  const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_id);
  if (value_is_exception(proto)) return -1;
  (void)set_object_data(ctx, proto, v);
  set_class_prototype(ctx, class_id, proto);
  define_function_list(ctx, proto, proto_list, proto_count);
  // The call kind lets one function serve both uses, with or without new; the constructors tell
  // them apart by whether new_target is undefined. The declared length is 1 for both classes.
  const script_value c = create_native_function(ctx, constructor, name, 1, call_kind_constructor_or_func, 0);
  if (value_is_exception(c)) return -1;
  // list may be null for a class without static members, in which case count is not read.
  if (list) define_function_list(ctx, c, list, count);
  define_global_constructor(ctx, name, c, proto);
  return 0;
}

}  // namespace

int add_number_builtins(JSContext* ctx) {
  return add_wrapper_class(ctx, class_number, value_from_int32(0), "Number",
                           reinterpret_cast<void*>(number_constructor), number_prototype_list,
                           std::size(number_prototype_list), number_constructor_list,
                           std::size(number_constructor_list));
}

// Boolean has no static members, hence the null list and the count of 0.
int add_boolean_builtins(JSContext* ctx) {
  return add_wrapper_class(ctx, class_boolean, value_false, "Boolean", reinterpret_cast<void*>(boolean_constructor),
                           boolean_prototype_list, std::size(boolean_prototype_list), nullptr, 0);
}

}  // namespace vjs
