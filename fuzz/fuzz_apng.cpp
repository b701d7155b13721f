// Fuzz target: the PNG reader with its APNG chunk reader; animations are
// played through once.
#include <cstddef>
#include <cstdint>

#include "gool/image_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  gool::image_limits limits;
  limits.max_side = 4096;
  limits.max_pixels = 4 * 1024 * 1024;
  limits.max_animation_pixels = 16 * 1024 * 1024;
  gool::image_limits::set(limits);
  tool::handle<gool::image> img = gool::png_reader(data, size, tool::string()).read(nullptr);
  if (!img || img->is_bitmap()) return 0;
  auto* a = static_cast<gool::animated_image*>(img.ptr());
  for (int i = 0; i < a->frame_count() && i < 64; ++i) a->step(1);
  return 0;
}
