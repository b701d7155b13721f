#include "html/layout/svg_document.h"

#include <algorithm>

#include "gool/fit_transform.h"
#include "gool/graphics.h"
#include "html/dom/layout_data.h"
#include "html/layout/block_layout.h"
#include "html/layout/svg_drawing.h"
#include "html/dom/names.h"

namespace html {

svg_document::svg_document(tool::wchars url) : document(url, TAG_SVG) {}

tool::handle<svg_document> svg_document::create(tool::wchars url) {
  return tool::handle<svg_document>(new svg_document(url));
}

bool svg_document::set_root_colors(gool::argb fill, gool::argb stroke) {
  const bool changed = !has_root_colors_ || fill.word() != fill_.word() || stroke.word() != stroke_.word();
  fill_ = fill;
  stroke_ = stroke;
  has_root_colors_ = true;
  return changed;
}

int32_t svg_length_attribute(tool::wchars text) {
  const char16_t* p = text.start;
  const char16_t* end = text.start + text.size();
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  int64_t whole = 0;
  bool digits = false;
  while (p < end && *p >= '0' && *p <= '9') {
    // Stop growing at the layout limit; the rest of the digits only count.
    if (whole < (int64_t(1) << 25)) whole = whole * 10 + (*p - '0');
    digits = true;
    ++p;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && *p >= '0' && *p <= '9') {
      digits = true;
      ++p;
    }
  }
  if (!digits) return 0;
  if (end - p >= 2 && p[0] == 'p' && p[1] == 'x') p += 2;
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  if (p != end) return 0;
  return int32_t(std::min<int64_t>(whole, int64_t(1) << 25));
}

gool::size svg_document::intrinsic_size(view*) const {
  return gool::size(svg_length_attribute(attributes.get(ATTR_WIDTH).chars()),
                    svg_length_attribute(attributes.get(ATTR_HEIGHT).chars()));
}

bool svg_document::fragment_box(view* v, tool::wchars id, gool::sizef& out) {
  element* el = get_element_by_id(id);
  if (!el) return false;
  const gool::size whole = intrinsic_size(v);
  const int32_t w = svg_length_attribute(el->attributes.get(ATTR_WIDTH).chars());
  const int32_t h = svg_length_attribute(el->attributes.get(ATTR_HEIGHT).chars());
  out = gool::sizef(float(w ? w : whole.width), float(h ? h : whole.height));
  return true;
}

void svg_document::paint(view* v, gool::graphics* gfx, gool::size box) {
  if (!gfx) return;
  tool::handle<element> hold(this);
  html::ensure_layout(v, this);
  layout_data* d = layout_record();
  if (d == layout_data::empty_instance()) return;
  d->content_width = box.width;
  d->content_height = box.height;
  svg::draw_root(v, gfx, *this, gool::point(0, 0));
}

void svg_document::paint_fragment(view* v, gool::graphics* gfx, tool::wchars id, gool::sizef box) {
  if (!gfx) return;
  element* part = get_element_by_id(id);
  if (!part) return;
  tool::handle<element> hold(part);
  // The fragment's own viewBox (or its bounds) fitted into the box.
  const gool::rectf bounds = svg::svg_bounds(v, *part);
  if (bounds.is_empty()) return;
  gfx->save_state();
  gfx->transform(gool::viewbox_transform(bounds, gool::rectf(0, 0, box.width, box.height),
                                         svg_viewport_record::default_preserve));
  svg::draw_element(v, gfx, *part);
  gfx->restore_state();
}

}  // namespace html
