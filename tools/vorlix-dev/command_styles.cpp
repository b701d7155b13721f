// vorlix-dev styles: parse a page in a headless view, apply its sheets,
// resolve every element's style and print per element its selector, display,
// behaviors and whether its record is shared, then the pool's counts.
#include <cstdio>
#include <string>
#include <vector>

#include "html/css/document_sheets.h"
#include "html/css/element_style.h"
#include "html/css/sheet_host.h"
#include "html/css/style_bag.h"
#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "html/values/keyword_sets.h"
#include "html/view/test_view.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

std::string narrow(tool::wchars w) {
  tool::string s = tool::to_utf8(w);
  return std::string(s.c_str(), size_t(s.length()));
}

// tag#id.class.class
std::string selector_of(html::element* el) {
  std::string out = html::tag_name(el->tag_id()).c_str();
  tool::ustring id = el->get_id();
  if (!id.is_empty()) out += "#" + narrow(id.chars());
  for (tool::wchars c : el->attributes.class_names()) out += "." + narrow(c);
  return out;
}

}  // namespace

VORLIX_DEV_COMMAND(styles, "styles FILE: resolve every element's style; print display, behaviors and sharing") {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vorlix-dev styles FILE\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(argv[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", argv[0]);
    return 1;
  }

  tool::handle<html::test_view> view = html::test_view::create();
  const std::string page_url = vorlix_dev::file_url(argv[0]);
  tool::ustring url = tool::from_utf8(tool::chars(page_url.c_str(), int32_t(page_url.size())));
  tool::handle<html::document> doc = html::document::create(url.chars());
  // The view is attached before the sheet host is built on the document and before parsing starts,
  // and the parser is then given both, so sheets can be handled while the page is being read.
  doc->attach_view(view.ptr());
  html::sheet_host host(doc.ptr());
  html::istream in(tool::bytes(bytes.data(), int32_t(bytes.size())), tool::string(argv[0]));
  html::parse_result result;
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, view.ptr(), &host);

  // Every element in document order, with an explicit stack.
  std::vector<html::element*> order;
  // The walk starts with the document itself, so it gets a line and counts as an element in the
  // total. Children are pushed last to first so that they are popped in document order; a parent
  // always comes before its children.
  std::vector<std::pair<html::element*, int>> stack{{doc.ptr(), 0}};
  while (!stack.empty()) {
    auto [el, depth] = stack.back();
    stack.pop_back();
    order.push_back(el);
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push_back({static_cast<html::element*>(el->children[i].ptr()), depth + 1});
  }
  html::style_bag* bag = html::document_style_bag(doc.ptr());
  // Records are told apart by address, not by content. If two elements point to one pooled record
  // and a third has a private one, the summary says 3 elements, 2 distinct and 2 shared.
  std::vector<const html::style*> distinct;
  int shared_count = 0;
  for (html::element* el : order) {
    // Called in the order of the walk, so an element's ancestors have been resolved before it.
    html::style* s = html::resolve_style(*el, view.ptr(), doc.ptr(), true, false);
    // find_index looks the record up by value, so a hit alone only says that the pool has a
    // matching one. The address comparison then makes sure that the element uses that very object;
    // a matching copy elsewhere, or a record flagged private, is printed as "own".
    const int32_t index = bag->styles.find_index(*s);
    const bool shared = !s->private_flag && index >= 0 && bag->styles.at(index) == s;
    if (shared) ++shared_count;
    bool seen = false;
    for (const html::style* d : distinct) seen = seen || d == s;
    if (!seen) distinct.push_back(s);
    // A display value without a keyword gives null, which is printed as "-" because a null must
    // not reach %s.
    const char* display = html::keyword_of(html::display_keywords(), s->box.display);
    std::string behaviors = s->box.behavior.is_empty() ? "-" : s->box.behavior.c_str();
    std::printf("%-40s display=%-12s behaviors=%-16s %s\n", selector_of(el).c_str(), display ? display : "-",
                behaviors.c_str(), shared ? "shared" : "own");
  }
  std::printf("%zu element(s), %zu distinct record(s), %d shared, pool %d record(s), %d sheet(s)\n", order.size(),
              distinct.size(), shared_count, bag->styles.size(), bag->loaded_sheets.length());
  return 0;
}
