// Fuzz target of text flows: the bytes are markup with STYLE elements. The
// page is parsed and styled in a headless view; every element holding text
// gets a text flow (fixed-metric analysis), which is laid out in lines at
// several widths, measured, hit-tested over a grid of points, stepped
// through caret position by position, moved by every caret command and
// converted to bookmarks and back.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_view_page.h"
#include "html/css/document_sheets.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/dom/layout_engine.h"
#include "html/dom/node.h"
#include "html/layout/layout.h"
#include "html/layout/text_flow.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace {

// Larger pages and longer walks only repeat the same paths slower.
constexpr size_t max_input = fuzz_fixture::bound(1024, 4096);
constexpr int32_t max_flows = int32_t(fuzz_fixture::bound(8, 32));
constexpr int32_t max_steps = int32_t(fuzz_fixture::bound(256, 1024));
constexpr int32_t max_moves = int32_t(fuzz_fixture::bound(16, 64));

void exercise(html::view* v, html::element* el) {
  tool::handle<html::tflow::text_flow> f = new html::tflow::text_flow();
  f->build(v, el, el->children.as_slice());
  int32_t min = 0, max = 0;
  f->intrinsic_widths(v, el, min, max);
  for (int32_t width : {0, 7, 100, 100000}) {
    const int32_t height = f->layout_lines(v, el, width);
    // 6 rows over the height, however tall the text: each input's work
    // stays bounded, so the fuzzer runs many inputs a second.
    const int32_t step = std::max<int32_t>(7, height / 6);
    for (int32_t y = -5; y <= height + 5; y += step) {
      for (int32_t x = -5; x <= 300; x += 61) {
        bool after = false;
        (void)f->char_at_point(float(x), y, after);
      }
    }
  }
  const int32_t n = f->text.length();
  html::tflow::caret_info c;
  for (int32_t i = 0; i <= n && i < max_steps; ++i) {
    (void)f->caret_metrics(v, f->cluster_of_char(i), c);
    html::bookmark bm = f->bookmark_of_char(i, (i & 1) != 0);
    (void)f->char_index_of(bm, true);
    (void)f->contains_bookmark(bm);
    int32_t line = 0;
    (void)f->line_of_char(i, line);
  }
  int32_t steps = 0;
  for (int32_t i = 0; f->next_char_index(i) && steps < 2 * max_steps; ++steps) {
  }
  for (int32_t i = n; f->prev_char_index(i) && steps < 4 * max_steps; ++steps) {
  }
  // Every caret command from a few starting positions, a bounded walk each.
  for (int32_t start : {0, n / 2, n}) {
    for (int32_t command : {0, 1, 2, 3, 8, 9, 10, 11}) {
      html::bookmark bm = f->bookmark_of_char(start, false);
      tool::ustring passed;
      for (int32_t i = 0; i < max_moves && f->move_caret(v, el, bm, command, &passed); ++i) {
        if (bm.target.ptr() == el) break;  // left the flow
      }
    }
  }
  tool::array<uint32_t> positions;
  for (int32_t line = 0; line < f->lines.length() && line < max_steps / 4; ++line) (void)f->line_positions(line, positions);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  fuzz_fixture::viewed_page page(data, size);
  tool::handle<html::test_view>& view = page.view;
  tool::handle<html::document>& doc = page.doc;
  doc->layout_to_size(view.ptr(), 640, 480);
  // Every element with a text child, walked with an explicit stack.
  tool::array<html::element*> stack;
  stack.push(doc.ptr());
  int32_t visited = 0;
  while (!stack.is_empty() && visited < max_flows) {
    html::element* el = stack.pop();
    bool has_text = false;
    for (const auto& child : el->children) {
      if (child->is_text()) has_text = true;
      if (child->is_element()) stack.push(static_cast<html::element*>(child.ptr()));
    }
    if (has_text) {
      ++visited;
      exercise(view.ptr(), el);
    }
  }
  // Pages of a few heights, the last smaller than any line.
  tool::array<html::page_range> pages;
  for (int32_t page_height : {480, 37, 3}) (void)doc->paginate(view.ptr(), page_height, pages);
  doc->unload(view.ptr());
  return 0;
}
