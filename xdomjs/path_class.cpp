// Graphics.Path (also the global Path2D): a counted engine path in the
// object's slot; members that change it answer a new object for the same
// path.
#include <iterator>

#include "gool/application.h"
#include "gool/path_arcs.h"
#include "html/layout/svg_path_data.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/geometry_values.h"
#include "xdomjs/graphics_classes.h"
#include "xdomjs/host/binding.h"

namespace vjs {

namespace {

uint32_t path_class = 0;
constexpr float two_pi = 6.2831855f;

// Gives back the one count that each path object owns, whether path_construct or path_to_js made
// it.
void finalize_path(JSRuntime*, script_value o) {
  if (auto* p = static_cast<gool::path*>(get_opaque(o, path_class))) p->release();
}

// The reference stays valid only while some object or handle counts the path; here the method's
// own this object does.
gool::path& this_path(script_value this_value) {
  gool::path* p = js_to_path(this_value);
  if (!p) throw om::type_error("Path expected");
  return *p;
}

// Missing arguments read as 0, so a call with too few numbers still draws instead of throwing.
float number_at(JSContext* ctx, int argc, script_value* argv, int i) {
  return i < argc ? float(js_to_double(ctx, argv[i])) : 0.0f;
}

gool::pointf point_args(JSContext* ctx, int argc, script_value* argv) {
  return argc > 0 ? args_to_point(ctx, argc, argv) : gool::pointf();
}

// What the drawing methods return, so that calls can be chained as in p.moveTo(a).lineTo(b). No
// copy is made: later changes through either object show in both.
script_value same_path(xcontext& c, gool::path& p) { return path_to_js(c.ctx, &p); }

// Makes an empty path, or one parsed from path data when the only argument is a string. Other
// arguments are ignored. Text that does not parse throws, and the handle then frees the partly
// filled path.
script_value path_construct(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&]() -> script_value {
    tool::handle<gool::path> p = new_path();
    if (!p) throw om::type_error("no graphics to make paths");
    if (argc == 1 && value_is_string(argv[0])) {
      const tool::ustring data = js_to_wstring(ctx, argv[0]);
      if (!html::svg::parse_path_data(data.chars(), *p)) throw om::type_error("wrong path initialization format");
    }
    const script_value o = create_host_object(ctx, path_class, p.ptr(), new_target);
    // The host object stores a bare pointer, so it needs a count of its own before the local
    // handle drops its one. On failure there is no object to own that count, and the handle frees
    // the path.
    if (!value_is_exception(o)) p->add_ref();
    return o;
  });
}

script_value path_move_to(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  const gool::pointf at = point_args(c.ctx, argc, argv);
  p.move_to(at.x, at.y, false);
  return same_path(c, p);
}

script_value path_line_to(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  const gool::pointf at = point_args(c.ctx, argc, argv);
  p.line_to(at.x, at.y, false);
  return same_path(c, p);
}

script_value path_quadratic(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  gool::pointf control, end;
  // Up to two arguments are taken as points, more as plain numbers. So (p, q) gives control p and
  // end q, while (1, 2, 3) gives control 1,2 and end 3,0 because the missing fourth number reads
  // as 0.
  if (argc <= 2) {
    control = argc > 0 ? js_to_point(c.ctx, argv[0]) : gool::pointf();
    // The count is kept from going negative; when it is 0, point_args does not touch argv + 1.
    end = point_args(c.ctx, argc - 1 > 0 ? argc - 1 : 0, argv + 1);
  } else {
    control = {number_at(c.ctx, argc, argv, 0), number_at(c.ctx, argc, argv, 1)};
    end = {number_at(c.ctx, argc, argv, 2), number_at(c.ctx, argc, argv, 3)};
  }
  // The engine takes the end point first, the reverse of the script's order.
  p.quad_to(end, control, false);
  return same_path(c, p);
}

script_value path_bezier(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  gool::pointf c1, c2, end;
  // The same rule as for the quadratic curve with one more point: up to three arguments are
  // points, from four on they are six numbers with the missing ones as 0.
  if (argc <= 3) {
    c1 = argc > 0 ? js_to_point(c.ctx, argv[0]) : gool::pointf();
    c2 = argc > 1 ? js_to_point(c.ctx, argv[1]) : gool::pointf();
    end = point_args(c.ctx, argc - 2 > 0 ? argc - 2 : 0, argv + 2);
  } else {
    c1 = {number_at(c.ctx, argc, argv, 0), number_at(c.ctx, argc, argv, 1)};
    c2 = {number_at(c.ctx, argc, argv, 2), number_at(c.ctx, argc, argv, 3)};
    end = {number_at(c.ctx, argc, argv, 4), number_at(c.ctx, argc, argv, 5)};
  }
  // Here too the end point goes before the two control points.
  p.cubic_to(end, c1, c2, false);
  return same_path(c, p);
}

script_value path_arc(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  auto n = [&](int i) { return number_at(c.ctx, argc, argv, i); };
  const float start = n(3);
  // One script radius serves for both axes. The engine wants a start and a sweep instead of two
  // angles, so arc_sweep converts the end angle using the direction flag in argument 5.
  gool::append_arc(p, {n(0), n(1)}, {n(2), n(2)}, start, arc_sweep(start, n(4), c.value_to_bool(arg(argc, argv, 5))));
  return same_path(c, p);
}

script_value path_arc_to(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  auto n = [&](int i) { return number_at(c.ctx, argc, argv, i); };
  // The first four numbers are two points and the fifth is the radius; the arc depends on the
  // path's current point as well, so the order of calls on a path matters.
  gool::append_arc_to(p, {n(0), n(1)}, {n(2), n(3)}, n(4));
  return same_path(c, p);
}

script_value path_ellipse(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  auto n = [&](int i) { return number_at(c.ctx, argc, argv, i); };
  (void)n(4);  // the rotation is read and not used
  const float start = n(5), end = n(6);
  if (c.value_to_bool(arg(argc, argv, 7))) gool::append_arc(p, {n(0), n(1)}, {n(2), n(3)}, end, start - end);
  else gool::append_arc(p, {n(0), n(1)}, {n(2), n(3)}, start, end - start);
  return same_path(c, p);
}

script_value path_rect(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  // Without arguments an empty rectangle at the origin is added.
  p.add_rect(argc > 0 ? args_to_rect(c.ctx, argc, argv) : gool::rectf(0, 0, 0, 0));
  return same_path(c, p);
}

script_value path_close(xcontext& c, script_value this_value, int, script_value*) {
  gool::path& p = this_path(this_value);
  p.close_figure();
  return same_path(c, p);
}

script_value path_is_point_inside(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  return value_from_bool(p.contains_point(point_args(c.ctx, argc, argv)));
}

// The stroke width comes first and the point after it, so the point's arguments are counted from
// the second one.
script_value path_is_point_on_stroke(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  const float width = number_at(c.ctx, argc, argv, 0);
  const gool::pointf at = point_args(c.ctx, argc > 1 ? argc - 1 : 0, argv + 1);
  // Only the answer 1 means the point is on the stroke; other results are reported as false.
  return value_from_bool(p.stroke_contains(at, width) == 1);
}

script_value path_bounds(xcontext& c, script_value this_value, int, script_value*) {
  const gool::rectf r = this_path(this_value).bounds();
  // The order is left, top, right, bottom: edges, not a width and height. The "box" getter gives
  // the same bounds as a rectangle value.
  const float values[4] = {r.left, r.top, r.right, r.bottom};
  return c.floats_to_js_array(values, 4);
}

script_value path_box(xcontext& c, script_value this_value) { return rect_to_js(c.ctx, this_path(this_value).bounds()); }

script_value path_combine(xcontext& c, script_value this_value, int argc, script_value* argv) {
  gool::path& p = this_path(this_value);
  const tool::string mode_text = argc > 0 ? js_to_string(c.ctx, argv[0]) : tool::string();
  // The position in this table is the mode number handed to the engine, so "union" is 0 and
  // "exclude" is 3; reordering the names would change what they do. The comparison is exact, and
  // "Union" is refused.
  static constexpr const char* modes[] = {"union", "intersect", "xor", "exclude"};
  int mode = -1;
  for (int i = 0; i < 4; ++i)
    if (std::string_view(mode_text.c_str()) == modes[i]) mode = i;
  if (mode < 0) throw om::type_error("wrong path combining mode");
  gool::path* other = js_to_path(arg(argc, argv, 1));
  if (!other) throw om::type_error("Path expected");
  tool::handle<gool::path> made = p.combine(mode, other);
  // A null result from the engine reaches the script as null rather than as an error.
  return made ? path_to_js(c.ctx, made.ptr()) : value_null;
}

script_value path_get_even_odd(xcontext& c, script_value this_value) {
  (void)c, (void)this_path(this_value);
  return value_undefined;
}

script_value path_set_even_odd(xcontext& c, script_value this_value, script_value v) {
  this_path(this_value).set_even_odd(c.value_to_bool(v));
  return value_undefined;
}

const function_list_entry path_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Graphics.Path", property_configurable),
    list_entry_function("moveTo", native_entry<path_move_to>, 1),
    list_entry_function("lineTo", native_entry<path_line_to>, 1),
    list_entry_function("quadraticCurveTo", native_entry<path_quadratic>, 10),
    list_entry_function("bezierCurveTo", native_entry<path_bezier>, 10),
    list_entry_function("arc", native_entry<path_arc>, 6),
    list_entry_function("arcTo", native_entry<path_arc_to>, 5),
    list_entry_function("ellipse", native_entry<path_ellipse>, 8),
    list_entry_function("rect", native_entry<path_rect>, 1),
    list_entry_function("close", native_entry<path_close>, 0),
    list_entry_function("closePath", native_entry<path_close>, 0),
    list_entry_function("isPointInside", native_entry<path_is_point_inside>, 1),
    list_entry_function("isPointOnStroke", native_entry<path_is_point_on_stroke>, 2),
    list_entry_function("bounds", native_entry<path_bounds>, 0),
    list_entry_getset("box", getter_entry<path_box>, nullptr, property_configurable),
    list_entry_function("combine", native_entry<path_combine>, 2),
    list_entry_getset("fillEvenOdd", getter_entry<path_get_even_odd>, setter_entry<path_set_even_odd>,
                      property_configurable),
};

}  // namespace

// Turns two angles into a signed sweep, positive for clockwise. From 0 to 1 clockwise gives 1, and
// from 1 to 0 gives -1 + 6.283 = 5.283, the long way round. Anticlockwise from 0 to 1 gives 1 -
// 6.283 = -5.283, while from 1 to 0 the sweep is already -1 and stays.
float arc_sweep(float start, float end, bool anticlockwise) {
  float sweep = end - start;
  if (anticlockwise) {
    if (sweep > 0 && sweep < two_pi) sweep -= two_pi;
  } else if (sweep <= 0) {
    sweep += two_pi;
  }
  return sweep;
}

// Paths come from the process-wide graphics application; before there is one the handle is empty,
// and callers must test it as path_construct does.
tool::handle<gool::path> new_path() {
  gool::application* app = gool::process_application();
  return app ? app->create_path() : tool::handle<gool::path>();
}

// The new object takes a count of its own on `p`, so the caller keeps whatever reference it had.
script_value path_to_js(JSContext* ctx, gool::path* p) { return wrap_counted(ctx, path_class, p); }

gool::path* js_to_path(script_value v) {
  // Null for values that are not path objects, and for all values until the class is registered.
  return path_class ? static_cast<gool::path*>(get_opaque(v, path_class)) : nullptr;
}

void register_path_class(xcontext& c, script_value holder) {
  register_nested_class(c,
                        {&path_class, "GraphicsPath", finalize_path, path_members, int(std::size(path_members)),
                         path_construct, 2, nullptr, 0},
                        holder, "Path");
  // The constructor is read back from the holder so that "Path2D" is the very same function, not a
  // second class. retained() supplies an extra count for the global property, since `ctor` gives
  // up its own on return.
  hvalue ctor = hvalue::adopt(get_property_named(c.ctx, holder, "Path"));
  if (value_is_object(ctor.get())) (void)set_property_named(c.ctx, c.ctx->global_object, "Path2D", ctor.retained());
}

}  // namespace vjs
