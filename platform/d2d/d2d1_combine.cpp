// Boolean combination of path geometries: both are flattened to polygons
// and combined by Clipper; the result is closed, filled figures of lines.

#include <algorithm>
#include <cmath>

#include "platform/d2d/d2d1.h"

#ifdef VORLIX_HAVE_CLIPPER
#include <polyclipping/clipper.hpp>
#endif

namespace d2d1 {

#ifdef VORLIX_HAVE_CLIPPER
namespace {

// Clipper works on integers: 1/1024 of a unit keeps sub-pixel detail.
constexpr double fixed_scale = 1024.0;
// At the limit a coordinate becomes 4.0e6 x 1024 = 4.096e9, which fits a 64-bit cInt but not a
// 32-bit one.
constexpr double coordinate_limit = 4.0e6;

ClipperLib::IntPoint to_fixed(point_f p) {
  auto v = [](float f) {
    return ClipperLib::cInt(std::llround(std::clamp<double>(f, -coordinate_limit, coordinate_limit) * fixed_scale));
  };
  return {v(p.x), v(p.y)};
}

// Makes one polygon per figure, in fixed units. The figure's closed flag is not consulted, because
// combine() hands every polygon to Clipper as a closed path.
ClipperLib::Paths flatten(const path_geometry& g, float tolerance) {
  ClipperLib::Paths out;
  // A tolerance that is zero, negative or NaN becomes 0.25, and a smaller positive one is raised
  // to 0.05, which bounds the number of steps.
  const double tol = std::max(0.05, double(tolerance > 0 ? tolerance : 0.25));
  for (const auto& f : g.figures()) {
    if (!std::isfinite(f.start.x) || !std::isfinite(f.start.y)) continue;
    ClipperLib::Path poly;
    poly.push_back(to_fixed(f.start));
    point_f from = f.start;
    for (const auto& s : f.segments) {
      // A non-finite end point cuts the figure short here; the points gathered so far still form
      // its polygon.
      if (!std::isfinite(s.p3.x) || !std::isfinite(s.p3.y)) break;
      if (!s.is_line) {
        // Steps enough that the chord error stays below the tolerance.
        const double len = std::hypot(s.p1.x - from.x, s.p1.y - from.y) + std::hypot(s.p2.x - s.p1.x, s.p2.y - s.p1.y) +
                           std::hypot(s.p3.x - s.p2.x, s.p3.y - s.p2.y);
        // The control polygon's length bounds the curve's. A length of 100 at tolerance 0.25 gives
        // sqrt(400) = 20 steps; 256 is the ceiling.
        const int steps = std::clamp(int(std::ceil(std::sqrt(len / tol))), 1, 256);
        // Stops one short of t = 1, since the exact end point is pushed below for lines and curves
        // alike.
        for (int i = 1; i < steps; ++i) {
          const float t = float(i) / steps, u = 1 - t;
          poly.push_back(to_fixed({u * u * u * from.x + 3 * u * u * t * s.p1.x + 3 * u * t * t * s.p2.x + t * t * t * s.p3.x,
                                   u * u * u * from.y + 3 * u * u * t * s.p1.y + 3 * u * t * t * s.p2.y + t * t * t * s.p3.y}));
        }
      }
      poly.push_back(to_fixed(s.p3));
      from = s.p3;
    }
    if (poly.size() >= 3) out.push_back(std::move(poly));
  }
  return out;
}

}  // namespace

result path_geometry::combine(const path_geometry& other, combine_mode mode, float tolerance,
                              geometry_sink* sink) const {
  if (!sink) return invalid_arg;
  ClipperLib::Clipper clipper;
  ClipperLib::Paths subject = flatten(*this, tolerance), clip = flatten(other, tolerance);
  clipper.AddPaths(subject, ClipperLib::ptSubject, true);
  clipper.AddPaths(clip, ClipperLib::ptClip, true);
  // Union also serves any mode the switch does not name. For exclude, this geometry is the
  // subject, so `other` is cut out of it.
  ClipperLib::ClipType type = ClipperLib::ctUnion;
  switch (mode) {
    case combine_mode::intersect: type = ClipperLib::ctIntersection; break;
    case combine_mode::xor_mode: type = ClipperLib::ctXor; break;
    case combine_mode::exclude: type = ClipperLib::ctDifference; break;
    default: break;
  }
  // Each operand is filled by its own rule, so the two geometries may differ in fill mode.
  auto fill = [](fill_mode m) { return m == fill_mode::winding ? ClipperLib::pftNonZero : ClipperLib::pftEvenOdd; };
  ClipperLib::Paths result_paths;
  if (!clipper.Execute(type, result_paths, fill(fill_mode_), fill(other.fill_mode_))) return fail;
  // Clipper winds holes opposite to their outer contours, so they cancel to zero and stay empty
  // under the winding rule. Nothing reaches the sink before Execute succeeds.
  sink->set_fill_mode(fill_mode::winding);
  for (const auto& poly : result_paths) {
    if (poly.size() < 3) continue;
    auto at = [](const ClipperLib::IntPoint& p) { return point_f{float(p.X / fixed_scale), float(p.Y / fixed_scale)}; };
    sink->begin_figure(at(poly[0]), figure_begin::filled);
    for (size_t i = 1; i < poly.size(); ++i) sink->add_line(at(poly[i]));
    sink->end_figure(figure_end::closed);
  }
  // The sink is left open: closing it is up to the caller, and an empty result adds no figures.
  return ok;
}
#else
// Built without Clipper, every combination fails and the sink is untouched.
result path_geometry::combine(const path_geometry&, combine_mode, float, geometry_sink*) const { return fail; }
#endif

}  // namespace d2d1
