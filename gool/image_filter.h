#pragma once

#include <cstdint>

#include "gool/argb.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace gool {

class bitmap;

// One link of a CSS image-filter chain. The chain is applied front to back
// through `next`.
class image_filter : public tool::resource_x<image_filter> {
 public:
  enum kind_code : int32_t {
    none = 0,
    color_schema = 1,
    contrast_brightness_gamma = 2,
    colorize = 3,
    opacity = 4,
    hue = 5,
    saturation = 6,
    flip_x = 7,
    flip_y = 8,
  };

  virtual int32_t kind() const = 0;
  // A new filter with the same parameters that shares the rest of the chain.
  virtual tool::handle<image_filter> clone() const = 0;
  // Number of colours the filter carries (compared before equals).
  virtual int32_t color_count() const = 0;
  virtual bool equals(const image_filter& other) const = 0;
  virtual uint32_t hash() const = 0;
  // Changes the bitmap's pixels in place.
  virtual void apply(bitmap& target) const = 0;
  // Appends the filter's CSS text.
  virtual void to_css(tool::string& out) const = 0;

  image_filter* next() const { return next_.ptr(); }
  void set_next(image_filter* f) { next_ = f; }

  // Link by link: same kinds, same colour counts, equals, same length.
  static bool chains_equal(const image_filter* a, const image_filter* b);

 protected:
  ~image_filter() override = default;

 private:
  tool::handle<image_filter> next_;
};

// The filter kinds. Every `equals` tests the other's kind (and colour count)
// first, so no class reads another's fields.
class image_filter_none final : public image_filter {
 public:
  int32_t kind() const override { return none; }
  tool::handle<image_filter> clone() const override;
  int32_t color_count() const override { return 0; }
  bool equals(const image_filter& other) const override { return other.kind() == none; }
  uint32_t hash() const override { return 0; }
  void apply(bitmap&) const override {}
  void to_css(tool::string& out) const override;

 protected:
  ~image_filter_none() override = default;
};

// The base of the filters that carry one colour.
class image_filter_color_t : public image_filter {
 public:
  argb color{};

 protected:
  ~image_filter_color_t() override = default;
  bool same_color(const image_filter& other) const {
    return other.kind() == kind() && other.color_count() == color_count() &&
           static_cast<const image_filter_color_t&>(other).color.word() == color.word();
  }
};

// A colour lookup built from five colours derived from one.
class image_filter_color_schema_1 final : public image_filter_color_t {
 public:
  int32_t kind() const override { return color_schema; }
  tool::handle<image_filter> clone() const override;
  int32_t color_count() const override { return 1; }
  bool equals(const image_filter& other) const override { return same_color(other); }
  uint32_t hash() const override;
  void apply(bitmap& target) const override;
  void to_css(tool::string& out) const override;

 protected:
  ~image_filter_color_schema_1() override = default;
};

// A colour lookup of five colours in order (dark to light).
class image_filter_color_schema_5 final : public image_filter_color_t {
 public:
  argb colors[5]{};

  int32_t kind() const override { return color_schema; }
  tool::handle<image_filter> clone() const override;
  int32_t color_count() const override { return 5; }
  bool equals(const image_filter& other) const override;
  uint32_t hash() const override;
  void apply(bitmap& target) const override;
  void to_css(tool::string& out) const override;

 protected:
  ~image_filter_color_schema_5() override = default;
};

class image_filter_contrast_brightness_gamma final : public image_filter {
 public:
  float contrast = 0.5f, brightness = 0.5f, gamma = 1.0f;

  int32_t kind() const override { return contrast_brightness_gamma; }
  tool::handle<image_filter> clone() const override;
  int32_t color_count() const override { return 0; }
  bool equals(const image_filter& other) const override;
  uint32_t hash() const override;
  void apply(bitmap& target) const override;
  void to_css(tool::string& out) const override;

 protected:
  ~image_filter_contrast_brightness_gamma() override = default;
};

class image_filter_colorize final : public image_filter_color_t {
 public:
  int32_t kind() const override { return colorize; }
  tool::handle<image_filter> clone() const override;
  int32_t color_count() const override { return 0; }
  bool equals(const image_filter& other) const override { return same_color(other); }
  uint32_t hash() const override;
  void apply(bitmap& target) const override;
  void to_css(tool::string& out) const override;

 protected:
  ~image_filter_colorize() override = default;
};

// One float parameter: opacity (0..1), hue (degrees) or saturation (0..1).
template <int32_t Kind>
class image_filter_number final : public image_filter {
 public:
  float value = 0;

  int32_t kind() const override { return Kind; }
  tool::handle<image_filter> clone() const override;
  int32_t color_count() const override { return 0; }
  bool equals(const image_filter& other) const override {
    return other.kind() == Kind && static_cast<const image_filter_number&>(other).value == value;
  }
  uint32_t hash() const override;
  void apply(bitmap& target) const override;
  void to_css(tool::string& out) const override;

 protected:
  ~image_filter_number() override = default;
};
using image_filter_opacity = image_filter_number<image_filter::opacity>;
using image_filter_hue = image_filter_number<image_filter::hue>;
using image_filter_saturation = image_filter_number<image_filter::saturation>;

// Mirrors: flip-x swaps left and right, flip-y top and bottom.
template <int32_t Kind>
class image_filter_flip final : public image_filter {
 public:
  int32_t kind() const override { return Kind; }
  tool::handle<image_filter> clone() const override;
  int32_t color_count() const override { return 0; }
  bool equals(const image_filter& other) const override { return other.kind() == Kind; }
  uint32_t hash() const override { return 0; }
  void apply(bitmap& target) const override;
  void to_css(tool::string& out) const override;

 protected:
  ~image_filter_flip() override = default;
};
using image_filter_flip_x = image_filter_flip<image_filter::flip_x>;
using image_filter_flip_y = image_filter_flip<image_filter::flip_y>;

// The pixel kernels the filters call. Each works in place on premultiplied
// pixels: un-premultiplies, changes the colour, premultiplies again.
void filter_colorize(bitmap& b, argb color);
void filter_color_schema_5(bitmap& b, const argb colors[5]);
void filter_color_schema_1(bitmap& b, argb color);
void filter_contrast_brightness_gamma(bitmap& b, float contrast, float brightness, float gamma);
// alpha = factor x alpha >> 8, colours kept.
void filter_opacity(bitmap& b, int factor);
void filter_flip_y(bitmap& b);
void filter_flip_x(bitmap& b);
// Every pixel's HSV hue (degrees) / saturation (0..1) replaced.
void filter_hue(bitmap& b, float hue);
void filter_saturation(bitmap& b, float saturation);

}  // namespace gool
