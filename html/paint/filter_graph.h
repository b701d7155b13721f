#pragma once
// The filter and backdrop-filter lists turned into calls on a back-end's
// filter graph builder, one call per filter function in list order.

#include <cstdint>

#include "gool/argb.h"
#include "gool/graphics.h"
#include "tool/array.h"
#include "tool/value.h"

namespace html {

class element;
class style;
class view;

// What a graphics back-end builds its effect graph from. Lengths are in
// pixels, amounts are fractions, angles radians.
class filter_graph_builder {
 public:
  virtual void blur(float radius) = 0;
  virtual void brightness(float amount) = 0;
  virtual void contrast(float amount) = 0;
  virtual void grayscale(float amount) = 0;
  virtual void hue_rotate(float radians) = 0;
  virtual void invert() = 0;
  virtual void opacity(float amount) = 0;
  virtual void saturate(float amount) = 0;
  virtual void sepia(float amount) = 0;
  virtual void drop_shadow(float x, float y, float blur, float spread, gool::argb color) = 0;

 protected:
  ~filter_graph_builder() = default;
};

// Hands `list` to the builder. Lengths are device pixels, or device-
// independent pixels without `device_pixels` (the script graphics). False
// when a drop-shadow held an argument it cannot use: the filters before it
// stay in the builder, the rest is not handed over.
[[nodiscard]] bool build_filter_graph(view* v, element* el, filter_graph_builder& builder,
                                      tool::slice<tool::value> list, bool device_pixels);

// A percentage gives its number / 100, a number (integer or float) itself,
// anything else `default_value`.
float value_to_fraction(const tool::value& v, float default_value);

// The layer filter of an element's filter list: applies the list to the
// layer's pixels when the layer is composed. The element and style are
// held by the callable.
gool::graphics::layer_filter make_filter_callable(view* v, element* el, const style* s);
// The same for a backdrop-filter list.
gool::graphics::layer_filter make_backdrop_callable(view* v, element* el, tool::slice<tool::value> list);

}  // namespace html
