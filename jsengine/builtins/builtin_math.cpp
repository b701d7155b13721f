#include "jsengine/builtins/builtin_math.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/vm/operators.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/utility.h"

namespace vjs {

namespace {

uint64_t double_bits(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

double bits_double(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

// min (magic 0) and max (magic 1).
script_value math_min_max(JSContext* ctx, script_value, int argc, script_value* argv, int is_max) {
  if (argc == 0) return value_from_float64(is_max ? -__builtin_inf() : __builtin_inf());
  bool all_int = true;
  for (int i = 0; i < argc; i++) all_int = all_int && value_is_int(argv[i]);
  if (all_int) {
    int32_t r = value_to_int32(argv[0]);
    for (int i = 1; i < argc; i++) {
      const int32_t v = value_to_int32(argv[i]);
      r = is_max ? (v > r ? v : r) : (v < r ? v : r);
    }
    return value_from_int32(r);
  }
  double r;
  if (to_float64(ctx, &r, argv[0]) < 0) return value_exception;
  for (int i = 1; i < argc; i++) {
    double v;
    if (to_float64(ctx, &v, argv[i]) < 0) return value_exception;
    if (std::isnan(r) || std::isnan(v)) {
      r = __builtin_nan("");
    } else if (r == 0 && v == 0) {
      // +0 wins for max, -0 for min.
      r = bits_double(is_max ? (double_bits(r) & double_bits(v)) : (double_bits(r) | double_bits(v)));
    } else {
      r = is_max ? std::fmax(r, v) : std::fmin(r, v);
    }
  }
  return value_from_number(r);
}

double math_abs(double x) { return std::fabs(x); }
double math_floor(double x) { return std::floor(x); }
double math_ceil(double x) { return std::ceil(x); }

// Half rounds towards +Infinity, worked on the double's bits.
double math_round(double x) {
  uint64_t bits = double_bits(x);
  const uint64_t sign = bits >> 63;
  const int e = static_cast<int>((bits >> 52) & 0x7FF) - 1023;
  if (e < -1) return bits_double(sign << 63);  // |x| < 0.5: a zero of x's sign
  if (e == -1) {
    // 0.5 <= |x| < 1
    if (sign && (bits & 0xFFFFFFFFFFFFFull) == 0) return -0.0;  // -0.5
    return sign ? -1.0 : 1.0;
  }
  if (e >= 52) return x;  // integral already, or infinite or NaN
  // Add a half to the magnitude (less one unit for negatives, so that -2.5
  // gives -2) and clear the fraction bits.
  const uint64_t half = uint64_t{1} << (51 - e);
  bits += half - sign;
  const uint64_t mask = (uint64_t{1} << (52 - e)) - 1;
  bits &= ~mask;
  return bits_double(bits);
}

double math_sign(double x) {
  if (std::isnan(x) || x == 0) return x;
  return x < 0 ? -1 : 1;
}

double math_fround(double x) { return static_cast<double>(static_cast<float>(x)); }

double math_f16round(double x) { return float16_to_double(float16_from_double(x)); }
double math_sqrt(double x) { return std::sqrt(x); }
double math_acos(double x) { return std::acos(x); }
double math_asin(double x) { return std::asin(x); }
double math_atan(double x) { return std::atan(x); }
double math_atan2(double y, double x) { return std::atan2(y, x); }
double math_cos(double x) { return std::cos(x); }
double math_exp(double x) { return std::exp(x); }
double math_log(double x) { return std::log(x); }
double math_pow(double x, double y) { return number_pow(x, y); }
double math_sin(double x) { return std::sin(x); }
double math_tan(double x) { return std::tan(x); }
double math_trunc(double x) { return std::trunc(x); }
double math_cosh(double x) { return std::cosh(x); }
double math_sinh(double x) { return std::sinh(x); }
double math_tanh(double x) { return std::tanh(x); }
double math_acosh(double x) { return std::acosh(x); }
double math_asinh(double x) { return std::asinh(x); }
double math_atanh(double x) { return std::atanh(x); }
double math_expm1(double x) { return std::expm1(x); }
double math_log1p(double x) { return std::log1p(x); }
double math_log2(double x) { return std::log2(x); }
double math_log10(double x) { return std::log10(x); }
double math_cbrt(double x) { return std::cbrt(x); }

script_value math_hypot(JSContext* ctx, script_value, int argc, script_value* argv) {
  double r = 0;
  if (argc > 0) {
    if (to_float64(ctx, &r, argv[0]) < 0) return value_exception;
    if (argc == 1) {
      r = std::fabs(r);
    } else {
      for (int i = 1; i < argc; i++) {
        double v;
        if (to_float64(ctx, &v, argv[i]) < 0) return value_exception;
        r = std::hypot(r, v);
      }
    }
  }
  return value_from_number(r);
}

script_value math_random(JSContext* ctx, script_value, int, script_value*) {
  // xorshift64*
  uint64_t s = ctx->random_state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  ctx->random_state = s;
  const uint64_t u = s * 0x2545F4914F6CDD1Dull;
  return value_from_float64(bits_double(0x3FF0000000000000ull | (u >> 12)) - 1.0);
}

script_value math_imul(JSContext* ctx, script_value, int, script_value* argv) {
  int32_t a, b;
  if (to_int32(ctx, &a, argv[0]) < 0 || to_int32(ctx, &b, argv[1]) < 0) return value_exception;
  return value_from_int32(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
}

script_value math_clz32(JSContext* ctx, script_value, int, script_value* argv) {
  int32_t a;
  if (to_int32(ctx, &a, argv[0]) < 0) return value_exception;
  const uint32_t u = static_cast<uint32_t>(a);
  return value_from_int32(u == 0 ? 32 : __builtin_clz(u));
}

function_list_entry f_f(const char* name, double (*f)(double)) {
  function_list_entry e = list_entry_function(name, nullptr, 1);
  e.u.func.call_kind = call_kind_f_f;
  e.u.func.function = reinterpret_cast<void*>(f);
  return e;
}

function_list_entry f_f_f(const char* name, double (*f)(double, double)) {
  function_list_entry e = list_entry_function(name, nullptr, 2);
  e.u.func.call_kind = call_kind_f_f_f;
  e.u.func.function = reinterpret_cast<void*>(f);
  return e;
}

const function_list_entry math_list[] = {
    list_entry_function_magic("min", math_min_max, 2, 0),
    list_entry_function_magic("max", math_min_max, 2, 1),
    f_f("abs", math_abs),
    f_f("floor", math_floor),
    f_f("ceil", math_ceil),
    f_f("round", math_round),
    f_f("sqrt", math_sqrt),
    f_f("acos", math_acos),
    f_f("asin", math_asin),
    f_f("atan", math_atan),
    f_f_f("atan2", math_atan2),
    f_f("cos", math_cos),
    f_f("exp", math_exp),
    f_f("log", math_log),
    f_f_f("pow", math_pow),
    f_f("sin", math_sin),
    f_f("tan", math_tan),
    f_f("trunc", math_trunc),
    f_f("sign", math_sign),
    f_f("cosh", math_cosh),
    f_f("sinh", math_sinh),
    f_f("tanh", math_tanh),
    f_f("acosh", math_acosh),
    f_f("asinh", math_asinh),
    f_f("atanh", math_atanh),
    f_f("expm1", math_expm1),
    f_f("log1p", math_log1p),
    f_f("log2", math_log2),
    f_f("log10", math_log10),
    f_f("cbrt", math_cbrt),
    list_entry_function("hypot", math_hypot, 2),
    list_entry_function("random", math_random, 0),
    f_f("fround", math_fround),
    f_f("f16round", math_f16round),
    list_entry_function("imul", math_imul, 2),
    list_entry_function("clz32", math_clz32, 1),
    list_entry_string("[Symbol.toStringTag]", "Math", property_configurable),
    list_entry_double("E", 2.718281828459045, 0),
    list_entry_double("LN10", 2.302585092994046, 0),
    list_entry_double("LN2", 0.6931471805599453, 0),
    list_entry_double("LOG2E", 1.4426950408889634, 0),
    list_entry_double("LOG10E", 0.4342944819032518, 0),
    list_entry_double("PI", 3.141592653589793, 0),
    list_entry_double("SQRT1_2", 0.7071067811865476, 0),
    list_entry_double("SQRT2", 1.4142135623730951, 0),
};

const function_list_entry math_object[] = {
    list_entry_object("Math", math_list, std::size(math_list)),
};

}  // namespace

int add_math_builtins(JSContext* ctx) {
  define_function_list(ctx, ctx->global_object, math_object, std::size(math_object));
  return 0;
}

void seed_random(JSContext* ctx) {
  int64_t seconds;
  int32_t microseconds;
  (void)time_of_day(&seconds, &microseconds);
  const uint64_t seed = static_cast<uint64_t>(seconds) * 1000000 + static_cast<uint64_t>(microseconds);
  ctx->random_state = seed ? seed : 1;
}

script_value date_clock(JSContext*, script_value, int, script_value*) {
  int64_t seconds;
  int32_t microseconds;
  (void)time_of_day(&seconds, &microseconds);
  return value_from_int64(seconds * 1000000 + microseconds);
}

int get_timezone_offset_at(double utc_ms) {
  if (!std::isfinite(utc_ms)) return 0;
  const time_t seconds = static_cast<time_t>(std::floor(utc_ms / 1000.0));
  struct tm local;
  if (!localtime_r(&seconds, &local)) return 0;
  // tm_gmtoff is east of UTC and includes daylight time when in effect.
  return static_cast<int>(-local.tm_gmtoff / 60);
}

int get_timezone_offset() { return get_timezone_offset_at(static_cast<double>(std::time(nullptr)) * 1000.0); }

}  // namespace vjs
