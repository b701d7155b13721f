// vorlix-dev pager: a page shown in a pager on the headless view (the
// default page template, the default printer's page proportions), its page
// boxes listed and, on request, pictured; then printed through the pager
// to the PDF printer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "d2d/application.h"
#include "gool/bitmap.h"
#include "gool/graphics.h"
#include "html/behavior/frames/pager.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/view/test_view.h"
#include "platform/gdiplus/winspool.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"
#include "tools/vorlix-dev/gfx_demo_scene.h"

namespace {

// "2,5,7" as page numbers; false for anything else.
bool read_page_list(const char* text, tool::array<int32_t>& out) {
  std::string s(text);
  size_t at = 0;
  // The bound includes s.size(), so the empty item after a trailing comma is still handed to
  // read_int instead of being dropped: "2," gives the items "2" and "".
  while (at <= s.size()) {
    const size_t comma = s.find(',', at);
    const std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    int32_t n = 0;
    // Numbers read before a bad item stay in out, so the list is of use only when the result is
    // true. The range here is wide; it is not checked against the pages the document has.
    if (!vorlix_dev::read_int(item.c_str(), -1000000, 1000000, n)) return false;
    out.push(n);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out.length() > 0;
}

}  // namespace

VORLIX_DEV_COMMAND(pager, "pager PAGE OUT.pdf [--grid RxC] [--pages LIST] [--preview OUT.png]: paginate a page in a pager "
                          "on the headless view, picture the preview, print it (or the listed pages) to the PDF printer") {
  std::vector<const char*> plain;
  int32_t rows = 1, cols = 1;
  tool::array<int32_t> list;
  // Kept apart from the list because print gets a null pointer, not an empty list, when --pages
  // was not given.
  bool listed = false;
  const char* preview = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--grid") && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &rows, &cols) != 2 || rows < 1 || cols < 1 || rows > 20 || cols > 20) {
        std::fprintf(stderr, "pager: --grid wants RxC, each 1..20\n");
        return 2;
      }
    } else if (!std::strcmp(argv[i], "--preview") && i + 1 < argc) {
      preview = argv[++i];
    } else if (!std::strcmp(argv[i], "--pages") && i + 1 < argc) {
      if (!read_page_list(argv[++i], list)) {
        std::fprintf(stderr, "pager: --pages wants numbers separated by commas\n");
        return 2;
      }
      listed = true;
    } else {
      // Anything not taken as an option lands here, also an option without its value, and the
      // count of exactly two below then rejects it.
      plain.push_back(argv[i]);
    }
  }
  if (plain.size() != 2) {
    std::fprintf(stderr, "usage: vorlix-dev pager PAGE OUT.pdf [--grid RxC] [--pages LIST] [--preview OUT.png]\n");
    return 2;
  }
  // The back-end is installed before the first call of mswin::app(), whose null result is the sign
  // that it did not start.
  d2d::application::install();
  if (!mswin::app()) {
    std::fprintf(stderr, "pager: the graphics back-end cannot start\n");
    return 1;
  }
  const std::string name = vorlix_dev::print_output(plain[1]);

  // The pager fills an 800 x 600 view; the page it shows is its "src".
  const std::string src = vorlix_dev::file_url(plain[0]);
  const std::string markup = "<html><body style='margin:0'><frame type=pager rows=" + std::to_string(rows) +
                             " cols=" + std::to_string(cols) + " style='width:800px; height:600px' src='" + src +
                             "'></frame></body></html>";
  tool::handle<html::test_view> view = html::test_view::create();
  view->client_width = 800;
  view->client_height = 600;
  // 22 is the length of the address in characters: 10 for the scheme, 3 for "://" and 9 for the
  // name. It has to change with the text.
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"vorlix-dev://pager.htm", 22));
  doc->attach_view(view.ptr());
  view->root = doc;
  {
    // The sheet host and the stream are needed for parsing only and go at the end of this block;
    // the document stays with the view.
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("vorlix-dev://pager.htm"));
    html::parse_result parsed;
    html::parse_html_into(parsed, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
  }
  // The view paints into a bitmap of the back-end (page boxes show their
  // pages through it; the headless view itself draws no text).
  tool::handle<gool::bitmap> picture = mswin::app()->create_bitmap(800, 600);
  if (picture) view->surface = mswin::app()->create_graphics_for(picture.ptr(), gool::argb(255, 255, 255, 255));
  // Each round pumps the view, lays the document out and paints it, so that work left over by one
  // round's layout or painting can be taken up by the next.
  for (int i = 0; i < 3; ++i) {
    view->pump();
    (void)doc->layout_to_size(view.ptr(), 800, 600);
    view->render_document(nullptr, false);
  }
  html::element* el = doc->first_element_child() ? doc->first_element_child()->first_element_child() : nullptr;
  html::behavior::pager_ctl* pager = nullptr;
  // An element can carry several behaviors in a linked list; the walk stops at the first that is a
  // pager. A missing element gives an empty walk and so the "no pager" message.
  for (html::ctl* b = el ? el->behaviors.ptr() : nullptr; b && !pager; b = b->next.ptr())
    pager = dynamic_cast<html::behavior::pager_ctl*>(b);
  // Failure is the starting value; only the printing branch below changes it. The branches do not
  // return early, so the cleanup at the end runs for all of them.
  int rc = 1;
  if (!pager || !pager->target) {
    std::fprintf(stderr, "pager: no pager or no printer\n");
  } else {
    // The template settled with its first page's numbers and title, and
    // the grid laid over the pager.
    pager->prepare_page(1);
    pager->layout_grid(view.ptr());
    const gool::size page = pager->page_size();
    std::printf("printer: %s, page %dx%d px\n",
                tool::to_utf8(pager->target->printer_name.chars()).c_str(), int(page.width), int(page.height));
    std::printf("content box: %dx%d px\n", int(pager->paginated_size.width), int(pager->paginated_size.height));
    std::printf("pages: %d\n", int(pager->page_count()));
    for (int32_t i = 0; i < pager->pages.length(); ++i)
      std::printf("page %d: %d - %d\n", int(i + 1), int(pager->pages[i].top), int(pager->pages[i].bottom));
    for (int32_t k = 0; k < pager->page_boxes.length(); ++k) {
      html::element* box = pager->page_boxes[k].ptr();
      const gool::rect r = box->border_box(view.ptr(), html::element::space_parent);
      std::printf("box %d: %d,%d %dx%d\n", int(k + 1), int(r.left), int(r.top), int(r.width()), int(r.height()));
    }
    if (preview) {
      // Painted again because the page boxes were prepared and laid out after the last round. The
      // surface is then dropped before the bitmap is read for the PNG. A preview that cannot be
      // written is reported but neither stops the printing nor changes the exit code.
      view->render_document(nullptr, false);
      view->surface = nullptr;
      if (!picture || !vorlix_dev::write_png(*picture, preview)) std::fprintf(stderr, "pager: cannot write %s\n", preview);
    }
    pager->document_name = tool::from_utf8(tool::chars(name.c_str(), int32_t(name.size())));
    if (pager->print(listed ? &list : nullptr)) {
      std::printf("%s: printed\n", last_printed_file().c_str());
      rc = 0;
    } else {
      std::printf("no job printed\n");
      // With --pages, no job is an accepted outcome and gives 0; without it, the whole document
      // should have printed, so the code is 1.
      rc = listed ? 0 : 1;
    }
  }
  // The surface goes first, then the document is unloaded while its view still exists, and only
  // then does the view let go of its root.
  view->surface = nullptr;
  doc->unload(view.ptr());
  view->root = nullptr;
  return rc;
}
