#pragma once
// A geometry path of the 2-D back-end over a path geometry of the drawing
// stand-in. A geometry is written once; a path extended after it was
// sealed (drawn, measured, hit-tested) copies its figures into a fresh
// geometry and goes on writing there.

#include "gool/path.h"
#include "platform/d2d/d2d1.h"

namespace d2d {

class path : public gool::path {
 public:
  path() = default;

  void add_polygons(tool::slice<gool::pointf> outer, tool::slice<gool::pointf> inner) override;
  void add_polygon(tool::slice<gool::pointf> points, bool even_odd) override;
  void add_rect(const gool::rectf& r) override;
  bool contains_point(gool::pointf p) override;
  uint8_t stroke_contains(gool::pointf p, float width) override;
  void reset() override;
  void seal() override;
  void begin_figure(float x, float y, bool filled) override;
  void move_to(float x, float y, bool relative) override;
  void line_to(float x, float y, bool relative) override;
  void add_arc(gool::pointf center, gool::sizef radii, float start, float sweep) override;
  void quad_to(gool::pointf end, gool::pointf control, bool relative) override;
  void cubic_to(gool::pointf end, gool::pointf control1, gool::pointf control2, bool relative) override;
  void set_even_odd(bool on) override;
  void close_figure() override;
  bool figure_closed() const override { return !figure_open_; }
  void arc_to(gool::pointf end, gool::sizef radii, float x_axis_rotation, bool large_arc, bool sweep,
              bool relative) override;
  gool::rectf bounds() const override;
  void set_last_point(gool::pointf p) override { current_ = p; }
  gool::pointf last_point() const override { return current_; }
  tool::handle<gool::path> combine(int mode, gool::path* other) override;

  // The sealed geometry (null for a path that never had one).
  d2d1::path_geometry* geometry();
  bool is_single_rect() const { return single_rect_; }
  const gool::rectf& single_rect() const { return rect_; }
  bool is_sealed() const { return sealed_; }

 protected:
  ~path() override = default;

 private:
  // Opens the geometry for writing; false when no sink could be had.
  bool open_for_writing();
  bool ensure_figure();
  void seal_const() const { const_cast<path*>(this)->seal(); }

  bool filled_ = false;
  bool sealed_ = false;
  bool figure_open_ = false;
  gool::pointf start_;
  gool::pointf current_;
  gool::rectf rect_;
  bool single_rect_ = false;
  d2d1::fill_mode fill_mode_ = d2d1::fill_mode::alternate;
  tool::handle<d2d1::path_geometry> geometry_;
  tool::handle<d2d1::geometry_sink> sink_;
};

}  // namespace d2d
