// The 2-D back-end against its peers in one run: fills, strokes, gradients,
// bitmaps and glyph runs through d2d::graphics against the same calls on
// bare cairo; a 640x380 page painted through d2d::graphics against cairo
// replaying the drawing that paint recorded; a 10 KB mixed-script paragraph
// shaped and broken at 600 px against Pango's layout of it.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "d2d/application.h"
#include "d2d/font.h"
#include "d2d/offscreen_graphics.h"
#include "d2d/window.h"
#include "gool/brush.h"
#include "html/dom/window_params.h"
#include "platform/d2d/d2d1_print.h"
#include "platform/d2d/dwrite.h"
#include "platform/testing/test_driver.h"
#include "platform/user32.h"
#include "tool/text_breaks.h"

// After the platform's types: GLib defines TRUE and FALSE as macros, which
// would break the platform's constants of those names.
#include <cairo.h>
#include <pango/pangocairo.h>

namespace {

// Times drawing and text layout in pairs, one benchmark going through the d2d back-end and its
// peer using cairo or Pango directly with matching geometry and input. The d2d side draws into a
// bitmap of this size and the cairo side into an image surface of the same size. back_end() has to
// run before fonts, windows or d2d canvases are made, because it creates the process-wide
// application and points fontconfig at the test fonts. The two page benchmarks share one window
// and one recording of its paint, while the glyph and paragraph pairs start from the same text.
constexpr int width = 640, height = 380;

d2d::application* back_end() {
  // A function-local static, so the setup runs once, on the first call. The environment variable
  // is set before the application is created because fontconfig reads it when it initialises; set
  // later, it could leave the system's fonts in use.
  static tool::handle<d2d::application> app = [] {
    setenv("FONTCONFIG_FILE", VORLIX_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
    tool::handle<d2d::application> a = d2d::application::create();
    gool::set_process_application(a.ptr());
    return a;
  }();
  return app.ptr();
}

struct d2d_canvas {
  // Declared before gfx, whose initialiser uses bitmap.ptr(); members are initialised in
  // declaration order.
  tool::handle<gool::bitmap> bitmap{new gool::bitmap(width, height, true)};
  tool::handle<d2d::bitmap_bits_graphics> gfx{new d2d::bitmap_bits_graphics(bitmap.ptr(), gool::argb(255, 255, 255))};
};

struct cairo_canvas {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  ~cairo_canvas() {
    // The context goes before the surface it draws on, the reverse of the order in which they were
    // made.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

void d2d_fills(benchmark::State& state) {
  back_end();
  d2d_canvas c;
  int i = 0;
  for (auto _ : state) {
    // The left edge cycles through 0 to 299, so the right edge reaches at most 499 and the
    // rectangle stays inside the 640-pixel canvas. The cast wraps the red component at 256, which
    // the cairo peer matches with i & 255.
    c.gfx->fill_rect_color(gool::argb(uint8_t(i), 80, 160), gool::rect(i % 300, 20, i % 300 + 200, 220));
    c.gfx->fill_round_rect_color(gool::rect(30, 30, 230, 130), {8, 8}, gool::argb(10, 200, 30, 200));
    ++i;
  }
}
BENCHMARK(d2d_fills);

void cairo_fills(benchmark::State& state) {
  cairo_canvas c;
  int i = 0;
  for (auto _ : state) {
    cairo_set_source_rgba(c.cr, (i & 255) / 255.0, 80 / 255.0, 160 / 255.0, 1);
    cairo_rectangle(c.cr, i % 300, 20, 200, 200);
    cairo_fill(c.cr);
    // The same rounded rectangle: four curves.
    const double l = 30, t = 30, r = 230, b = 130, rad = 8;
    cairo_new_path(c.cr);
    // cairo_arc joins the current point to the start of its arc with a straight line, so the
    // right, bottom and left edges appear between the four corners. The first arc starts at (222,
    // 30) and the last ends at (38, 30); closing the path adds the top edge.
    cairo_arc(c.cr, r - rad, t + rad, rad, -1.5708, 0);
    cairo_arc(c.cr, r - rad, b - rad, rad, 0, 1.5708);
    cairo_arc(c.cr, l + rad, b - rad, rad, 1.5708, 3.1416);
    cairo_arc(c.cr, l + rad, t + rad, rad, 3.1416, 4.7124);
    cairo_close_path(c.cr);
    cairo_set_source_rgba(c.cr, 10 / 255.0, 200 / 255.0, 30 / 255.0, 200 / 255.0);
    cairo_fill(c.cr);
    ++i;
  }
}
BENCHMARK(cairo_fills);

void d2d_strokes(benchmark::State& state) {
  back_end();
  d2d_canvas c;
  // Colour, width and dashes are set once and stay in force for every pass of the loop.
  c.gfx->set_stroke_color(gool::argb(0, 0, 0));
  c.gfx->set_stroke_width(3);
  const float dashes[] = {6, 3};
  c.gfx->set_dashes(dashes, 2, 0);
  for (auto _ : state) {
    c.gfx->draw_line({10, 10}, {600, 300});
    c.gfx->draw_ellipse({320, 190}, {150, 90}, false, true);
  }
}
BENCHMARK(d2d_strokes);

void cairo_strokes(benchmark::State& state) {
  cairo_canvas c;
  const double dashes[] = {6, 3};
  for (auto _ : state) {
    cairo_set_source_rgb(c.cr, 0, 0, 0);
    cairo_set_line_width(c.cr, 3);
    cairo_set_dash(c.cr, dashes, 2, 0);
    cairo_move_to(c.cr, 10, 10);
    cairo_line_to(c.cr, 600, 300);
    cairo_stroke(c.cr);
    // The ellipse is a unit circle under a scale of 150 by 90. Restoring before the stroke keeps
    // the path, which is already transformed, but brings back the unscaled pen; stroked under the
    // scale, the 3-pixel line would be stretched unevenly.
    cairo_save(c.cr);
    cairo_translate(c.cr, 320, 190);
    cairo_scale(c.cr, 150, 90);
    cairo_arc(c.cr, 0, 0, 1, 0, 6.2832);
    cairo_restore(c.cr);
    cairo_stroke(c.cr);
  }
}
BENCHMARK(cairo_strokes);

void d2d_gradients(benchmark::State& state) {
  back_end();
  d2d_canvas c;
  // The brush and its stops are built outside the loop; a pass sets the brush as the fill and
  // draws.
  tool::handle<gool::linear_brush> b(new gool::linear_brush(0, 0, 0, 300));
  b->add_stop(0, gool::argb(255, 0, 0));
  b->add_stop(1, gool::argb(0, 0, 255));
  for (auto _ : state) {
    c.gfx->set_fill_linear(*b);
    c.gfx->draw_rect(gool::rectf(20, 20, 620, 320), true, false);
  }
}
BENCHMARK(d2d_gradients);

void cairo_gradients(benchmark::State& state) {
  cairo_canvas c;
  for (auto _ : state) {
    // The gradient ends at y = 300 while the rectangle reaches 320. Cairo pads gradients by
    // default, so the last 20 rows take the end colour, blue.
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 300);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 0, 0, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 1, 1);
    cairo_set_source(c.cr, p);
    cairo_rectangle(c.cr, 20, 20, 600, 300);
    cairo_fill(c.cr);
    // Drops this function's reference. The context holds its own from cairo_set_source, so the
    // pattern lives until another source replaces it.
    cairo_pattern_destroy(p);
  }
}
BENCHMARK(cairo_gradients);

void d2d_bitmaps(benchmark::State& state) {
  back_end();
  d2d_canvas c;
  tool::handle<gool::bitmap> img(new gool::bitmap(128, 128, true));
  img->fill(gool::argb(200, 100, 50));
  // The target is 296 - 40 = 256 pixels on a side, so the 128-pixel image is drawn at twice its
  // size; the cairo peer gets there with a scale of 2.
  for (auto _ : state) c.gfx->draw_bitmap(img.ptr(), gool::rectf(40, 40, 296, 296), gool::rect(0, 0, 128, 128), 255);
}
BENCHMARK(d2d_bitmaps);

void cairo_bitmaps(benchmark::State& state) {
  cairo_canvas c;
  cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 128, 128);
  cairo_t* fill = cairo_create(img);
  cairo_set_source_rgb(fill, 200 / 255.0, 100 / 255.0, 50 / 255.0);
  cairo_paint(fill);
  cairo_destroy(fill);
  for (auto _ : state) {
    // Clip, translation and scale would pile up from pass to pass without this save and the
    // restore at the end.
    cairo_save(c.cr);
    // The clip is set before the transform, in canvas pixels. It is what bounds the paint, since a
    // padded source covers the whole plane.
    cairo_rectangle(c.cr, 40, 40, 256, 256);
    cairo_clip(c.cr);
    cairo_translate(c.cr, 40, 40);
    cairo_scale(c.cr, 2, 2);
    cairo_set_source_surface(c.cr, img, 0, 0);
    // Applies to the pattern that cairo_set_source_surface has just created, so it must come after
    // that call. Padding repeats the edge pixels, so filtering at the border does not blend with
    // transparency.
    cairo_pattern_set_extend(cairo_get_source(c.cr), CAIRO_EXTEND_PAD);
    cairo_paint(c.cr);
    cairo_restore(c.cr);
  }
  cairo_surface_destroy(img);
}
BENCHMARK(cairo_bitmaps);

const char16_t sample[] = u"The quick brown fox jumps over the lazy dog. ";

void d2d_glyph_runs(benchmark::State& state) {
  d2d::application* app = back_end();
  d2d_canvas c;
  tool::handle<gool::font> f = app->create_font({tool::ustring(u"DejaVu Sans"), 16, 400, false});
  auto* df = static_cast<d2d::font*>(f.ptr());
  const std::u16string text(sample);
  // Shaping happens once, before the loop, so the timing covers drawing and not text layout.
  const auto shaped = dwrite::shape(df->font_face(), 16, text.data(), uint32_t(text.size()), "Latn", false);
  std::vector<uint16_t> ids;
  std::vector<float> advances;
  for (const auto& g : shaped) ids.push_back(g.index), advances.push_back(g.advance);
  d2d1::glyph_run run;
  run.face = df->font_face();
  run.em_size = 16;
  run.count = uint32_t(ids.size());
  // The run points into the two vectors, which therefore must not grow or go away while it is in
  // use.
  run.indices = ids.data();
  run.advances = advances.data();
  for (auto _ : state) app->draw_glyph_run(c.gfx.ptr(), run, 10, 100, gool::argb(0, 0, 0));
}
BENCHMARK(d2d_glyph_runs);

void cairo_glyph_runs(benchmark::State& state) {
  d2d::application* app = back_end();
  tool::handle<gool::font> f = app->create_font({tool::ustring(u"DejaVu Sans"), 16, 400, false});
  auto* df = static_cast<d2d::font*>(f.ptr());
  const std::u16string text(sample);
  const auto shaped = dwrite::shape(df->font_face(), 16, text.data(), uint32_t(text.size()), "Latn", false);
  std::vector<cairo_glyph_t> glyphs;
  double x = 10;
  // Cairo wants absolute positions, so the advances are summed: the first glyph sits at x = 10,
  // the second at 10 plus the first advance, all on the baseline y = 100.
  for (const auto& g : shaped) glyphs.push_back({g.index, x, 100}), x += g.advance;
  cairo_canvas c;
  cairo_set_font_face(c.cr, df->font_face()->cairo_face());
  cairo_set_font_size(c.cr, 16);
  for (auto _ : state) {
    cairo_set_source_rgb(c.cr, 0, 0, 0);
    cairo_show_glyphs(c.cr, glyphs.data(), int(glyphs.size()));
  }
}
BENCHMARK(cairo_glyph_runs);

// ---- a page's paint ----

// The render test's page (text in three scripts, a rounded gradient box
// with a shadow, a dashed border, an image) in a 640x380 window of the
// back-end on the headless screen, and its paint recorded once as cairo
// drawing (a command list is a cairo recording surface).
struct page_window {
  platform::testing::test_driver driver;
  tool::handle<tool::resource> made;
  d2d::window* window = nullptr;
  tool::handle<d2d1::command_list> recorded;

  page_window() {
    back_end();
    d2d::application::install();
    mswin::window_params params(mswin::window_params::FRAME_WINDOW);
    params.style = WS_POPUP;
    params.ex_style = 0;
    params.width = width;
    params.height = height;
    params.url = tool::string("file://" VORLIX_SOURCE_DIR "/tests/data/render/page.htm");
    made = mswin::app()->create_frame_window(&params);
    window = dynamic_cast<d2d::window*>(made.ptr());
    // Leaves recorded null, which both page benchmarks check before they touch the window.
    if (!window) return;
    ShowWindow(window->handle(), SW_SHOWNORMAL);
    // Twelve rounds of advancing the driver by 16 and pumping, 192 in all, run before the paint is
    // recorded.
    for (int i = 0; i < 12; ++i) driver.advance(16), driver.pump();
    recorded = d2d1::command_list::create({width, height});
    tool::handle<d2d::graphics> g(new d2d::graphics(false));
    g->set_target(recorded->target());
    // The list has to be closed before its drawing can be replayed. If painting or closing fails
    // the handle is reset, so a non-null recorded means a complete recording.
    if (!window->render_to(g.ptr(), gool::rect()) || !d2d1::succeeded(recorded->close())) recorded = nullptr;
  }
};

// Whichever page benchmark runs first builds the window here, ahead of its timed loop; the other
// reuses it.
page_window& page() {
  static page_window* made = new page_window();  // kept: windows outlive the benchmarks
  return *made;
}

void d2d_page_paint(benchmark::State& state) {
  page_window& p = page();
  if (!p.recorded) {
    state.SkipWithError("the page did not render");
    return;
  }
  d2d_canvas c;
  for (auto _ : state) benchmark::DoNotOptimize(p.window->render_to(c.gfx.ptr(), gool::rect()));
}
BENCHMARK(d2d_page_paint);

void cairo_page_replay(benchmark::State& state) {
  page_window& p = page();
  if (!p.recorded) {
    state.SkipWithError("the page did not render");
    return;
  }
  cairo_canvas c;
  for (auto _ : state) {
    // Covers the previous pass with white, so every replay starts from the same background.
    cairo_set_source_rgb(c.cr, 1, 1, 1);
    cairo_paint(c.cr);
    // The source is a recording surface, so painting it runs the recorded drawing operations again
    // rather than copying pixels.
    cairo_set_source_surface(c.cr, p.recorded->recording(), 0, 0);
    cairo_paint(c.cr);
    cairo_surface_flush(c.surface);
  }
}
BENCHMARK(cairo_page_replay);

// About 10 KB of UTF-16: Latin, Cyrillic, Greek and Arabic words.
std::u16string paragraph() {
  const std::u16string words[] = {u"layout ", u"шрифты ", u"γράμματα ", u"\u0633\u0644\u0627\u0645 ", u"engine ",
                                  u"text, ", u"разметка ", u"flows. "};
  std::u16string p;
  // Cycles through the eight words and stops after the one that brings the text to 5000 units or
  // more; at two bytes a unit that is about 10 KB.
  for (int i = 0; p.size() < 5000; ++i) p += words[i % 8];
  return p;
}

// Shapes by script runs (bidi levels from the text), finds the break
// opportunities and fills lines of 600 px greedily.
void d2d_paragraph(benchmark::State& state) {
  d2d::application* app = back_end();
  tool::handle<gool::font> f = app->create_font({tool::ustring(u"DejaVu Sans"), 16, 400, false});
  dwrite::font_face* face = static_cast<d2d::font*>(f.ptr())->font_face();
  const std::u16string p = paragraph();
  for (auto _ : state) {
    tool::array<tool::line_break> breaks;
    tool::find_line_breaks(tool::wchars(p.data(), int32_t(p.size())), tool::wchars(), breaks);
    // Runs of one direction.
    std::vector<float> advance_at(p.size(), 0);
    size_t start = 0;
    while (start < p.size()) {
      // This range holds the Hebrew and Arabic blocks, among other right-to-left scripts.
      const bool rtl = p[start] >= 0x0590 && p[start] <= 0x08FF;
      // A space joins the run it follows, whatever the direction, so the Arabic word and its
      // trailing space are shaped together and the next run starts at "engine". The character at
      // start always matches its own direction, so a run has at least one character and the outer
      // loop advances.
      size_t end = start;
      while (end < p.size() && ((p[end] >= 0x0590 && p[end] <= 0x08FF) == rtl || p[end] == u' ')) ++end;
      const auto glyphs = dwrite::shape(face, 16, p.data() + start, uint32_t(end - start), "", rtl);
      // Clusters count from the start of the run, hence the added offset. Glyphs of one cluster
      // add up on one character; a character with no glyph of its own keeps an advance of 0.
      for (const auto& g : glyphs) advance_at[start + g.cluster] += g.advance;
      start = end;
    }
    int lines = 1;
    float line = 0, since_break = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      since_break += advance_at[i];
      if (breaks.length() == int32_t(p.size()) && breaks[int32_t(i)] != tool::line_break::none) {
        // since_break is the width gathered since the last break opportunity. With line at 580 and
        // since_break at 30 the sum is 610, over 600, so a new line begins and holds those 30.
        if (line + since_break > 600) ++lines, line = 0;
        line += since_break;
        since_break = 0;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(d2d_paragraph);

void pango_paragraph(benchmark::State& state) {
  // Nothing is drawn with the back-end here, but the call sets the font configuration that Pango's
  // font lookup goes through as well.
  back_end();
  const std::u16string p = paragraph();
  const std::string utf8 = dwrite::to_utf8(p);
  // One pixel is enough: the context serves to create layouts and nothing is painted.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  cairo_t* cr = cairo_create(surface);
  PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans 12");
  // Replaces the 12 points of the description with 16 device units, the em size used in
  // d2d_paragraph. Pango measures in 1/PANGO_SCALE units, as for the width of 600 below.
  pango_font_description_set_absolute_size(desc, 16 * PANGO_SCALE);
  for (auto _ : state) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_width(layout, 600 * PANGO_SCALE);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    PangoRectangle ink, logical;
    // Pango lays text out lazily; asking for the extents is what makes it shape the text and break
    // the lines. The layout is new in each pass, so no earlier result is reused.
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    benchmark::DoNotOptimize(logical.height);
    g_object_unref(layout);
  }
  pango_font_description_free(desc);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(pango_paragraph);

}  // namespace
