/*
 * Shows a transition between two images by drawing both into the same destination, with opacities
 * that split_opacity derives from the ratio. Either image may be null and is then skipped.
 */
#include "gool/morphing_image.h"

#include <algorithm>

namespace gool {

void morphing_image::split_opacity(float ratio, uint8_t opacity, uint8_t& from_opacity, uint8_t& to_opacity) {
  const float clamped = std::clamp(ratio, 0.0f, 1.0f);
  const int32_t k = int32_t(clamped * 255.0f);
  // Both divisions truncate, so the two can add up to one less than `opacity`: ratio 0.5 and
  // opacity 200 give k = 127, then 100 and 99.
  from_opacity = uint8_t((255 - k) * int32_t(opacity) / 255);
  to_opacity = uint8_t(int32_t(opacity) * k / 255);
}

void morphing_image::draw_f(graphics* gfx, const rectf& destination, const rect& source, uint8_t opacity) {
  uint8_t from_opacity = 0, to_opacity = 0;
  split_opacity(ratio, opacity, from_opacity, to_opacity);
  if (from_image) from_image->draw_f(gfx, destination, source, from_opacity);
  if (to_image) to_image->draw_f(gfx, destination, source, to_opacity);
}

void morphing_image::draw_expanded(graphics* gfx, const rect& destination, const nine_grid& slices,
                                   const rect& source) {
  if (from_image) from_image->draw_expanded(gfx, destination, slices, source);
  if (to_image) to_image->draw_expanded(gfx, destination, slices, source);
}

size morphing_image::pixel_size() const {
  const size a = from_image ? from_image->pixel_size() : size();
  const size b = to_image ? to_image->pixel_size() : size();
  // Each axis is taken separately: 100 x 20 and 50 x 80 give 100 x 80, the size of neither image.
  return size(std::max(a.width, b.width), std::max(a.height, b.height));
}

void morphing_image::drop_caches() {
  if (from_image) from_image->drop_caches();
  if (to_image) to_image->drop_caches();
}

}  // namespace gool
