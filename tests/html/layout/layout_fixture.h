#pragma once
// Lays a page (markup with its STYLE sheets) out in a headless view and
// reads boxes back by element id.

#include <string>

#include "html/css/document_sheets.h"
#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/dom/selection_ctx.h"
#include "html/layout/block_layout.h"
#include "html/layout/floats_ctx.h"
#include "html/view/init_engine.h"
#include "html/layout/layout_dump.h"
#include "html/view/test_view.h"

namespace layout_test {

struct box {
  int32_t x = -1, y = -1, width = -1, height = -1;
  bool operator==(const box&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const box& b) {
  return os << "(" << b.x << "," << b.y << " " << b.width << "x" << b.height << ")";
}

struct page {
  tool::handle<html::test_view> view;
  tool::handle<html::document> doc;

  // `own_view`: the view to lay the page out in (a test view of its kind);
  // null makes a plain one.
  page(const std::string& markup, int32_t width, int32_t height = 600, tool::handle<html::test_view> own_view = nullptr) {
    html::init_engine();
    view = own_view ? own_view : html::test_view::create();
    doc = html::document::create(tool::wchars(u"test.htm", 8));
    doc->attach_view(view.ptr());
    view->root = doc;
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("test.htm"));
    html::parse_result result;
    html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
    doc->layout_to_size(view.ptr(), width, height);
  }
  ~page() {
    doc->unload(view.ptr());
  }

  html::element* find(const char* id) {
    std::u16string wide(id, id + std::char_traits<char>::length(id));
    return doc->get_element_by_id(tool::wchars(wide.data(), int32_t(wide.size())));
  }
  // The content box in document coordinates.
  box content(const char* id) {
    html::element* el = find(id);
    if (!el) return box();
    box b;
    html::position_in(el, nullptr, b.x, b.y);
    b.width = el->layout_record()->content_width;
    b.height = el->layout_record()->content_height;
    return b;
  }
  std::string dump(html::dump_detail detail = html::dump_detail::boxes) {
    return html::dump_layout(view.ptr(), doc.ptr(), detail);
  }
};

// A selection context without an editor: selecting sets the caret, and
// the anchor first when the range is not empty.
struct range_selection : html::selection_ctx {
  bool select_range(html::view* v, const html::bookmark& caret_pos, const html::bookmark& anchor_pos) override {
    if (anchor_pos.valid() && !anchor_pos.equals_exact(caret_pos)) {
      set_caret(v, anchor_pos, false);
      return set_caret(v, caret_pos, true);
    }
    return set_caret(v, caret_pos, false);
  }
  html::element* root_element() override { return nullptr; }
};

}  // namespace layout_test
