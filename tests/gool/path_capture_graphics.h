#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "gool/flattened_path.h"
#include "tests/gool/recording_graphics.h"

namespace gool_test {

// A recording surface that keeps a full scale-and-translate transform and
// captures each drawn path with its device-space bounds, so tests can see
// where vector images land.
class path_capture_graphics : public recording_graphics {
 public:
  struct drawn_path {
    tool::handle<path> p;
    rectf device_bounds;
    bool fill = false, stroke = false;
    float scale_x = 1, scale_y = 1;
  };
  std::vector<drawn_path> drawn;
  std::vector<affine_mtx> transforms;
  bool has_state = true;
  float stroke_width = 0;

  tool::handle<path> create_path() override { return new flattened_path(); }
  state_record* state() override { return has_state ? recording_graphics::state() : nullptr; }
  void save() override {
    saved.push_back({sx, sy, tx, ty});
    recording_graphics::save();
  }
  void restore() override {
    if (!saved.empty()) {
      sx = saved.back()[0], sy = saved.back()[1], tx = saved.back()[2], ty = saved.back()[3];
      saved.pop_back();
    }
    recording_graphics::restore();
  }
  void translate(float dx, float dy) override { tx += dx * sx, ty += dy * sy; }
  void transform(const affine_mtx& m) override {
    transforms.push_back(m);
    // Scale and translation only, applied in the current space.
    tx += m.dx * sx, ty += m.dy * sy;
    sx *= m.m11, sy *= m.m22;
  }
  void set_stroke_width(float w) override {
    stroke_width = w;
    recording_graphics::set_stroke_width(w);
  }
  void draw_path(path* p, bool fill, bool stroke) override {
    rectf b = p->bounds();
    drawn.push_back({p, rectf(b.left * sx + tx, b.top * sy + ty, b.right * sx + tx, b.bottom * sy + ty), fill,
                     stroke, sx, sy});
    log("path");
  }

 protected:
  ~path_capture_graphics() override = default;

 private:
  std::vector<std::array<float, 4>> saved;
};

// The points of a flattened path's figures as "x,y x,y | x,y ...".
inline std::string figures_text(path* p) {
  auto* f = static_cast<flattened_path*>(p);
  std::string s;
  for (const auto& fig : f->figures()) {
    if (!s.empty()) s += " | ";
    bool first = true;
    for (pointf pt : fig.points) {
      char buf[48];
      std::snprintf(buf, sizeof buf, "%s%g,%g", first ? "" : " ", pt.x, pt.y);
      s += buf;
      first = false;
    }
    if (fig.closed) s += " z";
  }
  return s;
}

}  // namespace gool_test
