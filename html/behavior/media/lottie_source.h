#pragma once
// The check a Lottie document passes before the renderer parses it: strict
// JSON within a nesting limit, and image assets that name files made inert,
// so that an animation never reads a file.

#include <cstdint>
#include <string>

#include "tool/slice.h"

namespace html::behavior {

// Documents beyond this size are refused before parsing.
inline constexpr int64_t max_lottie_source_bytes = int64_t(64) * 1024 * 1024;
// Arrays and objects nested deeper than this are refused: the renderer's
// parser descends recursively and must not run out of stack.
inline constexpr int32_t max_lottie_nesting = 256;

// Where and why a document was refused.
struct lottie_source_error {
  int64_t offset = 0;  // byte offset of the fault
  const char* reason = "";
};

// Copies `json` into `out` for the renderer: a leading UTF-8 byte order mark
// is dropped, and in every image asset of the top-level "assets" array the
// relative folder ("u") becomes empty, as does every path ("p") unless the
// asset is embedded ("e": 1) and the path is a "data:" URL. An object's
// name ("nm") given more than once keeps its last value; the earlier ones
// become empty (the renderer would lose them, and keep the memory of each
// load). Returns false
// with `error` set, `out` unspecified, when the text is not one JSON value
// (bytes after it are passed on untouched), nests too deep or is too large.
[[nodiscard]] bool prepare_lottie_source(tool::bytes json, std::string& out, lottie_source_error& error);

}  // namespace html::behavior
