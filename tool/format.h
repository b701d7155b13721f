#pragma once
// The engine's own printf: one formatter for narrow and wide format strings
// whose results do not depend on the C library or the locale. Doubles print
// in fixed notation only ("%e" and "%g" too), NaN prints "#NAN", a null
// string prints "<NULL>".

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "tool/string.h"

namespace tool {

// Where formatted text goes when it is not a bounded buffer: `write` gets the
// text in runs; it returns how many of the units it accepted (those count).
template <typename Char>
struct format_stream {
  int32_t (*write)(void* data, const Char* text, int32_t count) = nullptr;
  void* data = nullptr;
};

// Formats into buffer[0, limit): characters past limit - 1 are dropped and
// the text is always zero-terminated (when limit > 0). Returns the number of
// characters the whole text has, also those that did not fit.
int format_engine(char* buffer, int limit, const char* format, va_list args);
int format_engine(char16_t* buffer, int limit, const char16_t* format, va_list args);
// Formats into a stream; returns the number of characters it accepted.
int format_engine(format_stream<char> out, const char* format, va_list args);
int format_engine(format_stream<char16_t> out, const char16_t* format, va_list args);

// Formats into a new string (the growing sinks of the counted strings).
string format(const char* format, ...);
string format_v(const char* format, va_list args);
ustring format(const char16_t* format, ...);
ustring format_v(const char16_t* format, va_list args);

constexpr int format_buffer_limit = 1023;
// Into a buffer of format_buffer_limit + 1 characters.
int format_to_buffer(char* buffer, const char* format, va_list args);
int format_to_wbuffer(char16_t* buffer, int limit, const char16_t* format, ...);

// The debug-output channel: one process-wide handler receives every
// diagnostic line (subsystem and severity codes are the caller's).
using debug_output_fn = void (*)(void* parameter, int subsystem, int severity, const char16_t* text,
                                 int32_t length);
struct debug_output_handler {
  debug_output_fn function = nullptr;
  void* parameter = nullptr;
};

// The default handler: writes the text as one UTF-8 line to standard error.
void debugger_output(void* parameter, int subsystem, int severity, const char16_t* text, int32_t length);

// Installs a handler (a null function silences the channel); returns the old one.
debug_output_handler set_debug_output(debug_output_handler handler);
debug_output_handler get_debug_output();

// Passes the text to the installed handler; nothing when there is none.
void debug_output(int subsystem, int severity, const char16_t* text, int32_t length);
// Formats (narrow format, UTF-8 text) and passes the result to debug_output.
void debug_printf(int subsystem, int severity, const char* format, ...);

}  // namespace tool
