#pragma once
// CSS filter functions as a chain of effects over a layer's pixels: one
// append per function in the order of the CSS list; apply() runs the chain
// over a premultiplied bitmap when the layer is composed. A filtered layer
// takes the chain as its filter (gool::graphics::push_layer).

#include <vector>

#include "gool/argb.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"

namespace d2d {

class filter_graph_builder {
 public:
  // A 5 x 4 colour matrix for row vectors: output channel j = sum of input
  // channel i x m[i][j] plus m[4][j]; rows R, G, B, A, offset.
  struct color_matrix {
    float m[5][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};
  };
  struct effect {
    enum class kind { matrix, blur, shadow } type = kind::matrix;
    color_matrix matrix;
    float deviation = 0;  // blur and shadow
    float dx = 0, dy = 0;  // shadow
    gool::argb color{};    // shadow
  };

  // Each returns true when its effect was appended; a value that is not a
  // number appends nothing.
  bool blur(float standard_deviation);
  // The amount added to red, green and blue: 0 leaves colours unchanged,
  // 1 makes every visible colour white.
  bool brightness(float amount);
  bool contrast(float amount);
  bool grayscale(float amount);
  bool hue_rotate(float radians);
  bool invert();
  bool opacity(float amount);
  bool saturate(float amount);
  bool sepia();
  bool drop_shadow(float dx, float dy, float standard_deviation, gool::argb color);

  const std::vector<effect>& effects() const { return effects_; }
  bool is_empty() const { return effects_.empty(); }
  // Runs the chain over the pixels in order.
  void apply(gool::bitmap* pixels) const;
  // The chain as a layer filter (a copy of it).
  gool::graphics::layer_filter as_layer_filter() const;

 private:
  bool push_matrix(const color_matrix& m);
  std::vector<effect> effects_;
};

}  // namespace d2d
