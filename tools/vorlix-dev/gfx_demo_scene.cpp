/*
 * Paints a fixed scene that exercises the 2-D back-end (gradients, paths, layers, filters, tiling
 * and shaped text) into a bitmap, and saves bitmaps as PNG. draw_gfx_demo obtains an application,
 * wraps a new bitmap in a graphics and passes both to draw_scene, whose steps share that graphics'
 * fill, stroke and dash state, so their order matters. write_png works on its own with any bitmap
 * and routes libpng's output and errors through the callbacks above it.
 */
#include "tools/vorlix-dev/gfx_demo_scene.h"

#include <png.h>

#include <cstdio>
#include <vector>

#include "d2d/application.h"
#include "d2d/filter_graph.h"
#include "d2d/graphics.h"
#include "d2d/offscreen_graphics.h"
#include "gool/brush.h"
#include "platform/d2d/dwrite.h"

namespace vorlix_dev {

namespace {

// Prefers the application that is already current. Otherwise it creates one, keeps it in the
// static handle for later calls, and registers it for the process only if none is registered. A
// failed creation leaves the handle null, so the next call tries again.
d2d::application* demo_application() {
  static tool::handle<d2d::application> app;
  if (d2d::application* current = d2d::application::current_app()) return current;
  if (!app) {
    app = d2d::application::create();
    if (app && !gool::process_application()) gool::set_process_application(app.ptr());
  }
  return app.ptr();
}

// Shapes a text in one font and draws it with its baseline at (x, y).
void draw_text(d2d::application* app, d2d::graphics* g, const char16_t* family, float size, const std::u16string& text,
               const char* script, bool rtl, float x, float y, gool::argb color,
               tool::slice<d2d::text_shadow> shadows = {}) {
  tool::handle<gool::font> f = app->create_font(gool::font_description{tool::ustring(family), size, 400, false});
  auto* df = dynamic_cast<d2d::font*>(f.ptr());
  if (!df || !df->font_face()) return;
  const auto glyphs = dwrite::shape(df->font_face(), size, text.data(), uint32_t(text.size()), script, rtl);
  std::vector<uint16_t> indices;
  std::vector<float> advances;
  std::vector<d2d1::glyph_offset> offsets;
  float width = 0;
  for (const auto& s : glyphs) {
    indices.push_back(s.index);
    advances.push_back(s.advance);
    offsets.push_back(s.offset);
    // The sum of the advances is needed for right-to-left text, whose origin is the right end:
    // with x 200 and a width of 45 the run is drawn from 245.
    width += s.advance;
  }
  d2d1::glyph_run run;
  run.face = df->font_face();
  run.em_size = size;
  run.count = uint32_t(indices.size());
  run.indices = indices.data();
  run.advances = advances.data();
  run.offsets = offsets.data();
  // Odd bidi levels are right-to-left, even ones left-to-right.
  run.bidi_level = rtl ? 1 : 0;
  // A right-to-left run starts at its right end.
  app->draw_glyph_run(g, run, rtl ? x + width : x, y, color, shadows);
}

void draw_scene(d2d::application* app, d2d::graphics* g) {
  // Gradient rounded box with a dashed border.
  tool::handle<gool::linear_brush> sky(new gool::linear_brush(10, 10, 10, 90));
  sky->add_stop(0, gool::argb(64, 128, 255));
  sky->add_stop(1, gool::argb(255, 255, 255));
  g->set_fill_linear(*sky);
  g->set_stroke_color(gool::argb(20, 40, 120));
  g->set_stroke_width(2);
  const float dashes[] = {6, 3};
  g->set_dashes(dashes, 2, 0);
  g->draw_round_rect(10, 10, 110, 80, {12, 12}, {12, 12}, {12, 12}, {12, 12}, true, true);

  // Radial gradient ellipse.
  tool::handle<gool::radial_brush> sun(new gool::radial_brush(185, 50, 45, 35, -15, -10));
  sun->add_stop(0, gool::argb(255, 250, 200));
  sun->add_stop(0.6f, gool::argb(255, 160, 0));
  sun->add_stop(1, gool::argb(200, 40, 0));
  g->set_fill_radial(*sun);
  g->set_stroke_color(gool::argb::from_word(0));
  g->draw_ellipse({185, 50}, {45, 35}, true, false);

  // An even-odd star and an arc path with round caps.
  const gool::pointf star[] = {{280, 12}, {300, 80}, {245, 38}, {315, 38}, {260, 80}};
  g->set_fill_color(gool::argb(120, 40, 160));
  g->draw_polygon(tool::slice<gool::pointf>(star, 5), true, false);
  tool::handle<gool::path> arc = g->create_path();
  arc->move_to(325, 80, false);
  arc->arc_to({355, 20}, {30, 30}, 0, false, true, false);
  g->set_stroke_color(gool::argb(0, 140, 90));
  g->set_stroke_width(5);
  // Stroke settings carry over from shape to shape; without this the arc would take the dashes set
  // for the box.
  g->set_dash_style(gool::dash_style::solid, 0);
  g->set_stroke_cap(gool::cap_style::round);
  g->draw_path(arc.ptr(), false, true);

  // Two overlapping squares in a half-transparent layer.
  g->push_layer(gool::rect(10, 100, 90, 170), 128, nullptr);
  // The opacity of 128 out of 255 applies to the layer as a whole. Where the squares overlap, from
  // (40, 120) to (60, 150), the blue one therefore hides the red one instead of mixing with it.
  g->fill_rect_color(gool::argb(220, 0, 0), gool::rect(10, 100, 60, 150));
  g->fill_rect_color(gool::argb(0, 0, 220), gool::rect(40, 120, 90, 170));
  g->pop_layer();

  // A filtered layer: sepia, then a drop shadow under a disc.
  d2d::filter_graph_builder filters;
  filters.sepia();
  filters.drop_shadow(4, 4, 3, gool::argb(0, 0, 0, 160));
  // The layer leaves room for the shadow: the disc reaches x = 154, its shadow shifted by 4
  // reaches 158, and the remaining 12 units up to 170 take the blur.
  g->push_layer(gool::rect(100, 98, 170, 172), 255, filters.as_layer_filter());
  g->set_fill_color(gool::argb(40, 160, 255));
  g->draw_ellipse({130, 130}, {24, 24}, true, false);
  g->pop_layer();

  // A blurred, rotated rectangle.
  d2d::filter_graph_builder blur;
  blur.blur(2);
  g->push_layer(gool::rect(175, 95, 245, 175), 255, blur.as_layer_filter());
  g->save();
  // Turns about the centre of the 40 by 40 square. Its corners lie about 28 from that point, so at
  // any angle it stays inside the layer, which extends 35 to each side. The save and restore
  // around it keep the rotation from the tile and text drawn later.
  g->rotate(0.4f, {210, 135});
  g->fill_rect_color(gool::argb(0, 150, 60), gool::rect(190, 115, 230, 155));
  g->restore();
  g->pop_layer();

  // A checkerboard tile.
  tool::handle<gool::bitmap> tile(new gool::bitmap(8, 8, true));
  // Makes four 4 by 4 squares: at (0, 0) both comparisons are true, so the pixel is light, while
  // at (4, 0) they differ and it is dark.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tile->row(y)[x] = ((x < 4) != (y < 4)) ? gool::argb(60, 60, 60) : gool::argb(230, 230, 230);
  tile->touch();
  g->tile_image(tile.ptr(), gool::rect(255, 100, 350, 170), 0, 0);

  // Glyph runs.
  const d2d::text_shadow shadow[] = {{gool::argb(0, 0, 0, 150), 2, 2, 2}};
  draw_text(app, g, u"DejaVu Sans", 22, u"Vorlix graphics", "Latn", false, 10, 205, gool::argb(30, 30, 30),
            tool::slice<d2d::text_shadow>(shadow, 1));
  draw_text(app, g, u"DejaVu Sans", 20, u"\u0633\u0644\u0627\u0645", "Arab", true, 200, 205, gool::argb(0, 90, 0));
  draw_text(app, g, u"Noto Color Emoji", 20, u"\U0001F600", "", false, 260, 207, gool::argb(0, 0, 0));
  draw_text(app, g, u"vx-fixed", 10, u"box font", "Latn", false, 10, 230, gool::argb(120, 0, 120));
  draw_text(app, g, u"Liberation Serif", 14, u"Arial? Times New Roman.", "Latn", false, 110, 230,
            gool::argb(0, 0, 0));
}

void write_to_file(png_structp png, png_bytep data, png_size_t length) {
  std::FILE* f = static_cast<std::FILE*>(png_get_io_ptr(png));
  // png_error does not return; it jumps back to the setjmp in write_png, which then reports
  // failure.
  if (std::fwrite(data, 1, length, f) != length) png_error(png, "write failed");
}

void flush_file(png_structp) {}

}  // namespace

tool::handle<gool::bitmap> draw_gfx_demo() {
  d2d::application* app = demo_application();
  if (!app) return nullptr;
  tool::handle<gool::bitmap> out(new gool::bitmap(gfx_demo_width, gfx_demo_height, true));
  {
    // The inner block releases this handle before the bitmap is returned.
    tool::handle<d2d::bitmap_bits_graphics> g(new d2d::bitmap_bits_graphics(out.ptr(), gool::argb(255, 255, 255)));
    if (!g->target()) return nullptr;
    draw_scene(app, g.ptr());
  }
  return out;
}

bool write_png(const gool::bitmap& b, const std::string& path) {
  const gool::pixel_view v = b.pixels();
  // Checked before fopen, so an empty bitmap neither creates nor truncates a file.
  if (v.is_empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Allocated before setjmp, so a jump out of libpng does not skip the vector's destructor.
  std::vector<uint8_t> row(size_t(v.width) * 4);
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, f, write_to_file, flush_file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, uint32_t(v.width), uint32_t(v.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < v.height; ++y) {
      const gool::argb* p = v.row(y);
      for (int32_t x = 0; x < v.width; ++x) {
        // PNG stores straight alpha while these pixels are premultiplied: red 64 at alpha 128 is
        // written as about 128. Alpha 255 needs no change, and alpha 0 has no colour to recover.
        const gool::argb s = p[x].a == 255 || p[x].a == 0 ? p[x] : p[x].unpremultiplied();
        row[size_t(x) * 4 + 0] = s.r, row[size_t(x) * 4 + 1] = s.g, row[size_t(x) * 4 + 2] = s.b;
        row[size_t(x) * 4 + 3] = p[x].a;
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first in the condition so that the file is closed even after an error, and so
  // that a failure to flush the last bytes also returns false.
  return std::fclose(f) == 0 && ok;
}

}  // namespace vorlix_dev
