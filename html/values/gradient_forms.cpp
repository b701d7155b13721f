/*
 * Adds repeating, corner-directed and conic gradients to the basic kinds, and prepares stops that
 * contain colour hints. The extra flags are read through one helper that accepts any gradient, so
 * the comparisons also work against a basic linear or radial one. `settle_stops` takes the hints
 * out, fixes the positions of the real stops and then replaces each usable hint with ordinary
 * stops. Lengths must have become fractions before that, because a stop with just an offset counts
 * there as having no position.
 */
#include "html/values/gradient_forms.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tool/hash.h"

namespace html {

namespace {

const linear_gradient_form* as_linear_form(const gradient& g) {
  return dynamic_cast<const linear_gradient_form*>(&g);
}

// The flags of a gradient in one word, for equality and hashes.
uint32_t form_bits(const gradient& g) {
  // Bit 0 is repeating, bit 1 towards a corner: a repeating linear gradient aimed at a corner
  // gives 3. Gradients without flags give 0.
  if (const linear_gradient_form* l = as_linear_form(g)) return (l->repeating ? 1u : 0u) | (l->towards_corner ? 2u : 0u);
  if (const auto* c = dynamic_cast<const conic_gradient*>(&g)) return c->repeating ? 1u : 0u;
  return dynamic_cast<const repeating_radial_gradient*>(&g) ? 1u : 0u;
}

uint32_t bits_of(float f) {
  // 0 and -0 compare equal, so they must not hash by their differing bits.
  if (f == 0) return 0;
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// The hint between stops `before` and `before + 1` at `hint` (a fraction
// of the line): the colour is the halfway mix there. The exponential curve
// between the two stops is drawn as a run of intermediate stops.
void expand_hint(gradient& g, int32_t before, float hint) {
  // Copies, because the inserts below change the array these stops live in.
  const color_stop a = g.stops[before], b = g.stops[before + 1];
  const float span = b.position - a.position;
  if (span <= 0) return;
  // The hint's place between its two stops. Clamped, since `fix_stops` may have moved a neighbour
  // past it.
  const float h = std::clamp((hint - a.position) / span, 0.0f, 1.0f);
  if (h <= 0 || h >= 1) {
    // A hint at either end jumps to the far colour there.
    color_stop jump;
    // A hint at the start puts the far colour at the first stop's position; one at the end holds
    // the first colour up to the second stop. Either way two stops share a position, which makes a
    // hard edge. Returning here also keeps log(0) and a division by log(1) = 0 out of the
    // exponent.
    jump.color = h <= 0 ? b.color : a.color;
    jump.position = h <= 0 ? a.position : b.position;
    g.stops.insert(before + 1, jump);
    return;
  }
  constexpr int32_t steps = 16;
  // Chosen so that h raised to it is 0.5, the halfway mix. For h = 0.25 it is 0.5, and the stop at
  // p = 4/16 gets sqrt(0.25) = 0.5; for h = 0.5 it is 1, a straight blend.
  const double exponent = std::log(0.5) / std::log(double(h));
  tool::array<color_stop> run;
  for (int32_t k = 1; k < steps; ++k) {
    const double p = double(k) / steps;
    color_stop stop;
    stop.color = color_value::blend(a.color, b.color, std::pow(p, exponent));
    stop.position = float(a.position + span * p);
    run.push(stop);
  }
  // Each insert goes to the same index and pushes the earlier ones back, so inserting from the
  // last leaves the run in ascending order.
  for (int32_t k = run.length() - 1; k >= 0; --k) g.stops.insert(before + 1, run[k]);
}

}  // namespace

void settle_stops(gradient& g) {
  struct hint_at {
    int32_t before;
    float position;
  };
  tool::array<hint_at> hints;
  tool::array<color_stop> stops;
  for (const color_stop& s : g.stops) {
    if (!s.is_hint) {
      stops.push(s);
      continue;
    }
    // `before` counts real stops, matching the list once the hints are gone. A hint ahead of the
    // first stop or without a position is dropped.
    if (stops.length() > 0 && s.has_position()) hints.push(hint_at{stops.length() - 1, s.position});
  }
  g.stops = stops;
  // Must run before the hints are expanded, which needs positions on both neighbours. It adds and
  // removes no stops, so the recorded indexes hold.
  g.fix_stops();
  // From the last hint back, so that earlier stop indexes stay valid.
  for (int32_t k = hints.length() - 1; k >= 0; --k)
    if (hints[k].before + 1 < g.stops.length()) expand_hint(g, hints[k].before, hints[k].position);
}

bool has_length_stops(const gradient& g) {
  for (const color_stop& s : g.stops)
    if (s.has_offset()) return true;
  return false;
}

bool has_repeating_stops(const gradient& g) { return (form_bits(g) & 1u) != 0; }
bool runs_towards_corner(const gradient& g) { return (form_bits(g) & 2u) != 0; }

tool::handle<gradient> linear_gradient_form::clone() const {
  // Has to create this class: a plain linear gradient would lose both flags.
  tool::handle<linear_gradient_form> c(new linear_gradient_form());
  copy_stops_to(*c);
  c->start = start;
  c->end = end;
  c->angle = angle;
  c->repeating = repeating;
  c->towards_corner = towards_corner;
  return c.ptr();
}

bool linear_gradient_form::same_shape(const gradient& other) const {
  // The flags cannot be blended, so they must agree.
  return linear_gradient::same_shape(other) && form_bits(other) == form_bits(*this);
}

bool linear_gradient_form::equals(const style_object& other) const {
  const auto* g = dynamic_cast<const gradient*>(&other);
  return g && linear_gradient::equals(other) && form_bits(*g) == form_bits(*this);
}

uint32_t linear_gradient_form::hash() const { return tool::hash_combine(linear_gradient::hash(), form_bits(*this)); }

tool::handle<gradient> repeating_radial_gradient::clone() const {
  tool::handle<repeating_radial_gradient> c(new repeating_radial_gradient());
  copy_stops_to(*c);
  c->shape = shape;
  c->extent = extent;
  for (int i = 0; i < 3; ++i) c->points[i] = points[i];
  return c.ptr();
}

bool repeating_radial_gradient::same_shape(const gradient& other) const {
  // The base test has established a radial kind, so a value of 1 can only mean another repeating
  // radial gradient.
  return radial_gradient::same_shape(other) && form_bits(other) == 1u;
}

bool repeating_radial_gradient::equals(const style_object& other) const {
  const auto* g = dynamic_cast<const gradient*>(&other);
  return g && radial_gradient::equals(other) && form_bits(*g) == 1u;
}

uint32_t repeating_radial_gradient::hash() const { return tool::hash_combine(radial_gradient::hash(), 1u); }

tool::handle<gradient> conic_gradient::clone() const {
  tool::handle<conic_gradient> c(new conic_gradient());
  copy_stops_to(*c);
  c->from_angle = from_angle;
  c->center = center;
  c->repeating = repeating;
  return c.ptr();
}

bool conic_gradient::same_shape(const gradient& other) const {
  const auto* o = dynamic_cast<const conic_gradient*>(&other);
  // The start angle is left out because two angles can always be blended; the centre lengths must
  // be set alike.
  return o && gradient::same_shape(other) && o->repeating == repeating &&
         o->center.x.is_set() == center.x.is_set() && o->center.y.is_set() == center.y.is_set();
}

bool conic_gradient::equals(const style_object& other) const {
  const auto* o = dynamic_cast<const conic_gradient*>(&other);
  return o && o->from_angle == from_angle && o->center == center && o->repeating == repeating && stops_equal(*o);
}

uint32_t conic_gradient::hash() const {
  uint32_t seed = tool::hash_combine(stops_hash(), bits_of(from_angle));
  seed = tool::hash_combine(seed, center.x.hash());
  seed = tool::hash_combine(seed, center.y.hash());
  return tool::hash_combine(seed, repeating ? 1u : 0u);
}

tool::value conic_gradient::to_value() const {
  tool::handle<tool::function_value> f(
      new tool::function_value(tool::ustring(repeating ? "repeating-conic-gradient" : "conic-gradient")));
  return tool::value::from_function(f.ptr());
}

bool conic_gradient::interpolate(pixels_view* view, pixels_element* element, const gradient& from,
                                 const gradient& to, double t) {
  if (!gradient::interpolate(view, element, from, to, t)) return false;
  const auto* a = dynamic_cast<const conic_gradient*>(&from);
  const auto* b = dynamic_cast<const conic_gradient*>(&to);
  if (!a || !b) return false;
  // Blended as plain numbers, not the shorter way round: 0.5 to 6 passes 3.25 at t = 0.5. The
  // repeating flag is not written and stays as it was.
  from_angle = float(a->from_angle + (b->from_angle - a->from_angle) * t);
  (void)center.x.interpolate(a->center.x, b->center.x, t, view, element);
  (void)center.y.interpolate(a->center.y, b->center.y, t, view, element);
  return true;
}

}  // namespace html
