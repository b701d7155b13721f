/*
 * Draws one glyph run of a laid-out text flow by going back to its characters: it collects those
 * whose glyphs fall in the run, shapes them again with the style's font and hands the new glyphs
 * to the application. The stored glyphs serve only to select characters.
 */
#include "tools/vorlix-dev/d2d_text.h"

#include <string>
#include <vector>

#include "d2d/application.h"
#include "d2d/font.h"
#include "d2d/graphics.h"
#include "html/dom/view.h"
#include "platform/d2d/dwrite.h"

namespace vorlix_dev {

void draw_text_run(d2d::application* app, html::view& v, gool::graphics* g, html::tflow::text_flow& flow, int32_t run,
                   gool::pointf at, gool::argb color, const html::style* s) {
  auto* dg = dynamic_cast<d2d::graphics*>(g);
  if (!dg || !app || !s || run < 0 || run >= flow.glyph_runs.length()) return;
  const html::tflow::glyph_run& r = flow.glyph_runs[run];
  std::u16string text;
  for (const html::tflow::text_run& tr : flow.runs)
    for (uint32_t c = tr.start; c < tr.end() && int32_t(c) < flow.text.length(); ++c) {
      // Cluster map values count from the text run's first glyph. With glyph_start 10 and a map
      // value of 2 the glyph is 12, which a glyph run starting at 8 with 5 glyphs (8 to 12) still
      // includes.
      const int32_t glyph = tr.glyph_start + (int32_t(c) < flow.cluster_map.length() ? flow.cluster_map[c] : 0);
      if (glyph >= r.glyph_start && glyph < r.glyph_start + r.glyph_count) text += flow.text[c];
    }
  tool::handle<gool::font> f = app->create_font(v.font_request(s));
  auto* font = dynamic_cast<d2d::font*>(f.ptr());
  if (text.empty() || !font || !font->font_face()) return;
  const auto shaped = dwrite::shape(font->font_face(), font->size, text.data(), uint32_t(text.size()), "Latn", false);
  std::vector<uint16_t> indices;
  std::vector<float> advances;
  std::vector<d2d1::glyph_offset> offsets;
  for (const auto& one : shaped) {
    indices.push_back(one.index);
    advances.push_back(one.advance);
    offsets.push_back(one.offset);
  }
  d2d1::glyph_run out;
  out.face = font->font_face();
  out.em_size = font->size;
  out.count = uint32_t(indices.size());
  // The run only points into these vectors, so they must stay alive and unchanged until the draw
  // call.
  out.indices = indices.data();
  out.advances = advances.data();
  out.offsets = offsets.data();
  app->draw_glyph_run(dg, out, at.x, at.y, color);
}

}  // namespace vorlix_dev
