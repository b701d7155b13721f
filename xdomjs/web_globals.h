#pragma once
// The everyday globals of pages written for browsers, in document realms:
// queueMicrotask, structuredClone, atob and btoa, performance.now,
// TextEncoder and TextDecoder (UTF-8), matchMedia over the engine's media
// queries, and URLSearchParams (also URL.searchParams) and DOMParser.

#include <string>

#include "jsengine/runtime/forward.h"
#include "tool/array.h"
#include "tool/string.h"

namespace vjs {

// The bytes of a forgiving-base64 text (white space skipped, padding
// optional); false for text that is not base64.
[[nodiscard]] bool decode_forgiving_base64(tool::wchars text, std::string& out);
// UTF-8 bytes as UTF-16, each ill-formed sequence replaced by U+FFFD as
// browsers' decoders do; false at the first ill-formed sequence when `fatal`.
[[nodiscard]] bool decode_utf8_replacing(tool::bytes data, bool fatal, tool::ustring& out);

void define_web_globals(JSContext* ctx);

}  // namespace vjs
