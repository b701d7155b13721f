// Fuzz target: the JPEG marker scan and Exif reader.
#include <cstddef>
#include <cstdint>

#include "gool/exif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gool::exif_scan r = gool::exif_orientation(data, size);
  if (r.orientation < 0 || r.orientation > 8) __builtin_trap();
  return 0;
}
