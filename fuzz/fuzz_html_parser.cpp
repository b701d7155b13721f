// Fuzz target of the markup parser: the bytes are parsed into an element,
// serialised, parsed again and serialised again; both texts must be equal,
// and so must the two trees, implied elements (which are not written) and
// their places included.
// Inputs whose text grows on purpose are parsed but not compared: comment
// content is escaped on output but not decoded on input, PLAINTEXT and
// TERMINAL lines become TEXT elements, CDATA markers vanish from raw text,
// and units that UTF-8 cannot carry (lone surrogates, a decoded "\r\n",
// a leading U+FEFF) do not survive a second decoding. Markup nested past
// the parser's depth bound is cut, and is not compared either.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/istream.h"
#include "html/dom/names.h"
#include "tool/format.h"

namespace {

constexpr size_t max_input = 16 * 1024;  // keeps text runs below the chunking size

// Set when the parser reported markup nested beyond its depth bound: the
// tree is cut there, and its markup is not promised to parse back alike.
bool too_deep = false;
void note_diagnostic(void*, int, int, const char16_t* text, int32_t length) {
  static const char16_t needle[] = u"nested too deeply";
  int32_t n = int32_t(sizeof(needle) / sizeof(needle[0])) - 1;
  for (int32_t i = 0; i + n <= length; ++i)
    if (std::char_traits<char16_t>::compare(text + i, needle, size_t(n)) == 0) too_deep = true;
}

// The tree as text: each element as "<tag" and a '*' when implied, its
// attribute ids, then its children up to ">"; text as its UTF-16 units.
std::string dump_tree(const html::element* root) {
  std::string out;
  struct step {
    const html::node* n;
    bool close;
  };
  tool::array<step> stack;
  for (int32_t i = root->children.length() - 1; i >= 0; --i) stack.push({root->children[i].ptr(), false});
  while (!stack.is_empty()) {
    step s = stack.pop();
    if (s.close) {
      out += '>';
      continue;
    }
    if (!s.n->is_element()) {
      tool::wchars t = s.n->text_chars();
      for (int32_t i = 0; i < t.size(); ++i) out += std::to_string(int(t.start[i])) + ',';
      continue;
    }
    auto* el = static_cast<const html::element*>(s.n);
    out += "<" + std::to_string(el->tag_id()) + ((el->flags & 0x8000) ? "*" : "");
    // Names, not ids: a page's own names are numbered per reading.
    for (const auto& a : el->attributes.items) out += std::string(" ") + html::attribute_name(a.id).c_str();
    out += ':';
    stack.push({s.n, true});
    for (int32_t i = el->children.length() - 1; i >= 0; --i) stack.push({el->children[i].ptr(), false});
  }
  return out;
}

std::string parse_and_serialise(const uint8_t* data, size_t size, std::string* tree = nullptr) {
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"fuzz.htm", 8));
  tool::handle<html::element> holder = html::element::create(html::TAG_DIV);
  doc->append_child(holder.ptr(), nullptr);
  html::istream in(tool::bytes(data, int32_t(size)), tool::string("fuzz.htm"));
  html::parse_html_at(nullptr, nullptr, in, holder.ptr(), 2, 0);
  if (tree) *tree = dump_tree(holder.ptr());
  html::ostream_8 out;
  html::emit_children(out, holder.ptr());
  return std::string(reinterpret_cast<const char*>(out.data.begin()), size_t(out.size()));
}

bool contains_ignore_case(const std::string& text, const char* word) {
  size_t n = std::strlen(word);
  for (size_t i = 0; i + n <= text.size(); ++i) {
    size_t k = 0;
    while (k < n && std::tolower(static_cast<unsigned char>(text[i + k])) == word[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

bool grows_on_purpose(const std::string& input, const std::string& once) {
  if (input.find("<!--") != std::string::npos || once.find("<!--") != std::string::npos) return true;
  if (contains_ignore_case(input, "plaintext") || contains_ignore_case(input, "terminal")) return true;
  if (input.find("CDATA") != std::string::npos) return true;
  if (once.find("\r\n") != std::string::npos) return true;
  if (once.rfind("\xEF\xBB\xBF", 0) == 0) return true;  // a leading U+FEFF reads back as a byte-order mark
  for (size_t i = 0; i + 1 < once.size(); ++i)
    if (static_cast<unsigned char>(once[i]) == 0xED && static_cast<unsigned char>(once[i + 1]) >= 0xA0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > max_input) return 0;
  static bool quiet = [] {
    tool::set_debug_output({&note_diagnostic, nullptr});
    return true;
  }();
  (void)quiet;
  too_deep = false;
  std::string first_tree, second_tree;
  std::string once = parse_and_serialise(data, size, &first_tree);
  std::string input(reinterpret_cast<const char*>(data), size);
  if (too_deep || grows_on_purpose(input, once)) return 0;
  std::string twice = parse_and_serialise(reinterpret_cast<const uint8_t*>(once.data()), once.size(), &second_tree);
  if (too_deep) return 0;
  if (once != twice) std::abort();
  if (first_tree != second_tree) std::abort();
  return 0;
}
