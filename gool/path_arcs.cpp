/*
 * Turns arcs into calls on a path, with angles in radians and absolute coordinates. One function
 * walks an arc about a centre in pieces; the other works out where a rounded corner touches its
 * two lines and adds one arc between those points. Both look at the path's present state first, so
 * the result depends on what was appended before.
 */
#include "gool/path_arcs.h"

#include <cmath>

#include "gool/path.h"

namespace gool {

namespace {

constexpr float quarter_turn = 1.5707964f;

bool finite(pointf p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void append_arc(path& p, pointf center, sizef radii, float start, float sweep) {
  if (!finite(center) || !std::isfinite(radii.width) || !std::isfinite(radii.height) || !std::isfinite(start) ||
      !std::isfinite(sweep))
    return;
  const bool open = p.figure_open();
  if (std::fabs(radii.width) < 1e-5f || std::fabs(radii.height) < 1e-5f) {
    open ? p.line_to(center.x, center.y, false) : p.move_to(center.x, center.y, false);
    return;
  }
  const pointf first(center.x + std::cos(start) * radii.width, center.y + std::sin(start) * radii.height);
  open ? p.line_to(first.x, first.y, false) : p.move_to(first.x, first.y, false);
  float angle = start;
  float left = sweep;
  // Quarter turns, then the remainder.
  for (int i = 0; i < 4 && std::fabs(left) > quarter_turn; ++i) {
    // A sweep of 4 gives two quarters of 1.5708 and a remainder of about 0.8584; a negative sweep
    // steps the same way backwards.
    const float step = left > 0 ? quarter_turn : -quarter_turn;
    p.add_arc(center, radii, angle, step);
    angle += step;
    left -= step;
  }
  if (std::fabs(left) > 1e-6f) p.add_arc(center, radii, angle, left);
}

void append_arc_to(path& p, pointf corner, pointf toward, float radius) {
  if (!finite(corner) || !finite(toward) || !std::isfinite(radius) || radius < 0) return;
  const pointf from = p.last_point();
  const float ax = from.x - corner.x, ay = from.y - corner.y;
  const float bx = toward.x - corner.x, by = toward.y - corner.y;
  const float la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  const float cross = ax * by - ay * bx;
  // The cross product is la * lb times the sine of the corner angle, so comparing it with the
  // lengths makes the test independent of scale. It also keeps the divisors below away from zero.
  if (radius == 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-6f * la * lb) {
    p.line_to(corner.x, corner.y, false);
    return;
  }
  const float ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
  const float cos_angle = std::fmax(-1.0f, std::fmin(1.0f, ux * vx + uy * vy));
  const float half = std::acos(cos_angle) / 2;  // half the corner's angle
  const float tangent = radius / std::tan(half);
  const pointf t1(corner.x + ux * tangent, corner.y + uy * tangent);
  const pointf t2(corner.x + vx * tangent, corner.y + vy * tangent);
  float bisector_x = ux + vx, bisector_y = uy + vy;
  const float lbis = std::hypot(bisector_x, bisector_y);
  bisector_x /= lbis;
  bisector_y /= lbis;
  // For a right-angled corner and radius 10, half is 45 degrees, so tangent is 10 and the centre
  // lies 14.14 from the corner.
  const float distance = radius / std::sin(half);
  const pointf center(corner.x + bisector_x * distance, corner.y + bisector_y * distance);
  const float a1 = std::atan2(t1.y - center.y, t1.x - center.x);
  const float a2 = std::atan2(t2.y - center.y, t2.x - center.x);
  // Brought within half a turn either way so the arc takes the short side: from 3 to -3 the
  // difference -6 becomes about 0.28.
  float sweep = a2 - a1;
  constexpr float pi = 3.14159265f;
  while (sweep > pi) sweep -= 2 * pi;
  while (sweep < -pi) sweep += 2 * pi;
  p.line_to(t1.x, t1.y, false);
  p.add_arc(center, sizef(radius, radius), a1, sweep);
}

}  // namespace gool
