// Rect, Point and Size: constructors, members, statics and operator sets.
#include "xdomjs/geometry_values.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "jsengine/runtime/atom.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "xdomjs/host/binding.h"

namespace vjs {

namespace {

using gool::pointf;
using gool::rectf;
using gool::sizef;

// Class ids, zero until registration: register_geometry_classes passes the address of each in its
// class_spec. They are the type tags for all payload lookups and object creation below, so no
// geometry object can be made or recognised before registration has run.
uint32_t rect_class = 0;
uint32_t point_class = 0;
uint32_t size_class = 0;

// Used by near as an absolute tolerance. It is not scaled by the size of the numbers compared.
constexpr float float_epsilon = 1.1920929e-7f;

// The test for "is this value a Rect, Point or Size": callers take null to mean another type. The
// zero check makes a lookup before registration answer null instead of asking the engine about
// class 0. The result is const because payloads are not changed after creation; operations build
// new objects.
template <typename T>
const T* payload_of(script_value v, uint32_t class_id) {
  return class_id ? static_cast<const T*>(get_opaque(v, class_id)) : nullptr;
}
const rectf* rect_of(script_value v) { return payload_of<rectf>(v, rect_class); }
const pointf* point_of(script_value v) { return payload_of<pointf>(v, point_class); }
const sizef* size_of(script_value v) { return payload_of<sizef>(v, size_class); }

// The finalizers free the payload that make_object allocated, so the type deleted here must match
// the type stored under the same class id. A null payload is harmless, as delete ignores it.
void finalize_rect(JSRuntime*, script_value o) { delete static_cast<rectf*>(get_opaque(o, rect_class)); }
void finalize_point(JSRuntime*, script_value o) { delete static_cast<pointf*>(get_opaque(o, point_class)); }
void finalize_size(JSRuntime*, script_value o) { delete static_cast<sizef*>(get_opaque(o, size_class)); }

// Copies the value to the heap and gives the copy to a new script object, whose finalizer frees it
// later. Constructors pass their new_target through, while the *_to_js functions pass
// value_undefined.
template <typename T>
script_value make_object(JSContext* ctx, uint32_t class_id, const T& value, script_value new_target) {
  auto* payload = new T(value);
  const script_value o = create_host_object(ctx, class_id, payload, new_target);
  // No object exists to own the payload when creation fails, so it is freed here. The marker is
  // still returned, and the caller must pass it on or run it through checked.
  if (value_is_exception(o)) delete payload;
  return o;
}

// Bridges two error styles: engine calls return an exception marker, while the code here unwinds
// with a C++ throw. Wrap a result in this before storing or using it, so that a marker is never
// treated as a value.
script_value checked(script_value v) {
  if (value_is_exception(v)) throw exec_exception();
  return v;
}

// Script numbers are doubles and geometry is stored as float, so precision is lost here: 16777217
// becomes 16777216.
float to_float(JSContext* ctx, script_value v) { return float(js_to_double(ctx, v)); }
// Gives zero only for an argument that was not passed. One passed as undefined still goes through
// the number conversion.
float number_or_zero(JSContext* ctx, int argc, script_value* argv, int i) {
  return i < argc ? to_float(ctx, argv[i]) : 0.0f;
}

// The items of an array as floats when it has exactly `count` of them;
// false for other values and lengths.
bool array_items(JSContext* ctx, script_value v, float* out, int32_t count) {
  const int r = is_array(ctx, v);
  // A negative answer means the array test itself failed, which is different from "not an array"
  // and must not fall through to the next coercion.
  if (r < 0) throw exec_exception();
  if (!r) return false;
  // The length and the items are owned references, so hvalue holds them and releases them even
  // when a conversion throws halfway. In that case out may be partly filled and must not be used.
  hvalue length = hvalue::adopt(checked(get_property(ctx, v, atom_length)));
  if (js_to_int(ctx, length.get()) != count) return false;
  for (int32_t i = 0; i < count; ++i) {
    hvalue item = hvalue::adopt(checked(get_property_index(ctx, v, uint32_t(i))));
    out[i] = to_float(ctx, item.get());
  }
  return true;
}

// Tells arrays from other values without looking at their length. Callers use it to choose an
// overload; the later js_to_* call then rejects an array of the wrong length.
bool is_array_value(JSContext* ctx, script_value v) {
  const int r = is_array(ctx, v);
  if (r < 0) throw exec_exception();
  return r > 0;
}

// Width and height are absolute, so a rectangle with swapped edges still reports a positive
// extent: left 10 and right 4 give 6. Use is_empty, not a zero width, to detect reversed edges.
float width_of(const rectf& r) { return std::fabs(r.right - r.left); }
float height_of(const rectf& r) { return std::fabs(r.bottom - r.top); }
// Zero extent and reversed edges both count as empty. The intersection code relies on this,
// because rectangles that do not meet produce reversed edges.
bool is_empty(const rectf& r) { return r.left >= r.right || r.top >= r.bottom; }
// The comparison is strict, and NaN is not near anything, itself included.
bool near(float a, float b) { return std::fabs(a - b) < float_epsilon; }

// Rectangles are stored as edges, so an origin and extent must be converted: (10, 20, 30, 40)
// becomes left 10, top 20, right 40, bottom 60. A negative extent gives a reversed rectangle.
rectf from_xywh(float x, float y, float w, float h) { return rectf(x, y, x + w, y + h); }

// The keypad point: 7 8 9 along the top, 4 5 6 through the middle, 1 2 3
// along the bottom; (0, 0) for any other position.
pointf point_of_position(const rectf& r, int32_t position) {
  const float cx = (r.left + r.right) * 0.5f;
  const float cy = (r.top + r.bottom) * 0.5f;
  switch (position) {
    case 7: return {r.left, r.top};
    case 8: return {cx, r.top};
    case 9: return {r.right, r.top};
    case 4: return {r.left, cy};
    case 5: return {cx, cy};
    case 6: return {r.right, cy};
    case 1: return {r.left, r.bottom};
    case 2: return {cx, r.bottom};
    case 3: return {r.right, r.bottom};
    default: return {0, 0};
  }
}

// The rectangle placed so that its keypad point `position` lies on `p`;
// unchanged for a position outside 1-9.
rectf place_at(const rectf& r, pointf p, int32_t position) {
  // The range check must come before the column and row arithmetic, which has a meaning only for 1
  // to 9.
  if (position < 1 || position > 9) return r;
  const float w = width_of(r), h = height_of(r);
  // For position 5, (5 - 1) % 3 = 1 and (5 - 1) / 3 = 1, the centre. A 10 by 20 rectangle placed
  // at (100, 100) then gets left 95 and top 90, and ends at (105, 110).
  const int32_t column = (position - 1) % 3;  // 0 left, 1 centre, 2 right
  const int32_t row = (position - 1) / 3;     // 0 bottom, 1 middle, 2 top
  const float left = column == 0 ? p.x : column == 1 ? p.x - w / 2 : p.x - w;
  const float top = row == 2 ? p.y : row == 1 ? p.y - h / 2 : p.y - h;
  // The signed extents are added back instead of w and h, so a rectangle with reversed edges stays
  // reversed after the move.
  return rectf(left, top, left + (r.right - r.left), top + (r.bottom - r.top));
}

// Fits r into bounds in two stages, first cutting its size and then shifting it. With bounds (0,
// 0, 10, 10), the rectangle (-5, 0, 15, 10) is cut to (-5, 0, 5, 10) and then moved to (0, 0, 10,
// 10).
rectf inscribe(rectf r, const rectf& bounds) {
  const float w = width_of(bounds), h = height_of(bounds);
  // Cutting must come before shifting: once r is no larger than the bounds, moving it inside one
  // edge cannot push it out over the opposite one. The left and top edges stay fixed while the
  // size is cut.
  if (std::fabs(r.right - r.left) > w) r.right = r.left + w;
  if (std::fabs(r.bottom - r.top) > h) r.bottom = r.top + h;
  float left = r.left, top = r.top;
  if (bounds.left > r.left) left = bounds.left;
  else if (r.right > bounds.right) left = bounds.right - (r.right - r.left);
  if (bounds.top > r.top) top = bounds.top;
  else if (r.bottom > bounds.bottom) top = bounds.bottom - (r.bottom - r.top);
  return rectf(left, top, left + (r.right - r.left), top + (r.bottom - r.top));
}

float distance(pointf a, pointf b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)); }

// The point of segment a-b nearest to p.
pointf nearest_on_segment(pointf p, pointf a, pointf b) {
  // A segment of zero length would make the divisor below zero, so its single point is returned
  // first.
  if (a == b) return a;
  const float dx = b.x - a.x, dy = b.y - a.y;
  // u is the position of the projection of p along the segment, 0 at a and 1 at b. For p (3, 4), a
  // (0, 0) and b (10, 0), u = 30 / 100 = 0.3, so the nearest point is (3, 0). Values outside 0 to
  // 1 lie past an end and are clamped to it.
  const float u = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  if (u < 0) return a;
  if (u > 1) return b;
  return {a.x + u * dx, a.y + u * dy};
}

// Zero for a point inside or on an edge, otherwise the shortest distance to the four sides. For
// (0, 0, 10, 10) and the point (13, 14), the nearest place is the corner (10, 10), at distance 5.
float distance_to_rect(const rectf& r, pointf p) {
  // The inside test is needed because the loop below measures to the outline, which would give a
  // point in the middle a distance above zero.
  if (r.left <= p.x && p.x <= r.right && r.top <= p.y && p.y <= r.bottom) return 0;
  const pointf lt{r.left, r.top}, rt{r.right, r.top}, lb{r.left, r.bottom}, rb{r.right, r.bottom};
  const pointf edges[4][2] = {{lb, lt}, {rb, lb}, {rt, rb}, {lt, rt}};
  float best = INFINITY;
  for (const auto& e : edges) best = std::fmin(best, distance(p, nearest_on_segment(p, e[0], e[1])));
  return best;
}

// Empty rectangles are not skipped: (10, 10, 20, 20) united with (0, 0, 0, 0) gives (0, 0, 20,
// 20). Both inputs should have ordered edges, since the minimum is taken of lefts and tops and the
// maximum of rights and bottoms.
rectf united(const rectf& a, const rectf& b) {
  return rectf(std::fmin(a.left, b.left), std::fmin(a.top, b.top), std::fmax(a.right, b.right),
               std::fmax(a.bottom, b.bottom));
}

// Positive sizes push the sides outwards and negative ones pull them in. Nothing is clamped, so
// shrinking by more than half the extent yields reversed edges, which is_empty reports as empty.
rectf inflated(const rectf& r, sizef lt, sizef rb) {
  return rectf(r.left - lt.width, r.top - lt.height, r.right + rb.width, r.bottom + rb.height);
}

// Writes the values with six decimals, for example "[1.000000,2.500000]". The comma belongs to the
// format of every value but the first.
script_value text_of(JSContext* ctx, const float* values, int count) {
  char text[256];
  int at = std::snprintf(text, sizeof text, "[");
  // snprintf returns the length it wanted to write, not what fitted, so at can pass the end of the
  // buffer. The bound is checked before each further write to keep the remaining size from
  // wrapping round.
  for (int i = 0; i < count && at < int(sizeof text); ++i)
    at += std::snprintf(text + at, sizeof text - size_t(at), i ? ",%f" : "%f", double(values[i]));
  if (at < int(sizeof text) - 1) at += std::snprintf(text + at, sizeof text - size_t(at), "]");
  return string_to_js(ctx, tool::chars::from_cstr(text));
}

// `&`: the intersection of two rectangles (null when empty), or the Point
// itself when the rectangle holds it.
script_value intersection(xcontext& c, const rectf& r, script_value other) {
  if (const pointf* p = point_of(other)) {
    const bool inside = r.left <= p->x && p->x <= r.right && r.top <= p->y && p->y <= r.bottom;
    // The operand itself is returned, not a copy, so it needs another reference for the caller to
    // own. Points on the edges count as inside.
    return inside ? retain_value(other) : value_null;
  }
  // Checked here because js_to_rect would also take other inputs; only a Rect or an array may
  // reach it. An array must then have four items, read as left, top, right and bottom.
  if (!rect_of(other) && !is_array_value(c.ctx, other)) throw om::type_error("incompatible operand");
  const rectf o = js_to_rect(c.ctx, other);
  const rectf i(std::fmax(r.left, o.left), std::fmax(r.top, o.top), std::fmin(r.right, o.right),
                std::fmin(r.bottom, o.bottom));
  // Rectangles that merely touch give null: (0, 0, 10, 10) and (10, 0, 20, 10) meet at left 10 and
  // right 10, which is empty.
  return is_empty(i) ? value_null : checked(rect_to_js(c.ctx, i));
}

// ---- Rect ----

rectf rect_from_arguments(JSContext* ctx, int argc, script_value* argv) {
  switch (argc) {
    case 0: return rectf();
    case 1: {
      const script_value a = argv[0];
      if (rect_of(a) || is_array_value(ctx, a)) return js_to_rect(ctx, a);
      if (const sizef* s = size_of(a)) return rectf(0, 0, s->width, s->height);
      if (const pointf* p = point_of(a)) return rectf(p->x, p->y, p->x, p->y);
      throw om::type_error("rectangle or size");
    }
    case 2: {
      const script_value a = argv[0], b = argv[1];
      const pointf* p = point_of(a);
      const bool b_array = is_array_value(ctx, b);
      // After a Point, a Size or array is an extent. js_to_point can read it because it accepts a
      // Size as well, giving width as x and height as y.
      if (p && (size_of(b) || b_array)) {
        const pointf extent = js_to_point(ctx, b);
        return from_xywh(p->x, p->y, extent.x, extent.y);
      }
      if (p && point_of(b)) return rectf(p->x, p->y, point_of(b)->x, point_of(b)->y);
      // Without a leading Point, two sizes or arrays are the two corners: [1, 2] and [5, 6] give
      // edges 1, 2, 5, 6. The same [5, 6] after Point(1, 2) is an extent and ends at (6, 8).
      if ((size_of(a) || is_array_value(ctx, a)) && (size_of(b) || b_array)) {
        const sizef lt = js_to_size(ctx, a), rb = js_to_size(ctx, b);
        return rectf(lt.width, lt.height, rb.width, rb.height);
      }
      throw om::type_error("point,size or point,point");
    }
    case 4:
      return from_xywh(to_float(ctx, argv[0]), to_float(ctx, argv[1]), to_float(ctx, argv[2]), to_float(ctx, argv[3]));
    default: throw om::type_error("wrong constructor parameters");
  }
}

script_value rect_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  // Argument parsing reports errors by throwing, so it runs inside guarded_call, as this function
  // is called by the engine directly and not through native_entry.
  return guarded_call(ctx, [&] {
    return make_object(ctx, rect_class, rect_from_arguments(ctx, argc, argv), new_target);
  });
}

// The second argument decides: a Point is the opposite corner, a Size or array is an extent. So
// [1, 2] with [5, 6] ends at (6, 8) here, unlike the two-array constructor. The first argument
// takes whatever js_to_point accepts, including a single number for both coordinates.
script_value rect_make_ltrb(xcontext& c, script_value, int argc, script_value* argv) {
  const pointf p = argc > 0 ? js_to_point(c.ctx, argv[0]) : pointf();
  const script_value b = arg(argc, argv, 1);
  if (const pointf* q = point_of(b)) return rect_to_js(c.ctx, rectf(p.x, p.y, q->x, q->y));
  if (argc > 1 && (size_of(b) || is_array_value(c.ctx, b))) {
    const sizef s = js_to_size(c.ctx, b);
    return rect_to_js(c.ctx, from_xywh(p.x, p.y, s.width, s.height));
  }
  throw om::type_error("point or size");
}

script_value rect_make_xywh(xcontext& c, script_value, int argc, script_value* argv) {
  return rect_to_js(c.ctx, from_xywh(number_or_zero(c.ctx, argc, argv, 0), number_or_zero(c.ctx, argc, argv, 1),
                                     number_or_zero(c.ctx, argc, argv, 2), number_or_zero(c.ctx, argc, argv, 3)));
}

// An overloaded member: the first variant whose arity covers the arguments
// runs, else the last.
struct variant {
  int arity;
  binding_body body;
};
// The table is a template argument, so each overloaded member becomes a plain function of its own
// that fits native_entry. argc is passed on unchanged, and a body must handle fewer arguments than
// its arity, and more if it is the last one.
template <const variant* Variants, int Count>
script_value overloaded(xcontext& c, script_value this_value, int argc, script_value* argv) {
  for (int i = 0; i < Count; ++i)
    if (Variants[i].arity >= argc) return Variants[i].body(c, this_value, argc, argv);
  return Variants[Count - 1].body(c, this_value, argc, argv);
}

script_value rect_make_ltrb_numbers(xcontext& c, script_value, int argc, script_value* argv) {
  return rect_to_js(c.ctx, rectf(number_or_zero(c.ctx, argc, argv, 0), number_or_zero(c.ctx, argc, argv, 1),
                                 number_or_zero(c.ctx, argc, argv, 2), number_or_zero(c.ctx, argc, argv, 3)));
}

// Up to two arguments are read as points and sizes, three or more as edge numbers. Rect.make(1, 2,
// 3) therefore gives edges 1, 2, 3 and a bottom of 0.
constexpr variant rect_make_variants[] = {{2, rect_make_ltrb}, {4, rect_make_ltrb_numbers}};

// Prints origin and extent, not the four edges, so the text of a rectangle cannot be read back as
// a four-item array of edges.
script_value rect_to_string(xcontext& c, script_value this_value, int, script_value*) {
  const rectf r = js_to_rect(c.ctx, this_value);
  const float values[4] = {r.left, r.top, width_of(r), height_of(r)};
  return text_of(c.ctx, values, 4);
}

// Selects what rect_field_getter returns; f_corner has no case of its own and is handled by the
// default.
enum rect_field { f_left, f_top, f_right, f_bottom, f_width, f_height, f_size, f_origin, f_corner };

// The size, origin and corner results are new objects on each read, so they are not live views of
// the rectangle.
script_value rect_field_getter(xcontext& c, script_value this_value, int field) {
  const rectf r = js_to_rect(c.ctx, this_value);
  switch (field) {
    case f_left: return float_to_js(r.left);
    case f_top: return float_to_js(r.top);
    case f_right: return float_to_js(r.right);
    case f_bottom: return float_to_js(r.bottom);
    case f_width: return float_to_js(width_of(r));
    case f_height: return float_to_js(height_of(r));
    case f_size: return size_to_js(c.ctx, sizef(width_of(r), height_of(r)));
    case f_origin: return point_to_js(c.ctx, pointf(r.left, r.top));
    default: return point_to_js(c.ctx, pointf(r.right, r.bottom));
  }
}

// Turns the field number into a template argument, giving each property a separate function with
// the signature getter_entry takes.
template <int Field>
script_value rect_getter(xcontext& c, script_value this_value) {
  return rect_field_getter(c, this_value, Field);
}

script_value rect_point_of(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  // A missing position becomes 0, which is outside the keypad and so yields (0, 0).
  const int32_t position = argc > 0 ? js_to_int(c.ctx, argv[0]) : 0;
  return point_to_js(c.ctx, point_of_position(r, position));
}

script_value rect_move_to(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  const pointf p = argc > 0 ? js_to_point(c.ctx, argv[0]) : pointf();
  int32_t position = js_to_int_or_none(c.ctx, arg(argc, argv, 1));
  // This value is the mark for "no integer given". The conversion may have left an exception
  // pending; it must be taken and released, or it would surface later although the call succeeds.
  // Position 7 then makes the point the new top left corner.
  if (position == int32_t(0x80000000)) {
    if (has_exception(c.ctx)) release_value(c.ctx, take_exception(c.ctx));
    position = 7;
  }
  return rect_to_js(c.ctx, place_at(r, p, position));
}

// Inflating with one size moves every side by it; with two, the first moves
// left and top, the second right and bottom.
template <int Sign>
script_value rect_inflate_one(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  sizef d = argc > 0 ? js_to_size(c.ctx, argv[0]) : sizef();
  d = sizef(Sign * d.width, Sign * d.height);
  return rect_to_js(c.ctx, inflated(r, d, d));
}

template <int Sign>
script_value rect_inflate_two(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  const sizef a = js_to_size(c.ctx, argv[0]);
  const sizef b = args_to_size(c.ctx, argc - 1, argv + 1);
  return rect_to_js(c.ctx, inflated(r, sizef(Sign * a.width, Sign * a.height), sizef(Sign * b.width, Sign * b.height)));
}

constexpr variant inflate_variants[] = {{1, rect_inflate_one<1>}, {10, rect_inflate_two<1>}};
constexpr variant deflate_variants[] = {{1, rect_inflate_one<-1>}, {10, rect_inflate_two<-1>}};

// Lets the rectangle methods be called without arguments, which args_to_rect would reject.
rectf rect_argument(xcontext& c, int argc, script_value* argv) {
  return argc == 0 ? rectf() : args_to_rect(c.ctx, argc, argv);
}

script_value rect_inscribe(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  return rect_to_js(c.ctx, inscribe(r, rect_argument(c, argc, argv)));
}

script_value rect_normalize(xcontext& c, script_value this_value, int, script_value*) {
  rectf r = js_to_rect(c.ctx, this_value);
  // The axes are handled separately, so (10, 0, 4, 5) becomes (4, 0, 10, 5) with its vertical
  // edges untouched.
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return rect_to_js(c.ctx, r);
}

script_value rect_union(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  return rect_to_js(c.ctx, united(r, rect_argument(c, argc, argv)));
}

script_value rect_intersection(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  // Must come before argv[0] is read, as the argument list may be empty.
  if (argc == 0) throw om::type_error("incompatible operand");
  return intersection(c, r, argv[0]);
}

script_value rect_is_empty(xcontext& c, script_value this_value, int, script_value*) {
  return value_from_bool(is_empty(js_to_rect(c.ctx, this_value)));
}

// Touching edges count as an overlap, so this can be true where the intersection is null: (0, 0,
// 10, 10) and (10, 0, 20, 10) are such a pair.
script_value rect_overlaps(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  const rectf o = rect_argument(c, argc, argv);
  return value_from_bool(std::fmax(r.left, o.left) <= std::fmin(r.right, o.right) &&
                         std::fmax(r.top, o.top) <= std::fmin(r.bottom, o.bottom));
}

// Edges are inclusive for both kinds of operand, so a rectangle contains itself. An array is taken
// as a rectangle with four edges, never as a point.
script_value rect_contains(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  const script_value v = arg(argc, argv, 0);
  if (const pointf* p = point_of(v))
    return value_from_bool(r.left <= p->x && p->x <= r.right && r.top <= p->y && p->y <= r.bottom);
  if (argc > 0 && (rect_of(v) || is_array_value(c.ctx, v))) {
    const rectf o = js_to_rect(c.ctx, v);
    return value_from_bool(r.left <= o.left && r.top <= o.top && o.right <= r.right && o.bottom <= r.bottom);
  }
  throw om::type_error("rectangle or point");
}

script_value rect_distance(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const rectf r = js_to_rect(c.ctx, this_value);
  const pointf p = argc ? args_to_point(c.ctx, argc, argv) : pointf();
  return float_to_js(distance_to_rect(r, p));
}

// Shared by the Rect operators and the Point and Size operators. The operator tables store these
// codes as the magic number that arrives in op.
enum operator_code { op_add, op_sub, op_mul, op_div, op_eq, op_shl, op_shr, op_or, op_and, op_pos, op_neg };

// Operators get both operands as arguments and ignore the receiver: argv[0] is the left one and
// must convert to a rectangle. The right operand is read in a different way for each group of
// operators.
script_value rect_operator(xcontext& c, script_value, int argc, script_value* argv, int op) {
  const rectf r = js_to_rect(c.ctx, arg(argc, argv, 0));
  const int rest = argc > 1 ? argc - 1 : 0;
  script_value* right = argv + 1;
  switch (op) {
    case op_add:
    case op_sub:
    case op_mul:
    case op_div: {
      // A single number applies to both axes, and a Size works as an offset too. Multiplying
      // scales the edges and so moves the rectangle: (10, 10, 20, 20) * 2 is (20, 20, 40, 40).
      // Division by zero follows float rules and does not throw.
      const pointf p = args_to_point(c.ctx, rest, right);
      if (op == op_add) return rect_to_js(c.ctx, rectf(r.left + p.x, r.top + p.y, r.right + p.x, r.bottom + p.y));
      if (op == op_sub) return rect_to_js(c.ctx, rectf(r.left - p.x, r.top - p.y, r.right - p.x, r.bottom - p.y));
      if (op == op_mul) return rect_to_js(c.ctx, rectf(r.left * p.x, r.top * p.y, r.right * p.x, r.bottom * p.y));
      return rect_to_js(c.ctx, rectf(r.left / p.x, r.top / p.y, r.right / p.x, r.bottom / p.y));
    }
    case op_eq: {
      // A right operand that cannot become a rectangle throws here; it does not compare as false.
      const rectf o = args_to_rect(c.ctx, rest, right);
      return value_from_bool(near(r.left, o.left) && near(r.top, o.top) && near(r.right, o.right) &&
                             near(r.bottom, o.bottom));
    }
    case op_shl:
    case op_shr: {
      // Shifting right grows and shifting left shrinks: (10, 10, 20, 20) >> 2 is (8, 8, 22, 22),
      // and << 2 is (12, 12, 18, 18).
      const float sign = op == op_shr ? 1.0f : -1.0f;
      const sizef s = args_to_size(c.ctx, rest, right);
      const sizef d(sign * s.width, sign * s.height);
      return rect_to_js(c.ctx, inflated(r, d, d));
    }
    case op_or: return rect_to_js(c.ctx, united(r, args_to_rect(c.ctx, rest, right)));
    default: return intersection(c, r, arg(argc, argv, 1));
  }
}

// ---- Point and Size ----

// Point and Size share their constructor rules; Size reads a rectangle as
// its extent, Point as its origin.
template <bool IsSize>
pointf pair_from_arguments(JSContext* ctx, int argc, script_value* argv) {
  switch (argc) {
    case 0: return pointf();
    case 1: {
      const script_value a = argv[0];
      if (rect_of(a) || is_array_value(ctx, a)) {
        const rectf r = js_to_rect(ctx, a);
        return IsSize ? pointf(width_of(r), height_of(r)) : pointf(r.left, r.top);
      }
      if (const sizef* s = size_of(a)) return pointf(s->width, s->height);
      if (const pointf* p = point_of(a)) return *p;
      throw om::type_error("rectangle or size");
    }
    case 2: return pointf(to_float(ctx, argv[0]), to_float(ctx, argv[1]));
    default: throw om::type_error("wrong constructor parameters");
  }
}

script_value point_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&] {
    return make_object(ctx, point_class, pair_from_arguments<false>(ctx, argc, argv), new_target);
  });
}

script_value size_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv) {
  return guarded_call(ctx, [&] {
    const pointf p = pair_from_arguments<true>(ctx, argc, argv);
    return make_object(ctx, size_class, sizef(p.x, p.y), new_target);
  });
}

script_value point_make(xcontext& c, script_value, int argc, script_value* argv) {
  return point_to_js(c.ctx, pointf(number_or_zero(c.ctx, argc, argv, 0), number_or_zero(c.ctx, argc, argv, 1)));
}

script_value size_make(xcontext& c, script_value, int argc, script_value* argv) {
  return size_to_js(c.ctx, sizef(number_or_zero(c.ctx, argc, argv, 0), number_or_zero(c.ctx, argc, argv, 1)));
}

script_value point_to_string(xcontext& c, script_value this_value, int, script_value*) {
  const pointf p = js_to_point(c.ctx, this_value);
  const float values[2] = {p.x, p.y};
  return text_of(c.ctx, values, 2);
}

script_value point_x(xcontext& c, script_value this_value) { return float_to_js(js_to_point(c.ctx, this_value).x); }
script_value point_y(xcontext& c, script_value this_value) { return float_to_js(js_to_point(c.ctx, this_value).y); }
script_value point_length(xcontext& c, script_value this_value) {
  return float_to_js(distance(js_to_point(c.ctx, this_value), pointf()));
}

pointf point_argument(xcontext& c, int argc, script_value* argv) {
  return argc ? args_to_point(c.ctx, argc, argv) : pointf();
}

script_value point_distance(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const pointf p = js_to_point(c.ctx, this_value);
  return float_to_js(distance(p, point_argument(c, argc, argv)));
}

// Sums the products of matching coordinates: (1, 2) and (3, 4) give 3 + 8 = 11.
script_value point_dot(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const pointf p = js_to_point(c.ctx, this_value);
  const pointf q = point_argument(c, argc, argv);
  return float_to_js(p.x * q.x + p.y * q.y);
}

// Clamps the point to the rectangle, edges included. The right and bottom tests come last, so they
// win when the bounds are reversed: with left 10 and right 0, x = 5 becomes 10 and then 0.
script_value point_inscribe(xcontext& c, script_value this_value, int argc, script_value* argv) {
  pointf p = js_to_point(c.ctx, this_value);
  const rectf b = rect_argument(c, argc, argv);
  if (p.x < b.left) p.x = b.left;
  if (p.x > b.right) p.x = b.right;
  if (p.y < b.top) p.y = b.top;
  if (p.y > b.bottom) p.y = b.bottom;
  return point_to_js(c.ctx, p);
}

script_value point_distance_to_segment(xcontext& c, script_value this_value, int argc, script_value* argv) {
  const pointf p = js_to_point(c.ctx, this_value);
  const pointf a = argc > 0 ? js_to_point(c.ctx, argv[0]) : pointf();
  // The second end may be a point or two plain numbers, since the arguments after the first go to
  // args_to_point. That gives the forms (a, b) and (a, x, y).
  const pointf b = argc > 1 ? args_to_point(c.ctx, argc - 1, argv + 1) : pointf();
  const pointf nearest = nearest_on_segment(p, a, b);
  // The result is a two-item array, the distance first and then the nearest point. The holder
  // keeps it alive while it is filled and releases it if a step throws.
  hvalue result = hvalue::adopt(checked(create_array(c.ctx)));
  if (set_property_index(c.ctx, result.get(), 0, float_to_js(distance(p, nearest))) < 0) throw exec_exception();
  if (set_property_index(c.ctx, result.get(), 1, checked(point_to_js(c.ctx, nearest))) < 0) throw exec_exception();
  return result.retained();
}

script_value size_to_string(xcontext& c, script_value this_value, int, script_value*) {
  const sizef s = js_to_size(c.ctx, this_value);
  const float values[2] = {s.width, s.height};
  return text_of(c.ctx, values, 2);
}

script_value size_width(xcontext& c, script_value this_value) { return float_to_js(js_to_size(c.ctx, this_value).width); }
script_value size_height(xcontext& c, script_value this_value) {
  return float_to_js(js_to_size(c.ctx, this_value).height);
}
script_value size_length(xcontext& c, script_value this_value) {
  const sizef s = js_to_size(c.ctx, this_value);
  return float_to_js(distance(pointf(s.width, s.height), pointf()));
}

// One side at or below zero is enough, so a Size of (10, 0) is empty.
script_value size_is_empty(xcontext& c, script_value this_value, int, script_value*) {
  const sizef s = js_to_size(c.ctx, this_value);
  return value_from_bool(s.width <= 0 || s.height <= 0);
}

// Negative sides become zero, unlike Rect, whose normalize swaps edges and keeps the extent.
script_value size_normalize(xcontext& c, script_value this_value, int, script_value*) {
  const sizef s = js_to_size(c.ctx, this_value);
  return size_to_js(c.ctx, sizef(std::fmax(0.0f, s.width), std::fmax(0.0f, s.height)));
}

// The componentwise operators of Point and Size.
template <bool IsSize>
script_value pair_operator(xcontext& c, script_value, int argc, script_value* argv, int op) {
  auto read_left = [&](script_value v) {
    if constexpr (IsSize) {
      const sizef s = js_to_size(c.ctx, v);
      return pointf(s.width, s.height);
    } else {
      return js_to_point(c.ctx, v);
    }
  };
  // Called only by the binary operators. The unary ones have no second operand, and reading it for
  // them would throw.
  auto read_right = [&]() {
    const int rest = argc > 1 ? argc - 1 : 0;
    if constexpr (IsSize) {
      const sizef s = args_to_size(c.ctx, rest, argv + 1);
      return pointf(s.width, s.height);
    } else {
      return args_to_point(c.ctx, rest, argv + 1);
    }
  };
  const pointf p = read_left(arg(argc, argv, 0));
  pointf r = p;
  switch (op) {
    // Unary plus still returns a new object holding the same values, not the operand.
    case op_pos: break;
    case op_neg: r = pointf(-p.x, -p.y); break;
    case op_eq: {
      const pointf q = read_right();
      return value_from_bool(near(p.x, q.x) && near(p.y, q.y));
    }
    // Handles the four arithmetic operators, with division as the last branch. A new operator code
    // needs its own case above, or it would divide.
    default: {
      const pointf q = read_right();
      if (op == op_add) r = pointf(p.x + q.x, p.y + q.y);
      else if (op == op_sub) r = pointf(p.x - q.x, p.y - q.y);
      else if (op == op_mul) r = pointf(p.x * q.x, p.y * q.y);
      else r = pointf(p.x / q.x, p.y / q.y);
    }
  }
  return IsSize ? size_to_js(c.ctx, sizef(r.x, r.y)) : point_to_js(c.ctx, r);
}

// Used together with null setters below: script can read these properties but cannot assign
// through them.
constexpr uint8_t accessor = property_configurable;

// Several names share one getter: x and left, y and top, start and origin, end and corner. Change
// such a pair together.
const function_list_entry rect_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Rect", property_configurable),
    list_entry_function("toString", native_entry<rect_to_string>, 0),
    list_entry_getset("x", getter_entry<rect_getter<f_left>>, nullptr, accessor),
    list_entry_getset("left", getter_entry<rect_getter<f_left>>, nullptr, accessor),
    list_entry_getset("y", getter_entry<rect_getter<f_top>>, nullptr, accessor),
    list_entry_getset("top", getter_entry<rect_getter<f_top>>, nullptr, accessor),
    list_entry_getset("right", getter_entry<rect_getter<f_right>>, nullptr, accessor),
    list_entry_getset("bottom", getter_entry<rect_getter<f_bottom>>, nullptr, accessor),
    list_entry_getset("width", getter_entry<rect_getter<f_width>>, nullptr, accessor),
    list_entry_getset("height", getter_entry<rect_getter<f_height>>, nullptr, accessor),
    list_entry_getset("size", getter_entry<rect_getter<f_size>>, nullptr, accessor),
    list_entry_getset("start", getter_entry<rect_getter<f_origin>>, nullptr, accessor),
    list_entry_getset("origin", getter_entry<rect_getter<f_origin>>, nullptr, accessor),
    list_entry_getset("end", getter_entry<rect_getter<f_corner>>, nullptr, accessor),
    list_entry_getset("corner", getter_entry<rect_getter<f_corner>>, nullptr, accessor),
    list_entry_function("pointOf", native_entry<rect_point_of>, 1),
    list_entry_function("moveTo", native_entry<rect_move_to>, 2),
    list_entry_function("inflate", native_entry<overloaded<inflate_variants, 2>>, 10),
    list_entry_function("deflate", native_entry<overloaded<deflate_variants, 2>>, 10),
    list_entry_function("inscribe", native_entry<rect_inscribe>, 1),
    list_entry_function("normalize", native_entry<rect_normalize>, 0),
    list_entry_function("union", native_entry<rect_union>, 1),
    list_entry_function("intersection", native_entry<rect_intersection>, 1),
    list_entry_function("isEmpty", native_entry<rect_is_empty>, 0),
    list_entry_function("overlaps", native_entry<rect_overlaps>, 1),
    list_entry_function("contains", native_entry<rect_contains>, 1),
    list_entry_function("distance", native_entry<rect_distance>, 1),
};

// makeLTRB is the point-and-size form and does not take four numbers; those go through make.
const function_list_entry rect_statics[] = {
    list_entry_function("make", native_entry<overloaded<rect_make_variants, 2>>, 10),
    list_entry_function("makeLTRB", native_entry<rect_make_ltrb>, 2),
    list_entry_function("makeXYWH", native_entry<rect_make_xywh>, 4),
};

const function_list_entry rect_operators[] = {
    list_entry_function_magic("+", native_entry_magic<rect_operator>, 2, op_add),
    list_entry_function_magic("-", native_entry_magic<rect_operator>, 2, op_sub),
    list_entry_function_magic("*", native_entry_magic<rect_operator>, 2, op_mul),
    list_entry_function_magic("/", native_entry_magic<rect_operator>, 2, op_div),
    list_entry_function_magic("==", native_entry_magic<rect_operator>, 2, op_eq),
    list_entry_function_magic("<<", native_entry_magic<rect_operator>, 2, op_shl),
    list_entry_function_magic(">>", native_entry_magic<rect_operator>, 2, op_shr),
    list_entry_function_magic("|", native_entry_magic<rect_operator>, 2, op_or),
    list_entry_function_magic("&", native_entry_magic<rect_operator>, 2, op_and),
};

const function_list_entry point_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Point", property_configurable),
    list_entry_function("toString", native_entry<point_to_string>, 0),
    list_entry_getset("x", getter_entry<point_x>, nullptr, accessor),
    list_entry_getset("y", getter_entry<point_y>, nullptr, accessor),
    list_entry_getset("length", getter_entry<point_length>, nullptr, accessor),
    list_entry_function("distance", native_entry<point_distance>, 1),
    list_entry_function("dot", native_entry<point_dot>, 1),
    list_entry_function("inscribe", native_entry<point_inscribe>, 1),
    list_entry_function("distanceToLineSegment", native_entry<point_distance_to_segment>, 2),
};

// x and y are other names for width and height, so code that reads x and y works on a Point or a
// Size.
const function_list_entry size_members[] = {
    list_entry_string("[Symbol.toStringTag]", "Size", property_configurable),
    list_entry_function("toString", native_entry<size_to_string>, 0),
    list_entry_getset("x", getter_entry<size_width>, nullptr, accessor),
    list_entry_getset("width", getter_entry<size_width>, nullptr, accessor),
    list_entry_getset("y", getter_entry<size_height>, nullptr, accessor),
    list_entry_getset("height", getter_entry<size_height>, nullptr, accessor),
    list_entry_getset("length", getter_entry<size_length>, nullptr, accessor),
    list_entry_function("isEmpty", native_entry<size_is_empty>, 0),
    list_entry_function("normalize", native_entry<size_normalize>, 0),
};

// The registration below passes a literal 1 as the length of these two tables, so adding an entry
// also means changing that count.
const function_list_entry point_statics[] = {list_entry_function("make", native_entry<point_make>, 2)};
const function_list_entry size_statics[] = {list_entry_function("make", native_entry<size_make>, 2)};

// The entries differ only in the template argument, so a macro keeps both tables the same. The
// "pos" and "neg" entries declare one operand, the others two.
#define PAIR_OPERATORS(is_size)                                                                   \
  list_entry_function_magic("+", native_entry_magic<pair_operator<is_size>>, 2, op_add),          \
      list_entry_function_magic("-", native_entry_magic<pair_operator<is_size>>, 2, op_sub),      \
      list_entry_function_magic("*", native_entry_magic<pair_operator<is_size>>, 2, op_mul),      \
      list_entry_function_magic("/", native_entry_magic<pair_operator<is_size>>, 2, op_div),      \
      list_entry_function_magic("==", native_entry_magic<pair_operator<is_size>>, 2, op_eq),      \
      list_entry_function_magic("pos", native_entry_magic<pair_operator<is_size>>, 1, op_pos),    \
      list_entry_function_magic("neg", native_entry_magic<pair_operator<is_size>>, 1, op_neg)

const function_list_entry point_operators[] = {PAIR_OPERATORS(false)};
const function_list_entry size_operators[] = {PAIR_OPERATORS(true)};
#undef PAIR_OPERATORS

// Registers one class on holder and attaches its operators to the prototype. A failure is
// swallowed: the pending exception is taken and released so that later script does not see it, and
// the caller goes on with the next class.
void register_value_on(xcontext& c, const class_spec& spec, const function_list_entry* ops, int op_count,
                       script_value holder) {
  const script_value proto = register_host_class(c.ctx, spec, value_undefined, holder);
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  attach_operators(c.ctx, proto, ops, op_count);
  // The prototype reference belongs to this function and is released after the operators are
  // attached, which still need it.
  release_value(c.ctx, proto);
}

uint32_t graphics_class = 0;

// Graphics can be named by script but not created with new; the class is registered here as a
// place to hang the geometry classes on.
script_value graphics_constructor(JSContext* ctx, script_value, int, script_value*) {
  return raise_type_error(ctx, "not a constructor");
}

}  // namespace

// The most lenient of the three coercions: Point, Size, a number for both axes, or an array of
// two. Other values throw. js_to_size has no such case for a Point, so the two are not
// interchangeable.
pointf js_to_point(JSContext* ctx, script_value v) {
  if (const pointf* p = point_of(v)) return *p;
  if (const sizef* s = size_of(v)) return pointf(s->width, s->height);
  if (value_is_number(v)) return pointf(to_float(ctx, v), to_float(ctx, v));
  float items[2];
  if (array_items(ctx, v, items, 2)) return pointf(items[0], items[1]);
  throw om::type_error("Cannot coerce the value to point");
}

sizef js_to_size(JSContext* ctx, script_value v) {
  if (const sizef* s = size_of(v)) return *s;
  float items[2];
  if (array_items(ctx, v, items, 2)) return sizef(items[0], items[1]);
  if (value_is_number(v)) return sizef(to_float(ctx, v), to_float(ctx, v));
  throw om::type_error("Cannot coerce the value to size");
}

// An array means left, top, right and bottom here. A Point becomes a rectangle of zero extent at
// that place, while a Size is rejected because it has no position.
rectf js_to_rect(JSContext* ctx, script_value v) {
  if (const rectf* r = rect_of(v)) return *r;
  float items[4];
  if (array_items(ctx, v, items, 4)) return rectf(items[0], items[1], items[2], items[3]);
  if (const pointf* p = point_of(v)) return rectf(p->x, p->y, p->x, p->y);
  throw om::type_error("Cannot coerce the value to rect");
}

// Two numbers are taken as a pair only when there are exactly two. In other cases the first
// argument alone counts and the rest are ignored, so (5, "a") gives (5, 5).
pointf args_to_point(JSContext* ctx, int argc, script_value* argv) {
  if (argc == 2 && value_is_number(argv[0]) && value_is_number(argv[1]))
    return pointf(to_float(ctx, argv[0]), to_float(ctx, argv[1]));
  return js_to_point(ctx, arg(argc, argv, 0));
}

sizef args_to_size(JSContext* ctx, int argc, script_value* argv) {
  if (argc == 2 && value_is_number(argv[0]) && value_is_number(argv[1]))
    return sizef(to_float(ctx, argv[0]), to_float(ctx, argv[1]));
  return js_to_size(ctx, arg(argc, argv, 0));
}

// With two arguments, a Point in second place is the opposite corner and anything else is an
// extent. Two numbers 1 and 2 thus mean origin (1, 1) and extent (2, 2), giving edges 1, 1, 3, 3.
rectf args_to_rect(JSContext* ctx, int argc, script_value* argv) {
  switch (argc) {
    case 1: return js_to_rect(ctx, argv[0]);
    case 2: {
      const pointf origin = js_to_point(ctx, argv[0]);
      if (const pointf* corner = point_of(argv[1])) return rectf(origin.x, origin.y, corner->x, corner->y);
      const sizef extent = js_to_size(ctx, argv[1]);
      return from_xywh(origin.x, origin.y, extent.width, extent.height);
    }
    case 4:
      return from_xywh(to_float(ctx, argv[0]), to_float(ctx, argv[1]), to_float(ctx, argv[2]), to_float(ctx, argv[3]));
    default: throw om::type_error("Cannot coerce paremters to rect");
  }
}

// These makers return the exception marker when creation fails; they do not throw. A caller may
// return the result directly, but must use checked before putting it into another object.
script_value rect_to_js(JSContext* ctx, const rectf& r) { return make_object(ctx, rect_class, r, value_undefined); }
script_value point_to_js(JSContext* ctx, pointf p) { return make_object(ctx, point_class, p, value_undefined); }
script_value size_to_js(JSContext* ctx, sizef s) { return make_object(ctx, size_class, s, value_undefined); }

// Defines the three classes on holder. They are independent of each other at registration, so one
// that fails does not stop the rest.
void register_geometry_classes(xcontext& c, script_value holder) {
  register_value_on(c,
                    {&rect_class, "Rect", finalize_rect, rect_members, int(std::size(rect_members)), rect_constructor,
                     2, rect_statics, int(std::size(rect_statics)), call_kind_constructor_or_func},
                    rect_operators, int(std::size(rect_operators)), holder);
  register_value_on(c,
                    {&point_class, "Point", finalize_point, point_members, int(std::size(point_members)),
                     point_constructor, 2, point_statics, 1, call_kind_constructor_or_func},
                    point_operators, int(std::size(point_operators)), holder);
  register_value_on(c,
                    {&size_class, "Size", finalize_size, size_members, int(std::size(size_members)), size_constructor,
                     2, size_statics, 1, call_kind_constructor_or_func},
                    size_operators, int(std::size(size_operators)), holder);
}

void register_graphics_holder(xcontext& c) {
  const script_value proto = register_host_class(
      c.ctx, {&graphics_class, "Graphics", nullptr, nullptr, 0, graphics_constructor, 0, nullptr, 0});
  // Without Graphics there is no holder, so the geometry classes are not registered by this call
  // either, and the exception is dropped.
  if (value_is_exception(proto)) {
    release_value(c.ctx, take_exception(c.ctx));
    return;
  }
  release_value(c.ctx, proto);
  // The holder is read back from the global object by name, since registration returned the
  // prototype and the classes belong on the constructor. The object check covers a lookup that
  // gave something else.
  hvalue holder = hvalue::adopt(get_property_named(c.ctx, c.ctx->global_object, "Graphics"));
  if (value_is_object(holder.get())) register_geometry_classes(c, holder.get());
}

}  // namespace vjs
