// Fuzz target: mounting any bytes as a ZIP cabinet, then reading every item.
#include <cstddef>
#include <cstdint>

#include "tool/cabinet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  tool::handle<tool::cabinet> cab = new tool::cabinet();
  // The array is an exactly sized copy the cabinet takes over; a small cap keeps bombs fast.
  tool::array<uint8_t> bytes(tool::bytes(data, int32_t(size)));
  cab->mount(std::move(bytes), tool::string("z/"), size % 2 ? "secret" : nullptr, 8u << 20);
  uint32_t sum = 0;
  tool::array<tool::string> names = cab->item_names();
  for (const tool::string& name : names) {
    tool::bytes item;
    bool is_folder = false;
    if (cab->find(name.chars(), item, is_folder))
      for (uint8_t c : item) sum += c;
  }
  return sum == 0xFFFFFFFF;
}
