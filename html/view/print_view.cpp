#include "html/view/print_view.h"

#include <algorithm>
#include <cstdlib>

#include "gool/graphics.h"
#include "gool/print_target.h"
#include "html/dom/document.h"
#include "html/dom/drawing_layers.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/layout_engine.h"
#include "html/dom/style.h"
#include "html/layout/text_flow.h"

namespace html {

gool::size print_view::get_client_size() const {
  if (!size_element) return gool::size(0, 0);
  const gool::rect box = size_element->content_box(const_cast<print_view*>(this), 0);
  return gool::size(box.width(), box.height());
}

void print_view::invalidate() {
  if (view* parent = get_parent_view()) parent->invalidate_area(gool::rect());
}

void print_view::invalidate_area(gool::rect) { invalidate(); }

void print_view::refresh_element(element*) { invalidate(); }

void print_view::layout_document() {
  if (root) ensure_size(root.ptr());
}

namespace {

constexpr int32_t position_fixed = 3;

bool is_fixed_box(view* v, const element& el) {
  const style* s = el.used_style_of(v);
  return s && effective(s->box.position) == position_fixed;
}

}  // namespace

bool print_view::skips_element(const element& el) const {
  // Boxes fixed to the view are painted apart, on every page.
  if (paginating && !painting_fixed && is_fixed_box(const_cast<print_view*>(this), el)) return true;
  const layout_data* d = el.layout_record();
  const int32_t first = uint16_t(d->page_marks[0]), last = uint16_t(d->page_marks[1]);
  if (first != 0 && last != 0) return current_page < first || current_page > last;
  return false;
}

bool print_view::skips_line(const tflow::text_flow& flow, int32_t line, float baseline_y) const {
  if (!paginating) return false;
  tflow::line_box l;
  if (line >= 0 && line < flow.lines.length()) l = flow.lines[line];
  const int32_t mark = uint16_t(l.page_mark);
  if (mark != 0 && mark != current_page) return true;
  const int32_t top = int32_t(baseline_y - float(l.baseline));
  const int32_t bottom = top + l.height;
  return !(band_top <= top && bottom <= band_bottom);
}

void print_view::place_glyphs(gool::graphics* g, const tflow::text_flow& flow, int32_t line, float left, float top,
                              float right, float bottom, gool::argb color) const {
  if (!g) return;
  if (paginating) {
    if (line >= 0 && line < flow.lines.length()) {
      const int32_t mark = uint16_t(flow.lines[line].page_mark);
      if (mark != 0 && mark != current_page) return;
    }
    if (!(band_top <= int32_t(top) && int32_t(bottom) <= band_bottom)) return;
  }
  g->fill_rect_color(color, gool::rect(int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)));
}

void print_view::paint_fixed_boxes(gool::graphics* g, element& doc, gool::point origin, int32_t page_top) {
  element_painter* painter = installed_element_painter();
  if (!g || !painter) return;
  // The document holds the fixed boxes' entries; painting may change its
  // list, so the boxes are taken first.
  tool::array<tool::handle<element>> boxes;
  tool::array<gool::point> places;
  for (const auto& e : doc.layout_record()->positioned) {
    element* el = e.el.ptr();
    if (!el || !is_fixed_box(this, *el) || !el->is_visible_chain(this, &doc) || !el->is_rendered_chain(this, &doc))
      continue;
    boxes.push(e.el);
    places.push(gool::point(origin.x + e.x, origin.y + page_top + e.y));
  }
  painting_fixed = true;
  for (int32_t i = 0; i < boxes.length(); ++i) {
    element& el = *boxes[i];
    const style* s = el.used_style_of(this);
    const bool clips = s && s->box.has_overflow_clip();
    painter->paint(this, g, el, places[i], true);
    painter->draw_outlines(this, g, el, places[i], true, clips, true);
  }
  painting_fixed = false;
}

}  // namespace html

namespace html {

namespace {
int32_t size_value(int32_t v) { return v == layout_data::unset || v == layout_data::unset_zero ? 0 : v; }
}  // namespace

int32_t paginate_for_print(print_view* v, int32_t width, int32_t height, tool::array<page_range>& out) {
  out.size(0);
  if (!v || !v->root || width <= 0 || height <= 0) return 0;
  tool::handle<document> doc(v->root.ptr());
  doc->layout_to_size(v, width, height);
  // The root as tall as its content, so that no page falls outside it.
  const layout_data* d = doc->layout_record();
  const int32_t content = std::max(size_value(d->content_height), size_value(d->laid_out_height));
  if (content > height) doc->layout_to_size(v, width, content);
  if (doc->paginate(v, height, out) <= 0) out.push(page_range{0, height});
  return out.length();
}

bool print_document(print_view* v, gool::print_target* target, tool::wchars document_name, int32_t* page_count) {
  if (page_count) *page_count = 0;
  if (!v || !target || !v->root) return false;
  const float dpi_x = target->dpi_x > 0 ? float(target->dpi_x) : 96.0f;
  const float dpi_y = target->dpi_y > 0 ? float(target->dpi_y) : 96.0f;
  const int32_t width = int32_t(float(std::abs(target->page.width())) / dpi_x * 96);
  const int32_t height = int32_t(float(std::abs(target->page.height())) / dpi_y * 96);
  if (width <= 0 || height <= 0) return false;
  tool::handle<document> doc(v->root.ptr());
  tool::array<page_range> ranges;
  const int32_t n = paginate_for_print(v, width, height, ranges);
  tool::handle<print_view> hold(v);
  const bool ok = target->print(document_name, [&](gool::graphics* g, int32_t page) {
    const page_range r = ranges[std::clamp(page - 1, 0, n - 1)];
    gool::state_depth_guard depth(g);
    g->save_state();
    g->translate(float(target->page.left), float(target->page.top));
    g->scale(dpi_x / 96, dpi_y / 96);
    g->translate(0, float(-r.top));
    (void)g->push_clip_rect(gool::rect(0, r.top, width, r.bottom));
    v->page_graphics = g;
    v->current_page = page;
    v->band_top = r.top;
    v->band_bottom = r.bottom;
    v->paginating = true;
    v->render_document(nullptr, false);
    v->paint_fixed_boxes(g, *doc, gool::point(), r.top);
    v->paginating = false;
    v->page_graphics = nullptr;
    g->pop_clip();
    return page < n;
  });
  if (page_count) *page_count = n;
  return ok;
}

}  // namespace html
