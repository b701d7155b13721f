// Fuzz target: gzip, zlib and raw deflate decoding of any bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tool/array.h"
#include "tool/gzip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(bytes.get(), data, size);
  // A small cap keeps bombs fast (every input inflates three ways); the cap
  // itself is what is under test.
  constexpr size_t cap = 256u << 10;
  tool::array<uint8_t> out;
  if (tool::gunzip(out, bytes.get(), size, cap) && size_t(out.length()) > cap) __builtin_trap();
  if (tool::inflate_deflate(out, bytes.get(), size, cap) && size_t(out.length()) > cap) __builtin_trap();
  if (tool::zlib_code(tool::zlib_coding::decompress, out, bytes.get(), size, tool::zlib_wrapper::zlib, cap) &&
      size_t(out.length()) > cap)
    __builtin_trap();
  return 0;
}
