/*
 * Writes each log line to stdout by length, so embedded zeros survive.
 */
#include "app/host_log.h"

#include <cstdio>

namespace quent {

void log_line(std::string_view text, flush f) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  if (f == flush::yes) std::fflush(stdout);
}

}  // namespace quent
