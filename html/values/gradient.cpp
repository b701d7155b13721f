/*
 * Compares, hashes, copies and blends gradients, and gives their stops usable positions. The base
 * class handles the stops; linear and radial gradients call it first and then treat their own
 * points, angle or shape. The kind check in the base calls is what makes the casts after them
 * valid, so it has to come first. A blend writes into the gradient it is called on and ends its
 * stop work with `fix_stops`. Unset positions and angles are stored as infinity and are replaced
 * by 0 before arithmetic or hashing.
 */
#include "html/values/gradient.h"

#include <cstring>

#include "tool/hash.h"

namespace html {

namespace {

// Bits of a float with -0 read as 0, so that equal numbers hash alike.
uint32_t float_bits(float f) {
  if (f == 0) return 0;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

uint32_t mix(uint32_t seed, uint32_t h) { return tool::hash_combine(seed, h); }

bool set_alike(const length_spec& a, const length_spec& b) { return a.is_set() == b.is_set(); }

bool points_set_alike(const gradient_point& a, const gradient_point& b) {
  return set_alike(a.x, b.x) && set_alike(a.y, b.y);
}

void blend_point(gradient_point& out, const gradient_point& from, const gradient_point& to, double t,
                 pixels_view* view, pixels_element* element) {
  (void)out.x.interpolate(from.x, to.x, t, view, element);
  (void)out.y.interpolate(from.y, to.y, t, view, element);
}

tool::value named_function(const char* name) {
  tool::handle<tool::function_value> f(new tool::function_value(tool::ustring(name)));
  return tool::value::from_function(f.ptr());
}

// Infinity in a sum or product would give infinity or NaN, so an unset position counts as 0.
float or_zero(float position) { return position == color_stop::no_position ? 0.0f : position; }

}  // namespace

// --- stops -------------------------------------------------------------------

void gradient::fix_stops() {
  const int32_t n = stops.length();
  float b = 0;    // the last position
  int32_t a = 0;  // the stop that holds it
  for (int32_t i = 0; i < n;) {
    if (stops[i].has_position()) {
      // A position behind the previous one is raised to it: 0.6, 0.3 becomes 0.6, 0.6.
      if (stops[i].position < b) stops[i].position = b;
      b = stops[i].position;
      a = i++;
      continue;
    }
    // A run without positions ends at the next positioned stop, or at the
    // last stop with 1.
    int32_t e = i + 1;
    while (e < n && !stops[e].has_position()) ++e;
    float d;
    if (e < n) {
      d = stops[e].position < b ? b : stops[e].position;
    } else {
      // With no positioned stop ahead, the last stop closes the run. A lone stop without a
      // position is both `a` and `e`, and ends at 1.
      e = n - 1;
      d = 1;
    }
    // Matters for a first stop without a position, which gets 0 here; otherwise `a` holds b
    // already.
    stops[a].position = b;
    // Equal steps from `a` to `e`: for 0.2, unset, unset, 0.8 the step is 0.6 / 3, which gives 0.4
    // and 0.6. When `e` equals `a` the loop does not run, so there is no division by zero.
    for (int32_t k = a + 1; k < e; ++k) stops[k].position = b + float(k - a) * (d - b) / float(e - a);
    stops[e].position = d;
    i = e;  // e holds a position now: the scan goes on from it
  }
}

bool gradient::has_transparency() const {
  if (stops.length() == 0) return true;
  for (const color_stop& s : stops)
    if (s.color.to_argb().a < 255) return true;
  return false;
}

bool gradient::stops_equal(const gradient& other) const {
  if (stops.length() != other.stops.length()) return false;
  for (int32_t i = 0; i < stops.length(); ++i)
    if (!(stops[i] == other.stops[i])) return false;
  return true;
}

uint32_t gradient::stops_hash() const {
  uint32_t seed = mix(0, uint32_t(kind()));
  seed = mix(seed, uint32_t(stops.length()));
  for (const color_stop& s : stops) {
    seed = mix(seed, s.color.word);
    // An unset position hashes like 0, though equality keeps the two apart. That costs a collision
    // at most, as equal stops still hash alike.
    seed = mix(seed, float_bits(or_zero(s.position)));
    if (s.has_offset() || s.is_hint) seed = mix(mix(seed, s.offset.hash()), s.is_hint ? 1u : 0u);
  }
  return seed;
}

bool gradient::same_shape(const gradient& other) const {
  return kind() == other.kind() && stops.length() == other.stops.length();
}

bool gradient::interpolate(pixels_view*, pixels_element*, const gradient& from, const gradient& to, double t) {
  // Tested before anything is written, so a refusal leaves this gradient untouched. Overrides rely
  // on it before casting `from` and `to`.
  if (from.kind() != kind() || to.kind() != kind()) return false;
  blend_stops(from, to, t);
  return true;
}

void gradient::blend_stops(const gradient& from, const gradient& to, double t) {
  // The longer list sets the count. A stop missing on one side is read as a default stop without a
  // position.
  const int32_t n = from.stops.length() > to.stops.length() ? from.stops.length() : to.stops.length();
  const color_stop none;
  stops.size(n);
  for (int32_t i = 0; i < n; ++i) {
    const color_stop& a = i < from.stops.length() ? from.stops[i] : none;
    const color_stop& b = i < to.stops.length() ? to.stops[i] : none;
    color_stop out;
    // A stop unset in `from` stays unset for `fix_stops` to place. One unset or missing in `to`
    // moves towards 0: from 0.8 at t = 0.5 it stands at 0.4.
    if (a.has_position()) out.position = float(a.position + (or_zero(b.position) - a.position) * t);
    out.color = color_value::blend(a.color, b.color, t);
    stops[i] = out;
  }
  // Blending can leave positions unset or behind their predecessor, so they are settled again.
  fix_stops();
}

// --- null --------------------------------------------------------------------

null_gradient* null_gradient::shared() {
  static null_gradient* instance = [] {
    // The holder keeps one reference for the life of the program, so callers dropping theirs
    // cannot destroy the instance.
    static tool::handle<null_gradient> holder(new null_gradient());  // released at exit
    return holder.ptr();
  }();
  return instance;
}

tool::handle<gradient> null_gradient::clone() const {
  // A new object, not the shared one, so stops added to the copy do not show up in `shared()`.
  // Hence "none" is recognised by its kind, not by its address.
  tool::handle<null_gradient> c(new null_gradient());
  copy_stops_to(*c);
  return c.ptr();
}

bool null_gradient::equals(const style_object& other) const {
  const auto* g = dynamic_cast<const gradient*>(&other);
  return g && g->kind() == none && stops_equal(*g);
}

// --- linear ------------------------------------------------------------------

tool::handle<gradient> linear_gradient::clone() const {
  tool::handle<linear_gradient> c(new linear_gradient());
  copy_stops_to(*c);
  c->start = start;
  c->end = end;
  c->angle = angle;
  return c.ptr();
}

bool linear_gradient::same_shape(const gradient& other) const {
  if (!gradient::same_shape(other)) return false;
  // Valid because the base test has just found equal kinds.
  const auto& o = static_cast<const linear_gradient&>(other);
  // Set must meet set: a gradient given by an angle and one given by points alone have no common
  // shape. This is stricter than `equals`, where an unset angle matches 0.
  return points_set_alike(start, o.start) && points_set_alike(end, o.end) &&
         (angle == no_angle) == (o.angle == no_angle);
}

bool linear_gradient::equals(const style_object& other) const {
  const auto* g = dynamic_cast<const gradient*>(&other);
  if (!g || g->kind() != linear) return false;
  const auto& o = static_cast<const linear_gradient&>(*g);
  auto angle_or_zero = [](float a) { return a == no_angle ? 0.0f : a; };
  return start == o.start && end == o.end && angle_or_zero(angle) == angle_or_zero(o.angle) && stops_equal(o);
}

uint32_t linear_gradient::hash() const {
  uint32_t seed = stops_hash();
  for (const length_spec* l : {&start.x, &start.y, &end.x, &end.y}) seed = mix(seed, l->hash());
  // The same replacement as in `equals`: gradients that differ just in an unset angle against 0
  // are equal and must share a hash.
  return mix(seed, float_bits(angle == no_angle ? 0.0f : angle));
}

// The value carries the function name without arguments; stops and points are not part of it.
tool::value linear_gradient::to_value() const { return named_function("linear-gradient"); }

bool linear_gradient::interpolate(pixels_view* view, pixels_element* element, const gradient& from,
                                  const gradient& to, double t) {
  if (!gradient::interpolate(view, element, from, to, t)) return false;
  const auto& a = static_cast<const linear_gradient&>(from);
  const auto& b = static_cast<const linear_gradient&>(to);
  blend_point(start, a.start, b.start, t, view, element);
  blend_point(end, a.end, b.end, t, view, element);
  // The start decides whether the result has an angle, since arithmetic on the infinite marker
  // would not give a usable one. An unset end counts as 0: from 1.0 at t = 0.25 the angle is 0.75.
  if (a.angle == no_angle)
    angle = no_angle;
  else
    angle = float(a.angle + ((b.angle == no_angle ? 0.0f : b.angle) - a.angle) * t);
  return true;
}

// --- radial ------------------------------------------------------------------

tool::handle<gradient> radial_gradient::clone() const {
  tool::handle<radial_gradient> c(new radial_gradient());
  copy_stops_to(*c);
  c->shape = shape;
  c->extent = extent;
  for (int i = 0; i < 3; ++i) c->points[i] = points[i];
  return c.ptr();
}

bool radial_gradient::same_shape(const gradient& other) const {
  if (!gradient::same_shape(other)) return false;
  const auto& o = static_cast<const radial_gradient&>(other);
  // Shape and extent are codes with nothing halfway between them, so they must match exactly,
  // while the points need only be set alike.
  if (shape != o.shape || extent != o.extent) return false;
  for (int i = 0; i < 3; ++i)
    if (!points_set_alike(points[i], o.points[i])) return false;
  return true;
}

bool radial_gradient::equals(const style_object& other) const {
  const auto* g = dynamic_cast<const gradient*>(&other);
  if (!g || g->kind() != radial) return false;
  const auto& o = static_cast<const radial_gradient&>(*g);
  for (int i = 0; i < 3; ++i)
    if (!(points[i] == o.points[i])) return false;
  return shape == o.shape && extent == o.extent && stops_equal(o);
}

uint32_t radial_gradient::hash() const {
  // Covers the fields `equals` compares; a field added to one belongs in the other, and in
  // `clone`.
  uint32_t seed = stops_hash();
  for (const gradient_point& p : points) {
    seed = mix(seed, p.x.hash());
    seed = mix(seed, p.y.hash());
  }
  seed = mix(seed, uint32_t(shape));
  return mix(seed, uint32_t(extent));
}

tool::value radial_gradient::to_value() const { return named_function("radial-gradient"); }

bool radial_gradient::interpolate(pixels_view* view, pixels_element* element, const gradient& from,
                                  const gradient& to, double t) {
  if (!gradient::interpolate(view, element, from, to, t)) return false;
  const auto& a = static_cast<const radial_gradient&>(from);
  const auto& b = static_cast<const radial_gradient&>(to);
  // Shape and extent are not written here, so this gradient must already have those of `from` and
  // `to`.
  for (int i = 0; i < 3; ++i) blend_point(points[i], a.points[i], b.points[i], t, view, element);
  return true;
}

}  // namespace html
