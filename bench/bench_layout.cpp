// Block layout of a 1 MB page of nested blocks, floats and positioned boxes
// at 1024 pixels: a first layout and a second one at the same width.
// litehtml's document::render(1024) on the same page, with the same fixed
// text metrics (a 10 px font, 10 px per character, 10 px lines), is the peer.
// Both first layouts time the layout alone: parsing, our style resolution,
// the peer's document creation and tearing either page down run with the
// clock paused.
#include <benchmark/benchmark.h>

#include <litehtml/litehtml.h>

#include <random>
#include <string>
#include <vector>

#include "html/css/document_sheets.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/table_layout.h"
#include "html/layout/block_grid.h"
#include "html/layout/constraint_solver.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "bench/litehtml_quiet_container.h"
#include "tool/format.h"

namespace {

const char* const page_style =
    "html, body { margin: 0; padding: 0; font-size: 10px }"
    ".box { margin: 6px 4px; padding: 3px; border: 1px solid black }"
    ".left { float: left; width: 120px; height: 30px; margin: 2px }"
    ".right { float: right; width: 80px; height: 20px }"
    ".abs { position: absolute; right: 10px; top: 5px; width: 40px; height: 10px }"
    ".rel { position: relative }"
    ".clear { clear: both; height: 4px }"
    "p { margin: 4px 0 }";

// Sections of nested blocks until the page reaches about 1 MB.
const std::string& page() {
  static const std::string markup = [] {
    std::string s = std::string("<html><head><style>") + page_style + "</style></head><body>";
    int n = 0;
    while (s.size() < 1000000) {
      ++n;
      s += "<div class='box rel'><div class=abs></div><div class=left></div><div class=right></div>";
      s += "<div class=box><p>Section " + std::to_string(n) + " holds some words that wrap across lines.</p>";
      s += "<div class=box><div class=box><p>Nested text of a deeper block.</p></div></div></div>";
      s += "<div class=clear></div></div>";
    }
    return s + "</body></html>";
  }();
  return markup;
}

struct vorlix_page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"bench.htm", 9));
  explicit vorlix_page(const std::string& m = page()) {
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
  // Styles are resolved before the clock starts, as the peer's parse
  // applies its sheets.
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
  ~vorlix_page() { doc->unload(view.ptr()); }
};

// A page laid out once at a view size, styles resolved beforehand; the
// clock runs for the layout alone.
void first_layout_of(benchmark::State& state, const std::string& markup, int32_t width, int32_t height) {
  for (auto _ : state) {
    state.PauseTiming();
    {
      vorlix_page p(markup);
      p.resolve_styles();
      state.ResumeTiming();
      p.doc->layout_to_size(p.view.ptr(), width, height);
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
}

void vorlix_first_layout(benchmark::State& state) { first_layout_of(state, page(), 1024, 768); }
BENCHMARK(vorlix_first_layout)->Unit(benchmark::kMillisecond);

void vorlix_same_width_again(benchmark::State& state) {
  vorlix_page p;
  p.doc->layout_to_size(p.view.ptr(), 1024, 768);
  for (auto _ : state) p.doc->layout_to_size(p.view.ptr(), 1024, 768);
}
BENCHMARK(vorlix_same_width_again)->Unit(benchmark::kMicrosecond);

// N floats in one band (all at the top, none wider than 0): placing each
// one and every line beside them asks the band's free span, so the time
// grows with N only through the band's index.
void vorlix_floats_in_one_band(benchmark::State& state) {
  const int64_t count = state.range(0);
  std::string s = "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                  ".f { float: left; width: 0; height: 10px }</style></head><body><div>";
  for (int64_t i = 0; i < count; ++i) s += "<div class=f></div>";
  s += "</div><p>Text beside the floats.</p></body></html>";
  first_layout_of(state, s, 800, 600);
  state.SetComplexityN(count);
}
BENCHMARK(vorlix_floats_in_one_band)->Arg(1000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

// 5,000 paragraphs at 800 px, with 2,667 floats set in their text and
// 5,000 inline-blocks: a long page of mixed inline content.
void vorlix_paragraphs_5000(benchmark::State& state) {
  std::string s = "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                  "p { margin: 4px 0 } .f { float: left; width: 40px; height: 20px; margin: 2px }"
                  ".ib { display: inline-block; width: 30px; height: 12px; padding: 1px }</style></head><body>";
  for (int i = 0; i < 5000; ++i) {
    s += "<p>Paragraph " + std::to_string(i) + " holds words ";
    if (i % 15 < 8) s += "<span class=f></span>";
    s += "and a box <span class=ib>b</span> that wrap across the lines of the page.</p>";
  }
  s += "</body></html>";
  first_layout_of(state, s, 800, 600);
}
BENCHMARK(vorlix_paragraphs_5000)->Unit(benchmark::kMillisecond);

// A 40 x 40 grid of fixed cells placed by cell numbers; the peer lays out
// a table of the same cells.
const std::string& grid_page() {
  static const std::string markup = [] {
    std::string s = "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                    "#g { flow: grid; flow-columns: repeat(40, 20px) } #g > div { width: 20px; height: 10px }"
                    "</style></head><body><div id=g>";
    for (int r = 1; r <= 40; ++r)
      for (int c = 1; c <= 40; ++c)
        s += "<div style='left: " + std::to_string(c) + "#; top: " + std::to_string(r) + "#'></div>";
    return s + "</div></body></html>";
  }();
  return markup;
}

const std::string& table_page() {
  static const std::string markup = [] {
    std::string s = "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                    "table { border-collapse: collapse } td { width: 20px; height: 10px; padding: 0 }"
                    "</style></head><body><table>";
    for (int r = 0; r < 40; ++r) {
      s += "<tr>";
      for (int c = 0; c < 40; ++c) s += "<td></td>";
      s += "</tr>";
    }
    return s + "</table></body></html>";
  }();
  return markup;
}

// 10,000 fixed boxes wrapped into lines; the peer lays out inline-blocks.
const std::string& wrap_page() {
  static const std::string markup = [] {
    std::string s = "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                    "#w { flow: horizontal-wrap } #w > div { width: 20px; height: 10px }"
                    "</style></head><body><div id=w>";
    for (int i = 0; i < 10000; ++i) s += "<div></div>";
    return s + "</div></body></html>";
  }();
  return markup;
}

const std::string& inline_blocks_page() {
  static const std::string markup = [] {
    std::string s = "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                    "span { display: inline-block; width: 20px; height: 10px }</style></head><body><div>";
    for (int i = 0; i < 10000; ++i) s += "<span></span>";
    return s + "</div></body></html>";
  }();
  return markup;
}

void vorlix_grid_40x40(benchmark::State& state) { first_layout_of(state, grid_page(), 1024, 768); }
BENCHMARK(vorlix_grid_40x40)->Unit(benchmark::kMillisecond);

// The same grid with its cells placed by a row pattern: the cells share
// one style record, where numbers in each cell's own style give each a
// record of its own. The difference is what those records cost.
void vorlix_grid_rows_40x40(benchmark::State& state) {
  static const std::string markup = [] {
    std::string s = "<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                    "#g { flow: row(div";
    for (int c = 1; c < 40; ++c) s += ", div";
    s += "); flow-columns: repeat(40, 20px) } #g > div { width: 20px; height: 10px }</style></head><body><div id=g>";
    for (int i = 0; i < 40 * 40; ++i) s += "<div></div>";
    return s + "</div></body></html>";
  }();
  first_layout_of(state, markup, 1024, 768);
}
BENCHMARK(vorlix_grid_rows_40x40)->Unit(benchmark::kMillisecond);

void vorlix_grid_same_extent_again(benchmark::State& state) {
  vorlix_page p(grid_page());
  p.doc->layout_to_size(p.view.ptr(), 1024, 768);
  for (auto _ : state) p.doc->layout_to_size(p.view.ptr(), 1024, 768);
}
BENCHMARK(vorlix_grid_same_extent_again)->Unit(benchmark::kMicrosecond);

void vorlix_wrap_10000(benchmark::State& state) { first_layout_of(state, wrap_page(), 1024, 768); }
BENCHMARK(vorlix_wrap_10000)->Unit(benchmark::kMillisecond);

// One axis of `tracks` flex tracks of random minimums with `spans` random
// spanning cells, sized by the grid's track set: through the constraint
// solver up to 32 tracks and spans, by weights past that (so 200/100
// measures the weights; vorlix_constraint_solver gives the solver's figure).
void vorlix_grid_solver(benchmark::State& state) {
  const int32_t tracks = int32_t(state.range(0)), spans = int32_t(state.range(1));
  std::mt19937 random(7);
  for (auto _ : state) {
    state.PauseTiming();
    html::block_grid::track_set set;
    for (int32_t i = 0; i < tracks; ++i) {
      html::block_grid::item_size item;
      item.min = int32_t(random() % 40);
      item.flex = 1000 * int32_t(1 + random() % 3);
      set.add_item(i, item, {5, 0}, {});
    }
    for (int32_t i = 0; i < spans; ++i) {
      html::block_grid::item_size item;
      const int32_t first = int32_t(random() % uint32_t(tracks - 1));
      item.min = int32_t(100 + random() % 200);
      item.flex = 1;
      set.add_span_item(first, std::min(tracks - 1, first + 1 + int32_t(random() % 4)), item, {}, {});
    }
    state.ResumeTiming();
    benchmark::DoNotOptimize(set.solve(tracks * 60, 1));
  }
}
BENCHMARK(vorlix_grid_solver)->Args({20, 10})->Args({200, 100})->Unit(benchmark::kMicrosecond);

// The same kind of system straight into the constraint solver, past the
// track count from which the grid shares by weights instead: per track an
// edit variable, a weighted minimum and a weighted ratio to the unit; the
// sum of tracks and spacings required; each span's minimum required.
void vorlix_constraint_solver(benchmark::State& state) {
  const int32_t tracks = int32_t(state.range(0)), spans = int32_t(state.range(1));
  std::mt19937 random(7);
  std::vector<int32_t> minimum, flex;
  for (int32_t i = 0; i < tracks; ++i) {
    minimum.push_back(int32_t(random() % 40));
    flex.push_back(1000 * int32_t(1 + random() % 3));
  }
  std::vector<std::pair<int32_t, int32_t>> span_range;
  std::vector<int32_t> span_minimum;
  for (int32_t i = 0; i < spans; ++i) {
    const int32_t first = int32_t(random() % uint32_t(tracks - 1));
    span_minimum.push_back(int32_t(100 + random() % 200));
    span_range.emplace_back(first, std::min(tracks - 1, first + 1 + int32_t(random() % 4)));
  }
  for (auto _ : state) {
    kiwi::Solver solver;
    kiwi::Variable unit;
    std::vector<kiwi::Variable> sizes(static_cast<size_t>(tracks));
    solver.addEditVariable(unit, 1.0);
    kiwi::Expression sum(5.0 * (tracks + 1));
    for (int32_t i = 0; i < tracks; ++i) {
      solver.addEditVariable(sizes[i], 1.0);
      solver.addConstraint((kiwi::Expression(sizes[i]) >= double(minimum[i])) | 0.9);
      solver.addConstraint((kiwi::Expression(unit) * double(flex[i]) == kiwi::Expression(sizes[i])) | 0.6);
      sum = sum + kiwi::Expression(sizes[i]);
    }
    solver.addConstraint(sum == double(tracks * 60));
    for (size_t s = 0; s < span_range.size(); ++s) {
      kiwi::Expression extent(sizes[span_range[s].first]);
      for (int32_t k = span_range[s].first + 1; k <= span_range[s].second; ++k)
        extent = extent + kiwi::Expression(sizes[k]) + kiwi::Expression(5.0);
      try {
        solver.addConstraint(extent >= double(span_minimum[s]));
      } catch (const kiwi::UnsatisfiableConstraint&) {
      }
    }
    solver.updateVariables();
    benchmark::DoNotOptimize(sizes[0].value());
  }
}
BENCHMARK(vorlix_constraint_solver)->Args({20, 10})->Args({60, 30})->Args({200, 100})->Unit(benchmark::kMicrosecond);

// The peer's master sheet: only what this page uses.
const char* const litehtml_master =
    "html, body, div, p { display: block } head, style { display: none } p { margin: 1em 0 }";

// The peer's first render of a page: its document creation runs with the
// clock paused.
void litehtml_first_render_of(benchmark::State& state, const std::string& markup, const char* master) {
  litehtml::context ctx;
  ctx.load_master_stylesheet(master);
  litehtml_fixed_metrics container;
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

void litehtml_first_render(benchmark::State& state) { litehtml_first_render_of(state, page(), litehtml_master); }
BENCHMARK(litehtml_first_render)->Unit(benchmark::kMillisecond);

void litehtml_same_width_again(benchmark::State& state) {
  litehtml::context ctx;
  ctx.load_master_stylesheet(litehtml_master);
  litehtml_fixed_metrics container;
  litehtml::document::ptr doc = litehtml::document::createFromString(page().c_str(), &container, &ctx);
  doc->render(1024);
  for (auto _ : state) benchmark::DoNotOptimize(doc->render(1024));
}
BENCHMARK(litehtml_same_width_again)->Unit(benchmark::kMillisecond);

// Tables: a 1000 x 10 table of short texts in automatic layout against the
// peer's render of the same page; the same table in fixed layout, where
// only the first row's cells have their heights measured (the counter);
// a hit test in a 10,000-row table, whose row is found by binary search.
std::string table_page(int rows, int columns, const char* table_attributes) {
  std::string s = std::string("<html><head><style>html, body { margin: 0; padding: 0; font-size: 10px }"
                              "table { border-spacing: 0; padding: 0 } td { padding: 1px }</style></head><body><table ") +
                  table_attributes + ">";
  for (int r = 0; r < rows; ++r) {
    s += "<tr>";
    for (int c = 0; c < columns; ++c) s += "<td>c" + std::to_string(r % 97) + "x" + std::to_string(c) + "</td>";
    s += "</tr>";
  }
  return s + "</table></body></html>";
}

void table_layout_of(benchmark::State& state, const char* table_attributes) {
  const int64_t before = html::table_cell_height_measures();
  first_layout_of(state, table_page(1000, 10, table_attributes), 1024, 768);
  state.counters["height_measures"] =
      benchmark::Counter(double(html::table_cell_height_measures() - before), benchmark::Counter::kAvgIterations);
}

void vorlix_table_1000x10(benchmark::State& state) { table_layout_of(state, ""); }
BENCHMARK(vorlix_table_1000x10)->Unit(benchmark::kMillisecond);

void vorlix_fixed_table_1000x10(benchmark::State& state) { table_layout_of(state, "fixedlayout"); }
BENCHMARK(vorlix_fixed_table_1000x10)->Unit(benchmark::kMillisecond);

void vorlix_table_hit_10k_rows(benchmark::State& state) {
  vorlix_page p(table_page(10000, 4, "id=t"));
  p.doc->layout_to_size(p.view.ptr(), 1024, 768);
  html::element* table = p.doc->get_element_by_id(tool::wchars(u"t", 1));
  const int32_t middle = table ? table->layout_record()->content_height / 2 : 0;
  for (auto _ : state) benchmark::DoNotOptimize(p.doc->element_at(p.view.ptr(), gool::point(20, middle), 0));
}
BENCHMARK(vorlix_table_hit_10k_rows)->Unit(benchmark::kMicrosecond);

void litehtml_table_1000x10(benchmark::State& state) {
  litehtml_first_render_of(state, table_page(1000, 10, ""),
                           "html, body, div, p { display: block } head, style { display: none } table { display: table }"
                           "tr { display: table-row } td { display: table-cell } tbody { display: table-row-group }");
}
BENCHMARK(litehtml_table_1000x10)->Unit(benchmark::kMillisecond);

void litehtml_table_40x40(benchmark::State& state) {
  litehtml_first_render_of(state, table_page(),
                           "html, body, div { display: block } head, style { display: none } table { display: table }"
                           " tr { display: table-row } td { display: table-cell }");
}
BENCHMARK(litehtml_table_40x40)->Unit(benchmark::kMillisecond);

void litehtml_inline_blocks_10000(benchmark::State& state) {
  litehtml_first_render_of(state, inline_blocks_page(),
                           "html, body, div { display: block } head, style { display: none }");
}
BENCHMARK(litehtml_inline_blocks_10000)->Unit(benchmark::kMillisecond);

}  // namespace
