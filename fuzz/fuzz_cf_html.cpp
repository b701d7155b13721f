// Fuzz target of the clipboard's block readers: the bytes as "HTML Format"
// data (the item's markup is then parsed as a fragment's document), as a
// CF_DIB block and as a CF_HDROP block.
#include <cstddef>
#include <cstdint>

#include "gool/bitmap.h"
#include "html/view/cf_html.h"
#include "html/view/system_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const tool::chars bytes(reinterpret_cast<const char*>(data), int32_t(size));
  const html::clipboard::item it = html::clipboard::html_item_from_cf_html(bytes);
  if (it.narrow.length() > int32_t(size)) __builtin_trap();
  tool::string again;
  html::clipboard::build_cf_html(again, it.narrow.chars(), it.source_url.chars());
  tool::handle<gool::bitmap> image = html::clipboard::bitmap_of_dib(data, size);
  if (image) (void)image->pixels();
  (void)html::clipboard::files_of_hdrop(data, size);
  (void)html::clipboard::file_group_name(data, size);
  return 0;
}
