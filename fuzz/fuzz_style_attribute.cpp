// Fuzz target of the style attribute reader: the bytes (UTF-8) are the text
// of a "style" attribute; the declarations are read into a list, which is
// applied to a fresh computed style and turned into a value.
#include <cstddef>
#include <cstdint>

#include "html/css/cascade_hook.h"
#include "html/css/css_parser.h"
#include "html/css/style_objects.h"
#include "html/css/style_prop_list.h"
#include "html/dom/document.h"
#include "tool/format.h"
#include "tool/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::install_cascade_hooks();
  if (size > 16 * 1024) return 0;
  static tool::handle<html::document> doc;
  if (!doc) {
    tool::set_debug_output({});
    doc = html::document::create(tool::wchars(u"http://f/page.htm"));
  }
  const tool::ustring text = tool::from_utf8(data, int32_t(size));
  tool::handle<html::style_prop_list> list(new html::style_prop_list());
  html::parse_style_attribute(list.ptr(), doc.ptr(), text.chars());
  tool::handle<html::style> record(new html::style());
  (void)list->apply(nullptr, *record, html::part_all, 0);
  (void)list->apply(nullptr, *record, html::part_all, 1);
  tool::value v;
  list->to_value(v);
  return 0;
}
