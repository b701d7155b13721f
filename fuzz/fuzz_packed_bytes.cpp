// Fuzz target: the compact packed-bytes format and "decompress" with the gzip
// and zlib wrappers, on any bytes; output must stay within the cap.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tool/array.h"
#include "xdomjs/js_bytes.h"
#include "xdomjs/system_module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(copy.get(), data, size);
  const tool::bytes input(copy.get(), int32_t(size));
  // A small cap keeps bombs fast; the cap itself is under test.
  constexpr size_t cap = 256u << 10;
  if (size_t(vjs::unpack_bytes(input, cap).length()) > cap) __builtin_trap();
  for (const char* method : {"gz", "gzip", ""}) {
    const tool::array<uint8_t> out = vjs::decompress_bytes(input, tool::chars::from_cstr(method), cap);
    if (size_t(out.length()) > cap) __builtin_trap();
  }
  // What packs must unpack to itself.
  const tool::array<uint8_t> packed = vjs::pack_bytes(input);
  const tool::array<uint8_t> back = vjs::unpack_bytes(packed, size + 1);
  if (back.length() != int32_t(size) || (size && std::memcmp(back.begin(), copy.get(), size) != 0)) __builtin_trap();
  return 0;
}
