#pragma once

#include <cstdint>

#include "tool/value.h"

namespace html {

// The background-repeat (and foreground-repeat) code: a mode in the low four
// bits, a keep-ratio flag and, with expand, the sides that stretch.
namespace repeat_code {

enum : int32_t {
  no_repeat = 0,
  repeat = 1,
  repeat_x = 2,
  repeat_y = 3,
  stretch = 4,
  expand = 5,
  mode_mask = 0xF,
  stretch_left = 0x10,
  stretch_top = 0x20,
  stretch_right = 0x40,
  stretch_bottom = 0x80,
  stretch_middle = 0x100,
  keep_ratio = 0x8000,
  unset = INT32_MIN,
};

// Reads the code from declared values (the first decides; a function's
// items are its arguments). Unknown words fail and leave `field` unchanged.
[[nodiscard]] bool parse(int32_t& field, const tool::value* values, int32_t count);
// Unset gives undefined; a mode with flags gives a list of keyword symbols.
tool::value to_value(int32_t code);

}  // namespace repeat_code

}  // namespace html
