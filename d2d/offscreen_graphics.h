#pragma once
// Graphics that draw into memory rather than a window: into a bitmap's
// pixel buffer, written back when the graphics is released.

#include "d2d/graphics.h"
#include "gool/bitmap.h"

namespace d2d {

// Draws into a copy of a bitmap's pixels on a software target; the bitmap
// receives them (as a new generation) when the graphics is released.
class bitmap_bits_graphics : public graphics {
 public:
  // Clears to `clear`, or starts from the bitmap's pixels when `clear` is
  // gool::keep_pixels. Without a target (no memory) it draws nothing.
  bitmap_bits_graphics(gool::bitmap* b, gool::argb clear);
  bool is_offscreen() const override { return true; }

 protected:
  ~bitmap_bits_graphics() override = default;
  void finalize() override;

 private:
  tool::handle<gool::bitmap> bitmap_;
  bool in_place_ = false;  // drawing into bitmap_'s own pixels
};

}  // namespace d2d
