#pragma once
// Text forms of values: the JSON / value-notation writer. The printer,
// to_json and parse_json are members of tool::value (tool/value.h).

#include <cstdint>

#include "tool/array.h"
#include "tool/value.h"

namespace tool {

// Writes values as JSON (notation 0) or in the engine's value notation
// (notation 1: bare symbols, "0d" dates, 'n' after big integers, undefined).
// Maps put each member on its own line: "\r\n", one tab per nesting level,
// the key, a tab, ':' and the value. A container met again inside itself is
// written as null the second time; nesting deeper than max_depth is written
// as null too.
class json_writer {
 public:
  static constexpr int32_t max_depth = 1000;

  explicit json_writer(int32_t notation) : notation_(notation) {}

  void write(const value& v);
  // Writes only the members of a map (no braces); other values as write().
  void write_map_body(const value& v);

  // The text written so far.
  ustring text() const { return ustring(out_.begin(), out_.length()); }
  array<char16_t>& output() { return out_; }

  // Writes `s` in double quotes with JSON escapes.
  static void write_quoted(array<char16_t>& out, wchars s);

 private:
  void write_value(const value& v, bool map_body);
  void write_scalar(const value& v);

  int32_t notation_;
  int32_t depth_ = 0;
  array<char16_t> out_;
};

// The CSS text of a colour value's 8 bytes: "rgb(r,g,b)", "rgba(r,g,b,a%)",
// "transparent", or empty for the unset value and system colours.
ustring color_text(uint64_t color);
// The one printed form of an opaque or translucent colour: "rgb(r,g,b)" when
// alpha is 255, else "rgba(r,g,b,P%)" with P = alpha x 100 / 255 rounded, so
// that reading the text back (which truncates) prints the same text again.
// Writes at most size - 1 characters and a 0; returns the count written.
int print_rgb_text(char* out, int size, int red, int green, int blue, int alpha);

}  // namespace tool
