/*
 * Implements the pixel kernels and the filter classes that wrap them. A filter's apply passes its
 * parameters to a kernel, which rewrites the bitmap in place and then calls touch(). Colour
 * kernels go through for_each_straight, while the flips move premultiplied pixels as they are. The
 * classes also clone, compare, hash and print themselves as CSS. Applying one filter does not
 * apply the rest of its chain: walking next() is left to the caller.
 */
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gool/bitmap.h"
#include "gool/color_spaces.h"
#include "gool/image_filter.h"
#include "gool/pixel_ops.h"
#include "tool/hash.h"
#include "tool/value_text.h"

namespace gool {

namespace {

// The weights add up to 256, so the shift keeps the result within 0-255 and a grey maps to itself:
// white gives 255 * 256 >> 8 = 255.
int luminance(const argb& c) { return (c.g * 151 + c.r * 77 + c.b * 28) >> 8; }
uint8_t clamp_byte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Runs `change` over every pixel un-premultiplied, premultiplying again.
template <typename F>
void for_each_straight(bitmap& b, F change) {
  pixel_view v = b.pixels();
  if (v.is_empty()) return;
  for (int64_t i = 0; i < v.length(); ++i) {
    argb c = demultiply(v.pixels[i]);
    change(c);
    v.pixels[i] = premultiply(c);
  }
  b.touch();
}

}  // namespace

bool image_filter::chains_equal(const image_filter* a, const image_filter* b) {
  for (; a && b; a = a->next(), b = b->next()) {
    // A link shared by both chains counts as equal without calling equals, which would answer
    // false for a shared link whose float is NaN. Clones share their tail, so this also saves
    // work.
    if (a == b) continue;
    if (a->kind() != b->kind() || a->color_count() != b->color_count() || !a->equals(*b)) return false;
  }
  // Both must have run out together; a chain that is a prefix of the other is not equal, and two
  // null chains are.
  return !a && !b;
}

void filter_colorize(bitmap& b, argb color) {
  for_each_straight(b, [color](argb& c) {
    const int l = luminance(c);
    // Moves each channel from the luminance towards 255 in proportion to the tint. Black with a
    // tint of 255 gives 255 * 255 >> 8 = 254, and white stays 255. The sum can't pass 255, so no
    // clamp is needed.
    c.r = uint8_t(l + (color.r * (255 - l) >> 8));
    c.g = uint8_t(l + (color.g * (255 - l) >> 8));
    c.b = uint8_t(l + (color.b * (255 - l) >> 8));
  });
}

void filter_color_schema_5(bitmap& b, const argb colors[5]) {
  argb table[256]{};
  // A black stop goes in front of the five colours, giving five ramps of 51 entries. The given
  // colours land at luminance 51, 102, 153, 204 and 255; the last needs its own assignment because
  // the loops end at entry 254.
  const argb stops[6] = {argb(0, 0, 0, 0), colors[0], colors[1], colors[2], colors[3], colors[4]};
  for (int s = 0; s < 5; ++s) {
    const argb a = stops[s], z = stops[s + 1];
    for (int j = 0; j < 51; ++j) {
      auto mix = [j](int from, int to) { return uint8_t(from + (to - from) * j / 51); };
      table[s * 51 + j] = argb(mix(a.r, z.r), mix(a.g, z.g), mix(a.b, z.b), mix(a.a, z.a));
    }
  }
  table[255] = stops[5];
  for_each_straight(b, [&table](argb& c) {
    const int r = c.r, g = c.g, bl = c.b;
    // d measures how far the pixel is from grey and w, 0 to 256, how much of its own colour it
    // keeps. A grey has d = 0 and takes the table colour outright. For r = 100, g = 100, b = 160,
    // d is 7200 and w is 9 * 16 = 144, so 144/256 of the distance back to the original is kept.
    // From d = 12288 up, w is 256 and the pixel is unchanged. Alpha is not touched.
    const int d = (bl - r) * (bl - r) + (r - g) * (r - g) + (g - bl) * (g - bl);
    const int w = d < 13056 ? (d / 768) * 16 : 256;
    const argb t = table[(bl * 28 + r * 77 + g * 151) >> 8];
    c.r = clamp_byte(t.r + ((r - t.r) * w >> 8));
    c.g = clamp_byte(t.g + ((g - t.g) * w >> 8));
    c.b = clamp_byte(t.b + ((bl - t.b) * w >> 8));
  });
}

void filter_color_schema_1(bitmap& b, argb color) {
  const hsv base = hsv::from_rgb(color.r, color.g, color.b);
  argb five[5]{};
  for (int k = 1; k <= 5; ++k) {
    // Keeps hue and saturation and averages the value with five rising steps, which gives the dark
    // to light order the five-colour kernel expects. A base value of 0.5 yields about 0.35 for the
    // first colour and 0.75 for the last.
    hsv h(base.hue, base.saturation, (base.value + float(k * 51) / 256.0f) / 2);
    uint8_t r, g, bl;
    h.to_rgb(r, g, bl);
    five[k - 1] = argb(r, g, bl, 255);
  }
  filter_color_schema_5(b, five);
}

void filter_contrast_brightness_gamma(bitmap& b, float contrast, float brightness, float gamma) {
  // A contrast of 0.5 gives k = 128 and a brightness of 0.5 gives e = 0, both neutral. With
  // contrast 0.75, k is 192 and a channel of 200 becomes 72 * 192 / 128 + 128 = 236.
  const int k = int(contrast * 256);
  const int e = int(brightness * 256) - 128;
  const bool use_table = gamma != 1.0f;
  int table[256];
  // -1 marks a gamma entry not worked out yet, so pow runs at most once for each channel value
  // that occurs.
  std::fill(table, table + 256, -1);
  auto channel = [&](int c) {
    if (k != 128) c = (c - 128) * k / 128 + 128;
    // The clamp has to come before the gamma step, which uses c as an index into the 256 entries.
    c = std::clamp(c + e, 0, 255);
    if (use_table) {
      if (table[c] < 0) table[c] = std::clamp(int(std::pow(c / 256.0, double(gamma)) * 256), 0, 255);
      c = table[c];
    }
    return uint8_t(c);
  };
  for_each_straight(b, [&](argb& c) {
    c.r = channel(c.r);
    c.g = channel(c.g);
    c.b = channel(c.b);
  });
}

void filter_opacity(bitmap& b, int factor) {
  // Only the straight alpha changes here; the premultiplying that follows scales the stored
  // colours to match. Factor 128 turns alpha 200 into 100.
  for_each_straight(b, [factor](argb& c) { c.a = uint8_t(factor * c.a >> 8); });
}

void filter_flip_x(bitmap& b) {
  pixel_view v = b.pixels();
  if (v.is_empty()) return;
  for (int32_t y = 0; y < v.height; ++y) std::reverse(v.row(y), v.row(y) + v.width);
  b.touch();
}

// Hue and saturation replace one HSV component of each colour. Pixels of
// one colour come in runs, so the last conversion is kept.
template <typename F>
void replace_hsv(bitmap& b, F change) {
  uint32_t last_in = 0, last_out = 0;
  // Needed because last_in starts at 0, which can also be the word of a real colour.
  bool have_last = false;
  for_each_straight(b, [&](argb& c) {
    const uint32_t w = c.word();
    // Reusing the last result is right only while `change` depends on nothing but the colour it is
    // given; a change that varied by position would break it.
    if (have_last && w == last_in) {
      c = argb::from_word(last_out);
      return;
    }
    hsv h = hsv::from_rgb(c.r, c.g, c.b);
    change(h);
    uint8_t r, g, bl;
    h.to_rgb(r, g, bl);
    const argb out(r, g, bl, c.a);
    last_in = w;
    last_out = out.word();
    have_last = true;
    c = out;
  });
}

void filter_hue(bitmap& b, float hue) {
  // Infinity has to go before fmod, which would turn it into NaN. Finite angles wrap into one
  // turn: 725 becomes 5 and -30 becomes 330.
  if (!std::isfinite(hue)) hue = 0;
  hue = std::fmod(hue, 360.0f);
  if (hue < 0) hue += 360;
  replace_hsv(b, [hue](hsv& h) { h.hue = hue; });
}

void filter_saturation(bitmap& b, float saturation) {
  saturation = saturation > 0 ? std::min(saturation, 1.0f) : 0.0f;  // NaN gives 0
  replace_hsv(b, [saturation](hsv& h) { h.saturation = saturation; });
}

void filter_flip_y(bitmap& b) {
  pixel_view v = b.pixels();
  if (v.is_empty()) return;
  // Swaps the rows of the upper half with their counterparts below; the middle row of an odd
  // height stays where it is.
  for (int32_t y = 0; y < v.height / 2; ++y) std::swap_ranges(v.row(y), v.row(y) + v.width, v.row(v.height - 1 - y));
  b.touch();
}

}  // namespace gool

// --- the filter kinds --------------------------------------------------------

namespace gool {

namespace {

uint32_t float_hash(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return tool::hash_uint32(bits);
}

void append(tool::string& out, const char* text, int n) {
  if (n > 0) out += tool::chars(text, n);
}

template <typename... Args>
void append_format(tool::string& out, const char* format, Args... args) {
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, format, args...);
  // snprintf returns the length the full text needs, which may exceed the buffer. Longer text is
  // cut to the 127 characters that were written, and a negative error result makes append do
  // nothing.
  append(out, buf, n < int(sizeof buf) ? n : int(sizeof buf) - 1);
}

void append_color(tool::string& out, argb c) {
  char buf[48];
  append(out, buf, tool::print_rgb_text(buf, int(sizeof buf), c.r, c.g, c.b, c.a));
}

template <typename T>
tool::handle<image_filter> copy_of(const T& source) {
  // The copy shares the rest of the chain but has default parameters, so each clone with
  // parameters must fill in its own. Its casts back to the concrete class hold because T is
  // exactly what was created here.
  tool::handle<T> c(new T());
  c->set_next(source.next());
  return c.ptr();
}

}  // namespace

tool::handle<image_filter> image_filter_none::clone() const { return copy_of(*this); }
void image_filter_none::to_css(tool::string& out) const { append(out, "none", 4); }

tool::handle<image_filter> image_filter_color_schema_1::clone() const {
  tool::handle<image_filter> c = copy_of(*this);
  static_cast<image_filter_color_schema_1&>(*c).color = color;
  return c;
}
uint32_t image_filter_color_schema_1::hash() const { return tool::hash_uint32(color.to_colorref()); }
void image_filter_color_schema_1::apply(bitmap& target) const { filter_color_schema_1(target, color); }
void image_filter_color_schema_1::to_css(tool::string& out) const {
  append(out, "color-schema(", 13);
  append_color(out, color);
  append(out, ")", 1);
}

tool::handle<image_filter> image_filter_color_schema_5::clone() const {
  tool::handle<image_filter> c = copy_of(*this);
  auto& f = static_cast<image_filter_color_schema_5&>(*c);
  f.color = color;
  for (int i = 0; i < 5; ++i) f.colors[i] = colors[i];
  return c;
}
bool image_filter_color_schema_5::equals(const image_filter& other) const {
  // The one-colour schema reports the same kind, so the colour count is what makes the cast below
  // valid.
  if (other.kind() != kind() || other.color_count() != 5) return false;
  const auto& o = static_cast<const image_filter_color_schema_5&>(other);
  for (int i = 0; i < 5; ++i)
    if (colors[i] != o.colors[i]) return false;
  return true;
}
uint32_t image_filter_color_schema_5::hash() const {
  uint32_t seed = 0;
  for (const argb& c : colors) seed = tool::hash_combine(seed, tool::hash_uint32(c.to_colorref()));
  return seed;
}
void image_filter_color_schema_5::apply(bitmap& target) const { filter_color_schema_5(target, colors); }
void image_filter_color_schema_5::to_css(tool::string& out) const {
  append(out, "color-schema(", 13);
  for (int i = 0; i < 5; ++i) {
    if (i) append(out, ",", 1);
    append_color(out, colors[i]);
  }
  append(out, ")", 1);
}

tool::handle<image_filter> image_filter_contrast_brightness_gamma::clone() const {
  tool::handle<image_filter> c = copy_of(*this);
  auto& f = static_cast<image_filter_contrast_brightness_gamma&>(*c);
  f.contrast = contrast;
  f.brightness = brightness;
  f.gamma = gamma;
  return c;
}
bool image_filter_contrast_brightness_gamma::equals(const image_filter& other) const {
  if (other.kind() != kind()) return false;
  const auto& o = static_cast<const image_filter_contrast_brightness_gamma&>(other);
  return contrast == o.contrast && brightness == o.brightness && gamma == o.gamma;
}
uint32_t image_filter_contrast_brightness_gamma::hash() const {
  uint32_t seed = 0;
  for (float x : {contrast, brightness, gamma}) seed = tool::hash_combine(seed, float_hash(x));
  return seed;
}
void image_filter_contrast_brightness_gamma::apply(bitmap& target) const {
  filter_contrast_brightness_gamma(target, contrast, brightness, gamma);
}
void image_filter_contrast_brightness_gamma::to_css(tool::string& out) const {
  // Prints one decimal, so the defaults read (0.5,0.5,1.0). Filters that equals tells apart, such
  // as contrast 0.5 and 0.52, can give the same text.
  append_format(out, "contrast-brightness-gamma(%.*f%s,%.*f%s,%.*f%s)", 1, double(contrast), "", 1,
                double(brightness), "", 1, double(gamma), "");
}

tool::handle<image_filter> image_filter_colorize::clone() const {
  tool::handle<image_filter> c = copy_of(*this);
  static_cast<image_filter_colorize&>(*c).color = color;
  return c;
}
// The kind is not mixed in: a one-colour schema of the same colour has the same hash, and equals
// separates the two.
uint32_t image_filter_colorize::hash() const { return tool::hash_uint32(color.to_colorref()); }
void image_filter_colorize::apply(bitmap& target) const { filter_colorize(target, color); }
void image_filter_colorize::to_css(tool::string& out) const {
  append(out, "colorize(", 9);
  append_color(out, color);
  append(out, ")", 1);
}

template <int32_t Kind>
tool::handle<image_filter> image_filter_number<Kind>::clone() const {
  tool::handle<image_filter> c = copy_of(*this);
  static_cast<image_filter_number&>(*c).value = value;
  return c;
}
template <int32_t Kind>
uint32_t image_filter_number<Kind>::hash() const {
  return float_hash(value);
}
template <>
void image_filter_opacity::apply(bitmap& target) const {
  const float clamped = std::clamp(value, 0.0f, 1.0f);  // NaN stays NaN: treated as opaque
  const int factor = clamped >= 0.0f && clamped <= 1.0f ? int(clamped * 255) : 255;
  // Full opacity has to stop here, since the kernel's shift by 8 would turn alpha 255 into 254.
  // Below that, 0.5 gives factor 127, and the bitmap is marked as having alpha once its pixels
  // have changed.
  if (factor == 255) return;
  filter_opacity(target, factor);
  target.set_has_alpha(true);
}
template <>
void image_filter_opacity::to_css(tool::string& out) const {
  append_format(out, "opacity(%f)", double(value));
}
template <>
void image_filter_hue::apply(bitmap& target) const {
  filter_hue(target, value);
}
template <>
void image_filter_hue::to_css(tool::string& out) const {
  const double h = double(value);
  // Converting NaN or an out-of-range double to int is undefined, hence the explicit cases. The
  // angle is truncated but not wrapped as filter_hue does: 725.9 prints as hue(725).
  append_format(out, "hue(%d)", std::isnan(h) ? 0 : h >= 2147483647.0 ? INT32_MAX : h <= -2147483648.0 ? INT32_MIN : int(h));
}
template <>
void image_filter_saturation::apply(bitmap& target) const {
  filter_saturation(target, value);
}
template <>
void image_filter_saturation::to_css(tool::string& out) const {
  append_format(out, "saturation(%f)", double(value));
}
// clone and hash are defined only here, so these instantiations provide them to other sources.
// They come after the specializations, which must be declared before anything instantiates the
// members.
template class image_filter_number<image_filter::opacity>;
template class image_filter_number<image_filter::hue>;
template class image_filter_number<image_filter::saturation>;

template <int32_t Kind>
tool::handle<image_filter> image_filter_flip<Kind>::clone() const {
  return copy_of(*this);
}
template <>
void image_filter_flip_x::apply(bitmap& target) const {
  filter_flip_x(target);
}
template <>
void image_filter_flip_x::to_css(tool::string& out) const {
  append(out, "flip-x()", 8);
}
template <>
void image_filter_flip_y::apply(bitmap& target) const {
  filter_flip_y(target);
}
template <>
void image_filter_flip_y::to_css(tool::string& out) const {
  append(out, "flip-y()", 8);
}
template class image_filter_flip<image_filter::flip_x>;
template class image_filter_flip<image_filter::flip_y>;

}  // namespace gool
