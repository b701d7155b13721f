#include "html/paint/border_styles.h"

#include <algorithm>
#include <cmath>

#include "gool/graphics.h"
#include "gool/path.h"
#include "html/dom/style.h"
#include "html/values/border_style_codes.h"
#include "html/paint/box_painters.h"

namespace html {

namespace {

// Every channel times `k`, rounded (darkening) or truncated (lightening,
// so that a channel at full brightness's neighbours do not creep up), and
// clamped; alpha kept.
gool::argb scaled(gool::argb c, float k) {
  auto channel = [k](uint8_t v) {
    const float x = float(v) * k;
    return uint8_t(std::clamp(k < 1 ? std::lround(x) : long(x), 0L, 255L));
  };
  return gool::argb(channel(c.r), channel(c.g), channel(c.b), c.a);
}

// The brightest channel as a share just under one, so that full
// brightness still leaves room to scale.
float brightness(gool::argb c) { return float(std::max({c.r, c.g, c.b})) / 255.99998f; }

// One stripe of a side: its depth from the outer edge (0) to the inner
// edge (1), and its colour.
struct stripe {
  float from = 0, to = 1;
  gool::argb color;
};

// The stripes of a side of `width` pixels. Double lines take a third of
// the width each (whole pixels, the gap the rest); grooves and ridges are
// two halves shaded as opposite insets.
int32_t side_stripes(int32_t style_code, int32_t side, int32_t width, gool::argb c, stripe out[2]) {
  const bool lit_side = side == side_left || side == side_top;
  const gool::argb dark = darker_shade(c), light = lighter_shade(c);
  switch (style_code) {
    case border_double: {
      if (width < 3) break;
      const float line = float((width + 1) / 3) / float(width);
      out[0] = {0, line, c};
      out[1] = {1 - line, 1, c};
      return 2;
    }
    case border_inset: out[0] = {0, 1, lit_side ? dark : light}; return 1;
    case border_outset: out[0] = {0, 1, lit_side ? light : dark}; return 1;
    case border_groove:
    case border_ridge: {
      const bool groove = style_code == border_groove;
      const float half = float(width - width / 2) / float(std::max(width, 1));
      out[0] = {0, half, lit_side == groove ? dark : light};
      out[1] = {half, 1, lit_side == groove ? light : dark};
      return 2;
    }
    default: break;
  }
  out[0] = {0, 1, c};
  return 1;
}

gool::pointf lerp(gool::pointf a, gool::pointf b, float t) {
  return gool::pointf(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

// The widths of the sides at a depth into the border, in whole pixels.
side_widths depth_widths(const side_widths& w, float depth) {
  auto at = [depth](int32_t width) { return int32_t(std::lround(float(width) * depth)); };
  return side_widths{at(w.left), at(w.top), at(w.right), at(w.bottom)};
}

void add_quad(gool::path* p, gool::pointf a, gool::pointf b, gool::pointf c, gool::pointf d) {
  p->move_to(a.x, a.y, false);
  p->line_to(b.x, b.y, false);
  p->line_to(c.x, c.y, false);
  p->line_to(d.x, d.y, false);
  p->close_figure();
}

}  // namespace

gool::argb darker_shade(gool::argb c) {
  // Black has no darker shade: its shadowed face is a dark grey.
  if (c.r == 0 && c.g == 0 && c.b == 0) return gool::argb(0x54, 0x54, 0x54, c.a);
  const float v = brightness(c);
  return scaled(c, std::max(0.0f, (v - 0.33f) / v));
}

gool::argb lighter_shade(gool::argb c) {
  if (c.r == 0 && c.g == 0 && c.b == 0) return gool::argb(0xa8, 0xa8, 0xa8, c.a);
  const float v = brightness(c);
  return scaled(c, std::min(1.0f, v + 0.33f) / v);
}

void draw_styled_sides(gool::graphics* g, const gool::rect& box, const side_widths& w, const corner_radii& outer,
                       const int32_t styles[4], const gool::argb colors[4], float shift) {
  const gool::rect inner = shrunk_by(box, w);
  auto at = [shift](int32_t x, int32_t y) { return gool::pointf(float(x) + shift, float(y) + shift); };
  // Outer and inner corners clockwise from the top left; side k runs from
  // corner k to corner k + 1.
  const gool::pointf o[4] = {at(box.left, box.top), at(box.right, box.top), at(box.right, box.bottom),
                             at(box.left, box.bottom)};
  const gool::pointf in[4] = {at(inner.left, inner.top), at(inner.right, inner.top), at(inner.right, inner.bottom),
                              at(inner.left, inner.bottom)};
  const int32_t order[4] = {side_top, side_right, side_bottom, side_left};
  const int32_t width_of[4] = {w.left, w.top, w.right, w.bottom};
  const bool rounded = outer.any();
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t side = order[k];
    const int32_t width = width_of[side];
    if (width <= 0 || colors[side].a == 0 || styles[side] == style_unset || styles[side] == 0 ||
        styles[side] == border_style_hidden)
      continue;
    const int32_t a = k, b = (k + 1) % 4;
    stripe stripes[2];
    const int32_t count = side_stripes(styles[side], side, width, colors[side], stripes);
    if (rounded) {
      // Each stripe is a ring between two rounded boxes, cut to the side's
      // quadrilateral.
      tool::handle<gool::path> quad = g->create_path();
      if (!quad) return;
      add_quad(quad.ptr(), o[a], o[b], in[b], in[a]);
      const bool clipped = g->push_clip_path(quad.ptr());
      for (int32_t i = 0; i < count; ++i) {
        const stripe& st = stripes[i];
        const side_widths from = depth_widths(w, st.from), to = depth_widths(w, st.to);
        if (path_lease ring = ring_path(g, shrunk_by(box, from), inner_radii(outer, from), shrunk_by(box, to),
                                        inner_radii(outer, to), shift))
          g->fill_path_color(ring.ptr(), st.color);
      }
      if (clipped) g->pop_clip();
      continue;
    }
    const int32_t code = styles[side];
    if (!is_striped_border_style(code) && code != 1) {
      // Dots and dashes run along the whole side, cut at the corners.
      tool::handle<gool::path> quad = g->create_path();
      if (!quad) return;
      add_quad(quad.ptr(), o[a], o[b], in[b], in[a]);
      const bool clipped = g->push_clip_path(quad.ptr());
      const bool vertical = side == side_left || side == side_right;
      const gool::rect band = side == side_left    ? gool::rect(box.left, box.top, inner.left, box.bottom)
                              : side == side_right ? gool::rect(inner.right, box.top, box.right, box.bottom)
                              : side == side_top   ? gool::rect(box.left, box.top, box.right, inner.top)
                                                   : gool::rect(box.left, inner.bottom, box.right, box.bottom);
      fill_band(g, band, colors[side], code, width, vertical);
      if (clipped) g->pop_clip();
      continue;
    }
    // A stripe at depths [from, to] is the band between the same fractions
    // of the way from the outer to the inner corners.
    for (int32_t i = 0; i < count; ++i) {
      const stripe& st = stripes[i];
      tool::handle<gool::path> p = g->create_path();
      if (!p) return;
      add_quad(p.ptr(), lerp(o[a], in[a], st.from), lerp(o[b], in[b], st.from), lerp(o[b], in[b], st.to),
               lerp(o[a], in[a], st.to));
      g->fill_path_color(p.ptr(), st.color);
    }
  }
}

}  // namespace html
