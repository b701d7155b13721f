// The alternative back-end against the 2-D back-end in one run: fills,
// strokes, gradients, bitmaps and glyph runs through gdi::graphics and
// d2d::graphics; script analysis (items, breaks, shaping and placing) of a
// 10 KB mixed-script paragraph against the 2-D back-end's analysis of it
// (bidi levels, line breaks, shaping by runs); the views' analyses of the
// same paragraph in a <p> through either back-end; and a 50-page document
// printed to PDF end to end against WeasyPrint.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/fifty_pages.h"
#include "bench/parsed_page.h"
#include "d2d/application.h"
#include "d2d/font.h"
#include "d2d/offscreen_graphics.h"
#include "d2d/text_analysis.h"
#include "gdi/application.h"
#include "gdi/graphics.h"
#include "gdi/window.h"
#include "gool/brush.h"
#include "gool/print_target.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/text_flow.h"
#include "html/view/init_engine.h"
#include "html/view/print_view.h"
#include "html/view/test_view.h"
#include "platform/gdiplus/winspool.h"
#include "platform/d2d/dwrite.h"
#include "platform/gdiplus/usp10.h"
#include "tool/text_breaks.h"

// POSIX leaves this declaration to the program. run_program hands the list to its child, which
// thus also gets the FONTCONFIG_FILE that apps() sets, if apps() ran before.
extern char** environ;

namespace {

constexpr int width = 640, height = 380;

struct back_ends {
  tool::handle<d2d::application> d2d_app;
  tool::handle<gdi::application> gdi_app;
};

// Both applications are made together on the first call and live until the program exits, so the
// benchmarks share one pair.
back_ends& apps() {
  static back_ends b = [] {
    // Must come before the applications are made, since fontconfig reads the variable when it
    // loads its configuration. The last argument, 1, replaces a value that is already set, so the
    // fonts do not depend on the caller's environment.
    setenv("FONTCONFIG_FILE", VORLIX_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
    back_ends made;
    made.d2d_app = d2d::application::create();
    made.gdi_app = gdi::application::create();
    return made;
  }();
  return b;
}

// The bitmap goes back through pixels and the graphics as the result. Callers declare pixels
// first, so the graphics that draws into it is released before the bitmap.
tool::handle<gool::graphics> canvas(bool gdi, tool::handle<gool::bitmap>& pixels) {
  pixels = new gool::bitmap(width, height, true);
  if (gdi) return tool::handle<gool::graphics>(new gdi::bitmap_bits_graphics(pixels.ptr(), gool::argb(255, 255, 255), 0));
  return tool::handle<gool::graphics>(new d2d::bitmap_bits_graphics(pixels.ptr(), gool::argb(255, 255, 255)));
}

void fills(benchmark::State& state, bool gdi) {
  apps();
  tool::handle<gool::bitmap> pixels;
  auto g = canvas(gdi, pixels);
  int i = 0;
  for (auto _ : state) {
    // The rectangle slides from round to round: i = 310 gives left 10, right 210 and a first
    // colour component of 54. The right edge is at most 499, inside the 640 of the canvas.
    g->fill_rect_color(gool::argb(uint8_t(i), 80, 160), gool::rect(i % 300, 20, i % 300 + 200, 220));
    g->fill_round_rect_color(gool::rect(30, 30, 230, 130), {8, 8}, gool::argb(10, 200, 30, 200));
    ++i;
  }
}
void gdi_fills(benchmark::State& s) { fills(s, true); }
void d2d_fills(benchmark::State& s) { fills(s, false); }
BENCHMARK(gdi_fills);
BENCHMARK(d2d_fills);

void strokes(benchmark::State& state, bool gdi) {
  apps();
  tool::handle<gool::bitmap> pixels;
  auto g = canvas(gdi, pixels);
  g->set_stroke_color(gool::argb(0, 0, 0));
  g->set_stroke_width(3);
  const float dashes[] = {6, 3};
  g->set_dashes(dashes, 2, 0);
  for (auto _ : state) {
    g->draw_line({10, 10}, {600, 300});
    g->draw_ellipse({320, 190}, {150, 90}, false, true);
  }
}
void gdi_strokes(benchmark::State& s) { strokes(s, true); }
void d2d_strokes(benchmark::State& s) { strokes(s, false); }
BENCHMARK(gdi_strokes);
BENCHMARK(d2d_strokes);

void gradients(benchmark::State& state, bool gdi) {
  apps();
  tool::handle<gool::bitmap> pixels;
  auto g = canvas(gdi, pixels);
  // The axis runs straight down from y = 0 to 300, while the rectangle covers y from 20 to 320, so
  // its last 20 rows lie past the final stop.
  tool::handle<gool::linear_brush> b(new gool::linear_brush(0, 0, 0, 300));
  b->add_stop(0, gool::argb(255, 0, 0));
  b->add_stop(1, gool::argb(0, 0, 255));
  for (auto _ : state) {
    g->set_fill_linear(*b);
    g->draw_rect(gool::rectf(20, 20, 620, 320), true, false);
  }
}
void gdi_gradients(benchmark::State& s) { gradients(s, true); }
void d2d_gradients(benchmark::State& s) { gradients(s, false); }
BENCHMARK(gdi_gradients);
BENCHMARK(d2d_gradients);

void bitmaps(benchmark::State& state, bool gdi) {
  apps();
  tool::handle<gool::bitmap> pixels;
  auto g = canvas(gdi, pixels);
  tool::handle<gool::bitmap> img(new gool::bitmap(128, 128, true));
  img->fill(gool::argb(200, 100, 50));
  // The 128-pixel source goes to a square of 296 - 40 = 256 pixels, so the time includes scaling
  // by two.
  for (auto _ : state) g->draw_bitmap(img.ptr(), gool::rectf(40, 40, 296, 296), gool::rect(0, 0, 128, 128), 255);
}
void gdi_bitmaps(benchmark::State& s) { bitmaps(s, true); }
void d2d_bitmaps(benchmark::State& s) { bitmaps(s, false); }
BENCHMARK(gdi_bitmaps);
BENCHMARK(d2d_bitmaps);

const char16_t sample[] = u"The quick brown fox jumps over the lazy dog. ";

void gdi_glyph_runs(benchmark::State& state) {
  tool::handle<gool::font> f = apps().gdi_app->create_font({tool::ustring(u"DejaVu Sans"), 16, 400, false});
  auto* gf = static_cast<gdi::font*>(f.ptr());
  tool::handle<gool::bitmap> pixels;
  auto g = canvas(true, pixels);
  auto* own = static_cast<gdi::graphics*>(g.ptr());
  // The same glyphs and places as the other back-end's run.
  tool::handle<gool::font> df = apps().d2d_app->create_font({tool::ustring(u"DejaVu Sans"), 16, 400, false});
  const std::u16string text(sample);
  // Glyph indices have meaning only within one font, so f and df are asked for by the same name,
  // size and weight before these indices are drawn with f. Shaping happens once, outside the
  // timing.
  const auto shaped = dwrite::shape(static_cast<d2d::font*>(df.ptr())->font_face(), 16, text.data(),
                                    uint32_t(text.size()), "Latn", false);
  std::vector<uint16_t> ids;
  std::vector<float> advances;
  for (const auto& s : shaped) ids.push_back(s.index), advances.push_back(s.advance);
  std::vector<GpPointF> positions(ids.size());
  GpBrush* brush = nullptr;
  GdipCreateSolidFill(0xFF000000, &brush);
  for (auto _ : state) {
    // GdipDrawDriverString wants a point for each glyph, not advances, so this back-end has to
    // turn them into points from the origin 10, 100; that work is timed with the drawing.
    gdi::glyph_positions(advances.data(), nullptr, int32_t(ids.size()), false, 10, 100, positions.data());
    // With flags of 0 the ids are taken as glyph indices; the character lookup flag would make
    // GDI+ read them as text.
    GdipDrawDriverString(own->native(), ids.data(), int(ids.size()), gf->native(), brush, positions.data(), 0, nullptr);
  }
  GdipDeleteBrush(brush);
}
BENCHMARK(gdi_glyph_runs);

void d2d_glyph_runs(benchmark::State& state) {
  d2d::application* app = apps().d2d_app.ptr();
  tool::handle<gool::bitmap> pixels;
  auto g = canvas(false, pixels);
  tool::handle<gool::font> f = app->create_font({tool::ustring(u"DejaVu Sans"), 16, 400, false});
  auto* df = static_cast<d2d::font*>(f.ptr());
  const std::u16string text(sample);
  const auto shaped = dwrite::shape(df->font_face(), 16, text.data(), uint32_t(text.size()), "Latn", false);
  std::vector<uint16_t> ids;
  std::vector<float> advances;
  for (const auto& s : shaped) ids.push_back(s.index), advances.push_back(s.advance);
  // The run only points into ids and advances and at the face of f, so the vectors are filled
  // before and must not grow while the run is in use.
  d2d1::glyph_run run;
  run.face = df->font_face();
  run.em_size = 16;
  run.count = uint32_t(ids.size());
  run.indices = ids.data();
  run.advances = advances.data();
  for (auto _ : state) app->draw_glyph_run(static_cast<d2d::graphics*>(g.ptr()), run, 10, 100, gool::argb(0, 0, 0));
}
BENCHMARK(d2d_glyph_runs);

// About 10 KB of UTF-16: Latin, Cyrillic, Greek and Arabic words.
std::u16string paragraph() {
  const std::u16string words[] = {u"layout ", u"шрифты ", u"γράμματα ", u"\u0633\u0644\u0627\u0645 ", u"engine ",
                                  u"text, ", u"разметка ", u"flows. "};
  std::u16string p;
  // One cycle of the eight words is 57 code units: 87 cycles make 4959, and six more words bring
  // the text to 5000 units, or 10000 bytes.
  for (int i = 0; p.size() < 5000; ++i) p += words[i % 8];
  return p;
}

// Items, break attributes, glyphs and integer advances of every item.
void uniscribe_analysis(benchmark::State& state) {
  tool::handle<gool::font> f = apps().gdi_app->create_font({tool::ustring(u"DejaVu Sans"), 16, 400, false});
  HDC dc = CreateCompatibleDC(nullptr);
  // Shaping and placing read the font from the device context, so it is selected first. The handle
  // f keeps the font until after DeleteDC.
  SelectObject(dc, static_cast<gdi::font*>(f.ptr())->hfont());
  const std::u16string p = paragraph();
  const int n = int(p.size());
  std::vector<SCRIPT_ITEM> items(size_t(n) + 1);
  std::vector<SCRIPT_LOGATTR> attrs(static_cast<size_t>(n));
  std::vector<uint16_t> glyphs(size_t(n) * 3 / 2 + 16), clusters(static_cast<size_t>(n));
  std::vector<SCRIPT_VISATTR> visual(glyphs.size());
  std::vector<int> advances(glyphs.size());
  std::vector<GOFFSET> offsets(glyphs.size());
  // Starts null, is filled by the first shaping and then kept across rounds, so later rounds reuse
  // it. It belongs to the one selected font and is freed after the loop.
  SCRIPT_CACHE cache = nullptr;
  for (auto _ : state) {
    int count = 0;
    ScriptItemize(p.data(), n, n + 1, nullptr, nullptr, items.data(), &count);
    int total = 0;
    for (int i = 0; i < count; ++i) {
      // ScriptItemize adds a closing item at the end of the text, so i + 1 is readable for the
      // last item too. Starts of 0 and 7 give a length of 7.
      const int first = items[size_t(i)].iCharPos, len = items[size_t(i) + 1].iCharPos - first;
      ScriptBreak(p.data() + first, len, &items[size_t(i)].a, attrs.data() + first);
      int made = 0;
      // Character arrays are offset by first and glyph arrays by total, as an item can make more
      // or fewer glyphs than it has characters. The room passed is what the earlier items left.
      ScriptShape(dc, &cache, p.data() + first, len, int(glyphs.size()) - total, &items[size_t(i)].a,
                  glyphs.data() + total, clusters.data() + first, visual.data() + total, &made);
      ABC abc;
      ScriptPlace(dc, &cache, glyphs.data() + total, made, visual.data() + total, &items[size_t(i)].a,
                  advances.data() + total, offsets.data() + total, &abc);
      total += made;
    }
    benchmark::DoNotOptimize(total);
  }
  ScriptFreeCache(&cache);
  DeleteDC(dc);
}
BENCHMARK(uniscribe_analysis);

// The other back-end's analysis of the same text: bidi levels and line
// breaks of the whole text, then shaping by level runs.
void directwrite_analysis(benchmark::State& state) {
  tool::handle<gool::font> f = apps().d2d_app->create_font({tool::ustring(u"DejaVu Sans"), 16, 400, false});
  dwrite::font_face* face = static_cast<d2d::font*>(f.ptr())->font_face();
  const std::u16string p = paragraph();
  const tool::wchars text(p.data(), int32_t(p.size()));
  for (auto _ : state) {
    // The arrays are new in each round, so their growth is timed, while uniscribe_analysis reuses
    // buffers made before its loop.
    tool::array<uint8_t> levels;
    tool::find_bidi_levels(text, false, levels);
    tool::array<tool::line_break> breaks;
    tool::find_line_breaks(text, tool::wchars(), breaks);
    size_t total = 0, start = 0;
    while (start < p.size()) {
      // A run goes on while the level stays the same. Here start is below the size, so end moves
      // at least one unit and the outer loop comes to an end.
      size_t end = start;
      while (end < p.size() && levels[int32_t(end)] == levels[int32_t(start)]) ++end;
      // The lowest bit of a bidi level gives the direction: the Latin words at level 0 pass 0, and
      // the Arabic ones at level 1 pass 1, for right to left.
      total += dwrite::shape(face, 16, p.data() + start, uint32_t(end - start), "", levels[int32_t(start)] & 1).size();
      start = end;
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(directwrite_analysis);

// The views' own analyses of the same paragraph in a <p>: runs, break
// flags, fonts with their fallback spans, glyphs and advances, filling a
// text flow (the Uniscribe path against the DirectWrite one).

void paragraph_analysis(benchmark::State& state, bool gdi) {
  gool::application* app = gdi ? static_cast<gool::application*>(apps().gdi_app.ptr()) : apps().d2d_app.ptr();
  gool::set_process_application(app);
  bench::parsed_page page("<p style='font:16px \"DejaVu Sans\"'>" + dwrite::to_utf8(paragraph()) + "</p>");
  if (page.paragraphs.empty()) {
    state.SkipWithError("no paragraph");
    return;
  }
  html::element* p = page.paragraphs.front();
  const auto nodes = p->children.as_slice();
  for (auto _ : state) {
    tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
    const bool made = gdi ? gdi::analyse_text_flow(page.view.ptr(), p, *f, nodes)
                          : d2d::analyse_text_flow(page.view.ptr(), p, *f, nodes);
    if (!made) {
      state.SkipWithError("the analysis failed");
      break;
    }
    benchmark::DoNotOptimize(f->glyph_indices.length());
  }
}
BENCHMARK_CAPTURE(paragraph_analysis, uniscribe, true);
BENCHMARK_CAPTURE(paragraph_analysis, directwrite, false);

// ---- a 50-page document to PDF, end to end ----

using bench::fifty_pages;

// Runs args[0] as a path, with no PATH search and no shell, and waits for it. The vector is taken
// by value because argv holds mutable pointers into its strings.
bool run_program(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // True only for a child that exited by itself with code 0; one ended by a signal fails
  // WIFEXITED.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads, parses, lays out, paginates and prints the document in this
// process (the peer's time includes starting its interpreter).
void vorlix_print_to_pdf(benchmark::State& state) {
  html::init_engine();
  gdi::application* app = apps().gdi_app.ptr();
  gool::set_process_application(app);
  set_print_output_folder(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  for (auto _ : state) {
    // A negative count stands for a failed print. The counter is overwritten each round and so
    // shows the last count.
    const int32_t pages = bench::print_through_print_view(app, u"bench-fifty");
    if (pages < 0) state.SkipWithError("print failed");
    state.counters["pages"] = pages;
  }
}
BENCHMARK(vorlix_print_to_pdf)->Unit(benchmark::kMillisecond)->Iterations(3);

void weasyprint_to_pdf(benchmark::State& state) {
  const char* program = "/usr/bin/weasyprint";
  if (access(program, X_OK) != 0) {
    state.SkipWithError("weasyprint is not installed");
    return;
  }
  const std::string out = fifty_pages() + ".weasy.pdf";
  for (auto _ : state)
    if (!run_program({program, "-q", fifty_pages(), out})) state.SkipWithError("weasyprint failed");
}
// The child's work shows in the wall time, not in this process's CPU time, by which the library
// would otherwise pick the number of iterations; the fixed 3 does not depend on it.
BENCHMARK(weasyprint_to_pdf)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
