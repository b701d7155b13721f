// Fuzz target of block layout: the bytes are markup with STYLE elements. The
// page is parsed in a headless view with its sheets applied and laid out at
// widths 0, 320 and 100000, a few points hit-tested at each; the boxes of
// the middle width are dumped (a dump walks up from every box: once is
// enough to read every record).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_limits.h"
#include "fuzz/fuzz_view_page.h"
#include "html/css/document_sheets.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/layout.h"
#include "html/layout/layout_dump.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace {

// Larger pages only repeat the same paths slower.
constexpr size_t max_input = fuzz_fixture::bound(1024, 8192);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  fuzz_fixture::viewed_page page(data, size);
  tool::handle<html::test_view>& view = page.view;
  tool::handle<html::document>& doc = page.doc;
  for (int32_t width : {0, 320, 100000}) {
    doc->layout_to_size(view.ptr(), width, 768);
    if (width == 320) (void)html::dump_layout(view.ptr(), doc.ptr());
    // Hit tests walk what layout placed (tables answer through their grids).
    for (int32_t y : {0, 7, 40, 300}) (void)doc->element_at(view.ptr(), gool::point(width / 2, y), 0);
  }
  doc->unload(view.ptr());
  return 0;
}
