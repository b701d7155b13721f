/*
 * Reads the wall clock in whole milliseconds and copies names into fixed 64-byte buffers.
 */
#include "jsengine/runtime/utility.h"

#include <chrono>

namespace vjs {

int time_of_day(int64_t* seconds, int32_t* microseconds) {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  *seconds = milliseconds / 1000;
  *microseconds = static_cast<int32_t>(milliseconds % 1000) * 1000;
  return 0;
}

const char* copy_name64(char (&buffer)[64], const char* text) {
  size_t i = 0;
  // Stops one short of the buffer to leave room for the NUL: 70 characters are cut to 63.
  while (i < sizeof buffer - 1 && text[i]) {
    buffer[i] = text[i];
    i++;
  }
  buffer[i] = '\0';
  return text + i;
}

}  // namespace vjs
