/*
 * Implements the Math object, the seeding of its random generator, a microsecond clock and the
 * local time-zone offset. Functions on plain doubles enter math_list through f_f and f_f_f as bare
 * C++ functions tagged with a call kind. The others receive script values, convert them themselves
 * and return value_exception once a conversion fails. add_math_builtins hangs the whole table on
 * the global object as one nested entry. math_random keeps its state in the context, so
 * seed_random has to run before the first draw.
 */
#include "jsengine/builtins/builtin_math.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/builtins/iteration.h"
#include "jsengine/runtime/exception.h"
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

// Copies the bytes with memcpy because reading a double through a uint64_t pointer would break the
// aliasing rules. The sign ends up in bit 63, the biased exponent in bits 52 to 62 and the
// fraction below them.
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
  // The identity of each operation: any number beats -Infinity for max and +Infinity for min.
  if (argc == 0) return value_from_float64(is_max ? -__builtin_inf() : __builtin_inf());
  // An int value is neither NaN nor -0, so plain comparisons are enough when every argument is
  // one, and the result stays an int.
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
  // The loop goes on after r has become NaN, since converting an object can run script code and a
  // later argument may still throw.
  for (int i = 1; i < argc; i++) {
    double v;
    if (to_float64(ctx, &v, argv[i]) < 0) return value_exception;
    // std::fmax and std::fmin return the other operand when one is NaN, so NaN has to be caught
    // before they are reached.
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

// These wrappers give each function one fixed signature that f_f or f_f_f can take the address of.
// They get no context, so their arguments must already be doubles.
double math_abs(double x) { return std::fabs(x); }
double math_floor(double x) { return std::floor(x); }
double math_ceil(double x) { return std::ceil(x); }

// Half rounds towards +Infinity, worked on the double's bits.
double math_round(double x) {
  uint64_t bits = double_bits(x);
  const uint64_t sign = bits >> 63;
  // The unbiased exponent: |x| lies in [2^e, 2^(e+1)), so 2.5 has e = 1. The early returns leave e
  // in 0 to 51, the range in which the shifts by 51 - e and 52 - e are valid.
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
  // For 2.5 the half is bit 50: the fraction grows from 0.25 to 0.5 and the result is 3. For 3.5
  // the fraction 0.75 carries into the exponent field, which turns 1.75 * 2 into 1.0 * 4, the
  // wanted 4.
  bits += half - sign;
  const uint64_t mask = (uint64_t{1} << (52 - e)) - 1;
  bits &= ~mask;
  return bits_double(bits);
}

double math_sign(double x) {
  // NaN, +0 and -0 are returned unchanged, so the sign of a zero survives.
  if (std::isnan(x) || x == 0) return x;
  return x < 0 ? -1 : 1;
}

// The cast to float does the rounding: 16777217 (2^24 + 1) becomes 16777216.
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
// C's pow returns 1 for a base of 1 with a NaN exponent, where ECMAScript requires NaN, so
// std::pow is no drop-in replacement for number_pow.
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
// The cube root, correctly rounded but for values within a hair of a
// rounding midpoint (exact cubes always give their root): the library's
// estimate, off by a few units in the last place, gets one Newton step whose
// residual x - y^3 is computed exactly with fused multiply-adds.
double math_cbrt(double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  const double magnitude = std::fabs(x);
  // Keep y^2 and y^3 clear of underflow and overflow: scale by 2^600 (whose
  // cube root 2^200 is exact).
  double scale = 1;
  double a = magnitude;
  // The smallest subnormal, 2^-1074, becomes 2^-474 here, and its root is scaled back by 2^-200 at
  // the end.
  if (a < 0x1p-600) {
    a *= 0x1p600;
    scale = 0x1p-200;
  } else if (a > 0x1p600) {
    a *= 0x1p-600;
    scale = 0x1p200;
  }
  const double y = std::cbrt(a);
  const double square = y * y;
  // fma rounds only once, so this is the rounding error of y * y. cube_low gathers the error of
  // square * y and the share of square_low, and cube + cube_low then stands for y^3 well beyond
  // double precision.
  const double square_low = std::fma(y, y, -square);
  const double cube = square * y;
  const double cube_low = std::fma(square, y, -cube) + square_low * y;
  // a - cube is exact: the two are within a few units of each other.
  const double residual = (a - cube) - cube_low;
  // Newton's correction for y^3 = a is (a - y^3) / (3 * y^2).
  const double root = y + residual / (3 * square);
  return std::copysign(root * scale, x);
}

script_value math_hypot(JSContext* ctx, script_value, int argc, script_value* argv) {
  double r = 0;
  if (argc > 0) {
    if (to_float64(ctx, &r, argv[0]) < 0) return value_exception;
    if (argc == 1) {
      // A single argument never reaches std::hypot, so its sign is dropped here: -5 gives 5.
      r = std::fabs(r);
    } else {
      for (int i = 1; i < argc; i++) {
        double v;
        if (to_float64(ctx, &v, argv[i]) < 0) return value_exception;
        // Folds the arguments pairwise: 3, 4, 12 goes through 5 to 13. std::hypot returns infinity
        // when either operand is infinite, even if the other is NaN, so with two or more arguments
        // an infinity wins over a NaN in any position.
        r = std::hypot(r, v);
      }
    }
  }
  return value_from_number(r);
}

// An exact sum of doubles: a two's-complement fixed-point integer whose bit 0
// is 2^-1074 (the smallest subnormal), wide enough for the largest double
// times 2^53 terms. Each term adds in constant time; the total is rounded
// once, to nearest with ties to even.
class exact_sum {
 public:
  // Takes finite values only, because an exponent field of 0x7FF would be read as an ordinary
  // magnitude. Both zeros leave the sum unchanged, so the caller has to keep track of -0.
  void add(double d) {
    uint64_t bits = double_bits(d);
    const bool negative = bits >> 63;
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased != 0) mantissa |= uint64_t{1} << 52;
    if (mantissa == 0) return;
    // For 1.0 the biased exponent is 1023 and the position 1022, that is limb 15, shift 62. The
    // implicit bit 52 then lands on bit 1074, which weighs 2^0. Subnormals share position 0 with
    // the smallest normal exponent.
    const int position = biased == 0 ? 0 : biased - 1;  // of the mantissa's bit 0
    const int limb = position / 64;
    const int shift = position % 64;
    const uint64_t low = mantissa << shift;
    // A shift by 64 is undefined, so a mantissa aligned to a limb gets a high part of 0.
    const uint64_t high = shift ? mantissa >> (64 - shift) : 0;
    if (negative) {
      subtract_at(limb, low, high);
    } else {
      add_at(limb, low, high);
    }
  }

  // Rounds a copy of the total, so the sum itself stays as it is. It works on the magnitude, finds
  // the highest set bit, keeps 53 bits from there and puts the sign back last. A total of zero
  // comes out as +0.
  double value() const {
    uint64_t magnitude[limb_count];
    const bool negative = limbs_[limb_count - 1] >> 63;
    std::memcpy(magnitude, limbs_, sizeof magnitude);
    if (negative) {
      uint64_t carry = 1;
      for (uint64_t& l : magnitude) {
        // Two's-complement negation, limb by limb: invert and add one, with the carry moving on
        // only while the limb wraps to 0.
        l = ~l + carry;
        carry = carry && l == 0;
      }
    }
    int top = limb_count - 1;
    while (top >= 0 && magnitude[top] == 0) top--;
    if (top < 0) return 0;
    const int highest = top * 64 + 63 - __builtin_clzll(magnitude[top]);
    double result;
    // With its highest bit at 52 or below, the total lies wholly in limb 0 and fits a double's
    // 53-bit mantissa.
    if (highest < 53) {
      result = std::ldexp(static_cast<double>(magnitude[0]), -1074);  // exact
    } else {
      const int low_bit = highest - 52;
      uint64_t mantissa = bits_from(magnitude, low_bit);
      const bool round = bit_at(magnitude, low_bit - 1);
      const bool sticky = any_below(magnitude, low_bit - 1);
      // Rounds up above the halfway point, and at exactly halfway only if the mantissa is odd. A
      // mantissa of all ones becomes 2^53, which a double still holds exactly.
      if (round && (sticky || (mantissa & 1))) mantissa++;
      result = std::ldexp(static_cast<double>(mantissa), low_bit - 1074);  // overflows to Infinity
    }
    return negative ? -result : result;
  }

 private:
  static constexpr int limb_count = 36;  // 2304 bits: 2098 for a double, 53 for the count, a sign

  // An unsigned sum that comes out smaller than before has wrapped, which is how the carry is
  // found. It then ripples upwards for as long as limbs go from all ones to 0. add keeps limb at
  // 31 or less, so limb + 1 is in range.
  void add_at(int limb, uint64_t low, uint64_t high) {
    uint64_t before = limbs_[limb];
    limbs_[limb] += low;
    uint64_t carry = limbs_[limb] < before;
    before = limbs_[limb + 1];
    limbs_[limb + 1] += high + carry;
    carry = limbs_[limb + 1] < before || (carry && limbs_[limb + 1] == before);
    for (int i = limb + 2; carry && i < limb_count; i++) carry = ++limbs_[i] == 0;
  }

  // The mirror image of add_at. A borrow passes through each limb that was 0, so a total below
  // zero fills the upper limbs with ones and sets the sign bit that value() tests.
  void subtract_at(int limb, uint64_t low, uint64_t high) {
    uint64_t before = limbs_[limb];
    limbs_[limb] -= low;
    uint64_t borrow = limbs_[limb] > before;
    before = limbs_[limb + 1];
    limbs_[limb + 1] -= high + borrow;
    borrow = limbs_[limb + 1] > before || (borrow && limbs_[limb + 1] == before);
    for (int i = limb + 2; borrow && i < limb_count; i++) borrow = limbs_[i]-- == 0;
  }

  static bool bit_at(const uint64_t* limbs, int bit) { return (limbs[bit / 64] >> (bit % 64)) & 1; }

  static bool any_below(const uint64_t* limbs, int bit) {
    for (int i = 0; i < bit / 64; i++) {
      if (limbs[i]) return true;
    }
    return bit % 64 && (limbs[bit / 64] & ((uint64_t{1} << (bit % 64)) - 1));
  }

  // The 53 bits from `bit` up.
  static uint64_t bits_from(const uint64_t* limbs, int bit) {
    const int limb = bit / 64;
    const int shift = bit % 64;
    uint64_t v = limbs[limb] >> shift;
    // The upper limb is needed only when the window straddles two limbs. With shift 0 the left
    // shift would be by 64, which is undefined.
    if (shift && limb + 1 < limb_count) v |= limbs[limb + 1] << (64 - shift);
    return v & ((uint64_t{1} << 53) - 1);
  }

  uint64_t limbs_[limb_count] = {};
};

// Raises the error before closing, so it is already pending when the iterator is closed. The
// caller still owns the iterator and must release it.
script_value raise_and_close(JSContext* ctx, script_value iterator, const char* message) {
  raise_type_error(ctx, "%s", message);
  (void)iterator_close(ctx, iterator, true);
  return value_exception;
}

// Math.sumPrecise(items): the exact sum of an iterable of numbers, rounded
// once. Infinities and NaN follow IEEE rules; no finite term or only -0
// terms give -0.
script_value math_sum_precise(JSContext* ctx, script_value, int, script_value* argv) {
  if (is_nullish(argv[0])) return raise_type_error(ctx, "null or undefined are forbidden");
  const script_value iterator = get_iterator(ctx, argv[0], false);
  if (value_is_exception(iterator)) return iterator;
  const script_value next = get_property(ctx, iterator, atom_next);
  if (value_is_exception(next)) {
    release_value(ctx, iterator);
    return next;
  }
  // Tracks what the finite sum cannot hold: whether only -0 has been seen so far, and any infinity
  // or NaN.
  enum class state { minus_zero, finite, plus_infinity, minus_infinity, not_a_number } st = state::minus_zero;
  exact_sum sum;
  script_value result = value_undefined;
  for (int64_t count = 0;; count++) {
    int done;
    const script_value v = iterator_step(ctx, iterator, next, &done);
    if (value_is_exception(v)) {
      result = value_exception;
      break;
    }
    if (done) break;
    // Keeps the number of terms below 2^53, the count that exact_sum's width allows for.
    if (count >= (int64_t{1} << 53) - 1) {
      release_value(ctx, v);
      result = raise_and_close(ctx, iterator, "too many values");
      break;
    }
    if (!value_is_number(v)) {
      release_value(ctx, v);
      result = raise_and_close(ctx, iterator, "not a number");
      break;
    }
    const double d = value_is_int(v) ? value_to_int32(v) : value_to_float64(v);
    // A NaN settles the result, but the loop runs on so that a later element of the wrong type
    // still raises its error.
    if (st == state::not_a_number) continue;
    if (std::isnan(d)) {
      st = state::not_a_number;
    } else if (std::isinf(d)) {
      const state sign = d > 0 ? state::plus_infinity : state::minus_infinity;
      // Infinities of opposite sign give NaN; otherwise the infinity replaces whatever state came
      // before.
      st = (st == state::plus_infinity || st == state::minus_infinity) && st != sign ? state::not_a_number : sign;
    } else if (!(d == 0 && std::signbit(d)) && (st == state::minus_zero || st == state::finite)) {
      // +0 also moves the state to finite, so -0 followed by +0 gives +0. Finite terms after an
      // infinity are skipped.
      st = state::finite;
      sum.add(d);
    }
  }
  release_value(ctx, next);
  release_value(ctx, iterator);
  if (value_is_exception(result)) return result;
  switch (st) {
    case state::minus_zero:
      return value_from_float64(-0.0);
    case state::plus_infinity:
      return value_from_float64(__builtin_inf());
    case state::minus_infinity:
      return value_from_float64(-__builtin_inf());
    case state::not_a_number:
      return value_from_float64(__builtin_nan(""));
    default:
      // Since only this step rounds, 1e20, 0.1, -1e20 gives 0.1, where a running double sum would
      // give 0.
      return value_from_number(sum.value());
  }
}

script_value math_random(JSContext* ctx, script_value, int, script_value*) {
  // xorshift64*
  uint64_t s = ctx->random_state;
  s ^= s >> 12;
  s ^= s << 25;
  s ^= s >> 27;
  ctx->random_state = s;
  const uint64_t u = s * 0x2545F4914F6CDD1Dull;
  // The top 52 bits become the fraction of a double whose exponent is that of 1.0, which gives a
  // value in [1, 2). Subtracting 1 moves it to [0, 1), so 1 itself never comes out.
  return value_from_float64(bits_double(0x3FF0000000000000ull | (u >> 12)) - 1.0);
}

script_value math_imul(JSContext* ctx, script_value, int, script_value* argv) {
  int32_t a, b;
  if (to_int32(ctx, &a, argv[0]) < 0 || to_int32(ctx, &b, argv[1]) < 0) return value_exception;
  // Multiplies as unsigned, where overflow wraps modulo 2^32; signed overflow would be undefined.
  // For example, 0xFFFFFFFF times 5 gives -5.
  return value_from_int32(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
}

script_value math_clz32(JSContext* ctx, script_value, int, script_value* argv) {
  int32_t a;
  if (to_int32(ctx, &a, argv[0]) < 0) return value_exception;
  const uint32_t u = static_cast<uint32_t>(a);
  // __builtin_clz is undefined for 0, hence the separate 32. An argument of 1 gives 31 and -1
  // gives 0.
  return value_from_int32(u == 0 ? 32 : __builtin_clz(u));
}

// Builds a table entry for a double(double) function. The pointer is stored untyped, so the call
// kind is the only record of its signature and the two must be set together.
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

// min and max share one function and differ only in the magic number, the last argument of their
// entries. hypot declares a length of 2 but reads as many arguments as argc says.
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
    list_entry_function("sumPrecise", math_sum_precise, 1),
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
  // The generator's shifts and xors turn a state of 0 into 0 again, which would make each draw
  // return 0, so a zero seed is replaced by 1.
  ctx->random_state = seed ? seed : 1;
}

script_value date_clock(JSContext*, script_value, int, script_value*) {
  int64_t seconds;
  int32_t microseconds;
  (void)time_of_day(&seconds, &microseconds);
  return value_from_int64(seconds * 1000000 + microseconds);
}

int get_timezone_offset_at(double utc_ms) {
  // Converting NaN or an infinity to time_t is undefined, so they are answered before the cast.
  if (!std::isfinite(utc_ms)) return 0;
  // Floors rather than truncates so that times before 1970 land in the right second: -500 ms
  // belongs to second -1, not 0.
  const time_t seconds = static_cast<time_t>(std::floor(utc_ms / 1000.0));
  struct tm local;
  // The sign is flipped below, as the result counts west as positive: one hour east is 3600
  // seconds and gives -60.
  if (!localtime_r(&seconds, &local)) return 0;
  // tm_gmtoff is east of UTC and includes daylight time when in effect.
  return static_cast<int>(-local.tm_gmtoff / 60);
}

int get_timezone_offset() { return get_timezone_offset_at(static_cast<double>(std::time(nullptr)) * 1000.0); }

}  // namespace vjs
