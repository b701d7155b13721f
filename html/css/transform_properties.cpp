/*
 * Reads the CSS transform and transform-origin values into a style. Each function value becomes
 * one transform object, and the list is handed over only when all of them have been read. In that
 * result a null handle means invalid and an empty list means `none`, and callers must keep the two
 * apart. The property entry point picks the reader by property id and leaves other ids to its
 * caller.
 */
#include "html/css/transform_properties.h"

#include <cmath>

#include "html/css/property_readers.h"
#include "html/dom/style.h"
#include "html/values/style_value_context.h"
#include "html/values/transform_functions.h"
#include "html/values/value_conversions.h"

namespace html {

namespace {

bool read_length(length_spec& out, const tool::value& v) { return out.parse_value(v, bare_number::number); }

// Only plain numbers pass; a length or a percentage is refused, so scale(50%) does not read.
bool read_number(float& out, const tool::value& v) {
  if (!v.is_int() && !v.is_float()) return false;
  out = float(v.get_double());
  return true;
}

// An angle value as it is, a plain number as degrees.
bool read_angle(float& out, const tool::value& v) {
  if (!v.is_angle() && !v.is_int() && !v.is_float()) return false;
  out = v.get_radians();
  return true;
}

// One transform function value, or null when it does not read.
tool::handle<transform_t> read_function(const tool::value& f) {
  tool::array<tool::value> positional;
  const int32_t n = argument_count(f);
  for (int32_t i = 0; i < n; ++i) positional.push(argument(f, i));
  // translate(10px 20px) reads like translate(10px, 20px).
  if (n == 1 && positional[0].is_array()) {
    // A copy is needed, because emptying `positional` drops the very element whose items are being
    // read.
    tool::value spread = positional[0];
    positional.size(0);
    for (const tool::value& item : spread.elements()) positional.push(item);
  }
  // Counted after the spreading: translate(10px 20px) arrives as one argument and counts as two
  // from here on. `a` stays valid because the array no longer grows.
  const int32_t count = positional.length();
  const tool::value* a = positional.begin();
  if (f.is_function_named("translate") && (count == 1 || count == 2)) {
    tool::handle<x_translation> t(new x_translation());
    if (!read_length(t->x, a[0])) return nullptr;
    if (count == 2) {
      if (!read_length(t->y, a[1])) return nullptr;
    } else {
      // translate(10px) moves along x only.
      t->y = length_spec(LU_PX, 0);
    }
    // The returned handle is made before `t` is destroyed, so the object lives on.
    return t.ptr();
  }
  // The one-axis forms leave the other axis at its identity.
  const bool x_only = f.is_function_named("translateX") || f.is_function_named("scaleX") ||
                      f.is_function_named("skewX");
  const bool y_only = f.is_function_named("translateY") || f.is_function_named("scaleY") ||
                      f.is_function_named("skewY");
  // Exactly one of the flags is set here, so testing x_only alone picks the axis. With any other
  // count the one-axis names match nothing below and end as null.
  if ((x_only || y_only) && count == 1) {
    if (f.is_function_named("translateX") || f.is_function_named("translateY")) {
      tool::handle<x_translation> t(new x_translation());
      length_spec& moved = x_only ? t->x : t->y;
      (x_only ? t->y : t->x) = length_spec(LU_PX, 0);
      if (!read_length(moved, a[0])) return nullptr;
      return t.ptr();
    }
    if (f.is_function_named("scaleX") || f.is_function_named("scaleY")) {
      tool::handle<x_scaling> s(new x_scaling());
      if (!read_number(x_only ? s->sx : s->sy, a[0])) return nullptr;
      return s.ptr();
    }
    tool::handle<x_skew> s(new x_skew());
    if (!read_angle(x_only ? s->ax : s->ay, a[0])) return nullptr;
    return s.ptr();
  }
  if (f.is_function_named("scale") && (count == 1 || count == 2)) {
    tool::handle<x_scaling> s(new x_scaling());
    if (!read_number(s->sx, a[0])) return nullptr;
    // scale(2) gives 2 on both axes; in scale(2, 3) the second argument then replaces sy with 3.
    s->sy = s->sx;
    if (count == 2 && !read_number(s->sy, a[1])) return nullptr;
    return s.ptr();
  }
  // Either the angle alone or the angle with both origin coordinates; rotate() with two arguments
  // is refused.
  if (f.is_function_named("rotate") && (count == 1 || count == 3)) {
    tool::handle<x_rotation> r(new x_rotation());
    if (!read_angle(r->angle, a[0])) return nullptr;
    if (count == 3 && (!read_length(r->origin_x, a[1]) || !read_length(r->origin_y, a[2]))) return nullptr;
    return r.ptr();
  }
  // skew(a) skews both axes by a; skew(a, b) skews x by a and y by b.
  if (f.is_function_named("skew") && (count == 1 || count == 2)) {
    tool::handle<x_skew> s(new x_skew());
    if (!read_angle(s->ax, a[0])) return nullptr;
    s->ay = s->ax;
    if (count == 2 && !read_angle(s->ay, a[1])) return nullptr;
    return s.ptr();
  }
  if (f.is_function_named("matrix") && count == 6) {
    tool::handle<x_matrix> m(new x_matrix());
    // The arguments fill the fields in the order a to f, and each must be a plain number.
    float* fields[6] = {&m->a, &m->b, &m->c, &m->d, &m->e, &m->f};
    for (int i = 0; i < 6; ++i)
      if (!read_number(*fields[i], a[i])) return nullptr;
    return m.ptr();
  }
  // Reached for an unknown name and also for a known name with the wrong number of arguments.
  return nullptr;
}

}  // namespace

tool::handle<transforms>& parse_transform_list(tool::handle<transforms>& out, const tool::value* values,
                                               int32_t count) {
  out = nullptr;
  if (!values || count <= 0) return out;
  if (is_none_value(values[0])) {
    // Not null: `none` is a valid value and has to replace an earlier transform.
    out = new transforms();
    return out;
  }
  // Collected apart from `out`, which stays null whenever a later function fails.
  tool::handle<transforms> list(new transforms());
  for (int32_t i = 0; i < count; ++i) {
    if (!values[i].is_function()) return out;
    tool::handle<transform_t> f = read_function(values[i]);
    if (!f) return out;  // one bad function makes the whole value invalid
    list->items.push(f);
  }
  out = list;
  return out;
}

bool parse_transform_origin(style& target, const tool::value* values, int32_t count) {
  if (count != 1 && count != 2) return false;
  rect_style& b = target.box;
  // A single value serves both axes, so 20px puts the origin at 20px, 20px.
  const tool::value& second = count == 2 ? values[1] : values[0];
  // Bare numbers are taken as dips here, a different mode from the one translate() uses.
  if (!b.transform_origin_x.parse_value(values[0], bare_number::dips)) return false;
  if (!b.transform_origin_y.parse_value(second, bare_number::dips)) {
    // x has already been written by now, so it is cleared to avoid leaving half of a pair.
    b.transform_origin_x.clear();
    return false;
  }
  return true;
}

// An empty optional means the id is not handled here. Id 157 gives false when its value does not
// read; id 154 gives true whatever its values are.
std::optional<bool> apply_transform_property(style& target, int32_t id, const tool::value* values, int32_t count) {
  switch (id) {
    case 157: {
      // A value that does not read is dropped: the earlier declaration stays.
      tool::handle<transforms> list;
      if (!parse_transform_list(list, values, count)) return false;
      target.transform = list;
      return true;
    }
    case 154: (void)parse_transform_origin(target, values, count); return true;
    default: return std::nullopt;
  }
}

}  // namespace html
