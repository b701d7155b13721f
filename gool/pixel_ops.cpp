#include "gool/pixel_ops.h"

namespace gool {

void premultiply_pixels(argb* p, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (p[i].a != 255) p[i] = premultiply(p[i]);
  }
}

void demultiply_pixels(argb* p, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    if (p[i].a != 255) p[i] = demultiply(p[i]);
  }
}

void blend_pixels(argb* d, const argb* s, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t a = s[i].a;
    if (a == 255) d[i] = s[i];
    else if (a != 0 || (s[i].r | s[i].g | s[i].b)) d[i] = blend_over(d[i], s[i]);
  }
}

}  // namespace gool
