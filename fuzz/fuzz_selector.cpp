// Fuzz target of the selector parser: the bytes (UTF-8) are parsed as a
// selector list; every selector is counted and matched against each
// element of a small tree.
#include <cstdint>
#include <string>

#include "html/css/css_scanner.h"
#include "html/css/style_def.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace {

void collect(html::element* e, tool::array<tool::handle<html::element>>& out) {
  tool::array<html::element*> stack;
  stack.push(e);
  while (!stack.is_empty()) {
    html::element* x = stack.pop();
    out.push(tool::handle<html::element>(x));
    for (const auto& c : x->children)
      if (c->is_element()) stack.push(static_cast<html::element*>(c.ptr()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static tool::handle<html::document> doc;
  static tool::array<tool::handle<html::element>> elements;
  if (!doc) {
    tool::set_debug_output({});
    doc = html::document::create(tool::wchars(u"fuzz.htm", 8));
    std::string markup =
        "<div #a .x lang=en-US theme=dark-blue><ul><li>1<li .y>2<li data-x=v>3</ul>"
        "<p (nm) |t>t<b>b</b></p><table><tr><td>c</table><a href=x>l</a></div>";
    html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                     tool::string("fuzz.htm"));
    html::parse_result r;
    html::parse_html_into(r, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);
    collect(doc.ptr(), elements);
  }
  tool::ustring text = tool::from_utf8(data, int32_t(size));
  html::css_scanner scanner(text.c_str(), text.length(), tool::string("fuzz.css"), 1);
  tool::array<tool::handle<html::style_def>> list;
  html::style_def::parse_selector_list(scanner, list);
  for (const auto& sel : list) {
    volatile int32_t sink = sel->count_specificity().classes;
    (void)sink;
    for (const auto& e : elements) {
      sel->match(e.ptr(), nullptr, false);
      sel->match(e.ptr(), doc.ptr(), true);
    }
  }
  return 0;
}
