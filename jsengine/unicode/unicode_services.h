#pragma once

#include <cstdint>

// Unicode identifier tables used by the identifier tests.
namespace vjs {

// Identifier-start code points of 128 and more.
bool unicode_in_ranges(uint32_t c);
// Identifier-continue code points of 128 and more (identifier-start included).
bool unicode_is_id_continue(uint32_t c);

}  // namespace vjs
