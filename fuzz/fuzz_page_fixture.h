#pragma once
// A small page shared by the selector fuzz targets: parsed once per process,
// with every element listed (document first, then depth first).
#include <cstdint>
#include <string_view>

#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "tool/format.h"

namespace fuzz_fixture {

struct page {
  tool::handle<html::document> doc;
  tool::array<tool::handle<html::element>> elements;
};

// Parses `markup` into a new document and lists its elements; diagnostics are
// silenced, since every input would repeat them.
inline void parse_page(std::string_view markup, page& out) {
  tool::set_debug_output({});
  out.doc = html::document::create(tool::wchars(u"fuzz.htm", 8));
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                   tool::string("fuzz.htm"));
  html::parse_result r;
  html::parse_html_into(r, in, out.doc.ptr(), nullptr, nullptr, nullptr, nullptr);
  tool::array<html::element*> stack;
  stack.push(out.doc.ptr());
  while (!stack.is_empty()) {
    html::element* x = stack.pop();
    out.elements.push(tool::handle<html::element>(x));
    for (const auto& c : x->children)
      if (c->is_element()) stack.push(static_cast<html::element*>(c.ptr()));
  }
}

}  // namespace fuzz_fixture
