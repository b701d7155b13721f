#pragma once
// Process-wide engine options a host sets before it creates windows.

#include <cstdint>

namespace html {

struct engine_options_record {
  // The script feature mask (engine option 8), 0 at start: bit 0 files,
  // bit 1 sockets, pipes and DNS, bit 3 processes. "@sys" and the editors'
  // "save" read it.
  uint32_t script_features = 0;
};

engine_options_record& engine_options();

}  // namespace html
