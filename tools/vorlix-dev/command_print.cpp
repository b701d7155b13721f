// vorlix-dev print / pages: a page laid out in a print view of a graphics
// back-end, split into pages and printed to the PDF printer, or its pages
// listed as printing makes them.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d2d/application.h"
#include "gdi/application.h"
#include "gool/print_target.h"
#include "html/dom/document.h"
#include "html/dom/layout_engine.h"
#include "html/view/print_view.h"
#include "html/view/test_view.h"
#include "platform/gdiplus/winspool.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

// The arguments other than the back-end's choice (--gfx=gdi or d2d).
std::vector<const char*> plain_arguments(int argc, char** argv, bool& gdi) {
  std::vector<const char*> plain;
  gdi = false;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--gfx=gdi")) gdi = true;
    else if (std::strcmp(argv[i], "--gfx=d2d") != 0) plain.push_back(argv[i]);
  }
  return plain;
}

// A page loaded into a print view of the chosen back-end, with the fonts
// printing uses; unloaded when it goes.
struct printed_page {
  mswin::application* app = nullptr;
  tool::handle<html::test_view> parent;
  tool::handle<html::print_view> view;
  tool::handle<html::document> doc;

  bool load(const char* command, const char* path, bool gdi) {
    std::vector<uint8_t> bytes;
    if (!vorlix_dev::read_file(path, bytes)) {
      std::fprintf(stderr, "cannot read %s\n", path);
      return false;
    }
    if (gdi) gdi::application::install(true);
    else d2d::application::install();
    app = mswin::app();
    if (!app) {
      std::fprintf(stderr, "%s: the graphics back-end cannot start\n", command);
      return false;
    }
    parent = html::test_view::create();
    view = tool::handle<html::print_view>(dynamic_cast<html::print_view*>(app->create_print_view().ptr()));
    if (!view) return false;
    view->set_parent_view(parent.ptr());
    doc = vorlix_dev::load_page(path, bytes, view.ptr());
    return true;
  }
  ~printed_page() {
    if (doc) doc->unload(view.ptr());
  }
};

}  // namespace

VORLIX_DEV_COMMAND(print, "print PAGE.htm OUT.pdf [--gfx=gdi]: a page printed through a print view of the 2-D back-end (or the "
                          "alternative one) to the PDF printer") {
  bool gdi = false;
  const std::vector<const char*> plain = plain_arguments(argc, argv, gdi);
  if (plain.size() != 2) {
    std::fprintf(stderr, "usage: vorlix-dev print PAGE.htm OUT.pdf [--gfx=gdi]\n");
    return 2;
  }
  printed_page page;
  if (!page.load("print", plain[0], gdi)) return 1;
  const std::string name = vorlix_dev::print_output(plain[1]);
  tool::handle<gool::print_target> target = page.app->printer_dialog(nullptr, tool::wchars());
  if (!target) {
    std::fprintf(stderr, "print: no printer\n");
    return 1;
  }
  int32_t pages = 0;
  const tool::ustring doc_name = tool::from_utf8(tool::chars(name.c_str(), int32_t(name.size())));
  const bool ok = html::print_document(page.view.ptr(), target.ptr(), doc_name.chars(), &pages);
  std::printf("%s: %d page(s) on %s\n", last_printed_file().c_str(), int(pages),
              std::string(tool::to_utf8(target->printer_name.c_str(), target->printer_name.length()).c_str()).c_str());
  return ok ? 0 : 1;
}

VORLIX_DEV_COMMAND(pages, "pages PAGE WIDTH PAGE-HEIGHT [--gfx=gdi]: lay a page out as printing does (a print view of the "
                          "2-D back-end, or the alternative one, with its fonts), split it into pages and list their ranges") {
  bool gdi = false;
  const std::vector<const char*> plain = plain_arguments(argc, argv, gdi);
  int32_t width = 0, page_height = 0;
  if (plain.size() != 3 || !vorlix_dev::read_int(plain[1], 1, 100000000, width) ||
      !vorlix_dev::read_int(plain[2], 1, 100000000, page_height)) {
    std::fprintf(stderr, "usage: vorlix-dev pages PAGE WIDTH PAGE-HEIGHT [--gfx=gdi]\n");
    return 2;
  }
  // The print view and fonts printing uses, so that the count listed is
  // the count printed.
  printed_page page;
  if (!page.load("pages", plain[0], gdi)) return 1;
  tool::array<html::page_range> pages;
  const int32_t n = html::paginate_for_print(page.view.ptr(), width, page_height, pages);
  std::printf("%d page(s)\n", int(n));
  for (int32_t i = 0; i < pages.length(); ++i)
    std::printf("page %d: %d - %d\n", int(i + 1), int(pages[i].top), int(pages[i].bottom));
  return 0;
}
