// Fuzz target of a view's loading chain. The first byte picks what is
// loaded; the rest is parts separated by the bytes 1, 2. With "d" the first
// part is loaded as a data URL; otherwise it is pushed as a page whose
// INCLUDE elements are served from an archive mounted at "inc:/" holding
// the other parts as "1.htm", "2.htm", ... The page's byte-order mark (or
// a leading 0 byte) and META charset choose its code page. The view then
// runs its posted work and shuts down.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "html/view/init_engine.h"
#include "html/dom/document.h"
#include "html/dom/element.h"
#include "html/view/test_view.h"
#include "tool/cabinet.h"
#include "tool/format.h"
#include "tool/utf8.h"

class quiet_view : public html::test_view {
 public:
  static tool::handle<quiet_view> create() { return tool::handle<quiet_view>(new quiet_view()); }
  void output_debug(int32_t, int32_t, const char16_t*, int32_t) override {}
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::init_engine();
  if (size > 16 * 1024) return 0;
  if (size == 0) return 0;
  const char mode = char(data[0]);
  std::vector<std::string> parts;
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t from = 0;;) {
    size_t at = rest.find("\x01\x02", from);
    parts.push_back(rest.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  auto v = quiet_view::create();
  if (mode == 'd') {
    std::string url = "data:" + parts[0];
    tool::ustring wide = tool::from_utf8(tool::chars(url.data(), int32_t(url.size())));
    (void)v->load_url(wide.chars());
  } else {
    tool::handle<tool::cabinet> includes(new tool::cabinet());
    for (size_t i = 1; i < parts.size() && i < 64; ++i) {
      tool::array<uint8_t> bytes(tool::bytes(reinterpret_cast<const uint8_t*>(parts[i].data()), int32_t(parts[i].size())));
      includes->add_item(tool::string(std::to_string(i).append(".htm").c_str()), std::move(bytes), false);
    }
    v->mount(tool::wchars(u"inc:/"), includes.ptr());
    const std::string& page = parts[0];
    (void)v->load_pushed(tool::wchars(u"inc:/0.htm"),
                         tool::bytes(reinterpret_cast<const uint8_t*>(page.data()), int32_t(page.size())));
  }
  v->pump(8);
  if (html::document* doc = v->root.ptr()) (void)doc->children.length();
  v->shutdown();
  return 0;
}
