#pragma once

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"
#include "gool/graphics_types.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

struct HBITMAP__;  // the platform's GDI bitmap handle (HBITMAP)

namespace gool {

class image_filter;

// The kind of encoded data an image came from; also picks the MIME name.
enum class image_type : int32_t { none = 0, png = 1, jpeg = 2, gif = 3, bmp = 4, svg = 5, ico = 6, webp = 7 };

// The identity of one viewer of an animated image (the element that shows it).
using viewer_key = uintptr_t;

// Any picture the engine draws: bitmaps, animated images, SVG documents,
// stock glyphs and path images.
class image : public tool::resource_x<image> {
 public:
  image() = default;
  image(const image& other);

  // The image the bytes decode to, or null: the reader chain first, then the
  // orientation of a JPEG file. Data of 4 bytes or fewer gives null.
  // `context` is handed to the SVG reader.
  [[nodiscard]] static tool::handle<image> decode(tool::slice<uint8_t> bytes, const tool::string& url,
                                                  void* context = nullptr);
  // Decodes, then keeps the bytes as the image's encoded bytes.
  [[nodiscard]] static tool::handle<image> create(const tool::array<uint8_t>& bytes, const tool::string& url,
                                                  void* context = nullptr);
  // Appends the PNG (1), JPEG (2) or WebP (7) encoding of `img`; returns the
  // output's length, or 0 (output as it was) for other types or failure.
  [[nodiscard]] static int32_t encode(image* img, tool::array<uint8_t>& output, image_type type, int quality);
  // "image/png" and the other names of the type codes; null above 7.
  static const char* mime_type(image_type type);

  virtual tool::handle<image> create_similar(int width, int height) const;
  virtual bool is_valid() const;
  virtual bool has_alpha() const { return false; }
  virtual bool needs_animation(viewer_key) const { return false; }
  virtual image* fragment(tool::chars) { return this; }
  // The image to draw at a size; null when the image has no such form.
  virtual tool::handle<image> image_at_size(void* context, int width, int height);
  virtual tool::handle<bitmap> rasterize(void* context, int width, int height) = 0;
  virtual void draw_f(graphics* gfx, const rectf& destination, const rect& source, uint8_t opacity);
  virtual void draw(graphics* gfx, const rect& destination, const rect& source, uint8_t opacity);
  virtual void draw_expanded(graphics* gfx, const rect& destination, const nine_grid& slices, const rect& source);
  // True with the colour when the area holds one colour only.
  virtual bool single_color(const rect& area, argb& out) const;
  virtual void draw_tiled(graphics* gfx, const rect& destination, const rect& source, point offset);
  virtual size dimension() const { return pixel_size(); }
  virtual size pixel_size() const { return size(); }
  virtual void drop_caches() {}
  virtual void fill(argb) {}
  virtual bool has_frame_at(int, viewer_key) { return false; }
  virtual bool is_bitmap() const { return false; }
  virtual bool is_vector() const { return false; }
  virtual tool::handle<image> filtered(image_filter* chain);
  virtual tool::handle<image> mirrored();
  virtual tool::handle<image> transposed();
  virtual int32_t generation() const { return 0; }
  virtual const tool::array<uint8_t>& encoded_bytes();
  // "data:<mime>;base64,..." of the encoded bytes; empty when there are none
  // or the type is unknown.
  virtual tool::string to_data_url();
  // A top-down 32-bit DIB section of the premultiplied pixels (drawn first
  // when the image is not a bitmap with pixels); the caller owns it. Null
  // when the image has no size or nothing can draw it.
  HBITMAP__* to_hbitmap();

  image_type type() const { return type_; }
  void set_type(image_type t) { type_ = t; }
  const tool::string& url() const { return url_; }
  void set_url(const tool::string& u) { url_ = u; }
  void set_encoded_bytes(const tool::array<uint8_t>& bytes) { encoded_ = bytes; }
  // How many pixels stand for one unit of the size the image was asked
  // for, along x and y (1, 1 unless its maker set them).
  sizef scale() const { return sizef(factor_x_, factor_y_); }
  void set_scale(float x, float y) { factor_x_ = x, factor_y_ = y; }

 protected:
  ~image() override = default;

  image_type type_ = image_type::none;
  tool::string url_;
  tool::array<uint8_t> encoded_;
  float factor_x_ = 1.0f, factor_y_ = 1.0f;
  // Kept for other subsystems; not used here.
  int32_t extra_1_ = 0, extra_2_ = 0;
};

// Size limits on decoded images and animation canvases, so that a small
// file cannot claim huge buffers. Settable process-wide.
struct image_limits {
  int32_t max_side = 32768;
  int64_t max_pixels = int64_t(256) * 1024 * 1024;
  // All frames of one animation together: many full-size frames from a
  // small file must not add up either.
  int64_t max_animation_pixels = int64_t(1024) * 1024 * 1024;

  bool allows(int64_t width, int64_t height) const {
    return width > 0 && height > 0 && width <= max_side && height <= max_side && width * height <= max_pixels;
  }
  static image_limits current();
  static void set(const image_limits& limits);
};

}  // namespace gool
