#pragma once
// The installer's log: plain text lines on standard output, one narrow
// stream; wide text goes out as UTF-8 (platform::to_utf8).

#include <string_view>

namespace quent {

enum class flush { no, yes };

// Writes `text` and "\n"; with flush::yes the stream is flushed after it.
void log_line(std::string_view text, flush f = flush::no);

}  // namespace quent
