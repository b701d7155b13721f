/*
 * Formats path, layer, shape and state calls as text and passes each line to the inherited log.
 * Layers, save and restore also go on to the base class, which keeps its own nesting in step; the
 * other drawing overrides here only log. Tests compare or search these lines literally, so a
 * change in wording, spacing or number format changes what they see.
 */
#pragma once
// A recording graphics for paint dumps: every drawing call as one line with
// its geometry and colour, layers and clips included. The developer tool's
// "paint" command and the paint tests print the same lines.

#include <cstdio>
#include <string>

#include "gool/flattened_path.h"
#include "tests/gool/recording_application.h"
#include "tests/gool/recording_graphics.h"

namespace paint_test {

using namespace gool;

// Answers that effects (filter layers) are supported.
class effects_application final : public gool_test::recording_application {
 public:
  bool supports_effects() const override { return true; }

 protected:
  ~effects_application() override = default;
};

class dump_graphics : public gool_test::recording_graphics {
 public:
  // Each graphics holds its own application; get_application() lends out the pointer, which is
  // good while this graphics lives.
  tool::handle<effects_application> app{new effects_application()};

  // Eight digits with leading zeros, alpha first: opaque red prints as ffff0000.
  static std::string hex(argb c) {
    char buf[12];
    std::snprintf(buf, sizeof buf, "%08x", c.word());
    return buf;
  }
  // %g drops trailing zeros, so 100.0 prints as 100 while 0.5 keeps its fraction.
  static std::string f2s(const rectf& r) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%g,%g,%g,%g", r.left, r.top, r.right, r.bottom);
    return buf;
  }

  application* get_application() override { return app.ptr(); }
  tool::handle<path> create_path() override { return new flattened_path(); }
  void fill_path_color(path* p, argb c) override { log("fill-path " + hex(c) + " " + f2s(p->bounds())); }
  // Logs only the bounds, so the line does not tell which image filled the path.
  void fill_path_image(path* p, image*) override { log("fill-path-image " + f2s(p->bounds())); }
  void stroke_path_color(path* p, argb c, float w) override {
    // The width is cut to a whole number: 1.5 prints as w1.
    log("stroke-path " + hex(c) + " " + f2s(p->bounds()) + " w" + std::to_string(int(w)));
  }
  void fill_dashes_vertical(const rect& r, argb c, int dash) override {
    log("dashes-v " + hex(c) + " " + r2s(r) + " " + std::to_string(dash));
  }
  void fill_dashes_horizontal(const rect& r, argb c, int dash) override {
    log("dashes-h " + hex(c) + " " + r2s(r) + " " + std::to_string(dash));
  }
  bool push_clip_path(path* p) override {
    log("clip-path " + f2s(p->bounds()));
    // Reports success without calling the base class, so the caller goes on painting as if the
    // clip were in place.
    return true;
  }
  bool push_layer(const rect& r, uint8_t opacity, layer_filter filter) override {
    // A filter is noted only as present; its kind and values are not printed.
    log("layer " + r2s(r) + " @" + std::to_string(opacity) + (filter ? " filter" : ""));
    return recording_graphics::push_layer(r, opacity, filter);
  }
  bool push_layer_path(path* p, uint8_t opacity) override {
    log("layer-path " + f2s(p->bounds()) + " @" + std::to_string(opacity));
    return recording_graphics::push_layer_path(p, opacity);
  }
  bool pop_layer() override {
    log("pop-layer");
    return recording_graphics::pop_layer();
  }
  // Shape lines carry no colour of their own, so a reader has to look back to the last fill or
  // stroke line.
  void set_fill_color(argb c) override { log("fill-color " + hex(c)); }
  void set_stroke_color(argb c) override { log("stroke-color " + hex(c)); }
  void draw_ellipse(pointf c, sizef r, bool fill, bool stroke) override {
    char buf[96];
    std::snprintf(buf, sizeof buf, "ellipse %g,%g r%g,%g%s%s", c.x, c.y, r.width, r.height, fill ? " fill" : "",
                  stroke ? " stroke" : "");
    log(buf);
  }
  void draw_rect(const rectf& r, bool fill, bool stroke) override {
    log("rect " + f2s(r) + (fill ? " fill" : "") + (stroke ? " stroke" : ""));
  }
  void draw_path(path* p, bool fill, bool stroke) override {
    log("path " + f2s(p->bounds()) + (fill ? " fill" : "") + (stroke ? " stroke" : ""));
  }
  // Brush stops and geometry are left out of the line.
  void set_fill_linear(const brush&) override { log("fill-linear"); }
  void set_fill_radial(const brush&) override { log("fill-radial"); }
  // The matrix is logged but not applied: later lines print their coordinates as the caller passed
  // them.
  void transform(const affine_mtx& m) override {
    char buf[128];
    std::snprintf(buf, sizeof buf, "transform %g,%g,%g,%g,%g,%g", m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
    log(buf);
  }
  void save() override {
    log("save");
    recording_graphics::save();
  }
  void restore() override {
    log("restore");
    recording_graphics::restore();
  }

 protected:
  // Protected, so instances are made with new and held by a handle, not placed on the stack.
  ~dump_graphics() override = default;
};

}  // namespace paint_test
