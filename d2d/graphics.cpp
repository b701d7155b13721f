/*
 * Draws on a d2d1 render target using a current state of brushes, stroke settings and opacity.
 * Methods ending in _color take their colour as an argument and leave that state alone; the draw_
 * methods use the state's brushes, usually through fill_then_stroke(). Stroke setters drop the
 * cached stroke style, and the next stroke rebuilds it. save() and restore() keep the state here
 * and the target's own state in step. Without a target, drawing calls do nothing.
 */
#include "d2d/graphics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "d2d/application.h"
#include "d2d/path.h"
#include "gool/bitmap.h"
#include "tool/startup.h"

namespace d2d {

namespace {

// Counts entries per cache, and there is one cache for linear and one for radial gradients.
constexpr size_t gradient_cache_limit = 32;
constexpr size_t image_brush_ring = 32;

d2d1::matrix to_matrix(const gool::affine_mtx& m) { return {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}; }
gool::affine_mtx to_affine(const d2d1::matrix& m) { return {m.m11, m.m12, m.m21, m.m22, m.dx, m.dy}; }
d2d1::rect_f to_rect(const gool::rect& r) { return {float(r.left), float(r.top), float(r.right), float(r.bottom)}; }
d2d1::rect_f to_rect(const gool::rectf& r) { return {r.left, r.top, r.right, r.bottom}; }

// A plain numeric cast, so the enumerators of both enums must keep matching values; the same holds
// for joins, and for dash styles in set_dash_style().
d2d1::cap_style to_cap(gool::cap_style c) { return d2d1::cap_style(int32_t(c)); }
d2d1::line_join to_join(gool::join_style j) { return d2d1::line_join(int32_t(j)); }

}  // namespace

d2d1::color_f to_color(gool::argb c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }

graphics::graphics(bool transparent_background) : gool::graphics(transparent_background) {
  image_brushes_.reserve(image_brush_ring);
  linear_cache_.reserve(gradient_cache_limit);
  radial_cache_.reserve(gradient_cache_limit);
}

graphics::~graphics() = default;

// Saved states hold brushes and state blocks of their own, so they have to go along with the
// current state. after_release() comes last, once these resources have been let go.
void graphics::finalize() {
  state_ = drawing_state();
  saved_.clear();
  glyph_stroke_ = nullptr;
  default_stroke_ = nullptr;
  drop_caches();
  after_release();
}

void graphics::set_target(d2d1::render_target* t) { target_ = t; }

void graphics::drop_caches() {
  image_brushes_.clear();
  // The next-slot index has to go back to 0 together with the list, or it would point past the
  // emptied ring.
  image_brush_next_ = 0;
  linear_cache_.clear();
  radial_cache_.clear();
}

// ---- brushes and stroke styles ----

tool::handle<d2d1::brush> graphics::solid_brush(gool::argb color) const {
  return new d2d1::solid_color_brush(to_color(color));
}

namespace {

// The cache key has to be a separate object, because the caller may change or free its brush while
// the entry lives on.
tool::handle<gool::brush> copy_gradient(const gool::brush& b) {
  tool::handle<gool::gradient_brush> copy;
  if (b.type() == gool::brush::linear_kind) {
    const auto& l = static_cast<const gool::linear_brush&>(b);
    // The constructor takes two points but the brush reports a start and an extent, so the end is
    // rebuilt: start (10, 20) with extent 100 x 0 ends at (110, 20).
    copy = new gool::linear_brush(l.start().x, l.start().y, l.start().x + l.extents().width,
                                  l.start().y + l.extents().height);
  } else {
    const auto& r = static_cast<const gool::radial_brush&>(b);
    const float* v = r.values();
    copy = new gool::radial_brush(r.center().x, r.center().y, v[0], v[1], v[2], v[3]);
  }
  for (const auto& s : static_cast<const gool::gradient_brush&>(b).stops()) copy->add_stop(s.position, s.color);
  copy->set_transform(b.get_transform());
  return copy;
}

}  // namespace

tool::handle<d2d1::brush> graphics::gradient_brush(const gool::brush& b, std::vector<gradient_entry>& cache) {
  for (const gradient_entry& e : cache)
    if (e.key->hash() == b.hash() && e.key->equals(b)) return e.brush;
  const auto& g = static_cast<const gool::gradient_brush&>(b);
  std::vector<d2d1::gradient_stop> stops;
  for (const auto& s : g.stops()) {
    // A stop at +infinity stands at 0.
    const float position = std::isinf(s.position) && s.position > 0 ? 0.0f : s.position;
    stops.push_back({position, to_color(s.color)});
  }
  tool::handle<d2d1::gradient_stop_collection> collection(
      new d2d1::gradient_stop_collection(stops.data(), uint32_t(stops.size()), d2d1::extend_mode::clamp));
  tool::handle<d2d1::brush> made;
  if (b.type() == gool::brush::linear_kind) {
    const auto& l = static_cast<const gool::linear_brush&>(b);
    // The geometry starts at the origin here, and so does the radial one below; place_gradient()
    // moves the brush to its real position through the transform.
    made = new d2d1::linear_gradient_brush({0, 0}, {l.extents().width, l.extents().height}, collection.ptr());
  } else {
    const auto& r = static_cast<const gool::radial_brush&>(b);
    const float* v = r.values();  // radius x, radius y, focus offset x, focus offset y
    made = new d2d1::radial_gradient_brush({0, 0}, {v[2], v[3]}, v[0], v[1], collection.ptr());
  }
  cache.push_back({copy_gradient(b), made});
  if (cache.size() > gradient_cache_limit) {
    // The cache is emptied whole when the 33rd entry arrives, and just the newest is kept. It has
    // to be copied out first, because clear() destroys what back() refers to.
    gradient_entry last = cache.back();
    cache.clear();
    cache.push_back(last);
  }
  return made;
}

tool::handle<d2d1::brush> graphics::linear_gradient_brush(const gool::linear_brush& b) {
  return gradient_brush(b, linear_cache_);
}

tool::handle<d2d1::brush> graphics::radial_gradient_brush(const gool::radial_brush& b) {
  return gradient_brush(b, radial_cache_);
}

// Replaces the brush's whole transform, because a cached brush may still carry the one from an
// earlier use.
void graphics::place_gradient(d2d1::brush* b, const gool::brush& g) const {
  gool::pointf origin = g.type() == gool::brush::linear_kind ? static_cast<const gool::linear_brush&>(g).start()
                                                             : static_cast<const gool::radial_brush&>(g).center();
  d2d1::matrix m = d2d1::matrix::translation(origin.x, origin.y);
  const gool::affine_mtx own = g.get_transform();
  // The translation applies first and the brush's own transform after it: an origin of x = 10
  // under a scale of 2 lands at 20.
  if (!own.is_identity(1e-7f)) m = m * to_matrix(own);
  b->set_transform(m);
}

// Builds the style on first need and keeps it in state_, so save() and restore() carry it along.
// The returned pointer belongs to the state and must not be kept past the next stroke setter.
d2d1::stroke_style* graphics::current_stroke_style() {
  if (!state_.stroke_style) {
    d2d1::stroke_style_properties p;
    p.start_cap = p.end_cap = state_.cap;
    // The dots of this dash style have zero length and consist of their caps alone, so flat caps
    // would draw nothing; square ones make them visible.
    p.dash_cap = state_.dash == d2d1::dash_style::dot && state_.cap == d2d1::cap_style::flat ? d2d1::cap_style::square
                                                                                              : state_.cap;
    p.join = state_.join;
    p.miter_limit = state_.miter_limit;
    p.dash = state_.dash;
    // Direct2D measures dash offsets in stroke widths: an offset of 6 at width 2 becomes 3. The
    // test avoids a division by zero.
    p.dash_offset = state_.stroke_width > 0 ? state_.dash_offset / state_.stroke_width : state_.dash_offset;
    const bool custom = state_.dash == d2d1::dash_style::custom && !state_.dashes.empty();
    // A custom style without any lengths has no pattern to follow, so the line is drawn solid.
    if (state_.dash == d2d1::dash_style::custom && !custom) p.dash = d2d1::dash_style::solid;
    state_.stroke_style = d2d1::stroke_style::create(p, custom ? state_.dashes.data() : nullptr,
                                                     custom ? uint32_t(state_.dashes.size()) : 0);
  }
  return state_.stroke_style.ptr();
}

// Serves the _color methods, so their strokes do not depend on the caps, joins or dashes set in
// the state. It is made once and kept until finalize().
d2d1::stroke_style* graphics::default_stroke_style() {
  if (!default_stroke_) {
    d2d1::stroke_style_properties p;
    p.dash_cap = d2d1::cap_style::square;
    p.miter_limit = 4;
    default_stroke_ = d2d1::stroke_style::create(p, nullptr, 0);
  }
  return default_stroke_.ptr();
}

// Used for the rings of blurred text shadows, kept apart from the default style because its caps
// are round.
d2d1::stroke_style* graphics::glyph_stroke_style() {
  if (!glyph_stroke_) {
    d2d1::stroke_style_properties p;
    p.start_cap = p.end_cap = d2d1::cap_style::round;
    p.dash_cap = d2d1::cap_style::square;
    p.miter_limit = 4;
    glyph_stroke_ = d2d1::stroke_style::create(p, nullptr, 0);
  }
  return glyph_stroke_.ptr();
}

// ---- small switches ----

void graphics::set_tag(intptr_t tag) {
  if (target_) target_->set_tags(uint64_t(tag), 0);
}

intptr_t graphics::get_tag() const { return target_ ? intptr_t(target_->get_tag1()) : 0; }

void graphics::assume_opaque() {
  // ClearType blends each colour stripe separately and needs an opaque background, so it is on
  // just while one is promised; reset_opaque() goes back to greyscale.
  if (target_) target_->set_text_antialias_mode(d2d1::text_antialias_mode::cleartype);
  gool::graphics::assume_opaque();
}

void graphics::reset_opaque() {
  if (target_) target_->set_text_antialias_mode(d2d1::text_antialias_mode::grayscale);
  gool::graphics::reset_opaque();
}

void graphics::clear_rect(const gool::rect& r) {
  if (!target_) return;
  // The rectangle comes in device coordinates, but the target applies its transform to a clip, so
  // the corners are first taken back through the inverse.
  const gool::pointf a = to_world_point(gool::pointf(float(r.left), float(r.top)));
  const gool::pointf b = to_world_point(gool::pointf(float(r.right), float(r.bottom)));
  // clear() fills everything the clip allows, so the clip is what limits it to the rectangle.
  // Aliased edges leave no half-cleared rim, and the pop has to match this push.
  target_->push_axis_aligned_clip({a.x, a.y, b.x, b.y}, d2d1::antialias_mode::aliased);
  target_->clear({0, 0, 0, 0});
  target_->pop_axis_aligned_clip();
}

int graphics::get_image_rendering() const {
  if (interpolation_ == d2d1::interpolation_mode::nearest_neighbor) return 1;
  if (interpolation_ == d2d1::interpolation_mode::high_quality_cubic) return 2;
  return 0;
}

// A kind other than 1 or 2 selects linear and reads back as 0 from get_image_rendering().
void graphics::set_image_rendering(int kind) {
  interpolation_ = kind == 1   ? d2d1::interpolation_mode::nearest_neighbor
                   : kind == 2 ? d2d1::interpolation_mode::high_quality_cubic
                               : d2d1::interpolation_mode::linear;
}

// Returns the earlier setting so that the caller can put it back; without a target it returns
// false and changes nothing.
bool graphics::set_antialiasing(bool on) {
  if (!target_) return false;
  const bool was = target_->get_antialias_mode() == d2d1::antialias_mode::per_primitive;
  target_->set_antialias_mode(on ? d2d1::antialias_mode::per_primitive : d2d1::antialias_mode::aliased);
  return was;
}

// ---- solid shapes ----

void graphics::fill_rect_color(gool::argb color, const gool::rect& r) {
  if (target_) target_->fill_rectangle(to_rect(r), solid_brush(color).ptr());
}

void graphics::fill_round_rect_color(const gool::rect& r, gool::sizef radius, gool::argb color) {
  if (target_) target_->fill_rounded_rectangle({to_rect(r), radius.width, radius.height}, solid_brush(color).ptr());
}

// A null path, or one of another class, gives null here, and the callers then draw nothing.
d2d1::path_geometry* graphics::sealed_geometry(gool::path* p) const {
  auto* dp = dynamic_cast<path*>(p);
  return dp ? dp->geometry() : nullptr;
}

void graphics::fill_path_color(gool::path* p, gool::argb color) {
  d2d1::path_geometry* g = sealed_geometry(p);
  if (target_ && g) target_->fill_geometry(g, solid_brush(color).ptr());
}

void graphics::stroke_path_color(gool::path* p, gool::argb color, float width) {
  d2d1::path_geometry* g = sealed_geometry(p);
  if (target_ && g) target_->draw_geometry(g, solid_brush(color).ptr(), width, default_stroke_style());
}

void graphics::draw_line_color(gool::pointf start, gool::pointf end, gool::argb color, float width) {
  // The width is cut to a whole number, so 2.7 draws as 2.
  if (target_)
    target_->draw_line({start.x, start.y}, {end.x, end.y}, solid_brush(color).ptr(), float(int(width)),
                       default_stroke_style());
}

void graphics::stroke_ellipse_color(gool::pointf center, gool::sizef radii, gool::argb color, int width) {
  if (target_)
    target_->draw_ellipse({{center.x, center.y}, radii.width, radii.height}, solid_brush(color).ptr(), float(width),
                          default_stroke_style());
}

void graphics::draw_line(gool::pointf start, gool::pointf end) {
  if (!target_ || !has_stroke()) return;
  // Opacity is set right before use because brush objects can be shared, through the gradient
  // cache or saved states, and may hold the value of another draw.
  state_.stroke_brush->set_opacity(state_.opacity);
  target_->draw_line({start.x, start.y}, {end.x, end.y}, state_.stroke_brush.ptr(), state_.stroke_width,
                     current_stroke_style());
}

void graphics::fill_dashes_vertical(const gool::rect& r, gool::argb color, int dash) {
  // A period of twice the dash makes the gaps as long as the dashes. The smallest int32_t is the
  // marker for no offset, which fill_dashes() turns into 0.
  fill_dashes(r, color, float(dash), float(dash) * 2, int32_t(0x80000000u), true);
}

void graphics::fill_dashes_horizontal(const gool::rect& r, gool::argb color, int dash) {
  fill_dashes(r, color, float(dash), float(dash) * 2, int32_t(0x80000000u), false);
}

void graphics::fill_dashes(const gool::rect& r, gool::argb color, float length, float period, int offset,
                           bool vertical) {
  if (!target_ || color.word() <= 0x00FFFFFFu) return;
  const float thickness = float(vertical ? r.width() : r.height());
  // Written as negated comparisons so that NaN is refused as well. Thickness is a divisor further
  // down and must not be 0.
  if (!(thickness > 0) || !(length > 0) || !(period > 0)) return;
  d2d1::stroke_style_properties p;
  p.dash_cap = thickness < 3 ? d2d1::cap_style::square : d2d1::cap_style::round;
  p.miter_limit = 4;
  // For thickness 4, length 12 and period 24 the pattern below is 2 on and 4 off. The caps add one
  // width to the dash and take one from the gap, so 3 widths, or 12 units, are drawn and 12 stay
  // empty.
  p.dash = d2d1::dash_style::custom;
  // Half a width of shift starts the first dash later, so that its leading cap begins at the edge
  // of the rectangle and not before it.
  p.dash_offset = (offset == int32_t(0x80000000u) ? 0.0f : float(offset)) - 0.5f;
  // Dash and gap in stroke widths; the caps add half a width at each end.
  const float dashes[2] = {std::max(0.0f, length / thickness - 1), (period - length) / thickness + 1};
  tool::handle<d2d1::stroke_style> style = d2d1::stroke_style::create(p, dashes, 2);
  if (!style) return;
  const auto brush = solid_brush(color);
  if (vertical) {
    // A stroke spreads evenly to both sides of its line, so the line runs along the middle of the
    // rectangle.
    const float x = r.left + thickness / 2;
    target_->draw_line({x, float(r.top)}, {x, float(r.bottom)}, brush.ptr(), thickness, style.ptr());
  } else {
    const float y = r.top + thickness / 2;
    target_->draw_line({float(r.left), y}, {float(r.right), y}, brush.ptr(), thickness, style.ptr());
  }
}

void graphics::fill_rect_gradient(const gool::rect& r, gool::argb top_left, gool::argb top_right,
                                  gool::argb bottom_right, gool::argb bottom_left) {
  if (!target_ || r.is_empty()) return;
  // Four corner colours interpolated bilinearly: a 2 x 2 bitmap of them,
  // sampled between its pixel centres over the rectangle.
  tool::handle<d2d1::bitmap> corners = d2d1::bitmap::create(target_->get_device(), {2, 2}, d2d1::alpha_mode::premultiplied);
  if (!corners) return;
  // Pixels go in row by row, so bottom_left comes before bottom_right, unlike in the parameter
  // list. The row pitch of 8 below is two pixels of 4 bytes.
  const gool::argb colors[4] = {top_left.premultiplied(), top_right.premultiplied(), bottom_left.premultiplied(),
                                bottom_right.premultiplied()};
  corners->copy_from_memory(colors, 8);
  // Running from pixel centre to pixel centre gives each corner its pure colour and the middle an
  // even mix. Sampling from 0 to 2 would leave flat bands along the edges.
  const d2d1::rect_f source{0.5f, 0.5f, 1.5f, 1.5f};
  const d2d1::rect_f destination = to_rect(r);
  target_->draw_bitmap(corners.ptr(), &destination, 1, d2d1::interpolation_mode::linear, &source);
}

// ---- state brushes ----

void graphics::set_fill_color(gool::argb color) {
  // A zero word removes the brush, which switches filling off: the draw methods skip a fill that
  // has no brush, even when it is asked for.
  state_.fill_brush = color.word() == 0 ? tool::handle<d2d1::brush>() : solid_brush(color);
}

void graphics::set_stroke_color(gool::argb color) {
  state_.stroke_brush = color.word() == 0 ? tool::handle<d2d1::brush>() : solid_brush(color);
}

void graphics::set_fill_linear(const gool::brush& b) {
  if (b.type() != gool::brush::linear_kind) return;
  tool::handle<d2d1::brush> brush = linear_gradient_brush(static_cast<const gool::linear_brush&>(b));
  // Placement is needed after each lookup, because the cached brush says nothing about where this
  // gradient belongs. A brush of the wrong type returns earlier and leaves the current fill as it
  // was.
  place_gradient(brush.ptr(), b);
  state_.fill_brush = brush;
}

void graphics::set_fill_radial(const gool::brush& b) {
  if (b.type() != gool::brush::radial_kind) return;
  tool::handle<d2d1::brush> brush = radial_gradient_brush(static_cast<const gool::radial_brush&>(b));
  place_gradient(brush.ptr(), b);
  state_.fill_brush = brush;
}

void graphics::set_stroke_linear(const gool::brush& b) {
  if (b.type() == gool::brush::linear_kind)
    state_.stroke_brush = linear_gradient_brush(static_cast<const gool::linear_brush&>(b));
}

void graphics::set_stroke_radial(const gool::brush& b) {
  if (b.type() == gool::brush::radial_kind)
    state_.stroke_brush = radial_gradient_brush(static_cast<const gool::radial_brush&>(b));
}

void graphics::set_stroke_width(float width) { state_.stroke_width = width; }

namespace {

gool::argb color_of(d2d1::brush* b) {
  // No brush and a gradient brush both read as the zero word, so a caller cannot tell the two
  // apart from this result.
  if (!b || b->get_kind() != d2d1::brush::kind::solid) return gool::argb::from_word(0);
  const d2d1::color_f c = static_cast<d2d1::solid_color_brush*>(b)->get_color();
  return gool::argb(uint8_t(c.r * 255), uint8_t(c.g * 255), uint8_t(c.b * 255), uint8_t(c.a * 255));
}

}  // namespace

gool::argb graphics::get_fill_color() const { return color_of(state_.fill_brush.ptr()); }
gool::argb graphics::get_stroke_color() const { return color_of(state_.stroke_brush.ptr()); }

void graphics::set_stroke_cap(gool::cap_style c) {
  state_.cap = to_cap(c);
  // Caps are baked into the stroke style, so the cached one is dropped. Any new setter that feeds
  // current_stroke_style() needs the same step.
  state_.stroke_style = nullptr;
}

gool::cap_style graphics::get_stroke_cap() const { return gool::cap_style(uint8_t(state_.cap)); }

void graphics::set_stroke_join(gool::join_style j, float miter_limit) {
  state_.join = to_join(j);
  state_.miter_limit = miter_limit;
  state_.stroke_style = nullptr;
}

gool::join_style graphics::get_stroke_join() const { return gool::join_style(uint8_t(state_.join)); }

gool::dash_style graphics::get_dash_style() const { return gool::dash_style(uint8_t(state_.dash)); }

void graphics::set_dash_style(gool::dash_style style, float offset) {
  state_.dash = d2d1::dash_style(int32_t(style));
  state_.dash_offset = offset;
  state_.stroke_style = nullptr;
}

void graphics::set_dashes(const float* lengths, int count, float offset) {
  state_.dash = d2d1::dash_style::custom;
  // A null pointer or a negative count stores no lengths, and the stroke is then drawn solid.
  state_.dashes.assign(lengths, lengths + std::max(0, lengths ? count : 0));
  state_.dash_offset = offset;
  // Lengths are stored in units of the current stroke width, so the width has to be set before
  // this call: 6 and 3 at width 3 become 2 and 1. The offset stays undivided, since
  // current_stroke_style() divides it.
  if (state_.stroke_width > 0)
    for (float& d : state_.dashes) d /= state_.stroke_width;
  state_.stroke_style = nullptr;
}

// ---- shapes with the state's brushes ----

// Fill, then stroke, with the state's brushes at the state's opacity.
template <typename Fill, typename Stroke>
void graphics::fill_then_stroke(bool fill, bool stroke, Fill fill_with, Stroke stroke_with) {
  // A requested part without a brush is skipped silently. The fill goes first so that the inner
  // half of the stroke stays visible on top of it.
  if (fill && state_.fill_brush) {
    state_.fill_brush->set_opacity(state_.opacity);
    fill_with(state_.fill_brush.ptr());
  }
  if (stroke && has_stroke()) {
    state_.stroke_brush->set_opacity(state_.opacity);
    stroke_with(state_.stroke_brush.ptr(), current_stroke_style());
  }
}

void graphics::draw_rect(const gool::rectf& r, bool fill, bool stroke) {
  if (!target_ || (!has_stroke() && !state_.fill_brush)) return;
  fill_then_stroke(
      fill, stroke, [&](d2d1::brush* b) { target_->fill_rectangle(to_rect(r), b); },
      [&](d2d1::brush* b, d2d1::stroke_style* s) { target_->draw_rectangle(to_rect(r), b, state_.stroke_width, s); });
}

void graphics::draw_ellipse(gool::pointf center, gool::sizef radii, bool fill, bool stroke) {
  if (!target_ || (!has_stroke() && !state_.fill_brush)) return;
  const d2d1::ellipse e{{center.x, center.y}, radii.width, radii.height};
  fill_then_stroke(
      fill, stroke, [&](d2d1::brush* b) { target_->fill_ellipse(e, b); },
      [&](d2d1::brush* b, d2d1::stroke_style* s) { target_->draw_ellipse(e, b, state_.stroke_width, s); });
}

void graphics::draw_path(gool::path* p, bool fill, bool stroke) {
  if (!target_ || (!has_stroke() && !state_.fill_brush)) return;
  d2d1::path_geometry* g = sealed_geometry(p);
  // A path without figures and segments has nothing to draw, so the brushes are not touched.
  if (!g || (g->figure_count() == 0 && g->segment_count() == 0)) return;
  fill_then_stroke(
      fill, stroke, [&](d2d1::brush* b) { target_->fill_geometry(g, b); },
      [&](d2d1::brush* b, d2d1::stroke_style* s) { target_->draw_geometry(g, b, state_.stroke_width, s); });
}

void graphics::draw_round_rect(float x, float y, float width, float height, gool::sizef top_left,
                               gool::sizef top_right, gool::sizef bottom_right, gool::sizef bottom_left, bool,
                               bool) {
  // Both requests always: what has a brush is drawn.
  gool::graphics::draw_round_rect(x, y, width, height, top_left, top_right, bottom_right, bottom_left, true, true);
}

void graphics::draw_polygon(tool::slice<gool::pointf> points, bool fill, bool stroke) {
  gool::application* app = get_application();
  // Falls back to this class's own path when no application is running. The polygon then takes the
  // same route as other paths, through draw_path().
  tool::handle<gool::path> p = app ? app->create_path() : create_path();
  if (!p) return;
  p->add_polygon(points, true);
  draw_path(p.ptr(), fill, stroke);
}

tool::handle<gool::path> graphics::create_path() { return new path(); }

gool::application* graphics::get_application() { return application::current_app(); }

// ---- transforms ----

gool::affine_mtx graphics::get_transform() const {
  return target_ ? to_affine(target_->get_transform()) : gool::affine_mtx();
}

void graphics::set_transform(const gool::affine_mtx& m) {
  if (target_) target_->set_transform(to_matrix(m));
}

void graphics::prepend(const d2d1::matrix& m) {
  // Puts the new matrix in front, so it acts in the current local coordinates: translating by 10
  // under an existing scale of 2 moves the drawing by 20.
  if (target_) target_->set_transform(m * target_->get_transform());
}

void graphics::transform(const gool::affine_mtx& m) { prepend(to_matrix(m)); }

void graphics::translate(float dx, float dy) { prepend(d2d1::matrix::translation(dx, dy)); }

void graphics::scale(float sx, float sy) { prepend(d2d1::matrix::scale(sx, sy, {0, 0})); }

void graphics::rotate(float radians, gool::pointf center) {
  // The target expects degrees: 1.5708 radians become 90.
  prepend(d2d1::matrix::rotation(radians * 360.0f / 6.2831855f, {center.x, center.y}));
}

void graphics::skew(float sx, float sy) { prepend(d2d1::matrix::skew(sx, sy, {0, 0})); }

void graphics::set_offset(gool::point offset) {
  set_clip_rect(clip_rect().moved(-offset.x, -offset.y));
  offset_ = offset;
  // This replaces the whole transform, so an earlier scale or rotation is lost, unlike with
  // translate().
  if (target_) target_->set_transform(d2d1::matrix::translation(float(offset.x), float(offset.y)));
}

bool graphics::is_pixel_aligned() const {
  const d2d1::matrix m = target_ ? target_->get_transform() : d2d1::matrix();
  if (m.m11 * m.m22 - m.m12 * m.m21 != 1.0f) return false;
  // Accepts values within 0.01 of a whole number on either side: 2.995 leaves 0.995 and passes,
  // 2.5 does not. fabs() is needed because fmod keeps the sign of negative offsets.
  auto whole = [](float v) {
    const float f = std::fabs(std::fmod(v, 1.0f));
    return f < 0.01f || f > 0.99f;
  };
  return whole(m.dx) && whole(m.dy);
}

gool::pointf graphics::to_device_point(gool::pointf p) const {
  const d2d1::point_f q = (target_ ? target_->get_transform() : d2d1::matrix()).apply({p.x, p.y});
  return {q.x, q.y};
}

gool::pointf graphics::to_world_point(gool::pointf p) const {
  d2d1::matrix m = target_ ? target_->get_transform() : d2d1::matrix();
  // A transform that cannot be inverted, such as a scale of 0, returns the point unchanged. The
  // inversion works on a local copy, so the target keeps its matrix.
  if (!m.invert()) return p;
  const d2d1::point_f q = m.apply({p.x, p.y});
  return {q.x, q.y};
}

// ---- saving and restoring ----

void graphics::save() {
  // Each save needs a block of its own, since nested saves would otherwise overwrite one another.
  // It has to be filled before state_ is copied to the stack; the copy shares the brush objects.
  state_.block = new d2d1::drawing_state_block();
  if (target_) target_->save_drawing_state(state_.block.ptr());
  saved_.push_back(state_);
}

void graphics::restore() { (void)restore_saved(); }

bool graphics::restore_saved() {
  // False on an empty stack makes a surplus restore() harmless and ends the loop in unwind_all().
  if (saved_.empty()) return false;
  state_ = std::move(saved_.back());
  saved_.pop_back();
  // The target is restored from the block that came back with state_, so both sides return to the
  // same save().
  if (state_.block && target_) target_->restore_drawing_state(state_.block.ptr());
  return true;
}

void graphics::unwind_all() {
  // Layers are popped before the states. If pop_layer() fails the loop stops, because layers_
  // might never become empty.
  while (!layers_.empty())
    if (!pop_layer()) break;
  while (restore_saved()) {
  }
}

}  // namespace d2d
