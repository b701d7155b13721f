#pragma once

#include <cstddef>
#include <cstdint>

#include "tool/slice.h"

namespace tool {

// An instant on the 100-nanosecond scale that starts at 1601-01-01 00:00 UTC,
// over a proleptic Gregorian calendar (years -29000 to 29000). Calendar fields
// are split and composed here, not by the platform, so far dates work alike
// everywhere. `zone_offset` records the offset the last to_local() added.
class date_time {
 public:
  static constexpr int64_t ticks_per_second = 10'000'000;
  static constexpr int64_t ticks_per_minute = 600'000'000;
  static constexpr int64_t ticks_per_day = 864'000'000'000;
  // Internal day count of 1601-01-01 (0000-01-01 is day 0 of that count).
  static constexpr int64_t day_of_1601 = 584754;
  // The day before 0000-01-01: the day a time without a date lands on.
  static constexpr int64_t time_only_day = -584755;
  static constexpr int min_year = -29000;
  static constexpr int max_year = 29000;

  // What a date text carried; stored as the units of a date value.
  enum part_flags : int32_t { has_date = 1, has_time = 2, has_seconds = 4, has_zone = 0x10 };

  // The split form. day_of_year is 0-based; day_of_week 0 = Monday .. 6 = Sunday.
  struct fields {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    int millisecond = 0, microsecond = 0, nanosecond = 0;
    int day_of_year = 0, day_of_week = 0;
  };

  int64_t ticks = 0;
  int64_t zone_offset = 0;

  date_time() = default;
  explicit date_time(int64_t t) : ticks(t) {}
  // An out-of-range year leaves the zero instant.
  date_time(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

  // The current UTC time, offset 0.
  static date_time now();
  // The current local zone offset in ticks (east of UTC is positive).
  static int64_t local_offset();
  // Removes the recorded offset, then adds the current local offset and records it.
  void to_local();

  static bool is_leap_year(int year);
  // 0 for a month outside 1-12.
  static int days_in_month(int year, int month);

  // Builds the instant from fields, carrying overflowing lower fields upwards.
  // Fails (false, nothing changed) for a year outside -29000..29000 or an
  // instant beyond the 64-bit tick range.
  [[nodiscard]] bool compose(const fields& f);
  fields split() const;

  int day() const { return split().day; }
  // Each setter splits, replaces one field and composes; false when composing fails.
  bool set_year(int year);
  // Months past 12 or below 1 move the year: 14 is February of the next year,
  // 0 December of the year before.
  bool set_month(int month);
  bool set_day(int day);
  bool set_hour(int hour);
  bool set_minute(int minute);
  bool set_second(int second);

  // Reads an ISO-8601 date, time or both. On failure returns the zero instant
  // and sets `flags` to 0; otherwise `flags` holds the `part_flags` bits found.
  static date_time parse_iso(chars text, int32_t& flags);
  // The same over UTF-16 text; white space around it is ignored.
  static date_time parse_iso(wchars text, int32_t& flags);

  // "local", "utc"/"UTC" or "+hh:mm"/"-hh:mm" as ticks; anything else gives 0.
  static int64_t zone_offset_of(chars text);

  // Writes the ISO-8601 text for the part flags into `out` (zero-terminated,
  // at most 40 characters) and returns its length.
  static size_t print_iso(date_time dt, int flags, char* out, size_t capacity);

  bool operator==(const date_time& o) const { return ticks == o.ticks; }
};

}  // namespace tool
