/*
 * Draws through cairo: brushes become patterns, geometries become paths, and a render target owns
 * the context that paints into a bitmap's pixels or a given surface. Shapes go through
 * paint_shape, where start_shape sets the source, a callback adds the path and end_shape fills or
 * strokes it. Unusable numbers are turned away before they reach cairo, because an error in a
 * cairo context is permanent. Clips and layers share the stack pushes_: a push saves the cairo
 * state and pop_kind restores it. A geometry is recorded through one sink and then replayed into
 * cairo.
 */
#include "platform/d2d/d2d1.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/d2d/dwrite.h"
#include "platform/d2d/glyph_masks.h"
#include "platform/system_settings.h"

namespace d2d1 {

namespace {

// cairo keeps coordinates in 24.8 fixed point: larger ones wrap. Everything
// that reaches it stays inside this range (device space is far smaller).
constexpr float coordinate_limit = 4.0e6f;

// Bounds the size only: std::clamp lets NaN through, so callers test with finite() first.
float clamp_coordinate(float v) { return std::clamp(v, -coordinate_limit, coordinate_limit); }

bool finite(float v) { return std::isfinite(v); }
bool finite(point_f p) { return finite(p.x) && finite(p.y); }
bool finite(const rect_f& r) { return finite(r.left) && finite(r.top) && finite(r.right) && finite(r.bottom); }

cairo_matrix_t to_cairo(const matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

// A transform cairo accepts: finite and invertible, with a determinant
// that does not vanish in single precision.
bool usable(const matrix& m) {
  if (!m.is_finite()) return false;
  // Computed in double, as the two products can nearly cancel. A scale of 1e-7 on both axes gives
  // 1e-14 and counts as unusable.
  const double det = double(m.m11) * m.m22 - double(m.m12) * m.m21;
  return std::fabs(det) > 1e-12 && std::isfinite(det);
}

void add_rect(cairo_t* cr, const rect_f& r) {
  const double l = clamp_coordinate(r.left), t = clamp_coordinate(r.top);
  // cairo takes a width and height, so these come from the clamped edges; the difference of
  // unclamped ones could still be too large.
  cairo_rectangle(cr, l, t, clamp_coordinate(r.right) - l, clamp_coordinate(r.bottom) - t);
}

// Quarter-ellipse control distance.
constexpr double kappa = 0.5522847498307936;

void add_ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  // Control points lie kappa times the radius along the tangent from each quarter's end, which
  // keeps the curve very close to a true ellipse.
  const double ox = rx * kappa, oy = ry * kappa;
  cairo_move_to(cr, cx + rx, cy);
  cairo_curve_to(cr, cx + rx, cy + oy, cx + ox, cy + ry, cx, cy + ry);
  cairo_curve_to(cr, cx - ox, cy + ry, cx - rx, cy + oy, cx - rx, cy);
  cairo_curve_to(cr, cx - rx, cy - oy, cx - ox, cy - ry, cx, cy - ry);
  cairo_curve_to(cr, cx + ox, cy - ry, cx + rx, cy - oy, cx + rx, cy);
  cairo_close_path(cr);
}

void add_rounded_rect(cairo_t* cr, const rounded_rect& rr) {
  const rect_f& r = rr.rect;
  double l = clamp_coordinate(r.left), t = clamp_coordinate(r.top);
  double rt = clamp_coordinate(r.right), b = clamp_coordinate(r.bottom);
  // Edges given in reverse are put in order, since the radius limits below need a width and height
  // that are not negative.
  if (l > rt) std::swap(l, rt);
  if (t > b) std::swap(t, b);
  // A radius is at most half the side: a 20 wide rectangle with radius 50 gets 10, so opposite
  // corners meet and do not overlap.
  const double rx = std::min<double>(std::fabs(rr.radius_x), (rt - l) / 2);
  const double ry = std::min<double>(std::fabs(rr.radius_y), (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, rt - l, b - t);
    return;
  }
  // Measured from the corner and not from the arc's end: for a radius of 10 the control point lies
  // about 4.48 from the corner.
  const double ox = rx * (1 - kappa), oy = ry * (1 - kappa);
  cairo_move_to(cr, l + rx, t);
  cairo_line_to(cr, rt - rx, t);
  cairo_curve_to(cr, rt - ox, t, rt, t + oy, rt, t + ry);
  cairo_line_to(cr, rt, b - ry);
  cairo_curve_to(cr, rt, b - oy, rt - ox, b, rt - rx, b);
  cairo_line_to(cr, l + rx, b);
  cairo_curve_to(cr, l + ox, b, l, b - oy, l, b - ry);
  cairo_line_to(cr, l, t + ry);
  cairo_curve_to(cr, l, t + oy, l + ox, t, l + rx, t);
  cairo_close_path(cr);
}

// Brush space to pattern space for cairo: the inverse of pattern -> world.
bool set_pattern_matrix(cairo_pattern_t* p, const matrix& pattern_to_world) {
  matrix inverse = pattern_to_world;
  // cairo maps from user space to the pattern, the opposite of what callers pass. A matrix that
  // cannot be inverted is refused here, as cairo would put the pattern in an error state.
  if (!usable(inverse) || !inverse.invert()) return false;
  const cairo_matrix_t c = to_cairo(inverse);
  cairo_pattern_set_matrix(p, &c);
  return cairo_pattern_status(p) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

// ---- matrix ----

matrix matrix::rotation(float degrees, point_f center) {
  const double a = double(degrees) * 3.14159265358979323846 / 180.0;
  const float c = float(std::cos(a)), s = float(std::sin(a));
  matrix m{c, s, -s, c, 0, 0};
  // The translation brings the centre back to where it was. For 90 degrees about (10, 0) it is
  // (10, -10), and (10, 0) maps to itself.
  m.dx = center.x - (center.x * m.m11 + center.y * m.m21);
  m.dy = center.y - (center.x * m.m12 + center.y * m.m22);
  return m;
}

matrix matrix::skew(float angle_x, float angle_y, point_f center) {
  const float tx = float(std::tan(double(angle_x) * 3.14159265358979323846 / 180.0));
  const float ty = float(std::tan(double(angle_y) * 3.14159265358979323846 / 180.0));
  // Points level with the centre do not move along x: with angle_x 45 and centre (0, 10), dx is
  // -10, which cancels the shift of 10 at y = 10.
  return {1, ty, tx, 1, -center.y * tx, -center.x * ty};
}

bool matrix::invert() {
  const double det = double(m11) * m22 - double(m12) * m21;
  // Refuses an exact zero only; usable() is the stricter test for what may go to cairo. On failure
  // the matrix keeps its old value.
  if (det == 0 || !std::isfinite(det) || !is_finite()) return false;
  const double i11 = m22 / det, i12 = -m12 / det, i21 = -m21 / det, i22 = m11 / det;
  // The translation goes through the inverted linear part. Scaling by 2 with dx 10 inverts to
  // scaling by 0.5 with dx -5. All values are ready before the fields are overwritten.
  const double idx = -(dx * i11 + dy * i21), idy = -(dx * i12 + dy * i22);
  *this = {float(i11), float(i12), float(i21), float(i22), float(idx), float(idy)};
  return true;
}

// ---- bitmap ----

tool::handle<bitmap> bitmap::create(device* dev, size_u size, alpha_mode mode, bool cleared) {
  tool::handle<bitmap> b(new (std::nothrow) bitmap());
  if (!b) return nullptr;
  b->device_ = dev;
  // A size above the maximum is cut down without an error, so callers must read the size back.
  // create_over refuses such a size instead, since it cannot reshape memory it was given.
  b->size_ = {std::min(size.width, maximum_bitmap_size), std::min(size.height, maximum_bitmap_size)};
  // Only two modes are kept: whatever is not ignore is treated as premultiplied, the form cairo's
  // ARGB32 uses.
  b->alpha_ = mode == alpha_mode::ignore ? alpha_mode::ignore : alpha_mode::premultiplied;
  if (!b->pixels_.assign(size_t(b->size_.width) * b->size_.height * 4, cleared)) return nullptr;
  return b;
}

bitmap::~bitmap() {
  // cairo only borrows the pixels, so the surface goes first; the pixel storage and the keeper are
  // members and are destroyed after this body.
  if (surface_) cairo_surface_destroy(surface_);
}

tool::handle<bitmap> bitmap::create_over(device* dev, size_u size, uint8_t* memory) {
  if (!memory || size.width == 0 || size.height == 0 || size.width > maximum_bitmap_size ||
      size.height > maximum_bitmap_size)
    return nullptr;
  tool::handle<bitmap> b(new (std::nothrow) bitmap());
  if (!b) return nullptr;
  b->device_ = dev;
  b->size_ = size;
  // The memory is not copied or freed here. It must outlive the bitmap, which the overload with a
  // keeper can ensure.
  b->borrowed_ = memory;
  return b;
}

tool::handle<bitmap> bitmap::create_over(device* dev, size_u size, uint8_t* memory, alpha_mode mode,
                                         tool::handle<tool::resource> keeper) {
  tool::handle<bitmap> b = create_over(dev, size, memory);
  if (!b) return nullptr;
  b->alpha_ = mode == alpha_mode::ignore ? alpha_mode::ignore : alpha_mode::premultiplied;
  b->keeper_ = std::move(keeper);
  return b;
}

// Makes the cairo surface on first use and keeps it, so all targets and brushes that use this
// bitmap see the same pixels.
cairo_surface_t* bitmap::surface() {
  if (!surface_) {
    // A bitmap without pixels still gets a (1 x 1, clear) surface so that
    // callers need no special case; nothing of it is ever shown.
    static uint32_t empty_pixel = 0;
    const bool empty = pixels() == nullptr || size_.width == 0 || size_.height == 0;
    surface_ = cairo_image_surface_create_for_data(
        empty ? reinterpret_cast<unsigned char*>(&empty_pixel) : pixels(),
        alpha_ == alpha_mode::ignore ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, empty ? 1 : int(size_.width),
        empty ? 1 : int(size_.height), empty ? 4 : int(pitch()));
  }
  return surface_;
}

void bitmap::mark_dirty() {
  // Tells cairo that the pixels were changed behind its back, so that it drops anything it derived
  // from them.
  if (surface_) cairo_surface_mark_dirty(surface_);
}

result bitmap::copy_from_memory(const void* source, uint32_t source_pitch) {
  if (!source) return invalid_arg;
  // Pending cairo drawing must reach the memory before it is written directly; mark_dirty
  // afterwards completes the pair.
  if (surface_) cairo_surface_flush(surface_);
  // The smaller pitch limits the copy: a shorter source row leaves the rest of the target row
  // alone, and a longer one is cut. The source must hold a full pitch for each row.
  const uint32_t row_bytes = std::min(pitch(), source_pitch);
  const auto* from = static_cast<const uint8_t*>(source);
  for (uint32_t y = 0; y < size_.height; ++y)
    std::memcpy(pixels() + size_t(y) * pitch(), from + size_t(y) * source_pitch, row_bytes);
  mark_dirty();
  return ok;
}

result bitmap::copy_from_bitmap(uint32_t x, uint32_t y, const bitmap& source, const rect_f& source_rect) {
  if (!finite(source_rect)) return invalid_arg;
  // The source rectangle is cut to the source bitmap, and the right and bottom edges cannot fall
  // before the left and top ones, so the extent is not negative.
  const int64_t sl = std::clamp<int64_t>(int64_t(source_rect.left), 0, source.size_.width);
  const int64_t st = std::clamp<int64_t>(int64_t(source_rect.top), 0, source.size_.height);
  const int64_t sr = std::clamp<int64_t>(int64_t(source_rect.right), sl, source.size_.width);
  const int64_t sb = std::clamp<int64_t>(int64_t(source_rect.bottom), st, source.size_.height);
  if (surface_) cairo_surface_flush(surface_);
  // Also cut to the room left in the target: 100 pixels copied to x = 90 of a 128 wide bitmap
  // become 38. An x past the edge gives a negative width, and nothing is copied.
  const int64_t w = std::min<int64_t>(sr - sl, int64_t(size_.width) - x);
  const int64_t h = std::min<int64_t>(sb - st, int64_t(size_.height) - y);
  for (int64_t row = 0; row < h && w > 0; ++row)
    std::memcpy(pixels() + size_t(y + row) * pitch() + size_t(x) * 4,
                source.pixels() + size_t(st + row) * source.pitch() + size_t(sl) * 4, size_t(w) * 4);
  mark_dirty();
  return ok;
}

// ---- stroke styles ----

tool::handle<stroke_style> stroke_style::create(const stroke_style_properties& p, const float* dashes,
                                                uint32_t count) {
  tool::handle<stroke_style> s(new stroke_style());
  s->props_ = p;
  if (!finite(p.miter_limit) || !finite(p.dash_offset)) return nullptr;
  // The dash array matters for the custom style only; with the other styles it is ignored.
  if (p.dash == dash_style::custom) {
    if (!dashes && count) return nullptr;
    float sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (!finite(dashes[i]) || dashes[i] < 0) return nullptr;
      sum += dashes[i];
    }
    // A pattern of nothing but zeros is refused, as it would never advance along the line.
    if (count && !(sum > 0)) return nullptr;
    s->dashes_.assign(dashes, dashes + count);
  }
  return s;
}

namespace {

cairo_line_cap_t cairo_cap(cap_style c) {
  switch (c) {
    case cap_style::square: return CAIRO_LINE_CAP_SQUARE;
    case cap_style::round:
    // cairo has no triangular cap, so the round one stands in for it.
    case cap_style::triangle: return CAIRO_LINE_CAP_ROUND;
    default: return CAIRO_LINE_CAP_BUTT;
  }
}

}  // namespace

// Sets cap, join, miter limit and dashes on each path through it, because cairo keeps these from
// one stroke to the next.
void stroke_style::apply(cairo_t* cr, float width) const {
  static const float dash_pattern[] = {2, 2};
  // A dash of length zero is visible only through its caps, so dots depend on the dash cap: round
  // gives circles, square gives squares, and a flat cap gives nothing.
  static const float dot_pattern[] = {0, 2};
  static const float dash_dot_pattern[] = {2, 2, 0, 2};
  static const float dash_dot_dot_pattern[] = {2, 2, 0, 2, 0, 2};
  const float* pattern = nullptr;
  size_t count = 0;
  switch (props_.dash) {
    case dash_style::dash: pattern = dash_pattern, count = 2; break;
    case dash_style::dot: pattern = dot_pattern, count = 2; break;
    case dash_style::dash_dot: pattern = dash_dot_pattern, count = 4; break;
    case dash_style::dash_dot_dot: pattern = dash_dot_dot_pattern, count = 6; break;
    case dash_style::custom: pattern = dashes_.data(), count = dashes_.size(); break;
    default: break;
  }
  const bool dashed = count > 0 && width > 0;
  // cairo has a single cap setting for line ends and dashes alike, so the dash cap wins when there
  // are dashes.
  cairo_set_line_cap(cr, cairo_cap(dashed ? props_.dash_cap : props_.start_cap));
  switch (props_.join) {
    case line_join::bevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case line_join::round: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
    default: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
  }
  // The system measures the miter against half the width, cairo against
  // the whole.
  cairo_set_miter_limit(cr, std::max(1.0, double(props_.miter_limit) / 2.0));
  if (!dashed) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  // Patterns are cut to their first 64 entries; only custom ones can be that long.
  double lengths[64];
  count = std::min<size_t>(count, 64);
  double sum = 0;
  // Patterns are in multiples of the line width: {2, 2} at width 3 draws 6 units and skips 6. The
  // offset below is scaled in the same way.
  for (size_t i = 0; i < count; ++i) sum += lengths[i] = double(pattern[i]) * width;
  // A pattern whose scaled lengths vanish draws as a solid line.
  if (!(sum > 1e-6)) {
    // Handing cairo dashes that are all zero would put the context in an error state and stop all
    // later drawing.
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  cairo_set_dash(cr, lengths, int(count), double(props_.dash_offset) * width);
}

// ---- brushes ----

namespace {

// Pieces a span between stops of different alpha is cut into.
constexpr int premultiplied_steps = 16;

// Colour stops for a pattern that blends premultiplied colours, as the
// gradients of the real surface do: cairo blends straight colours, so a
// transparent stop beside an opaque one would tint the middle with its own
// colour. A span whose alphas differ gets intermediate stops computed
// premultiplied; next to a fully transparent stop the colour is the other
// stop's throughout.
void add_premultiplied_stops(cairo_pattern_t* p, const std::vector<gradient_stop>& stops, float opacity) {
  auto add = [&](double at, const color_f& c) {
    cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, double(c.a) * opacity);
  };
  const gradient_stop* previous = nullptr;
  for (const gradient_stop& stop : stops) {
    // A stop at a position that is not finite is left out and does not become the previous stop
    // either.
    if (!finite(stop.position)) continue;
    const double at = std::clamp(stop.position, 0.0f, 1.0f);
    if (previous && previous->color.a != stop.color.a) {
      const double from = std::clamp(previous->position, 0.0f, 1.0f);
      const color_f& a = previous->color;
      const color_f& b = stop.color;
      // A transparent stop takes its neighbours' colours on either side.
      if (a.a == 0) add(from, color_f{b.r, b.g, b.b, 0});
      // The span's own ends are added elsewhere, so 16 pieces need 15 stops in between.
      for (int i = 1; i < premultiplied_steps; ++i) {
        const float t = float(i) / premultiplied_steps;
        color_f c;
        c.a = a.a + (b.a - a.a) * t;
        // Avoids a division by zero when the mixed alpha vanishes.
        if (c.a > 0) {
          // Mixes the premultiplied colours, then divides by the alpha because cairo expects
          // straight ones. From opaque red to transparent black the middle has alpha 0.5 and red
          // (1 + (0 - 1) * 0.5) / 0.5 = 1, so it stays pure red.
          c.r = (a.r * a.a + (b.r * b.a - a.r * a.a) * t) / c.a;
          c.g = (a.g * a.a + (b.g * b.a - a.g * a.a) * t) / c.a;
          c.b = (a.b * a.a + (b.b * b.a - a.b * a.a) * t) / c.a;
        }
        add(from + (at - from) * t, c);
      }
    }
    // Adds a second stop at the same place, so the fade ends in the colour it came from and the
    // next span can start with its own.
    if (previous && stop.color.a == 0 && previous->color.a != 0) add(at, color_f{previous->color.r, previous->color.g, previous->color.b, 0});
    add(at, stop.color);
    previous = &stop;
  }
}

}  // namespace

bool solid_color_brush::apply(cairo_t* cr, bool& needs_group) {
  needs_group = false;
  // A single colour can carry the brush opacity in its alpha, so no group is needed.
  cairo_set_source_rgba(cr, color_.r, color_.g, color_.b, double(color_.a) * std::clamp(opacity_, 0.0f, 1.0f));
  return true;
}

gradient_stop_collection::gradient_stop_collection(const gradient_stop* stops, uint32_t count, extend_mode extend)
    : extend_(extend) {
  if (stops) stops_.assign(stops, stops + count);
}

gradient_brush::~gradient_brush() {
  if (pattern_) cairo_pattern_destroy(pattern_);
}

bool gradient_brush::apply(cairo_t* cr, bool& needs_group) {
  needs_group = false;
  const float opacity = std::clamp(opacity_, 0.0f, 1.0f);
  // The opacity is worked into the stops, so a new opacity means a new pattern. Moving the brush
  // does not: its transform is applied through the pattern matrix on each call.
  if (!pattern_ || pattern_opacity_ != opacity) {
    if (pattern_) cairo_pattern_destroy(pattern_);
    pattern_ = make_pattern(pattern_to_brush_);
    pattern_opacity_ = opacity;
    // No pattern means the brush cannot paint and the shape is skipped; the next call tries again.
    if (!pattern_) return false;
    const gradient_stop_collection* s = stops_.ptr();
    if (s) {
      add_premultiplied_stops(pattern_, s->stops(), opacity);
      switch (s->get_extend_mode()) {
        case extend_mode::wrap: cairo_pattern_set_extend(pattern_, CAIRO_EXTEND_REPEAT); break;
        case extend_mode::mirror: cairo_pattern_set_extend(pattern_, CAIRO_EXTEND_REFLECT); break;
        default: cairo_pattern_set_extend(pattern_, CAIRO_EXTEND_PAD); break;
      }
    }
  }
  // Goes from pattern space to brush space first and then through the brush's transform; swapping
  // the factors would scale a radial brush's translation.
  if (!set_pattern_matrix(pattern_, pattern_to_brush_ * transform_)) return false;
  cairo_set_source(cr, pattern_);
  return true;
}

cairo_pattern_t* linear_gradient_brush::make_pattern(matrix& pattern_to_brush) const {
  if (!finite(start_) || !finite(end_)) return nullptr;
  // A linear gradient is built in brush coordinates directly, so its pattern matrix is the
  // identity.
  pattern_to_brush = matrix();
  return cairo_pattern_create_linear(start_.x, start_.y, end_.x, end_.y);
}

cairo_pattern_t* radial_gradient_brush::make_pattern(matrix& pattern_to_brush) const {
  if (!finite(center_) || !finite(offset_) || !finite(radius_x_) || !finite(radius_y_)) return nullptr;
  const float rx = std::fabs(radius_x_), ry = std::fabs(radius_y_);
  // Such radii would make the scaling below impossible to invert, so nothing is painted.
  if (rx < 1e-6f || ry < 1e-6f) return nullptr;
  // A unit circle scaled to the radii: the focus (origin offset) keeps its
  // place relative to them, inside the circle.
  double fx = offset_.x / rx, fy = offset_.y / ry;
  const double d = std::hypot(fx, fy);
  // Radii of 100 and 50 with an offset of (200, 0) give a focus of (2, 0), pulled back to (0.999,
  // 0). A focus on or outside the circle would leave part of the plane without colour.
  if (d > 0.999) fx *= 0.999 / d, fy *= 0.999 / d;
  pattern_to_brush = {rx, 0, 0, ry, center_.x, center_.y};
  return cairo_pattern_create_radial(fx, fy, 0, 0, 0, 1);
}

bool bitmap_brush::apply(cairo_t* cr, bool& needs_group) {
  if (!bitmap_) return false;
  cairo_pattern_t* p = cairo_pattern_create_for_surface(bitmap_->surface());
  // cairo has one extend mode for both axes: wrap wins when either wraps.
  if (extend_x_ == extend_mode::wrap || extend_y_ == extend_mode::wrap) cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  else if (extend_x_ == extend_mode::mirror || extend_y_ == extend_mode::mirror)
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REFLECT);
  else cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(p, mode_ == interpolation_mode::nearest_neighbor ? CAIRO_FILTER_NEAREST
                              : mode_ == interpolation_mode::high_quality_cubic ? CAIRO_FILTER_BEST
                                                                                 : CAIRO_FILTER_BILINEAR);
  const bool ok_matrix = set_pattern_matrix(p, transform_);
  if (ok_matrix) cairo_set_source(cr, p);
  // cairo_set_source took its own reference, so dropping ours leaves the source alive.
  cairo_pattern_destroy(p);
  // A surface pattern has no opacity of its own, so the caller must draw into a group and blend
  // that.
  needs_group = opacity_ < 1;
  return ok_matrix;
}

// ---- path geometry ----

result path_geometry::open(tool::handle<geometry_sink>& out) {
  // A geometry can be opened only once, even if its sink is never closed.
  if (opened_) return wrong_state;
  opened_ = true;
  out = new geometry_sink(this);
  return ok;
}

uint32_t path_geometry::segment_count() const {
  size_t n = 0;
  for (const figure& f : figures_) n += f.segments.size();
  return uint32_t(std::min<size_t>(n, UINT32_MAX));
}

// Replays the recorded figures into another sink. Arcs and quadratic curves were turned into cubic
// ones when added, so lines and cubic curves suffice. The sink is left unclosed, and the caller
// can add more.
result path_geometry::stream(geometry_sink* sink) const {
  if (!sink) return invalid_arg;
  sink->set_fill_mode(fill_mode_);
  for (const figure& f : figures_) {
    sink->begin_figure(f.start, f.filled ? figure_begin::filled : figure_begin::hollow);
    for (const segment& s : f.segments) {
      if (s.is_line) sink->add_line(s.p3);
      else sink->add_bezier(s.p1, s.p2, s.p3);
    }
    sink->end_figure(f.closed ? figure_end::closed : figure_end::open);
  }
  return ok;
}

// Adds to cairo's current path without starting a new one. The points pass through the context's
// matrix at this moment, so callers set the matrix before calling.
void path_geometry::append_to(cairo_t* cr, bool filled_only) const {
  for (const figure& f : figures_) {
    if (filled_only && !f.filled) continue;
    cairo_move_to(cr, clamp_coordinate(f.start.x), clamp_coordinate(f.start.y));
    for (const segment& s : f.segments) {
      if (s.is_line) {
        cairo_line_to(cr, clamp_coordinate(s.p3.x), clamp_coordinate(s.p3.y));
      } else {
        cairo_curve_to(cr, clamp_coordinate(s.p1.x), clamp_coordinate(s.p1.y), clamp_coordinate(s.p2.x),
                       clamp_coordinate(s.p2.y), clamp_coordinate(s.p3.x), clamp_coordinate(s.p3.y));
      }
    }
    if (f.closed) cairo_close_path(cr);
  }
}

namespace {

// A scratch cairo context for geometry queries (no pixels).
struct scratch_context {
  // One pixel is enough, since cairo's hit tests ignore the surface size and the clip. The context
  // is declared second because it is created from the surface.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  ~scratch_context() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

}  // namespace

rect_f path_geometry::bounds(const matrix& m) const {
  const float inf = std::numeric_limits<float>::infinity();
  // An inside-out rectangle, so the first point sets all four edges. It is also the answer for an
  // empty geometry: left is then greater than right.
  rect_f r{inf, inf, -inf, -inf};
  if (figures_.empty() || !m.is_finite()) return r;
  auto add = [&](point_f p) {
    // Points are transformed before they are compared, so the box fits the transformed shape and
    // not a transformed box.
    const point_f q = m.apply(p);
    r.left = std::min(r.left, q.x), r.top = std::min(r.top, q.y);
    r.right = std::max(r.right, q.x), r.bottom = std::max(r.bottom, q.y);
  };
  for (const figure& f : figures_) {
    add(f.start);
    point_f from = f.start;
    for (const segment& s : f.segments) {
      if (s.is_line) {
        add(s.p3);
      } else {
        // Sample the curve: tight enough for clip and layer bounds.
        for (int i = 1; i <= 16; ++i) {
          const float t = float(i) / 16, u = 1 - t;
          // The cubic curve evaluated at t; the start is already covered, so i begins at 1 and the
          // last step gives the end point.
          add({u * u * u * from.x + 3 * u * u * t * s.p1.x + 3 * u * t * t * s.p2.x + t * t * t * s.p3.x,
               u * u * u * from.y + 3 * u * u * t * s.p1.y + 3 * u * t * t * s.p2.y + t * t * t * s.p3.y});
        }
      }
      // The next segment starts where this one ends, for lines as for curves.
      from = s.p3;
    }
  }
  return r;
}

bool path_geometry::fill_contains(point_f p, const matrix& m, float tolerance) const {
  if (!finite(p) || !usable(m)) return false;
  scratch_context s;
  const cairo_matrix_t c = to_cairo(m);
  cairo_set_matrix(s.cr, &c);
  // A floor of 0.01 keeps a zero or negative tolerance from making cairo cut the curves endlessly
  // fine.
  cairo_set_tolerance(s.cr, std::max(0.01, double(tolerance)));
  cairo_set_fill_rule(s.cr, fill_mode_ == fill_mode::winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  append_to(s.cr);
  matrix inverse = m;
  if (!inverse.invert()) return false;
  // The point comes in transformed space, but cairo_in_fill expects user space and applies the
  // matrix itself, hence the way back through the inverse.
  const point_f q = inverse.apply(p);
  return cairo_in_fill(s.cr, q.x, q.y);
}

bool path_geometry::stroke_contains(point_f p, float width, stroke_style* style, const matrix& m,
                                    float tolerance) const {
  if (!finite(p) || !finite(width) || !usable(m)) return false;
  scratch_context s;
  const cairo_matrix_t c = to_cairo(m);
  cairo_set_matrix(s.cr, &c);
  cairo_set_tolerance(s.cr, std::max(0.01, double(tolerance)));
  // The width is in the geometry's own units, so the matrix scales it along with the shape: width
  // 2 under a scale of 3 is hit as 6.
  cairo_set_line_width(s.cr, std::max(0.0f, width));
  if (style) style->apply(s.cr, width);
  append_to(s.cr);
  matrix inverse = m;
  if (!inverse.invert()) return false;
  const point_f q = inverse.apply(p);
  return cairo_in_stroke(s.cr, q.x, q.y);
}

// ---- geometry sink ----

point_f geometry_sink::current() const {
  const auto& figures = geometry_->figures_;
  // Without any figure the origin is returned; the add functions then record the error themselves.
  if (figures.empty()) return {};
  const auto& f = figures.back();
  return f.segments.empty() ? f.start : f.segments.back().p3;
}

void geometry_sink::set_fill_mode(fill_mode m) {
  // Ignored after close, without an error.
  if (!closed_) geometry_->fill_mode_ = m;
}

void geometry_sink::begin_figure(point_f start, figure_begin begin) {
  if (closed_ || in_figure_) {
    // Misuse is only noted here and the call dropped; close() reports it, as the add functions
    // return nothing.
    error_ = true;
    return;
  }
  path_geometry::figure f;
  f.start = start;
  f.filled = begin == figure_begin::filled;
  geometry_->figures_.push_back(std::move(f));
  in_figure_ = true;
}

void geometry_sink::add_line(point_f p) {
  if (!in_figure_) {
    error_ = true;
    return;
  }
  path_geometry::segment s;
  // A line uses p3 alone, so readers of a segment must test is_line before touching p1 and p2.
  s.p3 = p;
  geometry_->figures_.back().segments.push_back(s);
}

void geometry_sink::add_bezier(point_f c1, point_f c2, point_f end) {
  if (!in_figure_) {
    error_ = true;
    return;
  }
  geometry_->figures_.back().segments.push_back({false, c1, c2, end});
}

void geometry_sink::add_quadratic_bezier(point_f control, point_f end) {
  const point_f from = current();
  // Raises the curve to a cubic of the same shape: each control point lies two thirds of the way
  // from an end to the quadratic one. From (0, 0) by (3, 6) to (6, 0) gives (2, 4) and (4, 4).
  add_bezier({from.x + 2.0f / 3 * (control.x - from.x), from.y + 2.0f / 3 * (control.y - from.y)},
             {end.x + 2.0f / 3 * (control.x - end.x), end.y + 2.0f / 3 * (control.y - end.y)}, end);
}

void geometry_sink::add_arc(point_f end, size_f radii, float rotation_degrees, sweep_direction sweep,
                            arc_size size) {
  if (!in_figure_) {
    error_ = true;
    return;
  }
  // The endpoint parameterisation of an elliptical arc turned into its
  // centre form, then into cubic pieces of at most a quarter turn each.
  const point_f from = current();
  double rx = std::fabs(double(radii.width)), ry = std::fabs(double(radii.height));
  // An arc with numbers that are not finite adds nothing and is not counted as an error.
  if (!finite(end) || !std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(rotation_degrees)) return;
  // With equal end points the centre is undetermined, so no arc is added.
  if ((from.x == end.x && from.y == end.y)) return;
  // A radius of nearly zero flattens the arc to a straight line, and the divisions below need real
  // radii.
  if (rx < 1e-9 || ry < 1e-9) {
    add_line(end);
    return;
  }
  const double phi = double(rotation_degrees) * 3.14159265358979323846 / 180.0;
  const double cphi = std::cos(phi), sphi = std::sin(phi);
  const double hx = (double(from.x) - end.x) / 2, hy = (double(from.y) - end.y) / 2;
  // Half the chord, turned into the ellipse's own axes, so the centre can be found as if there
  // were no rotation.
  const double x1 = cphi * hx + sphi * hy, y1 = -sphi * hx + cphi * hy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too small to span the chord are enlarged evenly. From (0, 0) to (10, 0) with radius 2,
  // lambda is 25 / 4 = 6.25, so k is 2.5 and the radius becomes 5.
  if (lambda > 1) {
    const double k = std::sqrt(lambda);
    rx *= k, ry *= k;
  }
  const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  // Rounding can push num slightly below zero when the radii only just reach; the square root
  // would then give NaN.
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  const bool large = size == arc_size::large, clockwise = sweep == sweep_direction::clockwise;
  // Two ellipses pass through both points, with centres on opposite sides of the chord; the sign
  // selects the one that matches the arc size and direction.
  if (large == clockwise) coef = -coef;
  const double cx1 = coef * rx * y1 / ry, cy1 = -coef * ry * x1 / rx;
  const double cx = cphi * cx1 - sphi * cy1 + (double(from.x) + end.x) / 2;
  const double cy = sphi * cx1 + cphi * cy1 + (double(from.y) + end.y) / 2;
  // The signed angle from one vector to the other, between minus pi and pi.
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double theta1 = angle(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double delta = angle((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  const double two_pi = 2 * 3.14159265358979323846;
  // Gives the sweep the sign of its direction. With y growing downwards a positive angle runs
  // clockwise, so -90 degrees asked for clockwise becomes 270.
  if (clockwise && delta < 0) delta += two_pi;
  if (!clockwise && delta > 0) delta -= two_pi;
  // The small subtraction keeps rounding from adding a piece: a half turn that comes out a hair
  // above 2 quarters still gives 2 and not 3.
  const int pieces = std::clamp(int(std::ceil(std::fabs(delta) / (two_pi / 4) - 1e-9)), 1, 4);
  const double step = delta / pieces;
  // The control distance for one piece in units of the derivative; a quarter turn gives about
  // 0.5523, the same as kappa. It is negative for a counterclockwise step.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  // Gives the point at angle a and the derivative there, both with the ellipse's rotation applied.
  auto on_ellipse = [&](double a, double& x, double& y, double& dx, double& dy) {
    const double ca = std::cos(a), sa = std::sin(a);
    x = cx + rx * ca * cphi - ry * sa * sphi;
    y = cy + rx * ca * sphi + ry * sa * cphi;
    dx = -rx * sa * cphi - ry * ca * sphi;
    dy = -rx * sa * sphi + ry * ca * cphi;
  };
  double a = theta1;
  double x0, y0, dx0, dy0;
  on_ellipse(a, x0, y0, dx0, dy0);
  for (int i = 0; i < pieces; ++i) {
    const double b = a + step;
    double x3, y3, dx3, dy3;
    on_ellipse(b, x3, y3, dx3, dy3);
    // The last piece ends on the exact point asked for, so rounding leaves no gap before the next
    // segment.
    const point_f p3 = i == pieces - 1 ? end : point_f{float(x3), float(y3)};
    add_bezier({float(x0 + t * dx0), float(y0 + t * dy0)}, {float(x3 - t * dx3), float(y3 - t * dy3)}, p3);
    a = b, x0 = x3, y0 = y3, dx0 = dx3, dy0 = dy3;
  }
}

void geometry_sink::end_figure(figure_end end) {
  if (!in_figure_) {
    error_ = true;
    return;
  }
  geometry_->figures_.back().closed = end == figure_end::closed;
  in_figure_ = false;
}

result geometry_sink::close() {
  // Only the first close can succeed; the geometry counts as closed even when that call reports
  // misuse.
  if (closed_) return wrong_state;
  closed_ = true;
  geometry_->closed_ = true;
  if (in_figure_) {
    // The figure left open ends open; the system reports the misuse.
    geometry_->figures_.back().closed = false;
    in_figure_ = false;
    return wrong_state;
  }
  return error_ ? wrong_state : ok;
}

// ---- render target ----

tool::handle<render_target> render_target::create_for_bitmap(bitmap* b) {
  if (!b) return nullptr;
  tool::handle<render_target> t(new render_target());
  t->bitmap_ = b;
  // The context keeps the surface alive but not the pixels under it, so the target also holds the
  // bitmap.
  t->cr_ = cairo_create(b->surface());
  if (cairo_status(t->cr_) != CAIRO_STATUS_SUCCESS) return nullptr;
  return t;
}

tool::handle<render_target> render_target::create(size_u size, alpha_mode mode, bool cleared) {
  tool::handle<device> dev(new device());
  tool::handle<bitmap> b = bitmap::create(dev.ptr(), size, mode, cleared);
  return b ? create_for_bitmap(b.ptr()) : nullptr;
}

tool::handle<render_target> render_target::create_compatible(size_f desired) {
  auto side = [](float v) -> uint32_t {
    // Written so that NaN also gives 0. Fractions round up, so 10.2 asks for 11 pixels.
    if (!(v > 0)) return 0;
    return uint32_t(std::min<double>(std::ceil(double(v)), d2d1::maximum_bitmap_size));
  };
  tool::handle<bitmap> b = bitmap::create(get_device(), {side(desired.width), side(desired.height)},
                                          alpha_mode::premultiplied);
  return b ? create_for_bitmap(b.ptr()) : nullptr;
}

tool::handle<render_target> render_target::create_for_surface(cairo_surface_t* surface, size_u size, double scale) {
  if (!surface || !(scale > 0) || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return nullptr;
  tool::handle<render_target> t(new render_target());
  // Takes its own reference, released in the destructor, so the caller may drop the surface.
  t->surface_ = cairo_surface_reference(surface);
  t->device_ = new device();
  t->surface_size_ = size;
  t->surface_scale_ = scale;
  t->cr_ = cairo_create(surface);
  if (cairo_status(t->cr_) != CAIRO_STATUS_SUCCESS) return nullptr;
  // The starting transform is the identity in device units, so only the surface scale applies;
  // apply_matrix adds it again for later transforms.
  cairo_scale(t->cr_, scale, scale);
  return t;
}

render_target::~render_target() {
  // The context is destroyed here, before the bitmap handle is released with the members, so cairo
  // is finished with the pixels by then.
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

device* render_target::get_device() const { return bitmap_ ? bitmap_->get_device() : device_.ptr(); }

size_u render_target::pixel_size() const { return bitmap_ ? bitmap_->pixel_size() : surface_size_; }

void render_target::begin_draw() {
  drawing_ = true;
  error_ = false;
}

result render_target::end_draw() {
  if (!drawing_) return wrong_state;
  // Noted before the loop empties the stack. Leftover layers are still popped, so their content
  // reaches the target although the call reports wrong_state.
  bool unbalanced = !pushes_.empty();
  while (!pushes_.empty()) pop_kind(pushes_.back().layer);
  drawing_ = false;
  // After this the pixels in memory are complete and may be read directly.
  cairo_surface_flush(bitmap_ ? bitmap_->surface() : surface_);
  // A lost device outranks the other results, since the caller has to rebuild the target in any
  // case.
  if (platform::take_device_loss()) return recreate_target;
  if (cairo_status(cr_) != CAIRO_STATUS_SUCCESS) return fail;
  return unbalanced || error_ ? wrong_state : ok;
}

// While the transform cannot be used, drawing is skipped. Passing such a matrix to cairo would
// break the context for good, whereas a later usable transform lets drawing resume.
bool render_target::ready() const { return cr_ && transform_usable_ && cairo_status(cr_) == CAIRO_STATUS_SUCCESS; }

void render_target::apply_matrix(const matrix& m) {
  transform_usable_ = usable(m);
  if (transform_usable_) {
    cairo_matrix_t c = to_cairo(m);
    if (surface_) {
      // A page surface's own units lie under the device units.
      cairo_matrix_t scaled;
      cairo_matrix_init_scale(&scaled, surface_scale_, surface_scale_);
      // The transform comes first and the surface scale second, so translations shrink too: with a
      // scale of 0.5, dx 10 ends up as 5.
      cairo_matrix_multiply(&c, &c, &scaled);
    }
    cairo_set_matrix(cr_, &c);
  }
}

void render_target::set_transform(const matrix& m) {
  // Remembered even when unusable, so saving the drawing state returns what was set.
  transform_ = m;
  if (cr_) apply_matrix(m);
}

void render_target::save_drawing_state(drawing_state_block* block) const {
  if (!block) return;
  block->transform = transform_;
  block->antialias = antialias_;
  block->text_antialias = text_antialias_;
  block->tag1 = tag1_, block->tag2 = tag2_;
}

void render_target::restore_drawing_state(const drawing_state_block* block) {
  if (!block) return;
  // Goes through set_transform so that cairo's matrix and the usable flag follow. Open clips and
  // layers are not part of the block.
  set_transform(block->transform);
  antialias_ = block->antialias;
  text_antialias_ = block->text_antialias;
  tag1_ = block->tag1, tag2_ = block->tag2;
}

void render_target::clear(color_f c) {
  if (!cr_) return;
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  // Replaces the pixels, alpha included, where the usual operator would blend a transparent colour
  // and change nothing. Clips in force still limit the area.
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

bool render_target::start_shape(brush* b, bool& group) {
  if (!b || !ready()) return false;
  // Discards what an abandoned path may have left, so it is not painted with this shape.
  cairo_new_path(cr_);
  cairo_set_antialias(cr_, antialias_ == antialias_mode::aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  if (!b->apply(cr_, group)) return false;
  // The source is set first, and the group inherits it. The caller must end the group, which
  // end_shape does for plain shapes.
  if (group) cairo_push_group(cr_);
  return true;
}

void render_target::end_shape(brush* b, bool group, bool stroke, float width, stroke_style* style) {
  if (stroke) {
    cairo_set_line_width(cr_, width);
    if (style) {
      style->apply(cr_, width);
    } else {
      // All stroke settings are given, as an earlier styled stroke may have left its own in the
      // context.
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
      cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
      cairo_set_miter_limit(cr_, 5);  // the system default 10, against half the width
      cairo_set_dash(cr_, nullptr, 0, 0);
    }
    cairo_stroke(cr_);
  } else {
    cairo_fill(cr_);
  }
  if (group) {
    // The shape was drawn opaque into the group; blending the result once applies the brush
    // opacity evenly.
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, std::clamp(b->get_opacity(), 0.0f, 1.0f));
  }
}

// Fills or strokes what `add` puts into cairo's path, with the brush.
template <typename AddPath>
void render_target::paint_shape(brush* b, bool stroke, float width, stroke_style* style, AddPath add) {
  bool group = false;
  // Negative and NaN widths draw nothing; cairo would accept them without complaint.
  if (stroke && (!finite(width) || !(width >= 0))) return;
  if (!start_shape(b, group)) return;
  // The default comes before add(), so that a geometry's callback can replace it with its own
  // rule.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  add();
  end_shape(b, group, stroke, width, style);
}

void render_target::fill_rectangle(const rect_f& r, brush* b) {
  if (finite(r)) paint_shape(b, false, 0, nullptr, [&] { add_rect(cr_, r); });
}

void render_target::draw_rectangle(const rect_f& r, brush* b, float width, stroke_style* style) {
  if (finite(r)) paint_shape(b, true, width, style, [&] { add_rect(cr_, r); });
}

namespace {

bool finite(const rounded_rect& r) { return finite(r.rect) && finite(r.radius_x) && finite(r.radius_y); }
bool finite(const ellipse& e) { return finite(e.center) && finite(e.radius_x) && finite(e.radius_y); }

void add_ellipse(cairo_t* cr, const ellipse& e) {
  add_ellipse(cr, clamp_coordinate(e.center.x), clamp_coordinate(e.center.y), clamp_coordinate(e.radius_x),
              clamp_coordinate(e.radius_y));
}

}  // namespace

void render_target::fill_rounded_rectangle(const rounded_rect& r, brush* b) {
  if (finite(r)) paint_shape(b, false, 0, nullptr, [&] { add_rounded_rect(cr_, r); });
}

void render_target::draw_rounded_rectangle(const rounded_rect& r, brush* b, float width, stroke_style* style) {
  if (finite(r)) paint_shape(b, true, width, style, [&] { add_rounded_rect(cr_, r); });
}

void render_target::fill_ellipse(const ellipse& e, brush* b) {
  if (finite(e)) paint_shape(b, false, 0, nullptr, [&] { add_ellipse(cr_, e); });
}

void render_target::draw_ellipse(const ellipse& e, brush* b, float width, stroke_style* style) {
  if (finite(e)) paint_shape(b, true, width, style, [&] { add_ellipse(cr_, e); });
}

void render_target::draw_line(point_f p0, point_f p1, brush* b, float width, stroke_style* style) {
  if (!finite(p0) || !finite(p1)) return;
  paint_shape(b, true, width, style, [&] {
    cairo_move_to(cr_, clamp_coordinate(p0.x), clamp_coordinate(p0.y));
    cairo_line_to(cr_, clamp_coordinate(p1.x), clamp_coordinate(p1.y));
  });
}

namespace {

// One bad point rejects the whole geometry, so no half of a shape is drawn. The control points of
// a line are not looked at, as they carry no meaning.
bool finite_geometry(const path_geometry* g) {
  for (const auto& f : g->figures()) {
    if (!finite(f.start)) return false;
    for (const auto& s : f.segments)
      if (!finite(s.p3) || (!s.is_line && (!finite(s.p1) || !finite(s.p2)))) return false;
  }
  return true;
}

}  // namespace

void render_target::fill_geometry(const path_geometry* g, brush* b, const matrix* geometry_transform) {
  paint_geometry(g, b, false, 0, nullptr, geometry_transform);
}

void render_target::draw_geometry(const path_geometry* g, brush* b, float width, stroke_style* style,
                                  const matrix* geometry_transform) {
  paint_geometry(g, b, true, width, style, geometry_transform);
}

void render_target::paint_geometry(const path_geometry* g, brush* b, bool stroke, float width, stroke_style* style,
                                   const matrix* geometry_transform) {
  if (!g || !finite_geometry(g)) return;
  if (geometry_transform && !usable(*geometry_transform)) return;
  paint_shape(b, stroke, width, style, [&] {
    // Hollow figures take no part in fills.
    if (geometry_transform) {
      // Saved and restored only around a geometry transform (the state copy
      // is costly per shape): the path stays in device space, the source
      // keeps its matrix.
      cairo_save(cr_);
      const cairo_matrix_t c = to_cairo(*geometry_transform);
      cairo_transform(cr_, &c);
      // Filling leaves hollow figures out; stroking takes them all. The line width is applied
      // after the restore, so a geometry scaled by 10 with width 2 is still outlined with width 2.
      g->append_to(cr_, !stroke);
      cairo_restore(cr_);
    } else {
      g->append_to(cr_, !stroke);
    }
    // After any restore, which would take the rule back with it.
    cairo_set_fill_rule(cr_, g->get_fill_mode() == fill_mode::winding ? CAIRO_FILL_RULE_WINDING
                                                                      : CAIRO_FILL_RULE_EVEN_ODD);
  });
}

void render_target::draw_bitmap(bitmap* b, const rect_f* destination, float opacity, interpolation_mode mode,
                                const rect_f* source) {
  if (!b || !ready() || !finite(opacity)) return;
  const size_u size = b->pixel_size();
  const rect_f whole{0, 0, float(size.width), float(size.height)};
  const rect_f src = source ? *source : whole;
  // Without a destination the picture goes to the origin at the size of its source part.
  const rect_f dst = destination ? *destination : rect_f{0, 0, src.width(), src.height()};
  // Empty parts end here, since the scale below divides by the source size.
  if (!finite(src) || !finite(dst) || src.width() == 0 || src.height() == 0) return;
  if (dst.width() == 0 || dst.height() == 0) return;
  cairo_save(cr_);
  cairo_new_path(cr_);
  add_rect(cr_, dst);
  // The clip confines the paint to the destination; the padded pattern would otherwise cover the
  // whole target.
  cairo_clip(cr_);
  cairo_translate(cr_, clamp_coordinate(dst.left), clamp_coordinate(dst.top));
  cairo_scale(cr_, double(dst.width()) / src.width(), double(dst.height()) / src.height());
  // Now one unit is one source pixel. For a source from x = 10 to 20 shown at 100 to 200 the scale
  // is 10, and column 10 of the bitmap lands on x = 100.
  cairo_set_source_surface(cr_, b->surface(), -src.left, -src.top);
  cairo_pattern_t* p = cairo_get_source(cr_);
  // Repeats the edge pixels, so smoothing at the border does not mix in transparent ones.
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_pattern_set_filter(p, mode == interpolation_mode::nearest_neighbor ? CAIRO_FILTER_NEAREST
                              : mode == interpolation_mode::high_quality_cubic ? CAIRO_FILTER_BEST
                                                                                : CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(cr_, std::clamp(opacity, 0.0f, 1.0f));
  cairo_restore(cr_);
}

namespace {

void draw_cached_glyphs(cairo_t* cr, cairo_font_face_t* face, double em_size, bool aliased, bool oblique,
                        std::vector<cairo_glyph_t>& glyphs) {
  cairo_set_font_face(cr, face);
  if (oblique) {
    // Glyph space grows downwards: a point above the baseline moves right.
    cairo_matrix_t slant;
    // One em above the baseline is y = -1, which moves right by a quarter of the em size; the
    // baseline itself stays put.
    cairo_matrix_init(&slant, em_size, 0, -0.25 * em_size, em_size, 0, 0);
    cairo_set_font_matrix(cr, &slant);
  } else {
    cairo_set_font_size(cr, em_size);
  }
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  // Without hinting the glyph shapes and advances scale evenly with the size and are not snapped
  // to pixels.
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
}

}  // namespace

void render_target::draw_glyph_run(point_f baseline, const glyph_run& run, brush* b) {
  bool group = false;
  if (!run.face || !run.count || !run.indices || !finite(baseline) || !finite(run.em_size) || !(run.em_size > 0))
    return;
  if (run.em_size > 100000) return;
  cairo_font_face_t* face = run.face->cairo_face();
  if (!face || !start_shape(b, group)) return;
  std::vector<cairo_glyph_t> glyphs(run.count);
  // An odd bidi level means text that runs from right to left.
  const bool rtl = run.bidi_level & 1;
  double pen = 0;
  for (uint32_t i = 0; i < run.count; ++i) {
    const double advance = run.advances ? double(run.advances[i]) : run.face->design_advance(run.indices[i], run.em_size);
    const glyph_offset offset = run.offsets ? run.offsets[i] : glyph_offset{};
    // Right to left, the pen moves before the glyph is placed: two advances of 10 from x = 100 put
    // the glyphs at 90 and 80, where left to right gives 100 and 110.
    if (rtl) pen -= advance;
    const double along = pen + (rtl ? -offset.advance_offset : offset.advance_offset);
    glyphs[i].index = run.indices[i];
    glyphs[i].x = clamp_coordinate(float(baseline.x + along));
    // A positive ascender offset raises the glyph, and y grows downwards, hence the minus.
    glyphs[i].y = clamp_coordinate(float(baseline.y - offset.ascender_offset));
    if (!rtl) pen += advance;
  }
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Antialiased upright text on a target that only moves it keeps its
  // fractional pen positions; other text, slanted text and colour glyphs
  // (pictures, not outlines) go through the library's own glyph cache.
  if (text_antialias_ != text_antialias_mode::aliased && !run.oblique && !surface_ && !run.face->has_color() &&
      m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0) {
    // With a pure translation, adding it by hand gives device positions, which are what the mask
    // path is handed.
    for (cairo_glyph_t& g : glyphs) g.x += m.x0, g.y += m.y0;
    fill_glyph_masks(cr_, face, run.em_size, glyphs.data(), int(glyphs.size()));
  } else {
    draw_cached_glyphs(cr_, face, run.em_size, text_antialias_ == text_antialias_mode::aliased, run.oblique, glyphs);
  }
  // The group is ended here because glyphs are painted directly and do not go through end_shape.
  if (group) {
    cairo_pop_group_to_source(cr_);
    cairo_paint_with_alpha(cr_, std::clamp(b->get_opacity(), 0.0f, 1.0f));
  }
}

void render_target::push_axis_aligned_clip(const rect_f& r, antialias_mode mode) {
  if (!cr_) return;
  cairo_save(cr_);
  // Recorded even if the clip cannot be set below, so that the matching pop finds its entry and
  // the saved state is restored.
  pushes_.push_back({});
  if (!ready()) return;
  cairo_new_path(cr_);
  if (!finite(r)) {
    // A clip that cannot be placed leaves nothing visible.
    cairo_rectangle(cr_, 0, 0, 0, 0);
  } else {
    add_rect(cr_, r);
  }
  cairo_set_antialias(cr_, mode == antialias_mode::aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
  cairo_clip(cr_);
}

void render_target::pop_axis_aligned_clip() {
  // A pop of the wrong kind is dropped; carrying it out would unwind a layer's group as if it were
  // a clip.
  if (pushes_.empty() || pushes_.back().layer) {
    error_ = true;  // unbalanced: ignored, reported by end_draw
    return;
  }
  pop_kind(false);
}

void render_target::push_layer(const layer_parameters& p) {
  if (!cr_) return;
  cairo_save(cr_);
  push record;
  record.layer = true;
  // An opacity that is not a number hides the layer.
  record.opacity = finite(p.opacity) ? std::clamp(p.opacity, 0.0f, 1.0f) : 0;
  record.opacity_brush = p.opacity_brush;
  pushes_.push_back(record);
  if (ready()) {
    cairo_new_path(cr_);
    const rect_f& bounds = p.content_bounds;
    // Bounds that are not finite, or whose left or right edge reaches the limit, add no clip.
    if (finite(bounds) && bounds.left > -coordinate_limit && bounds.right < coordinate_limit) {
      add_rect(cr_, bounds);
      cairo_clip(cr_);
    }
    if (p.geometric_mask) {
      cairo_save(cr_);
      if (usable(p.mask_transform)) {
        const cairo_matrix_t c = to_cairo(p.mask_transform);
        cairo_transform(cr_, &c);
      }
      // A mask with a point that is not finite adds no path; clipping to the empty path then hides
      // the whole layer.
      if (finite_geometry(p.geometric_mask)) p.geometric_mask->append_to(cr_);
      cairo_restore(cr_);
      cairo_set_fill_rule(cr_, p.geometric_mask->get_fill_mode() == fill_mode::winding ? CAIRO_FILL_RULE_WINDING
                                                                                        : CAIRO_FILL_RULE_EVEN_ODD);
      cairo_set_antialias(cr_, p.mask_antialias == antialias_mode::aliased ? CAIRO_ANTIALIAS_NONE
                                                                           : CAIRO_ANTIALIAS_GRAY);
      cairo_clip(cr_);
    }
  }
  // Pushed last and also when nothing can be drawn, because pop_kind ends a group for each layer
  // record. The clips set above apply when the group is painted back.
  cairo_push_group(cr_);
}

void render_target::pop_layer() {
  if (pushes_.empty() || !pushes_.back().layer) {
    error_ = true;
    return;
  }
  pop_kind(true);
}

void render_target::pop_kind(bool layer) {
  push record = pushes_.back();
  pushes_.pop_back();
  // The transform is not part of what a push saves: keep the current one.
  if (layer) {
    // Restores the state from before the group and makes the layer's content the source.
    cairo_pop_group_to_source(cr_);
    if (transform_usable_) {
      // The group's pattern was made in the device space of the push.
    }
    bool group = false;
    if (record.opacity_brush) {
      cairo_pattern_t* content = cairo_get_source(cr_);
      // Setting another source would drop the last reference to the content, so it is held until
      // the end; the mask below needs the same care.
      cairo_pattern_reference(content);
      cairo_save(cr_);
      // If the brush cannot be applied, the layer's content is not painted at all.
      if (record.opacity_brush->apply(cr_, group)) {
        cairo_pattern_t* mask = cairo_get_source(cr_);
        cairo_pattern_reference(mask);
        cairo_set_source(cr_, content);
        cairo_push_group(cr_);
        // The content is painted through the brush's alpha into a further group, because
        // cairo_mask has no opacity of its own; the layer opacity is applied when that group is
        // painted.
        cairo_mask(cr_, mask);
        cairo_pop_group_to_source(cr_);
        cairo_paint_with_alpha(cr_, record.opacity);
        cairo_pattern_destroy(mask);
      }
      cairo_restore(cr_);
      cairo_pattern_destroy(content);
    } else {
      cairo_paint_with_alpha(cr_, record.opacity);
    }
  }
  // Matches the save made by the push and so removes the clips set with it.
  cairo_restore(cr_);
  // The restore also brought back the matrix from the time of the push, so the transform in force
  // now is set again.
  if (transform_usable_) apply_matrix(transform_);
}

}  // namespace d2d1
