#include "tool/data_url.h"

#include "tool/base64.h"
#include "tool/url.h"

namespace tool {

bool decode_data_url(chars text, string& mime_type, array<uint8_t>& bytes) {
  int32_t comma = text.index_of(',');
  if (comma < 0 || comma + 1 >= text.size()) return true;
  chars header = text.substr(0, comma);
  chars payload = text.substr(comma + 1);
  // The "data:" prefix is skipped, not checked.
  header = header.size() > 5 ? header.substr(5) : chars();
  int32_t semicolon = header.index_of(';');
  mime_type = string(semicolon >= 0 ? header.substr(0, semicolon) : header);
  if (match(header, chars("*base64*")) == 0) {
    const int32_t at = bytes.length();
    size_t decoded = base64_decoded_length(payload.start, static_cast<size_t>(payload.size()));
    if (decoded > static_cast<size_t>(INT32_MAX - at) || !bytes.size(at + static_cast<int32_t>(decoded))) return false;
    size_t written = base64_decode_to(payload.start, static_cast<size_t>(payload.size()), bytes.target().start + at);
    bytes.size(at + static_cast<int32_t>(written));
    return true;
  }
  // The unescaped bytes are kept as they are: a text payload is UTF-8
  // already, and a binary one must not pass through a text decoder.
  string unescaped = url::unescape_bytes(payload);
  return bytes.append(reinterpret_cast<const uint8_t*>(unescaped.c_str()), unescaped.length());
}

}  // namespace tool
