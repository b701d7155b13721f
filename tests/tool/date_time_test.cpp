/*
 * Pins down the calendar arithmetic, ISO text conversion and zone handling of a date type built on
 * ticks. A tick is 100 ns, counted from 1601-01-01, and compose and split convert between ticks
 * and calendar fields. A flags word links parsing and printing: 1 marks a date, 2 a time, 4
 * seconds and 0x10 a zone, while 0 after a parse means failure. Text with an offset is converted
 * to UTC when parsed. Results that depend on the machine's zone are compared with local_offset()
 * or checked by a round trip.
 */
#include "tool/date_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using tool::date_time;

namespace {

// Months and days count from 1. Fields beyond their normal range are carried by compose, so
// callers may pass hour 25 or second 60.
date_time make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  date_time::fields f;
  f.year = y;
  f.month = mo;
  f.day = d;
  f.hour = h;
  f.minute = mi;
  f.second = s;
  date_time dt;
  EXPECT_TRUE(dt.compose(f));
  return dt;
}

// The length comes from print_iso, so the result does not rely on a terminator in the buffer.
std::string iso(date_time dt, int32_t flags) {
  char buf[64];
  size_t n = date_time::print_iso(dt, flags, buf, sizeof buf);
  return std::string(buf, n);
}

date_time parse(const char* text, int32_t& flags) { return date_time::parse_iso(tool::chars::from_cstr(text), flags); }

}  // namespace

TEST(date_time, epoch_is_a_monday_at_zero_ticks) {
  date_time dt = make(1601, 1, 1);
  EXPECT_EQ(dt.ticks, 0);
  auto f = dt.split();
  // Weekdays count from Monday as 0, and the day of the year also counts from 0.
  EXPECT_EQ(f.day_of_week, 0);
  EXPECT_EQ(f.day_of_year, 0);
}

TEST(date_time, compose_carries_and_split_round_trips) {
  struct row {
    const char* name;
    int y, mo, d, h, mi, s;
    int ey, emo, ed, eh, emi;
  };
  // Carries run from the smallest unit up: in 25:61 the 61 minutes become 1 hour and 1 minute, and
  // the resulting 26 hours become one day and 02:01. Years are numbered with a year 0, so leap
  // years continue evenly below it: 0 and -4 both have a February 29th.
  const row rows[] = {
      {"leap day is valid", 2000, 2, 29, 0, 0, 0, 2000, 2, 29, 0, 0},
      {"1900 has no leap day", 1900, 2, 29, 0, 0, 0, 1900, 3, 1, 0, 0},
      {"25:61 carries into the next day", 2021, 3, 4, 25, 61, 0, 2021, 3, 5, 2, 1},
      {"new year's eve carry", 1999, 12, 31, 23, 59, 60, 2000, 1, 1, 0, 0},
      {"before 1601", 1066, 10, 14, 9, 30, 0, 1066, 10, 14, 9, 30},
      {"year 0 is leap", 0, 2, 29, 0, 0, 0, 0, 2, 29, 0, 0},
      {"negative year", -44, 3, 15, 12, 0, 0, -44, 3, 15, 12, 0},
      {"negative leap year", -4, 2, 29, 0, 0, 0, -4, 2, 29, 0, 0},
      {"far future", 29000, 12, 31, 23, 59, 59, 29000, 12, 31, 23, 59},
      {"far past", -27000, 1, 1, 0, 0, 0, -27000, 1, 1, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto f = make(r.y, r.mo, r.d, r.h, r.mi, r.s).split();
    EXPECT_EQ(f.year, r.ey);
    EXPECT_EQ(f.month, r.emo);
    EXPECT_EQ(f.day, r.ed);
    EXPECT_EQ(f.hour, r.eh);
    EXPECT_EQ(f.minute, r.emi);
  }
}

TEST(date_time, every_day_of_a_span_round_trips) {
  // Walk day by day across century and 400-year boundaries, both signs.
  for (int64_t day = -800000; day < -780000; day += 1) {
    date_time dt(day * date_time::ticks_per_day);
    auto f = dt.split();
    date_time back;
    ASSERT_TRUE(back.compose(f));
    ASSERT_EQ(back.ticks, dt.ticks) << day;
  }
  for (int64_t day = -1000; day < 200000; day += 7) {
    // The extra 12345678 ticks put the time about 1.23 s past midnight. For negative days this
    // checks that split rounds down to the day before the instant, not towards zero.
    date_time dt(day * date_time::ticks_per_day + 12345678);
    auto f = dt.split();
    date_time back;
    ASSERT_TRUE(back.compose(f));
    ASSERT_EQ(back.ticks, dt.ticks) << day;
    // The remainder in C++ takes the sign of the dividend, so it is shifted to be non-negative:
    // -1000 % 7 is -6, and (-6 + 7) % 7 is 1, a Tuesday.
    ASSERT_EQ(f.day_of_week, ((day % 7) + 7) % 7);
  }
}

TEST(date_time, sub_second_fields) {
  date_time dt(1234567);  // 0.1234567 s
  // Each field holds only its own three digits: 1234567 ticks are 123 ms, 456 us and 7 ticks left
  // over, which are 700 ns.
  auto f = dt.split();
  EXPECT_EQ(f.millisecond, 123);
  EXPECT_EQ(f.microsecond, 456);
  EXPECT_EQ(f.nanosecond, 700);
  date_time back;
  ASSERT_TRUE(back.compose(f));
  EXPECT_EQ(back.ticks, 1234567);
}

TEST(date_time, compose_refuses_years_out_of_range) {
  // The starting value 42 shows that a refused compose leaves the old ticks in place.
  date_time dt(42);
  date_time::fields f;
  f.year = 29001;
  f.month = 1;
  f.day = 1;
  EXPECT_FALSE(dt.compose(f));
  EXPECT_EQ(dt.ticks, 42);
  // A signed 64-bit tick count reaches back about 29,227 years from 1601, to roughly year -27,626.
  f.year = -29000;  // within the year range, but before the first tick
  EXPECT_FALSE(dt.compose(f));
  EXPECT_EQ(dt.ticks, 42);
  f.year = 2000;
  // At 864,000,000,000 ticks a day, these days need about 7.2e19 ticks, while 64 bits hold about
  // 9.2e18.
  f.hour = 2'000'000'000;  // 83 million carried days: beyond the tick range
  EXPECT_FALSE(dt.compose(f));
  EXPECT_EQ(dt.ticks, 42);
}

TEST(date_time, leap_years_and_month_lengths) {
  EXPECT_TRUE(date_time::is_leap_year(2000));
  EXPECT_FALSE(date_time::is_leap_year(1900));
  EXPECT_TRUE(date_time::is_leap_year(2024));
  EXPECT_EQ(date_time::days_in_month(2023, 2), 28);
  EXPECT_EQ(date_time::days_in_month(2024, 2), 29);
  EXPECT_EQ(date_time::days_in_month(2024, 4), 30);
  // A month outside 1 to 12 has length 0.
  EXPECT_EQ(date_time::days_in_month(2024, 13), 0);
}

TEST(date_time, set_month_moves_the_year) {
  date_time dt = make(2021, 6, 15);
  // Month 0 is the month before January, so it gives December of the year before. Month 14 below
  // is 12 + 2, February of the next year.
  ASSERT_TRUE(dt.set_month(0));
  auto f = dt.split();
  EXPECT_EQ(f.year, 2020);
  EXPECT_EQ(f.month, 12);
  dt = make(2021, 6, 15);
  ASSERT_TRUE(dt.set_month(14));
  f = dt.split();
  EXPECT_EQ(f.year, 2022);
  EXPECT_EQ(f.month, 2);
  // February 2022 has 28 days, so day 31 becomes March 3rd.
  ASSERT_TRUE(dt.set_day(31));
  EXPECT_EQ(dt.split().month, 3);  // February 31st carries into March
}

TEST(date_time, parse_iso_cases) {
  struct row {
    const char* name;
    const char* text;
    int32_t flags;
    int y, mo, d, h, mi, s, ms;
  };
  // The expected fields are in UTC: 10:20:30.5+02:00 becomes 08:20:30.500, and 23:00-05 becomes
  // 04:00 on the next day. Flags add up, so 0x17 is date, time, seconds and zone. A failed parse
  // gives flags 0 and the epoch, even when a valid date came before the bad character.
  const row rows[] = {
      {"date", "2021-03-04", 1, 2021, 3, 4, 0, 0, 0, 0},
      {"date and time", "2021-03-04T10:20", 3, 2021, 3, 4, 10, 20, 0, 0},
      {"space separator", "2021-03-04 10:20:30", 7, 2021, 3, 4, 10, 20, 30, 0},
      {"offset", "2021-03-04T10:20:30.5+02:00", 0x17, 2021, 3, 4, 8, 20, 30, 500},
      {"utc", "2021-03-04T10:20Z", 0x13, 2021, 3, 4, 10, 20, 0, 0},
      {"date with zone", "2021-03-04Z", 0x11, 2021, 3, 4, 0, 0, 0, 0},
      {"negative offset hours only", "2021-03-04T23:00-05", 0x13, 2021, 3, 5, 4, 0, 0, 0},
      {"time only", "10:20", 2, -1, 12, 31, 10, 20, 0, 0},
      {"time with seconds", "10:20:30", 6, -1, 12, 31, 10, 20, 30, 0},
      {"leading space", "  2021-03-04", 1, 2021, 3, 4, 0, 0, 0, 0},
      {"trailing junk", "2021-03-04x", 0, 1601, 1, 1, 0, 0, 0, 0},
      {"no day", "2021-03", 0, 1601, 1, 1, 0, 0, 0, 0},
      {"no minutes", "2021-03-04T10", 0, 1601, 1, 1, 0, 0, 0, 0},
      {"empty", "", 0, 1601, 1, 1, 0, 0, 0, 0},
      {"year out of range", "99999-01-01", 0, 1601, 1, 1, 0, 0, 0, 0},
      {"junk after offset", "2021-03-04T10:20+02:00x", 0, 1601, 1, 1, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Starting at -1 exposes a parse that never writes the flags.
    int32_t flags = -1;
    auto f = parse(r.text, flags).split();
    EXPECT_EQ(flags, r.flags);
    EXPECT_EQ(f.year, r.y);
    EXPECT_EQ(f.month, r.mo);
    EXPECT_EQ(f.day, r.d);
    EXPECT_EQ(f.hour, r.h);
    EXPECT_EQ(f.minute, r.mi);
    EXPECT_EQ(f.second, r.s);
    EXPECT_EQ(f.millisecond, r.ms);
  }
}

TEST(date_time, time_only_lands_on_the_sentinel_day) {
  int32_t flags;
  date_time dt = parse("10:20", flags);
  // Taking away the 620 minutes of 10:20 leaves midnight of the day that stands for "no date", so
  // the division yields its day number.
  EXPECT_EQ((dt.ticks - (10 * 60 + 20) * date_time::ticks_per_minute) / date_time::ticks_per_day,
            date_time::time_only_day);
  EXPECT_EQ(iso(dt, flags), "10:20");
}

TEST(date_time, wide_form_trims) {
  int32_t flags;
  date_time dt = date_time::parse_iso(tool::wchars(u" 2021-03-04 "), flags);
  EXPECT_EQ(flags, 1);
  EXPECT_EQ(dt, make(2021, 3, 4));
  // A character outside ASCII after the date must fail the parse, unlike the spaces trimmed above.
  date_time::parse_iso(tool::wchars(u"2021-03-04\u00e9"), flags);
  EXPECT_EQ(flags, 0);
}

TEST(date_time, print_iso_forms) {
  date_time dt = make(2021, 3, 4, 10, 20, 30);
  EXPECT_EQ(iso(dt, 1), "2021-03-04");
  EXPECT_EQ(iso(dt, 2), "10:20");
  EXPECT_EQ(iso(dt, 3), "2021-03-04T10:20");
  EXPECT_EQ(iso(dt, 6), "10:20:30");
  EXPECT_EQ(iso(dt, 7), "2021-03-04T10:20:30");
  // Without any flag the date is still printed.
  EXPECT_EQ(iso(dt, 0), "2021-03-04");
  // With the zone flag the local time and the current offset are written.
  std::string zoned = iso(dt, 0x17);
  // 10 characters of date, the T, 8 of time and 6 of offset make 25. The digits depend on the
  // machine's zone, so the text is checked by parsing it back to the same instant.
  ASSERT_EQ(zoned.size(), 25u);
  int32_t flags;
  date_time back = parse(zoned.c_str(), flags);
  EXPECT_EQ(flags, 0x17);
  EXPECT_EQ(back, dt);
}

TEST(date_time, zone_offsets_by_name) {
  auto z = [](const char* t) { return date_time::zone_offset_of(tool::chars::from_cstr(t)); };
  EXPECT_EQ(z("utc"), 0);
  EXPECT_EQ(z("UTC"), 0);
  EXPECT_EQ(z("local"), date_time::local_offset());
  EXPECT_EQ(z("+02:30"), (2 * 3600 + 30 * 60) * date_time::ticks_per_second);
  EXPECT_EQ(z("-05:00"), -5 * 3600 * date_time::ticks_per_second);
  EXPECT_EQ(z("Utc"), 0);
  // Text that is not a full offset gives 0, the same answer as utc, so a caller cannot tell the
  // two apart.
  EXPECT_EQ(z("+02"), 0);
  EXPECT_EQ(z("+02:00 "), 0);
}

TEST(date_time, to_local_replaces_the_recorded_offset) {
  date_time dt = make(2021, 3, 4);
  int64_t utc = dt.ticks;
  // Sets up a value already shifted by an offset of 123 ticks. to_local must take that offset off
  // before adding the local one, or the two would pile up.
  dt.zone_offset = 123;
  dt.ticks += 123;
  dt.to_local();
  EXPECT_EQ(dt.ticks, utc + date_time::local_offset());
  EXPECT_EQ(dt.zone_offset, date_time::local_offset());
}

TEST(date_time, now_is_after_2024) {
  EXPECT_GT(date_time::now().split().year, 2023);
}
