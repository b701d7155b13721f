#pragma once

#include <cstdint>

#include "gool/argb.h"
#include "gool/geom.h"
#include "tool/array.h"
#include "tool/resource.h"

namespace gool {

// A 32-bit pixel section, rows top to bottom, zeroed at creation: the
// bridge between the engine's pixel buffers and platform drawing. On this
// platform it is a plain buffer; there is no device context.
class dib32 : public tool::resource {
 public:
  explicit dib32(size sz);

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int32_t stride() const { return width_ * 4; }
  // Null when the section could not be made (zero or too large a size).
  argb* pixels() const { return pixels_.is_empty() ? nullptr : const_cast<argb*>(pixels_.begin()); }
  argb* row(int32_t y) const { return pixels() ? pixels() + int64_t(y) * width_ : nullptr; }

 protected:
  ~dib32() override = default;

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  tool::array<argb> pixels_;
};

// Blurs a pixel buffer (stride = width) in place with the stack blur:
// horizontally with `radius_x`, then vertically with `radius_y`; each byte
// of a pixel on its own. Negative radii count as 0. Cost per pixel does not
// depend on the radius.
void stack_blur(argb* pixels, int32_t width, int32_t height, int radius_x, int radius_y);

}  // namespace gool
