// Fuzz target: the base64 decoder over any text, and encode-decode round trips.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tool/base64.h"

// The input serves twice: as base64 text, where the predicted length must equal the bytes written,
// and as raw bytes, which must survive encoding and decoding; a mismatch traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // Sized exactly for a non-empty input, so that a sanitizer can see a read past its end.
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  if (size) std::memcpy(text.get(), data, size);
  size_t expected = tool::base64_decoded_length(text.get(), size);
  std::vector<uint8_t> out(expected + 1);
  if (tool::base64_decode_to(text.get(), size, out.data()) != expected) __builtin_trap();

  std::vector<char> encoded(tool::base64_encoded_length(size));
  size_t n = tool::base64_encode_to(data, size, encoded.data());
  std::vector<uint8_t> back(tool::base64_decoded_length(encoded.data(), n) + 1);
  // An empty input skips memcmp, as data may be null then.
  if (tool::base64_decode_to(encoded.data(), n, back.data()) != size || (size && std::memcmp(back.data(), data, size)))
    __builtin_trap();
  return 0;
}
