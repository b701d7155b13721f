#pragma once
// The everyday globals of pages written for browsers, in document realms:
// queueMicrotask, structuredClone, atob and btoa, performance.now,
// TextEncoder and TextDecoder (UTF-8), URLSearchParams (also
// URL.searchParams) and DOMParser. matchMedia lives in media_query_list.

#include <cstdint>
#include <string>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/array.h"
#include "tool/string.h"

namespace vjs {

// The bytes of a forgiving-base64 text (white space skipped, padding
// optional); false for text that is not base64.
[[nodiscard]] bool decode_forgiving_base64(tool::wchars text, std::string& out);
// UTF-8 bytes as UTF-16 (a byte-order mark kept), each ill-formed sequence
// replaced by U+FFFD as browsers' decoders do; false at the first
// ill-formed sequence when `fatal`.
[[nodiscard]] bool decode_utf8_replacing(tool::bytes data, bool fatal, tool::ustring& out);

void define_web_globals(JSContext* ctx);

// Milliseconds since the realms' common time origin (performance.now()).
double performance_now_ms();

// Helpers of the web's classes.
class xcontext;
struct class_spec;
// Raises an error of one of the web's named kinds (QuotaExceededError,
// SecurityError, InvalidCharacterError): a TypeError with that name and,
// when not 0, that code; throws exec_exception.
[[noreturn]] void throw_named_error(xcontext& c, const char* name, const char* message, int32_t code = 0);
// The constructor of classes scripts may not construct.
script_value illegal_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv);
// Registers a class of the realm; a failure leaves it out.
void register_web_class(JSContext* ctx, const class_spec& spec);

}  // namespace vjs
