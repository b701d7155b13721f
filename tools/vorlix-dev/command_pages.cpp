// vorlix-dev caret: lay a page out in a headless view, then ask for the
// caret position under a point (pages, listed as printing makes them, are
// in command_print.cpp).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/css/document_sheets.h"
#include "html/dom/document.h"
#include "html/dom/layout_engine.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

// A page laid out at a view size; unloaded when it goes.
struct laid_out_page {
  // The view is declared before the document, so the document's handle is released first; the
  // destructor's unload runs ahead of both and still has a live view.
  tool::handle<html::test_view> view;
  tool::handle<html::document> doc;

  // Returns false before the view or the document is made, so doc stays null and the destructor
  // has nothing to unload.
  bool load(const char* path, int32_t width, int32_t height) {
    std::vector<uint8_t> bytes;
    if (!vorlix_dev::read_file(path, bytes)) {
      std::fprintf(stderr, "cannot read %s\n", path);
      return false;
    }
    view = html::test_view::create();
    doc = vorlix_dev::load_page(path, bytes, view.ptr());
    doc->layout_to_size(view.ptr(), width, height);
    return true;
  }
  ~laid_out_page() {
    if (doc) doc->unload(view.ptr());
  }
};

std::string describe(const html::bookmark& bm) {
  // The bookmark must be valid: its target is used without a check, and the caller tests valid()
  // first.
  html::node* n = bm.target.ptr();
  std::string out;
  if (n->is_element()) {
    tool::ustring name = static_cast<html::element*>(n)->short_debug_name();
    out = "element " + std::string(tool::to_utf8(name.c_str(), name.length()).c_str());
  } else {
    html::element* parent = n->parent_element();
    tool::ustring name = parent ? parent->short_debug_name() : tool::ustring(u"?");
    tool::wchars text = n->text_chars();
    // At most 20 UTF-16 units are shown, with dots only when text was cut: 25 units print as the
    // first 20 and "...", while exactly 20 print without dots.
    const int32_t shown = text.size() > 20 ? 20 : text.size();
    out = "text in " + std::string(tool::to_utf8(name.c_str(), name.length()).c_str()) + " \"" +
          std::string(tool::to_utf8(text.start, shown).c_str()) + (shown < text.size() ? "...\"" : "\"");
  }
  // The longest tail, with an 11-character number and " after", takes 27 characters and fits.
  char tail[64];
  std::snprintf(tail, sizeof tail, " position %d%s", int(bm.effective_pos()), bm.after ? " after" : "");
  return out + tail;
}

}  // namespace

VORLIX_DEV_COMMAND(caret, "caret PAGE WIDTH X Y: the element and the caret position under a point and its caret rectangle") {
  int32_t width = 0, x = 0, y = 0;
  // The point may be negative, that is, outside the page, while the width may not.
  if (argc < 4 || !vorlix_dev::read_int(argv[1], 0, 100000000, width) ||
      !vorlix_dev::read_int(argv[2], -100000000, 100000000, x) ||
      !vorlix_dev::read_int(argv[3], -100000000, 100000000, y)) {
    std::fprintf(stderr, "usage: vorlix-dev caret PAGE WIDTH X Y\n");
    return 2;
  }
  laid_out_page page;
  if (!page.load(argv[0], width, 600)) return 1;
  // The element and the caret position are looked up separately, so a point over no element still
  // goes on to the caret.
  if (html::element* under = page.doc->element_at(page.view.ptr(), gool::point(x, y), 0)) {
    tool::ustring name = under->short_debug_name();
    std::printf("element: %s\n", tool::to_utf8(name.c_str(), name.length()).c_str());
  } else {
    std::printf("element: none\n");
  }
  html::bookmark bm = page.doc->bookmark_at(page.view.ptr(), gool::point(x, y));
  if (!bm.valid()) {
    std::printf("no position at %d,%d\n", int(x), int(y));
    // Finding no position is a valid answer, so the exit code is 0.
    return 0;
  }
  std::printf("position: %s\n", describe(bm).c_str());
  const gool::rect r = bm.caret_rect_in_view(page.view.ptr());
  // Both sides must be empty for "none": a caret of 0x16 is still printed with its rectangle, one
  // of 0x0 is not.
  if (r.width() <= 0 && r.height() <= 0)
    std::printf("caret: none\n");
  else
    std::printf("caret: %d,%d %dx%d\n", int(r.left), int(r.top), int(r.width()), int(r.height()));
  return 0;
}
