// Fuzz target: a font file from memory (the web-font path), then shaping
// and outlines with it. The first two bytes give the length of a UTF-16
// text that follows; the rest is the font.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d2d/d2d1.h"
#include "platform/d2d/dwrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const size_t text_bytes = std::min<size_t>(size - 2, (size_t(data[0]) << 8 | data[1]) & ~size_t(1));
  std::u16string text(text_bytes / 2, u' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 + 2 * i] | data[3 + 2 * i] << 8);
  auto font = std::make_shared<std::vector<uint8_t>>(data + 2 + text_bytes, data + size);
  tool::handle<dwrite::font_collection> c = dwrite::font_collection::from_memory(font);
  for (uint32_t f = 0; c && f < c->family_count() && f < 4; ++f) {
    for (const auto& face_font : c->family(f)->fonts()) {
      dwrite::font_face* face = face_font->face();
      if (!face) continue;
      const auto glyphs = dwrite::shape(face, 16, text.data(), uint32_t(text.size()), "", (size & 1) != 0);
      std::vector<uint16_t> ids;
      for (const auto& g : glyphs) ids.push_back(g.index);
      d2d1::glyph_run run;
      run.face = face;
      run.em_size = 16;
      run.count = uint32_t(std::min<size_t>(ids.size(), 64));
      run.indices = ids.data();
      tool::handle<d2d1::path_geometry> outline(new d2d1::path_geometry());
      tool::handle<d2d1::geometry_sink> sink;
      if (d2d1::succeeded(outline->open(sink))) {
        (void)face->glyph_run_outline(run, sink.ptr());
        (void)sink->close();
      }
      // Drawn too: the rasteriser reads the face's bitmaps and layers.
      tool::handle<d2d1::render_target> t = d2d1::render_target::create({64, 32});
      tool::handle<d2d1::brush> black(new d2d1::solid_color_brush({0, 0, 0, 1}));
      t->begin_draw();
      t->draw_glyph_run({2, 24}, run, black.ptr());
      (void)t->end_draw();
      for (uint16_t id : ids) {
        dwrite::glyph_metrics m;
        (void)face->design_glyph_metrics(id, m);
      }
    }
  }
  return 0;
}
