#pragma once
// CSS function values (gradient(...), rgb(...), var(--x, 1px), any name),
// compiled calc() expressions and the evaluation of declared values for an
// element (variables, colour and length functions).

#include <cstdint>

#include "tool/array.h"
#include "tool/string.h"
#include "tool/value.h"

namespace tool::eval {
class const_resolver;
}

namespace html {

class css_scanner;
class style_value_context;

// Function values nest at most this deep; deeper input fails the call.
constexpr int32_t max_function_nesting = 32;
// Variable references followed in a row before the evaluation gives up (a
// cycle of var() references gives undefined).
constexpr int32_t max_variable_hops = 32;

// Converts the next value token of `s`. False when the token denotes no
// value (and for calc()). `constants` may be null.
[[nodiscard]] bool value_from_token(tool::eval::const_resolver* constants, const tool::string& base_url,
                                    css_scanner& s, tool::value& out, int32_t depth = 0);
// The same for `token`, the token `s` has just read (its text is still
// current), without reading it again.
[[nodiscard]] bool value_of_token(int token, tool::eval::const_resolver* constants, const tool::string& base_url,
                                  css_scanner& s, tool::value& out, int32_t depth = 0);
// A bare word of a function argument: "--name" and other words as keyword
// symbols, "none", lengths (as an integer whose units are the length unit)
// and colours.
tool::value& value_from_word(tool::value& out, tool::wchars word);
// One argument of a function call, up to (not including) "," or ")".
// `name` is left empty for a positional argument.
[[nodiscard]] bool parse_function_argument(tool::eval::const_resolver* constants, const tool::string& base_url,
                                           css_scanner& s, tool::ustring& name, tool::value& out,
                                           int32_t depth = 0);
// The call after a T_FUNCTION token (its text is the function name), up to
// and including ")". False when the text ends first or an argument fails.
[[nodiscard]] bool parse_function_value(const tool::string& base_url, tool::eval::const_resolver* constants,
                                        css_scanner& s, tool::value& out, int32_t depth = 0);
// Compiles the text of calc(...) and appends the expression value to
// `group`. A compile error is written to the debug output and gives false
// with nothing appended.
[[nodiscard]] bool compile_style_expression(tool::eval::const_resolver* constants, const tool::string& base_url,
                                            const css_scanner& s, tool::array<tool::value>& group,
                                            const char16_t* text, int32_t length);
// The first value token of `text` (a script or embedding value), read with
// `document_url` as the source; the narrow form takes UTF-8.
[[nodiscard]] bool parse_style_value_text(const tool::string& document_url, tool::value& out, const char16_t* text,
                                          int32_t length);
[[nodiscard]] bool parse_style_value_text(const tool::string& document_url, tool::value& out, const char* utf8,
                                          int32_t length);
// A declared value evaluated for an element: var(), color() and length()
// references replaced by the variables' values (or the defaults), arrays,
// maps and functions rebuilt item by item, colour and length functions
// evaluated.
tool::value eval_style_value(style_value_context& context, const tool::value& v);

}  // namespace html
