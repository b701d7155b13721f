// Fuzz target: the GIF decoder, then every frame composed for one viewer.
#include <cstddef>
#include <cstdint>

#include "gool/animated_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Smaller caps than the engine's: big canvases are only slow, not wrong.
  gool::image_limits limits;
  limits.max_side = 4096;
  limits.max_pixels = 4 * 1024 * 1024;
  limits.max_animation_pixels = 16 * 1024 * 1024;
  gool::image_limits::set(limits);
  tool::handle<gool::animated_image> a;
  if (!gool::gif_decode(data, size, a)) return 0;
  for (int i = 0; i < a->frame_count() && i < 64; ++i) a->step(1);
  (void)a->needs_animation(1);
  return 0;
}
