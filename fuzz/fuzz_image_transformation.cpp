// Fuzz target of the image-transformation reader: the bytes are a property
// value; the filter chain it gives is printed, cloned, hashed and applied to
// a small bitmap.
#include <cstdint>
#include <vector>

#include "gool/bitmap.h"
#include "gool/image_filter.h"
#include "gool/pixel_ops.h"
#include "html/css/cascade_hook.h"
#include "html/css/css_scanner.h"
#include "html/css/declaration_values.h"
#include "html/css/image_properties.h"
#include "html/dom/style.h"
#include "tool/format.h"

namespace {

void quiet(void*, int, int, const char16_t*, int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  html::install_cascade_hooks();
  if (size > 2048) return 0;
  static const bool silenced = [] {
    (void)tool::set_debug_output({&quiet, nullptr});
    return true;
  }();
  (void)silenced;
  std::vector<char16_t> wide(size);
  for (size_t i = 0; i < size; ++i) wide[i] = char16_t(data[i] < 0x80 ? data[i] : 0x80 + data[i] * 31);
  html::css_scanner s(wide.data(), int32_t(wide.size()), tool::string("fuzz"), 1);
  tool::array<tool::value> values;
  bool important = false;
  if (!html::parse_property_value(nullptr, tool::string(), s, values, important)) return 0;
  html::image_layer layer;
  html::parse_image_transformation_list(layer, values.begin(), values.length());

  tool::handle<gool::bitmap> b = new gool::bitmap(7, 5, true);
  gool::pixel_view v = b->ensure_pixels();
  for (int64_t i = 0; i < v.length(); ++i)
    v.pixels[i] = gool::premultiply(gool::argb(uint8_t(i * 37), uint8_t(i * 91), uint8_t(i * 13), uint8_t(i * 53)));
  int32_t links = 0;
  for (gool::image_filter* f = layer.transformation.ptr(); f && links < 64; f = f->next(), ++links) {
    tool::string text;
    f->to_css(text);
    tool::handle<gool::image_filter> copy = f->clone();
    // A clone equals its source (NaN parameters equal nothing, themselves included).
    if (!copy || (f->equals(*f) && (!copy->equals(*f) || copy->hash() != f->hash()))) __builtin_trap();
    f->apply(*b);
  }
  return 0;
}
