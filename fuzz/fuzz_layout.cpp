// Fuzz target of block layout: the bytes are markup with STYLE elements. The
// page is parsed in a headless view with its sheets applied and laid out at
// widths 0, 1, 320, 1024 and 100000; every box is then dumped and a few
// points hit-tested.
#include <cstddef>
#include <cstdint>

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;  // larger pages are only slower
  fuzz_fixture::viewed_page page(data, size);
  tool::handle<html::test_view>& view = page.view;
  tool::handle<html::document>& doc = page.doc;
  for (int32_t width : {0, 1, 320, 1024, 100000}) {
    doc->layout_to_size(view.ptr(), width, 768);
    (void)html::dump_layout(view.ptr(), doc.ptr());
    // Hit tests walk what layout placed (tables answer through their grids).
    for (int32_t y : {0, 7, 40, 300}) (void)doc->element_at(view.ptr(), gool::point(width / 2, y), 0);
  }
  doc->unload(view.ptr());
  return 0;
}
