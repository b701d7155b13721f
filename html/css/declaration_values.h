#pragma once
// Readers of declaration values: the text after "property:" becomes
// tool::value items (keywords, numbers, lengths, colours, strings, URLs,
// function values, style-bag constants and compiled calc() expressions).

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"
#include "tool/value.h"

namespace tool::eval {
class const_resolver;
}

namespace html {

class css_scanner;
class style_prop_map;

// A constant reference adds nothing to a group that already holds this many
// values, so a recursive or huge constant cannot grow it without bound.
constexpr int32_t max_constant_expansion = 32;

// The grouping of a property value.
enum class value_list_mode : int32_t {
  normal = 0,  // several values stay several values unless a "," is seen
  list = 2,    // the whole value is always one group array
};

// One declaration's value up to ";", "}" (left unread) or the end.
// Space-separated values form a group; "a / b" makes a pair (array, units
// 3); "," closes a group (array, units 0); the last group of a comma list is
// an array with units 1. `out` is cleared first; on failure it keeps what
// was read so far and the scanner stands after the declaration.
[[nodiscard]] bool parse_property_value(tool::eval::const_resolver* constants, const tool::string& base_url,
                                        css_scanner& s, tool::array<tool::value>& out, bool& important,
                                        value_list_mode mode = value_list_mode::normal);
// Reads one token and appends what it denotes to `group`.
[[nodiscard]] bool parse_value_token(tool::eval::const_resolver* constants, const tool::string& base_url,
                                     css_scanner& s, tool::array<tool::value>& group, bool& important);
// The value of a variable declaration or a mixin argument, as one value.
[[nodiscard]] bool parse_value_expr(tool::eval::const_resolver* constants, const tool::string& base_url,
                                    css_scanner& s, tool::value& out);
// The value of an attribute declaration, as one value.
[[nodiscard]] bool parse_attribute_value(tool::eval::const_resolver* constants, const tool::string& base_url,
                                         css_scanner& s, tool::value& out);
// Undefined becomes the item; one other value becomes an array (units 0)
// of it and the item; an array gets the item pushed.
void append_value(tool::value& v, const tool::value& item);

enum class set_property_result : int32_t { set = 0, bad_value = 2 };
// Parses the text of one property value (the scanner is open over it) and
// hands it to `holder`: one value as it is, several as one array, none as
// undefined. On failure the holder is not called.
set_property_result set_property_text(const tool::string& document_url, style_prop_map& holder, css_scanner& s,
                                      int32_t property_id);

}  // namespace html
