#pragma once

#include <cstdint>

#include "gool/argb.h"
#include "tool/resource.h"

namespace gool {

class bitmap;

// One link of a CSS image-filter chain (the style values supply the kinds).
// The chain is applied front to back through `next`.
class image_filter : public tool::resource_x<image_filter> {
 public:
  virtual int32_t kind() const = 0;
  // Number of colours the filter carries (compared before equals).
  virtual int32_t color_count() const = 0;
  virtual bool equals(const image_filter& other) const = 0;
  // Changes the bitmap's pixels in place.
  virtual void apply(bitmap& target) const = 0;

  image_filter* next() const { return next_.ptr(); }
  void set_next(image_filter* f) { next_ = f; }

  // Link by link: same kinds, same colour counts, equals, same length.
  static bool chains_equal(const image_filter* a, const image_filter* b);

 protected:
  ~image_filter() override = default;

 private:
  tool::handle<image_filter> next_;
};

// The pixel kernels the filters call. Each works in place on premultiplied
// pixels: un-premultiplies, changes the colour, premultiplies again.
void filter_colorize(bitmap& b, argb color);
void filter_color_schema_5(bitmap& b, const argb colors[5]);
void filter_color_schema_1(bitmap& b, argb color);
void filter_contrast_brightness_gamma(bitmap& b, float contrast, float brightness, float gamma);
// alpha = factor x alpha >> 8, colours kept.
void filter_opacity(bitmap& b, int factor);
void filter_flip_y(bitmap& b);

}  // namespace gool
