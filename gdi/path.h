#pragma once
// A geometry path of the alternative back-end over the drawing stand-in's
// path. The stand-in's path stays open for appending, so this class only
// tracks the open figure and the current point. A move while a figure is
// open continues that figure from the new point; arcs are a pixel smaller
// than their radii say; quadratic curves are added as cubic ones.

#include "gool/path.h"
#include "platform/gdiplus/gdiplus.h"

namespace gdi {

class path : public gool::path {
 public:
  path();
  GpPath* native() const { return path_; }
  bool sealed() const { return sealed_; }

  void add_polygons(tool::slice<gool::pointf> outer, tool::slice<gool::pointf> inner) override;
  void add_polygon(tool::slice<gool::pointf> points, bool even_odd) override;
  void add_round_rect(float x, float y, float width, float height, gool::sizef top_left, gool::sizef top_right,
                      gool::sizef bottom_right, gool::sizef bottom_left) override;
  bool contains_point(gool::pointf p) override;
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
  gool::rectf bounds() const override;
  void set_last_point(gool::pointf p) override { current_ = p; }
  gool::pointf last_point() const override { return current_; }

 protected:
  ~path() override;

 private:
  void ensure_figure();
  void polygon_figure(tool::slice<gool::pointf> points);

  GpPath* path_ = nullptr;
  int32_t filled_ = 0;
  bool sealed_ = true;
  bool figure_open_ = false;
  gool::pointf start_{};
  gool::pointf current_{};
};

}  // namespace gdi
