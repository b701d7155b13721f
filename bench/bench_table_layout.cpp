// Tables: a 1000 x 10 table of short texts in automatic layout, laid out
// at 1024 pixels, against litehtml's document::render(1024) of the same
// page with the same fixed text metrics; the same table in fixed layout
// (counting the cells whose heights are measured); and a hit test in a
// 10,000-row table, which finds its row by binary search.
#include <benchmark/benchmark.h>

#include <litehtml/litehtml.h>

#include <string>

#include "bench/litehtml_quiet_container.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/table_layout.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace {

// Generates table markup as a string, loads it into one of the two engines and times a single
// operation on the resulting page. The layout benchmarks build a fresh page in every iteration
// with the clock paused, so each timed layout is the first one that page gets. On the vorlix side
// styles are also resolved before the clock starts. The hit test instead loads and lays out one
// page before its loop and times nothing but the point lookup.
const char* const table_style =
    "html, body { margin: 0; padding: 0; font-size: 10px } table { border-spacing: 0; padding: 0 }"
    "td { padding: 1px }";

std::string table_page(int rows, int columns, const char* table_attributes) {
  std::string s = std::string("<html><head><style>") + table_style + "</style></head><body><table " +
                  table_attributes + ">";
  for (int r = 0; r < rows; ++r) {
    s += "<tr>";
    // The row part of the text wraps at 97, so texts repeat down a column: row 100, column 3 holds
    // "c3x3", the same as row 3.
    for (int c = 0; c < columns; ++c) s += "<td>c" + std::to_string(r % 97) + "x" + std::to_string(c) + "</td>";
    s += "</tr>";
  }
  return s + "</table></body></html>";
}

struct vorlix_page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"bench.htm", 9));
  // The document is attached to the view and made its root before the markup is parsed into it.
  // The text's length goes through int32_t, so the markup has to stay below 2 GB.
  explicit vorlix_page(const std::string& m) {
    html::init_engine();
    tool::set_debug_output({});
    doc->attach_view(view.ptr());
    view->root = doc;
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(m.data()), int32_t(m.size())),
                     tool::string("bench.htm"));
    html::parse_result r;
    html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
  }
  // Walks the element tree with an explicit stack, parents before their children, and asks for
  // each element's used style. The results are dropped; the calls are made so that the style work
  // happens here and not inside a timed layout.
  void resolve_styles() {
    tool::array<html::element*> stack;
    stack.push(doc.ptr());
    while (!stack.is_empty()) {
      html::element* e = stack.pop();
      (void)e->used_style_of(view.ptr());
      for (const auto& c : e->children)
        if (c->is_element()) stack.push(static_cast<html::element*>(c.ptr()));
    }
  }
  // Unloading needs the view, which is still alive here because the members are released only
  // after this body has run.
  ~vorlix_page() { doc->unload(view.ptr()); }
};

// The inner block limits the page's lifetime to one iteration, and the clock is paused before the
// block closes, so the page's destruction is not counted either.
void first_layout_of(benchmark::State& state, const std::string& markup) {
  int64_t measured = 0;
  for (auto _ : state) {
    state.PauseTiming();
    {
      vorlix_page p(markup);
      p.resolve_styles();
      // The count runs on from one layout to the next, so the difference between two readings
      // gives this layout's share. Each iteration overwrites the result, and the last one is
      // reported.
      const int64_t before = html::table_cell_height_measures();
      state.ResumeTiming();
      p.doc->layout_to_size(p.view.ptr(), 1024, 768);
      state.PauseTiming();
      measured = html::table_cell_height_measures() - before;
    }
    state.ResumeTiming();
  }
  state.counters["height_measures"] = double(measured);
}

void vorlix_table_1000x10(benchmark::State& state) { first_layout_of(state, table_page(1000, 10, "")); }
BENCHMARK(vorlix_table_1000x10)->Unit(benchmark::kMillisecond);

void vorlix_fixed_table_1000x10(benchmark::State& state) {
  first_layout_of(state, table_page(1000, 10, "fixedlayout"));
}
BENCHMARK(vorlix_fixed_table_1000x10)->Unit(benchmark::kMillisecond);

// A point in the middle of a 10,000-row table.
void vorlix_table_hit_10k_rows(benchmark::State& state) {
  vorlix_page p(table_page(10000, 4, "id=t"));
  // This has to come before the height is read below, since the layout fills in the record. It is
  // outside the timed loop, so styles need no separate pass.
  p.doc->layout_to_size(p.view.ptr(), 1024, 768);
  html::element* table = p.doc->get_element_by_id(tool::wchars(u"t", 1));
  // If the table is not found, the point falls back to y = 0.
  const int32_t middle = table ? table->layout_record()->content_height / 2 : 0;
  for (auto _ : state) benchmark::DoNotOptimize(p.doc->element_at(p.view.ptr(), gool::point(20, middle), 0));
}
BENCHMARK(vorlix_table_hit_10k_rows)->Unit(benchmark::kMicrosecond);

// Gives display types to the tags this markup uses, so that it is laid out as a table with rows
// and cells.
const char* const litehtml_master =
    "html, body, div, p { display: block } head, style { display: none } table { display: table }"
    "tr { display: table-row } td { display: table-cell } tbody { display: table-row-group }";

// The context and container are shared by all iterations and outlive each document. A document is
// created and released with the clock paused, which leaves only render() in the time.
void litehtml_table_1000x10(benchmark::State& state) {
  litehtml::context ctx;
  ctx.load_master_stylesheet(litehtml_master);
  litehtml_fixed_metrics container;
  const std::string markup = table_page(1000, 10, "");
  for (auto _ : state) {
    state.PauseTiming();
    {
      litehtml::document::ptr doc = litehtml::document::createFromString(markup.c_str(), &container, &ctx);
      state.ResumeTiming();
      benchmark::DoNotOptimize(doc->render(1024));
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}
BENCHMARK(litehtml_table_1000x10)->Unit(benchmark::kMillisecond);

}  // namespace
