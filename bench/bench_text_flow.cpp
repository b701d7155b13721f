// Text flows over a 1 MB page of paragraphs with inline spans: analysis
// and line breaking of every paragraph at 1024 pixels, breaking again at a
// new width (no analysis), and a hit test and caret step at the end of a
// 10k-character paragraph. litehtml's document::render(1024) of the same
// page with fixed text metrics (10 px per character, 10 px lines) is the
// peer; it also lays the blocks out, which the flows leave to the block
// layout. The whole-page pair lays out a 1 MB page whose paragraphs wrap
// around left and right floats, block layout included on both sides.
// The whole-page pairs time the layout alone: parsing, our style
// resolution, the peer's document creation and tearing either page down
// run with the clock paused.
#include <benchmark/benchmark.h>

#include <litehtml/litehtml.h>

#include <string>
#include <vector>

#include "bench/litehtml_quiet_container.h"
#include "bench/parsed_page.h"
#include "html/css/document_sheets.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "html/layout/text_flow.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace {

const char* const page_style = "p { font-size: 10px; margin: 0 }";

const std::string& page() {
  static const std::string markup = [] {
    std::string s = std::string("<html><head><style>") + page_style + "</style></head><body>";
    int n = 0;
    while (s.size() < 1000000) {
      ++n;
      s += "<p>Paragraph " + std::to_string(n) +
           " holds <b>some bold words</b> and <i>a few in italics</i> that wrap across several lines "
           "of the page, with ordinary words between them, as running text does.</p>";
    }
    return s + "</body></html>";
  }();
  return markup;
}

// Every fourth paragraph follows a float, left and right in turn.
const std::string& float_page() {
  static const std::string markup = [] {
    std::string s = std::string("<html><head><style>") + page_style +
                    " .l { float: left; width: 120px; height: 40px } .r { float: right; width: 160px; height: 30px }"
                    "</style></head><body>";
    int n = 0;
    while (s.size() < 1000000) {
      ++n;
      if (n % 4 == 0) s += n % 8 == 0 ? "<div class=l></div>" : "<div class=r></div>";
      s += "<p>Paragraph " + std::to_string(n) +
           " holds <b>some bold words</b> and <i>a few in italics</i> that wrap across several lines "
           "of the page, with ordinary words between them, as running text does.</p>";
    }
    return s + "</body></html>";
  }();
  return markup;
}

using vorlix_page = bench::parsed_page;

void text_flows_first_layout(benchmark::State& state) {
  vorlix_page p(page());
  for (auto _ : state) {
    int64_t height = 0;
    for (html::element* e : p.paragraphs) {
      tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
      f->build(p.view.ptr(), e, e->children.as_slice());
      height += f->layout_lines(p.view.ptr(), e, 1024);
    }
    benchmark::DoNotOptimize(height);
  }
}
BENCHMARK(text_flows_first_layout)->Unit(benchmark::kMillisecond);

void text_flows_new_width(benchmark::State& state) {
  vorlix_page p(page());
  std::vector<tool::handle<html::tflow::text_flow>> flows;
  for (html::element* e : p.paragraphs) {
    flows.emplace_back(new html::tflow::text_flow());
    flows.back()->build(p.view.ptr(), e, e->children.as_slice());
  }
  int32_t width = 800;
  for (auto _ : state) {
    int64_t height = 0;
    for (size_t i = 0; i < flows.size(); ++i) height += flows[i]->layout_lines(p.view.ptr(), p.paragraphs[i], width);
    width = width == 800 ? 801 : 800;
    benchmark::DoNotOptimize(height);
  }
}
BENCHMARK(text_flows_new_width)->Unit(benchmark::kMillisecond);

// One paragraph of 10k characters.
struct long_paragraph {
  std::string markup;
  std::unique_ptr<vorlix_page> p;
  tool::handle<html::tflow::text_flow> flow;
  long_paragraph() {
    markup = std::string("<style>") + page_style + "</style><p>";
    while (markup.size() < 10000) markup += "word and <b>more</b> words ";
    markup += "</p>";
    p = std::make_unique<vorlix_page>(markup);
    html::element* e = p->paragraphs.front();
    flow = new html::tflow::text_flow();
    flow->build(p->view.ptr(), e, e->children.as_slice());
    flow->layout_lines(p->view.ptr(), e, 1024);
  }
};

void hit_test_end_of_10k_paragraph(benchmark::State& state) {
  long_paragraph lp;
  const html::tflow::line_box& last = lp.flow->lines[lp.flow->lines.length() - 1];
  for (auto _ : state) {
    bool after = false;
    benchmark::DoNotOptimize(lp.flow->char_at_point(300.5f, last.top + 2, after));
  }
}
BENCHMARK(hit_test_end_of_10k_paragraph);

void caret_step_end_of_10k_paragraph(benchmark::State& state) {
  long_paragraph lp;
  const int32_t near_end = lp.flow->text.length() - 3;
  html::tflow::caret_info c;
  for (auto _ : state) {
    int32_t i = near_end;
    lp.flow->next_char_index(i);
    lp.flow->caret_metrics(lp.p->view.ptr(), lp.flow->cluster_of_char(i), c);
    html::bookmark bm = lp.flow->bookmark_of_char(i, false);
    benchmark::DoNotOptimize(lp.flow->char_index_of(bm, true));
  }
}
BENCHMARK(caret_step_end_of_10k_paragraph);

void page_with_floats_layout(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      vorlix_page p(float_page());
      state.ResumeTiming();
      p.doc->layout_to_size(p.view.ptr(), 1024, 768);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(page_with_floats_layout)->Unit(benchmark::kMillisecond);

const char* const litehtml_master =
    "html, body, div, p { display: block } head, style { display: none } b, i { display: inline }";

void litehtml_page_with_floats_render(benchmark::State& state) {
  litehtml::context ctx;
  ctx.load_master_stylesheet(litehtml_master);
  litehtml_fixed_metrics container;
  for (auto _ : state) {
    state.PauseTiming();
    {
      litehtml::document::ptr doc = litehtml::document::createFromString(float_page().c_str(), &container, &ctx);
      state.ResumeTiming();
      benchmark::DoNotOptimize(doc->render(1024));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(litehtml_page_with_floats_render)->Unit(benchmark::kMillisecond);

void litehtml_text_render(benchmark::State& state) {
  litehtml::context ctx;
  ctx.load_master_stylesheet(litehtml_master);
  litehtml_fixed_metrics container;
  for (auto _ : state) {
    state.PauseTiming();
    {
      litehtml::document::ptr doc = litehtml::document::createFromString(page().c_str(), &container, &ctx);
      state.ResumeTiming();
      benchmark::DoNotOptimize(doc->render(1024));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(litehtml_text_render)->Unit(benchmark::kMillisecond);

void litehtml_text_new_width(benchmark::State& state) {
  litehtml::context ctx;
  ctx.load_master_stylesheet(litehtml_master);
  litehtml_fixed_metrics container;
  litehtml::document::ptr doc = litehtml::document::createFromString(page().c_str(), &container, &ctx);
  doc->render(1024);
  int width = 800;
  for (auto _ : state) {
    benchmark::DoNotOptimize(doc->render(width));
    width = width == 800 ? 801 : 800;
  }
}
BENCHMARK(litehtml_text_new_width)->Unit(benchmark::kMillisecond);

}  // namespace
