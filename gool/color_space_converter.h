#pragma once

#include <cstdint>

#include "tool/resource.h"

namespace gool {

// Converts video frames into 32-bit pixels. The base copies width x height
// pixels as they are.
class color_space_converter : public tool::resource {
 public:
  color_space_converter(int32_t width, int32_t height) : width_(width), height_(height) {}
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // Converts `source_bytes` bytes of a frame into width x height pixels; a
  // source shorter than the frame reads as zero bytes.
  virtual void convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const;

 protected:
  ~color_space_converter() override = default;
  int32_t width_;
  int32_t height_;
};

// Frames of 4-byte pixels in the other byte order: the first and third
// bytes change places.
class BGR32_space_converter : public color_space_converter {
 public:
  using color_space_converter::color_space_converter;
  void convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const override;
  // Writes words 0xAARRGGBB as the bytes R, G, B, A.
  void to_rgba_bytes(const uint32_t* pixels, uint8_t* out) const;
};

}  // namespace gool
