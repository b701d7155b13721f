#pragma once

#include <cstdint>

// Small helpers of the script engine.
namespace vjs {

// Seconds since 1970-01-01 UTC and microseconds (milliseconds × 1000). 0.
int time_of_day(int64_t* seconds, int32_t* microseconds);

inline uint64_t swap_bytes64(uint64_t v) { return __builtin_bswap64(v); }

// Copies up to 63 characters and a NUL; returns the position in `text` just
// past the last character read (the NUL, or the first one not copied).
const char* copy_name64(char (&buffer)[64], const char* text);

}  // namespace vjs
