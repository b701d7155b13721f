// Fuzz target: the resource archive reader over any block of bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <cstring>

#include <vector>

#include "tool/kar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 24)) return 0;
  // An exactly sized copy, so any read past the block is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(block.get(), data, size);
  tool::handle<tool::kar> archive = new tool::kar(block.get(), int32_t(size));
  uint32_t sum = 0;
  int32_t count = archive->item_count();
  for (int32_t i = 0; i < count && i < 256; ++i) {
    tool::bytes b = archive->get_item(i);
    for (uint8_t c : b) sum += c;
  }
  tool::array<tool::ustring> names = archive->item_names();
  for (int32_t i = 0; i < names.length() && i < 256; ++i) sum += uint32_t(archive->get(names[i].chars()).size());
  for (const char16_t* name : {u"main.htm", u"./A/../b", u"#0", u"# 1", u"", u"/", u"this://app///x"})
    sum += uint32_t(archive->get(tool::wchars(std::u16string_view(name))).size());
  return sum == 0xFFFFFFFF;  // keeps the reads alive
}
