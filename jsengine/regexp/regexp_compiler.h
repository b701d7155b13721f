#pragma once

#include <cstddef>
#include <cstdint>

#include "jsengine/runtime/forward.h"

// The regular-expression compiler: a recursive-descent parser that emits the
// byte program of regexp_program.h as it parses, and the escape reader and
// character tests it shares with the tokenizer.
namespace vjs {

constexpr int regexp_message_size = 64;

// Compiles `length` bytes of UTF-8 pattern (surrogates encoded one by one
// outside unicode mode) with `flags` (regexp_flag bits, 0x40 and 0x80 clear;
// regexp_unicode_sets reads the pattern in unicode mode with set notation).
// Returns the program, allocated through the runtime's allocator and owned by
// the caller (free with rt_free), with its size in `*program_length`. On
// failure returns null with `message` (NUL-terminated, at most 63
// characters) saying why; `*program_length` is then -1 when an exception is
// pending instead (InternalError "stack overflow" for nesting deeper than the
// native stack allows), else 0.
[[nodiscard]] uint8_t* regexp_compile(JSContext* ctx, const uint8_t* pattern, size_t length, int flags,
                                      int* program_length, char message[regexp_message_size]);

// Escape modes of `parse_escape`.
enum class escape_mode {
  plain = 0,        // no braces
  braces = 1,       // \u{...} and \x{...}
  unicode = 2,      // braces, \uHHHH\uHHHH surrogate pairs joined, octal only as \0
};

// Reads the escape after a backslash at `*pp` (the text must be NUL-terminated
// or otherwise end in a non-hex character): \b \f \n \r \t \v, \xHH, \uHHHH,
// braced forms, octal. Returns the code point and advances `*pp`; -1 for a
// malformed escape; -2 when the character starts no escape (`*pp` unchanged).
int parse_escape(const uint8_t** pp, escape_mode mode);

}  // namespace vjs
