#pragma once
// Helpers of the markup tests: parse text into a fresh document, dump a
// tree in a compact form that shows implied elements, and collect the
// diagnostics printed meanwhile.

#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/names.h"
#include "html/dom/istream.h"
#include "tool/format.h"
#include "tool/utf8.h"

namespace test {

inline std::string utf8(tool::wchars w) {
  tool::string s = tool::to_utf8(w);
  return std::string(s.c_str(), size_t(s.length()));
}

// "<tag a=v>children</tag>"; an implied element (flag 0x8000) shows as
// "<tag*>", text as is, comments as "<!--x-->".
inline void dump(const html::node* n, std::string& out) {
  if (n->is_comment()) {
    out += "<!--" + utf8(n->text_chars()) + "-->";
    return;
  }
  if (!n->is_element()) {
    out += utf8(n->text_chars());
    return;
  }
  auto* el = static_cast<const html::element*>(n);
  std::string name = html::tag_name(el->tag_id()).c_str();
  out += "<" + name + ((el->flags & html::EF_IMPLIED) ? "*" : "");
  for (const auto& a : el->attributes.items)
    out += " " + std::string(html::attribute_name(a.id).c_str()) + "=" + utf8(a.value.chars());
  out += ">";
  for (const auto& c : el->children) dump(c.ptr(), out);
  out += "</" + name + ">";
}

inline std::string dump_children(const html::element* el) {
  std::string out;
  for (const auto& c : el->children) dump(c.ptr(), out);
  return out;
}

// Collects the diagnostics printed while it lives.
class captured_output {
 public:
  captured_output() {
    previous_ = tool::set_debug_output({&captured_output::write, this});
  }
  ~captured_output() { tool::set_debug_output(previous_); }
  std::vector<std::string> lines;

 private:
  static void write(void* self, int, int, const char16_t* text, int32_t length) {
    static_cast<captured_output*>(self)->lines.push_back(utf8(tool::wchars(text, length)));
  }
  tool::debug_output_handler previous_;
};

struct parsed {
  tool::handle<html::document> doc;
  html::parse_result result;
  std::string tree;
};

inline parsed parse(const std::string& markup, html::markup_host* host = nullptr, const char* url = "test.htm") {
  parsed p;
  std::u16string wurl;
  for (const char* c = url; *c; ++c) wurl += char16_t(*c);
  p.doc = html::document::create(tool::wchars(wurl.data(), int32_t(wurl.size())));
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(markup.data()), int32_t(markup.size())), url);
  html::parse_html_into(p.result, in, p.doc.ptr(), nullptr, nullptr, nullptr, host);
  p.tree = dump_children(p.doc.ptr());
  return p;
}

}  // namespace test
