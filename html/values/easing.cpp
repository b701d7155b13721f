/*
 * Computes eased values for transitions and animations, and maps curves to and from their names. A
 * curve is a plain function of elapsed time, start, change and duration, so a style record can
 * hold it by pointer next to its control points; the Bezier curve alone reads those, and the rest
 * take the parameter to share one signature. One table of names serves both directions: a hash
 * table built from it on first use finds a curve by name, and an in-order scan finds a name by
 * curve. The curves neither clamp the time nor check the duration, so those that divide need a
 * nonzero d.
 */
#include "html/values/easing.h"

#include <cmath>
#include <cstring>

#include "tool/hash.h"
#include "tool/hash_table.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html::ease {

namespace {

// All curves run in single precision; p = t / d, and the in-out curves use
// q = t / (d / 2).
using P = const ease_params&;

constexpr float half_pi = 1.5707964f;
constexpr float pi = 3.1415927f;
constexpr float two_pi = 6.2831855f;

float jump_curve(P, float, float b, float c, float) { return b + c; }
float linear(P, float t, float b, float c, float d) { return c * (t / d) + b; }

float quad_in(P, float t, float b, float c, float d) {
  float p = t / d;
  return c * p * p + b;
}
float quad_out(P, float t, float b, float c, float d) {
  float p = t / d;
  return -c * p * (p - 2) + b;
}
// The two halves meet at q = 1, halfway through the duration: the second formula gives -c / 2 * (0
// * -2 - 1) = c / 2 there, which is also the limit of the first.
float quad_in_out(P, float t, float b, float c, float d) {
  float q = t / (d / 2);
  if (q < 1) return c / 2 * q * q + b;
  return -c / 2 * ((q - 1) * (q - 3) - 1) + b;
}

float cubic_in(P, float t, float b, float c, float d) {
  float p = t / d;
  return c * p * p * p + b;
}
float cubic_out(P, float t, float b, float c, float d) {
  float r = t / d - 1;
  return c * (r * r * r + 1) + b;
}
float cubic_in_out(P, float t, float b, float c, float d) {
  float q = t / (d / 2);
  if (q < 1) return c / 2 * q * q * q + b;
  // r runs from -1 at the middle to 0 at the end, so the sum in brackets goes from 1 to 2 and the
  // result from b + c / 2 to b + c.
  float r = q - 2;
  return c / 2 * (r * r * r + 2) + b;
}

float quart_in(P, float t, float b, float c, float d) {
  float p = t / d;
  return c * p * p * p * p + b;
}
float quart_out(P, float t, float b, float c, float d) {
  float r = t / d - 1;
  // An even power loses the sign of r, so the factor is negated here where the cubic and quintic
  // forms add 1: r = -1 gives 0 and r = 0 gives c.
  return -c * (r * r * r * r - 1) + b;
}
float quart_in_out(P, float t, float b, float c, float d) {
  float q = t / (d / 2);
  if (q < 1) return c / 2 * q * q * q * q + b;
  float r = q - 2;
  return -c / 2 * (r * r * r * r - 2) + b;
}

float quint_in(P, float t, float b, float c, float d) {
  float p = t / d;
  return c * p * p * p * p * p + b;
}
float quint_out(P, float t, float b, float c, float d) {
  float r = t / d - 1;
  return c * (r * r * r * r * r + 1) + b;
}
float quint_in_out(P, float t, float b, float c, float d) {
  float q = t / (d / 2);
  if (q < 1) return c / 2 * q * q * q * q * q + b;
  float r = q - 2;
  return c / 2 * (r * r * r * r * r + 2) + b;
}

float sine_in(P, float t, float b, float c, float d) { return -c * std::cos(t / d * half_pi) + c + b; }
float sine_out(P, float t, float b, float c, float d) { return c * std::sin(t / d * half_pi) + b; }
float sine_in_out(P, float t, float b, float c, float d) { return -c / 2 * (std::cos(pi * (t / d)) - 1) + b; }

float expo_in(P, float t, float b, float c, float d) {
  // The exponential never reaches zero: at t = 0 it would give 2^-10, about 0.001 of c, so the
  // start is returned exactly. The other expo curves pin their ends for the same reason.
  if (t == 0) return b;
  return c * std::exp2(10 * (t / d - 1)) + b;
}
float expo_out(P, float t, float b, float c, float d) {
  if (t == d) return b + c;
  return c * (1 - std::exp2(-10 * (t / d))) + b;
}
float expo_in_out(P, float t, float b, float c, float d) {
  if (t == 0) return b;
  if (t == d) return b + c;
  float q = t / (d / 2);
  if (q < 1) return c / 2 * std::exp2(10 * (q - 1)) + b;
  return c / 2 * (2 - std::exp2(-10 * (q - 1))) + b;
}

float circ_in(P, float t, float b, float c, float d) {
  float p = t / d;
  // Needs t within 0 to d: once p passes 1 the operand of the root is negative and the result is
  // NaN.
  return -c * (std::sqrt(1 - p * p) - 1) + b;
}
float circ_out(P, float t, float b, float c, float d) {
  float r = t / d - 1;
  return c * std::sqrt(1 - r * r) + b;
}
float circ_in_out(P, float t, float b, float c, float d) {
  float q = t / (d / 2);
  if (q < 1) return -c / 2 * (std::sqrt(1 - q * q) - 1) + b;
  float r = q - 2;
  return c / 2 * (std::sqrt(1 - r * r) + 1) + b;
}

// A sine wave of period 0.3 d under an exponential envelope. Shifting it by a quarter period puts
// the sine at -1 when r = 0, so the leading minus makes the curve arrive at b + c. Values in
// between can lie outside the range from b to b + c.
float elastic_in(P, float t, float b, float c, float d) {
  if (t == 0) return b;
  float p = t / d;
  if (p == 1) return b + c;
  float period = d * 0.3f;
  float s = period / 4;
  float r = p - 1;
  return -(c * std::exp2(10 * r) * std::sin((r * d - s) * two_pi / period)) + b;
}
float elastic_out(P, float t, float b, float c, float d) {
  if (t == 0) return b;
  float p = t / d;
  if (p == 1) return b + c;
  float period = d * 0.3f;
  float s = period / 4;
  return c * std::exp2(-10 * p) * std::sin((p * d - s) * two_pi / period) + c + b;
}
float elastic_in_out(P, float t, float b, float c, float d) {
  if (t == 0) return b;
  float q = t / (d / 2);
  if (q == 2) return b + c;
  // The wave is 1.5 times as long as in the one-sided curves. Before q = 1 the envelope grows,
  // after it the envelope decays, and both sides give b + c / 2 at the join.
  float period = d * 0.45000002f;
  float s = period / 4;
  float r = q - 1;
  if (q < 1) return -0.5f * c * std::exp2(10 * r) * std::sin((r * d - s) * two_pi / period) + b;
  return 0.5f * c * std::exp2(-10 * r) * std::sin((r * d - s) * two_pi / period) + c + b;
}

// How far the back curves swing past their ends; families 1 and 2 use two and three times the
// value of family 0.
template <int family>
constexpr float overshoot() {
  return family == 0 ? 1.70158f : family == 1 ? 3.40316f : 5.10474f;
}
template <int family>
constexpr float overshoot_in_out() {
  // The one-sided constants times 1.525, as each half of the in-out curve has its own swing.
  return family == 0 ? 2.5949094f : family == 1 ? 5.189819f : 7.7847285f;
}
template <int family>
float back_in(P, float t, float b, float c, float d) {
  constexpr float s = overshoot<family>();
  float p = t / d;
  // Negative while p < s / (s + 1), which is the pull back before the start. For family 0 the
  // lowest point is near p = 0.42, about 0.1 c on the far side of b.
  return c * p * p * ((s + 1) * p - s) + b;
}
template <int family>
float back_out(P, float t, float b, float c, float d) {
  constexpr float s = overshoot<family>();
  float r = t / d - 1;
  return c * (r * r * ((s + 1) * r + s) + 1) + b;
}
template <int family>
float back_in_out(P, float t, float b, float c, float d) {
  constexpr float s = overshoot_in_out<family>();
  float q = t / (d / 2);
  if (q < 1) return c / 2 * (q * q * ((s + 1) * q - s)) + b;
  float r = q - 2;
  return c / 2 * (r * r * ((s + 1) * r + s) + 2) + b;
}

// Four parabolas with the common factor 7.5625 = 2.75 squared. The first reaches 1 at p = 1 /
// 2.75; the later ones dip to 0.75, 0.9375 and 0.984375 at their centres and return to 1 at their
// ends, so p = 1 gives 0.015625 + 0.984375 = 1.
float bounce_out(P, float t, float b, float c, float d) {
  float p = t / d;
  float g;
  if (p < 0.36363637f) {
    g = 7.5625f * p * p;
  } else if (p < 0.72727275f) {
    float r = p - 0.54545456f;
    g = 7.5625f * r * r + 0.75f;
  } else if (p < 2.5f / 2.75f) {
    float r = p - 0.8181818f;
    g = 7.5625f * r * r + 0.9375f;
  } else {
    float r = p - 0.95454544f;
    g = 7.5625f * r * r + 0.984375f;
  }
  return c * g + b;
}
// The out curve run backwards in time and subtracted from the full change. It passes 0 as start
// value so that b is added only once.
float bounce_in(P params, float t, float b, float c, float d) { return c - bounce_out(params, d - t, 0, c, d) + b; }
float bounce_in_out(P params, float t, float b, float c, float d) {
  // Each half runs a whole bounce at double speed and half height; the second starts from c / 2,
  // where the first ends.
  if (t < d / 2) return bounce_in(params, t * 2, 0, c, d) * 0.5f + b;
  return bounce_out(params, t * 2 - d, 0, c, d) * 0.5f + c * 0.5f + b;
}

// Solves X(u) = t by Newton's method from u = t (at most four steps), then
// gives Y(u) / d x c + b. Matches the usual normalised form for d = 1.
float bezier(P params, float t, float b, float c, float d) {
  float x1 = params.x1, y1 = params.y1, x2 = params.x2, y2 = params.y2;
  // Control points with x = y make X and Y the same polynomial, so the curve is a straight line
  // and needs no solving.
  if (x1 == y1 && x2 == y2) return c * t / d + b;
  float ax = 1 - 3 * x2 + 3 * x1, bx = 3 * x2 - 6 * x1, cx = 3 * x1;
  float u = t;
  for (int i = 0; i < 4; ++i) {
    float slope = 3 * ax * u * u + 2 * bx * u + cx;
    // A flat tangent would divide by zero. It occurs at t = 0 when x1 is 0, where u = 0 is already
    // the solution.
    if (slope == 0) break;
    float x = ((ax * u + bx) * u + cx) * u;
    u -= (x - t) / slope;
  }
  float ay = 1 - 3 * y2 + 3 * y1, by = 3 * y2 - 6 * y1, cy = 3 * y1;
  float y = ((ay * u + by) * u + cy) * u;
  return y / d * c + b;
}

struct named_curve {
  const char16_t* name;
  function fn;
};

// Order matters where a curve has two names: name_of() returns the first match, so quad_in_out
// reads back as "ease" and cubic_in as "ease-in". Lookup by name does not depend on the order.
const named_curve curves[] = {
    {u"none", jump_curve},
    {u"inherit", jump_curve},
    {u"linear", linear},
    {u"ease", quad_in_out},
    {u"quad-in-out", quad_in_out},
    {u"ease-in", cubic_in},
    {u"cubic-in", cubic_in},
    {u"ease-out", cubic_out},
    {u"cubic-out", cubic_out},
    {u"ease-in-out", cubic_in_out},
    {u"cubic-in-out", cubic_in_out},
    {u"quad-in", quad_in},
    {u"quad-out", quad_out},
    {u"quart-in", quart_in},
    {u"quart-out", quart_out},
    {u"quart-in-out", quart_in_out},
    {u"quint-in", quint_in},
    {u"quint-out", quint_out},
    {u"quint-in-out", quint_in_out},
    {u"sine-in", sine_in},
    {u"sine-out", sine_out},
    {u"sine-in-out", sine_in_out},
    {u"expo-in", expo_in},
    {u"expo-out", expo_out},
    {u"expo-in-out", expo_in_out},
    {u"circ-in", circ_in},
    {u"circ-out", circ_out},
    {u"circ-in-out", circ_in_out},
    {u"elastic-in", elastic_in},
    {u"elastic-out", elastic_out},
    {u"elastic-in-out", elastic_in_out},
    {u"back-in", back_in<0>},
    {u"back-out", back_out<0>},
    {u"back-in-out", back_in_out<0>},
    {u"x-back-in", back_in<1>},
    {u"x-back-out", back_out<1>},
    {u"x-back-in-out", back_in_out<1>},
    {u"xx-back-in", back_in<2>},
    {u"xx-back-out", back_out<2>},
    {u"xx-back-in-out", back_in_out<2>},
    {u"bounce-in", bounce_in},
    {u"bounce-out", bounce_out},
    {u"bounce-in-out", bounce_in_out},
};
static_assert(sizeof(curves) / sizeof(curves[0]) == 43);

const tool::hash_table<tool::ustring, function>& name_table() {
  // Filled once, on the first call; the language makes the initialisation of a local static safe
  // between threads.
  static const tool::hash_table<tool::ustring, function> table = [] {
    tool::hash_table<tool::ustring, function> t(32);
    for (const named_curve& n : curves) {
      int32_t at = t.find(tool::ustring(n.name), true);
      if (at >= 0) t.value_at(at) = n.fn;
    }
    return t;
  }();
  return table;
}

uint32_t float_hash(float f) {
  // Copies the bits out because reading a float through an integer pointer would be undefined
  // behaviour.
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return tool::hash_uint32(bits);
}

}  // namespace

uint32_t easing::hash() const {
  return float_hash(params.y2) + float_hash(params.x2) + float_hash(params.y1) + float_hash(params.x1) +
         uint32_t(reserved) + tool::hash_uint64(uint64_t(reinterpret_cast<uintptr_t>(fn)));
}

function find(tool::chars name) {
  tool::ustring key(name.start, name.size());
  function fn = nullptr;
  return name_table().get(key, fn) ? fn : nullptr;
}

const char* name_of(function fn) {
  // The Bezier curve has no row in the table, since a bare name cannot carry its four numbers.
  if (fn == bezier) return "cubic-bezier";
  // Narrow copies of the table's names, kept for the life of the program so the returned pointer
  // stays valid. Static storage starts zeroed and at most 15 characters are copied, so each copy
  // ends in a null; the longest name, "xx-back-in-out", has 14.
  static char names[sizeof(curves) / sizeof(curves[0])][16];
  static const bool ready = [] {
    for (size_t i = 0; i < sizeof(curves) / sizeof(curves[0]); ++i)
      for (size_t j = 0; j < 15 && curves[i].name[j]; ++j) names[i][j] = char(curves[i].name[j]);
    return true;
  }();
  (void)ready;
  for (size_t i = 0; i < sizeof(curves) / sizeof(curves[0]); ++i)
    if (curves[i].fn == fn) return names[i];
  return nullptr;
}

function jump() { return jump_curve; }
function ease_default() { return quad_in_out; }
function cubic_bezier() { return bezier; }

easing from_value(const tool::value& v) {
  easing out;
  if (v.is_string()) {
    function fn = nullptr;
    // An unknown name leaves the record without a function, the same result as a value of an
    // unsupported kind.
    if (name_table().get(v.get_string(), fn)) out.fn = fn;
    return out;
  }
  if (v.is_function_named("cubic-bezier")) {
    const tool::function_value* f = v.get_function();
    if (f->params.size() != 4) return out;
    float n[4];
    for (int32_t i = 0; i < 4; ++i) {
      const tool::value& a = f->params.item_at(i).val;
      // The curve is stored only after all four arguments have passed, so a bad one yields an
      // empty record and not a half-filled one.
      if (!a.is_int() && !a.is_float()) return out;
      n[i] = float(a.get_double());
    }
    out.fn = bezier;
    out.params = {n[0], n[1], n[2], n[3]};
  }
  return out;
}

easing or_default(const easing& e) {
  // The jump counts as no curve here, so "none" and "inherit" also end up with the default.
  if (e.fn && e.fn != jump_curve) return e;
  easing d;
  d.fn = quad_in_out;
  return d;
}

}  // namespace html::ease
