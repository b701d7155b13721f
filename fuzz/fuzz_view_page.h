#pragma once
// A page for the layout and text fuzz targets: the input parsed into a
// document shown in a headless test view, with the layout engine installed
// and diagnostics silenced (every input would repeat them), set up once per
// process. Row groups hold fewer grid positions than in a host: spans are
// cut as they would be at the full limit, and a table of hundreds of
// columns stays cheap to lay out again and again (the replay keeps a
// larger grid).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_limits.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/layout/table_layout.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace fuzz_fixture {

inline constexpr int64_t table_positions = int64_t(bound(1 << 8, 1 << 12));

class viewed_page {
 public:
  viewed_page(const uint8_t* data, size_t size)
      : view((prepare(), html::test_view::create())),
        doc(html::document::create(tool::wchars(u"fuzz.htm", 8))),
        host(doc.ptr()) {
    doc->attach_view(view.ptr());
    view->root = doc;
    html::istream in(tool::bytes(data, int32_t(size)), tool::string("fuzz.htm"));
    html::parse_result r;
    html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
  }

  tool::handle<html::test_view> view;
  tool::handle<html::document> doc;
  html::sheet_host host;

 private:
  static void prepare() {
    static const bool ready = [] {
      tool::set_debug_output({});
      html::init_engine();
      html::set_table_position_limit(table_positions);
      return true;
    }();
    (void)ready;
  }
};

}  // namespace fuzz_fixture
