#include "gool/color_space_converter.h"

#include <cstring>

namespace gool {

void color_space_converter::convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const {
  const int64_t n = int64_t(width_) * height_ * 4;
  if (n <= 0) return;
  const int64_t k = source && source_bytes > 0 ? (source_bytes < n ? source_bytes : n) : 0;
  if (k) std::memcpy(out, source, size_t(k));
  if (k < n) std::memset(reinterpret_cast<uint8_t*>(out) + k, 0, size_t(n - k));
}

void BGR32_space_converter::convert(const uint8_t* source, int64_t source_bytes, uint32_t* out) const {
  const int64_t n = int64_t(width_) * height_;
  for (int64_t i = 0; i < n; ++i) {
    uint8_t p[4];
    for (int j = 0; j < 4; ++j) p[j] = source && i * 4 + j < source_bytes ? source[i * 4 + j] : 0;
    out[i] = uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
  }
}

void BGR32_space_converter::to_rgba_bytes(const uint32_t* pixels, uint8_t* out) const {
  const int64_t n = int64_t(width_) * height_;
  for (int64_t i = 0; i < n; ++i, out += 4) {
    const uint32_t w = pixels[i];
    out[0] = uint8_t(w >> 16), out[1] = uint8_t(w >> 8), out[2] = uint8_t(w), out[3] = uint8_t(w >> 24);
  }
}

}  // namespace gool
