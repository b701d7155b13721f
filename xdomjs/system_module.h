#pragma once
// The engine's system module "@vorlix" (document queries and subscriptions,
// device pixels, ids, native libraries, text encodings, compression,
// hashes, base64, compilation, synchronous import, value notation and the
// module-URL resolver) and the array conversions other bindings share.

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/resource.h"
#include "tool/string.h"

namespace html {
class element;
}

namespace vjs {

class xcontext;

// A script array to 32-bit integers; om::type_error "Array expected" for
// anything else, "int expected" for an element that is no number.
tool::array<int32_t> js_to_int_array(JSContext* ctx, script_value v);
// A new script array of the elements' objects; null for an empty slot or an
// element marked as removed.
script_value elements_to_js(JSContext* ctx, const tool::array<tool::handle<html::element>>& elements);

// A new unique id: four base-36 words, upper-cased; the sequential form
// puts a strictly increasing time stamp in front ("%08X%08X.%s").
tool::string make_unique_id(bool sequential);

// "compress" and "decompress" of the module: "gz" the gzip wrapper, "gzip"
// the zlib one, anything else the compact format. Damaged input gives what
// came out, never an error; output stops at `max_output` bytes (a compact
// stream asking for more gives nothing).
tool::array<uint8_t> compress_bytes(tool::bytes data, tool::chars method);
tool::array<uint8_t> decompress_bytes(tool::bytes data, tool::chars method, size_t max_output = size_t(1) << 30);

// Whether source text is a module: a ".mjs" URL, or a first token
// "export", or "import" not followed by "." or "(".
bool source_is_module(tool::chars url, tool::bytes source);

// Registration of the module in a new context.
void register_system_module(xcontext& c);

}  // namespace vjs
