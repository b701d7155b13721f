// Painting 10,000 bordered boxes with rounded corners into a graphics that
// only counts its calls, against litehtml's document::draw of the same page
// into a container that counts its background and border calls; the first
// screen of 100,000 boxes the same way, and a hit test among them. Also: a
// page of 1000 equal box shadows (one cached bitmap serves them all), and a
// blur-32 shadow bitmap against the bare stack blur of the same pixels,
// and one paragraph of 5000 bordered spans (each span framed per line).
#include <benchmark/benchmark.h>

#include <litehtml/litehtml.h>

#include <string>
#include <vector>

#include "bench/litehtml_quiet_container.h"
#include "gool/dib32.h"
#include "gool/flattened_path.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/layout.h"
#include "html/paint/box_shadows.h"
#include "html/paint/painting.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tests/gool/recording_graphics.h"
#include "tool/format.h"

namespace {

const char* const box_style =
    "html, body { margin: 0; padding: 0; font-size: 10px }"
    ".b { width: 60px; height: 10px; margin: 2px; border: 1px solid #336699; border-radius: 3px;"
    " background-color: #eeeeee }";

std::string boxes_page(const char* style, int32_t count) {
  std::string s = std::string("<html><head><style>") + style + "</style></head><body>";
  for (int32_t i = 0; i < count; ++i) s += "<div class=b></div>";
  return s + "</body></html>";
}

// A path that keeps nothing: the counting graphics measures painting, not
// curve flattening.
class counting_path final : public gool::path {
 public:
  bool contains_point(gool::pointf) override { return false; }
  void reset() override {}
  void seal() override {}
  void begin_figure(float, float, bool) override { open_ = true; }
  void move_to(float, float, bool) override { open_ = true; }
  void line_to(float, float, bool) override {}
  void add_arc(gool::pointf, gool::sizef, float, float) override {}
  void quad_to(gool::pointf, gool::pointf, bool) override {}
  void cubic_to(gool::pointf, gool::pointf, gool::pointf, bool) override {}
  void set_even_odd(bool) override {}
  void close_figure() override { open_ = false; }
  bool figure_closed() const override { return !open_; }
  gool::rectf bounds() const override { return {}; }
  gool::pointf last_point() const override { return {}; }

 private:
  bool open_ = false;
};

// Counts drawing calls; keeps no text.
class counting_graphics final : public gool_test::recording_graphics {
 public:
  int64_t count = 0;
  void fill_rect_color(gool::argb, const gool::rect&) override { ++count; }
  void fill_path_color(gool::path*, gool::argb) override { ++count; }
  void draw_path(gool::path*, bool, bool) override { ++count; }
  bool push_clip_rect(const gool::rect&) override { return ++count, true; }
  void pop_clip() override { ++count; }
  bool push_clip_path(gool::path*) override { return ++count, true; }
  void draw_bitmap(gool::bitmap*, const gool::rectf&, const gool::rect&, uint8_t) override { ++count; }
  tool::handle<gool::path> create_path() override { return new counting_path(); }

 protected:
  ~counting_graphics() override = default;
};

// The test view writes down every glyph run it draws; these benches time
// the engine's painting, so glyph runs go nowhere.
class quiet_view final : public html::test_view {
 public:
  void shape_text(gool::graphics*, html::tflow::text_flow&, int32_t, gool::pointf, gool::argb,
                  const html::style*) override {}

 protected:
  ~quiet_view() override = default;
};

struct vorlix_page {
  tool::handle<html::test_view> view{new quiet_view()};
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"bench.htm", 9));
  tool::handle<counting_graphics> g{new counting_graphics()};
  explicit vorlix_page(const std::string& markup) {
    html::init_engine();
    tool::set_debug_output({});
    doc->attach_view(view.ptr());
    view->root = doc;
    view->surface = g.ptr();
    view->client_width = 1024;
    view->client_height = 768;
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("bench.htm"));
    html::parse_result r;
    html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
    doc->layout_to_size(view.ptr(), 1024, 768);
  }
  ~vorlix_page() {
    view->surface = nullptr;
    doc->unload(view.ptr());
  }
  void paint() { html::paint(view.ptr(), g.ptr(), *doc, gool::point(), true); }
};

void vorlix_paint_boxes(benchmark::State& state) {
  vorlix_page p(boxes_page(box_style, 10000));
  p.paint();
  for (auto _ : state) p.paint();
  state.counters["calls"] = double(p.g->count) / double(state.iterations() + 1);
}
BENCHMARK(vorlix_paint_boxes)->Unit(benchmark::kMillisecond);

class litehtml_counting : public litehtml_quiet_container {
 public:
  int64_t count = 0;
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int, int, litehtml::font_style, unsigned int,
                                 litehtml::font_metrics* fm) override {
    if (fm) fm->ascent = 8, fm->descent = 2, fm->height = 10, fm->x_height = 5;
    return 1;
  }
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override {
    return int(std::char_traits<char>::length(text)) * 10;
  }
  int get_default_font_size() const override { return 10; }
  const litehtml::tchar_t* get_default_font_name() const override { return "Verdana"; }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint&) override { ++count; }
  void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {
    ++count;
  }
};

void litehtml_draw_boxes(benchmark::State& state) {
  litehtml_counting container;
  litehtml::context ctx;
  ctx.load_master_stylesheet("html, body, div { display: block } head, style { display: none }");
  const std::string markup = boxes_page(box_style, 10000);
  litehtml::document::ptr doc = litehtml::document::createFromString(markup.c_str(), &container, &ctx);
  doc->render(1024);
  for (auto _ : state) doc->draw(0, 0, 0, nullptr);
  state.counters["calls"] = double(container.count) / double(state.iterations());
}
BENCHMARK(litehtml_draw_boxes)->Unit(benchmark::kMillisecond);

void vorlix_paint_equal_shadows(benchmark::State& state) {
  vorlix_page p(boxes_page(".b { width: 60px; height: 40px; margin: 8px; box-shadow: 2px 2px 6px #000 }", 1000));
  p.paint();
  for (auto _ : state) p.paint();
  state.counters["bitmaps"] = double(html::shadow_cache_size(p.view.ptr()));
}
BENCHMARK(vorlix_paint_equal_shadows)->Unit(benchmark::kMillisecond);

// The first screen of a block of 100,000 children: the indexed walk paints
// only the children that meet the clip (the calls counted show it).
const char* const list_style = "html, body { margin: 0; padding: 0 } .b { height: 10px; background-color: #eee }";

void vorlix_paint_first_screen_of_100k(benchmark::State& state) {
  vorlix_page p(boxes_page(list_style, 100000));
  p.g->set_clip_rect(gool::rect(0, 0, 1024, 768));
  p.g->count = 0;
  for (auto _ : state) p.paint();
  state.counters["calls"] = double(p.g->count) / double(state.iterations());
}
BENCHMARK(vorlix_paint_first_screen_of_100k)->Unit(benchmark::kMicrosecond);

void litehtml_draw_first_screen_of_100k(benchmark::State& state) {
  litehtml_counting container;
  litehtml::context ctx;
  ctx.load_master_stylesheet("html, body, div { display: block } head, style { display: none }");
  const std::string markup = boxes_page(list_style, 100000);
  litehtml::document::ptr doc = litehtml::document::createFromString(markup.c_str(), &container, &ctx);
  doc->render(1024);
  const litehtml::position screen(0, 0, 1024, 768);
  for (auto _ : state) doc->draw(0, 0, 0, &screen);
  state.counters["calls"] = double(container.count) / double(state.iterations());
}
BENCHMARK(litehtml_draw_first_screen_of_100k)->Unit(benchmark::kMicrosecond);

// A hit test on the first screen of the same block.
void vorlix_hit_test_in_100k(benchmark::State& state) {
  vorlix_page p(boxes_page(list_style, 100000));
  html::element* hit = nullptr;
  for (auto _ : state) {
    hit = p.doc->element_at(p.view.ptr(), gool::point(500, 505), 0);
    benchmark::DoNotOptimize(hit);
  }
  state.counters["hit"] = hit && hit != p.doc.ptr() ? 1 : 0;
}
BENCHMARK(vorlix_hit_test_in_100k)->Unit(benchmark::kMicrosecond);

// One paragraph of 5000 spans with borders and outlines, wrapped over
// many lines: each span is framed on every line it spans.
std::string framed_spans_page() {
  std::string s =
      "<html><head><style>html, body { margin: 0; font-size: 10px } span { border: 1px solid #369;"
      " outline: 1px dotted #933 }</style></head><body><p>";
  for (int32_t i = 0; i < 5000; ++i) s += "<span>w" + std::to_string(i) + "</span> ";
  return s + "</p></body></html>";
}

void vorlix_paint_framed_spans(benchmark::State& state) {
  vorlix_page p(framed_spans_page());
  p.paint();
  p.g->count = 0;
  for (auto _ : state) p.paint();
  state.counters["calls"] = double(p.g->count) / double(state.iterations());
}
BENCHMARK(vorlix_paint_framed_spans)->Unit(benchmark::kMillisecond);

void litehtml_draw_framed_spans(benchmark::State& state) {
  litehtml_counting container;
  litehtml::context ctx;
  ctx.load_master_stylesheet("html, body, p { display: block } head, style { display: none }");
  const std::string markup = framed_spans_page();
  litehtml::document::ptr doc = litehtml::document::createFromString(markup.c_str(), &container, &ctx);
  doc->render(1024);
  container.count = 0;
  for (auto _ : state) doc->draw(0, 0, 0, nullptr);
  state.counters["calls"] = double(container.count) / double(state.iterations());
}
BENCHMARK(litehtml_draw_framed_spans)->Unit(benchmark::kMillisecond);

html::box_shadow_params blur32() {
  html::box_shadow_params p;
  p.blur = 32;
  p.color = gool::argb(0, 0, 0, 255);
  p.width = p.height = 100;
  return p;
}

void vorlix_shadow_bitmap_blur32(benchmark::State& state) {
  const html::box_shadow_params p = blur32();
  for (auto _ : state) benchmark::DoNotOptimize(html::make_shadow_bitmap(p));
}
BENCHMARK(vorlix_shadow_bitmap_blur32)->Unit(benchmark::kMicrosecond);

// The same pixel count (the shadow's 164 x 164) blurred with radius 32.
void bare_stack_blur32(benchmark::State& state) {
  std::vector<gool::argb> pixels(164 * 164, gool::argb(255, 255, 255, 255));
  for (auto _ : state) {
    gool::stack_blur(pixels.data(), 164, 164, 32, 32);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(bare_stack_blur32)->Unit(benchmark::kMicrosecond);

}  // namespace
