// Outlines around the border box, and a whole styled box in a rectangle.
#include <algorithm>
#include <cstring>

#include "gool/graphics.h"
#include "gool/image.h"
#include "gool/image_filter.h"
#include "gool/paint_hooks.h"
#include "gool/path.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/paint/border_styles.h"
#include "html/paint/box_painters.h"
#include "html/paint/box_shadows.h"
#include "html/paint/painting.h"
#include "html/values/border_style_codes.h"

namespace html {

namespace {

// Returns a borrowed built-in image that may be null, so the caller tests it before use. The 14
// passed with each name is its length in characters.
gool::image* hatch_image(bool nwse) {
  return nwse ? builtin_image(tool::wchars(u"nwse-hatch.png", 14), "nwse-hatch.png")
              : builtin_image(tool::wchars(u"nesw-hatch.png", 14), "nesw-hatch.png");
}

// Appends one closed figure and leaves the earlier ones in place. Two calls with nested rectangles
// on an even-odd path therefore fill only the ring between them.
void add_rect_corners(gool::path* p, const gool::rect& r) {
  p->move_to(float(r.left), float(r.top), false);
  p->line_to(float(r.right), float(r.top), false);
  p->line_to(float(r.right), float(r.bottom), false);
  p->line_to(float(r.left), float(r.bottom), false);
  p->close_figure();
}

}  // namespace

// Works outward from the border box: the offset gives the inner edge, the width added to that
// gives the outer edge, and the style code then picks one painter, each branch returning when
// done.
void draw_outline_in(view* v, gool::graphics* g, const style& s, const gool::rect& box) {
  // Truncated, not rounded: a width below one pixel paints nothing.
  const length_spec& ow = s.box.outline_width;
  // Pixel lengths are held in thousandths and scaled from 96 dpi: 1500 at 96 dpi gives 1, at 192
  // dpi gives 3, and 800 at 96 dpi gives 0. Without a view, 96 dpi is assumed.
  const int32_t width = ow.unit == LU_PX ? int32_t(float(ow.value) / 1000.0f * float(v ? v->get_resolution().x : 96) / 96.0f)
                                         : style_pixels(v, s, ow, box.width(), box.height());
  if (width < 1) return;
  gool::argb color = color_or_text(s, s.box.outline_color);
  const int32_t opacity = s.box.opacity;
  // 255 is left out because dividing by 256 would dim an opaque colour to 254. An opacity of 128
  // turns alpha 255 into 127, and negative values count as 0.
  if (opacity != opacity_unset && opacity != opacity_inherit && opacity != 255)
    color.a = uint8_t(int32_t(color.a) * std::max(0, opacity) / 256);
  if (color.a == 0) return;
  const int32_t offset = s.box.outline_offset.is_set() ? style_pixels(v, s, s.box.outline_offset, box.width(), box.height()) : 0;
  // With offset 2 and width 3, a box whose left is 10 gets an inner left of 8 and an outer left of
  // 5. A negative offset moves both edges inward.
  const gool::rect inner(box.left - offset, box.top - offset, box.right + offset, box.bottom + offset);
  const gool::rect outer(inner.left - width, inner.top - width, inner.right + width, inner.bottom + width);
  corner_radii radii;
  const bool rounded = resolve_radii(v, s, box, radii);
  const int32_t style_code = s.box.outline_style;
  // The border style list's `hidden` draws no outline.
  if (style_code == border_style_hidden) return;
  if (style_code == 9) {
    // A glow: an outset shadow of the border box itself from the cache.
    if (width + offset < 1) return;
    box_shadow_params p;
    p.blur = width;
    p.spread = offset;
    p.color = color;
    if (rounded) std::memcpy(p.radii, radii.r, sizeof p.radii);
    // Smallest box that can be stretched from nine parts: width 4 gives k = 6, so 22 pixels plus
    // the larger corner radius at each end.
    const int32_t k = 3 * width / 2;
    const int32_t min_w = 2 * k + 10 + std::max(p.radii[0], p.radii[6]) + std::max(p.radii[2], p.radii[4]);
    const int32_t min_h = 2 * k + 10 + std::max(p.radii[1], p.radii[3]) + std::max(p.radii[5], p.radii[7]);
    const bool nine_part = box.width() >= min_w && box.height() >= min_h;
    // A large enough box uses the minimum size as its cache parameters, so boxes of different
    // sizes can share one bitmap. A smaller box needs a bitmap of its exact size.
    p.width = nine_part ? min_w : box.width();
    p.height = nine_part ? min_h : box.height();
    if (p.width < 1 || p.height < 1) return;
    tool::handle<shadow_bitmap> bmp = cached_shadow_bitmap(v, p, 31);
    if (!bmp) return;
    const gool::rect at(box.left + bmp->offsets[0], box.top + bmp->offsets[1], box.right - bmp->offsets[2],
                        box.bottom - bmp->offsets[3]);
    if (nine_part) g->draw_image_9_grid(bmp.ptr(), at, bmp->slices, gool::rect(0, 0, bmp->width(), bmp->height()));
    else g->draw_image(bmp.ptr(), at, 255);
    return;
  }
  if (style_code == 10 || style_code == 11) {
    gool::image* hatch = hatch_image(style_code == 10);
    if (!hatch) return;
    tool::handle<gool::image_filter_colorize> colorize(new gool::image_filter_colorize());
    colorize->color = color;
    tool::handle<gool::image> colored = hatch->filtered(colorize.ptr());
    tool::handle<gool::path> p = g->create_path();
    if (!p || !colored) return;
    // Even-odd filling leaves the inner rectangle empty; both figures run in the same direction,
    // so a winding fill would cover it with hatching too.
    p->set_even_odd(true);
    add_rect_corners(p.ptr(), outer);
    add_rect_corners(p.ptr(), inner);
    g->fill_path_image(p.ptr(), colored.ptr());
    return;
  }
  const float shift = g->uses_gdi() ? -0.5f : 0.0f;
  // The radii were resolved for the border box, so they grow by the distance to the outer edge:
  // radius 6 with offset 2 and width 3 becomes 11.
  corner_radii out_r;
  if (rounded)
    for (int32_t i = 0; i < 8; ++i) out_r.r[i] = radii.r[i] + offset + width;
  if (is_striped_border_style(style_code)) {
    const int32_t styles[4] = {style_code, style_code, style_code, style_code};
    const gool::argb colors[4] = {color, color, color, color};
    draw_styled_sides(g, outer, side_widths{width, width, width, width}, out_r, styles, colors, shift);
    return;
  }
  if (rounded) {
    if (path_lease ring = ring_path(g, outer, out_r, inner, inner_radii(out_r, side_widths{width, width, width, width}), shift))
      g->fill_path_color(ring.ptr(), color);
    return;
  }
  // Side bands span the full outer height and the top and bottom bands the full outer width, so
  // the corners are covered. The last argument is true for the upright bands.
  fill_band(g, gool::rect(outer.left, outer.top, inner.left, outer.bottom), color, style_code, width, true);
  fill_band(g, gool::rect(outer.right - width, outer.top, outer.right, outer.bottom), color, style_code, width, true);
  fill_band(g, gool::rect(outer.left, outer.top, outer.right, inner.top), color, style_code, width, false);
  fill_band(g, gool::rect(outer.left, outer.bottom - width, outer.right, outer.bottom), color, style_code, width, false);
}

// Treats the rectangle as the margin box and takes margins, borders and padding off it from the
// style alone, without reading the element's layout. Side arrays run left, top, right, bottom.
void draw_box_in_margins(view* v, gool::graphics* g, const style& s, const gool::rect& r, element* el) {
  const int32_t w = r.width(), h = r.height();
  auto px = [&](const length_spec& l, int32_t ref) { return style_pixels(v, s, l, ref, ref); };
  const gool::rect box(r.left + px(s.box.margin[0], w), r.top + px(s.box.margin[1], h), r.right - px(s.box.margin[2], w),
                       r.bottom - px(s.box.margin[3], h));
  side_widths borders;
  int32_t* sides[4] = {&borders.left, &borders.top, &borders.right, &borders.bottom};
  // Odd indexes are top and bottom, so they resolve against the height. The reference is the box
  // left after margins, whereas padding below refers to the whole rectangle. A side without a
  // border counts as 0 even if a width is set.
  for (int32_t i = 0; i < 4; ++i)
    *sides[i] = s.box.has_border(i) ? px(s.box.border_width[i], (i & 1) ? box.height() : box.width()) : 0;
  side_widths paddings{px(s.box.padding[0], w), px(s.box.padding[1], h), px(s.box.padding[2], w), px(s.box.padding[3], h)};
  gool::rect back = box;
  // Only the background is narrowed by the clip value; shadows, borders and foreground still get
  // the full box.
  const int32_t clip = effective(s.box.background.clip);
  if (clip == 1) back = shrunk_by(box, borders);
  else if (clip == 3) back = shrunk_by(shrunk_by(box, borders), paddings);
  // The order matters, as later calls paint over earlier ones: borders must follow the background,
  // which can extend beneath them, and the foreground comes last.
  draw_background_box(v, g, s, back, el);
  if (s.box.box_shadow) draw_box_shadows(v, g, s, box, borders, el);
  draw_borders_in(v, g, s, box, borders);
  draw_foreground_box(v, g, s, box, el);
}

}  // namespace html
