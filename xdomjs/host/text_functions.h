#pragma once
// The "printf" and "scanf" globals of every realm: printf formats its
// arguments by a printf-style format into a new string (writing nothing
// anywhere), scanf reads values out of a text by a scanf-style format and
// answers them as an array.

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"
#include "tool/string.h"

namespace vjs {

class xcontext;

// The text of printf(format, ...argv). Throws om::type_error "int expected"
// or "number expected" for an argument a numeric conversion cannot take.
tool::ustring format_printf(xcontext& c, tool::wchars format, int argc, script_value* argv);
// The values scanf(format, text) converts, as a new Array; those converted
// before a mismatch are kept.
script_value scan_values(xcontext& c, const tool::ustring& format, const tool::ustring& text);

// The entries of the two globals (for the realms' global lists).
script_value printf_function(JSContext* ctx, script_value this_value, int argc, script_value* argv);
script_value scanf_function(JSContext* ctx, script_value this_value, int argc, script_value* argv);

}  // namespace vjs
