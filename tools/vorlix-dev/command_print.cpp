// vorlix-dev print: a page laid out in a print view of a graphics back-end,
// split into pages and printed to the PDF printer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d2d/application.h"
#include "gdi/application.h"
#include "gool/print_target.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/view/print_view.h"
#include "html/view/test_view.h"
#include "platform/gdiplus/winspool.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

VORLIX_DEV_COMMAND(print, "print PAGE.htm OUT.pdf [--gfx=gdi]: a page printed through a print view of the 2-D back-end (or the "
                          "alternative one) to the PDF printer") {
  std::vector<const char*> plain;
  bool gdi = false;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--gfx=gdi")) gdi = true;
    else if (std::strcmp(argv[i], "--gfx=d2d") != 0) plain.push_back(argv[i]);
  }
  if (plain.size() != 2) {
    std::fprintf(stderr, "usage: vorlix-dev print PAGE.htm OUT.pdf [--gfx=gdi]\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(plain[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", plain[0]);
    return 1;
  }
  if (gdi) gdi::application::install(true);
  else d2d::application::install();
  mswin::application* app = mswin::app();
  if (!app) {
    std::fprintf(stderr, "print: the graphics back-end cannot start\n");
    return 1;
  }
  const std::string name = vorlix_dev::print_output(plain[1]);

  tool::handle<gool::print_target> target = app->printer_dialog(nullptr, tool::wchars());
  if (!target) {
    std::fprintf(stderr, "print: no printer\n");
    return 1;
  }
  tool::handle<html::test_view> parent = html::test_view::create();
  tool::handle<html::print_view> view(dynamic_cast<html::print_view*>(app->create_print_view().ptr()));
  if (!view) return 1;
  view->set_parent_view(parent.ptr());
  const std::string page_url = vorlix_dev::file_url(plain[0]);
  tool::ustring url = tool::from_utf8(tool::chars(page_url.c_str(), int32_t(page_url.size())));
  tool::handle<html::document> doc = html::document::create(url.chars());
  doc->attach_view(view.ptr());
  view->root = doc;
  {
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(bytes.data(), int32_t(bytes.size())), tool::string(plain[0]));
    html::parse_result result;
    html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
  }
  int32_t pages = 0;
  const tool::ustring doc_name = tool::from_utf8(tool::chars(name.c_str(), int32_t(name.size())));
  const bool ok = html::print_document(view.ptr(), target.ptr(), doc_name.chars(), &pages);
  doc->unload(view.ptr());
  std::printf("%s: %d page(s) on %s\n", last_printed_file().c_str(), int(pages),
              std::string(tool::to_utf8(target->printer_name.c_str(), target->printer_name.length()).c_str()).c_str());
  return ok ? 0 : 1;
}
