/*
 * Records figures through a sink into a geometry that can be written only once. Drawing calls get
 * their sink from open_for_writing and share the current point and the open-figure flag. Queries
 * such as bounds, contains_point and combine seal the geometry first; a later drawing call then
 * carries the figures over into a fresh one. A path can therefore be drawn, measured and extended
 * in turn.
 */
#include "d2d/path.h"

#include <cmath>

namespace d2d {

namespace {

d2d1::point_f pt(gool::pointf p) { return {p.x, p.y}; }
constexpr float pi_f = 3.1415927f;

}  // namespace

// Gives a usable sink in one of three ways: the one already open, one opened on the unwritten
// geometry, or one on a copy. line_to clears sealed_ before coming here, so the flag alone does
// not tell that a geometry was written; the wrong_state answer does.
bool path::open_for_writing() {
  if (!geometry_) reset();
  if (sink_) return true;
  if (!sealed_ && geometry_->open(sink_) != d2d1::wrong_state) return bool(sink_);
  // Sealed, or written before: continue in a copy of the figures so far.
  tool::handle<d2d1::path_geometry> fresh(new d2d1::path_geometry());
  tool::handle<d2d1::geometry_sink> sink;
  if (!d2d1::succeeded(fresh->open(sink))) return false;
  if (geometry_->figure_count() > 0) geometry_->stream(sink.ptr());
  else sink->set_fill_mode(geometry_->get_fill_mode());
  // Members change only after the new sink has opened, so a failure leaves the old figures in
  // place.
  geometry_ = fresh;
  sink_ = sink;
  sealed_ = false;
  return true;
}

void path::reset() {
  sink_ = nullptr;
  geometry_ = new d2d1::path_geometry();
  single_rect_ = false;
  rect_ = {};
  sealed_ = false;
  figure_open_ = false;
}

// Ends an open figure without joining it to its start, so that the sink is closed with no figure
// pending. Further calls change nothing until something is written.
void path::seal() {
  if (!sealed_ && sink_) {
    if (figure_open_) sink_->end_figure(d2d1::figure_end::open);
    (void)sink_->close();
    sink_ = nullptr;
  }
  sealed_ = true;
  figure_open_ = false;
}

// The caller gets a plain pointer: reset, or writing after the seal, puts another geometry in its
// place, so fetch it again rather than keep it.
d2d1::path_geometry* path::geometry() {
  seal();
  return geometry_.ptr();
}

void path::begin_figure(float x, float y, bool filled) {
  if (!open_for_writing()) return;
  if (figure_open_) sink_->end_figure(d2d1::figure_end::open);
  filled_ = filled;
  sealed_ = false;
  figure_open_ = true;
  start_ = current_ = gool::pointf(x, y);
  sink_->begin_figure({x, y}, filled ? d2d1::figure_begin::filled : d2d1::figure_begin::hollow);
}

// Starts a figure at the current point when none is open. After close_figure that is the closed
// figure's start: a triangle begun at (0,0) and closed goes on from (0,0).
bool path::ensure_figure() {
  if (!figure_open_) begin_figure(current_.x, current_.y, true);
  return figure_open_ && sink_;
}

void path::move_to(float x, float y, bool relative) {
  if (!open_for_writing()) return;
  if (relative) x += current_.x, y += current_.y;
  current_ = gool::pointf(x, y);
  begin_figure(x, y, true);
}

void path::line_to(float x, float y, bool relative) {
  sealed_ = false;
  if (!ensure_figure()) return;
  if (relative) x += current_.x, y += current_.y;
  current_ = gool::pointf(x, y);
  sink_->add_line({x, y});
  single_rect_ = false;
}

void path::quad_to(gool::pointf end, gool::pointf control, bool relative) {
  if (!ensure_figure()) return;
  sealed_ = false;
  if (relative) {
    end = gool::pointf(end.x + current_.x, end.y + current_.y);
    control = gool::pointf(control.x + current_.x, control.y + current_.y);
  }
  sink_->add_quadratic_bezier(pt(control), pt(end));
  current_ = end;
  single_rect_ = false;
}

void path::cubic_to(gool::pointf end, gool::pointf c1, gool::pointf c2, bool relative) {
  if (!ensure_figure()) return;
  sealed_ = false;
  if (relative) {
    end = gool::pointf(end.x + current_.x, end.y + current_.y);
    c1 = gool::pointf(c1.x + current_.x, c1.y + current_.y);
    c2 = gool::pointf(c2.x + current_.x, c2.y + current_.y);
  }
  sink_->add_bezier(pt(c1), pt(c2), pt(end));
  current_ = end;
  single_rect_ = false;
}

void path::arc_to(gool::pointf end, gool::sizef radii, float x_axis_rotation, bool large_arc, bool sweep,
                  bool relative) {
  if (!ensure_figure()) return;
  sealed_ = false;
  if (relative) end = gool::pointf(end.x + current_.x, end.y + current_.y);
  // The rotation comes in degrees, as the SVG arc command gives it.
  sink_->add_arc(pt(end), {radii.width, radii.height}, x_axis_rotation,
                 sweep ? d2d1::sweep_direction::clockwise : d2d1::sweep_direction::counter_clockwise,
                 large_arc ? d2d1::arc_size::large : d2d1::arc_size::small);
  current_ = end;
  single_rect_ = false;
}

// Angles are in radians and the arc runs from the current point; start serves only to find the
// end. With centre (10,10), radii 5, start 0 and sweep pi/2 the end is (10,15). A sweep beyond pi
// either way asks for the large arc.
void path::add_arc(gool::pointf center, gool::sizef radii, float start, float sweep) {
  if (!ensure_figure()) return;
  sealed_ = false;
  const gool::pointf end(center.x + radii.width * std::cos(start + sweep),
                         center.y + radii.height * std::sin(start + sweep));
  sink_->add_arc(pt(end), {radii.width, radii.height}, 0,
                 sweep > 0 ? d2d1::sweep_direction::clockwise : d2d1::sweep_direction::counter_clockwise,
                 std::fabs(sweep) > pi_f ? d2d1::arc_size::large : d2d1::arc_size::small);
  current_ = end;
  single_rect_ = false;
}

void path::set_even_odd(bool on) {
  fill_mode_ = on ? d2d1::fill_mode::alternate : d2d1::fill_mode::winding;
  if (open_for_writing()) sink_->set_fill_mode(fill_mode_);
}

void path::close_figure() {
  if (!figure_open_ || !sink_) return;
  sink_->end_figure(d2d1::figure_end::closed);
  current_ = start_;
  sealed_ = false;
  figure_open_ = false;
}

void path::add_rect(const gool::rectf& r) {
  // Read before the base call adds its own figure. The flag is set after that call, because
  // line_to clears it.
  const bool first = !geometry_ || (geometry_->figure_count() == 0 && !figure_open_);
  gool::path::add_rect(r);
  if (first) {
    rect_ = r;
    single_rect_ = true;
  } else {
    single_rect_ = false;
  }
}

void path::add_polygon(tool::slice<gool::pointf> points, bool even_odd) {
  if (points.empty()) return;
  if (!open_for_writing()) return;
  sink_->set_fill_mode(even_odd ? d2d1::fill_mode::alternate : d2d1::fill_mode::winding);
  if (figure_open_) sink_->end_figure(d2d1::figure_end::open);
  sink_->begin_figure(pt(points[0]), d2d1::figure_begin::filled);
  for (int32_t i = 1; i < points.size(); ++i) sink_->add_line(pt(points[i]));
  sink_->end_figure(d2d1::figure_end::closed);
  // Cleared before seal, which would otherwise end the figure a second time.
  figure_open_ = false;
  current_ = points[0];
  single_rect_ = false;
  seal();
}

void path::add_polygons(tool::slice<gool::pointf> outer, tool::slice<gool::pointf> inner) {
  if (outer.empty()) return;
  if (!open_for_writing()) return;
  // With alternate filling, an inner outline inside the outer one becomes a hole whichever way its
  // points run.
  sink_->set_fill_mode(d2d1::fill_mode::alternate);
  if (figure_open_) sink_->end_figure(d2d1::figure_end::open);
  for (tool::slice<gool::pointf> list : {outer, inner}) {
    if (list.empty()) continue;
    sink_->begin_figure(pt(list[0]), d2d1::figure_begin::filled);
    for (int32_t i = 1; i < list.size(); ++i) sink_->add_line(pt(list[i]));
    sink_->end_figure(d2d1::figure_end::closed);
  }
  figure_open_ = false;
  single_rect_ = false;
  seal();
}

bool path::contains_point(gool::pointf p) {
  d2d1::path_geometry* g = geometry();
  return g && g->fill_contains({p.x, p.y}, d2d1::matrix(), 0.25f);
}

// Answers 1 for a hit, 0 for a miss and 255 when there is no geometry or a value is not finite.
uint8_t path::stroke_contains(gool::pointf p, float width) {
  d2d1::path_geometry* g = geometry();
  if (!g || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(width)) return 255;
  return g->stroke_contains({p.x, p.y}, width, nullptr, d2d1::matrix(), 0.25f) ? 1 : 0;
}

gool::rectf path::bounds() const {
  seal_const();
  if (!geometry_) return {};
  const d2d1::rect_f r = geometry_->bounds(d2d1::matrix());
  // Written as a negation so that NaN edges, as well as an inverted rectangle, give an empty
  // result.
  if (!(r.left <= r.right)) return {};
  return gool::rectf(r.left, r.top, r.right, r.bottom);
}

tool::handle<gool::path> path::combine(int mode, gool::path* other) {
  auto* o = dynamic_cast<path*>(other);
  if (!o || mode < 0 || mode > 3) return nullptr;
  d2d1::path_geometry* a = geometry();
  d2d1::path_geometry* b = o->geometry();
  if (!a || !b) return nullptr;
  tool::handle<path> result(new path());
  result->reset();
  tool::handle<d2d1::geometry_sink> sink;
  if (!d2d1::succeeded(result->geometry_->open(sink))) return nullptr;
  if (!d2d1::succeeded(a->combine(*b, d2d1::combine_mode(mode), 0, sink.ptr()))) return nullptr;
  (void)sink->close();
  // The local sink wrote this geometry, so the result is marked sealed by hand; drawing on it
  // later continues in a copy.
  result->sealed_ = true;
  return result;
}

}  // namespace d2d
