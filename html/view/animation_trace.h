#pragma once
// A developer's view of the style animators: a page is loaded into a test
// view, a class is toggled on one element and the test clock is stepped;
// every step prints the values the element's animators wrote into its used
// style. Used by `vorlix-dev animate` and by the golden traces.

#include <cstdint>

#include "tool/slice.h"
#include "tool/string.h"

namespace html {

struct animation_trace_request {
  tool::bytes markup;
  tool::string url;
  int32_t width = 800;
  tool::ustring selector;
  tool::ustring class_name;
  int32_t step_ms = 16;
  int32_t count = 10;
};

// The trace as text: one line per step, "t=MS" and then "name=value" for
// every property an animator of the element animates, in record order; a
// last line says how many animations still run. A page without a match
// gives one line saying so.
tool::string trace_animation(const animation_trace_request& request);

}  // namespace html
