/*
 * Paints a style's box shadows by making a small premultiplied bitmap for each distinct shadow and
 * fitting it around the box. draw_box_shadows turns a shadow of the style into a box_shadow_params
 * key, cuts the key's size to a minimum when the box is large enough for nine-part drawing, and
 * asks cached_shadow_bitmap for the picture. On a miss, make_outset or make_inset draws a
 * hard-edged white shape, blurs it, clears the part that must show no shadow and tints the rest.
 * The bitmap carries its own offsets and slices, so drawing needs only it and the box.
 */
#include "html/paint/box_shadows.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "gool/dib32.h"
#include "gool/graphics.h"
#include "html/css/style_utilities.h"
#include "html/dom/element.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/paint/box_painters.h"
#include "html/paint/painting.h"
#include "html/values/shadow_def.h"

namespace html {

namespace {

struct params_hash {
  size_t operator()(const box_shadow_params& p) const { return p.hash(); }
};

// Painting's per-view caches.
class paint_caches final : public tool::resource {
 public:
  // Entries hold their bitmaps by handle, so emptying the map does not destroy a bitmap that a
  // caller is still drawing.
  std::unordered_map<box_shadow_params, tool::handle<shadow_bitmap>, params_hash> shadows;

 protected:
  ~paint_caches() override = default;
};

// Shadows painted without a view share one cache per thread.
thread_local tool::handle<tool::resource> orphan_caches_;

// Makes the cache on first use. The static_cast holds only as long as the view's slot receives
// nothing but the paint_caches object created here.
paint_caches& caches_of(view* v) {
  tool::handle<tool::resource>& slot = v ? v->paint_caches : orphan_caches_;
  if (!slot) slot = new paint_caches();
  return static_cast<paint_caches&>(*slot);
}

// Whether the pixel centre (px + 0.5, py + 0.5) lies in the rounded
// rectangle [l, r) x [t, b).
bool inside_rounded(float px, float py, float l, float t, float r, float b, const int32_t* radii) {
  // Left and top edges count as inside, right and bottom as outside, so a box of whole coordinates
  // covers exactly width times height pixels.
  if (px < l || py < t || px >= r || py >= b) return false;
  // Centres of the four corner ellipses, in the order of the radii: top-left, top-right,
  // bottom-right, bottom-left.
  const float cxs[4] = {l + radii[0], r - radii[2], r - radii[4], l + radii[6]};
  const float cys[4] = {t + radii[1], t + radii[3], b - radii[5], b - radii[7]};
  for (int32_t c = 0; c < 4; ++c) {
    const float rx = float(radii[c * 2]), ry = float(radii[c * 2 + 1]);
    if (rx <= 0 || ry <= 0) continue;
    const bool left = c == 0 || c == 3, top = c == 0 || c == 1;
    // Only a pixel beyond the centre on both axes can be cut off by the corner. With radius 10 at
    // (0, 0), the pixel centred at 2.5, 2.5 gives 0.75² + 0.75² = 1.125 and is out; the one at
    // 3.5, 3.5 gives 0.845 and is in.
    const bool in_corner = (left ? px < cxs[c] : px > cxs[c]) && (top ? py < cys[c] : py > cys[c]);
    if (!in_corner) continue;
    const float dx = (px - cxs[c]) / rx, dy = (py - cys[c]) / ry;
    if (dx * dx + dy * dy > 1) return false;
  }
  return true;
}

// Fills the rounded rectangle (bitmap coordinates) with opaque white.
void fill_shape(gool::pixel_view p, float l, float t, float r, float b, const int32_t* radii, bool inside) {
  // With `inside` false the complement is filled instead, which is how inset shadows get their
  // frame. Pixels that do not match are left as they were, so a second shape needs a cleared
  // bitmap first.
  for (int32_t y = 0; y < p.height; ++y) {
    gool::argb* row = p.row(y);
    for (int32_t x = 0; x < p.width; ++x)
      if (inside_rounded(x + 0.5f, y + 0.5f, l, t, r, b, radii) == inside) row[x] = gool::argb(255, 255, 255, 255);
  }
}

// The gain applied to blurred coverage to imitate spread. Blur 4 with spread 4 is blurred by 8 and
// multiplied by 8 / 4 = 2, so the half-covered edge becomes solid and the shadow looks wider;
// spread -4 gives 4 / 8 = 0.5, a fainter one. The floor of 0.25 keeps the divisor above zero.
float intensity_factor(int32_t blur, int32_t spread) {
  if (spread == 0) return 1.0f;
  const float b = std::max(float(blur), 0.25f);
  return spread > 0 ? float(blur + spread) / b : b / float(blur - spread);
}

int32_t max_of(int32_t a, int32_t b) { return a > b ? a : b; }

// Works in the box's own coordinates, with the box at (0, 0), and subtracts u.left and u.top to
// reach bitmap coordinates. Coverage is kept as white pixels until the last loop, which gives them
// the colour.
tool::handle<shadow_bitmap> make_outset(const box_shadow_params& p) {
  const int32_t s = std::max(0, p.blur + p.spread);
  const int32_t cx = std::max(std::abs(p.x), 1), cy = std::max(std::abs(p.y), 1);
  (void)cx, (void)cy;
  const gool::rect grown(-s, -s, p.width + s, p.height + s);
  const gool::rect moved(p.x - s, p.y - s, p.width + p.x + s, p.height + p.y + s);
  // The union takes in the unmoved box too, because the cut-out below addresses the box's own
  // pixels in this bitmap.
  const gool::rect u(std::min(grown.left, moved.left), std::min(grown.top, moved.top), std::max(grown.right, moved.right),
                     std::max(grown.bottom, moved.bottom));
  // Checked before anything is allocated; null makes the caller skip this shadow.
  if (u.width() < 1 || u.height() < 1 || u.width() > max_shadow_side || u.height() > max_shadow_side) return nullptr;
  tool::handle<shadow_bitmap> bmp(new shadow_bitmap(u.width(), u.height()));
  gool::pixel_view px = bmp->ensure_pixels();
  if (px.is_empty()) return nullptr;
  // The shape: the box moved by the offset, in bitmap coordinates.
  const float l = float(p.x - u.left), t = float(p.y - u.top);
  fill_shape(px, l, t, l + p.width, t + p.height, p.radii, true);
  // Copied before the blur or the spread changes the pixels: the cut-out needs the plain box with
  // its hard edges.
  std::vector<gool::argb> shape(px.pixels, px.pixels + px.length());
  // Without blur the spread grows (or shrinks) the shape itself, its
  // corners sharp: square where the box has no radius, round ones grown
  // with it.
  const bool sharp = p.blur == 0 && p.spread != 0;
  if (sharp) {
    // The plain shape must go first, since fill_shape only adds white and a negative spread would
    // otherwise leave the larger box showing.
    std::fill(px.pixels, px.pixels + px.length(), gool::argb(0, 0, 0, 0));
    int32_t grown[8];
    for (int32_t i = 0; i < 8; ++i) grown[i] = p.radii[i] > 0 ? std::max(0, p.radii[i] + p.spread) : 0;
    const float d = float(p.spread);
    fill_shape(px, l - d, t - d, l + p.width + d, t + p.height + d, grown, true);
  } else if (s > 0) {
    gool::stack_blur(px.pixels, px.width, px.height, s, s);
  }
  // Cut the box itself out: the shadow never shows under it.
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) {
      const int32_t bx = x - u.left, by = y - u.top;
      // The saved shape lies at the shadow's offset, so adding the offset again reads the box's
      // own outline. Pixels outside a rounded corner read 0 there and keep their shadow.
      const int32_t mx = bx + p.x, my = by + p.y;
      if (bx < 0 || by < 0 || bx >= px.width || by >= px.height) continue;
      if (mx < 0 || my < 0 || mx >= px.width || my >= px.height) continue;
      const int32_t m = shape[size_t(int64_t(my) * px.width + mx)].a;
      gool::argb& c = px.row(by)[bx];
      if (m == 255) c = gool::argb(0, 0, 0, 0);
      else if (m > 0) {
        auto cut = [m](uint8_t v) { return uint8_t(((255 - m) * v) >> 8); };
        c = gool::argb(cut(c.r), cut(c.g), cut(c.b), cut(c.a));
      }
    }
  const float f = sharp ? 1.0f : intensity_factor(p.blur, p.spread);
  for (int64_t i = 0; i < px.length(); ++i) {
    gool::argb& c = px.pixels[i];
    // The shape was white, so any colour channel holds the coverage; red is used. The cap matters
    // when the factor is above 1: 200 * 2 stops at 255.
    const int32_t k = int32_t(std::min(float(c.r) * f, 255.0f));
    c = with_opacity(p.color, k).premultiplied();
  }
  // Distances from the box's edges to the bitmap's, negative where the bitmap reaches outside.
  // Width 54, x 2 and blur 10 make u run from -10 to 66, so the left offset is -10 and the right
  // one 54 - 66 = -12.
  bmp->offsets[0] = u.left;
  bmp->offsets[1] = u.top;
  bmp->offsets[2] = p.width - u.right;
  bmp->offsets[3] = p.height - u.bottom;
  const int32_t xl = max_of(p.radii[0], p.radii[6]), xr = max_of(p.radii[2], p.radii[4]);
  const int32_t yt = max_of(p.radii[1], p.radii[3]), yb = max_of(p.radii[5], p.radii[7]);
  // The margins must hold everything that varies near a corner: the blur on both sides of the
  // edge, the offset and the largest radius. Only what lies between them may be repeated.
  const int32_t ix = 2 * s + std::max(std::abs(p.x), 1) + std::max(xl, xr);
  const int32_t iy = 2 * s + std::max(std::abs(p.y), 1) + std::max(yt, yb);
  bmp->slices = gool::nine_grid{ix, iy, ix, iy, gool::nine_grid::round, gool::nine_grid::round,
                                gool::nine_grid::round, gool::nine_grid::round, gool::nine_grid::tile};
  return bmp;
}

// Draws the frame outside the padding shape as the shadow's source, blurs it, reads it back
// shifted by the offset and clears whatever falls on the frame itself, so the shadow shows only
// within the borders.
tool::handle<shadow_bitmap> make_inset(const box_shadow_params& p) {
  const int32_t s = std::max(0, p.blur + p.spread);
  const int32_t cx = std::max(std::abs(p.x), 1), cy = std::max(std::abs(p.y), 1);
  // The area is wider than the box by at least one pixel a side, so there is frame to blur inwards
  // even when the box has no borders.
  const gool::rect a(-cx, -cy, p.width + cx, p.height + cy);
  if (a.width() < 1 || a.height() < 1 || a.width() > max_shadow_side || a.height() > max_shadow_side) return nullptr;
  tool::handle<shadow_bitmap> bmp(new shadow_bitmap(a.width(), a.height()));
  gool::pixel_view px = bmp->ensure_pixels();
  if (px.is_empty()) return nullptr;
  const int32_t* bw = p.borders;
  corner_radii inner;
  const int32_t side_x[4] = {bw[0], bw[2], bw[2], bw[0]};
  const int32_t side_y[4] = {bw[1], bw[1], bw[3], bw[3]};
  for (int32_t c = 0; c < 4; ++c) {
    // The inner edge's radius is the outer one less the border beside it: radius 10 with a border
    // of 4 gives 6, radius 3 with the same border gives a square corner.
    inner.r[c * 2] = std::max(0, p.radii[c * 2] - side_x[c]);
    inner.r[c * 2 + 1] = std::max(0, p.radii[c * 2 + 1] - side_y[c]);
  }
  const gool::rect in(bw[0], bw[1], p.width - bw[2], p.height - bw[3]);
  fit_corner_radii(inner.r, in.width(), in.height());
  // The frame between A and the inner shape.
  fill_shape(px, float(in.left + cx), float(in.top + cy), float(in.right + cx), float(in.bottom + cy), inner.r, false);
  // The unblurred frame is kept as the mask that decides which pixels stay clear.
  std::vector<gool::argb> frame(px.pixels, px.pixels + px.length());
  // Without blur the spread widens the frame itself, its inner edge sharp.
  const bool sharp = p.blur == 0 && p.spread != 0;
  if (sharp) {
    std::fill(px.pixels, px.pixels + px.length(), gool::argb(0, 0, 0, 0));
    int32_t shrunk[8];
    // A positive spread narrows the opening by that much on every side, and its round corners
    // shrink with it; square corners stay square.
    for (int32_t i = 0; i < 8; ++i) shrunk[i] = inner.r[i] > 0 ? std::max(0, inner.r[i] - p.spread) : 0;
    const float d = float(p.spread);
    fill_shape(px, float(in.left + cx) + d, float(in.top + cy) + d, float(in.right + cx) - d,
               float(in.bottom + cy) - d, shrunk, false);
  } else if (s > 0) {
    gool::stack_blur(px.pixels, px.width, px.height, s, s);
  }
  // A copy is needed because the loop writes into the same bitmap while it reads pixels at shifted
  // places.
  std::vector<gool::argb> blurred(px.pixels, px.pixels + px.length());
  const float f = sharp ? 1.0f : intensity_factor(p.blur, p.spread);
  for (int32_t y = 0; y < px.height; ++y)
    for (int32_t x = 0; x < px.width; ++x) {
      // Reading at minus the offset moves the shadow by plus the offset. The margins cx and cy are
      // at least as large as the offset, so a read that misses the bitmap belongs to a frame
      // pixel, which is cleared below.
      const int32_t sx = x - p.x, sy = y - p.y;
      const gool::argb shifted = sx >= 0 && sy >= 0 && sx < px.width && sy < px.height
                                     ? blurred[size_t(int64_t(sy) * px.width + sx)]
                                     : gool::argb::from_word(0xFFFF00FF);
      const gool::argb m = frame[size_t(int64_t(y) * px.width + x)];
      gool::argb& out = px.row(y)[x];
      if (m.g == 255 && m.r == 255) {
        out = gool::argb(0, 0, 0, 0);
        continue;
      }
      const int32_t k = int32_t(std::min(float(shifted.r) * f, 255.0f));
      out = with_opacity(p.color, (255 - m.g) * k / 255).premultiplied();
    }
  // Placement: the area A around the box.
  bmp->offsets[0] = -cx;
  bmp->offsets[1] = -cy;
  bmp->offsets[2] = -cx;
  bmp->offsets[3] = -cy;
  // Unlike the outset margins these count the border widths, because the inner corner begins only
  // after the border.
  const int32_t ix =
      2 * s + 2 * cx + std::max(bw[0] + max_of(inner.r[0], inner.r[6]), bw[2] + max_of(inner.r[2], inner.r[4]));
  const int32_t iy =
      2 * s + 2 * cy + std::max(bw[1] + max_of(inner.r[1], inner.r[3]), bw[3] + max_of(inner.r[5], inner.r[7]));
  bmp->slices = gool::nine_grid{ix, iy, ix, iy, gool::nine_grid::round, gool::nine_grid::round,
                                gool::nine_grid::round, gool::nine_grid::round, gool::nine_grid::tile};
  return bmp;
}

// Without nine parts the key had the box's real size, so the target rectangle equals the bitmap's
// size and nothing is scaled.
void draw_shadow_bitmap(gool::graphics* g, shadow_bitmap* bmp, const gool::rect& box, bool nine_part) {
  const gool::rect at(box.left + bmp->offsets[0], box.top + bmp->offsets[1], box.right - bmp->offsets[2],
                      box.bottom - bmp->offsets[3]);
  if (nine_part) g->draw_image_9_grid(bmp, at, bmp->slices, gool::rect(0, 0, bmp->width(), bmp->height()));
  else g->draw_image(bmp, at, 255);
}

}  // namespace

// Every field that changes the pixels must be compared here, or two different shadows would share
// one bitmap. The hash may use only fields compared here, so that equal keys hash alike.
bool box_shadow_params::operator==(const box_shadow_params& o) const {
  return inset == o.inset && x == o.x && y == o.y && blur == o.blur && spread == o.spread &&
         color.word() == o.color.word() && std::memcmp(radii, o.radii, sizeof radii) == 0 && width == o.width &&
         height == o.height && std::memcmp(borders, o.borders, sizeof borders) == 0;
}

uint32_t box_shadow_params::hash() const {
  uint32_t h = inset ? 0x9E3779B9u : 0;
  auto mix = [&h](uint32_t v) { h ^= v + 0x9E3779B9u + (h << 6) + (h >> 2); };
  for (int32_t v : {x, y, blur, spread, width, height}) mix(uint32_t(v));
  mix(color.word());
  for (int32_t r : radii) mix(uint32_t(r));
  for (int32_t b : borders) mix(uint32_t(b));
  return h;
}

tool::handle<shadow_bitmap> make_shadow_bitmap(const box_shadow_params& p) {
  return p.inset ? make_inset(p) : make_outset(p);
}

// With a limit of 31 the cache grows to 32 entries; the next miss empties it whole before adding
// its own. A bitmap that could not be made is not stored, so it is tried again at the next call.
tool::handle<shadow_bitmap> cached_shadow_bitmap(view* v, const box_shadow_params& p, int32_t limit) {
  paint_caches& c = caches_of(v);
  if (auto it = c.shadows.find(p); it != c.shadows.end()) return it->second;
  tool::handle<shadow_bitmap> bmp = make_shadow_bitmap(p);
  if (!bmp) return bmp;
  if (int32_t(c.shadows.size()) > limit) c.shadows.clear();
  c.shadows.emplace(p, bmp);
  return bmp;
}

// Asking for the size creates the cache when there is none yet.
int32_t shadow_cache_size(view* v) { return int32_t(caches_of(v).shadows.size()); }

void draw_box_shadows(view* v, gool::graphics* g, const style& s, const gool::rect& box, const side_widths& widths,
                      element*) {
  corner_radii radii;
  const bool rounded = resolve_radii(v, s, box, radii);
  const int32_t w = box.width(), h = box.height();
  for (const shadow_def* d = s.box.box_shadow.ptr(); d; d = d->next.ptr()) {
    box_shadow_params p;
    if (rounded) std::memcpy(p.radii, radii.r, sizeof p.radii);
    p.inset = d->is_inset();
    p.spread = style_pixels(v, s, d->spread, w, w);
    const int32_t blur = style_pixels(v, s, d->blur, w, w);
    p.blur = std::max(blur, 0);
    p.x = style_pixels(v, s, d->x, w, w);
    p.y = style_pixels(v, s, d->y, h, h);
    p.color = color_or_text(s, d->color);
    // An invisible shadow leaves before a bitmap is made or a cache entry used.
    if (p.color.a == 0) continue;
    // Outset keys keep zero borders, so boxes that differ only in border widths share a bitmap.
    if (p.inset) {
      p.borders[0] = widths.left, p.borders[1] = widths.top, p.borders[2] = widths.right, p.borders[3] = widths.bottom;
    }
    const int32_t sp = blur + p.spread;
    const int32_t cx = std::max(std::abs(p.x), 1), cy = std::max(std::abs(p.y), 1);
    const int32_t rx = std::max({p.radii[0], p.radii[2], p.radii[4], p.radii[6]});
    const int32_t ry = std::max({p.radii[1], p.radii[3], p.radii[5], p.radii[7]});
    const int32_t xl = max_of(p.radii[0], p.radii[6]), xr = max_of(p.radii[2], p.radii[4]);
    const int32_t yt = max_of(p.radii[1], p.radii[3]), yb = max_of(p.radii[5], p.radii[7]);
    int32_t min_w, min_h;
    if (!p.inset) {
      // The smallest box whose corners do not run into each other. Blur 10, no spread or radii and
      // offset 2 give 5 * 10 + 2 * 2 = 54, with slice margins of 22 in a bitmap 76 wide.
      min_w = 5 * sp + rx + 2 * cx + xl + xr;
      min_h = 5 * sp + ry + 2 * cy + yt + yb;
    } else {
      // Borders count here as well. Blur 4, no offset or radii and borders of 1 give 16 + 4 + 2 +
      // 8 = 30.
      min_w = 4 * sp + rx + 4 * cx + xl + xr + widths.left + widths.right + 8;
      min_h = 4 * sp + ry + 4 * cy + yt + yb + widths.top + widths.bottom + 8;
    }
    // A negative spread can make the minimal size negative: such a side
    // takes the whole-box bitmap.
    const bool nine_part = min_w >= 1 && min_h >= 1 && w >= min_w && h >= min_h;
    // Putting the minimal size in the key lets boxes of many sizes share one entry; a whole-box
    // bitmap is keyed by the exact size, so resizing such a box makes a new one.
    p.width = nine_part ? min_w : w;
    p.height = nine_part ? min_h : h;
    if (p.width < 1 || p.height < 1) continue;
    tool::handle<shadow_bitmap> bmp = cached_shadow_bitmap(v, p, 31);
    if (bmp) draw_shadow_bitmap(g, bmp.ptr(), box, nine_part);
  }
}

}  // namespace html
