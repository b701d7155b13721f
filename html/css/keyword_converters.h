#pragma once
// Converters between keyword fields of the computed record and values:
// one implementation parameterised by the keyword set. A keyword field is
// signed 32-bit with 0x80000000 unset and 0x80000001 inherit.

#include <cstdint>

#include "html/values/keyword_sets.h"
#include "tool/slice.h"
#include "tool/string.h"
#include "tool/value.h"

namespace gool {
class cursor;
}

namespace html {

// Unset: undefined; inherit: null with unit 0xFFFF; else an enum value of
// the set.
tool::value read_keyword(int32_t field, const keyword_set& set);
// Accepts undefined (refused), the inherit null, the none and auto nulls
// (when the set has that word), an enum value of this very set, a keyword
// string and any integer (stored unchecked). False leaves the field.
[[nodiscard]] bool write_keyword(int32_t& field, const tool::value& v, const keyword_set& set);
// "inherit" or a keyword of the set, ignoring case. False leaves the field.
[[nodiscard]] bool parse_keyword(int32_t& field, tool::wchars text, const keyword_set& set);
// A field written from the value; unset when the value is refused.
int32_t make_keyword(const tool::value& v, const keyword_set& set);

// Flag sets (text-decoration-line, font-variant-ligatures): 0 clears,
// other codes are ORed in.
[[nodiscard]] bool write_flag(int32_t& field, const tool::value& v, const keyword_set& set);
// True when at least one value was accepted.
[[nodiscard]] bool write_flags(int32_t& field, const tool::value* values, int32_t count, const keyword_set& set);

// Unset (0x80000000) gives undefined, else an integer.
tool::value read_integer(int32_t field);
// -1 gives undefined, else an integer in milliseconds.
tool::value read_duration(int32_t field);
// Empty gives undefined, else a string with the given units.
tool::value read_narrow(const tool::string& s, int32_t units);
// A standard cursor by name, a custom one by its URL (units 3).
tool::value read_cursor(const gool::cursor* c);

// The out field starts unset; "inherit" gives the inherit marker, else the
// first keyword of the set equal to the text ignoring case.
[[nodiscard]] bool parse_inherit_or_keyword(int32_t& out, tool::wchars text, const keyword_set& set);

// The placements of popups (a numeric keypad layout) and the sides a popup
// attaches to.
const keyword_set& popup_position_keywords();
const keyword_set& popup_attachment_keywords();

}  // namespace html
