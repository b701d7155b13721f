#pragma once
// Script bytes and the compact compressed-bytes format, shared by the
// bindings that take or give binary data.
//
// Compact format: either a 4-byte big-endian unpacked length followed by an
// LZF stream, or one byte 0xFF followed by the bytes unchanged. A length
// below 0xFF000000 never starts with 0xFF, so the first byte tells the forms
// apart.

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/slice.h"

namespace vjs {

// The most bytes a packed length may ask for: the inflate cap (1 GiB).
constexpr size_t default_unpack_limit = size_t(1) << 30;

// The bytes of an ArrayBuffer (all of them) or of a typed array (those of
// its view), borrowed: valid while the value lives (buffers never move or
// shrink). Any other value gives no bytes.
tool::bytes js_bytes_view(JSContext* ctx, script_value v);
// The same bytes, copied.
tool::array<uint8_t> js_to_bytes(JSContext* ctx, script_value v);
// Whether the value holds bytes (an ArrayBuffer, shared or not, or a typed
// array), so an empty buffer can be told from a value of another kind.
bool is_bytes_value(script_value v);
// A new ArrayBuffer holding a copy of the bytes.
script_value bytes_to_js(JSContext* ctx, tool::bytes data);

// Packs bytes into the compact format (the stored form when packing does not
// make them shorter).
tool::array<uint8_t> pack_bytes(tool::bytes data);
// Unpacks the compact format. Empty input, a packed stream shorter than 4
// bytes, a length beyond `max_output`, or a stream that is damaged or
// unpacks short all give nothing (never zero-filled bytes).
tool::array<uint8_t> unpack_bytes(tool::bytes data, size_t max_output = default_unpack_limit);

}  // namespace vjs
