// vorlix-dev layout: parse a page in a headless view, apply its sheets, lay
// it out at a view size and print the box tree.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "html/css/document_sheets.h"
#include "html/dom/document.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"
#include "html/layout/block_layout.h"
#include "html/layout/floats_ctx.h"
#include "html/layout/spring_list.h"
#include "html/layout/table_layout.h"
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

// The elements laid out under `root`, in layout-tree order: the children of
// block flows and the boxes set in the lines of text blocks (inline-blocks,
// floats and the like), those of anonymous text blocks of mixed content
// included. `in_lines` gets the boxes set in lines, which the box tree
// does not reach.
void collect_laid_out(html::element* root, std::vector<html::element*>& all, std::vector<html::element*>& in_lines) {
  constexpr size_t max_boxes = 1000000;  // a hostile page: the lists stay bounded
  std::vector<html::element*> stack{root};
  while (!stack.empty() && all.size() < max_boxes) {
    html::element* el = stack.back();
    stack.pop_back();
    all.push_back(el);
    const size_t first = stack.size();
    if (auto* t = dynamic_cast<html::text_block_data*>(el->layout_record())) {
      for (const auto& run : t->runs) {
        if (!run.is_inline_box(t->text.as_slice()) || !run.source || !run.source->is_element()) continue;
        auto* box = static_cast<html::element*>(run.source.ptr());
        if (box->layout_record() == html::layout_data::empty_instance()) continue;
        in_lines.push_back(box);
        stack.push_back(box);
      }
    } else if (auto* b = dynamic_cast<html::block_layout_data*>(el->layout_record())) {
      for (const auto& child : b->flow) stack.push_back(child.ptr());
    } else if (auto* g = dynamic_cast<html::table_body_data*>(el->layout_record())) {
      for (const auto& row : g->rows)
        if (row.el) stack.push_back(row.el.ptr());
    } else if (el->is_table_row()) {
      // A row's cells are laid out by its row group, in the row's space.
      for (html::element* cell = el->first_element_child(); cell; cell = cell->next_element_sibling())
        if (cell->layout_record() != html::layout_data::empty_instance()) stack.push_back(cell);
    }
    std::reverse(stack.begin() + std::ptrdiff_t(first), stack.end());
  }
}

// Prints the border box of a laid-out element with an id, in document
// coordinates: the layout box grown by the borders and paddings outside it
// (a border-box or padding-box size already holds the others).
void print_border_box(html::element* el) {
  const html::layout_data* d = el->layout_record();
  if (d == html::layout_data::empty_instance() || el->get_id().is_empty()) return;
  int32_t x = 0, y = 0;
  html::position_in(el, nullptr, x, y);
  const auto outer = [&](int32_t side) { return int32_t(d->border[side]) + int32_t(d->padding_outside[side]); };
  tool::string id = tool::to_utf8(el->get_id().c_str(), el->get_id().length());
  std::printf("#%s (%d,%d %dx%d)\n", id.c_str(), int(x - outer(html::side_left)), int(y - outer(html::side_top)),
              int(html::layout_value(d->content_width) + outer(html::side_left) + outer(html::side_right)),
              int(html::layout_value(d->content_height) + outer(html::side_top) + outer(html::side_bottom)));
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
  tool::handle<html::document> doc = vorlix_dev::load_page(argv[0], bytes, view.ptr());
  doc->layout_to_size(view.ptr(), width, height);
  // Lines detail: grid tracks and wrap lines print in the `|` form, which
  // layout-compare passes over.
  std::fputs(html::dump_layout(view.ptr(), doc.ptr(), html::dump_detail::lines).c_str(), stdout);
  std::vector<html::element*> all, in_lines;
  collect_laid_out(doc.ptr(), all, in_lines);
  std::fputs("inline boxes:\n", stdout);
  for (html::element* box : in_lines) std::fputs(html::dump_layout(view.ptr(), box).c_str(), stdout);
  std::fputs("border boxes:\n", stdout);
  for (html::element* el : all) print_border_box(el);
  print_text_lines(doc.ptr());
  doc->unload(view.ptr());
  return 0;
}
