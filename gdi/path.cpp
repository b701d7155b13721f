/*
 * Builds a geometry path by appending to one GDI+ path. The segment calls line_to, quad_to and
 * cubic_to first pass through ensure_figure, which opens a figure at current_ when none is open,
 * then move current_ to their end point. figure_open_ and current_ are kept here and decide where
 * the next segment starts. The polygon methods write whole closed figures straight into the path
 * without using that state.
 */
#include "gdi/path.h"

namespace gdi {

namespace {
// 180 divided by pi. GDI+ takes arc angles in degrees while add_arc is given radians, so a sweep
// of 1.5708 becomes about 90.
constexpr float degrees_per_radian = 57.29578f;
}

path::path() { (void)GdipCreatePath(FillModeAlternate, &path_); }

path::~path() { (void)GdipDeletePath(path_); }

void path::polygon_figure(tool::slice<gool::pointf> points) {
  (void)GdipStartPathFigure(path_);
  // Each line needs the point before it, so the loop starts at 1. Four points add three lines, and
  // closing the figure adds the fourth edge.
  for (int32_t i = 1; i < points.size(); ++i)
    (void)GdipAddPathLine(path_, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
  (void)GdipClosePathFigure(path_);
}

void path::add_polygons(tool::slice<gool::pointf> outer, tool::slice<gool::pointf> inner) {
  // An empty outer contour drops the inner one too. With both present, alternate filling makes an
  // inner contour inside the outer one a hole, whichever way its points run.
  if (outer.size() == 0) return;
  polygon_figure(outer);
  if (inner.size() > 0) polygon_figure(inner);
  (void)GdipSetPathFillMode(path_, FillModeAlternate);
}

void path::add_polygon(tool::slice<gool::pointf> points, bool even_odd) {
  if (points.size() == 0) return;
  polygon_figure(points);
  (void)GdipSetPathFillMode(path_, even_odd ? FillModeAlternate : FillModeWinding);
}

void path::add_round_rect(float x, float y, float width, float height, gool::sizef top_left, gool::sizef top_right,
                          gool::sizef bottom_right, gool::sizef bottom_left) {
  // Pixel centres.
  gool::path::add_round_rect(x + 0.5f, y + 0.5f, width, height, top_left, top_right, bottom_right, bottom_left);
}

bool path::contains_point(gool::pointf p) {
  seal();
  // Starts as FALSE so that a failed hit test, whose status is dropped, reads as outside.
  BOOL inside = FALSE;
  (void)GdipIsVisiblePathPoint(path_, p.x, p.y, nullptr, &inside);
  return inside != FALSE;
}

void path::reset() { (void)GdipResetPath(path_); }

void path::seal() {
  if (!sealed_ && figure_open_) figure_open_ = false;
}

void path::begin_figure(float x, float y, bool filled) {
  // A figure still open is closed with an edge back to its own start before the new one begins.
  if (figure_open_) (void)GdipClosePathFigure(path_);
  sealed_ = false;
  figure_open_ = true;
  filled_ = filled ? 1 : 0;
  start_ = current_ = {x, y};
  (void)GdipStartPathFigure(path_);
}

void path::move_to(float x, float y, bool relative) {
  gool::pointf p{x, y};
  // A relative move adds to the current point: from (10, 10), a move by (5, 0) gives (15, 10).
  if (relative) p = {current_.x + x, current_.y + y};
  current_ = p;
  if (!figure_open_) begin_figure(p.x, p.y, true);
}

void path::ensure_figure() {
  sealed_ = false;
  if (!figure_open_) begin_figure(current_.x, current_.y, true);
}

void path::line_to(float x, float y, bool relative) {
  ensure_figure();
  gool::pointf p{x, y};
  if (relative) p = {current_.x + x, current_.y + y};
  (void)GdipAddPathLine(path_, current_.x, current_.y, p.x, p.y);
  current_ = p;
}

void path::add_arc(gool::pointf c, gool::sizef r, float start, float sweep) {
  sealed_ = false;
  (void)GdipAddPathArc(path_, c.x - r.width, c.y - r.height, std::abs(2 * r.width) - 1, std::abs(2 * r.height) - 1,
                       start * degrees_per_radian, sweep * degrees_per_radian);
}

void path::quad_to(gool::pointf end, gool::pointf q, bool relative) {
  ensure_figure();
  const gool::pointf p0 = current_;
  if (relative) end = {p0.x + end.x, p0.y + end.y}, q = {p0.x + q.x, p0.y + q.y};
  // A quadratic curve equals a cubic one whose control points lie two thirds of the way from each
  // end to q. From (0, 0) to (60, 0) with q at (30, 60), they are (20, 40) and (40, 40).
  const gool::pointf c1{p0.x + 2.0f / 3 * (q.x - p0.x), p0.y + 2.0f / 3 * (q.y - p0.y)};
  const gool::pointf c2{end.x + 2.0f / 3 * (q.x - end.x), end.y + 2.0f / 3 * (q.y - end.y)};
  (void)GdipAddPathBezier(path_, p0.x, p0.y, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
  current_ = end;
}

void path::cubic_to(gool::pointf end, gool::pointf c1, gool::pointf c2, bool relative) {
  ensure_figure();
  const gool::pointf p0 = current_;
  // All three relative points are offsets from the segment's start, not from one another.
  if (relative) end = {p0.x + end.x, p0.y + end.y}, c1 = {p0.x + c1.x, p0.y + c1.y}, c2 = {p0.x + c2.x, p0.y + c2.y};
  (void)GdipAddPathBezier(path_, p0.x, p0.y, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
  current_ = end;
}

void path::set_even_odd(bool on) { (void)GdipSetPathFillMode(path_, on ? FillModeAlternate : FillModeWinding); }

void path::close_figure() {
  if (!figure_open_) return;
  sealed_ = false;
  (void)GdipClosePathFigure(path_);
  figure_open_ = false;
}

gool::rectf path::bounds() const {
  const_cast<path*>(this)->seal();
  GpRectF r{};
  (void)GdipGetPathWorldBounds(path_, &r, nullptr, nullptr);
  // GDI+ reports a width and height but rectf takes edges: X 10 with Width 30 gives a right edge
  // of 40.
  return gool::rectf(r.X, r.Y, r.X + r.Width, r.Y + r.Height);
}

}  // namespace gdi
