/*
 * Turns a line count into a printed file and then checks that file against the same count. The two
 * halves meet in one small record: printing fills in the success flag, page count and file name,
 * and checking reads the last two. A caller should look at the flag first, since a record from a
 * failed print holds zero pages and perhaps no name.
 */
#pragma once
// Printing a document of numbered lines through a back-end's print view to
// the PDF printer, and reading the printed file back with poppler's tools
// (when the build found them): the page count, and every line on exactly
// one page, in order.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gool/print_target.h"
#include "html/view/print_view.h"
#include "mswin/application.h"
#include "platform/gdiplus/winspool.h"
#include "tests/html/layout/layout_fixture.h"
#include "tool/utf8.h"

namespace print_test {

// Collects what the command writes to its standard output; a command that cannot be started gives
// an empty string, which then fails the caller's comparison.
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

struct printed {
  bool ok = false;
  int32_t pages = 0;
  std::string file;
};

// "Line 1" ... "Line n", one paragraph each, as document `name`.
inline printed print_lines(mswin::application* app, int lines, const std::string& name) {
  printed result;
  if (!app) return result;
  set_print_output_folder(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ".");
  tool::handle<gool::print_target> target = app->printer_dialog(nullptr, tool::wchars());
  if (!target) return result;
  std::string markup = "<html><body style='font-family:\"DejaVu Sans\"; font-size:20px'>";
  for (int i = 1; i <= lines; ++i) markup += "<p>Line " + std::to_string(i) + "</p>";
  markup += "</body></html>";
  // Declared before the print view and so destroyed after it; the view is given a pointer to this
  // page's view as its parent.
  layout_test::page parent("<p>parent</p>", 100);
  tool::handle<html::print_view> v(dynamic_cast<html::print_view*>(app->create_print_view().ptr()));
  if (!v) return result;
  v->set_parent_view(parent.view.ptr());
  tool::handle<html::document> doc = html::document::create(tool::wchars::from_cstr(u"file:///print.htm"));
  // The document is attached to the view and made its root before parsing, because the parser is
  // handed both.
  doc->attach_view(v.ptr());
  v->root = doc;
  {
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("print.htm"));
    html::parse_result parsed;
    html::parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, v.ptr(), &host);
  }
  const tool::ustring doc_name = tool::from_utf8(tool::chars(name.c_str(), int32_t(name.size())));
  result.ok = html::print_document(v.ptr(), target.ptr(), doc_name.chars(), &result.pages);
  result.file = last_printed_file();
  // Unloading waits until printing is over, as the pages are drawn from this document.
  doc->unload(v.ptr());
  return result;
}

inline void expect_lines_in_order(const printed& p, int lines) {
  // A failed ASSERT leaves only this function; the calling test carries on.
  ASSERT_TRUE(std::ifstream(p.file).good()) << p.file;
#if defined(VORLIX_PDFINFO)
  const std::string info = run(std::string(VORLIX_PDFINFO) + " '" + p.file + "'");
  EXPECT_NE(info.find("Pages:           " + std::to_string(p.pages)), std::string::npos) << info;
  // Both back-ends print on the paper's size: the printer's A4.
  EXPECT_NE(info.find("Page size:       595.32 x 841.92 pts (A4)"), std::string::npos) << info;
  // The number the next line found must have. It runs on across pages, so a line that is missing,
  // repeated or out of order breaks the match.
  int next = 1;
  for (int page = 1; page <= p.pages; ++page) {
    // The same number as first and last page extracts a single page, and the final dash sends the
    // text to standard output.
    const std::string text = run(std::string(VORLIX_PDFTOTEXT) + " -f " + std::to_string(page) + " -l " +
                                 std::to_string(page) + " '" + p.file + "' -");
    size_t at = 0;
    while ((at = text.find("Line ", at)) != std::string::npos) {
      // The offset 5 skips "Line " to reach the digits, and atoi stops at the first character
      // after them.
      EXPECT_EQ(std::atoi(text.c_str() + at + 5), next) << "page " << page;
      ++next;
      at += 5;
    }
  }
  // With 90 lines the last match moves the counter to 91; a smaller value means that lines at the
  // end were lost.
  EXPECT_EQ(next, lines + 1);
#else
  (void)lines;
#endif
}

}  // namespace print_test
