// The image of a background or foreground: placement, size, repetition.
#include <algorithm>
#include <cmath>
#include <optional>

#include "gool/graphics.h"
#include "gool/image.h"
#include "html/css/interaction_properties.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/names.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/paint/box_geometry.h"
#include "html/paint/box_painters.h"
#include "html/paint/image_animators.h"
#include "html/paint/painting.h"

namespace html {

namespace {

bool is_auto_length(const length_spec& l) { return l.is_auto(); }

// Positions are resolved against the area less the image, so 0% puts the
// image at the start edge and 100% at the end edge.
float position_pixels(view* v, const style& s, const length_spec& l, int32_t area, float image) {
  const int32_t ref = area - int32_t(image);
  if (l.unit == LU_PERCENT) return float(ref) * float(l.value) / 100000.0f;
  return float(style_pixels(v, s, l, ref, ref));
}

// Tiles beyond this count are drawn by the image's own tiling at its source
// size: a tiny tile over a huge area must not take a draw call per tile.
constexpr int64_t max_tiles = 65536;

// Tiles `tile`-sized copies of the image over `area`, one tile's corner at
// area's origin moved by `offset`.
void draw_tiles(gool::graphics* g, gool::image* img, const gool::rect& area, const gool::rect& source, gool::point offset,
                gool::size tile) {
  if (area.is_empty()) return;
  if (tile.width < 1 || tile.height < 1 ||
      int64_t(area.width() / tile.width + 2) * int64_t(area.height() / tile.height + 2) > max_tiles) {
    img->draw_tiled(g, area, source, offset);
    return;
  }
  auto first = [](int32_t start, int32_t shift, int32_t size) {
    int32_t m = shift % size;
    if (m > 0) m -= size;
    return start + m;
  };
  for (int32_t ty = first(area.top, offset.y, tile.height); ty < area.bottom; ty += tile.height)
    for (int32_t tx = first(area.left, offset.x, tile.width); tx < area.right; tx += tile.width)
      img->draw(g, gool::rect(tx, ty, tx + tile.width, ty + tile.height), source, 255);
}

// A foreground image is the element's icon: where it was painted is kept in
// the layout record, in the element's content coordinates (`box` is the
// foreground box moved to the graphics).
void keep_icon_area(element* el, const style& s, const gool::rect& box, const gool::rect& painted) {
  layout_data* ld = el->layout_record();
  if (ld == layout_data::empty_instance()) return;
  const gool::rect kind_box = box_of_kind(*el, s.box.foreground.clip);
  const int32_t dx = kind_box.left - box.left, dy = kind_box.top - box.top;
  ld->marker_area = gool::rect(painted.left + dx, painted.top + dy, painted.right + dx, painted.bottom + dy);
}

}  // namespace

gool::rect origin_area(const element* el, const image_layer& layer, const gool::rect& box) {
  if (!el || layer.origin == style_unset || effective(layer.origin) == effective(layer.clip)) return box;
  const gool::rect clip = box_of_kind(*el, layer.clip);
  return moved_by(box_of_kind(*el, layer.origin), gool::point(box.left - clip.left, box.top - clip.top));
}

void draw_image_layer(view* v, gool::graphics* g, const style& s, const image_layer& layer, const gool::rect& box,
                      bool foreground, element* el) {
  if (layer.image.is_empty() || !layer.image.record->image) return;
  draw_layer_image(v, g, s, layer, layer.image.record->image.ptr(), box, foreground, el);
}

tool::handle<gool::image> mapped_layer_image(const style& s, gool::image* image, bool foreground) {
  if (!image) return nullptr;
  // Mapping: 3 mirrors, 4 transposes the image. The foreground's image
  // group is its own, not the foreground position's.
  const uint32_t mapping_field =
      (s.character.mapping >> (foreground ? mapping_foreground_image : mapping_background_image)) & 7;
  if (mapping_field == 3) return image->mirrored();
  if (mapping_field == 4) return image->transposed();
  return image;
}

void draw_layer_image(view* v, gool::graphics* g, const style& s, const image_layer& layer, gool::image* image,
                      const gool::rect& box, bool foreground, element* el) {
  if (!image) return;
  tool::handle<gool::image> img = mapped_layer_image(s, image, foreground);
  if (!img) return;
  if (layer.transformation) img = img->filtered(layer.transformation.ptr());
  if (!img) return;
  // An animated image shows the element's frame.
  if (el && img->needs_animation(reinterpret_cast<gool::viewer_key>(el)))
    img = current_frame(v, el, img.ptr(), layer.image_frame, foreground);
  if (!img) return;
  paint_state& ps = paint_state_of(g);
  if (el) ps.image_used[0] = ps.image_used[1] = 1;
  const style* saved_style = ps.current_style;
  element* saved_element = ps.current_element;
  ps.current_style = &s;
  ps.current_element = el;

  const gool::size viewport = v ? v->viewport_size() : gool::size(box.width(), box.height());
  const int32_t attachment = effective(layer.attachment);
  gool::rect area = attachment == 0 ? origin_area(el, layer, box) : box;
  if (attachment == 1) area = gool::rect(0, 0, viewport.width, viewport.height);
  if (attachment == 2 && el) {
    // Local: the scrollable content area, moving with the scrolled content.
    const layout_data* d = el->layout_record();
    gool::rect extent = content_box(*el);
    if (d->scroll.exists) extent.unite(d->scroll.extent);
    const gool::rect kind = box_of_kind(*el, layer.clip);
    area = moved_by(extent, gool::point(box.left - kind.left - d->content_shift_x,
                                        box.top - kind.top - d->content_shift_y));
  }
  // The root's picture is placed in the root's box but covers the whole
  // canvas, the view, repeating across it as its repeat says.
  const bool canvas = !foreground && el && v && attachment != 2 && el == static_cast<element*>(v->root.ptr());
  const gool::rect shown = canvas ? gool::rect(0, 0, viewport.width, viewport.height) : box;
  gool::rect sizing = area;
  if (el && (el->tag_id() == TAG_HTML || el->tag_id() == TAG_BODY))
    sizing = gool::rect(0, 0, viewport.width, viewport.height);

  const gool::size native = img->pixel_size();
  const float iw = float(native.width), ih = float(native.height);
  const float q = ih != 0 ? iw / ih : 1.0f;
  float w = iw, h = ih;
  const bool auto_w = is_auto_length(layer.width), auto_h = is_auto_length(layer.height);
  bool sized = false;
  if (layer.width.is_keyword(LK_COVER) || layer.width.is_keyword(LK_CONTAIN)) {
    const float aw = float(sizing.width()), ah = float(sizing.height());
    const float ratio = ah != 0 ? aw / ah : 1.0f;
    if (layer.width.is_keyword(LK_COVER)) {
      if (q <= ratio) w = aw, h = q != 0 ? std::floor(aw / q + 0.5f) : 0;
      else h = ah, w = std::floor(ah * q + 0.5f);
    } else {
      if (ratio < q) w = aw, h = q != 0 ? aw / q : 0;
      else h = ah, w = ah * q;
    }
    sized = true;
  } else if (!(auto_w && auto_h)) {
    if (layer.width.is_keyword(LK_UI_SCALE) && v) w = iw * float(v->get_resolution().x) / 96.0f;
    else if (!auto_w && layer.width.unit != LU_FLEX) w = float(style_pixels(v, s, layer.width, area.width(), area.height()));
    if (layer.height.is_keyword(LK_UI_SCALE) && v) h = ih * float(v->get_resolution().y) / 96.0f;
    else if (!auto_h && layer.height.unit != LU_FLEX)
      h = float(style_pixels(v, s, layer.height, area.height(), area.height()));
    if (auto_w) w = h * q;
    if (auto_h) h = q != 0 ? w / q : 0;
  }
  const int32_t repeat = layer.repeat == style_unset ? 0 : layer.repeat;
  if (!sized && (repeat & 0x8000) && w != 0 && h != 0) {
    const float k = std::min(float(std::abs(area.height())) / h, float(std::abs(area.width())) / w);
    w *= k, h *= k;
  }
  // Mend: an image of no size, or no ratio, draws nothing.
  if (!(w > 0) || !(h > 0) || q == 0) {
    ps.current_style = saved_style;
    ps.current_element = saved_element;
    return;
  }
  float x = 0, y = 0, x2 = 0, y2 = 0;
  const bool left = !is_auto_length(layer.position_left), right = !is_auto_length(layer.position_right);
  const bool top = !is_auto_length(layer.position_top), bottom = !is_auto_length(layer.position_bottom);
  if (left) x = position_pixels(v, s, layer.position_left, area.width(), w);
  if (!left && right) x = float(area.width()) - w - position_pixels(v, s, layer.position_right, area.width(), w);
  if (left && right) x2 = position_pixels(v, s, layer.position_right, area.width(), w);
  if (top) y = position_pixels(v, s, layer.position_top, area.height(), h);
  if (!top && bottom) y = float(area.height()) - h - position_pixels(v, s, layer.position_bottom, area.height(), h);
  if (top && bottom) y2 = position_pixels(v, s, layer.position_bottom, area.height(), h);
  if (!img->is_vector()) x = std::trunc(x), y = std::trunc(y), x2 = std::trunc(x2), y2 = std::trunc(y2);
  const gool::rect source = img->is_bitmap() ? gool::rect(0, 0, native.width, native.height)
                                             : gool::rect(0, 0, int32_t(w), int32_t(h));
  const int32_t ax = area.left, ay = area.top;
  gool::rect painted = area;  // what the repetition covers
  // A local image's area reaches past the box: the box clips all of it.
  // So does the clip box when the image is placed in another box.
  std::optional<gool::graphics::clip_guard> local_clip;
  if ((attachment == 2 && el) || (!canvas && area != box)) local_clip.emplace(g, box);
  switch (repeat & 0xF) {
    case 1: {  // repeat
      if (canvas) {
        gool::graphics::clip_guard clip(g, shown);
        draw_tiles(g, img.ptr(), shown, source, gool::point(ax - shown.left + int32_t(x), ay - shown.top + int32_t(y)),
                   gool::size(int32_t(w), int32_t(h)));
        break;
      }
      gool::graphics::clip_guard clip(g, attachment == 1 ? area : box);
      // Tiles cover the clip box from a tile placed in the area.
      const gool::point shift = attachment == 0 ? gool::point(ax - box.left + int32_t(x), ay - box.top + int32_t(y))
                                                : gool::point(int32_t(x), int32_t(y));
      draw_tiles(g, img.ptr(), attachment == 1 ? box : attachment == 0 ? box : area, source, shift,
                 gool::size(int32_t(w), int32_t(h)));
      (void)clip;
      break;
    }
    case 2: {  // repeat-x
      gool::graphics::clip_guard clip(g, shown);
      const gool::rect band = canvas ? gool::rect(shown.left, ay + int32_t(y), shown.right, ay + int32_t(y + h))
                              : attachment == 1 ? gool::rect(area.left, area.top, area.right, area.top + int32_t(h))
                                                : gool::rect(box.left, ay + int32_t(y), box.right, ay + int32_t(y + h));
      const int32_t shift_x = canvas ? ax - shown.left + int32_t(x)
                              : attachment == 1 ? int32_t(x) : ax - box.left + int32_t(x);
      img->draw_tiled(g, band, source, gool::point(shift_x, attachment == 1 && !canvas ? int32_t(y) : 0));
      painted = band;
      break;
    }
    case 3: {  // repeat-y
      gool::graphics::clip_guard clip(g, shown);
      const gool::rect band = canvas ? gool::rect(ax + int32_t(x), shown.top, ax + int32_t(x + w), shown.bottom)
                              : attachment == 1 ? gool::rect(area.left, area.top, area.left + int32_t(w), area.bottom)
                                                : gool::rect(ax + int32_t(x), box.top, ax + int32_t(x + w), box.bottom);
      const int32_t shift_y = canvas ? ay - shown.top + int32_t(y)
                              : attachment == 1 ? int32_t(y) : ay - box.top + int32_t(y);
      img->draw_tiled(g, band, source, gool::point(attachment == 1 && !canvas ? int32_t(x) : 0, shift_y));
      painted = band;
      break;
    }
    case 4: {  // stretch
      const gool::rect dest = (repeat & 0x8000)
                                  ? gool::rect(ax + int32_t(x), ay + int32_t(y), ax + int32_t(x + w) - 1, ay + int32_t(y + h) - 1)
                                  : gool::rect(ax + int32_t(x), ay + int32_t(y), area.right - int32_t(x2), area.bottom - int32_t(y2));
      if (!dest.is_empty()) img->draw(g, dest, source, 255);
      painted = dest;
      break;
    }
    case 5: {  // expand: nine parts, the positions as slice insets
      auto inset = [&](const length_spec& l) { return l.is_size_relative() ? 0 : style_pixels(v, s, l, 0, 0); };
      auto mode = [&](int32_t flags) { return uint8_t((repeat & flags) == flags ? gool::nine_grid::stretch : gool::nine_grid::round); };
      gool::nine_grid slices{inset(layer.position_left), inset(layer.position_top), inset(layer.position_right),
                             inset(layer.position_bottom), mode(0x25), mode(0x45), mode(0x85), mode(0x15), mode(0x105)};
      img->draw_expanded(g, area, slices, gool::rect());
      break;
    }
    default: {  // no-repeat
      if (attachment == 1) {
        gool::graphics::clip_guard clip(g, sizing);
        img->draw(g, gool::rect(int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)), source, 255);
        break;
      }
      const gool::rect dest(ax + int32_t(x), ay + int32_t(y), ax + int32_t(x + w), ay + int32_t(y + h));
      painted = dest;
      const bool inside = dest.left >= shown.left && dest.top >= shown.top && dest.right <= shown.right &&
                          dest.bottom <= shown.bottom;
      if (inside) {
        img->draw(g, dest, source, 255);
      } else {
        gool::graphics::clip_guard clip(g, shown);
        img->draw(g, dest, source, 255);
      }
      break;
    }
  }
  // A fixed image is placed in the viewport, not in the element.
  if (foreground && el && attachment != 1) keep_icon_area(el, s, box, painted);
  paint_state_of(g).current_style = saved_style;
  paint_state_of(g).current_element = saved_element;
}

}  // namespace html
