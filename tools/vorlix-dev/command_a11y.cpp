// vorlix-dev a11y: parse a page and print what a screen reader would learn
// of each element: control type, accessible name, description, value and
// live-region setting.
#include <cstdio>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/istream.h"
#include "tool/utf8.h"
#include "tools/vorlix-dev/command.h"

namespace {

std::string utf8(const tool::ustring& s) {
  tool::string t = tool::to_utf8(s.chars());
  std::string out(t.c_str(), size_t(t.length()));
  for (char& c : out)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return out;
}

}  // namespace

VORLIX_DEV_COMMAND(a11y, "a11y FILE: print each element's control type, name, description, value and live setting") {
  if (argc < 1) {
    std::fprintf(stderr, "usage: vorlix-dev a11y FILE\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!vorlix_dev::read_file(argv[0], bytes)) {
    std::fprintf(stderr, "cannot read %s\n", argv[0]);
    return 1;
  }
  std::string name(argv[0]);
  const std::string page_url = vorlix_dev::file_url(argv[0]);
  tool::ustring url = tool::from_utf8(tool::chars(page_url.c_str(), int32_t(page_url.size())));
  tool::handle<html::document> doc = html::document::create(url.chars());
  html::istream in(tool::bytes(bytes.data(), int32_t(bytes.size())), tool::string(name.c_str()));
  html::parse_result result;
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, nullptr, nullptr);

  // Tree order, children pushed in reverse onto an explicit stack.
  struct item {
    html::element* el;
    int depth;
  };
  std::vector<item> stack{{doc.ptr(), 0}};
  int count = 0;
  while (!stack.empty()) {
    item it = stack.back();
    stack.pop_back();
    html::element* el = it.el;
    for (int32_t i = el->children.length() - 1; i >= 0; --i)
      if (el->children[i]->is_element()) stack.push_back({static_cast<html::element*>(el->children[i].ptr()), it.depth + 1});
    if (el == doc.ptr()) continue;
    ++count;
    tool::ustring text;
    std::printf("%*s%s type=%d", it.depth * 2, "", utf8(el->short_debug_name()).c_str(), el->control_type_for_view(nullptr));
    if (el->accessible_name(nullptr, text)) std::printf(" name=\"%s\"", utf8(text).c_str());
    if (el->accessible_description(nullptr, text)) std::printf(" description=\"%s\"", utf8(text).c_str());
    if (el->accessible_value(nullptr, text)) std::printf(" value=\"%s\"", utf8(text).c_str());
    static const char* const live[] = {"off", "polite", "assertive"};
    std::printf(" live=%s\n", live[el->accessible_live_setting(nullptr) % 3]);
  }
  std::printf("%d element(s)\n", count);
  return 0;
}
