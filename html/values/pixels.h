#pragma once

#include <cstdint>

#include "gool/geom.h"
#include "gool/resolution_provider.h"
#include "html/values/length_spec.h"

namespace tool {
class resource;
}

namespace html {

class pixels;

// What length conversion needs of a view: its resolution (the view is the
// resolution provider of its window), the mark that its layout depends on
// the viewport size, and the monitor area that is the percentage base of a
// root element. The document view implements it.
class pixels_view : public gool::resolution_provider {
 public:
  // Marks the view as depending on its viewport size (viewport units).
  virtual void set_viewport_dependent() = 0;
  // The work area of the monitor that holds the view's window.
  virtual gool::rect monitor_rect() = 0;
};

// Layout figures of an element that length conversion reads (device pixels).
struct element_layout_metrics {
  int min_content_width = 0;
  int max_content_width = 0;
  int height_for_last_width = 0;  // the min-content height
  int laid_out_height = 0;        // the max-content height
  int content_width = 0;
  int content_height = 0;
};

// What length conversion needs of an element; the element implements it.
class pixels_element {
 public:
  virtual ~pixels_element() = default;

  // The element's computed font size for the view (points x 1000 once
  // resolved), and the root element's (the element's own without a root).
  virtual length_spec font_size(pixels_view* view) = 0;
  virtual length_spec root_font_size(pixels_view* view) = 0;
  // The declared height of the element's computed style.
  virtual length_spec declared_height(pixels_view* view) = 0;
  // The element's first flag word (bit 0x40 zeroes some conversions).
  virtual uint32_t flags() const = 0;
  virtual bool has_parent() const = 0;
  // The parent's computed zoom; +infinity when unset or without a parent.
  virtual float parent_zoom() const = 0;
  virtual element_layout_metrics layout_metrics() const = 0;
  // The content width and height (`content_dim`).
  virtual gool::size content_dim() = 0;
  // Advance of the digit zero in the element's font for the view; 0 when
  // unknown.
  virtual float ch_width(pixels_view* view) = 0;
  // Evaluates a compiled style expression as a length in pixels, along the
  // horizontal axis when `horizontal`, using `converter` for its lengths.
  virtual int eval_style_expression(tool::resource* expression, bool horizontal, pixels& converter) = 0;

  static constexpr uint32_t no_size_flag = 0x40;
};

// Converts one length to device pixels for an element on a view. Built on
// the stack by its users; it borrows the view and the element for its own
// lifetime. Without a view the screen's default provider answers.
class pixels {
 public:
  pixels(pixels_view* view, pixels_element* element, const length_spec& length, int base_width, int base_height);
  virtual ~pixels();

  // The length as a horizontal / vertical distance in device pixels.
  virtual float width();
  virtual float height();
  // x percent of the base width / height; a root element without a base
  // takes its monitor's size.
  virtual float percent_of_width(float x);
  virtual float percent_of_height(float x);

  pixels_view* view() const { return view_; }
  pixels_element* element() const { return element_; }
  const length_spec& length() const { return length_; }
  // The percentage bases given at construction.
  int base_width() const { return base_width_; }
  int base_height() const { return base_height_; }

 protected:
  gool::resolution_provider& provider() const;
  float scale_by_zoom(float x) const;
  float measure(bool horizontal);

  pixels_view* view_;
  pixels_element* element_;
  length_spec length_;
  int base_width_;
  int base_height_;
};

// The same conversion with the result in device-independent pixels.
class dips : public pixels {
 public:
  using pixels::pixels;
  float width() override;
  float height() override;
};

// Background positions: 0% puts the image at the start of the box and 100%
// at its end.
class image_position_pixels : public pixels {
 public:
  image_position_pixels(pixels_view* view, pixels_element* element, const length_spec& length, int base_width,
                        int base_height, int image_width, int image_height)
      : pixels(view, element, length, base_width, base_height),
        image_width_(image_width),
        image_height_(image_height) {}
  float percent_of_width(float x) override;
  float percent_of_height(float x) override;

 private:
  int image_width_;
  int image_height_;
};

// x times the parent's zoom when the parent's style sets one.
float scale_by_zoom(pixels_element* element, float x);

}  // namespace html
