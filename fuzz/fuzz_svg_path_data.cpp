// Fuzz target of the SVG path-data reader: the bytes as UTF-16 text
// (pairs of bytes) read into a flattened path whose bounds and hit test
// are then asked.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "gool/flattened_path.h"
#include "html/layout/svg_path_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  std::vector<char16_t> text(size / 2);
  for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | (data[2 * i + 1] << 8));
  // Plain ASCII input reads as it stands too.
  std::vector<char16_t> ascii(data, data + size);
  for (const auto* t : {&text, &ascii}) {
    tool::handle<gool::flattened_path> path(new gool::flattened_path());
    (void)html::svg::parse_path_data(tool::wchars(t->data(), int32_t(t->size())), *path);
    (void)path->bounds();
    (void)path->contains_point(gool::pointf(1, 1));
  }
  return 0;
}
