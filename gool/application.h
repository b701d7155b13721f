#pragma once
// The graphics back-end as its surfaces share it. The back-ends implement
// it; drawing code reaches it through a graphics or a view.

#include <cstdint>

#include "gool/graphics_types.h"
#include "tool/resource.h"

namespace gool {

class bitmap;
class image;

class application : public tool::resource {
 public:
  // A new bitmap with alpha, not cleared; null when it cannot be made.
  virtual tool::handle<bitmap> create_bitmap(int32_t width, int32_t height) = 0;
  // A graphics drawing into `target`; null when it is not a bitmap.
  virtual tool::handle<graphics> create_graphics_for(image* target) = 0;

 protected:
  ~application() override = default;
};

}  // namespace gool
