// Fuzz target: cursor data (CUR files, else any image) made into a cursor,
// whose pixels and hot spot are read back.
#include <cstddef>
#include <cstdint>

#include "gool/bitmap.h"
#include "gool/cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  gool::image_limits limits;
  limits.max_side = 4096;
  limits.max_pixels = 4 * 1024 * 1024;
  gool::image_limits::set(limits);
  tool::handle<gool::cursor> c = gool::cursor::from_data(tool::bytes(data, int32_t(size)), tool::string("fuzz.cur"));
  if (!c) return 0;
  gool::point hot;
  (void)gool::bitmap::from_hicon(c->handle(), hot);
  return 0;
}
