#pragma once

#include <cstdint>

#include "gool/image.h"

namespace gool {

class application;
class path;

// Draws `img` into a new transparent bitmap of the process application
// (its pixel size when width or height is not positive); null without an
// application or beyond the image size limits.
tool::handle<bitmap> rasterize_vector(image* img, int width, int height);

// An image whose content is path data (see `path_data_parser`), drawn with
// the painted element's fill and stroke. A path that depends on the box
// size is rebuilt for each new box and spans it; others are scaled into it.
class path_image : public image {
 public:
  explicit path_image(tool::string data);

  // The path for a box and origin, built by `app` (else the process
  // application, else as a `flattened_path`). A size-dependent path is
  // rebuilt when the box or origin changes; a path of the same application
  // is reused. Never null.
  tool::handle<path> build(application* app, int32_t box_width, int32_t box_height, int32_t origin_x,
                           int32_t origin_y);

  const tool::string& data() const { return data_; }
  bool is_size_dependent() const { return size_dependent_; }

  // The path's bounds, or 10 x 10 for a size-dependent path.
  virtual size viewbox_size();

  bool is_valid() const override { return true; }
  bool has_alpha() const override { return true; }
  bool is_vector() const override { return true; }
  tool::handle<bitmap> rasterize(void* context, int width, int height) override;
  void draw_f(graphics* gfx, const rectf& destination, const rect& source, uint8_t opacity) override;
  void draw_tiled(graphics* gfx, const rect& destination, const rect& source, point offset) override;
  size pixel_size() const override { return const_cast<path_image*>(this)->viewbox_size(); }
  void drop_caches() override;

 protected:
  ~path_image() override;

  tool::string data_;
  tool::handle<path> path_;
  tool::handle<application> app_;
  int32_t box_width_ = 0, box_height_ = 0, origin_x_ = 0, origin_y_ = 0;
  bool built_ = false;
  bool size_dependent_ = false;
};

// An icon of the built-in outline set ("microns-icons.txt" in the engine
// archive): path data with its own view box, fitted into the destination.
class stock_path_image : public path_image {
 public:
  // A new image of the named icon; null when the set has no such name.
  static tool::handle<stock_path_image> by_name(tool::chars name);
  // Reads an icon list ("name:x y w h:path" lines) in place of the archive's;
  // for tests and hosts that bring their own set.
  static void load_icon_list(tool::chars text);
  // Drops the list read so far: the next request reads the archive again.
  static void forget_icon_list();

  const rectf& view_box() const { return view_box_; }

  size viewbox_size() override { return size(24, 24); }
  void draw_f(graphics* gfx, const rectf& destination, const rect& source, uint8_t opacity) override;
  tool::chars class_name() const override { return tool::chars("stock_icon"); }

 protected:
  stock_path_image(tool::string data, const rectf& view_box) : path_image(std::move(data)), view_box_(view_box) {}
  ~stock_path_image() override = default;

 private:
  rectf view_box_;
};

}  // namespace gool
