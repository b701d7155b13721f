#include "d2d/print_view.h"

#include "d2d/text_analysis.h"
#include "html/layout/text_flow.h"
#include "platform/gdiplus/winspool.h"

namespace d2d {

namespace {

// Draws on the page until released.
class page_graphics : public graphics {
 public:
  explicit page_graphics(d2d1::render_target* t) : graphics(false) {
    set_target(t);
    t->begin_draw();
    const d2d1::size_u size = t->pixel_size();
    set_clip_rect(gool::rect(0, 0, int32_t(size.width), int32_t(size.height)));
    reset_counter();
  }
  bool is_offscreen() const override { return true; }

 protected:
  ~page_graphics() override = default;
  void finalize() override {
    unwind_all();
    if (d2d1::render_target* t = target()) (void)t->end_draw();
    set_target(nullptr);
    graphics::finalize();
  }
};

}  // namespace

bool print_view::analyse_text_flow(html::element* block, html::tflow::text_flow& flow,
                                   tool::slice<tool::handle<html::node>> nodes) {
  return d2d::analyse_text_flow(this, block, flow, nodes);
}

void print_view::shape_text(gool::graphics* g, html::tflow::text_flow& flow, int32_t run, gool::pointf at,
                            gool::argb color, const html::style*) {
  if (run < 0 || run >= flow.glyph_runs.length()) return;
  if (skips_line(flow, flow.glyph_runs[run].line, at.y)) return;
  draw_text_flow_run(dynamic_cast<graphics*>(g), flow, run, at, color);
}

tool::handle<gool::graphics> create_page_graphics(HDC dc) {
  double scale = 1;
  int width = 0, height = 0;
  void* surface = printer_page_surface(dc, scale, width, height);
  if (!surface || width <= 0 || height <= 0) return nullptr;
  tool::handle<d2d1::render_target> t = d2d1::render_target::create_for_surface(
      static_cast<cairo_surface_t*>(surface), {uint32_t(width), uint32_t(height)}, scale);
  if (!t) return nullptr;
  return tool::handle<gool::graphics>(new page_graphics(t.ptr()));
}

}  // namespace d2d
