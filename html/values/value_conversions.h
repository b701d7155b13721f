#pragma once

#include <cstdint>

#include "tool/slice.h"
#include "tool/string.h"
#include "tool/value.h"

namespace html {

// Small tests and conversions that the property parsers and the style reader
// share over declared values.
namespace value {

// A string whose units word is 4 (a selector).
bool is_selector(const tool::value& v);
// A string whose text equals `text` exactly.
bool string_equals(const tool::value& v, tool::wchars text);
// A length value, a length() function, or the integer 0.
bool is_length_like(const tool::value& v);
// A length value whose unit is percent.
bool is_percentage(const tool::value& v);
// A keyword symbol whose text equals `text`.
bool is_symbol(const tool::value& v, tool::wchars text);
// 1 to 4 for the first of the texts (null ones skipped) that the string
// value equals exactly, 0 for none.
int which_of(const tool::value& v, const char* a, const char* b = nullptr, const char* c = nullptr,
             const char* d = nullptr);
// The text of a string value, else empty.
tool::ustring text(const tool::value& v);
// The text of a path-data string (units 6) only, else empty.
tool::ustring path_text(const tool::value& v);
// var(--name, default), color(--name, default) or length(--name, default):
// the name without its leading "--" and the default (undefined when
// absent). False for other values.
[[nodiscard]] bool css_variable_reference(const tool::value& v, tool::ustring& name, tool::value& default_value);
// An object value holding `object` with a reference (how expression objects
// are stored in values).
tool::value from_object(tool::resource* object);

}  // namespace value

// A percentage as its number / 100, a float as itself, anything else
// `default_value`.
double percent_to_fraction(const tool::value& v, double default_value);

// An unset float field is +infinity: undefined and null read as it, and it
// reads back as undefined.
float float_from_value(const tool::value& v);
tool::value float_to_value(float f);

// A duration value in milliseconds (truncated); -1 for anything else.
int32_t duration_ms(const tool::value& v);

// "infinite" gives -3, an integer itself, anything else 0.
constexpr int32_t iteration_infinite = -3;
int32_t iteration_count(const tool::value& v);

// Opacity bytes: -1 unset, -2 inherit, else 0..255.
constexpr int32_t opacity_unset = -1;
constexpr int32_t opacity_inherit = -2;
int32_t opacity_from_value(const tool::value& v);
tool::value opacity_to_value(int32_t opacity);

// The text of a number, consumed completely: an integer, a big integer, a
// float or a number with a unit; undefined when any character is left.
tool::value value_from_number_text(tool::wchars text);
// A value read as a number (booleans, integers, floats, durations, angles,
// number text in strings, lengths), 0 otherwise, as a 32-bit float.
float value_get_float(const tool::value& v);

}  // namespace html
