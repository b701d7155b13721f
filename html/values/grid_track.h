#pragma once

#include <cstdint>

#include "tool/value.h"

namespace html {

class pixels_view;
class pixels_element;

// The size of one grid track in device pixels, read from a track
// declaration. The caller measures `content` (the max-content size) and
// prepares the record before reading.
struct grid_track {
  int32_t min = 0;
  int32_t max = 0;  // 0: none
  int32_t content = 0;
  int32_t base = 0;
  int32_t flex = 0;  // share x 1000

  // Fills the record from a declared value: minmax(a) or minmax(a, b), the
  // keywords min-content and max-content, flex shares with their limits
  // and plain lengths. Lengths convert for the element on the view against
  // its content size, vertically when `vertical`. A value that reads as no
  // length, and percentages, leave the record as it was.
  void from_value(pixels_view* view, pixels_element* element, bool vertical, const tool::value& v);
};

}  // namespace html
