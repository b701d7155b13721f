/*
 * Translates a list of CSS filter functions into calls on a filter_graph_builder, and supplies a
 * builder that carries them out on a bitmap's pixels. build_filter_graph walks the list in order,
 * and pixel_filter_builder changes the bitmap at once, so each function works on the result of the
 * one before. apply_filter_list does this immediately, while the two make_ functions return
 * callables for the graphics to run on a layer's pixels later, and so capture what they will need.
 * Pixels are premultiplied throughout, which shapes the arithmetic of every filter.
 */
#include "html/paint/filter_graph.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gool/bitmap.h"
#include "gool/dib32.h"
#include "html/css/element_context.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/paint/box_painters.h"
#include "html/paint/stroke_and_fill.h"
#include "html/values/color_functions.h"
#include "html/values/length_spec.h"

namespace html {

namespace {

// Blur radii beyond this are clamped: the blur cost does not grow with the
// radius, but a radius past any bitmap's size changes nothing more.
constexpr float max_blur_radius = 4096;

// Evaluates the argument in the element's context and resolves it against the font size of the
// element's style; an unset length counts as 0. Without `device_pixels` the result is scaled back
// to 96 dpi: 20 device pixels at 192 dpi become 10.
float length_pixels(view* v, element* el, const tool::value& arg, bool device_pixels) {
  element_context context(el);
  const tool::value evaluated = context.eval_style_value(arg);
  const length_spec l = length_spec::from_value(evaluated);
  if (!l.is_set()) return 0;
  const style* s = el ? el->used_style_of(v) : nullptr;
  const length_spec font_size = s ? s->character.font_size : length_spec();
  float px = float(l.to_pixels(font_size, 0, 0, v));
  if (!device_pixels && v) {
    const gool::point dpi = v->get_resolution();
    if (dpi.x > 0) px = px * 96.0f / float(dpi.x);
  }
  return px;
}

bool names(const tool::value& f, const char* name) { return f.is_function_named(tool::chars(name)); }

bool is_color_argument(const tool::value& a) { return a.is_color() || a.is_color_function(); }

// The drop-shadow function: up to four lengths and a colour.
bool hand_drop_shadow(view* v, element* el, filter_graph_builder& builder, const tool::value& f, bool device_pixels) {
  // The colour is settled in three steps: black, then the text colour if there is a style, then a
  // colour among the arguments.
  gool::argb color(0, 0, 0, 255);
  const style* s = el ? el->used_style_of(v) : nullptr;
  if (s) color = text_color(*s);
  float lengths[4] = {0, 0, 0, 0};
  int32_t count = 0;
  // The arguments, a space-separated list read as its items.
  tool::array<tool::value> args;
  for (int32_t i = 0; i < argument_count(f); ++i) {
    const tool::value& a = argument(f, i);
    // Arguments written with spaces arrive as one array, so arrays are flattened and both
    // spellings meet the same loop.
    if (a.is_array()) (void)args.append(a.elements());
    else args.push(a);
  }
  for (const tool::value& a : args) {
    if (a.is_length() || a.is_length_function()) {
      // A fifth length, like an argument of another kind, rejects the function before the builder
      // has been called for it.
      if (count == 4) return false;
      lengths[count++] = length_pixels(v, el, a, device_pixels);
    } else if (is_color_argument(a)) {
      element_context context(el);
      color = resolve_color(context, a);
    } else {
      return false;
    }
  }
  // Lengths are taken in the order written and those left out stay 0. The colour may stand before,
  // between or after them.
  builder.drop_shadow(lengths[0], lengths[1], lengths[2], lengths[3], color);
  return true;
}

// Applies the builder calls to premultiplied pixels: the software form of
// the filter graph, used when a layer is composed by a graphics that hands
// its pixels over.
class pixel_filter_builder final : public filter_graph_builder {
 public:
  // The bitmap is borrowed and must outlive the builder.
  explicit pixel_filter_builder(gool::bitmap* b) : bitmap_(b) {}

  void blur(float radius) override {
    // The radius is cut to whole pixels, so 0.8 blurs nothing. Clamping comes first so that the
    // conversion to int stays in range.
    const int r = int(std::clamp(radius, 0.0f, max_blur_radius));
    gool::pixel_view p = bitmap_->ensure_pixels();
    if (r > 0 && !p.is_empty()) gool::stack_blur(p.pixels, p.width, p.height, r, r);
  }
  void brightness(float k) override { matrix({k, 0, 0, 0, k, 0, 0, 0, k}); }
  // The middle grey of a premultiplied pixel is half its alpha, not 127. With alpha 200, red 150
  // and k 2, the result is (150 - 100) * 2 + 100 = 200.
  void contrast(float k) override {
    each([k](float& r, float& g, float& b, float a) {
      r = (r - a / 2) * k + a / 2;
      g = (g - a / 2) * k + a / 2;
      b = (b - a / 2) * k + a / 2;
    });
  }
  void grayscale(float k) override {
    k = std::clamp(k, 0.0f, 1.0f);
    const float s = 1 - k;
    // Blends between the luminance weights at k = 1 and the identity matrix at k = 0. The rows sum
    // to 1 for any k, so greys keep their value.
    matrix({0.2126f + 0.7874f * s, 0.7152f - 0.7152f * s, 0.0722f - 0.0722f * s, 0.2126f - 0.2126f * s,
            0.7152f + 0.2848f * s, 0.0722f - 0.0722f * s, 0.2126f - 0.2126f * s, 0.7152f - 0.7152f * s,
            0.0722f + 0.9278f * s});
  }
  // The angle is in radians. At 0 the matrix is the identity, and its rows sum to 1 at every
  // angle, so greys do not change.
  void hue_rotate(float a) override {
    const float c = std::cos(a), s = std::sin(a);
    matrix({0.213f + c * 0.787f - s * 0.213f, 0.715f - c * 0.715f - s * 0.715f, 0.072f - c * 0.072f + s * 0.928f,
            0.213f - c * 0.213f + s * 0.143f, 0.715f + c * 0.285f + s * 0.140f, 0.072f - c * 0.072f - s * 0.283f,
            0.213f - c * 0.213f - s * 0.787f, 0.715f - c * 0.715f + s * 0.715f, 0.072f + c * 0.928f + s * 0.072f});
  }
  void invert() override {
    // Subtracting from alpha rather than 255 keeps the pixel premultiplied, and a fully
    // transparent one stays empty.
    each([](float& r, float& g, float& b, float a) { r = a - r, g = a - g, b = a - b; });
  }
  void opacity(float k) override {
    k = std::clamp(k, 0.0f, 1.0f);
    gool::pixel_view p = bitmap_->ensure_pixels();
    for (int64_t i = 0; i < p.length(); ++i) {
      gool::argb& c = p.pixels[i];
      // All four channels are scaled together, as premultiplied pixels require. `each` cannot
      // serve here because it leaves alpha alone.
      c = gool::argb(uint8_t(c.r * k), uint8_t(c.g * k), uint8_t(c.b * k), uint8_t(c.a * k));
    }
  }
  // k = 0 gives grey and k = 1 the identity. Larger values are let through to strengthen colours,
  // and `each` limits what overshoots.
  void saturate(float k) override {
    matrix({0.213f + 0.787f * k, 0.715f - 0.715f * k, 0.072f - 0.072f * k, 0.213f - 0.213f * k, 0.715f + 0.285f * k,
            0.072f - 0.072f * k, 0.213f - 0.213f * k, 0.715f - 0.715f * k, 0.072f + 0.928f * k});
  }
  void sepia(float k) override {
    k = std::clamp(k, 0.0f, 1.0f);
    const float s = 1 - k;
    // As in grayscale, s is the share of the original colour that remains: k = 0 leaves the
    // picture unchanged.
    matrix({0.393f + 0.607f * s, 0.769f - 0.769f * s, 0.189f - 0.189f * s, 0.349f - 0.349f * s, 0.686f + 0.314f * s,
            0.168f - 0.168f * s, 0.272f - 0.272f * s, 0.534f - 0.534f * s, 0.131f + 0.869f * s});
  }
  void drop_shadow(float x, float y, float blur_radius, float, gool::argb color) override {
    gool::pixel_view p = bitmap_->ensure_pixels();
    if (p.is_empty()) return;
    // The shadow is the content's alpha in the colour, blurred and moved,
    // under the content.
    std::vector<gool::argb> shadow(size_t(p.length()), gool::argb(0, 0, 0, 0));
    // Offsets are cut to whole pixels, towards zero. The fourth length is not used by this
    // builder.
    const int dx = int(x), dy = int(y);
    for (int32_t row = 0; row < p.height; ++row)
      for (int32_t col = 0; col < p.width; ++col) {
        const int32_t sx = col - dx, sy = row - dy;
        // The shadow cannot grow the bitmap: what would fall outside is dropped, and places with
        // no source pixel stay transparent.
        if (sx < 0 || sy < 0 || sx >= p.width || sy >= p.height) continue;
        // The content's alpha times the colour's: 128 and 128 give 64. The colour is premultiplied
        // here because the blur and the blend below work on premultiplied pixels.
        const int a = p.row(sy)[sx].a * color.a / 255;
        shadow[size_t(int64_t(row) * p.width + col)] = gool::argb(color.r, color.g, color.b, uint8_t(a)).premultiplied();
      }
    const int r = int(std::clamp(blur_radius, 0.0f, max_blur_radius));
    if (r > 0) gool::stack_blur(shadow.data(), p.width, p.height, r, r);
    for (int64_t i = 0; i < p.length(); ++i) {
      gool::argb& c = p.pixels[i];
      const gool::argb s = shadow[size_t(i)];
      // The shadow shows only through what the content leaves open. Content alpha 55 keeps 200, so
      // a shadow alpha of 100 adds 100 * 200 / 255 = 78, for 133 in all. Opaque content hides it.
      const int keep = 255 - c.a;
      c = gool::argb(uint8_t(c.r + s.r * keep / 255), uint8_t(c.g + s.g * keep / 255), uint8_t(c.b + s.b * keep / 255),
                     uint8_t(c.a + s.a * keep / 255));
    }
  }

 private:
  // Runs `f` on each pixel with the colours by reference and alpha by value, so a filter can
  // change colours only.
  template <typename F>
  void each(F f) {
    gool::pixel_view p = bitmap_->ensure_pixels();
    for (int64_t i = 0; i < p.length(); ++i) {
      gool::argb& c = p.pixels[i];
      float r = c.r, g = c.g, b = c.b;
      const float a = c.a;
      f(r, g, b, a);
      // No channel may exceed alpha in a premultiplied pixel. Brightness 2 on red 100 with alpha
      // 128 gives 200, which is held at 128.
      auto fit = [a](float v) { return uint8_t(std::clamp(v, 0.0f, a)); };
      c = gool::argb(fit(r), fit(g), fit(b), c.a);
    }
  }
  // Takes the nine factors row by row. They can be applied to premultiplied colours directly,
  // since a matrix without a constant term gives the same result before and after scaling by
  // alpha.
  void matrix(const std::array<float, 9>& m) {
    each([&m](float& r, float& g, float& b, float) {
      // All three sums are finished before any channel is written, because each needs the old
      // values.
      const float nr = m[0] * r + m[1] * g + m[2] * b;
      const float ng = m[3] * r + m[4] * g + m[5] * b;
      const float nb = m[6] * r + m[7] * g + m[8] * b;
      r = nr, g = ng, b = nb;
    });
  }

  gool::bitmap* bitmap_;
};

}  // namespace

// A percentage is divided by 100, so 250% gives 2.5. The range is not limited here; builder
// methods that need 0 to 1 clamp for themselves.
float value_to_fraction(const tool::value& v, float default_value) {
  if (v.is_length() && v.units() == tool::value::unit_percent) return float(v.length_as_double() / 100.0);
  // A number counts as it is, whether written with a fraction or not:
  // grayscale(1) is grayscale(100%).
  if (v.is_float() || v.is_int()) return float(v.get_double());
  return default_value;
}

// Entries that are not functions, and functions with unknown names, are passed over. Only a
// malformed drop-shadow returns false; the builder has by then received the functions before it,
// and those after it are not reached.
bool build_filter_graph(view* v, element* el, filter_graph_builder& builder, tool::slice<tool::value> list,
                        bool device_pixels) {
  for (const tool::value& f : list) {
    if (!f.is_function()) continue;
    // Must live as long as `first`, which refers to it when the function has no arguments.
    const tool::value none;
    const tool::value& first = argument_count(f) > 0 ? argument(f, 0) : none;
    if (names(f, "blur")) builder.blur(length_pixels(v, el, first, device_pixels));
    else if (names(f, "brightness")) builder.brightness(value_to_fraction(first, 0));
    else if (names(f, "contrast")) builder.contrast(value_to_fraction(first, 0));
    else if (names(f, "grayscale")) builder.grayscale(value_to_fraction(first, 0));
    else if (names(f, "opacity")) builder.opacity(value_to_fraction(first, 0));
    else if (names(f, "saturate")) builder.saturate(value_to_fraction(first, 0));
    else if (names(f, "sepia")) builder.sepia(value_to_fraction(first, 0));
    else if (names(f, "hue-rotate")) {
      // A bare number is read as degrees, so 180 becomes pi. Any other argument leaves the angle
      // at 0, which changes nothing.
      float angle = 0;
      if (first.is_angle()) angle = float(first.get_radians());
      else if (first.is_number()) angle = float(first.get_double() * tool::value::radians_per_degree);
      builder.hue_rotate(angle);
    } else if (names(f, "invert")) builder.invert();
    else if (names(f, "drop-shadow") && !hand_drop_shadow(v, el, builder, f, device_pixels)) return false;
  }
  return true;
}

void apply_filter_list(view* v, element* el, tool::slice<tool::value> list, gool::bitmap* pixels) {
  if (!pixels) return;
  // Lengths are asked for in device pixels because the builder counts in the bitmap's own pixels.
  // If the list stops at a malformed drop-shadow, the earlier filters stay applied.
  pixel_filter_builder builder(pixels);
  (void)build_filter_graph(v, el, builder, list, true);
}

gool::graphics::layer_filter make_filter_callable(view* v, element* el, const style* s) {
  // The callable may run after this function's caller is done: the element and style are held,
  // while the view is referred to weakly so that a stored callable does not keep it alive. `s`
  // must not be null, as the callable reads through it.
  tool::weak_handle<view> view_ref(v);
  tool::handle<element> held(el);
  tool::handle<style> held_style(const_cast<style*>(s));
  return [view_ref, held, held_style](gool::bitmap* pixels) {
    // The filter is read from the style when the callable runs, so it sees the value of that
    // moment, and a style without one leaves the pixels alone.
    if (!pixels || !held_style->box.filter) return;
    pixel_filter_builder builder(pixels);
    (void)build_filter_graph(view_ref.ptr(), held.ptr(), builder, held_style->box.filter->items.as_slice(), true);
  };
}

gool::graphics::layer_filter make_backdrop_callable(view* v, element* el, tool::slice<tool::value> list) {
  tool::weak_handle<view> view_ref(v);
  tool::handle<element> held(el);
  // The slice only points at someone else's values, so the list is copied into an array that the
  // callable owns.
  tool::array<tool::value> items(list);
  return [view_ref, held, items](gool::bitmap* pixels) {
    if (!pixels) return;
    pixel_filter_builder builder(pixels);
    (void)build_filter_graph(view_ref.ptr(), held.ptr(), builder, items.as_slice(), true);
  };
}

}  // namespace html
