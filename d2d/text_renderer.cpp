/*
 * Turns glyph runs and line decorations into drawing calls on the render target of its graphics,
 * choosing the way to draw by the dynamic type of the effect that comes with the text. A brush
 * draws the glyphs directly, an outline effect has them turned into a geometry first, and both
 * kinds of line end in the same rectangle fill. Without a target or a usable effect a call draws
 * nothing and still answers ok, so the errors returned here come from building an outline.
 */
#include "d2d/text_renderer.h"

#include "platform/d2d/dwrite.h"

namespace d2d {

d2d1::matrix text_renderer::current_transform() const {
  d2d1::render_target* t = g_ ? g_->target() : nullptr;
  return t ? t->get_transform() : d2d1::matrix();
}

d2d1::result text_renderer::draw_glyph_run(float x, float y, const d2d1::glyph_run& run, tool::resource* effect) {
  d2d1::render_target* t = g_ ? g_->target() : nullptr;
  if (!t || !run.face || !effect) return d2d1::ok;
  if (auto* brush = dynamic_cast<d2d1::brush*>(effect)) {
    t->draw_glyph_run({x, y}, run, brush);
    return d2d1::ok;
  }
  auto* outline_effect = dynamic_cast<glyph_outline_effect*>(effect);
  if (!outline_effect) return d2d1::ok;
  const tool::handle<d2d1::brush> fill = outline_effect->fill_brush(run);
  const tool::handle<d2d1::brush> stroke = outline_effect->stroke_brush();
  const float width = outline_effect->stroke_width();
  const tool::handle<d2d1::stroke_style> style = outline_effect->stroke_style();
  tool::handle<d2d1::path_geometry> outline(new d2d1::path_geometry());
  tool::handle<d2d1::geometry_sink> sink;
  // The sink has to be closed before the geometry can be drawn. A failure in any of these three
  // steps returns before a pixel is touched.
  if (const d2d1::result r = outline->open(sink); !d2d1::succeeded(r)) return r;
  if (const d2d1::result r = run.face->glyph_run_outline(run, sink.ptr()); !d2d1::succeeded(r)) return r;
  if (const d2d1::result r = sink->close(); !d2d1::succeeded(r)) return r;
  const d2d1::matrix at = d2d1::matrix::translation(x, y);
  // Fill goes first so that the stroke lies over its edge.
  if (fill) t->fill_geometry(outline.ptr(), fill.ptr(), &at);
  if (stroke) t->draw_geometry(outline.ptr(), stroke.ptr(), width, style.ptr(), &at);
  return d2d1::ok;
}

d2d1::result text_renderer::fill_line(float x, float y, const text_line_decoration& line, tool::resource* effect) {
  d2d1::render_target* t = g_ ? g_->target() : nullptr;
  auto* brush = dynamic_cast<d2d1::brush*>(effect);
  // The offset leads to the top edge: with y 100, offset 2 and thickness 1 the bar covers 102 to
  // 103.
  if (t && brush) t->fill_rectangle({x, y + line.offset, x + line.width, y + line.offset + line.thickness}, brush);
  return d2d1::ok;
}

d2d1::result text_renderer::draw_underline(float x, float y, const text_line_decoration& line,
                                           tool::resource* effect) {
  return fill_line(x, y, line, effect);
}

d2d1::result text_renderer::draw_strikethrough(float x, float y, const text_line_decoration& line,
                                               tool::resource* effect) {
  return fill_line(x, y, line, effect);
}

}  // namespace d2d
