#pragma once
// Pattern matching of URLs: "*" any run, "?" any one character, "#" one
// decimal digit, "[...]" one character of a set ("^" first negates, "a-z"
// a range, "-" right after the bracket or the "^" itself), anything else
// itself (case-sensitive).

#include <cstddef>

namespace quent {

// The number of text characters matched (non-negative) when the first
// `length` characters of `text` (fewer when it ends at a zero) match the
// whole `pattern`; -1 otherwise.
int wildcard_match(const char16_t* text, size_t length, const char16_t* pattern);

}  // namespace quent
