// Fuzz target of element style resolution: the bytes are markup with STYLE
// elements and style attributes. The page is parsed in a headless view with
// its sheets applied, every element resolved, then states and classes are
// flipped and every element resolved again. The document's pool must never
// hold two equal records.
#include <cstddef>
#include <cstdint>

#include "html/view/init_engine.h"
#include "html/css/document_sheets.h"
#include "html/css/element_style.h"
#include "html/css/sheet_host.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/view/test_view.h"
#include "tool/format.h"

namespace {

void resolve_all(html::document* doc, html::view* v, const tool::array<tool::handle<html::element>>& elements) {
  for (const auto& e : elements) html::resolve_style(*e, v, doc, true, false);
}

void check_pool(html::style_bag* bag) {
  for (int32_t i = 0; i < bag->styles.size(); ++i)
    if (bag->styles.find_index(*bag->styles.at(i)) != i) __builtin_trap();  // an equal record twice
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::init_engine();
  if (size > 16384) return 0;
  tool::set_debug_output({});
  tool::handle<html::test_view> view = html::test_view::create();
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"fuzz.htm", 8));
  doc->attach_view(view.ptr());
  html::sheet_host host(doc.ptr());
  html::istream in(tool::bytes(data, int32_t(size)), tool::string("fuzz.htm"));
  html::parse_result r;
  html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);

  tool::array<tool::handle<html::element>> elements;
  tool::array<html::element*> stack;
  stack.push(doc.ptr());
  while (!stack.is_empty()) {
    html::element* x = stack.pop();
    elements.push(tool::handle<html::element>(x));
    for (const auto& c : x->children)
      if (c->is_element()) stack.push(static_cast<html::element*>(c.ptr()));
  }
  resolve_all(doc.ptr(), view.ptr(), elements);
  html::style_bag* bag = html::document_style_bag(doc.ptr());
  check_pool(bag);

  // Flip states and classes by the input's bytes, then resolve again.
  for (int32_t i = 0; i < elements.length(); ++i) {
    html::element* e = elements[i].ptr();
    const uint8_t b = size ? data[size_t(i) % size] : 0;
    if (b & 1) e->state.low ^= 0x2;  // hover
    if (b & 2) e->set_attribute(html::ATTR_CLASS, tool::wchars(u"flip"), nullptr);
    e->drop_style();
  }
  resolve_all(doc.ptr(), view.ptr(), elements);
  check_pool(bag);
  doc->detach_subtree_from_view(view.ptr(), true);
  return 0;
}
