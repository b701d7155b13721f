#pragma once

#include <cstdint>

namespace html {

// One entry of the colour-name table: a literal colour word 0xTTBBGGRR, or a
// system colour code.
struct named_color {
  const char* name;
  uint32_t value;
  bool is_system;
};

struct named_color_list {
  const named_color* entries;
  int count;
};

// Every named colour, sorted by name.
named_color_list named_colors();

// The entry of an exact (case-sensitive) name, or null.
const named_color* find_named_color(const char* name, int length);

}  // namespace html
