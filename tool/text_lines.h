#pragma once
// Taking lines off UTF-16 text one at a time.

#include "tool/slice.h"

namespace tool {

// Takes the next line off `text`: `line` gets the characters before the
// first CR, LF or CR LF, which is consumed with them; `found` tells whether
// such a break ended the line. False (nothing changed) when `text` is
// empty.
bool chop_line(wchars& text, wchars& line, bool& found);

}  // namespace tool
