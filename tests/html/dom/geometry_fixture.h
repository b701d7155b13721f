#pragma once
// Small hand-laid documents for the geometry tests: every element gets a
// style record and a layout record filled by hand, as the layout engine
// would leave them.

#include <string>

#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/dom/layout_data.h"
#include "html/dom/style.h"

namespace test {

inline tool::wchars wide(const char16_t* s) {
  return tool::wchars(s, int32_t(std::char_traits<char16_t>::length(s)));
}

inline std::string narrow(const tool::ustring& s) {
  std::string out;
  for (char16_t c : s) out += char(c);
  return out;
}

// A fresh style record with the display given (block by default).
inline tool::handle<html::style> style_of(int32_t display = 3) {
  tool::handle<html::style> s(new html::style());
  s->box.display = display;
  return s;
}

inline html::style& restyle(html::element* el, int32_t display = 3) {
  tool::handle<html::style> s = style_of(display);
  el->set_used_style(s.ptr());
  return *s;
}

// Content box at (x, y) in its container, w x h.
inline html::layout_data& place(html::element* el, int32_t x, int32_t y, int32_t w, int32_t h) {
  tool::handle<html::layout_data> ld(new html::layout_data());
  ld->content_x = x;
  ld->content_y = y;
  ld->content_width = w;
  ld->content_height = h;
  el->set_layout_record(ld.ptr());
  return *el->layout_record();
}

// A block element with a style and a record, appended to `parent`.
inline html::element* block(html::element* parent, int32_t tag, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Appended first: entering a tree drops an element's style.
  tool::handle<html::element> el = html::element::create(tag);
  parent->append_child(el.ptr(), nullptr);
  el->retype(html::element::layout_class::block);
  restyle(el.ptr());
  place(el.ptr(), x, y, w, h);
  return el.ptr();
}

inline tool::handle<html::document> make_document() {
  tool::handle<html::document> doc = html::document::create(wide(u"file:///t.htm"));
  restyle(doc.ptr());
  place(doc.ptr(), 0, 0, 800, 600);
  return doc;
}

}  // namespace test
