#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/array.h"

namespace tool {

// Whole-buffer gzip, zlib and raw deflate coding over zlib.

// Output cap of the decoders unless the caller sets one: a stream that would
// unpack to more fails cleanly (a decompression bomb costs at most this much).
constexpr size_t default_inflate_limit = size_t(1) << 30;
// Byte arrays hold at most this many bytes, whatever limit a caller sets.
constexpr size_t max_byte_array = 0x7FFFFFF0;

// Decodes a gzip stream into `out`. An empty input succeeds with empty output.
// Returns false, with `out` empty, for a stream that is damaged, truncated or
// not gzip, and for one that would unpack to more than `max_output` bytes.
[[nodiscard]] bool gunzip(array<uint8_t>& out, const uint8_t* bytes, size_t length,
                          size_t max_output = default_inflate_limit);

// Decodes an HTTP "deflate" body, which servers send either zlib-wrapped or as
// raw deflate: both are accepted. Failure as for gunzip.
[[nodiscard]] bool inflate_deflate(array<uint8_t>& out, const uint8_t* bytes, size_t length,
                                   size_t max_output = default_inflate_limit);

enum class zlib_coding { compress, decompress };
enum class zlib_wrapper { gzip, zlib };
// What decoding a damaged or truncated stream leaves in the output.
enum class damaged_stream { empty_output, keep_output };

// Encodes or decodes a whole buffer with the zlib wrapper or the gzip wrapper.
// Returns true when the coder reached the stream's end; false for a damaged or
// truncated stream or output beyond `max_output`, with `out` empty, or (with
// `keep_output`) holding what was decoded before the fault, at most
// `max_output` bytes.
[[nodiscard]] bool zlib_code(zlib_coding coding, array<uint8_t>& out, const uint8_t* bytes, size_t length,
                             zlib_wrapper wrapper, size_t max_output = default_inflate_limit,
                             damaged_stream on_damage = damaged_stream::empty_output);

}  // namespace tool
