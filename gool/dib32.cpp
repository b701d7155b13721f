#include "gool/dib32.h"

#include <cstring>
#include <vector>

namespace gool {

dib32::dib32(size sz) {
  const int64_t n = int64_t(sz.width) * sz.height;
  if (sz.width <= 0 || sz.height <= 0 || n > INT32_MAX / 4) return;
  // A negative height makes the rows run top to bottom.
  info_.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), sz.width, -sz.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  section_ = CreateDIBSection(nullptr, &info_, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section_ || !bits) return;
  std::memset(bits, 0, size_t(n) * 4);
  pixels_ = static_cast<argb*>(bits);
  width_ = sz.width;
  height_ = sz.height;
}

dib32::~dib32() {
  if (dc_) {
    SelectObject(dc_, replaced_);
    DeleteDC(dc_);
  }
  if (section_) DeleteObject(section_);
}

HDC dib32::get_dc() {
  if (!dc_ && pixels_) {
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_) replaced_ = SelectObject(dc_, section_);
  }
  return dc_;
}

namespace {

// One stack-blur pass over `count` lines of `length` pixels each; pixel i of
// line j is at base + j x line_step + i x pixel_step.
void blur_pass(argb* base, int32_t length, int32_t count, int64_t pixel_step, int64_t line_step, int radius) {
  if (radius <= 0 || length <= 0) return;
  const int window = 2 * radius + 1;
  const uint64_t divisor = uint64_t(radius + 1) * uint64_t(radius + 1);
  // Truncating division by a multiply and shift: exact while every sum
  // (at most 255 x divisor) stays below 2^32.
  const bool use_reciprocal = divisor * 255 < (uint64_t(1) << 32);
  const unsigned __int128 reciprocal = (~(unsigned __int128)0 >> 64) / divisor + 1;
  auto divide = [&](uint64_t x) -> uint64_t {
    return use_reciprocal ? uint64_t((x * reciprocal) >> 64) : x / divisor;
  };
  std::vector<argb> stack(static_cast<size_t>(window));
  std::vector<argb> line(static_cast<size_t>(length));  // the line's original pixels
  for (int32_t j = 0; j < count; ++j) {
    argb* p = base + j * line_step;
    for (int32_t i = 0; i < length; ++i) line[size_t(i)] = p[i * pixel_step];
    uint64_t sum[4] = {}, in_sum[4] = {}, out_sum[4] = {};
    auto channels = [](const argb& c, int k) -> uint32_t {
      switch (k) {
        case 0: return c.b;
        case 1: return c.g;
        case 2: return c.r;
        default: return c.a;
      }
    };
    auto at = [&](int64_t i) -> const argb& {
      if (i < 0) i = 0;
      if (i >= length) i = length - 1;
      return line[size_t(i)];
    };
    // Fill the window for output pixel 0: entries for offsets -r..r.
    for (int k = -radius; k <= radius; ++k) {
      const argb& c = at(k);
      stack[size_t(k + radius)] = c;
      const uint32_t weight = uint32_t(radius + 1 - (k < 0 ? -k : k));
      for (int ch = 0; ch < 4; ++ch) {
        const uint32_t v = channels(c, ch);
        sum[ch] += uint64_t(v) * weight;
        if (k <= 0) out_sum[ch] += v;  // the leaving half, centre included
        else in_sum[ch] += v;          // the entering half
      }
    }
    int stack_start = 0;  // index in `stack` of offset -r
    for (int32_t i = 0; i < length; ++i) {
      argb& o = p[i * pixel_step];
      o.b = uint8_t(divide(sum[0]));
      o.g = uint8_t(divide(sum[1]));
      o.r = uint8_t(divide(sum[2]));
      o.a = uint8_t(divide(sum[3]));
      // Slide: the leaving half loses its weight, the oldest pixel leaves,
      // the new pixel enters at offset +r.
      for (int ch = 0; ch < 4; ++ch) sum[ch] -= out_sum[ch];
      const argb oldest = stack[size_t(stack_start)];
      const argb& incoming = at(int64_t(i) + radius + 1);
      stack[size_t(stack_start)] = incoming;
      stack_start = (stack_start + 1) % window;
      // The pixel now at the centre moves from the entering to the leaving half.
      const argb& centre = stack[size_t((stack_start + radius) % window)];
      for (int ch = 0; ch < 4; ++ch) {
        out_sum[ch] -= channels(oldest, ch);
        in_sum[ch] += channels(incoming, ch);
        sum[ch] += in_sum[ch];
        const uint32_t c = channels(centre, ch);
        out_sum[ch] += c;
        in_sum[ch] -= c;
      }
    }
  }
}

}  // namespace

void stack_blur(argb* pixels, int32_t width, int32_t height, int radius_x, int radius_y) {
  if (!pixels || width <= 0 || height <= 0) return;
  if (radius_x < 0) radius_x = 0;
  if (radius_y < 0) radius_y = 0;
  blur_pass(pixels, width, height, 1, width, radius_x);
  blur_pass(pixels, height, width, width, 1, radius_y);
}

}  // namespace gool
