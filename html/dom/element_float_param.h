#pragma once
// The float kind of the element's attribute-or-style settings (the bool,
// integer and string kinds are element members).

#include "tool/string.h"

namespace html {

class element;

// The attribute of that name parsed as a value, as a float; an attribute
// that parses to nothing (empty text) answers false without looking
// further. Without the attribute, the computed style's value of that name,
// following attr() and parent-attr() as the other kinds do. False, `out`
// untouched, when found nowhere.
[[nodiscard]] bool get_float_attr_or_style(element* el, tool::chars name, float& out);

}  // namespace html
