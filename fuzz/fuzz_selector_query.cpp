// Fuzz target of selector queries: the bytes (UTF-8) are a query, run from
// every element of a small page (leading '<' moves the query root up) as
// first match, all matches, and each form of closest. Every answer must be
// an element of the page.
#include <cstddef>
#include <cstdint>
#include <string>

#include "html/css/cascade_hook.h"
#include "fuzz/fuzz_page_fixture.h"
#include "html/css/selector_query.h"
#include "tool/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::install_cascade_hooks();
  if (size > 1024) return 0;
  static fuzz_fixture::page page;
  if (!page.doc) {
    fuzz_fixture::parse_page(
        "<div #a .x lang=en-US><ul><li>1<li .y>2<li data-x=v>3</ul>"
        "<p (nm) |t>t<b>b<i>i</i></b></p><table><tr><td>c</table><a href=x>l</a></div><section .x>s</section>",
        page);
  }
  static const tool::array<tool::handle<html::element>>& elements = page.elements;
  auto known = [](html::element* e) {
    if (!e) return;
    for (const auto& k : elements)
      if (k.ptr() == e) return;
    __builtin_trap();  // an answer outside the page
  };
  const tool::ustring text = tool::from_utf8(data, int32_t(size));
  const tool::wchars query = text.chars();
  // A second query: the text after the first ';', for find_with_closest.
  const int32_t cut = query.index_of(u';');
  const tool::wchars first = cut < 0 ? query : tool::wchars(query.start, cut);
  const tool::wchars second = cut < 0 ? query : tool::wchars(query.start + cut + 1, query.size() - cut - 1);
  for (const auto& e : elements) {
    known(html::find_first_element(nullptr, e.ptr(), false, true, query));
    tool::array<tool::handle<html::element>> all;
    html::find_all_elements(nullptr, all, e.ptr(), query);
    for (const auto& m : all) known(m.ptr());
    known(html::closest(e.ptr(), query, 0));
    known(html::closest(e.ptr(), query, 2));
    known(html::closest_matching(elements[1].ptr(), e.ptr(), query, 0));
    known(html::closest_matching_inclusive(elements[1].ptr(), e.ptr(), query));
    known(html::closest_through_owners(nullptr, nullptr, e.ptr(), 0, query));
    known(html::find_with_closest(e.ptr(), nullptr, first, second));
  }
  return 0;
}
