#pragma once
// Easing curves of transitions and keyframe animations: the record styles
// keep by value, the named curves and the reading of a declared value.

#include <cstdint>

#include "tool/slice.h"

namespace tool {
class value;
}

namespace html::ease {

// Control points of a cubic Bezier curve; zero for the named curves.
struct ease_params {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// t the elapsed time, b the start value, c the change, d the duration;
// gives the eased value.
using function = float (*)(const ease_params& p, float t, float b, float c, float d);

// What a style keeps: the curve (null when there is none), a word kept 0
// and the curve's parameters.
struct easing {
  function fn = nullptr;
  int32_t reserved = 0;
  ease_params params;

  bool has_function() const { return fn != nullptr; }
  float operator()(float t, float b, float c, float d) const { return fn ? fn(params, t, b, c, d) : b + c; }
  bool operator==(const easing& o) const {
    return fn == o.fn && reserved == o.reserved && params.x1 == o.params.x1 && params.y1 == o.params.y1 &&
           params.x2 == o.params.x2 && params.y2 == o.params.y2;
  }
  bool operator!=(const easing& o) const { return !(*this == o); }
  uint32_t hash() const;
};

// The curve of a name ("ease", "bounce-out", ...: 43 names, exact case),
// or null.
function find(tool::chars name);
// The first name of a curve ("ease-in" for cubic in, "cubic-bezier" for
// the Bezier curve), or null.
const char* name_of(function fn);
// The jump of "none" and "inherit": b + c at every t.
function jump();
// The curve "ease" stands for (quad in-out).
function ease_default();
// The cubic-bezier(x1, y1, x2, y2) curve.
function cubic_bezier();

// A string names a curve; cubic-bezier() with exactly four numbers gives
// the Bezier curve; anything else (the null keyword none included) a record
// without function.
easing from_value(const tool::value& v);
// `e`, or "ease" with zero parameters when `e` has no function or the jump.
easing or_default(const easing& e);

}  // namespace html::ease
