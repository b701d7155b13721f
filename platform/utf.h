#pragma once

// UTF-8 and UTF-16 conversion for the stand-ins' boundary with Linux.
// Malformed input becomes U+FFFD; nothing is dropped silently.

#include <string>
#include <string_view>

namespace platform {

std::string to_utf8(std::u16string_view text);
std::u16string from_utf8(std::string_view text);
// False when `text` is not well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

}  // namespace platform
