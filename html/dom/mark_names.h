#pragma once
// The names behind mark ids: the process-wide table that mark_set::id_of
// fills, read back.

#include <cstdint>

#include "html/dom/mark_set.h"
#include "tool/array.h"
#include "tool/string.h"

namespace html {

// Appends the names of a set as first interned, newest first.
void mark_names_of(mark_set marks, tool::array<tool::string>& out);

}  // namespace html
