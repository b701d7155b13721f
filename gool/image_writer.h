#pragma once

#include <cstdint>

#include "gool/argb.h"
#include "tool/array.h"

namespace gool {

class image;

// Encodes an image, appending to an output byte array. write() returns the
// output's length, or 0 with the output as it was before.
class image_writer {
 public:
  explicit image_writer(tool::array<uint8_t>& output) : output_(output) {}
  virtual ~image_writer() = default;
  [[nodiscard]] virtual int32_t write(image* img, int quality) = 0;

 protected:
  tool::array<uint8_t>& output_;
};

// RGBA PNG of the un-premultiplied pixels; the quality is ignored.
class png_writer : public image_writer {
 public:
  using image_writer::image_writer;
  [[nodiscard]] int32_t write(image* img, int quality) override;
};

// Baseline RGB JPEG; quality 1-100.
class jpg_writer : public image_writer {
 public:
  using image_writer::image_writer;
  [[nodiscard]] int32_t write(image* img, int quality) override;
  // One row as R, G, B bytes: transparent pixels black, others un-premultiplied.
  static void write_row_rgb(const argb* pixels, int32_t width, uint8_t* out);
};

// Quality 0 encodes losslessly; other values lossy, clamped to 0-100.
class webp_writer : public image_writer {
 public:
  using image_writer::image_writer;
  [[nodiscard]] int32_t write(image* img, int quality) override;
};

}  // namespace gool
