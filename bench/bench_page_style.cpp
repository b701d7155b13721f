// Page styling: a parsed page with one STYLE sheet of about 300 rules and
// the master sheet; every element's rules are collected, applied and
// inherited. Ours re-reads the page's sheet and resolves every element of an
// already parsed tree. The peer is litehtml's document::createFromUTF8 (its
// master sheet loaded once into its context, as ours is built once), which
// also parses the markup with gumbo: gumbo's parse of the same bytes runs
// here too, so that litehtml's styling is its total less that parse. A
// parse-and-style run of ours is the whole-pipeline figure beside it.
#define LITEHTML_UTF8
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <litehtml/litehtml.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "html/view/init_engine.h"
#include "html/css/document_sheets.h"
#include "html/css/element_style.h"
#include "html/css/master_style.h"
#include "html/css/sheet_host.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "html/view/test_view.h"
#include "bench/litehtml_quiet_container.h"
#include "tool/format.h"

namespace {

// The engine starts before the first benchmark, as a host starts it.
[[maybe_unused]] const bool engine_started = (html::init_engine(), true);

// Rules of the usual shapes over the page's classes and ids, with the
// properties both engines read.
std::string make_sheet() {
  static const char* const selectors[] = {
      ".card%d",         "#s%d h2",           "section.c%d p",   "ul.nav li.i%d a", "table.grid td.k%d",
      "div.c%d > span",  ".row%d .cell",      "p.note%d + p",    "a.link%d:hover",  "h3.t%d",
      "form input.f%d",  "nav a.link%d",      "li.i%d",          ".c%d .card%d b",  "td.k%d",
  };
  static const char* const bodies[] = {
      "color: #%06x; margin: 2px 4px; padding: %dpx;",
      "background-color: #%06x; border: 1px solid #ccc; width: %dpx;",
      "font-size: %dpx; font-weight: bold; line-height: 1.4; color: #%06x;",
      "display: block; text-align: center; height: %dpx; border-color: #%06x;",
  };
  std::string css;
  char line[256];
  for (int i = 0; i < 300; ++i) {
    std::snprintf(line, sizeof line, selectors[i % 15], i % 40, i % 40);
    css += line;
    css += " { ";
    int b = i % 4;
    if (b >= 2) std::snprintf(line, sizeof line, bodies[b], 8 + i % 20, (i * 7919) & 0xFFFFFF);
    else std::snprintf(line, sizeof line, bodies[b], (i * 7919) & 0xFFFFFF, 2 + i % 20);
    css += line;
    css += " }\n";
  }
  return css;
}

// About 3,000 elements: navigation lists, sections of cards with
// paragraphs, tables and small forms.
const std::string& page() {
  static const std::string text = [] {
    std::string s = "<html><head><title>page</title><style>\n" + make_sheet() + "</style></head><body>\n";
    s += "<nav><ul class=nav>";
    for (int i = 0; i < 40; ++i)
      s += "<li class=i" + std::to_string(i) + "><a class=link" + std::to_string(i) + " href=/p" + std::to_string(i) +
           ">item</a></li>";
    s += "</ul></nav>\n";
    for (int k = 0; k < 120; ++k) {
      std::string c = std::to_string(k % 40);
      s += "<section id=s" + c + " class=c" + c + "><h2>Title " + std::to_string(k) + "</h2>";
      s += "<div class='card" + c + " row" + c + "'><span class=cell>a</span><p class=note" + c +
           ">Text <b>bold</b> and <a class=link" + c + " href=/x>link</a>.</p><p>more text</p></div>";
      s += "<table class=grid><tr><td class=k" + c + ">1</td><td>2</td></tr><tr><td class=k" + c +
           ">3</td><td>4</td></tr></table>";
      s += "<form><input class=f" + c + " type=text><input type=checkbox></form>";
      s += "<h3 class=t" + c + ">h</h3><ul>";
      for (int i = 0; i < 4; ++i) s += "<li class=i" + std::to_string((k + i) % 40) + ">entry</li>";
      s += "</ul></section>\n";
    }
    s += "</body></html>\n";
    return s;
  }();
  return text;
}

// Hands the page's STYLE elements to the document's sheets.
struct parsed_page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"http://b/page.htm"));
  std::vector<html::element*> order;     // every element, document order
  std::vector<html::element*> sheets;    // the STYLE elements

  parsed_page() {
    doc->attach_view(view.ptr());
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(page().data()), int32_t(page().size())),
                     tool::string("http://b/page.htm"));
    html::parse_result result;
    html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
    const int32_t style_tag = html::tag_id("style", 5);
    std::vector<html::element*> stack{doc.ptr()};
    while (!stack.empty()) {
      html::element* el = stack.back();
      stack.pop_back();
      order.push_back(el);
      if (el->tag_id() == style_tag) sheets.push_back(el);
      for (int32_t i = el->children.length() - 1; i >= 0; --i)
        if (el->children[i]->is_element()) stack.push_back(static_cast<html::element*>(el->children[i].ptr()));
    }
  }
  void resolve_all() {
    for (html::element* el : order) benchmark::DoNotOptimize(html::resolve_style(*el, view.ptr(), doc.ptr(), true, false));
  }
};

void BM_page_style_ours(benchmark::State& state) {
  tool::set_debug_output({});
  (void)html::master_style_bag();
  parsed_page p;
  html::style_bag* bag = html::document_style_bag(p.doc.ptr());
  for (auto _ : state) {
    for (html::element* el : p.order) el->drop_style();
    bag->clear();
    bag->loaded_sheets.size(0);
    for (html::element* el : p.sheets) html::style_source(*p.doc, el);
    p.resolve_all();
  }
  state.counters["elements"] = double(p.order.size());
  state.counters["rules"] = double(bag->rules.length());
  // Matches of the last pass: the sheet's rules do reach the page.
  double hits = 0;
  for (const auto& r : bag->rules) hits += double(r->hit_count);
  state.counters["rule_hits"] = hits;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page().size()));
}

void BM_page_parse_and_style_ours(benchmark::State& state) {
  tool::set_debug_output({});
  (void)html::master_style_bag();
  size_t elements = 0;
  for (auto _ : state) {
    parsed_page p;
    p.resolve_all();
    elements = p.order.size();
  }
  state.counters["elements"] = double(elements);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page().size()));
}

// A container that measures text by its length and draws nothing.
class null_container : public litehtml_quiet_container {
 public:
  litehtml::uint_ptr create_font(const litehtml::tchar_t*, int size, int, litehtml::font_style, unsigned int,
                                 litehtml::font_metrics* fm) override {
    if (fm) {
      fm->ascent = size * 4 / 5;
      fm->descent = size / 5;
      fm->height = size;
      fm->x_height = size / 2;
      fm->draw_spaces = true;
    }
    return 1;
  }
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr) override { return int(std::strlen(text)) * 7; }
  int get_default_font_size() const override { return 16; }
  const litehtml::tchar_t* get_default_font_name() const override { return "sans-serif"; }
};

// A default sheet for litehtml, which ships none: display types, margins
// and fonts of the usual elements, near the size of our master sheet.
const char* const litehtml_master_css = R"(
html, address, blockquote, body, dd, div, dl, dt, fieldset, form, frame, frameset, h1, h2, h3, h4, h5, h6,
noframes, ol, p, ul, center, dir, hr, menu, pre, section, nav, header, footer, article, aside, main { display: block }
head, style, script, title, meta, link { display: none }
body { margin: 8px; color: black; font-family: sans-serif; font-size: 16px }
li { display: list-item }
table { display: table; border-collapse: separate; border-spacing: 2px }
tr { display: table-row }
thead { display: table-header-group }
tbody { display: table-row-group }
tfoot { display: table-footer-group }
col { display: table-column }
colgroup { display: table-column-group }
td, th { display: table-cell; padding: 1px }
caption { display: table-caption; text-align: center }
th { font-weight: bold; text-align: center }
h1 { font-size: 2em; margin: .67em 0 }
h2 { font-size: 1.5em; margin: .75em 0 }
h3 { font-size: 1.17em; margin: .83em 0 }
h4, p, blockquote, ul, fieldset, form, ol, dl, dir, menu { margin: 1.12em 0 }
h5 { font-size: .83em; margin: 1.5em 0 }
h6 { font-size: .75em; margin: 1.67em 0 }
h1, h2, h3, h4, h5, h6, b, strong { font-weight: bold }
blockquote { margin-left: 40px; margin-right: 40px }
i, cite, em, var, address { font-style: italic }
pre, tt, code, kbd, samp { font-family: monospace }
pre { white-space: pre }
big { font-size: 1.17em }
small, sub, sup { font-size: .83em }
sub { vertical-align: sub }
sup { vertical-align: super }
s, strike, del { text-decoration: line-through }
hr { border: 1px inset }
ol, ul, dir, menu, dd { margin-left: 40px }
ol { list-style-type: decimal }
ul { list-style-type: disc }
u, ins { text-decoration: underline }
center { text-align: center }
a { color: #0000ff; text-decoration: underline; cursor: pointer }
input, select, textarea, button { display: inline-block; border: 1px solid #888; padding: 2px }
img { display: inline-block }
)";

void BM_page_style_litehtml(benchmark::State& state) {
  litehtml::context context;
  context.load_master_stylesheet(litehtml_master_css);
  null_container container;
  size_t rules = 0;
  for (auto _ : state) {
    litehtml::document::ptr doc = litehtml::document::createFromUTF8(page().c_str(), &container, &context);
    benchmark::DoNotOptimize(doc.get());
    rules = context.master_css().selectors().size();
  }
  state.counters["master_rules"] = double(rules);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page().size()));
}

void BM_page_parse_gumbo(benchmark::State& state) {
  for (auto _ : state) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, page().data(), page().size());
    benchmark::DoNotOptimize(out);
    gumbo_destroy_output(&kGumboDefaultOptions, out);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page().size()));
}

}  // namespace

BENCHMARK(BM_page_style_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_parse_and_style_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_style_litehtml)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_page_parse_gumbo)->Unit(benchmark::kMillisecond);
