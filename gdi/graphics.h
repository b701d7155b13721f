#pragma once
// The drawing surface of the alternative back-end, over the flat 2-D
// stand-in. What the stand-in lacks is emulated: layers are off-screen
// bitmaps composed at pop time (masks and clip paths applied in software),
// gradients are stretched over the clip area, and failures are kept as the
// stand-in objects' last status rather than reported.

#include <cstdint>
#include <memory>
#include <vector>

#include "gool/bitmap.h"
#include "gool/brush.h"
#include "gool/graphics.h"
#include "platform/gdiplus/gdiplus.h"

namespace gdi {

class path;

// One drawing state: what save() copies and restore() brings back.
struct drawing_state : gool::graphics::state_record {
  float opacity = 1;
  int32_t reserved_word = int32_t(0x80000000u);
  GraphicsState saved_id = 0;
  float stroke_width = 0;
  std::shared_ptr<GpBrush> stroke_brush;
  gool::cap_style cap = gool::cap_style::flat;
  gool::join_style join = gool::join_style::miter;
  gool::dash_style dash = gool::dash_style::solid;
  std::vector<float> dashes;  // in stroke widths
  float dash_offset = 0;
  std::shared_ptr<GpPen> pen;  // cached; dropped when 6-12 change
  std::shared_ptr<GpBrush> fill_brush;
};

struct layer_record {
  GraphicsContainer container = 0;
  GpBitmap* bitmap = nullptr;  // null for a plain layer
  GpGraphics* previous = nullptr;
  int32_t x = 0, y = 0;
  int32_t opacity = 255;
  GpPath* clip_path = nullptr;
  int32_t mask_mode = 255;  // 255 none, 0 inverted, other direct
  tool::handle<gool::image> mask;
};

// A stand-in bitmap over an engine bitmap's own pixels (32bppPARGB with
// alpha, 32bppRGB without); null for a bitmap without pixels.
GpBitmap* twin_of(gool::bitmap* b);

class graphics : public gool::graphics {
 public:
  // Over an engine bitmap: cleared with `clear` unless it is gool::keep_pixels.
  graphics(gool::bitmap* b, gool::argb clear, uint8_t quality);
  // Over a device context or a window: opaque, quality off.
  explicit graphics(HDC dc);
  explicit graphics(HWND hwnd);
  // Over a stand-in bitmap (not owned): always cleared with `clear`.
  graphics(GpBitmap* b, gool::argb clear);

  GpGraphics* native() const { return g_; }
  bool is_valid() const { return g_ != nullptr; }
  gool::point get_offset() const { return offset_; }
  const drawing_state& current_state() const { return state_; }
  GpPen* stroke_pen();
  void apply_rendering_settings();

  // ---- gool::graphics ----
  bool uses_gdi() const override { return true; }
  void tile_image(gool::bitmap* b, const gool::rect& destination, int offset_x, int offset_y) override;
  void fill_rect_gradient(const gool::rect& r, gool::argb top_left, gool::argb top_right, gool::argb bottom_right,
                          gool::argb bottom_left) override;
  void fill_path_image(gool::path*, gool::image*) override {}
  void fill_path_color(gool::path* p, gool::argb color) override;
  void fill_round_rect_color(const gool::rect& r, gool::sizef radius, gool::argb color) override;
  void fill_rect_color(gool::argb color, const gool::rect& r) override;
  bitmap_drawer make_bitmap_drawer(gool::bitmap* b) override;
  void stroke_path_color(gool::path* p, gool::argb color, float width) override;
  void fill_dashes_vertical(const gool::rect& r, gool::argb color, int dash) override;
  void fill_dashes_horizontal(const gool::rect& r, gool::argb color, int dash) override;
  // Dash rows of length `dash` every `step` pixels, the last one ending at
  // the far edge.
  void fill_dashes(const gool::rect& r, gool::argb color, int dash, int step, bool vertical);
  void draw_line(gool::pointf start, gool::pointf end) override;
  void draw_line_color(gool::pointf start, gool::pointf end, gool::argb color, float width) override;
  tool::handle<gool::path> create_path() override;
  gool::application* get_application() override;
  bool push_clip_path(gool::path* p) override;
  bool push_clip_rect(const gool::rect& r) override;
  void pop_clip() override;
  void set_offset(gool::point offset) override;
  bool set_antialiasing(bool on) override;
  state_record* state() override { return &state_; }
  int state_depth() const override { return int(saved_.size()); }
  void save() override;
  void restore() override;
  bool restore_saved();
  bool push_layer_mask(gool::image* mask, const gool::rect& r) override;
  bool push_layer_path(gool::path* p, uint8_t opacity) override;
  bool push_layer(const gool::rect& r, uint8_t opacity, layer_filter filter) override;
  bool pop_layer() override;
  int layer_count() const override { return int(layers_.size()); }
  void set_stroke_cap(gool::cap_style c) override;
  gool::cap_style get_stroke_cap() const override { return state_.cap; }
  void set_stroke_join(gool::join_style j, float miter_limit) override;
  gool::join_style get_stroke_join() const override { return state_.join; }
  gool::dash_style get_dash_style() const override { return state_.dash; }
  void set_dash_style(gool::dash_style style, float offset) override;
  void set_dashes(const float* lengths, int count, float offset) override;
  void set_fill_image(gool::image* img) override;
  void set_fill_radial(const gool::brush& b) override;
  void set_fill_linear(const gool::brush& b) override;
  void set_fill_color(gool::argb color) override;
  gool::argb get_fill_color() const override;
  gool::argb get_stroke_color() const override;
  void set_stroke_radial(const gool::brush& b) override;
  void set_stroke_linear(const gool::brush& b) override;
  void set_stroke_color(gool::argb color) override;
  void set_stroke_width(float width) override;
  void draw_ellipse(gool::pointf center, gool::sizef radii, bool fill, bool stroke) override;
  void draw_arc(gool::pointf center, gool::sizef radii, float start, float sweep, bool fill, bool stroke) override;
  void draw_rect(const gool::rectf& r, bool fill, bool stroke) override;
  void draw_polygon(tool::slice<gool::pointf> points, bool fill, bool stroke) override;
  void draw_path(gool::path* p, bool fill, bool stroke) override;
  gool::affine_mtx get_transform() const override;
  void transform(const gool::affine_mtx& m) override;
  void set_transform(const gool::affine_mtx& m) override;
  void translate(float dx, float dy) override;
  void rotate(float radians, gool::pointf center) override;
  void scale(float sx, float sy) override;
  void skew(float sx, float sy) override;
  gool::pointf to_device_point(gool::pointf p) const override;
  gool::pointf to_world_point(gool::pointf p) const override;
  void draw_bitmap(gool::bitmap* b, const gool::rectf& destination, const gool::rect& source,
                   uint8_t opacity) override;

  // The gradient brushes, stretched over the clip bounds.
  std::shared_ptr<GpBrush> make_linear_brush(const gool::linear_brush& b);
  std::shared_ptr<GpBrush> make_radial_brush(const gool::radial_brush& b);

 protected:
  ~graphics() override;
  bool has_stroke() const { return state_.stroke_brush && state_.stroke_width > 0; }
  void drop_pen() { state_.pen.reset(); }
  void push_bitmap_layer(int x, int y, int width, int height, uint8_t opacity, layer_record& rec);

  GpGraphics* g_ = nullptr;
  GpBitmap* own_twin_ = nullptr;  // the bitmap constructor's
  gool::point offset_;
  uint8_t quality_ = 255;
  std::vector<layer_record> layers_;
  drawing_state state_;
  std::vector<drawing_state> saved_;
};

// Draws into an engine bitmap and stores the result into its pixels when
// released.
class bitmap_bits_graphics : public graphics {
 public:
  bitmap_bits_graphics(gool::bitmap* b, gool::argb clear, uint8_t quality);

 protected:
  ~bitmap_bits_graphics() override;

 private:
  tool::handle<gool::bitmap> target_;
};

// Turns anti-aliasing on for its scope.
class smoothing_scope {
 public:
  explicit smoothing_scope(GpGraphics* g);
  ~smoothing_scope();
  smoothing_scope(const smoothing_scope&) = delete;
  smoothing_scope& operator=(const smoothing_scope&) = delete;

 private:
  GpGraphics* g_;
  SmoothingMode saved_ = SmoothingModeNone;
};

// Dash rectangles of a vertical row over [top, bottom] (bottom inclusive
// here, as the row's own convention): the first at the top, the last
// ending at the bottom, the rest spread evenly.
std::vector<int> dash_starts(int top, int bottom, int dash, int step);

}  // namespace gdi
