#pragma once

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Math, the microsecond clock and the local time-zone offset.
namespace vjs {

// The global "Math" object (made on first use). 0 or -1.
[[nodiscard]] int add_math_builtins(JSContext* ctx);
// Seeds the realm's random generator from the time of day.
void seed_random(JSContext* ctx);
// The global `__date_clock`: microseconds since 1970 in steps of 1000.
script_value date_clock(JSContext* ctx, script_value this_value, int argc, script_value* argv);
// The local offset in minutes, positive west of UTC, in effect at the UTC
// time `utc_ms` by the system's zone rules (0 for a time it cannot place).
int get_timezone_offset_at(double utc_ms);
// The same, now.
int get_timezone_offset();

}  // namespace vjs
