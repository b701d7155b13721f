#pragma once
// The drawing stand-in over cairo: devices, render targets, bitmaps,
// brushes, stroke styles, path geometries, layers and drawing-state
// blocks, shaped like the system's 2-D drawing interface so that the
// graphics back-end keeps its structure. Objects are counted resources
// (tool::handle). Pixels are premultiplied 32-bit B, G, R, A in memory,
// the layout of the engine's colour word.
//
// What stands in differently: one software device (no GPU, no composition,
// no swap chain), failures answered by return values, NaN or infinite
// input draws nothing, huge coordinates are clamped before they reach
// cairo's fixed-point rasteriser.

#include <cstdint>
#include <vector>

#include "platform/d2d/d2d1_types.h"
#include "platform/zeroed_allocator.h"
#include "tool/resource.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_pattern cairo_pattern_t;

namespace dwrite {
class font_face;
}

namespace d2d1 {

class geometry_sink;
class render_target;

// One drawing device. Bitmaps belong to the device that made them; targets
// made compatible with a target share its device.
class device : public tool::resource {
 public:
  device() = default;

 protected:
  ~device() override = default;
};

// A pixel buffer on a device: width x height premultiplied pixels, rows of
// width x 4 bytes.
class bitmap : public tool::resource {
 public:
  // A zero-filled bitmap; sides above the device limit are clamped. Null
  // when the memory cannot be had. Without `cleared` the pixels are
  // unspecified: for a caller that writes every one before any is read.
  static tool::handle<bitmap> create(device* dev, size_u size, alpha_mode mode, bool cleared = true);
  // A premultiplied bitmap over `memory` (size.width * 4 bytes a row), which
  // the caller owns and keeps alive and unmoved while the bitmap lives:
  // drawing lands in it with no copy of its own. Null for an empty size or
  // memory, or sides above the device limit.
  static tool::handle<bitmap> create_over(device* dev, size_u size, uint8_t* memory);
  // The same over memory that `keeper` owns: the bitmap holds `keeper` for
  // as long as it lives, so the memory cannot go away under it. The owner
  // must not move or free the memory while it is kept.
  static tool::handle<bitmap> create_over(device* dev, size_u size, uint8_t* memory, alpha_mode mode,
                                          tool::handle<tool::resource> keeper);

  size_u pixel_size() const { return size_; }
  alpha_mode get_alpha_mode() const { return alpha_; }
  device* get_device() const { return device_.ptr(); }
  uint8_t* pixels() { return borrowed_ ? borrowed_ : pixels_.data(); }
  const uint8_t* pixels() const { return borrowed_ ? borrowed_ : pixels_.data(); }
  uint32_t pitch() const { return size_.width * 4; }
  // Copies rows of `source_pitch` bytes into the bitmap; only what fits.
  result copy_from_memory(const void* source, uint32_t source_pitch);
  // Copies a rectangle of another bitmap to (x, y); clamped to both.
  result copy_from_bitmap(uint32_t x, uint32_t y, const bitmap& source, const rect_f& source_rect);
  // The bitmap as a cairo surface sharing its pixels (owned by the bitmap).
  cairo_surface_t* surface();
  // Tells cairo the pixels were written behind its back.
  void mark_dirty();

 protected:
  ~bitmap() override;

 private:
  bitmap() = default;
  tool::handle<device> device_;
  size_u size_;
  alpha_mode alpha_ = alpha_mode::premultiplied;
  platform::pixel_block<uint8_t> pixels_;
  uint8_t* borrowed_ = nullptr;  // the caller's pixels (create_over)
  tool::handle<tool::resource> keeper_;  // owns borrowed_ when given
  cairo_surface_t* surface_ = nullptr;
};

// The stroke's shape: caps, join, miter limit, dashes in stroke widths.
struct stroke_style_properties {
  cap_style start_cap = cap_style::flat;
  cap_style end_cap = cap_style::flat;
  cap_style dash_cap = cap_style::flat;
  line_join join = line_join::miter;
  float miter_limit = 10;
  dash_style dash = dash_style::solid;
  float dash_offset = 0;
};

class stroke_style : public tool::resource {
 public:
  // Null when the custom dashes are unusable (negative, not finite, all 0).
  static tool::handle<stroke_style> create(const stroke_style_properties& p, const float* dashes, uint32_t count);
  const stroke_style_properties& properties() const { return props_; }
  const std::vector<float>& dashes() const { return dashes_; }
  // Sets the cairo line state for a stroke of `width`.
  void apply(cairo_t* cr, float width) const;

 protected:
  ~stroke_style() override = default;

 private:
  stroke_style() = default;
  stroke_style_properties props_;
  std::vector<float> dashes_;
};

// Paint of fills and strokes. Opacity and transform apply to every kind.
class brush : public tool::resource {
 public:
  enum class kind { solid, linear, radial, bitmap };
  virtual kind get_kind() const = 0;
  void set_opacity(float o) { opacity_ = o; }
  float get_opacity() const { return opacity_; }
  void set_transform(const matrix& m) { transform_ = m; }
  const matrix& get_transform() const { return transform_; }
  // Sets the cairo source; false when the brush paints nothing (degenerate
  // geometry, unusable transform). `needs_group` asks the caller to apply
  // the opacity through a group (bitmap brushes).
  virtual bool apply(cairo_t* cr, bool& needs_group) = 0;

 protected:
  ~brush() override = default;
  float opacity_ = 1;
  matrix transform_;
};

class solid_color_brush final : public brush {
 public:
  explicit solid_color_brush(color_f c) : color_(c) {}
  kind get_kind() const override { return kind::solid; }
  color_f get_color() const { return color_; }
  void set_color(color_f c) { color_ = c; }
  bool apply(cairo_t* cr, bool& needs_group) override;

 protected:
  ~solid_color_brush() override = default;

 private:
  color_f color_;
};

struct gradient_stop {
  float position = 0;
  color_f color;
};

// Stops in the order given, interpolated in sRGB, clamped at the ends.
class gradient_stop_collection : public tool::resource {
 public:
  gradient_stop_collection(const gradient_stop* stops, uint32_t count, extend_mode extend);
  const std::vector<gradient_stop>& stops() const { return stops_; }
  extend_mode get_extend_mode() const { return extend_; }

 protected:
  ~gradient_stop_collection() override = default;

 private:
  std::vector<gradient_stop> stops_;
  extend_mode extend_;
};

class gradient_brush : public brush {
 public:
  gradient_stop_collection* stops() const { return stops_.ptr(); }
  bool apply(cairo_t* cr, bool& needs_group) override;

 protected:
  explicit gradient_brush(gradient_stop_collection* s) : stops_(s) {}
  ~gradient_brush() override;
  // The pattern in brush space and the matrix from pattern to brush space;
  // null when the geometry is degenerate.
  virtual cairo_pattern_t* make_pattern(matrix& pattern_to_brush) const = 0;

 private:
  tool::handle<gradient_stop_collection> stops_;
  cairo_pattern_t* pattern_ = nullptr;  // made for `pattern_opacity_`
  float pattern_opacity_ = -1;
  matrix pattern_to_brush_;
};

class linear_gradient_brush final : public gradient_brush {
 public:
  linear_gradient_brush(point_f start, point_f end, gradient_stop_collection* s)
      : gradient_brush(s), start_(start), end_(end) {}
  kind get_kind() const override { return kind::linear; }
  point_f start_point() const { return start_; }
  point_f end_point() const { return end_; }

 protected:
  ~linear_gradient_brush() override = default;
  cairo_pattern_t* make_pattern(matrix& pattern_to_brush) const override;

 private:
  point_f start_, end_;
};

class radial_gradient_brush final : public gradient_brush {
 public:
  radial_gradient_brush(point_f center, point_f origin_offset, float radius_x, float radius_y,
                        gradient_stop_collection* s)
      : gradient_brush(s), center_(center), offset_(origin_offset), radius_x_(radius_x), radius_y_(radius_y) {}
  kind get_kind() const override { return kind::radial; }
  point_f center() const { return center_; }
  point_f origin_offset() const { return offset_; }
  float radius_x() const { return radius_x_; }
  float radius_y() const { return radius_y_; }

 protected:
  ~radial_gradient_brush() override = default;
  cairo_pattern_t* make_pattern(matrix& pattern_to_brush) const override;

 private:
  point_f center_, offset_;
  float radius_x_, radius_y_;
};

class bitmap_brush final : public brush {
 public:
  bitmap_brush(bitmap* b, extend_mode x, extend_mode y, interpolation_mode mode)
      : bitmap_(b), extend_x_(x), extend_y_(y), mode_(mode) {}
  kind get_kind() const override { return kind::bitmap; }
  bitmap* get_bitmap() const { return bitmap_.ptr(); }
  bool apply(cairo_t* cr, bool& needs_group) override;

 protected:
  ~bitmap_brush() override = default;

 private:
  tool::handle<bitmap> bitmap_;
  extend_mode extend_x_, extend_y_;
  interpolation_mode mode_;
};

// A path geometry: figures of lines and cubic curves (quadratic curves and
// arcs become cubics as they are added). Open once for writing; a closed
// geometry is read-only and is copied into a new one with stream().
class path_geometry : public tool::resource {
 public:
  struct segment {
    bool is_line = true;
    point_f p1, p2, p3;  // a line uses p3 only
  };
  struct figure {
    point_f start;
    bool filled = true;
    bool closed = false;
    std::vector<segment> segments;
  };

  path_geometry() = default;
  // The sink that writes into this geometry; wrong_state when it was opened
  // before.
  result open(tool::handle<geometry_sink>& out);
  bool is_closed() const { return closed_; }
  uint32_t figure_count() const { return uint32_t(figures_.size()); }
  uint32_t segment_count() const;
  fill_mode get_fill_mode() const { return fill_mode_; }
  const std::vector<figure>& figures() const { return figures_; }
  // Writes every figure into `sink`.
  result stream(geometry_sink* sink) const;
  // Tight bounds under `m`; an empty geometry answers an inverted rectangle
  // (left = +inf), as the system does.
  rect_f bounds(const matrix& m) const;
  bool fill_contains(point_f p, const matrix& m, float tolerance) const;
  bool stroke_contains(point_f p, float width, stroke_style* style, const matrix& m, float tolerance) const;
  // Boolean combination with `other` (flattened within `tolerance`) into
  // `sink`.
  result combine(const path_geometry& other, combine_mode mode, float tolerance, geometry_sink* sink) const;
  // Adds the figures (only the filled ones on request) to cairo's current
  // path (no new_path first).
  void append_to(cairo_t* cr, bool filled_only = false) const;

 protected:
  ~path_geometry() override = default;

 private:
  friend class geometry_sink;
  std::vector<figure> figures_;
  fill_mode fill_mode_ = fill_mode::alternate;
  bool opened_ = false;
  bool closed_ = false;
};

// Writes figures into a path geometry until close().
class geometry_sink : public tool::resource {
 public:
  explicit geometry_sink(path_geometry* g) : geometry_(g) {}
  void set_fill_mode(fill_mode m);
  void begin_figure(point_f start, figure_begin begin);
  void add_line(point_f p);
  void add_bezier(point_f c1, point_f c2, point_f end);
  void add_quadratic_bezier(point_f control, point_f end);
  // An elliptical arc from the current point, as the SVG arc command.
  void add_arc(point_f end, size_f radii, float rotation_degrees, sweep_direction sweep, arc_size size);
  void end_figure(figure_end end);
  // wrong_state when a figure is still open or the sink was closed.
  result close();

 protected:
  ~geometry_sink() override = default;

 private:
  point_f current() const;
  tool::handle<path_geometry> geometry_;
  bool in_figure_ = false;
  bool closed_ = false;
  bool error_ = false;
};

// The target-side state a save records: transform, antialias modes, tags.
class drawing_state_block : public tool::resource {
 public:
  matrix transform;
  antialias_mode antialias = antialias_mode::per_primitive;
  text_antialias_mode text_antialias = text_antialias_mode::default_mode;
  uint64_t tag1 = 0, tag2 = 0;

 protected:
  ~drawing_state_block() override = default;
};

struct layer_parameters {
  rect_f content_bounds{-3.4e38f, -3.4e38f, 3.4e38f, 3.4e38f};
  path_geometry* geometric_mask = nullptr;
  antialias_mode mask_antialias = antialias_mode::per_primitive;
  matrix mask_transform;
  float opacity = 1;
  brush* opacity_brush = nullptr;
};

// One shaped run of glyphs of a face at an em size. Advances run to the
// right for even bidi levels and to the left for odd ones.
struct glyph_offset {
  float advance_offset = 0;
  float ascender_offset = 0;
};
struct glyph_run {
  dwrite::font_face* face = nullptr;
  float em_size = 0;
  uint32_t count = 0;
  const uint16_t* indices = nullptr;
  const float* advances = nullptr;      // null: the design advances
  const glyph_offset* offsets = nullptr;  // null: none
  bool sideways = false;
  uint32_t bidi_level = 0;
  // Slanted by a quarter of the em: an italic asked of a face that has
  // no italic of its own.
  bool oblique = false;
};

// A drawing surface over a bitmap of its device. Drawing happens between
// begin_draw and end_draw; clips and layers nest and pop last-in-first-out.
class render_target : public tool::resource {
 public:
  // A target drawing into `b` (its device is the target's).
  static tool::handle<render_target> create_for_bitmap(bitmap* b);
  // A target with a bitmap of its own on a new device; `cleared` as for
  // bitmap::create.
  static tool::handle<render_target> create(size_u size, alpha_mode mode = alpha_mode::premultiplied,
                                            bool cleared = true);
  // A target with its own bitmap on this target's device.
  tool::handle<render_target> create_compatible(size_f desired_size);
  // A target drawing onto a page surface of another kind (a printed page),
  // `size` device units, each `scale` of the surface's units.
  static tool::handle<render_target> create_for_surface(cairo_surface_t* surface, size_u size, double scale);

  device* get_device() const;
  bitmap* get_bitmap() const { return bitmap_.ptr(); }
  size_u pixel_size() const;
  uint32_t maximum_bitmap_size() const { return d2d1::maximum_bitmap_size; }

  void begin_draw();
  // Ends drawing: pops what is left pushed (an error then), flushes.
  // recreate_target after an injected device loss, wrong_state after an
  // unbalanced pop or a push left open.
  result end_draw();
  bool is_drawing() const { return drawing_; }

  void set_transform(const matrix& m);
  const matrix& get_transform() const { return transform_; }
  void set_antialias_mode(antialias_mode m) { antialias_ = m; }
  antialias_mode get_antialias_mode() const { return antialias_; }
  void set_text_antialias_mode(text_antialias_mode m) { text_antialias_ = m; }
  text_antialias_mode get_text_antialias_mode() const { return text_antialias_; }
  void set_tags(uint64_t tag1, uint64_t tag2) { tag1_ = tag1, tag2_ = tag2; }
  uint64_t get_tag1() const { return tag1_; }
  void save_drawing_state(drawing_state_block* block) const;
  void restore_drawing_state(const drawing_state_block* block);

  // Clears the current clip area (the whole target without one).
  void clear(color_f c);
  void fill_rectangle(const rect_f& r, brush* b);
  void draw_rectangle(const rect_f& r, brush* b, float width, stroke_style* style);
  void fill_rounded_rectangle(const rounded_rect& r, brush* b);
  void draw_rounded_rectangle(const rounded_rect& r, brush* b, float width, stroke_style* style);
  void fill_ellipse(const ellipse& e, brush* b);
  void draw_ellipse(const ellipse& e, brush* b, float width, stroke_style* style);
  void draw_line(point_f p0, point_f p1, brush* b, float width, stroke_style* style);
  void fill_geometry(const path_geometry* g, brush* b, const matrix* geometry_transform = nullptr);
  void draw_geometry(const path_geometry* g, brush* b, float width, stroke_style* style,
                     const matrix* geometry_transform = nullptr);
  // Source and destination null: the whole bitmap at the origin.
  void draw_bitmap(bitmap* b, const rect_f* destination, float opacity, interpolation_mode mode,
                   const rect_f* source);
  void draw_glyph_run(point_f baseline, const glyph_run& run, brush* b);

  void push_axis_aligned_clip(const rect_f& r, antialias_mode mode);
  void pop_axis_aligned_clip();
  void push_layer(const layer_parameters& p);
  void pop_layer();
  int push_depth() const { return int(pushes_.size()); }

 protected:
  ~render_target() override;

 private:
  render_target() = default;
  bool ready() const;
  bool start_shape(brush* b, bool& group);
  template <typename AddPath>
  void paint_shape(brush* b, bool stroke, float width, stroke_style* style, AddPath add);
  void paint_geometry(const path_geometry* g, brush* b, bool stroke, float width, stroke_style* style,
                      const matrix* geometry_transform);
  void end_shape(brush* b, bool group, bool stroke, float width, stroke_style* style);
  void pop_kind(bool layer);
  void apply_matrix(const matrix& m);

  tool::handle<bitmap> bitmap_;
  cairo_surface_t* surface_ = nullptr;  // a page surface, without a bitmap
  tool::handle<device> device_;         // the page surface's device
  size_u surface_size_;
  double surface_scale_ = 1;
  cairo_t* cr_ = nullptr;
  matrix transform_;
  bool transform_usable_ = true;
  antialias_mode antialias_ = antialias_mode::per_primitive;
  text_antialias_mode text_antialias_ = text_antialias_mode::default_mode;
  uint64_t tag1_ = 0, tag2_ = 0;
  bool drawing_ = false;
  bool error_ = false;
  struct push {
    bool layer = false;
    float opacity = 1;
    tool::handle<brush> opacity_brush;
  };
  std::vector<push> pushes_;
};

}  // namespace d2d1
