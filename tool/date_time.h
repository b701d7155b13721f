#pragma once

#include <cstdint>

#include "tool/slice.h"

namespace tool {

// An instant: 100-nanosecond ticks since 1601-01-01 00:00 (UTC unless a
// zone offset was applied) over a proleptic Gregorian calendar.
// FIXME: only composing and the ISO-8601 reader so far; splitting, local
// time, printing and the locale texts are still to come.
class date_time {
 public:
  // Which parts a text carried (the units of a date value).
  enum part_flags : int32_t { has_date = 1, has_time = 2, has_seconds = 4, has_zone = 0x10 };

  static constexpr int64_t ticks_per_second = 10000000;
  static constexpr int64_t ticks_per_minute = 600000000;
  static constexpr int64_t ticks_per_day = 864000000000;

  struct fields {
    int32_t year = 0, month = 0, day = 0;
    int32_t hour = 0, minute = 0, second = 0;
    int32_t millisecond = 0, microsecond = 0, nanosecond = 0;
  };

  int64_t ticks = 0;
  int64_t zone_offset = 0;

  static bool is_leap_year(int32_t year);
  static int32_t days_in_month(int32_t year, int32_t month);

  // Sets the instant from calendar fields, carrying overflowing fields
  // upwards. False (nothing changed) for a year outside -29000..29000 or an
  // instant that 64-bit ticks cannot hold.
  [[nodiscard]] bool compose(const fields& f);

  // Reads an ISO-8601 date, time or both with an optional zone. On failure
  // the result is the zero instant and `flags` 0.
  static date_time parse_iso(chars text, int32_t& flags);
  // The wide form trims white space first.
  static date_time parse_iso(wchars text, int32_t& flags);
};

}  // namespace tool
