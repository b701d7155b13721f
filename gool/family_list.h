#pragma once
// CSS family lists as the back-ends' font lookups read them: the names,
// split at "," and ";" and trimmed of blanks and quotes, and ASCII
// comparisons without regard to letter case.

#include <vector>

#include "tool/slice.h"

namespace gool {

std::vector<tool::wchars> family_names(tool::wchars list);
bool same_name(tool::wchars a, const char16_t* b);
bool name_starts(tool::wchars a, const char16_t* prefix);
bool name_ends(tool::wchars a, const char16_t* suffix);

}  // namespace gool
