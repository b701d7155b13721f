#pragma once

#include <cstdint>

#include "tool/resource.h"

namespace gool {

class bitmap;
struct argb;

// Converts video frames into 32-bit pixels (bytes blue, green, red, alpha).
// One converter is made per stream size and format and reused for every
// frame. The base copies width x height pixels as they are; `create` picks
// the class of a frame format code.
class color_space_converter : public tool::resource {
 public:
  // Format codes of `create`; any other code gives the base's plain copy.
  enum format : int32_t { YV12 = 1, I420 = 2, NV12 = 3, YUY2 = 4, RGB24 = 5, RGB555 = 6, RGB565 = 7, RGB32 = 8, BGR32 = 9 };

  color_space_converter(int32_t width, int32_t height) : width_(width), height_(height) {}
  // The converter of `code` for frames of width x height; never null.
  static tool::handle<color_space_converter> create(int32_t code, int32_t width, int32_t height);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }

  // True for the 32-bit formats whose fourth byte is alpha (RGB32, BGR32).
  virtual bool carries_alpha() const { return false; }
  // Converts `source_bytes` bytes of a frame into width x height pixels.
  // Packed formats read the bytes of a short source as zero; planar YUV
  // formats leave `out` untouched when the source is shorter than a frame.
  virtual void convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const;
  // Bytes of one source pixel for the packed formats; 0 for the planar ones
  // (which cannot be converted row by row) and for the plain copy.
  virtual int32_t bytes_per_pixel() const { return 0; }
  // Converts `n` consecutive pixels of a packed format (a frame is its
  // width x height pixels, a row its width); the same zero rule for a
  // short source.
  virtual void convert_run(const uint8_t* source, int64_t source_bytes, int64_t n, uint32_t* out) const;

 protected:
  ~color_space_converter() override = default;
  int32_t width_;
  int32_t height_;
};

// 32-bit pixels copied as they are, alpha included.
class RGB32_space_converter : public color_space_converter {
 public:
  using color_space_converter::color_space_converter;
  bool carries_alpha() const override { return true; }
  int32_t bytes_per_pixel() const override { return 4; }
};

// Frames of 4-byte pixels in the other byte order: the first and third
// bytes change places.
class BGR32_space_converter : public color_space_converter {
 public:
  using color_space_converter::color_space_converter;
  bool carries_alpha() const override { return true; }
  void convert_run(const uint8_t* source, int64_t source_bytes, int64_t n, uint32_t* out) const override;
  int32_t bytes_per_pixel() const override { return 4; }
  // Writes words 0xAARRGGBB as the bytes R, G, B, A.
  void to_rgba_bytes(const uint32_t* pixels, uint8_t* out) const;
};

// 3 bytes per pixel, blue first.
class RGB24_space_converter : public color_space_converter {
 public:
  using color_space_converter::color_space_converter;
  void convert_run(const uint8_t* source, int64_t source_bytes, int64_t n, uint32_t* out) const override;
  int32_t bytes_per_pixel() const override { return 3; }
};

// 16-bit little-endian words, 5 bits per colour.
class RGB555_space_converter : public color_space_converter {
 public:
  using color_space_converter::color_space_converter;
  void convert_run(const uint8_t* source, int64_t source_bytes, int64_t n, uint32_t* out) const override;
  int32_t bytes_per_pixel() const override { return 2; }
};

// 16-bit little-endian words, 5-6-5 bits.
class RGB565_space_converter : public color_space_converter {
 public:
  using color_space_converter::color_space_converter;
  void convert_run(const uint8_t* source, int64_t source_bytes, int64_t n, uint32_t* out) const override;
  int32_t bytes_per_pixel() const override { return 2; }
};

// The YUV formats: fixed-point tables of the BT.601 limited-range
// conversion, built once per converter.
class yv_base_converter : public color_space_converter {
 public:
  yv_base_converter(int32_t width, int32_t height);

 protected:
  // The chroma terms of one U, V pair: blue, green and red offsets.
  struct chroma {
    int32_t blue, green, red;
  };
  chroma chroma_of(uint8_t u, uint8_t v) const { return {t_bu_[u], t_gv_[v] + t_gu_[u], t_rv_[v]}; }
  uint32_t pixel(uint8_t y, const chroma& c) const {
    const int32_t l = t_y_[y];
    const uint8_t* clamp = clamp_ + 384;
    return uint32_t(clamp[(l + c.blue) >> 16]) | uint32_t(clamp[(l - c.green) >> 16]) << 8 |
           uint32_t(clamp[(l + c.red) >> 16]) << 16 | 0xFF000000u;
  }
  uint32_t pixel(uint8_t y, uint8_t u, uint8_t v) const { return pixel(y, chroma_of(u, v)); }
  // The 4:2:0 loop: `chroma(i / 2, j / 2)` gives the offsets of U and V.
  // Odd last rows and columns reuse the chroma of their pair.
  void convert_420(const uint8_t* source, int64_t u_offset, int64_t v_offset, int64_t chroma_row, int64_t chroma_step,
                   uint32_t* out) const;

  int64_t s1_ = 0;  // luma plane size
  int64_t s2_ = 0;  // offset of the third plane
  int32_t t_rv_[256], t_bu_[256], t_gu_[256], t_gv_[256], t_y_[256];
  uint8_t clamp_[1024];  // indexed from -384
};

// Planar 4:2:0: Y, then V, then U.
class YV12_space_converter : public yv_base_converter {
 public:
  using yv_base_converter::yv_base_converter;
  void convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const override;
};

// Planar 4:2:0 (I420, IYUV): Y, then U, then V.
class YUV420_space_converter : public yv_base_converter {
 public:
  using yv_base_converter::yv_base_converter;
  void convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const override;
};

// Y plane, then interleaved U, V pairs (width bytes per chroma row).
class NV12_space_converter : public yv_base_converter {
 public:
  using yv_base_converter::yv_base_converter;
  void convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const override;
};

// Packed 4:2:2: Y0, U, Y1, V per two pixels.
class YUY2_space_converter : public yv_base_converter {
 public:
  using yv_base_converter::yv_base_converter;
  void convert_run(const uint8_t* source, int64_t source_bytes, int64_t n, uint32_t* out) const override;
  int32_t bytes_per_pixel() const override { return 4; }
};

// Frame conversions into a bitmap, one generation step each. All return
// false and leave the bitmap as it was when the converter's size differs
// from the bitmap's.
// A whole frame; the pixel buffer is made when missing.
bool convert_from(bitmap& target, const color_space_converter& converter, const uint8_t* data, int64_t size);
// A frame of packed rows `stride` bytes apart; false (nothing changed) for
// planar formats and strides shorter than a row. Stops where the data ends.
bool convert_rows(bitmap& target, const color_space_converter& converter, const uint8_t* data, int64_t size,
                  int64_t stride);
// Copies a block of w x h pixels with its top-left corner at (x, y); the
// parts outside the bitmap are left out. One generation step.
void blit_pixels(bitmap& target, int32_t x, int32_t y, const argb* block, int32_t w, int32_t h);

}  // namespace gool
