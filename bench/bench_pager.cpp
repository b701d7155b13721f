// Printing a 50-page document to the PDF printer through the pager (page
// template, content box, numbers and parity per page) against the plain
// print view path that `vorlix-dev print` takes. Both parse, lay out,
// paginate and print the same file in every iteration.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/fifty_pages.h"
#include "d2d/application.h"
#include "gool/print_target.h"
#include "html/behavior/frames/pager.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/view/print_view.h"
#include "html/view/test_view.h"
#include "platform/gdiplus/winspool.h"
#include "tool/utf8.h"

namespace {

std::string temp_folder() { return std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp"; }

using bench::fifty_pages;

mswin::application* printing_app() {
  static mswin::application* app = [] {
    d2d::application::install();
    mswin::application* a = mswin::app();
    set_print_output_folder(temp_folder());
    return a;
  }();
  return app;
}

tool::handle<html::document> parse_into(html::view* v, const std::string& markup, const char16_t* url) {
  tool::handle<html::document> doc = html::document::create(tool::wchars::from_cstr(url));
  doc->attach_view(v);
  v->root = doc;
  html::sheet_host host(doc.ptr());
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                   tool::string("bench.htm"));
  html::parse_result parsed;
  html::parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, v, &host);
  return doc;
}

// The print view path: the document laid out at the printable width, cut
// into pages and printed (as `vorlix-dev print`).
void print_view_fifty_pages(benchmark::State& state) {
  mswin::application* app = printing_app();
  for (auto _ : state) {
    const int32_t pages = bench::print_through_print_view(app, u"bench-print-view");
    if (pages < 0) state.SkipWithError("print failed");
    state.counters["pages"] = pages;
  }
}
BENCHMARK(print_view_fifty_pages)->Unit(benchmark::kMillisecond)->Iterations(3);

// The pager: the file loaded into the template's content box, paginated
// and every page printed with its numbers.
void pager_fifty_pages(benchmark::State& state) {
  (void)printing_app();
  tool::handle<html::test_view> view = html::test_view::create();
  view->client_width = 800;
  view->client_height = 600;
  tool::handle<html::document> doc =
      parse_into(view.ptr(), "<html><body><frame type=pager style='width:800px; height:600px'></frame></body></html>",
                 u"file:///bench-pager.htm");
  for (int i = 0; i < 3; ++i) {
    view->pump();
    (void)doc->layout_to_size(view.ptr(), 800, 600);
  }
  html::element* el = doc->first_element_child() ? doc->first_element_child()->first_element_child() : nullptr;
  html::behavior::pager_ctl* pager = nullptr;
  for (html::ctl* b = el ? el->behaviors.ptr() : nullptr; b && !pager; b = b->next.ptr())
    pager = dynamic_cast<html::behavior::pager_ctl*>(b);
  if (!pager || !pager->target) {
    state.SkipWithError("no pager or no printer");
    return;
  }
  pager->document_name = tool::ustring(u"bench-pager");
  const std::string url = "file://" + fifty_pages();
  const tool::ustring wide_url = tool::from_utf8(tool::chars(url.c_str(), int32_t(url.size())));
  for (auto _ : state) {
    if (!pager->load_content(wide_url.chars()) || !pager->print(nullptr)) state.SkipWithError("print failed");
    state.counters["pages"] = pager->page_count();
  }
  doc->unload(view.ptr());
  view->root = nullptr;
}
BENCHMARK(pager_fifty_pages)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
