/*
 * Measures and paints an SVG document used as an image, leaving the geometry to the functions in
 * svg. Whole-document calls bring the layout up to date first, because sizes and the viewport are
 * kept in the layout record. Colours from the drawing element arrive through a private root style,
 * which parent_style puts in place of the inherited one.
 */
#include "html/layout/svg_document.h"

#include <algorithm>
#include <cmath>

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

style* svg_document::parent_style(view* v) {
  return root_style_ ? root_style_.ptr() : document::parent_style(v);
}

bool svg_document::set_root_colors(view* v, gool::argb fill, gool::argb stroke) {
  const style* base = document::parent_style(v);
  const color_value f(fill), s = stroke.a ? color_value(stroke) : base->character.stroke;
  // The same colours as last time keep the current record, so the caller can tell from false that
  // no style has to be computed again.
  if (root_style_ && root_style_->character.fill == f && root_style_->character.stroke == s) return false;
  // A new record each time: styles already inherited from the old one keep
  // what they were computed from.
  tool::handle<style> made(new style(*base));
  made->private_flag = 1;
  made->note_edit();
  made->character.fill = f;
  made->character.stroke = s;
  root_style_ = made;
  return true;
}

bool svg_document::clear_root_colors() {
  if (!root_style_) return false;
  root_style_ = nullptr;
  return true;
}

gool::size svg_document::intrinsic_size(view* v) {
  tool::handle<element> hold(this);
  html::ensure_layout(v, this);
  return svg::image_size(v, *this);
}

bool svg_document::fragment_box(view* v, tool::wchars id, gool::sizef& out) {
  tool::handle<element> hold(this);
  html::ensure_layout(v, this);
  svg_viewport_record rec;
  // On failure `out` is left as the caller had it.
  if (!svg::compute_fragment(v, *this, id, rec)) return false;
  // Within the layout's range: an image's size is read in whole pixels.
  auto side = [](float f) { return std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, float(1 << 25)); };
  out = gool::sizef(side(rec.width), side(rec.height));
  return true;
}

void svg_document::paint(view* v, gool::graphics* gfx, gool::size box) {
  if (!gfx) return;
  tool::handle<element> hold(this);
  html::ensure_layout(v, this);
  layout_data* d = layout_record();
  // The empty instance is shared by elements without a record, so the sizes below must not be
  // written into it.
  if (d == layout_data::empty_instance()) return;
  // draw_root reads its target size from the record, so the box has to be stored before the call.
  d->content_width = box.width;
  d->content_height = box.height;
  svg::draw_root(v, gfx, *this, gool::point(0, 0));
}

void svg_document::paint_fragment(view* v, gool::graphics* gfx, tool::wchars id, gool::sizef box) {
  if (!gfx) return;
  element* part = get_element_by_id(id);
  if (!part) return;
  tool::handle<element> hold(part);
  // The part's record fitted into the box: its viewBox when it has one,
  // else its place in the document.
  svg_viewport_record rec;
  // The negated comparisons also turn away NaN, and a viewBox without area could not be scaled to
  // the box.
  if (!svg::compute_fragment(v, *this, id, rec) || !(rec.view_box_width > 0) || !(rec.view_box_height > 0)) return;
  gfx->save_state();
  gfx->transform(gool::viewbox_transform(
      gool::rectf(rec.view_box_x, rec.view_box_y, rec.view_box_x + rec.view_box_width,
                  rec.view_box_y + rec.view_box_height),
      gool::rectf(0, 0, box.width, box.height), uint32_t(rec.preserve)));
  // The earlier setting is kept and put back, since the graphics object belongs to the caller.
  const bool antialiasing = gfx->set_antialiasing(true);
  svg::draw_element(v, gfx, *part);
  (void)gfx->set_antialiasing(antialiasing);
  gfx->restore_state();
}

}  // namespace html
