/*
 * Turns each CSS transform function into a 2D matrix and gives the list of them the operations
 * that computed styles and transitions need. The list does its work item by item through the
 * virtual methods of the functions, and compares kinds before an item's fields are read as a
 * particular type. A transition blends into a working copy, with a neutral list able to stand in
 * for a missing end. Lengths stay unresolved in the objects until a matrix is built for a target
 * box. Matrices are multiplied onto the caller's matrix, so the direction in which the list is
 * walked decides the result.
 */
#include "html/values/transform_functions.h"
#include "html/values/transform_order.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "html/values/pixels.h"
#include "tool/hash.h"

namespace html {

namespace {

// Huge angles saturate instead of overflowing the conversion.
int32_t saturated(double d) {
  // NaN goes first because both comparisons below are false for it, and converting it to an
  // integer is undefined.
  if (std::isnan(d)) return 0;
  if (d >= 2147483647.0) return INT32_MAX;
  if (d <= -2147483648.0) return INT32_MIN;
  return int32_t(d);
}

// -0 hashes as 0: the two compare equal.
uint32_t float_hash(float f) {
  // Looks idle but turns -0 into +0: the test holds for both, and their sign bits would otherwise
  // give equal numbers different hashes.
  if (f == 0) f = 0;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return tool::hash_uint32(bits);
}

tool::value function_of(const char* name, std::initializer_list<tool::value> args) {
  tool::handle<tool::function_value> f(new tool::function_value(tool::ustring(name)));
  for (const tool::value& a : args) f->params.push(a);
  return tool::value::from_function(f.ptr());
}

// A negative n is snprintf's error return and gives an empty text.
tool::ustring ascii(const char* text, int n) { return tool::ustring(text, n < 0 ? 0 : n); }

// A length resolved against the border box; horizontal lengths take the
// width as their percentage base, vertical ones the height.
float box_pixels(const transform_target& t, const length_spec& l, bool horizontal) {
  // Both bases go in and the axis picks the result: 50% in a 200 by 80 box is 100 horizontally and
  // 40 vertically.
  pixels p(t.view, t.element, l, t.border_box.width, t.border_box.height);
  return horizontal ? p.width() : p.height();
}

template <typename T>
const T& same_kind(const transform_t& other) {
  // The cast is unchecked, so the kinds must have been compared before: each equals does it first,
  // and the list's interpolate does it for blending.
  return static_cast<const T&>(other);
}

float lerp(float from, float to, double t) { return float(from + (to - from) * t); }

}  // namespace

// --- translation -------------------------------------------------------------

void x_translation::apply_to(const transform_target& target, gool::affine_mtx& m) const {
  // Percentages are resolved here on each call, so one shared object serves boxes of different
  // sizes.
  m.multiply(gool::affine_mtx(1, 0, 0, 1, box_pixels(target, x, true), box_pixels(target, y, false)));
}

tool::handle<transform_t> x_translation::make_neutral() const {
  tool::handle<x_translation> n(new x_translation());
  n->x = length_spec(LU_PPX, 0);
  n->y = length_spec(LU_PPX, 0);
  // The returned handle is made from the raw pointer while n still holds the object; the other
  // copies that go through a local handle do the same.
  return n.ptr();
}

tool::handle<transform_t> x_translation::clone() const {
  tool::handle<x_translation> c(new x_translation());
  c->x = x;
  c->y = y;
  return c.ptr();
}

bool x_translation::equals(const transform_t& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = same_kind<x_translation>(other);
  return x == o.x && y == o.y;
}

void x_translation::interpolate(pixels_view* view, pixels_element* element, const transform_t& from,
                                const transform_t& to, double t) {
  const auto& a = same_kind<x_translation>(from);
  const auto& b = same_kind<x_translation>(to);
  (void)x.interpolate(a.x, b.x, t, view, element);
  (void)y.interpolate(a.y, b.y, t, view, element);
}

tool::ustring x_translation::to_css_text() const {
  tool::ustring out("translate(");
  out += x.to_css_text().chars();
  out += u',';
  out += y.to_css_text().chars();
  out += u')';
  return out;
}

tool::value x_translation::to_value() const { return function_of("translate", {x.to_value(), y.to_value()}); }

// A sum ignores order, so swapping x and y keeps the hash; equals tells such values apart. Scaling
// and skew hash the same way.
uint32_t x_translation::hash() const { return x.hash() + y.hash(); }

// --- rotation ----------------------------------------------------------------

void x_rotation::apply_to(const transform_target& target, gool::affine_mtx& m) const {
  // For row vectors this gives x' = x cos - y sin and y' = x sin + y cos: a quarter turn takes (1,
  // 0) to (0, 1).
  const float c = std::cos(angle), s = std::sin(angle);
  const gool::affine_mtx turn(c, s, -s, c, 0, 0);
  // One origin coordinate alone is ignored, and the turn is then about the current zero point.
  if (origin_x.is_set() && origin_y.is_set()) {
    const float ox = box_pixels(target, origin_x, true), oy = box_pixels(target, origin_y, false);
    // Move the origin to zero, turn, move back; the order matters. With a quarter turn about (10,
    // 0), the point (10, 0) goes to (0, 0), stays there in the turn and returns to (10, 0).
    m.multiply(gool::affine_mtx(1, 0, 0, 1, -ox, -oy));
    m.multiply(turn);
    m.multiply(gool::affine_mtx(1, 0, 0, 1, ox, oy));
  } else {
    m.multiply(turn);
  }
}

tool::handle<transform_t> x_rotation::make_neutral() const { return new x_rotation(); }

tool::handle<transform_t> x_rotation::clone() const {
  tool::handle<x_rotation> c(new x_rotation());
  c->angle = angle;
  c->origin_x = origin_x;
  c->origin_y = origin_y;
  return c.ptr();
}

bool x_rotation::equals(const transform_t& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = same_kind<x_rotation>(other);
  return angle == o.angle && origin_x == o.origin_x && origin_y == o.origin_y;
}

void x_rotation::interpolate(pixels_view*, pixels_element*, const transform_t& from, const transform_t& to,
                             double t) {
  // Only the angle blends; the working copy keeps its own origin. The angle runs numerically
  // rather than the shorter way round: from 350 to 10 degrees it passes through 180.
  angle = lerp(same_kind<x_rotation>(from).angle, same_kind<x_rotation>(to).angle, t);
}

// Whole degrees, which the transform reader takes back for a unitless
// number; the value form carries the exact angle.
tool::ustring x_rotation::to_css_text() const {
  char buf[32];
  // The conversion drops the fraction instead of rounding: 0.5 radians is about 28.6 degrees and
  // prints as rotate(28).
  return ascii(buf, std::snprintf(buf, sizeof buf, "rotate(%d)", saturated(double(angle) * tool::value::degrees_per_radian)));
}

tool::value x_rotation::to_value() const {
  return function_of("rotate", {tool::value::from_angle(angle, tool::value::angle_rad)});
}

uint32_t x_rotation::hash() const {
  // The angle counts in whole thousandths of a radian, so close angles may share a hash while
  // equals still compares them exactly. Huge angles saturate and share one too.
  return origin_y.hash() + origin_x.hash() + uint32_t(saturated(double(angle) * 1000));
}

// --- scaling -----------------------------------------------------------------

void x_scaling::apply_to(const transform_target&, gool::affine_mtx& m) const {
  m.multiply(gool::affine_mtx(sx, 0, 0, sy, 0, 0));
}

tool::handle<transform_t> x_scaling::make_neutral() const { return new x_scaling(); }

tool::handle<transform_t> x_scaling::clone() const {
  tool::handle<x_scaling> c(new x_scaling());
  c->sx = sx;
  c->sy = sy;
  return c.ptr();
}

bool x_scaling::equals(const transform_t& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = same_kind<x_scaling>(other);
  return sx == o.sx && sy == o.sy;
}

void x_scaling::interpolate(pixels_view*, pixels_element*, const transform_t& from, const transform_t& to,
                            double t) {
  const auto& a = same_kind<x_scaling>(from);
  const auto& b = same_kind<x_scaling>(to);
  sx = lerp(a.sx, b.sx, t);
  sy = lerp(a.sy, b.sy, t);
}

tool::ustring x_scaling::to_css_text() const {
  char buf[96];
  return ascii(buf, std::snprintf(buf, sizeof buf, "scale(%f,%f)", double(sx), double(sy)));
}

tool::value x_scaling::to_value() const {
  return function_of("scale", {tool::value::from_float(sx), tool::value::from_float(sy)});
}

uint32_t x_scaling::hash() const { return float_hash(sy) + float_hash(sx); }

// --- skew --------------------------------------------------------------------

void x_skew::apply_to(const transform_target&, gool::affine_mtx& m) const {
  // The y angle comes first: its tangent is the share of x added to y, and the tangent of ax is
  // the share of y added to x. With ax at 45 degrees, (0, 1) moves to (1, 1).
  m.multiply(gool::affine_mtx(1, std::tan(ay), std::tan(ax), 1, 0, 0));
}

tool::handle<transform_t> x_skew::make_neutral() const { return new x_skew(); }

tool::handle<transform_t> x_skew::clone() const {
  tool::handle<x_skew> c(new x_skew());
  c->ax = ax;
  c->ay = ay;
  return c.ptr();
}

bool x_skew::equals(const transform_t& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = same_kind<x_skew>(other);
  return ax == o.ax && ay == o.ay;
}

void x_skew::interpolate(pixels_view*, pixels_element*, const transform_t& from, const transform_t& to, double t) {
  const auto& a = same_kind<x_skew>(from);
  const auto& b = same_kind<x_skew>(to);
  ax = lerp(a.ax, b.ax, t);
  ay = lerp(a.ay, b.ay, t);
}

tool::ustring x_skew::to_css_text() const {
  // Saturation keeps each number within 11 characters, so the longest text is 5 + 11 + 1 + 11 + 1
  // = 29 and fits.
  char buf[48];
  return ascii(buf, std::snprintf(buf, sizeof buf, "skew(%d,%d)", saturated(double(ax) * tool::value::degrees_per_radian),
                                  saturated(double(ay) * tool::value::degrees_per_radian)));
}

tool::value x_skew::to_value() const {
  return function_of("skew", {tool::value::from_angle(ax, tool::value::angle_rad),
                              tool::value::from_angle(ay, tool::value::angle_rad)});
}

uint32_t x_skew::hash() const { return float_hash(ay) + float_hash(ax); }

// --- matrix ------------------------------------------------------------------

void x_matrix::apply_to(const transform_target&, gool::affine_mtx& m) const {
  m.multiply(gool::affine_mtx(a, b, c, d, e, f));
}

tool::handle<transform_t> x_matrix::make_neutral() const { return new x_matrix(); }

tool::handle<transform_t> x_matrix::clone() const {
  tool::handle<x_matrix> m(new x_matrix());
  m->a = a, m->b = b, m->c = c, m->d = d, m->e = e, m->f = f;
  return m.ptr();
}

bool x_matrix::equals(const transform_t& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = same_kind<x_matrix>(other);
  // The tolerance is absolute, not scaled to the size of the numbers. The test below is a negated
  // "<=" so that NaN counts as different, even from itself; a plain ">" would let it pass as
  // equal.
  const float mine[6] = {a, b, c, d, e, f}, theirs[6] = {o.a, o.b, o.c, o.d, o.e, o.f};
  for (int i = 0; i < 6; ++i)
    if (!(std::fabs(double(mine[i]) - double(theirs[i])) <= 1e-7)) return false;
  return true;
}

void x_matrix::interpolate(pixels_view*, pixels_element*, const transform_t&, const transform_t&, double) {}

tool::ustring x_matrix::to_css_text() const {
  // A float printed with %f takes at most 47 characters: sign, 39 digits, point and 6 decimals.
  // With a comma that is 48 for each of the six, and 16 more cover the name, brackets and
  // terminator.
  char buf[6 * 48 + 16];
  int n = std::snprintf(buf, sizeof buf, "matrix(%f,%f,%f,%f,%f,%f)", double(a), double(b), double(c), double(d),
                        double(e), double(f));
  // snprintf returns the length the whole text needs, which can exceed what was stored, so n is
  // held to the stored part.
  return ascii(buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
}

tool::value x_matrix::to_value() const {
  return function_of("matrix", {tool::value::from_float(a), tool::value::from_float(b), tool::value::from_float(c),
                                tool::value::from_float(d), tool::value::from_float(e), tool::value::from_float(f)});
}

uint32_t x_matrix::hash() const {
  uint32_t seed = 0;
  for (float x : {a, b, c, d, e, f}) seed = tool::hash_combine(seed, float_hash(x));
  return seed;
}

// --- the list ----------------------------------------------------------------

tool::handle<transforms> transforms::neutral_copy() const {
  // Keeps the length and kinds, so the result can blend with this list: translate(10px, 0)
  // scale(2, 2) gives zero lengths and scale(1, 1).
  tool::handle<transforms> out(new transforms());
  for (const auto& item : items) out->items.push(item->make_neutral());
  return out;
}

tool::handle<transforms> transforms::clone() const {
  tool::handle<transforms> out(new transforms());
  for (const auto& item : items) out->items.push(item->clone());
  return out;
}

bool transforms::same_kinds(const transforms& other) const {
  // Comparing lengths first keeps the index below within the other list. Two empty lists match.
  if (items.length() != other.items.length()) return false;
  for (int32_t i = 0; i < items.length(); ++i)
    if (items[i]->kind() != other.items[i]->kind()) return false;
  return true;
}

bool transforms::equals(const transforms* other) const {
  // Null means no transform, so scale(1, 1) equals it and scale(2, 1) does not. The call below
  // passes a real list, so it recurses just once.
  if (!other) {
    if (items.length() == 0) return true;
    tool::handle<transforms> neutral = neutral_copy();
    return equals(neutral.ptr());
  }
  if (items.length() != other->items.length()) return false;
  for (int32_t i = 0; i < items.length(); ++i)
    if (!other->items[i]->equals(*items[i])) return false;
  return true;
}

bool transforms::equals(const style_object& other) const {
  // A style object of another type gives null here and so compares unequal.
  const auto* list = dynamic_cast<const transforms*>(&other);
  return list && equals(list);
}

uint32_t transforms::hash() const {
  uint32_t h = uint32_t(items.length());
  for (const auto& item : items) h = tool::hash_combine(h, item->hash());
  return h;
}

void transforms::interpolate(pixels_view* view, pixels_element* element, const transforms& from,
                             const transforms& to, double t) {
  const int32_t n = items.length();
  // On a length mismatch nothing is blended and this list keeps its values; on a kind mismatch
  // below, just that item does.
  if (from.items.length() != n || to.items.length() != n) return;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = items[i]->kind();
    if (from.items[i]->kind() != k || to.items[i]->kind() != k) continue;  // never read another kind's fields
    items[i]->interpolate(view, element, *from.items[i], *to.items[i], t);
  }
}

void transforms::apply_to(const transform_target& target, gool::affine_mtx& m) const {
  // Runs first to last, unlike apply_transform_list. Starting from identity, translate(10px, 0)
  // scale(2, 2) takes (1, 0) to (11, 0) and then (22, 0) here; the reverse walk scales first and
  // ends at (12, 0).
  for (const auto& item : items) item->apply_to(target, m);
}

tool::value transforms::to_value() const {
  tool::value out = tool::value::make_array(items.length());
  for (int32_t i = 0; i < items.length(); ++i) out.get_array()->items[i] = items[i]->to_value();
  return out;
}

}  // namespace html

namespace html {

void apply_transform_list(const transforms& list, const transform_target& target, gool::affine_mtx& m) {
  // m is not reset, so what it already holds acts on a point before the list does. The index is
  // signed, so an empty list starts at -1 and leaves m alone.
  for (int32_t i = list.items.length() - 1; i >= 0; --i) list.items[i]->apply_to(target, m);
}

}  // namespace html
