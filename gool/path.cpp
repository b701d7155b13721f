/*
 * Builds polygons, rectangles, rounded rectangles and elliptical arcs out of the path's own move,
 * line, cubic and close operations. The shape helpers add closed figures, while hline_to, vline_to
 * and arc_to continue from last_point(), so a current point must exist before they are called.
 * Arcs are computed in double and handed on as float cubics.
 */
#include "gool/path.h"

#include <cmath>

namespace gool {

namespace {

// Measured from the corner of the bounding box, not from the tangent point: a radius of 10 puts
// the control point 4.48 from the corner, which is 5.52 along the tangent.
constexpr float kappa = 0.44771522f;  // control-point distance of a quarter ellipse, per radius
constexpr double pi = 3.14159265358979323846;

}  // namespace

void path::add_polygons(tool::slice<pointf> outer, tool::slice<pointf> inner) {
  // With even-odd filling the inner polygon cuts a hole whichever way its points run.
  set_even_odd(true);
  if (!outer.empty()) {
    begin_figure(outer[0].x, outer[0].y, true);
    for (int32_t i = 1; i < outer.size(); ++i) line_to(outer[i].x, outer[i].y, false);
    close_figure();
  }
  if (!inner.empty()) {
    move_to(inner[0].x, inner[0].y, false);
    for (int32_t i = 1; i < inner.size(); ++i) line_to(inner[i].x, inner[i].y, false);
    close_figure();
  }
}

void path::add_polygon(tool::slice<pointf> points, bool even_odd) {
  set_even_odd(even_odd);
  if (points.empty()) return;
  begin_figure(points[0].x, points[0].y, true);
  for (int32_t i = 1; i < points.size(); ++i) line_to(points[i].x, points[i].y, false);
  close_figure();
}

void path::add_rect_xywh(float x, float y, float width, float height) {
  add_rect(rectf(x, y, x + width, y + height));
}

void path::add_rect(const rectf& r) {
  begin_figure(r.left, r.top, true);
  line_to(r.right, r.top, false);
  line_to(r.right, r.bottom, false);
  line_to(r.left, r.bottom, false);
  close_figure();
}

void path::add_round_rect(float x, float y, float w, float h, sizef tl, sizef tr, sizef br, sizef bl) {
  // Runs from below the top-left corner down the left side, then along the bottom, right and top.
  // cubic_to takes the end point first, then the two control points. The radii are used as given,
  // so two corners on one side should not add up to more than its length.
  move_to(x, y + tl.height, false);
  line_to(x, y + h - bl.height, false);
  cubic_to({x + bl.width, y + h}, {x, y + h - kappa * bl.height}, {x + kappa * bl.width, y + h}, false);
  line_to(x + w - br.width, y + h, false);
  cubic_to({x + w, y + h - br.height}, {x + w - kappa * br.width, y + h}, {x + w, y + h - kappa * br.height},
           false);
  line_to(x + w, y + tr.height, false);
  cubic_to({x + w - tr.width, y}, {x + w, y + kappa * tr.height}, {x + w - kappa * tr.width, y}, false);
  line_to(x + tl.width, y, false);
  cubic_to({x, y + tl.height}, {x + kappa * tl.width, y}, {x, y + kappa * tl.height}, false);
  close_figure();
}

uint8_t path::stroke_contains(pointf, float) { return 255; }

void path::hline_to(float x, bool relative) {
  // A relative line needs 0 for the other axis, while an absolute one has to repeat the current
  // coordinate.
  if (relative) line_to(x, 0, true);
  else line_to(x, last_point().y, false);
}

void path::vline_to(float y, bool relative) {
  if (relative) line_to(0, y, true);
  else line_to(last_point().x, y, false);
}

tool::handle<path> path::combine(int, path*) { return nullptr; }

// SVG 1.1 implementation notes, F.6.5 (endpoint to centre parameterisation)
// and F.6.6 (out-of-range radii).
void path::arc_to(pointf end, sizef radii, float rotation_degrees, bool large_arc, bool sweep, bool relative) {
  pointf start = last_point();
  if (relative) end = pointf(start.x + end.x, start.y + end.y);
  double rx = std::fabs(radii.width), ry = std::fabs(radii.height);
  double dx0 = start.x - end.x, dy0 = start.y - end.y;
  // Coincident end points or a vanishing radius define no ellipse, and the divisions by rx and ry
  // below need non-zero values.
  if (std::hypot(dx0, dy0) < 1e-6 || rx < 1e-6 || ry < 1e-6) {
    line_to(end.x, end.y, false);
    return;
  }
  double phi = rotation_degrees * pi / 180.0;
  double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  // F.6.5.1: the midpoint in the rotated frame.
  double x1p = cos_phi * dx0 / 2 + sin_phi * dy0 / 2;
  double y1p = -sin_phi * dx0 / 2 + cos_phi * dy0 / 2;
  // F.6.6.2: scale radii up when they cannot span the chord.
  double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  // For example, radii of 5 and a chord of 20 give lambda 4, so both radii double to 10 and just
  // span the chord.
  if (lambda > 1) {
    double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  // F.6.5.2: the centre in the rotated frame.
  double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // Rounding can push num slightly below zero after the radii were scaled up; the centre then
  // falls on the chord's midpoint.
  double coef = den > 0 && num > 0 ? std::sqrt(num / den) : 0;
  // Two ellipses pass through both points, and the flags choose between them. From (10,0) to
  // (0,10) with radii 10, differing flags give the centre (0,0) and equal flags (10,10).
  if (large_arc == sweep) coef = -coef;
  double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  // F.6.5.3: the centre.
  double cx = cos_phi * cxp - sin_phi * cyp + (start.x + end.x) / 2;
  double cy = sin_phi * cxp + cos_phi * cyp + (start.y + end.y) / 2;
  // F.6.5.5-6: start angle and sweep.
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double theta1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // atan2 gives the shorter way round, and the sweep flag fixes the direction. In the example
  // above, delta is a quarter turn; with sweep off and large_arc on it becomes minus three
  // quarters.
  if (!sweep && delta > 0) delta -= 2 * pi;
  else if (sweep && delta < 0) delta += 2 * pi;
  // Extreme radii or points overflow to a non-finite sweep: draw the chord.
  if (!std::isfinite(delta) || !std::isfinite(theta1) || !std::isfinite(cx) || !std::isfinite(cy)) {
    line_to(end.x, end.y, false);
    return;
  }
  // Cubic pieces of at most a quarter turn.
  int segments = int(std::floor(std::fabs(delta) / (pi / 2))) + 1;
  // Adding 1 after the floor keeps the count at least 1, so an exact quarter turn is cut into two
  // pieces of 45 degrees.
  double step = delta / segments;
  // Tangent length that fits a cubic to an arc of `step` radians, as a factor on the derivative;
  // about 0.265 for 45 degrees. It takes the sign of `step`, so the control points also suit arcs
  // running backwards.
  double t = 4.0 / 3.0 * std::tan(step / 4);
  auto point_at = [&](double a, double& px, double& py) {
    double ex = rx * std::cos(a), ey = ry * std::sin(a);
    px = cx + cos_phi * ex - sin_phi * ey;
    py = cy + sin_phi * ex + cos_phi * ey;
  };
  auto derivative_at = [&](double a, double& px, double& py) {
    double ex = -rx * std::sin(a), ey = ry * std::cos(a);
    px = cos_phi * ex - sin_phi * ey;
    py = sin_phi * ex + cos_phi * ey;
  };
  double a = theta1;
  for (int i = 0; i < segments; ++i) {
    double b = a + step;
    double p0x, p0y, p3x, p3y, d0x, d0y, d3x, d3y;
    point_at(a, p0x, p0y);
    point_at(b, p3x, p3y);
    derivative_at(a, d0x, d0y);
    derivative_at(b, d3x, d3y);
    // The last piece ends on the requested point itself, so rounding in the trigonometry leaves no
    // gap before the next segment.
    if (i == segments - 1) {
      p3x = end.x;
      p3y = end.y;
    }
    cubic_to(pointf(float(p3x), float(p3y)), pointf(float(p0x + t * d0x), float(p0y + t * d0y)),
             pointf(float(p3x - t * d3x), float(p3y - t * d3y)), false);
    a = b;
  }
}

}  // namespace gool
