// Fuzz target of the style-sheet reader. The input is one or more sheets
// separated by "\n@@\n"; the first is read into a page's document, and
// "@import 'sN.css'" is served sheet N of the input (s0.css is the first
// sheet itself, so cycles are reachable). The result is used: every rule is
// collected for every element of the page, turned into a value, and the
// sheet is then removed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_limits.h"
#include "html/css/cascade_hook.h"
#include "fuzz/fuzz_page_fixture.h"
#include "html/css/cascade_list.h"
#include "html/css/css_parser.h"
#include "html/css/master_style.h"
#include "html/css/style_bag.h"
#include "html/dom/request.h"
#include "tool/utf8.h"

namespace {

std::vector<std::string> sheets;
// Imports served for one input: enough for a chain to reach the parser's
// depth limit; the reader's own count limit (far above) only repeats work.
constexpr int max_served = int(fuzz_fixture::bound(24, 1000));
int served = 0;

bool serve(html::request* rq) {
  if (++served > max_served) return false;
  tool::string url = tool::to_utf8(rq->url.chars());
  std::string u(url.c_str(), size_t(url.length()));
  size_t at = u.rfind("/s");
  if (at == std::string::npos) at = u.rfind("s");
  else ++at;
  if (at == std::string::npos || u.size() < at + 5) return false;
  size_t n = size_t(std::atoi(u.c_str() + at + 1));
  if (n >= sheets.size() || sheets[n].empty()) return false;
  rq->data.assign(tool::bytes(reinterpret_cast<const uint8_t*>(sheets[n].data()), int32_t(sheets[n].size())));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::install_cascade_hooks();
  if (size > fuzz_fixture::bound(4096, 64 * 1024)) return 0;  // larger sheets only repeat the same paths slower
  static fuzz_fixture::page page;
  if (!page.doc) {
    fuzz_fixture::parse_page("<div #a .x><p>t<b>b</b></p><input><select size=3><option>o</select></div>", page);
    html::set_host_load_callback(&serve);
  }
  std::string all(reinterpret_cast<const char*>(data), size);
  sheets.clear();
  served = 0;
  for (size_t from = 0;;) {
    size_t cut = all.find("\n@@\n", from);
    sheets.push_back(all.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
    if (cut == std::string::npos) break;
    from = cut + 4;
  }
  const tool::ustring text = tool::from_utf8(reinterpret_cast<const uint8_t*>(sheets[0].data()), int32_t(sheets[0].size()));
  html::parse_style_sheet(page.doc.ptr(), tool::string("F"), tool::string("http://f/s0.css"), text.chars(),
                          tool::wchars());
  html::style_bag* bag = html::document_style_bag(page.doc.ptr());
  for (const auto& e : page.elements) {
    html::cascade_list list;
    (void)bag->collect_for_element(e.ptr(), nullptr, list);
    for (const auto& set : bag->child_set_names.keys()) (void)bag->collect_from_style_set_names(e.ptr(), set, list);
  }
  for (const auto& r : bag->rules) {
    tool::value v;
    r->to_value(v);
  }
  bag->remove_sheet(tool::string("F"));
  bag->clear();
  return 0;
}
