// Glyph runs shaped by the engine, drawn with their text shadows.

#include <algorithm>
#include <vector>

#include "d2d/application.h"
#include "d2d/graphics.h"
#include "d2d/text_analysis.h"
#include "html/dom/node.h"

namespace d2d {

void application::draw_glyph_run(graphics* gfx, const d2d1::glyph_run& run, float x, float y, gool::argb color,
                                  tool::slice<text_shadow> shadows) {
  if (!gfx || !gfx->target() || !run.face) return;
  // Shadows go down first so that the text covers them, and a later shadow in the slice covers an
  // earlier one.
  for (const text_shadow& s : shadows) draw_shadow_run(gfx, run, x + s.offset_x, y + s.offset_y, s.color, s.blur);
  gfx->target()->draw_glyph_run({x, y}, run, gfx->solid_brush(color).ptr());
}

void application::draw_shadow_run(graphics* gfx, const d2d1::glyph_run& run, float x, float y, gool::argb color,
                                  float blur) {
  // A blur that is not a number, or absurdly wide, draws no shadow.
  if (!gfx || !gfx->target() || !run.face || !(blur >= 0) || blur > 1000) return;
  // A blur of 0.5 still gives 0 rings and a sharp copy of the glyphs; 2.6 gives 3.
  const int rings = int(blur + 0.49f);
  if (rings == 0) {
    gfx->target()->draw_glyph_run({x, y}, run, gfx->solid_brush(color).ptr());
    return;
  }
  tool::handle<d2d1::path_geometry> outline(new d2d1::path_geometry());
  tool::handle<d2d1::geometry_sink> sink;
  if (!d2d1::succeeded(outline->open(sink))) return;
  if (!d2d1::succeeded(run.face->glyph_run_outline(run, sink.ptr()))) return;
  (void)sink->close();
  // Each ring adds to the ones below it: the colour is faded so that the
  // halo builds up to about the shadow's own alpha.
  gool::argb faint = color;
  // With 4 rings an opaque colour gets alpha (255 * 32) >> 8 = 31, and the loop below lays that
  // down repeatedly.
  faint.a = uint8_t((color.a * (128 / std::max(1, rings < 2 ? 1 : rings))) >> 8);
  const auto brush = gfx->solid_brush(faint);
  const d2d1::matrix at = d2d1::matrix::translation(x, y);
  for (int i = 0; i <= rings; ++i) {
    // A stroke is centred on the outline, so width i reaches i / 2 outwards. Points near the glyph
    // lie under more strokes than distant ones, which makes the halo fade with distance.
    if (i > 0) gfx->target()->draw_geometry(outline.ptr(), brush.ptr(), float(i), gfx->glyph_stroke_style(), &at);
    gfx->target()->fill_geometry(outline.ptr(), brush.ptr(), &at);
  }
}

void draw_text_flow_run(graphics* g, const html::tflow::text_flow& flow, int32_t run, gool::pointf at,
                        gool::argb color, tool::slice<text_shadow> shadows) {
  application* app = application::current_app();
  if (!g || !app || run < 0 || run >= flow.glyph_runs.length()) return;
  const html::tflow::glyph_run& r = flow.glyph_runs[run];
  auto* f = dynamic_cast<font*>(r.run_font.ptr());
  dwrite::font_face* face = f ? f->font_face() : nullptr;
  // The bounds test compares start with length - count, since start + count could overflow. With
  // length 10 and count 4, start 6 passes and 7 does not.
  const int32_t start = r.glyph_start, count = r.glyph_count;
  if (!face || count <= 0 || start < 0 || start > flow.glyph_indices.length() - count ||
      start > flow.working_advances.length() - count || start > flow.glyph_offsets.length() - count)
    return;
  std::vector<d2d1::glyph_offset> offsets(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i)
    offsets[size_t(i)] = {flow.glyph_offsets[start + i].advance, flow.glyph_offsets[start + i].ascender};
  d2d1::glyph_run out;
  out.face = face;
  out.em_size = f->size;
  out.count = uint32_t(count);
  // The run borrows pointers into the flow's arrays and the local offsets vector, so all of them
  // must stay alive and unchanged until draw_glyph_run() returns.
  out.indices = flow.glyph_indices.begin() + start;
  // The advances line layout settled (justification, letter-spacing).
  out.advances = flow.working_advances.begin() + start;
  out.offsets = offsets.data();
  out.bidi_level = r.level;
  // Slant is synthesised just when italic is wanted and the face itself is upright; an already
  // slanted face would otherwise lean twice.
  out.oblique = f->italic && face->style() == dwrite::font_style::normal;
  app->draw_glyph_run(g, out, at.x, at.y, color, shadows);
}

}  // namespace d2d
