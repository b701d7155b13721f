// Fuzz target of the CSS value readers: colour text (narrow and style-sheet
// forms), length text in every bare-number mode, the stream length reader
// and the float reader. Each result is printed back and converted.
#include <cstdint>
#include <vector>

#include "html/values/color_value.h"
#include "html/values/length_spec.h"
#include "tool/scan_float.h"
#include "tool/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const char* narrow = reinterpret_cast<const char*>(data);
  html::color_value c = html::color_value::parse(narrow, int(size));
  (void)c.to_css_text();
  (void)c.to_argb();

  std::vector<char16_t> wide(size);
  for (size_t i = 0; i < size; ++i) wide[i] = char16_t(data[i] < 0x80 ? data[i] : 0x80 + data[i] * 31);
  tool::wchars text(wide.data(), int32_t(wide.size()));
  html::color_value d;
  if (html::color_value::parse_text(text, d)) (void)d.to_css_text();

  for (int mode = 0; mode < 5; ++mode) {
    html::length_spec l;
    if (l.parse(text, html::bare_number(mode))) {
      (void)l.to_css_text();
      (void)l.absolute_pixels();
      (void)l.to_value();
      (void)l.hash();
    }
  }
  tool::wchars stream = text;
  for (int guard = 0; guard <= int(size) && !stream.empty(); ++guard) {
    html::length_spec l;
    if (!l.scan(stream)) stream.pop_front();
  }
  tool::wchars number = text;
  (void)tool::scan_float(number, 0);
  return 0;
}
