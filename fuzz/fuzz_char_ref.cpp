// Feeds names to the character-reference decoder, narrow and wide.
#include <cstddef>
#include <cstdint>

#include "tool/char_ref.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const char* name = reinterpret_cast<const char*>(data);
  uint32_t narrow = tool::html_char_ref(name, size);
  if (narrow > 0x10FFFF || (narrow >= 0xD800 && narrow <= 0xDFFF)) __builtin_trap();
  char16_t wide[4096];
  for (size_t i = 0; i < size; ++i) wide[i] = data[i];
  if (tool::html_char_ref(wide, size) != narrow) __builtin_trap();
  // Pairs of bytes as wide characters reach the non-ASCII paths.
  for (size_t i = 0; i + 1 < size; i += 2) wide[i / 2] = char16_t(data[i] | data[i + 1] << 8);
  uint32_t cp = tool::html_char_ref(wide, size / 2);
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) __builtin_trap();
  (void)tool::html_entity_lookup(name, size);
  return 0;
}
