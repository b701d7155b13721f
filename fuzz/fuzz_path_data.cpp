// Fuzz target: path data parsed into a flattened path in a box, then its
// bounds and hit tests used, and a path image built from the same text.
#include <cstddef>
#include <cstdint>

#include "gool/flattened_path.h"
#include "gool/path_data_parser.h"
#include "gool/path_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return 0;
  tool::chars text(reinterpret_cast<const char*>(data), int32_t(size));
  tool::handle<gool::flattened_path> p(new gool::flattened_path());
  gool::path_data_parser parser(p.ptr(), gool::sizef(37, 23), gool::pointf(3, -4));
  (void)parser.parse(text);
  gool::rectf b = p->bounds();
  (void)p->contains_point(gool::pointf((b.left + b.right) / 2, (b.top + b.bottom) / 2));
  p->set_even_odd(true);
  (void)p->contains_point(gool::pointf(1, 1));
  tool::handle<gool::path_image> img(new gool::path_image(tool::string(text)));
  (void)img->viewbox_size();
  return 0;
}
