#pragma once
// A page parsed into the document of a test view with every element's
// style resolved, for benchmarks that time the work after parsing and
// styling (as a peer's parse applies its sheets before its clock starts).

#include <string>
#include <vector>

#include "html/css/sheet_host.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/istream.h"
#include "html/view/init_engine.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace bench {

struct parsed_page {
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"bench.htm", 9));
  std::vector<html::element*> paragraphs;  // the <p> elements

  explicit parsed_page(const std::string& markup) {
    html::init_engine();
    tool::set_debug_output({});
    doc->attach_view(view.ptr());
    view->root = doc;
    html::sheet_host host(doc.ptr());
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("bench.htm"));
    html::parse_result r;
    html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);
    tool::array<html::element*> stack;
    stack.push(doc.ptr());
    while (!stack.is_empty()) {
      html::element* e = stack.pop();
      (void)e->used_style_of(view.ptr());
      if (e->tag_id() == html::TAG_P) paragraphs.push_back(e);
      for (const auto& c : e->children)
        if (c->is_element()) stack.push(static_cast<html::element*>(c.ptr()));
    }
  }
  ~parsed_page() { doc->unload(view.ptr()); }
  parsed_page(const parsed_page&) = delete;
  parsed_page& operator=(const parsed_page&) = delete;
};

}  // namespace bench
