#pragma once
// Typed converters of attribute text, chosen by a widget's "as" attribute.

#include "tool/string.h"
#include "tool/value.h"

namespace html {

enum class value_converter { string, integer, floating, numeric, automatic };

// "string", "integer", "float", "numeric", "auto"; any other text is "string".
value_converter converter_by_name(tool::wchars as);
// The text as a value: a number only when it uses up the whole text, else
// the text itself as a string.
tool::value convert_text(value_converter kind, const tool::ustring& text);

}  // namespace html
