#pragma once

#include <cstdint>
#include <functional>

#include "gool/affine_mtx.h"
#include "gool/argb.h"
#include "gool/geom.h"
#include "gool/graphics_types.h"
#include "tool/resource.h"

namespace gool {

// A drawing surface. The back-ends implement the pure operations; the base
// builds the composite ones on top of them (image drawing forms, tiling,
// nine-grid drawing, rounded rectangles, stars, arcs, line markers, unit
// conversion, the saved-state and layer bookkeeping, clip guards).
class graphics : public tool::resource_x<graphics>, public tool::weakable {
 public:
  class clip_guard;

  // One saved drawing state as the back-end keeps it: how many layers were
  // pushed in it, the opacity (0-1) of drawing with the state's fill and
  // stroke, the composition mode (a blend or composite code the drawing
  // code stores; the back-ends draw source-over whatever it says) and one
  // object the drawing code may attach.
  struct state_record {
    int32_t layer_count = 0;
    float opacity = 1;
    int32_t composition = 0;
    tool::handle<tool::resource> object;
  };

  // Draws a source rectangle of a bitmap into a destination rectangle.
  using bitmap_drawer = std::function<void(const rect& destination, const rect& source)>;
  // Runs over a layer's pixels before the layer is composed.
  using layer_filter = std::function<void(bitmap* pixels)>;

  explicit graphics(bool transparent_background);

  // Lets a surface draw an element's view-specific content itself; false:
  // the caller draws it.
  virtual bool draw_element(void* /*view*/, void* /*element*/, int32_t, int32_t) { return false; }
  void reset_counter() { counter_ = 0; }
  virtual void unwind_all();
  virtual void set_tag(intptr_t) {}
  virtual intptr_t get_tag() const { return 0; }
  virtual void set_base_scale(float x, float y);
  virtual sizef get_base_scale() const { return base_scale_; }
  // Recording surfaces keep their drawing for replay; others ignore these.
  virtual void drop_recording() {}
  virtual void play_recording() {}
  virtual bool uses_gdi() const { return false; }
  virtual void clear_rect(const rect&) {}
  virtual void commit() {}

  virtual void assume_opaque() { opaque_override_ = 1; }
  virtual void reset_opaque() { opaque_override_ = 255; }
  virtual bool is_opaque() const;
  virtual bool has_transparent_bg() const { return transparent_background_; }
  virtual bool is_offscreen() const { return false; }
  virtual void resize(int, int) {}

  // Tiles the whole bitmap over the destination, starting at the offsets.
  virtual void tile_image(bitmap* b, const rect& destination, int offset_x, int offset_y);
  // Tiles a source rectangle of the bitmap; a tile size of 0 x 0 is the
  // source's size.
  virtual void tile_image_part(bitmap* b, const rect& destination, const rect& source, int offset_x,
                               int offset_y, int tile_width, int tile_height);

  virtual void fill_rect_gradient(const rect& r, argb top_left, argb top_right, argb bottom_right,
                                  argb bottom_left) = 0;
  virtual void fill_path_image(path* p, image* img) = 0;
  virtual void fill_path_color(path* p, argb color) = 0;
  virtual void fill_round_rect_color(const rect& r, sizef radius, argb color) = 0;
  virtual void fill_rect_color(argb color, const rect& r) = 0;
  virtual bitmap_drawer make_bitmap_drawer(bitmap* b);
  virtual void stroke_path_color(path* p, argb color, float width) = 0;

  void draw_text_layout_i(text_layout* layout, int x, int y, argb color) {
    draw_text_layout(layout, float(x), float(y), color);
  }
  // Lets the layout draw itself at (x, y); nothing when it has no view.
  virtual void draw_text_layout(text_layout* layout, float x, float y, argb color);

  // Image drawing forms; all go through the image's own draw operations.
  virtual void draw_image_at(image* img, point at, uint8_t opacity = 255);
  virtual void draw_image_in(image* img, const rect& destination, uint8_t opacity = 255);
  virtual void draw_image_in_f(image* img, const rectf& destination, uint8_t opacity = 255);
  virtual void draw_image(image* img, const rect& destination, uint8_t opacity = 255);
  virtual void draw_image_part(image* img, const rect& destination, const rect& source, uint8_t opacity = 255);

  virtual void fill_dashes_vertical(const rect& r, argb color, int dash) = 0;
  virtual void fill_dashes_horizontal(const rect& r, argb color, int dash) = 0;
  // Marker kinds: 0 none, 1 filled triangle (arrow), 2 ellipse.
  virtual void draw_line_markers(pointf start, pointf end, int start_kind, float start_width,
                                 float start_length, int end_kind, float end_width, float end_length);
  virtual void draw_line(pointf start, pointf end) = 0;
  virtual void draw_line_color(pointf start, pointf end, argb color, float width) = 0;
  virtual tool::handle<path> create_path() = 0;
  virtual application* get_application() = 0;
  virtual bool push_clip_path(path* p) = 0;
  virtual bool push_clip_rect(const rect& r) = 0;
  virtual void pop_clip() = 0;

  virtual int get_image_rendering() const { return 0; }
  virtual void set_image_rendering(int) {}
  virtual void set_offset(point offset) = 0;
  virtual bool is_pixel_aligned() const { return false; }
  virtual bool set_antialiasing(bool) { return false; }

  virtual state_record* state() = 0;
  virtual int state_depth() const = 0;
  virtual void save() = 0;
  virtual void restore() = 0;
  virtual void push_clip_shape(path*) {}
  virtual void push_clip_rect_f(const rectf&) {}
  virtual bool push_layer_mask(image* mask, const rect& r) = 0;
  virtual bool push_layer_path(path* p, uint8_t opacity) = 0;
  virtual bool push_layer(const rect& r, uint8_t opacity, layer_filter filter) = 0;
  virtual bool pop_layer() = 0;
  virtual int layer_count() const = 0;

  virtual void set_stroke_cap(cap_style) = 0;
  virtual cap_style get_stroke_cap() const = 0;
  virtual void set_stroke_join(join_style, float miter_limit) = 0;
  virtual join_style get_stroke_join() const = 0;
  virtual dash_style get_dash_style() const = 0;
  virtual void set_dash_style(dash_style style, float offset) = 0;
  virtual void set_dashes(const float*, int, float) {}

  virtual void set_fill_brush(brush* b);
  virtual void set_fill_image(image* img) = 0;
  virtual void set_fill_radial(const brush& b) = 0;
  virtual void set_fill_linear(const brush& b) = 0;
  virtual void set_fill_color(argb color) = 0;
  virtual argb get_fill_color() const = 0;
  virtual argb get_stroke_color() const = 0;
  virtual void set_stroke_brush(brush* b, float width, cap_style cap, join_style join, float miter_limit);
  virtual void set_stroke_radial(const brush& b) = 0;
  virtual void set_stroke_linear(const brush& b) = 0;
  virtual void set_stroke_color(argb color) = 0;
  virtual void set_stroke_width(float width) = 0;

  virtual void set_state_handle(tool::resource* object);
  virtual tool::resource* get_state_handle();
  virtual void draw_ellipse(pointf center, sizef radii, bool fill, bool stroke) = 0;
  virtual void draw_arc(pointf center, sizef radii, float start, float sweep, bool fill, bool stroke);
  virtual void draw_star(pointf center, sizef inner_radii, sizef outer_radii, float start, int points,
                         bool fill, bool stroke);
  // Corner radii top-left, top-right, bottom-right, bottom-left; radii too
  // large for the sides are scaled down together.
  virtual void draw_round_rect(float x, float y, float width, float height, sizef top_left, sizef top_right,
                               sizef bottom_right, sizef bottom_left, bool fill, bool stroke);
  virtual void draw_rect(const rectf& r, bool fill, bool stroke) = 0;
  virtual void draw_polygon(tool::slice<pointf> points, bool fill, bool stroke) = 0;
  virtual void draw_path(path* p, bool fill, bool stroke) = 0;
  virtual void draw_vector_image(image* img, const rect& destination, const rect& source, uint8_t opacity);

  virtual affine_mtx get_transform() const = 0;
  virtual void transform(const affine_mtx& m) = 0;
  virtual void set_transform(const affine_mtx& m) = 0;
  virtual void translate(float dx, float dy) = 0;
  virtual void rotate(float radians, pointf center) = 0;
  virtual void scale(float sx, float sy) = 0;
  virtual void skew(float sx, float sy) = 0;
  virtual rectf to_device_rect(pointf origin, sizef size) const;
  virtual float to_device_length(float length) const;
  virtual pointf to_device_point(pointf p) const = 0;
  virtual float to_world_length(float length) const;
  virtual pointf to_world_point(pointf p) const = 0;
  virtual void draw_bitmap(bitmap* b, const rectf& destination, const rect& source, uint8_t opacity) = 0;
  // An empty or inverted source stands for the whole bitmap.
  virtual void draw_image_9_grid(bitmap* b, const rect& destination, const nine_grid& slices, rect source);
  virtual void after_release() {}

  // The saved-state helpers: layers pushed in a state are popped with it.
  void save_state();
  void restore_state();
  bool push_state_layer(const rect& r, uint8_t opacity, layer_filter filter = nullptr);
  bool push_state_layer_path(path* p, uint8_t opacity);
  bool pop_state_layer();
  // Restores saved states until the depth is at most `depth`.
  void restore_to_depth(int depth);

  int32_t unique_id() const { return id_; }
  const rect& clip_rect() const { return clip_rect_; }
  void set_clip_rect(const rect& r) { clip_rect_ = r; }
  clip_guard* top_clip_guard() const { return top_guard_; }

  // Makes `guard` the innermost clip guard, intersects the clip rectangle
  // with `r` and pushes it; returns what push_clip_rect answered.
  bool push_clip_guard(const rect& r, clip_guard* guard);

 protected:
  ~graphics() override = default;
  void finalize() override { after_release(); }

 private:
  friend class clip_guard;
  clip_guard* top_guard_ = nullptr;
  int32_t counter_ = 0;
  bool transparent_background_ = false;
  uint8_t opaque_override_ = 255;  // 255 decide automatically, 1 assume opaque
  rect clip_rect_;
  int32_t id_ = 0;
  sizef base_scale_{1.0f, 1.0f};
};

// Limits drawing to a rectangle for its scope and, for an opaque draw,
// tells the surface it may assume opacity. Guards end in reverse order.
class graphics::clip_guard {
 public:
  // `opacity` 0 or -1 marks an opaque draw.
  clip_guard(graphics* gfx, const rect& r, bool push = true, int opacity = 255);
  clip_guard(const clip_guard&) = delete;
  clip_guard& operator=(const clip_guard&) = delete;
  ~clip_guard();

 private:
  friend class graphics;
  graphics* gfx_;
  rect saved_clip_;
  tool::handle<tool::resource> held_;
  bool clip_pushed_ = false;
  bool push_requested_ = false;
  bool opaque_assumed_ = false;
  clip_guard* previous_ = nullptr;
};

// Records the state depth and restores to it at the end of the scope.
class state_depth_guard {
 public:
  explicit state_depth_guard(graphics* gfx) : gfx_(gfx), depth_(gfx->state_depth()) {}
  state_depth_guard(const state_depth_guard&) = delete;
  state_depth_guard& operator=(const state_depth_guard&) = delete;
  ~state_depth_guard() { gfx_->restore_to_depth(depth_); }

 private:
  graphics* gfx_;
  int depth_;
};

// A clip-path layer for the lifetime of the object.
class layer : public tool::resource {
 public:
  layer(graphics* gfx, path* p);

 protected:
  ~layer() override;

 private:
  tool::handle<graphics> gfx_;
  bool pushed_ = false;
};

}  // namespace gool
