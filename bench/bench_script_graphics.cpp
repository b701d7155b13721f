// Script graphics against their peers in one run: a canvas frame of 10k
// rectangles and paths drawn by a script against the same calls on bare
// cairo; Image.compose "src-over" of 1024 x 1024 pixels against pixman's
// composite; toBytes("png") against libpng's simplified writer on the same
// pixels; fillText of one text (the layout ring hits) against new texts
// (each a miss).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "xdomjs/graphics_classes.h"

#include "d2d/application.h"
#include "gool/bitmap.h"
#include "gool/bitmap_compose.h"
#include "gool/graphics.h"
#include "html/dom/document.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "jsengine/runtime/exception.h"
#include "xdomjs/host/context.h"
#include "xdomjs/host/errors.h"
#include "xdomjs/host/headless_view.h"
#include "xdomjs/host/document_context.h"

#include <cairo.h>
#include <pixman.h>
#include <png.h>

namespace {

void start_engine() {
  static const bool started = [] {
    setenv("FONTCONFIG_FILE", VORLIX_SOURCE_DIR "/tests/data/fonts/fonts.conf", 1);
    html::init_engine();
    static tool::handle<d2d::application> app = d2d::application::create();
    gool::set_process_application(app.ptr());
    return true;
  }();
  (void)started;
}

// A headless page holding a 300 x 150 canvas and the frame functions.
struct canvas_page {
  tool::handle<vjs::headless_view> view = vjs::headless_view::create();
  explicit canvas_page() {
    start_engine();
    view->resize(400, 300);
    const std::string markup =
        "<html><body><canvas width=300 height=150></canvas><script>"
        "const c = document.body.firstElementChild;"
        "function frame(g) { g.clearRect(0, 0, 300, 150);"
        "  for (let i = 0; i < 5000; ++i) { g.fillStyle = (i & 1) ? 'red' : 'blue'; g.fillRect(i % 280, i % 130, 20, 20);"
        "    g.beginPath(); g.moveTo(i % 290, 0); g.lineTo(i % 290 + 10, 150); g.lineTo(i % 290, 150); g.fill(); } }"
        "</script></body></html>";
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("file:///bench/canvas.htm"));
    (void)view->load_document(in);
    (void)view->pump();
  }
  ~canvas_page() { view->shutdown(); }
  // False when the script threw or answered something falsy.
  bool eval(const char* source) {
    auto* c = vjs::script_context_of(view->root.ptr());
    try {
      vjs::hvalue r = c->eval(vjs::value_undefined, tool::chars::from_cstr(source), "<bench>");
      return c->value_to_bool(r.get());
    } catch (const vjs::exec_exception&) {
      vjs::release_value(c->ctx, vjs::take_exception(c->ctx));
      return false;
    }
  }
};

void script_canvas_frame(benchmark::State& state) {
  canvas_page page;
  for (auto _ : state) {
    // The frame, then the width written again: the surface ends (its
    // pixels land) as a repaint would end it.
    if (!page.eval("c.canvasUpdate(frame) && (c.width = 300)")) state.SkipWithError("the frame failed");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(script_canvas_frame)->Unit(benchmark::kMillisecond);

void cairo_canvas_frame(benchmark::State& state) {
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 300, 150);
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < 5000; ++i) {
      if (i & 1) cairo_set_source_rgb(cr, 1, 0, 0);
      else cairo_set_source_rgb(cr, 0, 0, 1);
      cairo_rectangle(cr, i % 280, i % 130, 20, 20);
      cairo_fill(cr);
      cairo_move_to(cr, i % 290, 0);
      cairo_line_to(cr, i % 290 + 10, 150);
      cairo_line_to(cr, i % 290, 150);
      cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(cairo_canvas_frame)->Unit(benchmark::kMillisecond);

constexpr int side = 1024;

// Premultiplied pixels of one alpha and varying colours.
tool::handle<gool::bitmap> pattern(uint8_t alpha) {
  tool::handle<gool::bitmap> b(new gool::bitmap(side, side, true));
  gool::pixel_view p = b->ensure_pixels();
  for (int64_t i = 0; i < p.length(); ++i)
    p.pixels[i] = gool::argb(uint8_t(i), uint8_t(i >> 3), uint8_t(i >> 7), alpha).premultiplied();
  return b;
}

void gool_compose_src_over(benchmark::State& state) {
  tool::handle<gool::bitmap> dst = pattern(255), src = pattern(128);
  for (auto _ : state) {
    gool::compose(*dst, *src, gool::point(0, 0), gool::rect(0, 0, side, side), gool::compose_op::src_over);
    benchmark::DoNotOptimize(dst->row(7)[7]);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(side) * side * 4);
}
BENCHMARK(gool_compose_src_over);

void pixman_composite_over(benchmark::State& state) {
  tool::handle<gool::bitmap> dst = pattern(255), src = pattern(128);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side,
                                               reinterpret_cast<uint32_t*>(dst->ensure_pixels().pixels), side * 4);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, side, side,
                                               reinterpret_cast<uint32_t*>(src->ensure_pixels().pixels), side * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, side, side);
    benchmark::DoNotOptimize(dst->row(7)[7]);
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
  state.SetBytesProcessed(state.iterations() * int64_t(side) * side * 4);
}
BENCHMARK(pixman_composite_over);

constexpr int png_side = 512;

tool::handle<gool::bitmap> png_source() {
  tool::handle<gool::bitmap> b(new gool::bitmap(png_side, png_side, true));
  gool::pixel_view p = b->ensure_pixels();
  for (int y = 0; y < png_side; ++y)
    for (int x = 0; x < png_side; ++x) p.row(y)[x] = gool::argb(uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255);
  return b;
}

void gool_to_png(benchmark::State& state) {
  start_engine();
  tool::handle<gool::bitmap> b = png_source();
  for (auto _ : state) {
    tool::array<uint8_t> out;
    benchmark::DoNotOptimize(gool::image::encode(b.ptr(), out, gool::image_type::png, 75));
  }
}
BENCHMARK(gool_to_png)->Unit(benchmark::kMillisecond);

void libpng_write(benchmark::State& state) {
  tool::handle<gool::bitmap> b = png_source();
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_side;
    image.height = png_side;
    image.format = PNG_FORMAT_BGRA;
    png_alloc_size_t size = 0;
    (void)png_image_write_to_memory(&image, nullptr, &size, 0, b->ensure_pixels().pixels, 0, nullptr);
    std::string out(size, '\0');
    benchmark::DoNotOptimize(png_image_write_to_memory(&image, out.data(), &size, 0, b->ensure_pixels().pixels, 0, nullptr));
  }
}
BENCHMARK(libpng_write)->Unit(benchmark::kMillisecond);

// The text layout ring of a drawing context: one text again and again (a
// hit after the first), or a new text each time (a miss: a layout made and
// laid out), as fillText looks its layouts up.
void text_ring(benchmark::State& state, bool hit) {
  canvas_page page;
  tool::handle<vjs::xgraphics> g(new vjs::xgraphics(page.view.ptr(), page.view->root.ptr(), nullptr));
  int i = 0;
  for (auto _ : state) {
    const std::u16string text = hit ? std::u16string(u"hello") : u"hello " + std::u16string(1, char16_t(0x4E00 + (i++ % 20000)));
    bool was_hit = false;
    tool::handle<gool::text_layout> layout =
        g->cached_layout(tool::wchars(text.data(), int32_t(text.size())), tool::wchars(u"12px sans-serif", 15), was_hit);
    if (!layout || !layout->ensure_laid_out()) state.SkipWithError("no layout");
  }
}
void text_ring_hit(benchmark::State& state) { text_ring(state, true); }
void text_ring_miss(benchmark::State& state) { text_ring(state, false); }
BENCHMARK(text_ring_hit);
BENCHMARK(text_ring_miss);

}  // namespace
