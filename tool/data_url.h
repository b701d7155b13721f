#pragma once

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"

namespace tool {

// Decodes a "data:" URL: its MIME type (the header up to the first ';') and
// its payload, base64 when the header says so, else %-escaped. Bytes are
// appended to `bytes`. A URL with no payload (nothing after the first ',',
// or no ',') answers true and produces nothing.
[[nodiscard]] bool decode_data_url(chars data_url, string& mime_type, array<uint8_t>& bytes);

}  // namespace tool
