// Fuzz target of the markup parser with a host: INCLUDE elements load text
// the host serves from the input itself, and the host's media, style,
// script and end-of-document hooks all run. The input is parts separated
// by 0 bytes: the page, then the texts served for "http://f/1.htm",
// "http://f/2.htm", ... (any other address fails to load). The tree is
// then serialised and its elements walked.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "html/dom/document.h"
#include "html/dom/dom_builder.h"
#include "html/dom/element.h"
#include "html/dom/html_emit.h"
#include "html/dom/html_ostream.h"
#include "html/dom/istream.h"
#include "tool/format.h"

namespace {

class input_host : public html::markup_host {
 public:
  std::vector<std::string> parts;
  int loads = 0;

  bool load_include(tool::chars url, tool::array<uint8_t>& data) override {
    // Each load may include again: a bound keeps one input's work small.
    if (++loads > 64) return false;
    const std::string text(url.start, size_t(url.size()));
    const std::string prefix = "http://f/";
    if (text.compare(0, prefix.size(), prefix) != 0) return false;
    size_t n = 0, i = prefix.size();
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 1000) n = n * 10 + size_t(text[i++] - '0');
    if (text.compare(i, std::string::npos, ".htm") != 0 || n == 0 || n >= parts.size()) return false;
    data.append(reinterpret_cast<const uint8_t*>(parts[n].data()), int32_t(parts[n].size()));
    return true;
  }
  bool media_matches(tool::wchars media, tool::chars, int32_t line) override { return (media.size() + line) % 2 == 0; }
  void style_source(html::element* el, int32_t) override { (void)el->text_content(); }
  void script_closed(html::element* el, int32_t) override { (void)el->text_content(); }
  void document_parsed(html::element* root) override { (void)root->children.length(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16 * 1024) return 0;
  static bool quiet = [] {
    tool::set_debug_output({});
    return true;
  }();
  (void)quiet;
  input_host host;
  size_t start = 0;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      host.parts.emplace_back(reinterpret_cast<const char*>(data) + start, i - start);
      start = i + 1;
    }
  }
  tool::handle<html::document> doc = html::document::create(tool::wchars(u"http://f/0.htm", 14));
  const std::string& page = host.parts[0];
  html::istream in(tool::bytes(reinterpret_cast<const uint8_t*>(page.data()), int32_t(page.size())),
                   tool::string("http://f/0.htm"));
  html::parse_result result;
  html::parse_html_into(result, in, doc.ptr(), nullptr, nullptr, nullptr, &host);
  html::ostream_8 out;
  html::emit_children(out, doc.ptr());
  return 0;
}
