#pragma once
// The one place where a declared CSS property becomes part of a computed
// record: evaluates the values and runs the property's handler.

#include <cstdint>

#include "tool/value.h"

namespace html {

class style;
class style_bag;
class style_value_context;

// Whether the property and its values were understood. `resolver` finds
// constants of the declaring bag (null for important declarations).
bool apply_style_property(style_value_context* ctx, style& target, int32_t id, style_bag* resolver,
                          const tool::value* values, int32_t count);

// The same for one declared value as a declaration list keeps it: an array
// of several values reaches the handler as its items; a lone "a / b" pair
// of border-radius stays whole, as that reader splits its radii there.
bool apply_declared_value(style_value_context* ctx, style& target, int32_t id, style_bag* resolver,
                          const tool::value& declared);

}  // namespace html
