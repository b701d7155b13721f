// Runs the scanf engine: the input is "format\0text" as UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tool/scan.h"
#include "tool/utf8.h"

namespace {

// Splits the input at its first NUL into a format and a text, runs the scan engine over both, and
// traps unless the engine's return value equals the number of values this sink received.
class sink : public tool::scan_receiver {
 public:
  int values = 0;
  void on_double(double) override { ++values; }
  void on_float(float) override { ++values; }
  void on_integer(int64_t, int) override { ++values; }
  // Leaves values alone: a count the engine also included in its result would trip the trap.
  void on_count(int64_t, int) override {}
  void on_number_integer(int64_t) override { ++values; }
  void on_string(tool::wchars s) override {
    for (char16_t c : s) (void)c;
    ++values;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  const uint8_t* split = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
  size_t format_size = split ? size_t(split - data) : size;
  tool::ustring format = tool::from_utf8(data, int32_t(format_size));
  // Without a NUL the whole input is the format, and input equals data + size, so the text is
  // empty.
  const uint8_t* input = split ? split + 1 : data + size;
  tool::ustring text = tool::from_utf8(input, int32_t(data + size - input));
  tool::scan_text_source source(text.chars());
  sink values;
  int n = tool::scan_engine(source, values, format.c_str());
  if (n != values.values) __builtin_trap();
  return 0;
}
