#pragma once
// Border-style codes that layout and painting both test.

#include <cstdint>

namespace html {

// `hidden`: no border, as none; where table borders collapse it also
// suppresses every border it meets.
constexpr int32_t border_style_hidden = 12;

}  // namespace html
