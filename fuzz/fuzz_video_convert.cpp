// Fuzz target: every colour-space converter (the nine formats and the
// fallback) over odd, tiny and short frames, whole and row by row.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gool/bitmap.h"
#include "gool/color_space_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 16)) return 0;
  const int32_t code = data[0] % 11;
  const int32_t width = 1 + data[1] % 40, height = 1 + data[2] % 40;
  const int64_t stride = data[3] % 200;
  const uint8_t* frame = data + 4;
  const int64_t bytes = int64_t(size - 4);
  tool::handle<gool::color_space_converter> cv = gool::color_space_converter::create(code, width, height);
  // A guard pixel past the frame must stay untouched.
  std::vector<uint32_t> out(size_t(width) * size_t(height) + 1, 0xA5A5A5A5u);
  cv->convert(frame, bytes, out.data());
  if (out.back() != 0xA5A5A5A5u) __builtin_trap();
  tool::handle<gool::bitmap> bmp(new gool::bitmap(width, height, cv->carries_alpha(), false));
  (void)gool::convert_from(*bmp, *cv, frame, bytes);
  (void)gool::convert_rows(*bmp, *cv, frame, bytes, stride);
  gool::blit_pixels(*bmp, int32_t(stride) - 100, int32_t(data[3]) - 128, reinterpret_cast<const gool::argb*>(out.data()),
                    width, height);
  return 0;
}
