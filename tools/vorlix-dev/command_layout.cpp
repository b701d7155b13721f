// vorlix-dev layout: parse a page in a headless view, apply its sheets, lay
// it out at a view size and print the box tree.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/css/document_sheets.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/block_layout.h"
#include "html/css/sheet_host.h"
#include "html/layout/layout_dump.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

// Lists the lines of every text block under `el`: top, baseline and height
// in the block's own coordinates, then the line's text.
void print_text_lines(html::element* el) {
  if (auto* d = dynamic_cast<html::text_block_data*>(el->layout_record())) {
    tool::string id = tool::to_utf8(el->get_id().c_str(), el->get_id().length());
    std::printf("text block%s%s: %d lines\n", id.length() ? " #" : "", id.c_str(), int(d->lines.length()));
    for (int32_t i = 0; i < d->lines.length(); ++i) {
      const auto& line = d->lines[i];
      const int32_t end = std::min(line.end, d->text.length());
      const int32_t start = std::clamp(line.start, 0, end);
      tool::string text = tool::to_utf8(d->text.begin() + start, end - start);
      std::printf("  line %d: top %d baseline %d height %d \"%s\"\n", int(i), int(line.top), int(line.baseline),
                  int(line.height), text.c_str());
    }
  }
  for (const auto& child : el->children)
    if (child->is_element()) print_text_lines(static_cast<html::element*>(child.ptr()));
}

// Prints the boxes laid out inside the lines of text blocks (inline-blocks
// and the like), which the box tree does not reach: each with its own
// subtree, in the box tree's format.
void print_inline_boxes(html::view* view, html::element* el, bool in_text) {
  for (const auto& child : el->children) {
    if (!child->is_element()) continue;
    auto* c = static_cast<html::element*>(child.ptr());
    if (in_text && c->layout_record() != html::layout_data::empty_instance()) {
      std::fputs(html::dump_layout(view, c).c_str(), stdout);
      continue;
    }
    print_inline_boxes(view, c, in_text || dynamic_cast<html::text_block_data*>(c->layout_record()) != nullptr);
  }
}

VORLIX_DEV_COMMAND(layout, "layout PAGE WIDTH [HEIGHT]: lay a page out at a view size and print its boxes") {
  int32_t width = 0, height = 600;
  if (argc < 2 || !vorlix_dev::read_int(argv[1], 0, 100000000, width) ||
      (argc > 2 && !vorlix_dev::read_int(argv[2], 0, 100000000, height))) {
    std::fprintf(stderr, "usage: vorlix-dev layout PAGE WIDTH [HEIGHT]\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(argv[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", argv[0]);
    return 1;
  }

  tool::handle<html::test_view> view = html::test_view::create();
  const std::string page_url = vorlix_dev::file_url(argv[0]);
  tool::ustring url = tool::from_utf8(tool::chars(page_url.c_str(), int32_t(page_url.size())));
  tool::handle<html::document> doc = html::document::create(url.chars());
  doc->attach_view(view.ptr());
  view->root = doc;
  html::sheet_host host(doc.ptr());
  html::istream in(tool::bytes(bytes.data(), int32_t(bytes.size())), tool::string(argv[0]));
  html::parse_result result;
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
  doc->layout_to_size(view.ptr(), width, height);
  std::fputs(html::dump_layout(view.ptr(), doc.ptr()).c_str(), stdout);
  std::fputs("inline boxes:\n", stdout);
  print_inline_boxes(view.ptr(), doc.ptr(), false);
  print_text_lines(doc.ptr());
  doc->unload(view.ptr());
  return 0;
}
