#pragma once
// The SVG path-data reader: the text of a `d` attribute into figures of a
// path. Its own number scanning and command repetition rules; shapes,
// script paths and vector icons use it.

#include "tool/slice.h"

namespace gool {
class path;
}

namespace html::svg {

// Skips white space and commas, then scans a number; true when one was
// read. Non-finite numbers (overflow) are not read.
[[nodiscard]] bool read_number(tool::wchars& text, float& out);
// Skips white space and commas, then reads one flag digit (arc flags may
// stand without separators: "a1 1 0 00 1 1"); non-zero is true.
[[nodiscard]] bool read_flag(tool::wchars& text, int& out);
// Two numbers; true only when both were read.
[[nodiscard]] bool read_pair(tool::wchars& text, float out[2]);

// Reads path data into `path`. True when the whole text was read (an empty
// text at once); false at the first error, what was added before it staying
// in the path. Data may end in white space after any command.
[[nodiscard]] bool parse_path_data(tool::wchars text, gool::path& path);

}  // namespace html::svg
