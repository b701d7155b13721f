#include "html/paint/border_image_painter.h"

#include <algorithm>
#include <cmath>

#include "gool/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "gool/image.h"
#include "html/dom/style.h"
#include "html/paint/box_painters.h"

namespace html {

namespace {

// Sides in the order the properties write them.
enum { top = 0, right = 1, bottom = 2, left = 3 };

// The source as a bitmap of its own size: a picture as it is (a vector
// picture drawn at its size), a gradient drawn over the border image area
// `area`, which is its size. Null when there is nothing to draw.
tool::handle<gool::image> source_bitmap(view* v, gool::graphics* g, const style& s, const border_image_def& d,
                                        gool::size area) {
  gool::image* picture = d.source.is_empty() ? nullptr : d.source.record->image.ptr();
  const bool from_gradient = !picture && d.source_gradient && d.source_gradient->kind() != 0 &&
                             d.source_gradient->stops.length() > 0;
  if (picture && picture->is_bitmap()) return picture;
  if (!picture && !from_gradient) return nullptr;
  const gool::size size = picture ? picture->pixel_size() : area;
  constexpr int32_t max_side = 8192;
  if (size.width < 1 || size.height < 1 || size.width > max_side || size.height > max_side) return nullptr;
  gool::application* app = g->get_application();
  if (!app) return nullptr;
  tool::handle<gool::bitmap> b = app->create_bitmap(size.width, size.height);
  if (!b) return nullptr;
  {
    tool::handle<gool::graphics> gfx = app->create_graphics_for(b.ptr(), gool::argb(0, 0, 0, 0));
    if (!gfx) return nullptr;
    const gool::rect whole(0, 0, size.width, size.height);
    if (picture) picture->draw(gfx.ptr(), whole, whole, 255);
    else fill_gradient(v, gfx.ptr(), s, *d.source_gradient, whole);
  }
  return b.ptr();
}

// A slice in source pixels: a number is pixels, a percentage of `extent`.
float slice_pixels(const length_spec& l, int32_t extent) {
  const float n = float(l.value) / 1000.0f;
  const float px = l.unit == LU_PERCENT ? float(extent) * n / 100.0f : n;
  return std::clamp(px, 0.0f, float(extent));
}

// A width or outset in pixels: a number times the side's border width, a
// percentage of `extent`, auto `natural` (the slice's size), else a length.
float side_pixels(view* v, const style& s, const length_spec& l, int32_t border, int32_t extent, float natural) {
  if (l.unit == LU_NUMBER) return float(l.value) / 1000.0f * float(border);
  if (l.is_keyword(LK_AUTO)) return natural;
  return float(style_pixels(v, s, l, extent, extent));
}

// The places of the tiles along one axis of a piece: `span` pixels of
// destination from `start`, tiles `tile` long as scaled, laid as `mode`
// says. Each tile is [a, b) in destination pixels.
template <typename Emit>
void lay_tiles(float start, float span, float tile, int32_t mode, Emit&& emit) {
  if (span <= 0) return;
  if (mode == border_image_def::tile_stretch || !(tile > 0)) {
    emit(start, start + span);
    return;
  }
  constexpr float max_tiles = 4096;
  if (mode == border_image_def::tile_round) {
    const float n = std::max(1.0f, std::round(span / tile));
    if (n > max_tiles) return;
    const float size = span / n;
    for (int32_t i = 0; i < int32_t(n); ++i) emit(start + size * float(i), start + size * float(i + 1));
    return;
  }
  if (mode == border_image_def::tile_space) {
    const float n = std::floor(span / tile);
    if (n < 1 || n > max_tiles) return;
    const float gap = (span - n * tile) / (n + 1);
    for (int32_t i = 0; i < int32_t(n); ++i) {
      const float a = start + gap + (tile + gap) * float(i);
      emit(a, a + tile);
    }
    return;
  }
  // repeat: whole tiles centred in the span, cut at both ends.
  const float per_side = std::ceil((span / tile - 1) / 2);
  if (per_side * 2 + 1 > max_tiles) return;
  const float first = start + (span - tile) / 2 - per_side * tile;
  for (float a = first; a < start + span; a += tile) emit(a, a + tile);
}

int32_t pixel(float x) { return int32_t(std::lround(x)); }

}  // namespace

bool draw_border_image(view* v, gool::graphics* g, const style& s, const gool::rect& box, const side_widths& widths) {
  const border_image_def* d = s.box.border_image.ptr();
  if (!d || !d->has_source()) return false;
  const int32_t borders[4] = {widths.top, widths.right, widths.bottom, widths.left};
  // The area: the border box grown by the outsets.
  float outset[4];
  for (int32_t k = 0; k < 4; ++k)
    outset[k] = std::max(0.0f, side_pixels(v, s, d->outset[k], borders[k], 0, 0));
  const float ax = float(box.left) - outset[left], ay = float(box.top) - outset[top];
  const float aw = float(box.width()) + outset[left] + outset[right];
  const float ah = float(box.height()) + outset[top] + outset[bottom];
  if (!(aw > 0) || !(ah > 0)) return true;
  const tool::handle<gool::image> img =
      source_bitmap(v, g, s, *d, gool::size(std::max(1, pixel(aw)), std::max(1, pixel(ah))));
  if (!img) return false;
  const gool::size native = img->pixel_size();
  const int32_t iw = native.width, ih = native.height;
  if (iw < 1 || ih < 1) return true;
  // The slices in source pixels; the widths in destination pixels, all
  // shrunk by one factor when opposite ones overlap.
  // A gradient has no size of its own: auto takes the border width there.
  const bool sized_source = !d->source.is_empty();
  float slice[4], width[4];
  for (int32_t k = 0; k < 4; ++k) {
    const bool across = k == top || k == bottom;
    slice[k] = slice_pixels(d->slice[k], across ? ih : iw);
    const float natural = sized_source ? slice[k] : float(borders[k]);
    width[k] = std::max(0.0f, side_pixels(v, s, d->width[k], borders[k], pixel(across ? ah : aw), natural));
  }
  const float fit = std::min({1.0f, width[left] + width[right] > 0 ? aw / (width[left] + width[right]) : 1.0f,
                              width[top] + width[bottom] > 0 ? ah / (width[top] + width[bottom]) : 1.0f});
  for (float& w : width) w *= fit;
  const float sx[4] = {0, slice[left], float(iw) - slice[right], float(iw)};
  const float sy[4] = {0, slice[top], float(ih) - slice[bottom], float(ih)};
  const float dx[4] = {ax, ax + width[left], ax + aw - width[right], ax + aw};
  const float dy[4] = {ay, ay + width[top], ay + ah - width[bottom], ay + ah};
  // Scale of a piece's source to its destination across each edge: the
  // top and bottom edges by their heights, the left and right ones by
  // their widths; the middle takes the top's (else the bottom's) and the
  // left's (else the right's).
  auto ratio = [](float dest, float source) { return source > 0 && dest > 0 ? dest / source : 0.0f; };
  auto either = [](float a, float b) { return a > 0 ? a : b; };
  const float scale_top = ratio(width[top], slice[top]), scale_bottom = ratio(width[bottom], slice[bottom]);
  const float scale_left = ratio(width[left], slice[left]), scale_right = ratio(width[right], slice[right]);
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t col = 0; col < 3; ++col) {
      if (row == 1 && col == 1 && !d->fill) continue;
      const gool::rect source(pixel(sx[col]), pixel(sy[row]), pixel(sx[col + 1]), pixel(sy[row + 1]));
      const gool::rect dest(pixel(dx[col]), pixel(dy[row]), pixel(dx[col + 1]), pixel(dy[row + 1]));
      if (source.is_empty() || dest.is_empty()) continue;
      if (row != 1 && col != 1) {  // a corner: stretched
        img->draw(g, dest, source, 255);
        continue;
      }
      // How long one tile is along each axis: the source scaled as the
      // edge it lies on (a stretched axis takes the whole span).
      float scale_x = 0, scale_y = 0;
      if (row == 0) scale_x = scale_top;
      else if (row == 2) scale_x = scale_bottom;
      else scale_x = either(scale_top, scale_bottom);
      if (col == 0) scale_y = scale_left;
      else if (col == 2) scale_y = scale_right;
      else scale_y = either(scale_left, scale_right);
      const float tile_w = float(source.width()) * (scale_x > 0 ? scale_x : 1.0f);
      const float tile_h = float(source.height()) * (scale_y > 0 ? scale_y : 1.0f);
      // Edges tile only along their length; the middle along both axes.
      const int32_t mode_x = col == 1 ? d->repeat[0] : int32_t(border_image_def::tile_stretch);
      const int32_t mode_y = row == 1 ? d->repeat[1] : int32_t(border_image_def::tile_stretch);
      gool::graphics::clip_guard clip(g, dest);
      lay_tiles(dx[col], dx[col + 1] - dx[col], tile_w, mode_x, [&](float x0, float x1) {
        lay_tiles(dy[row], dy[row + 1] - dy[row], tile_h, mode_y, [&](float y0, float y1) {
          const gool::rect tile(pixel(x0), pixel(y0), pixel(x1), pixel(y1));
          if (!tile.is_empty()) img->draw(g, tile, source, 255);
        });
      });
    }
  }
  return true;
}

}  // namespace html
