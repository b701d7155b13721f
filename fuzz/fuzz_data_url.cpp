// Fuzz target of the data: URL reader: the bytes as a URL (with and without
// the "data:" prefix), then the decoded payload is used.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tool/data_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  for (const std::string& text : {raw, "data:" + raw}) {
    tool::string mime;
    tool::array<uint8_t> bytes;
    if (!tool::decode_data_url(tool::chars(text.data(), int32_t(text.size())), mime, bytes)) continue;
    // Every payload byte comes from at most one input character (base64
    // gives 3 for 4, escapes 1 for 3).
    if (size_t(bytes.length()) > text.size()) __builtin_trap();
    volatile uint32_t sum = 0;
    for (uint8_t b : bytes) sum = sum + b;
    (void)mime.length();
  }
  return 0;
}
