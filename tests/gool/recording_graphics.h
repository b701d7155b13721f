/*
 * Supplies a path and a drawing surface that draw nothing and instead append many of their calls
 * to a list of text lines, in call order, for tests to compare. The surface also keeps a stack of
 * state records, a layer count and a simple transform, so code that saves, restores or converts
 * points gets consistent answers. Paths made by the surface are recording paths, and the newest
 * stays reachable through last_path. Slots with an empty body or a fixed answer leave no trace in
 * the list.
 */
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gool/graphics.h"
#include "gool/path.h"

namespace gool_test {

using namespace gool;

// A path that records its calls as text.
class recording_path : public path {
 public:
  std::vector<std::string> calls;
  pointf last;
  // True at first because a new path has no open figure; begin_figure() and move_to() clear it and
  // close_figure() sets it again.
  bool closed = true;

  bool contains_point(pointf) override { return false; }
  void reset() override { calls.clear(); }
  void seal() override {}
  void begin_figure(float x, float y, bool) override { log("begin", x, y); last = {x, y}; closed = false; }
  void move_to(float x, float y, bool) override { log("move", x, y); last = {x, y}; closed = false; }
  void line_to(float x, float y, bool) override { log("line", x, y); last = {x, y}; }
  // Only the angles are logged, not the centre or the size.
  void add_arc(pointf, sizef, float start, float sweep) override { log("arc", start, sweep); }
  // Logs the end point without the control point, as cubic_to() does; a test that needs control
  // points has to override both.
  void quad_to(pointf end, pointf, bool) override { log("quad", end.x, end.y); last = end; }
  void cubic_to(pointf end, pointf, pointf, bool) override { log("cubic", end.x, end.y); last = end; }
  void set_even_odd(bool on) override { calls.push_back(on ? "even-odd" : "non-zero"); }
  void close_figure() override { calls.push_back("close"); closed = true; }
  bool figure_closed() const override { return closed; }
  rectf bounds() const override { return {}; }
  pointf last_point() const override { return last; }

 private:
  void log(const char* what, float x, float y) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s %g %g", what, x, y);
    calls.push_back(buf);
  }
};

// A surface that records every drawing call as a line of text and keeps a
// transform of scale and translation only (enough for the unit conversions).
class recording_graphics : public graphics {
 public:
  std::vector<std::string> calls;
  // Starts with one record, and restore() never removes the last, so state() can always use
  // back().
  std::vector<state_record> states{state_record{}};
  int layers = 0;
  // Scale, translation and an angle in radians, kept apart and combined in to_device_point().
  float sx = 1, sy = 1, tx = 0, ty = 0, rotation = 0;
  // Keeps the newest path alive, so its calls can still be read after the drawing code has
  // released it.
  tool::handle<recording_path> last_path;

  explicit recording_graphics(bool transparent = false) : graphics(transparent) {}

  void log(const std::string& s) { calls.push_back(s); }
  // Writes the four edges, not a width and height: a 40 by 80 rectangle at 5,5 is "5,5,45,85".
  static std::string r2s(const rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

  void fill_rect_gradient(const rect&, argb, argb, argb, argb) override { log("gradient"); }
  void fill_path_image(path*, image*) override { log("fill-path-image"); }
  void fill_path_color(path*, argb) override { log("fill-path-color"); }
  void fill_round_rect_color(const rect&, sizef, argb) override { log("fill-round-rect"); }
  void fill_rect_color(argb c, const rect& r) override {
    char buf[16];
    // Pads to eight hexadecimal digits, so a word of 255 reads "000000ff".
    std::snprintf(buf, sizeof buf, "%08x", c.word());
    log(std::string("fill ") + buf + " " + r2s(r));
  }
  void stroke_path_color(path*, argb, float) override { log("stroke-path"); }
  void draw_text_layout(text_layout*, float, float, argb) override { log("text"); }
  void fill_dashes_vertical(const rect&, argb, int) override {}
  void fill_dashes_horizontal(const rect&, argb, int) override {}
  void draw_line(pointf a, pointf b) override {
    char buf[96];
    std::snprintf(buf, sizeof buf, "line %g,%g-%g,%g", a.x, a.y, b.x, b.y);
    log(buf);
  }
  void draw_line_color(pointf, pointf, argb, float) override {}
  // Each call replaces last_path; an earlier path then lives only as long as its other holders
  // keep it.
  tool::handle<path> create_path() override {
    last_path = new recording_path();
    return last_path.ptr();
  }
  application* get_application() override { return nullptr; }
  bool push_clip_path(path*) override { return true; }
  bool push_clip_rect(const rect& r) override {
    log("clip " + r2s(r));
    return true;
  }
  void pop_clip() override { log("pop-clip"); }
  void set_offset(point) override {}
  // Points into the vector, and save() may move its records, so the pointer must be fetched again
  // after a save().
  state_record* state() override { return &states.back(); }
  // The first record does not count, so balanced saves and restores read 0.
  int state_depth() const override { return int(states.size()) - 1; }
  // Copies the current record; changes made afterwards go to the copy and vanish with restore().
  // The transform members are not part of the record.
  void save() override { states.push_back(states.back()); }
  void restore() override {
    // A restore() without a matching save() changes nothing.
    if (states.size() > 1) states.pop_back();
  }
  // The comma operator counts the layer first and then returns true.
  bool push_layer_mask(image*, const rect&) override { return ++layers, true; }
  bool push_layer_path(path*, uint8_t) override { return ++layers, true; }
  bool push_layer(const rect&, uint8_t, layer_filter) override { return ++layers, true; }
  bool pop_layer() override {
    // Refuses when no layer is open, which keeps the count from going below zero.
    if (!layers) return false;
    --layers;
    return true;
  }
  int layer_count() const override { return layers; }
  void set_stroke_cap(cap_style) override {}
  cap_style get_stroke_cap() const override { return cap_style::flat; }
  void set_stroke_join(join_style, float) override {}
  join_style get_stroke_join() const override { return join_style::miter; }
  dash_style get_dash_style() const override { return dash_style::solid; }
  void set_dash_style(dash_style, float) override { log("dash-solid"); }
  void set_fill_image(image*) override { log("fill-image"); }
  void set_fill_radial(const brush&) override { log("fill-radial"); }
  void set_fill_linear(const brush&) override { log("fill-linear"); }
  // Writes the colour word in decimal, unlike fill_rect_color(): a word of 255 reads "fill-color
  // 255".
  void set_fill_color(argb c) override { log("fill-color " + std::to_string(c.word())); }
  argb get_fill_color() const override { return {}; }
  argb get_stroke_color() const override { return {}; }
  void set_stroke_radial(const brush&) override { log("stroke-radial"); }
  void set_stroke_linear(const brush&) override { log("stroke-linear"); }
  void set_stroke_color(argb c) override { log("stroke-color " + std::to_string(c.word())); }
  // The cast cuts off the fraction, so a width of 1.5 is logged as "stroke-width 1".
  void set_stroke_width(float w) override { log("stroke-width " + std::to_string(int(w))); }
  void draw_ellipse(pointf c, sizef, bool, bool) override {
    char buf[64];
    std::snprintf(buf, sizeof buf, "ellipse %g,%g", c.x, c.y);
    log(buf);
  }
  void draw_rect(const rectf&, bool, bool) override { log("rect"); }
  void draw_polygon(tool::slice<pointf> pts, bool, bool) override {
    log("polygon " + std::to_string(pts.size()));
  }
  void draw_path(path*, bool, bool) override { log("path"); }
  affine_mtx get_transform() const override { return affine_mtx(sx, 0, 0, sy, tx, ty); }
  void transform(const affine_mtx&) override {}
  void set_transform(const affine_mtx&) override {}
  void translate(float dx, float dy) override { tx += dx, ty += dy; }
  void rotate(float radians, pointf) override { rotation += radians; }
  // Factors multiply, so scaling twice by 2 gives 4; the translation stays as it is.
  void scale(float x, float y) override { sx *= x, sy *= y; }
  void skew(float, float) override {}
  // Scales first, then rotates, then translates. With a scale of 2, a quarter turn and tx = 10,
  // the point 3,0 becomes 6,0, then 0,6 and finally 10,6.
  pointf to_device_point(pointf p) const override {
    const float c = std::cos(rotation), s = std::sin(rotation);
    const float x = p.x * sx, y = p.y * sy;
    return pointf(x * c - y * s + tx, x * s + y * c + ty);
  }
  // Takes the translation off before dividing by the scale: with tx = 10 and sx = 2, 16 goes back
  // to 3. It reverses to_device_point() while rotation is 0, and needs scale factors other than
  // zero.
  pointf to_world_point(pointf p) const override { return pointf((p.x - tx) / sx, (p.y - ty) / sy); }
  void draw_bitmap(bitmap*, const rectf& d, const rect& s, uint8_t opacity) override {
    // The destination is converted to whole numbers to share r2s() with the source. to_string()
    // promotes the opacity to int, so 255 prints as digits and not as a character.
    log("bitmap " + r2s(rect::from_float(d)) + " from " + r2s(s) + " @" + std::to_string(opacity));
  }

 protected:
  ~recording_graphics() override = default;
};

}  // namespace gool_test
