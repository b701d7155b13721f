#pragma once

#include <cstdint>

namespace tool {

// LZF byte packing: literal runs and back references within an 8 KiB window,
// with no header and no end marker (the unpacked size travels beside the stream).

// Packs `in` into `out`. Returns the number of bytes written, or 0 when the
// stream does not fit into `out_capacity` with room to spare (callers then keep
// the data as it is) and for an empty input. Never writes past the capacity.
// The output is deterministic: the archive packer relies on it byte for byte.
[[nodiscard]] uint32_t lzf_compress(const void* in, uint32_t in_length, void* out, uint32_t out_capacity);

// Unpacks a stream into `out`. Returns the number of bytes written; stops when
// the output is full or the stream is used up. Returns 0 with errno set on
// failure: E2BIG when an element does not fit into the output, EINVAL when a
// back reference reaches before the start of the output or the stream ends
// inside an element. Never reads past `in + in_length`; allocates nothing.
[[nodiscard]] uint32_t lzf_decompress(const void* in, uint32_t in_length, void* out, uint32_t out_capacity);

}  // namespace tool
