#pragma once
// The drawing surface of the 2-D back-end: every gool::graphics operation
// drawn on one render target. Subclasses decide where the target comes
// from (bitmaps, pixel buffers, windows) and what happens when drawing
// ends; this class keeps the drawing state, its stack, the stroke styles,
// the brush caches, clips and layers.

#include <cstdint>
#include <vector>

#include "gool/bitmap.h"
#include "gool/brush.h"
#include "gool/graphics.h"
#include "platform/d2d/d2d1.h"

namespace d2d {

class application;
class path;

// One drawing state: what save() copies and restore() brings back.
struct drawing_state : gool::graphics::state_record {
  int32_t reserved_word = int32_t(0x80000000u);  // copied with the state only
  tool::handle<d2d1::drawing_state_block> block;
  tool::handle<d2d1::stroke_style> stroke_style;  // cached; dropped when cap, join or dashes change
  tool::handle<d2d1::brush> stroke_brush;
  float stroke_width = 0;
  tool::handle<d2d1::brush> fill_brush;
  d2d1::dash_style dash = d2d1::dash_style::solid;
  std::vector<float> dashes;  // in stroke widths
  float dash_offset = 0;
  d2d1::cap_style cap = d2d1::cap_style::flat;
  d2d1::line_join join = d2d1::line_join::miter;
  float miter_limit = 0;
  float extra[6] = {};  // copied with the state only
};

// One pushed clip or layer.
struct layer_record {
  tool::handle<d2d1::render_target> layer_target;  // a filtered layer's own target
  tool::handle<d2d1::render_target> saved_target;  // the target before a filtered layer
  gool::graphics::layer_filter filter;
  bool is_layer = false;                           // false: a plain clip
  float x = 0, y = 0, width = 0, height = 0;
  uint8_t opacity = 255;
};

class graphics : public gool::graphics {
 public:
  explicit graphics(bool transparent_background);

  // Makes `t` the target, dropping the previous one.
  void set_target(d2d1::render_target* t);
  d2d1::render_target* target() const { return target_.ptr(); }

  // Solid brush of a colour (not cached).
  tool::handle<d2d1::brush> solid_brush(gool::argb color) const;
  // Cached gradient brushes (at most 32 per kind before the cache empties).
  tool::handle<d2d1::brush> linear_gradient_brush(const gool::linear_brush& b);
  tool::handle<d2d1::brush> radial_gradient_brush(const gool::radial_brush& b);
  d2d1::stroke_style* current_stroke_style();
  d2d1::stroke_style* default_stroke_style();
  d2d1::stroke_style* glyph_stroke_style();
  int linear_cache_size() const { return int(linear_cache_.size()); }
  int radial_cache_size() const { return int(radial_cache_.size()); }

  // A bitmap for this graphics' device: over the bitmap's own pixels (and
  // holding it) when it has them, else a device copy made or refreshed as
  // needed; null when neither can be made.
  tool::handle<d2d1::bitmap> device_bitmap(gool::bitmap* b);
  // The bitmap's link for this device, appended when missing.
  gool::bitmap::link* link_for(gool::bitmap* b);
  // A cached brush of an image's source rectangle, wrapping its tiles.
  tool::handle<d2d1::bitmap_brush> image_brush(gool::image* img, const gool::rect& source);
  int image_brush_count() const;

  const drawing_state& current_state() const { return state_; }
  virtual int surface_kind() const { return 3; }
  virtual void flush() {}
  virtual void stroke_ellipse_color(gool::pointf center, gool::sizef radii, gool::argb color, int width);
  virtual void drop_caches();

  // ---- gool::graphics ----
  void set_tag(intptr_t tag) override;
  intptr_t get_tag() const override;
  void clear_rect(const gool::rect& r) override;
  void assume_opaque() override;
  void reset_opaque() override;
  void tile_image(gool::bitmap* b, const gool::rect& destination, int offset_x, int offset_y) override;
  void tile_image_part(gool::bitmap* b, const gool::rect& destination, const gool::rect& source, int offset_x,
                       int offset_y, int tile_width, int tile_height) override;
  void fill_rect_gradient(const gool::rect& r, gool::argb top_left, gool::argb top_right, gool::argb bottom_right,
                          gool::argb bottom_left) override;
  void fill_path_image(gool::path* p, gool::image* img) override;
  void fill_path_color(gool::path* p, gool::argb color) override;
  void fill_round_rect_color(const gool::rect& r, gool::sizef radius, gool::argb color) override;
  void fill_rect_color(gool::argb color, const gool::rect& r) override;
  bitmap_drawer make_bitmap_drawer(gool::bitmap* b) override;
  void stroke_path_color(gool::path* p, gool::argb color, float width) override;
  void fill_dashes_vertical(const gool::rect& r, gool::argb color, int dash) override;
  void fill_dashes_horizontal(const gool::rect& r, gool::argb color, int dash) override;
  // The dashed line through the middle of a rectangle, with a period and
  // an offset (0x80000000: none).
  void fill_dashes(const gool::rect& r, gool::argb color, float length, float period, int offset, bool vertical);
  void draw_line(gool::pointf start, gool::pointf end) override;
  void draw_line_color(gool::pointf start, gool::pointf end, gool::argb color, float width) override;
  tool::handle<gool::path> create_path() override;
  gool::application* get_application() override;
  bool push_clip_path(gool::path* p) override;
  bool push_clip_rect(const gool::rect& r) override;
  void pop_clip() override;
  int get_image_rendering() const override;
  void set_image_rendering(int kind) override;
  void set_offset(gool::point offset) override;
  gool::point get_offset() const { return offset_; }
  bool is_pixel_aligned() const override;
  bool set_antialiasing(bool on) override;
  state_record* state() override { return &state_; }
  int state_depth() const override { return int(saved_.size()); }
  void save() override;
  void restore() override;
  // restore() that says whether a state was there.
  bool restore_saved();
  void push_clip_shape(gool::path* p) override;
  void push_clip_rect_f(const gool::rectf& r) override;
  bool push_layer_mask(gool::image* mask, const gool::rect& r) override;
  bool push_layer_path(gool::path* p, uint8_t opacity) override;
  bool push_layer(const gool::rect& r, uint8_t opacity, layer_filter filter) override;
  bool pop_layer() override;
  int layer_count() const override { return int(layers_.size()); }
  void set_stroke_cap(gool::cap_style c) override;
  gool::cap_style get_stroke_cap() const override;
  void set_stroke_join(gool::join_style j, float miter_limit) override;
  gool::join_style get_stroke_join() const override;
  gool::dash_style get_dash_style() const override;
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
  void draw_round_rect(float x, float y, float width, float height, gool::sizef top_left, gool::sizef top_right,
                       gool::sizef bottom_right, gool::sizef bottom_left, bool fill, bool stroke) override;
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
  void unwind_all() override;

 protected:
  ~graphics() override;
  void finalize() override;
  // M x current: M applies first.
  void prepend(const d2d1::matrix& m);
  bool has_stroke() const { return state_.stroke_brush && state_.stroke_width > 0; }
  template <typename Fill, typename Stroke>
  void fill_then_stroke(bool fill, bool stroke, Fill fill_with, Stroke stroke_with);

 private:
  struct gradient_entry {
    tool::handle<gool::brush> key;
    tool::handle<d2d1::brush> brush;
  };
  struct image_brush_entry {
    tool::handle<gool::image> image;
    int32_t generation = 0;
    gool::rect source;
    tool::handle<d2d1::bitmap_brush> brush;
  };
  tool::handle<d2d1::brush> gradient_brush(const gool::brush& b, std::vector<gradient_entry>& cache);
  void place_gradient(d2d1::brush* b, const gool::brush& g) const;
  d2d1::path_geometry* sealed_geometry(gool::path* p) const;

  tool::handle<d2d1::render_target> target_;
  gool::point offset_;
  d2d1::interpolation_mode interpolation_ = d2d1::interpolation_mode::linear;
  std::vector<gradient_entry> linear_cache_;
  std::vector<gradient_entry> radial_cache_;
  std::vector<image_brush_entry> image_brushes_;  // a ring of 32, oldest first
  size_t image_brush_next_ = 0;
  std::vector<layer_record> layers_;
  drawing_state state_;
  std::vector<drawing_state> saved_;
  tool::handle<d2d1::stroke_style> glyph_stroke_;
  tool::handle<d2d1::stroke_style> default_stroke_;
};

// The colour of an argb word in 0..1 channels (straight alpha).
d2d1::color_f to_color(gool::argb c);

}  // namespace d2d
