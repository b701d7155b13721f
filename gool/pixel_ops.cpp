#include "gool/pixel_ops.h"

namespace gool {

void premultiply_pixels(argb* p, int64_t count) {
  // Branch-free over the bytes so that the loop vectorises; opaque pixels
  // come out unchanged because div255(c x 255) == c.
  auto* bytes = reinterpret_cast<uint8_t*>(p);
  for (int64_t i = 0; i < count; ++i) {
    uint8_t* q = bytes + i * 4;
    const uint32_t a = q[3];
    q[0] = uint8_t(div255(q[0] * a));
    q[1] = uint8_t(div255(q[1] * a));
    q[2] = uint8_t(div255(q[2] * a));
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
