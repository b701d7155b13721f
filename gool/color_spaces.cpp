/*
 * Turns byte RGB into hue-based triples and back. Both from_rgb functions set grey apart, because
 * the shared hue helper divides by the spread between largest and smallest channel. On the way
 * back, hsl reads one curve at three offsets, while hsv arranges three levels by sector.
 */
#include "gool/color_spaces.h"

#include <algorithm>
#include <cmath>

namespace gool {

namespace {

// Hue in degrees from the maximal channel; d = max - min > 0.
float hue_of(int r, int g, int b, int max, int d) {
  // Red wins ties, and its branch alone can go negative: (255, 0, 128) gives about -30.1 degrees,
  // wrapped to 329.9.
  float h;
  if (max == r)
    h = float(g - b) / float(d);
  else if (max == g)
    h = float(b - r) / float(d) + 2;
  else
    h = float(r - g) / float(d) + 4;
  h *= 60;
  if (h < 0) h += 360;
  return h;
}

// One channel of the CSS Color six-sector formula; h in sixths of a turn.
double hsl_channel(double m1, double m2, double h) {
  // A single wrap is enough for hues of 0 to 360, as callers shift by two sixths at most.
  if (h < 0) h += 6;
  if (h >= 6) h -= 6;
  if (h < 1) return m1 + (m2 - m1) * h;
  if (h < 3) return m2;
  if (h < 4) return m1 + (m2 - m1) * (4 - h);
  return m1;
}

// Channels from out-of-range or NaN components (a morph of a NaN amount)
// clamp to a byte; NaN gives 0.
uint8_t round_256(double x) {
  double v = std::round(x * 256);
  return uint8_t(!(v > 0) ? 0 : v > 255 ? 255 : v);
}

uint8_t trunc_255(double x) {
  double v = x * 255;
  return uint8_t(!(v > 0) ? 0 : v > 255 ? 255 : v);
}

}  // namespace

hsl hsl::from_rgb(uint8_t r, uint8_t g, uint8_t b) {
  int max = std::max({r, g, b}), min = std::min({r, g, b});
  int l = (max + min) / 2;
  hsl out;
  out.lightness = float(l) / 255;
  if (max == min) return out;
  int d = max - min;
  // With unequal channels max + min is at most 509, so the first divisor stays positive; (255, 1,
  // 1) gives 254/256.
  out.saturation = l >= 128 ? float(d) / float(512 - max - min) : float(d) / float(max + min);
  out.hue = hue_of(r, g, b, max, d);
  return out;
}

void hsl::to_rgb(uint8_t& r, uint8_t& g, uint8_t& b) const {
  double l = lightness, s = saturation;
  double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  double m1 = 2 * l - m2;
  if (!(m2 > 0)) {
    r = g = b = 0;
    return;
  }
  double h = double(hue) / 60;
  r = round_256(hsl_channel(m1, m2, h + 2));
  g = round_256(hsl_channel(m1, m2, h));
  b = round_256(hsl_channel(m1, m2, h - 2));
}

hsv hsv::from_rgb(uint8_t r, uint8_t g, uint8_t b) {
  int max = std::max({r, g, b}), min = std::min({r, g, b});
  hsv out;
  out.value = float(max) / 255;
  out.saturation = max == 0 ? 0 : float(max - min) / float(max);
  if (max != min) out.hue = hue_of(r, g, b, max, max - min);
  if (out.hue >= 360) out.hue = 359.99f;
  return out;
}

void hsv::to_rgb(uint8_t& r, uint8_t& g, uint8_t& b) const {
  double v = value, s = saturation;
  if (s == 0) {
    r = g = b = trunc_255(v);
    return;
  }
  double h = std::fmod(double(hue), 360.0);
  // fmod keeps the sign, so -30 becomes 330. A tiny negative hue can round to exactly 360, which
  // the next test resets.
  if (h < 0) h += 360;
  if (!(h >= 0 && h < 360)) h = 0;  // NaN or infinite hue
  double sector = std::floor(h / 60);
  double f = h / 60 - sector;
  // Hue 90 with s = v = 1 falls in sector 1 with f = 0.5, so q = 0.5 and the result is (127, 255,
  // 0).
  double p = (1 - s) * v, q = (1 - s * f) * v, t = (1 - s * (1 - f)) * v;
  double rr, gg, bb;
  switch (int(sector)) {
    case 0: rr = v, gg = t, bb = p; break;
    case 1: rr = q, gg = v, bb = p; break;
    case 2: rr = p, gg = v, bb = t; break;
    case 3: rr = p, gg = q, bb = v; break;
    case 4: rr = t, gg = p, bb = v; break;
    default: rr = v, gg = p, bb = q; break;
  }
  r = trunc_255(rr);
  g = trunc_255(gg);
  b = trunc_255(bb);
}

}  // namespace gool
