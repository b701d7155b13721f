#pragma once
// The callbacks through which laid-out text draws itself into a graphics:
// glyph runs, underlines and strike-throughs, each with the client drawing
// effect the text carries. A brush effect paints with that brush; a
// glyph-outline effect (hosts implement it) fills and strokes the run's
// outline; any other effect draws nothing.

#include "d2d/graphics.h"
#include "platform/d2d/d2d1.h"

namespace d2d {

class glyph_outline_effect : public tool::resource {
 public:
  // Each may answer null: that part is not drawn.
  virtual tool::handle<d2d1::brush> fill_brush(const d2d1::glyph_run& run) = 0;
  virtual tool::handle<d2d1::brush> stroke_brush() = 0;
  virtual float stroke_width() = 0;
  virtual tool::handle<d2d1::stroke_style> stroke_style() = 0;

 protected:
  ~glyph_outline_effect() override = default;
};

// An underline or strike-through: its length, its thickness and its offset
// from the baseline (downwards positive).
struct text_line_decoration {
  float width = 0, thickness = 0, offset = 0;
};

class text_renderer {
 public:
  explicit text_renderer(graphics* g) : g_(g) {}

  bool is_pixel_snapping_disabled() const { return false; }
  d2d1::matrix current_transform() const;
  // Targets here work in device-independent pixels: one per DIP.
  float pixels_per_dip() const { return 1.0f; }
  d2d1::result draw_glyph_run(float x, float y, const d2d1::glyph_run& run, tool::resource* effect);
  d2d1::result draw_underline(float x, float y, const text_line_decoration& line, tool::resource* effect);
  d2d1::result draw_strikethrough(float x, float y, const text_line_decoration& line, tool::resource* effect);
  // Inline objects are not drawn through this path.
  d2d1::result draw_inline_object() const { return no_interface; }

  static constexpr d2d1::result no_interface = int32_t(0x80004002u);

 private:
  d2d1::result fill_line(float x, float y, const text_line_decoration& line, tool::resource* effect);
  graphics* g_;
};

}  // namespace d2d
