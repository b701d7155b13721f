// Fuzz target: the whole decode chain (every reader, the platform imaging
// component and the orientation), then the result is used: drawn frames,
// re-encoded as PNG.
#include <cstddef>
#include <cstdint>

#include "gool/animated_image.h"
#include "gool/bitmap.h"
#include "gool/exif.h"
#include "gool/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  gool::image_limits limits;
  limits.max_side = 4096;
  limits.max_pixels = 4 * 1024 * 1024;
  limits.max_animation_pixels = 16 * 1024 * 1024;
  gool::image_limits::set(limits);
  tool::handle<gool::image> img =
      gool::image::decode(tool::slice<uint8_t>(data, int32_t(size)), tool::string("fuzz.jpg"));
  if (!img) return 0;
  if (img->is_bitmap()) {
    tool::array<uint8_t> png;
    if (int64_t(img->pixel_size().width) * img->pixel_size().height <= 256 * 256) {
      (void)gool::image::encode(img.ptr(), png, gool::image_type::png, 0);
      // The orientation the Exif reader finds, whatever the format: decode
      // applies it to JPEG only, so turn a copy here too.
      const gool::exif_scan scan = gool::exif_orientation(data, size);
      tool::handle<gool::bitmap> copy = new gool::bitmap(*static_cast<gool::bitmap*>(img.ptr()));
      gool::apply_orientation(*copy, scan.orientation);
      gool::apply_orientation(*copy, int(size % 9));
    }
  } else {
    auto* a = static_cast<gool::animated_image*>(img.ptr());
    for (int i = 0; i < a->frame_count() && i < 16; ++i) a->step(7);
  }
  return 0;
}
