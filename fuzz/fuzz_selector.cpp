// Fuzz target of the selector parser: the bytes (UTF-8) are parsed as a
// selector list; every selector is counted and matched against each
// element of a small tree.
#include <cstdint>
#include <string>

#include "html/css/cascade_hook.h"
#include "fuzz/fuzz_page_fixture.h"
#include "html/css/css_scanner.h"
#include "html/css/style_def.h"
#include "tool/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::install_cascade_hooks();
  if (size > 4096) return 0;
  static fuzz_fixture::page page;
  if (!page.doc) {
    fuzz_fixture::parse_page(
        "<div #a .x lang=en-US theme=dark-blue><ul><li>1<li .y>2<li data-x=v>3</ul>"
        "<p (nm) |t>t<b>b</b></p><table><tr><td>c</table><a href=x>l</a></div>",
        page);
  }
  static const tool::array<tool::handle<html::element>>& elements = page.elements;
  tool::ustring text = tool::from_utf8(data, int32_t(size));
  html::css_scanner scanner(text.c_str(), text.length(), tool::string("fuzz.css"), 1);
  tool::array<tool::handle<html::style_def>> list;
  html::style_def::parse_selector_list(scanner, list);
  for (const auto& sel : list) {
    volatile int32_t sink = sel->count_specificity().classes;
    (void)sink;
    for (const auto& e : elements) {
      sel->match(e.ptr(), nullptr, false);
      sel->match(e.ptr(), page.doc.ptr(), true);
    }
  }
  return 0;
}
