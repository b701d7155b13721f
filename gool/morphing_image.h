#pragma once
// The picture an image-valued property shows while a transition runs: the
// from image fading out under the to image as the ratio goes from 0 to 1.

#include <cstdint>

#include "gool/bitmap.h"
#include "gool/image.h"

namespace gool {

class morphing_image : public image {
 public:
  tool::handle<image> from_image;  // may be null
  tool::handle<image> to_image;    // may be null
  float ratio = 0;                 // 0 shows from_image, 1 shows to_image

  morphing_image(image* from, image* to) : from_image(from), to_image(to) {}

  static const void* type_tag() { return &tag_; }
  const void* type_id() const override { return &tag_; }
  // Answers for its own tag and for the image tag.
  bool is_of_type(const void* tag) const override { return tag == &tag_ || image::is_of_type(tag); }
  tool::chars class_name() const override { return tool::chars("morphing_image"); }

  // The from image at (255 - k) x opacity / 255, then the to image at
  // opacity x k / 255, k = trunc(ratio x 255).
  void draw_f(graphics* gfx, const rectf& destination, const rect& source, uint8_t opacity) override;
  // Both images as they are, from first (no cross-fade).
  void draw_expanded(graphics* gfx, const rect& destination, const nine_grid& slices, const rect& source) override;
  // The larger width and height of the two (an absent image counts 0 x 0).
  size pixel_size() const override;
  void drop_caches() override;
  // A composed picture is not kept: painting draws the two images.
  tool::handle<bitmap> rasterize(void*, int, int) override { return nullptr; }

  // The two opacities draw_f uses for an opacity and a ratio.
  static void split_opacity(float ratio, uint8_t opacity, uint8_t& from_opacity, uint8_t& to_opacity);

 protected:
  ~morphing_image() override = default;

 private:
  static inline const char tag_ = 0;
};

}  // namespace gool
