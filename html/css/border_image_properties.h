#pragma once
// Readers of border-image and its longhands (source, slice, width, outset,
// repeat) into the box's shared border-image record.

#include <cstdint>
#include <optional>

#include "tool/value.h"

namespace html {

class style;
class style_value_context;

// The ids of the border-image properties.
inline constexpr int32_t border_image_id = 247;
inline constexpr int32_t border_image_source_id = 248;
inline constexpr int32_t border_image_repeat_id = 252;

// The dispatcher's rows of this reader: true when the declaration was
// taken; false when a value does not read, the style unchanged; no value
// for other ids.
std::optional<bool> apply_border_image_property(style& target, int32_t id, const tool::value* values, int32_t count,
                                                style_value_context* context = nullptr);

}  // namespace html
