#include "html/values/gradient_forms.h"

#include "tool/hash.h"

namespace html {

namespace {

const linear_gradient_form* as_linear_form(const gradient& g) {
  return dynamic_cast<const linear_gradient_form*>(&g);
}

// The flags of a gradient in one word, for equality and hashes.
uint32_t form_bits(const gradient& g) {
  if (const linear_gradient_form* l = as_linear_form(g)) return (l->repeating ? 1u : 0u) | (l->towards_corner ? 2u : 0u);
  return dynamic_cast<const repeating_radial_gradient*>(&g) ? 1u : 0u;
}

}  // namespace

bool has_repeating_stops(const gradient& g) { return (form_bits(g) & 1u) != 0; }
bool runs_towards_corner(const gradient& g) { return (form_bits(g) & 2u) != 0; }

tool::handle<gradient> linear_gradient_form::clone() const {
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
  return radial_gradient::same_shape(other) && form_bits(other) == 1u;
}

bool repeating_radial_gradient::equals(const style_object& other) const {
  const auto* g = dynamic_cast<const gradient*>(&other);
  return g && radial_gradient::equals(other) && form_bits(*g) == 1u;
}

uint32_t repeating_radial_gradient::hash() const { return tool::hash_combine(radial_gradient::hash(), 1u); }

}  // namespace html
