// Parses the input as a URL, resolves it against a fixed base and the base
// against it, and runs every conversion of the record over it.
#include <cstddef>
#include <cstdint>

#include "tool/url.h"
#include "tool/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  tool::chars text(reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
  tool::url u(text);
  (void)u.compose(false);
  (void)u.origin();
  (void)u.path_and_query();
  (void)u.dir();
  (void)u.extension();
  u.normalize_path();
  (void)tool::combine_url(tool::chars("http://host/a/b/page.htm?q#f"), text);
  (void)tool::combine_url(text, tool::chars("../x/./y.png"));
  (void)tool::url::resolve(tool::chars("file:///C:/dir/page.htm"), text);
  (void)tool::url::unescape(text);
  (void)tool::url::escape(text);
  (void)tool::url::escape_component(text);
  (void)tool::url::file_url_to_path(text);
  (void)tool::url::path_to_file_url(text);
  (void)tool::relative_path(text, tool::chars("C:/a/x/y.txt"));
  (void)tool::relative_path(tool::chars("c:/a/b/c.txt"), text);
  return 0;
}
