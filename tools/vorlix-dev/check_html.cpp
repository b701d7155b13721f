/*
 * Takes broken markup through parsing, serialising and querying, then reads a selector list on its
 * own. The document built by the parser is the one that is printed and searched, so a change in
 * the repairs shows up in both results. The selector part needs no document and works from a
 * scanner alone.
 */
#include <string>

#include "html/css/css_scanner.h"
#include "html/css/style_def.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/css/selector_query.h"
#include "html/dom/istream.h"
#include "tool/format.h"
#include "tools/vorlix-dev/self_check.h"

VORLIX_SELF_CHECK(html) {
  // Parse with repairs, serialise, query.
  std::string markup = "<table><tr><td>1<td>2</table><p>a<b>b<p>c";
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"this://app/check.htm", 20));
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())),
                   tool::string("check.htm"));
  // The diagnostics handler is emptied while the faulty markup is parsed, and the previous one is
  // put back straight after.
  tool::debug_output_handler previous = tool::set_debug_output({});
  html::parse_result result;
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);
  tool::set_debug_output(previous);
  html::ostream_8 out;
  html::emit_children(out, doc.ptr());
  // The second td closes the first. The second p closes the open p, and the b still open inside it
  // starts again in the new paragraph.
  check.expect(out.text() == tool::string("<table><tr><td>1</td><td>2</td></tr></table><p>a<b>b</b></p><p><b>c</b></p>"),
               "markup parses with repairs and serialises back");

  tool::array<tool::handle<html::element>> cells;
  html::find_all_elements(nullptr, cells, doc.ptr(), tool::wchars(u"tr > td:nth-child(2), p:last-child b", 36));
  // The matches are the cell holding 2 and the b around c.
  check.expect(cells.length() == 2, "a selector query finds a cell and a re-opened element");

  html::css_scanner scanner(u"a > b:hover, ::mark(x)", 22, tool::string(), 1);
  tool::array<tool::handle<html::style_def>> list;
  html::style_def::parse_selector_list(scanner, list);
  // In a > b:hover only :hover counts as a class; a and b are type selectors.
  check.expect(list.length() == 2 && list[0]->count_specificity().classes == 1, "selectors parse with specificity");
}
