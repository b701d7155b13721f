#pragma once

#include <cstdint>

#include "jsengine/runtime/forward.h"
#include "jsengine/runtime/value.h"

// Date: time values, their calendar fields, string forms and parsing.
//
// Conversions between UTC and local time take the offset in effect at that
// date by the system's zone rules (`get_timezone_offset_at`).
namespace vjs {

// The field record: year, month (0-11), day (1-31), hours, minutes, seconds,
// milliseconds, weekday (0 Sunday), offset in minutes (local minus UTC).
constexpr int date_field_count = 9;

int64_t floor_div64(int64_t a, int64_t b);
// Non-negative for a positive `b`.
int64_t floor_mod64(int64_t a, int64_t b);
// Days from 1970-01-01 to January 1st of `year`.
int64_t days_from_year(int64_t year);
int64_t days_in_year(int64_t year);
// The year holding day `days` (counted from 1970-01-01).
int64_t year_from_days(int64_t days);
// TimeClip: truncated toward zero when |t| <= 8.64e15 (-0 becomes +0), else NaN.
double date_time_clip(double t);
// Milliseconds since 1970 from the system clock.
double current_time_ms();

// The time value of `this_value`; TypeError "not a Date object" otherwise.
// Returns 0 or -1.
[[nodiscard]] int date_this_value(JSContext* ctx, double* out, script_value this_value);
// Stores `t` into the Date `this_value` and returns it as a number; TypeError
// "not a Date object" otherwise.
script_value date_set_value(JSContext* ctx, script_value this_value, double t);
// Fills `fields` from the time value `t`, as local or UTC fields. An invalid
// `t` gives false, or with `force` the fields of time value 0 (no offset applied).
bool date_get_fields(double t, double fields[date_field_count], bool local, bool force);
// The time value of fields 0-6 (local or UTC), after TimeClip; NaN when any
// field is not finite.
double date_make_time(const double fields[date_field_count], bool local);
// The time value Date.parse gives for `text` (NaN when no form matches).
double date_parse_text(const char* text, size_t length);

// A Date with the realm's Date prototype holding `t`.
script_value new_date_object(JSContext* ctx, double t);
// Date.prototype, its methods, the constructor and its statics. 0 or -1.
[[nodiscard]] int date_init(JSContext* ctx);

}  // namespace vjs
