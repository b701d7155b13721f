#pragma once

#include <cstddef>
#include <cstdint>

#include "gool/animated_image.h"
#include "tool/string.h"

namespace gool {

// One reader of the decoding chain: built over the bytes and their URL,
// read() gives an image or null and never fails otherwise.
class image_reader {
 public:
  image_reader(const uint8_t* data, size_t length, const tool::string& url)
      : data_(data), length_(length), url_(url) {}
  virtual ~image_reader() = default;
  // `context` is the document context handed to the SVG reader.
  [[nodiscard]] virtual tool::handle<image> read(void* context) = 0;

 protected:
  const uint8_t* data_;
  size_t length_;
  tool::string url_;
};

// The engine's raw format: "BGRA", big-endian width and height, then
// width x height straight-alpha pixels.
class bgra_reader : public image_reader {
 public:
  using image_reader::image_reader;
  tool::handle<image> read(void* context) override;
};

// GIF files: the frame bitmap for a one-frame file, else the animation.
class gif_reader : public image_reader {
 public:
  using image_reader::image_reader;
  tool::handle<image> read(void* context) override;
};

// PNG files, and APNG animations from their acTL/fcTL/fdAT chunks.
class png_reader : public image_reader {
 public:
  using image_reader::image_reader;
  tool::handle<image> read(void* context) override;
};

// Builds SVG images for the SVG reader. The layout engine installs it; until
// then SVG data is recognised and answers null.
class svg_image_factory {
 public:
  virtual tool::handle<image> create_svg_image(const uint8_t* data, size_t length, const tool::string& url,
                                               void* context) = 0;

 protected:
  ~svg_image_factory() = default;
};
void set_svg_image_factory(svg_image_factory* factory);

// "<svg" within the first 256 bytes, or 1024 for a URL ending in ".svg".
class svg_reader : public image_reader {
 public:
  using image_reader::image_reader;
  tool::handle<image> read(void* context) override;
  static bool recognises(const uint8_t* data, size_t length, const tool::string& url);
};

// WebP stills and animations.
class webp_reader : public image_reader {
 public:
  using image_reader::image_reader;
  tool::handle<image> read(void* context) override;
};

// The platform imaging component: JPEG, BMP, ICO, CUR. Type code 0.
class wic_reader : public image_reader {
 public:
  using image_reader::image_reader;
  tool::handle<image> read(void* context) override;
};

}  // namespace gool
