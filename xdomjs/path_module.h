#pragma once
// The path module "@path" (also "path" and "node:path"): text functions for
// file paths with '/' as the separator, which never touch the file system.

#include <string>
#include <string_view>

namespace vjs {

class xcontext;

// Splits at '/', drops "." segments, lets ".." remove the segment before it
// (kept when there is none, or when that one is ".." too; dropped above a
// leading '/') and keeps empty segments, so a leading '/' and doubled '/'
// survive; a final '/' stays.
std::u16string normalize_path_text(std::u16string_view path);
// Joins with exactly one '/' between the parts (a '/' at either side serves),
// then normalises.
std::u16string join_path_texts(const std::u16string* parts, size_t count);

void register_path_module(xcontext& c);

}  // namespace vjs
