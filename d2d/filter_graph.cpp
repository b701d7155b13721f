/*
 * Collects CSS-style filter calls as a list of effects and later runs that list over a bitmap in
 * place. The colour functions differ in the matrix they build and share push_matrix(), while
 * blur() and drop_shadow() append their own kinds. apply() walks the list in append order, so each
 * effect reads what the one before it wrote. Pixels are premultiplied between effects; the matrix
 * step undoes and redoes that around its arithmetic.
 */
#include "d2d/filter_graph.h"

#include <algorithm>
#include <cmath>

#include "gool/dib32.h"

namespace d2d {

namespace {

bool finite(float v) { return std::isfinite(v); }

// Gaussian deviation to the stack blur's radius (its kernel's deviation is
// about radius / sqrt(3) for the radii used here); bounded so that a huge
// value costs no more than a whole-layer blur.
int blur_radius(float deviation) { return std::clamp(int(std::lround(deviation * 1.7320508f)), 0, 254); }

uint8_t channel(float v) { return uint8_t(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

void apply_matrix(gool::pixel_view v, const filter_graph_builder::color_matrix& cm) {
  const auto& m = cm.m;
  for (int64_t i = 0; i < v.length(); ++i) {
    gool::argb& p = v.pixels[i];
    // Straight colours in, straight out; premultiplied in the buffer.
    const float a = p.a / 255.0f;
    // A fully transparent pixel has no colour to recover, so it counts as black and nothing is
    // divided by zero. Stored red 128 with alpha 128 comes back as 1.
    const float r = a > 0 ? p.r / 255.0f / a : 0, g = a > 0 ? p.g / 255.0f / a : 0, b = a > 0 ? p.b / 255.0f / a : 0;
    const float in[4] = {r, g, b, a};
    float out[4];
    for (int j = 0; j < 4; ++j)
      out[j] = std::clamp(in[0] * m[0][j] + in[1] * m[1][j] + in[2] * m[2][j] + in[3] * m[3][j] + m[4][j], 0.0f, 1.0f);
    p.a = channel(out[3]);
    // The new alpha multiplies the colour, not the old one. With out[] in 0..1, no colour byte can
    // exceed the alpha byte, as premultiplied pixels require.
    p.r = channel(out[0] * out[3]);
    p.g = channel(out[1] * out[3]);
    p.b = channel(out[2] * out[3]);
  }
}

// Both pixels are premultiplied, and 127 makes the division round to nearest. Alpha 128 over alpha
// 255 gives k = 127 and 128 + 127 = 255; the sums fit a byte while no colour in above exceeds its
// alpha.
void source_over(gool::argb& below, const gool::argb& above) {
  const int k = 255 - above.a;
  below.r = uint8_t(above.r + (below.r * k + 127) / 255);
  below.g = uint8_t(above.g + (below.g * k + 127) / 255);
  below.b = uint8_t(above.b + (below.b * k + 127) / 255);
  below.a = uint8_t(above.a + (below.a * k + 127) / 255);
}

void apply_shadow(gool::pixel_view v, const filter_graph_builder::effect& e) {
  std::vector<gool::argb> shadow(size_t(v.length()));
  const gool::argb c = e.color;
  for (int64_t i = 0; i < v.length(); ++i) {
    const int a = v.pixels[i].a * c.a / 255;
    shadow[size_t(i)] = gool::argb(uint8_t(c.r * a / 255), uint8_t(c.g * a / 255), uint8_t(c.b * a / 255), uint8_t(a));
  }
  // Blurring before the move lets parts of the silhouette that the offset pushes out of the layer
  // still spread into what stays inside. A deviation of 4 gives radius 7.
  const int radius = blur_radius(e.deviation);
  if (radius > 0) gool::stack_blur(shadow.data(), v.width, v.height, radius, radius);
  const int dx = int(std::lround(std::clamp(e.dx, -1e6f, 1e6f)));
  const int dy = int(std::lround(std::clamp(e.dy, -1e6f, 1e6f)));
  // The content over its moved shadow.
  std::vector<gool::argb> result(size_t(v.length()), gool::argb(0, 0, 0, 0));
  for (int32_t y = 0; y < v.height; ++y) {
    // Each target row looks up its source row: with dy = 3, row 5 reads row 2, and rows 0 to 2
    // stay transparent.
    const int64_t sy = int64_t(y) - dy;
    if (sy < 0 || sy >= v.height) continue;
    for (int32_t x = 0; x < v.width; ++x) {
      const int64_t sx = int64_t(x) - dx;
      if (sx >= 0 && sx < v.width) result[size_t(int64_t(y) * v.width + x)] = shadow[size_t(sy * v.width + sx)];
    }
  }
  for (int64_t i = 0; i < v.length(); ++i) {
    source_over(result[size_t(i)], v.pixels[i]);
    v.pixels[i] = result[size_t(i)];
  }
}

}  // namespace

// NaN has to be stopped here, because std::clamp in apply_matrix() passes it through and rounding
// it has no defined result.
bool filter_graph_builder::push_matrix(const color_matrix& m) {
  for (const auto& row : m.m)
    for (float f : row)
      if (!finite(f)) return false;
  effect e;
  e.matrix = m;
  effects_.push_back(e);
  return true;
}

bool filter_graph_builder::blur(float deviation) {
  if (!finite(deviation)) return false;
  effect e;
  e.type = effect::kind::blur;
  // A negative deviation counts as 0. The effect is still appended, but apply() skips the blur at
  // radius 0.
  e.deviation = std::max(0.0f, deviation);
  effects_.push_back(e);
  return true;
}

bool filter_graph_builder::brightness(float x) {
  color_matrix m;
  m.m[4][0] = m.m[4][1] = m.m[4][2] = x;
  return push_matrix(m);
}

bool filter_graph_builder::contrast(float x) {
  color_matrix m;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = x;
  // This offset keeps mid-grey in place: with x = 2 it is -0.5, so 0.5 maps to 1 - 0.5 = 0.5.
  m.m[4][0] = m.m[4][1] = m.m[4][2] = (1 - x) / 2;
  return push_matrix(m);
}

bool filter_graph_builder::grayscale(float x) {
  const float k = 1 - x;
  color_matrix m;
  // Mixes the identity (x = 0) with luminance (x = 1). Every column sums to 1, so greys and white
  // stay put.
  const float rows[3][3] = {{0.299f * x + k, 0.299f * x, 0.299f * x},
                            {0.587f * x, 0.587f * x + k, 0.587f * x},
                            {0.114f * x, 0.114f * x, 0.114f * x + k}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
  return push_matrix(m);
}

bool filter_graph_builder::hue_rotate(float radians) {
  if (!finite(radians)) return false;
  // The hue rotation of the filter effects standard, for row vectors.
  const float c = std::cos(radians), s = std::sin(radians);
  const float a[3][3] = {{0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f},
                         {0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f},
                         {0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f}};
  color_matrix m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = a[j][i];  // column form to row form
  return push_matrix(m);
}

bool filter_graph_builder::invert() {
  color_matrix m;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = -1;
  m.m[4][0] = m.m[4][1] = m.m[4][2] = 1;
  return push_matrix(m);
}

bool filter_graph_builder::opacity(float x) {
  color_matrix m;
  m.m[3][3] = x;
  return push_matrix(m);
}

bool filter_graph_builder::saturate(float x) {
  // Written with one row per output channel, hence the transposed copy below. x = 1 gives the
  // identity, and x = 0 gives all three outputs the same weighted sum.
  const float a[3][3] = {{0.213f + 0.787f * x, 0.715f - 0.715f * x, 0.072f - 0.072f * x},
                         {0.213f - 0.213f * x, 0.715f + 0.285f * x, 0.072f - 0.072f * x},
                         {0.213f - 0.213f * x, 0.715f - 0.715f * x, 0.072f + 0.928f * x}};
  color_matrix m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = a[j][i];
  return push_matrix(m);
}

bool filter_graph_builder::sepia() {
  color_matrix m;
  // White goes to 1.351, 1.203 and 0.937; apply_matrix() clamps the first two to 1, leaving a
  // yellowish white.
  const float rows[3][3] = {{0.393f, 0.349f, 0.272f}, {0.769f, 0.686f, 0.534f}, {0.189f, 0.168f, 0.131f}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.m[i][j] = rows[i][j];
  return push_matrix(m);
}

bool filter_graph_builder::drop_shadow(float dx, float dy, float deviation, gool::argb color) {
  if (!finite(dx) || !finite(dy) || !finite(deviation)) return false;
  effect e;
  e.type = effect::kind::shadow;
  e.dx = dx, e.dy = dy, e.deviation = std::max(0.0f, deviation), e.color = color;
  effects_.push_back(e);
  return true;
}

void filter_graph_builder::apply(gool::bitmap* pixels) const {
  if (!pixels) return;
  const gool::pixel_view v = pixels->pixels();
  if (v.is_empty()) return;
  for (const effect& e : effects_) {
    switch (e.type) {
      case effect::kind::matrix: apply_matrix(v, e.matrix); break;
      case effect::kind::blur: {
        const int radius = blur_radius(e.deviation);
        if (radius > 0) gool::stack_blur(v.pixels, v.width, v.height, radius, radius);
        break;
      }
      case effect::kind::shadow: apply_shadow(v, e); break;
    }
  }
  pixels->touch();
}

gool::graphics::layer_filter filter_graph_builder::as_layer_filter() const {
  // The lambda owns its copy, so the filter outlives this builder and does not see effects
  // appended later.
  filter_graph_builder copy = *this;
  return [copy](gool::bitmap* pixels) { copy.apply(pixels); };
}

}  // namespace d2d
