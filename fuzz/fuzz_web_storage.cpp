// Fuzz target: a localStorage file of arbitrary bytes. Whatever decodes is
// written again and must read back the same; nothing may crash or read past
// the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "xdomjs/web_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  vjs::storage_area area;
  (void)vjs::decode_storage(tool::bytes(data, int32_t(size)), area);
  const tool::array<uint8_t> again = vjs::encode_storage(area);
  vjs::storage_area back;
  if (!vjs::decode_storage(again.as_slice(), back) || back.items != area.items || back.units != area.units) std::abort();
  return 0;
}
