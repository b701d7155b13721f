#pragma once

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"
#include "platform/gdi32.h"
#include "tool/resource.h"

namespace gool {

// A 32-bit DIB section, rows top to bottom, zeroed at creation, with a
// memory device context made on demand: the bridge between the engine's
// pixel buffers and GDI drawing.
class dib32 : public tool::resource {
 public:
  explicit dib32(size sz);
  dib32(const dib32&) = delete;
  dib32& operator=(const dib32&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return width_ * 4; }
  // Null when the section could not be made (zero or too large a size).
  argb* pixels() const { return pixels_; }
  argb* row(int32_t y) const { return pixels_ ? pixels_ + int64_t(y) * width_ : nullptr; }
  const BITMAPINFO& info() const { return info_; }
  HBITMAP handle() const { return section_; }
  // The memory device context with the section selected, made on first
  // call; null when there is no section.
  HDC get_dc();

 protected:
  ~dib32() override;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  argb* pixels_ = nullptr;
  HGDIOBJ replaced_ = nullptr;  // what the section displaced in dc_
  HDC dc_ = nullptr;
  BITMAPINFO info_{};
  HBITMAP section_ = nullptr;
};

// Blurs a pixel buffer (stride = width) in place with the stack blur:
// horizontally with `radius_x`, then vertically with `radius_y`; each byte
// of a pixel on its own. Negative radii count as 0. Cost per pixel does not
// depend on the radius.
void stack_blur(argb* pixels, int32_t width, int32_t height, int radius_x, int radius_y);

}  // namespace gool
