// The hooks painting installs: the element painter of the document model,
// the text-flow painter of layout and the fill and stroke of path images.
#include <algorithm>
#include <cmath>
#include <vector>

#include "gool/brush.h"
#include "gool/graphics.h"
#include "gool/paint_hooks.h"
#include "gool/path.h"
#include "html/dom/animation.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/selection_ctx.h"
#include "html/dom/style.h"
#include "html/dom/view.h"
#include "html/layout/block_paint.h"
#include "html/layout/box_painter.h"
#include "html/layout/image_box.h"
#include "html/layout/scroll_ctx.h"
#include "html/layout/svg_drawing.h"
#include "html/layout/table_layout.h"
#include "html/layout/text_flow.h"
#include "html/layout/text_paint.h"
#include "html/paint/box_painters.h"
#include "html/paint/painting.h"
#include "html/paint/stroke_and_fill.h"
#include "html/paint/text_painter.h"

namespace html {

namespace {

// A block-level image inside the text range an editor paints is filled
// with the selection's colour over its border box.
void draw_image_selection(view* v, gool::graphics* g, element& el, gool::point at) {
  selection_ctx* selection = v ? v->paint_selection : nullptr;
  if (!selection || !el.is_block_level(v) || selection->selection_kind(v) != selection_text ||
      !selection->covers_element(v, &el))
    return;
  g->fill_rect_color(selection->selection_back_color(v), moved_by(border_box(el), at));
}

class engine_element_painter final : public element_painter {
 public:
  void draw_background(view* v, gool::graphics* g, element& el, const gool::rect&, gool::point at) override {
    html::draw_background(v, g, el, at);
  }
  void draw_borders(view* v, gool::graphics* g, element& el, const gool::rect&, gool::point at) override {
    html::draw_borders(v, g, el, at);
  }
  void draw_items(view* v, gool::graphics* g, element& el, const gool::rect&, gool::point at) override {
    html::draw_items(v, g, el, at);
  }
  void draw_foreground(view* v, gool::graphics* g, element& el, const gool::rect&, gool::point at) override {
    // An image box's foreground is the highlight of the selection over it
    // (its image is its content).
    if (el.get_layout_class() == element::layout_class::image) {
      draw_image_selection(v, g, el, at);
      return;
    }
    html::draw_foreground(v, g, el, at);
  }
  void draw_list_marker(view* v, gool::graphics* g, element& el, const gool::rect&, gool::point at) override {
    html::draw_list_marker(v, g, el, at);
  }
  void draw_scrollbars(view* v, gool::graphics* g, element& el, const gool::rect&, gool::point at) override {
    if (scroll_ctx* sc = scroll_ctx::of(&el, false)) sc->paint_scrollbars(v, g, el, at.x, at.y);
  }
  // An animation may paint the element's content in its place.
  bool draw_replacement(view* v, gool::graphics* g, element& el, const gool::rect&, gool::point at) override {
    animation* a = animation::chain_of(&el);
    return a && a->paint_hook_upper(v, g, &el, at.x, at.y);
  }
  bool push_rounded_clip(view* v, gool::graphics* g, element& el, const gool::rect& border_box,
                         gool::point at) override {
    const style* s = el.used_style_of(v);
    if (!s || s->is_null()) return false;
    box_metrics scratch;
    const box_metrics& m = box_metrics_of(v, el, *s, scratch);
    path_lease p;
    if (m.border != border_box) p = rounded_box_path(v, g, *s, moved_by(border_box, at));
    else if (m.rounded) p = rounded_rect_path(g, moved_by(border_box, at), m.radii);
    return p && g->push_clip_path(p.ptr());
  }
  void pop_clip(gool::graphics* g) override { g->pop_clip(); }
  bool outside_rounded_corners(view* v, element& el, gool::point p) override {
    const style* s = el.used_style_of(v);
    if (!s || s->is_null()) return false;
    const gool::rect box = border_box(el);
    corner_radii radii;
    return resolve_radii(v, *s, box, radii) && outside_corners(box, radii, p);
  }
  void paint(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter) override {
    html::paint(v, g, el, pos, allow_painter);
  }
  void draw_with_style(view* v, gool::graphics* g, element& el, gool::point pos, bool allow_painter) override {
    html::draw_with_style(v, g, el, pos, allow_painter);
  }
  void draw_outlines(view* v, gool::graphics* g, element& el, gool::point pos, bool visit_children, bool own_outline,
                     bool apply_transform) override {
    html::draw_outlines(v, g, el, pos, visit_children, own_outline, apply_transform);
  }
  void ensure_size(view* v, element& el) override { html::ensure_size(v, el); }
  void begin_frame(view*, gool::graphics* g, element* root) override {
    paint_state& ps = paint_state_of(g);
    ps.outline_counter = 0;
    ps.root_element = root;
  }
};

class engine_text_flow_painter final : public text_flow_painter {
 public:
  void paint_text_flow(view* v, gool::graphics* g, element& block, tflow::text_flow& flow, gool::point at,
                       const text_highlight* highlight) override {
    paint_text_flow_runs(v, g, block, flow, at, highlight);
  }
};

engine_element_painter element_painter_;
engine_text_flow_painter text_flow_painter_;

// The fill and stroke of a path image from the element being painted.
float fill_and_stroke_of_current(gool::graphics* g, gool::sizef size, bool filled, uint8_t opacity, float factor) {
  const paint_state& ps = paint_state_of(g);
  if (!ps.current_style) {
    // No element is painted: black, as an unstyled element.
    g->set_stroke_color(filled ? gool::argb(0, 0, 0, 0) : gool::argb(0, 0, 0, 255));
    g->set_fill_color(filled ? gool::argb(0, 0, 0, 255) : gool::argb(0, 0, 0, 0));
    return filled ? 0 : 1;
  }
  return apply_stroke_and_fill(nullptr, g, *ps.current_style, size, filled, opacity, factor);
}

}  // namespace

void graphics_box_painter::paint(view* v, element* el, gool::point at, op what) {
  if (!el) return;
  switch (what) {
    case op::paint: html::paint(v, graphics_, *el, at, true); break;
    case op::draw_outline: draw_outlines(v, graphics_, *el, at, true, true, true); break;
    // The content's decorations after the box: the outlines inside it.
    // (Its items were painted with the box; painting them again here
    // would repaint the block that asked.)
    case op::draw_content:
      if (paint_state_of(graphics_).outline_counter > 0) draw_outlines(v, graphics_, *el, at, true, false, true);
      break;
    case op::own_outline: draw_outlines(v, graphics_, *el, at, false, true, true); break;
    case op::outline_pass: draw_outlines(v, graphics_, *el, at, true, false, true); break;
  }
}

void graphics_box_painter::paint_background(view* v, element* el, const gool::rect& box, const gool::rect& clip) {
  const style* s = el ? el->used_style_of(v) : nullptr;
  if (!s || clip.is_empty() || !has_plain_background(*s)) return;
  if (!graphics_->push_clip_rect(clip)) return;
  fill_background(v, graphics_, *s, box, el);
  graphics_->pop_clip();
}

void install_painting() {
  set_element_painter(&element_painter_);
  set_text_flow_painter(&text_flow_painter_);
  gool::set_fill_stroke_setter(&fill_and_stroke_of_current);
  set_scrollbar_part_painter(&draw_box_in_margins);
}

void draw_items(view* v, gool::graphics* g, element& el, gool::point pos) {
  // An empty element other than an image has no items, and without a
  // selection to paint no caret either. (An element managing its children,
  // as an anonymous text block, keeps its runs in its layout record.)
  if (el.children.is_empty() && !el.content && !(v && v->paint_selection) && !(el.flags & EF_MANAGED_CHILDREN) &&
      el.get_layout_class() != element::layout_class::image)
    return;
  if (tflow::text_flow::of(el.layout_record())) {
    graphics_box_painter boxes(g);
    text_paint_context context;
    context.boxes = &boxes;
    if (v) context.selection = v->paint_selection, context.probe = v->paint_probe;
    draw_text_block(v, g, el, pos, clip_overflow::yes, context);
    return;
  }
  // An SVG root draws its shapes fitted into its content box.
  if (el.get_layout_class() == element::layout_class::svg || (el.is_document() && svg::is_root(el))) {
    svg::draw_root(v, g, el, pos);
    return;
  }
  // An image box draws its image over its content box: inside the inner
  // borders and paddings that border-box or padding-box sizing keeps there.
  if (el.get_layout_class() == element::layout_class::image) {
    if (gool::image* img = image_box_image(v, &el)) {
      const layout_data* d = el.layout_record();
      const int32_t left = pos.x + d->inner_border[side_left] + d->padding_inside[side_left];
      const int32_t top = pos.y + d->inner_border[side_top] + d->padding_inside[side_top];
      const int32_t right = pos.x + d->content_width - d->inner_border[side_right] - d->padding_inside[side_right];
      const int32_t bottom = pos.y + d->content_height - d->inner_border[side_bottom] - d->padding_inside[side_bottom];
      const gool::rect box(left, top, std::max(left, right), std::max(top, bottom));
      if (!box.is_empty()) g->draw_image(img, box);
    }
    return;
  }
  // A table row group paints the rows that meet the clip.
  if (el.is_table_body()) {
    graphics_box_painter boxes(g);
    draw_table_rows(v, g, el, pos, boxes);
    return;
  }
  // Blocks paint their flow children through layout's walk.
  if (const auto* block = dynamic_cast<const block_layout_data*>(el.layout_record());
      block && (block->flags & layout_data::flow_built)) {
    graphics_box_painter boxes(g);
    draw_block_children(v, g, el, pos, clip_children::yes, boxes);
    if (v && v->paint_selection && v->paint_selection->has_caret())
      draw_element_caret(v, g, el, pos, *v->paint_selection);
    return;
  }
  // Elements without a flow list of their own (not laid out as blocks)
  // paint their element children in document order, then the outline pass.
  const layout_data* d = el.layout_record();
  const style* s = el.used_style_of(v);
  const bool clips = s && !s->is_null() && s->box.has_overflow_clip();
  const bool clipped = clips && g->push_clip_rect(moved_by(padding_box(el), pos));
  tool::array<tool::handle<node>> nodes;
  if (el.content || !el.children.is_empty()) el.nodes_with_generated(nodes);
  // The cells of an anonymous row are not its children: its record holds them.
  if (const auto* row = el.is_table_row() ? dynamic_cast<const table_row_data*>(d) : nullptr; row && nodes.is_empty())
    for (const auto& cell : row->cells) nodes.push(tool::handle<node>(cell.ptr()));
  const gool::point origin(pos.x - d->content_shift_x, pos.y - d->content_shift_y);
  for (const auto& n : nodes) {
    if (!n || !n->is_element()) continue;
    element& child = static_cast<element&>(*n);
    // ::marker and ::shade paint as layers of their owner.
    if (child.is_out_of_flow(v) ||
        (el.content && (&child == el.content->marker.ptr() || &child == el.content->shade.ptr())))
      continue;
    const gool::point at = child.layout_pos();
    paint(v, g, child, gool::point(origin.x + at.x, origin.y + at.y), true);
  }
  if (clipped) g->pop_clip();
  // Outlines lie above all sibling content. A clipping box runs the pass
  // for its descendants, the top element for the rest, so each outline is
  // drawn once.
  if (paint_state_of(g).outline_counter > 0 && (clips || !el.parent_element()))
    draw_outlines(v, g, el, pos, true, false, false);
}

}  // namespace html
