/*
 * Turns path commands into lists of points and answers bounds and hit tests from them. Lines,
 * curves and arcs go through `add_point`, which appends to the open figure and moves `last_`;
 * `open_figure` starts a figure at `last_` when none is open. Closing returns `last_` to the
 * figure's start, so a following line begins a new figure there.
 */
#include "gool/flattened_path.h"

#include <algorithm>
#include <cmath>

namespace gool {

namespace {

float length_of(float x, float y) { return std::sqrt(x * x + y * y); }

// Segments for a curve whose control polygon bends by `bend` (the largest
// second difference): the flattening error of n segments is about
// bend / (8 n^2) for a quadratic and 3 bend / (4 n^2) for a cubic.
int segments_for(float bend, float factor) {
  if (!(bend > 0) || !std::isfinite(bend)) return 1;
  float n = std::ceil(std::sqrt(bend * factor / flattened_path::flatness));
  // Capping before the cast keeps a huge `n` within int range. With a bend of 80 and a factor of
  // 0.125, the root of 10 / 0.1 gives 10 segments.
  return std::clamp(int(std::min(n, float(flattened_path::max_segments))), 1, flattened_path::max_segments);
}

}  // namespace

flattened_path::figure& flattened_path::open_figure() {
  if (!open_) {
    // The figure is seeded with `last_`, so an open figure has at least one point, on which
    // `close_figure` relies.
    figures_.push_back(figure{{last_}, false, true});
    open_ = true;
  }
  return figures_.back();
}

void flattened_path::add_point(pointf p) {
  // Appending comes first: `open_figure` may still need the old `last_` as the figure's start.
  open_figure().points.push_back(p);
  last_ = p;
}

void flattened_path::reset() {
  figures_.clear();
  last_ = {};
  open_ = false;
  even_odd_ = false;
  sealed_ = false;
}

void flattened_path::begin_figure(float x, float y, bool filled) {
  open_ = false;
  last_ = pointf(x, y);
  open_figure().filled = filled;
}

void flattened_path::move_to(float x, float y, bool relative) {
  if (relative) {
    x += last_.x;
    y += last_.y;
  }
  begin_figure(x, y, true);
}

void flattened_path::line_to(float x, float y, bool relative) {
  if (relative) {
    x += last_.x;
    y += last_.y;
  }
  add_point(pointf(x, y));
}

void flattened_path::quad_to(pointf end, pointf control, bool relative) {
  pointf p0 = last_;
  if (relative) {
    end = pointf(end.x + p0.x, end.y + p0.y);
    control = pointf(control.x + p0.x, control.y + p0.y);
  }
  float bend = length_of(p0.x - 2 * control.x + end.x, p0.y - 2 * control.y + end.y);
  int n = segments_for(bend, 0.125f);
  open_figure();
  for (int i = 1; i < n; ++i) {
    float t = float(i) / float(n), u = 1 - t;
    add_point(pointf(u * u * p0.x + 2 * u * t * control.x + t * t * end.x,
                     u * u * p0.y + 2 * u * t * control.y + t * t * end.y));
  }
  add_point(end);
}

void flattened_path::cubic_to(pointf end, pointf c1, pointf c2, bool relative) {
  pointf p0 = last_;
  if (relative) {
    // All three points are relative to the start of the curve, not to one another.
    end = pointf(end.x + p0.x, end.y + p0.y);
    c1 = pointf(c1.x + p0.x, c1.y + p0.y);
    c2 = pointf(c2.x + p0.x, c2.y + p0.y);
  }
  float bend = std::max(length_of(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y),
                        length_of(c1.x - 2 * c2.x + end.x, c1.y - 2 * c2.y + end.y));
  int n = segments_for(bend, 0.75f);
  open_figure();
  for (int i = 1; i < n; ++i) {
    float t = float(i) / float(n), u = 1 - t;
    float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    add_point(pointf(a * p0.x + b * c1.x + c * c2.x + d * end.x, a * p0.y + b * c1.y + c * c2.y + d * end.y));
  }
  add_point(end);
}

void flattened_path::add_arc(pointf center, sizef radii, float start, float sweep) {
  float radius = std::max(std::fabs(radii.width), std::fabs(radii.height));
  // The chord error of an angle step a is r (1 - cos(a / 2)) ~ r a^2 / 8.
  int n = 1;
  if (radius > 0 && std::isfinite(radius) && std::isfinite(sweep)) {
    // A radius of 80 gives a step of 0.1 radian, so a full circle takes 63 segments.
    float step = 2 * std::sqrt(2 * flatness / radius);
    n = std::clamp(int(std::min(std::ceil(std::fabs(sweep) / step), float(max_segments))), 1, max_segments);
  }
  pointf first(center.x + radii.width * std::cos(start), center.y + radii.height * std::sin(start));
  // An open figure gets a line to the arc's start; otherwise that start, not the old `last_`,
  // begins the figure.
  if (open_) add_point(first);
  else begin_figure(first.x, first.y, true);
  for (int i = 1; i <= n; ++i) {
    float a = start + sweep * float(i) / float(n);
    add_point(pointf(center.x + radii.width * std::cos(a), center.y + radii.height * std::sin(a)));
  }
}

void flattened_path::close_figure() {
  if (!open_) return;
  figure& f = figures_.back();
  f.closed = true;
  last_ = f.points.front();
  open_ = false;
}

rectf flattened_path::bounds() const {
  bool any = false;
  rectf r;
  for (const figure& f : figures_) {
    for (pointf p : f.points) {
      // The first point sets all four sides, so the initial rectangle has no part in the result
      // unless there are no points.
      if (!any) {
        r = rectf(p.x, p.y, p.x, p.y);
        any = true;
        continue;
      }
      r.left = std::min(r.left, p.x);
      r.top = std::min(r.top, p.y);
      r.right = std::max(r.right, p.x);
      r.bottom = std::max(r.bottom, p.y);
    }
  }
  return r;
}

// Filling closes every figure; the winding number decides under the
// non-zero rule and its parity under the even-odd rule.
bool flattened_path::contains_point(pointf p) {
  int winding = 0;
  for (const figure& f : figures_) {
    size_t n = f.points.size();
    if (n < 3) continue;
    for (size_t i = 0; i < n; ++i) {
      pointf a = f.points[i], b = f.points[(i + 1) % n];
      // An edge's lower y counts as part of it and its upper y does not, so a vertex level with
      // `p` is not counted twice. The cross product's sign keeps crossings on one side of `p`: in
      // the square (0,0) (10,0) (10,10) (0,10), point (5,5) counts just the edge at x = 10, so the
      // winding is 1.
      if (a.y <= p.y) {
        if (b.y > p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) > 0) ++winding;
      } else if (b.y <= p.y && (b.x - a.x) * (p.y - a.y) - (p.x - a.x) * (b.y - a.y) < 0) {
        --winding;
      }
    }
  }
  // Two nested figures in the same direction give 2 within the inner one: inside by the non-zero
  // rule, outside by even-odd.
  return even_odd_ ? (winding & 1) != 0 : winding != 0;
}

}  // namespace gool
