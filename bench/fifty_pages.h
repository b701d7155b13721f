#pragma once
// The printing benchmarks' document: fifty sections of fourteen paragraphs,
// each section ending with a page break, written once to the temporary
// folder; and its trip through a back-end's print view to the PDF printer.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "gool/print_target.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/view/print_view.h"
#include "html/view/test_view.h"
#include "mswin/application.h"

namespace bench {

inline const std::string& fifty_pages() {
  static const std::string path = [] {
    const std::string file = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench-fifty.htm";
    std::ofstream out(file);
    out << "<html><head><title>Fifty</title><style>body { font-family: 'DejaVu Sans'; font-size: 14px; }"
           " h2 { color: #246; }</style></head><body>";
    for (int section = 1; section <= 50; ++section) {
      out << "<h2>Section " << section << "</h2>";
      for (int i = 0; i < 14; ++i)
        out << "<p>Paragraph " << i << " of section " << section
            << ": the quick brown fox jumps over the lazy dog, and the printed page keeps every line whole.</p>";
      out << "<p style='page-break-after: always'></p>";
    }
    out << "</body></html>";
    return file;
  }();
  return path;
}

// Reads and parses the document into a print view of `app`, then lays it
// out, cuts it into pages and prints it (as `vorlix-dev print` does). The
// page count, or -1 when printing failed.
inline int32_t print_through_print_view(mswin::application* app, const char16_t* job) {
  std::ifstream in(fifty_pages(), std::ios::binary);
  const std::string markup((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  tool::handle<gool::print_target> target = app->printer_dialog(nullptr, tool::wchars());
  tool::handle<html::test_view> parent = html::test_view::create();
  tool::handle<html::print_view> v(dynamic_cast<html::print_view*>(app->create_print_view().ptr()));
  if (!target || !v) return -1;
  v->set_parent_view(parent.ptr());
  tool::handle<html::document> doc = html::document::create(tool::wchars::from_cstr(u"file:///bench-fifty.htm"));
  doc->attach_view(v.ptr());
  v->root = doc;
  {
    html::sheet_host host(doc.ptr());
    html::istream stream(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                         tool::string("bench-fifty.htm"));
    html::parse_result parsed;
    html::parse_html_into(parsed, stream, doc.ptr(), nullptr, nullptr, v.ptr(), &host);
  }
  int32_t pages = 0;
  const bool ok = html::print_document(v.ptr(), target.ptr(), tool::wchars::from_cstr(job), &pages);
  doc->unload(v.ptr());
  return ok ? pages : -1;
}

}  // namespace bench
