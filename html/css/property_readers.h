#pragma once
// Readers the property handlers share: lengths and colours into style
// fields, and the keyword tests of declared values.

#include <cstdint>

#include "html/values/length_spec.h"
#include "tool/value.h"

namespace html {

struct color_value;
class style;
class style_bag;
class style_value_context;

// The null "none" (units 45038) only.
bool is_none_value(const tool::value& v);
// The null "inherit", or a length (or length()) holding the keyword inherit.
bool is_inherit_value(const tool::value& v);
// The null "auto", or the length keyword auto.
bool is_auto_value(const tool::value& v);

// Reads `v` into `field` with `mode` for bare numbers; false leaves the
// length as the length reader left it.
bool parse_length_field(length_spec& field, const tool::value& v, bare_number mode,
                        style_value_context* context = nullptr);
// A length below zero that is a measure (not a keyword, a relative step
// or an expression): what sizes and border widths may not be.
bool is_negative_measure(const length_spec& l);
// Some value of the list reads as a negative measure: a shorthand holding
// one is dropped whole.
bool has_negative_measure(const tool::value* values, int32_t count);
// Reads `v` into `field`; an unreadable value stores unset and gives false.
bool parse_color_field(color_value& field, const tool::value& v);

// The dispatcher's handlers for everything but the keyword table: lengths,
// colours, the special rules, and the property-Part rows (which answer true
// without a change until their handlers exist). `values` are evaluated.
bool apply_value_property(style_value_context* context, style& target, int32_t id, style_bag* resolver,
                          const tool::value* values, int32_t count);

}  // namespace html
