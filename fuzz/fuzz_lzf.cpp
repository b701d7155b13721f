// Fuzz target: the LZF unpacker over any stream and output capacity.
// The stream sits in an exactly sized buffer: a read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tool/lzf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  // The first two bytes choose the output capacity.
  uint32_t capacity = uint32_t(data[0]) << 8 | data[1];
  data += 2;
  size -= 2;
  std::unique_ptr<uint8_t[]> stream(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(stream.get(), data, size);
  std::vector<uint8_t> out(capacity);
  uint32_t n = tool::lzf_decompress(stream.get(), uint32_t(size), out.data(), capacity);
  if (n > capacity) __builtin_trap();
  // What unpacks packs again and comes back the same.
  if (n) {
    std::vector<uint8_t> packed(n * 3 / 2 + 4), back(n);
    uint32_t p = tool::lzf_compress(out.data(), n, packed.data(), uint32_t(packed.size()));
    if (!p || tool::lzf_decompress(packed.data(), p, back.data(), n) != n || std::memcmp(back.data(), out.data(), n))
      __builtin_trap();
  }
  return 0;
}
