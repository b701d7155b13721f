#pragma once
// Readers of the transform and transform-origin properties.

#include <cstdint>
#include <optional>

#include "tool/resource.h"
#include "tool/value.h"

namespace html {

class style;
class transforms;

// The declared transform functions as a list: none gives an empty list; a
// value that is no function, an unknown name, a wrong argument count or an
// argument that does not read gives null. `out` always receives the result.
tool::handle<transforms>& parse_transform_list(tool::handle<transforms>& out, const tool::value* values,
                                               int32_t count);
// One value sets both axes, two set x then y; other counts change nothing.
// When y does not read, x is cleared too. False for any failure.
[[nodiscard]] bool parse_transform_origin(style& target, const tool::value* values, int32_t count);

// The dispatcher's rows of this reader (transform, transform-origin); no
// value for other ids.
std::optional<bool> apply_transform_property(style& target, int32_t id, const tool::value* values, int32_t count);

}  // namespace html
