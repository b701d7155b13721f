#pragma once

#include "gool/geom.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace gool {

// A geometry path built by figures. The back-ends implement the pure
// operations; the shapes composed from them (rectangles, polygons, rounded
// rectangles, SVG arcs) are built here.
class path : public tool::resource_x<path> {
 public:
  // The outer list as one filled figure and the inner list as a second one,
  // with even-odd filling, so the inner figure cuts a hole.
  virtual void add_polygons(tool::slice<pointf> outer, tool::slice<pointf> inner);
  virtual void add_polygon(tool::slice<pointf> points, bool even_odd);
  virtual void add_rect_xywh(float x, float y, float width, float height);
  virtual void add_rect(const rectf& r);
  // Corner radii in the order top-left, top-right, bottom-right, bottom-left.
  virtual void add_round_rect(float x, float y, float width, float height, sizef top_left,
                              sizef top_right, sizef bottom_right, sizef bottom_left);
  virtual bool contains_point(pointf p) = 0;
  // 0 outside, 1 inside, 255 when the implementation cannot tell.
  virtual uint8_t stroke_contains(pointf p, float width);
  virtual void reset() = 0;
  virtual void seal() = 0;
  virtual void begin_figure(float x, float y, bool filled) = 0;
  virtual void move_to(float x, float y, bool relative) = 0;
  virtual void line_to(float x, float y, bool relative) = 0;
  virtual void hline_to(float x, bool relative);
  virtual void vline_to(float y, bool relative);
  // Angles in radians.
  virtual void add_arc(pointf center, sizef radii, float start, float sweep) = 0;
  virtual void quad_to(pointf end, pointf control, bool relative) = 0;
  virtual void cubic_to(pointf end, pointf control1, pointf control2, bool relative) = 0;
  virtual void set_even_odd(bool on) = 0;
  virtual void close_figure() = 0;
  virtual bool figure_closed() const = 0;
  virtual bool figure_open() const { return !figure_closed(); }
  // The SVG elliptical arc command.
  virtual void arc_to(pointf end, sizef radii, float x_axis_rotation, bool large_arc, bool sweep,
                      bool relative);
  virtual rectf bounds() const = 0;
  virtual void set_last_point(pointf) {}
  virtual pointf last_point() const = 0;
  // The combination of this path with `other`; null where unsupported.
  virtual tool::handle<path> combine(int mode, path* other);

 protected:
  ~path() override = default;
};

}  // namespace gool
