#include "tool/date_time.h"

#include <limits>

#include "tool/string.h"
#include "tool/utf8.h"

namespace tool {

namespace {

constexpr int32_t days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// The day number of 1601-01-01 in the internal count.
constexpr int64_t day_of_1601 = 584754;

// A reader over narrow text; white space is allowed before numbers.
struct iso_reader {
  const char* p;
  const char* end;

  bool at_end() const { return p >= end; }
  char peek() const { return p < end ? *p : '\0'; }
  void skip_space() {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  }
  // Up to 9 decimal digits; false when none.
  bool number(int32_t& out) {
    skip_space();
    int digits = 0;
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
      if (digits < 9) v = v * 10 + (*p - '0');
      ++digits;
      ++p;
    }
    if (!digits || digits > 9) return false;
    out = int32_t(v);
    return true;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++p;
    return true;
  }
};

}  // namespace

bool date_time::is_leap_year(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t date_time::days_in_month(int32_t year, int32_t month) {
  switch (month) {
    case 2: return is_leap_year(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    default: return month >= 1 && month <= 12 ? 31 : 0;
  }
}

bool date_time::compose(const fields& f) {
  if (f.year < -29000 || f.year > 29000) return false;
  int32_t month_index = f.month < 1 ? 1 : f.month > 12 ? 12 : f.month;
  // Carry upwards; the lower fields keep their remainders.
  int64_t ns = f.nanosecond;
  int64_t us = int64_t(f.microsecond) + ns / 1000;
  int64_t hundreds = ((ns % 1000) + 50) / 100;
  if (hundreds >= 10) {
    us += 1;
    hundreds -= 10;
  }
  int64_t ms = int64_t(f.millisecond) + us / 1000;
  us %= 1000;
  int64_t sec = int64_t(f.second) + ms / 1000;
  ms %= 1000;
  int64_t min = int64_t(f.minute) + sec / 60;
  sec %= 60;
  int64_t hour = int64_t(f.hour) + min / 60;
  min %= 60;
  int64_t days = hour / 24;
  hour %= 24;
  int64_t day_number;
  if (f.year == 0 && f.month == 0 && f.day == 0) {
    day_number = -(day_of_1601 + 1);  // a time without a date: the day before 0000-01-01
  } else {
    int64_t y = f.year;
    day_number = y * 365 + y / 4 - y / 100 + y / 400 + days_before_month[month_index - 1] + f.day + days;
    if (month_index <= 2 && is_leap_year(f.year)) day_number -= 1;
    if (f.month != 0) day_number -= day_of_1601;
  }
  // Field overflow (a day of 999999999) or the far end of the year range
  // would leave 64-bit ticks: fail instead.
  // (A few days of margin leave room for a zone offset of up to 99:99.)
  constexpr int64_t max_days = std::numeric_limits<int64_t>::max() / ticks_per_day - 8;
  if (day_number > max_days || day_number < -max_days) return false;
  ticks = day_number * ticks_per_day + (hour * 3600 + min * 60 + sec) * ticks_per_second + ms * 10000 + us * 10 +
          hundreds;
  return true;
}

date_time date_time::parse_iso(chars text, int32_t& flags) {
  date_time failed;
  flags = 0;
  iso_reader r{text.begin(), text.end()};
  fields f;
  int32_t base = 0;
  int32_t first = 0;
  if (!r.number(first)) return failed;
  bool zone_next = false;  // a date followed directly by its zone (or nothing)
  if (r.peek() == ':') {
    f.hour = first;
    base = has_time;
  } else {
    f.year = first;
    if (!r.take('-') || !r.number(f.month) || !r.take('-') || !r.number(f.day)) return failed;
    if (r.at_end()) {
      base = has_date;
      zone_next = true;
    } else if (r.peek() != 'T' && r.peek() != 't' && r.peek() != ' ') {
      base = has_date;
      zone_next = true;
    } else {
      ++r.p;
      if (!r.number(f.hour)) return failed;
      base = has_date | has_time;
    }
  }
  int64_t offset = 0;
  int32_t result = base;
  if (!zone_next) {
    if (!r.take(':') || !r.number(f.minute)) return failed;
    if (r.take(':')) {
      if (!r.number(f.second)) return failed;
      if (r.take('.')) {
        // Milliseconds: the fraction times 1000, truncated.
        int32_t scale = 100;
        while (!r.at_end() && r.peek() >= '0' && r.peek() <= '9') {
          f.millisecond += (r.peek() - '0') * scale;
          scale /= 10;
          ++r.p;
        }
      }
      result = base + has_seconds;
    }
  }
  // The zone.
  if (!r.at_end()) {
    char c = r.peek();
    if (c == 'Z' || c == 'z') {
      ++r.p;
      if (!r.at_end()) return failed;
      result |= has_zone;
    } else if (c == '+' || c == '-') {
      ++r.p;
      int32_t hours = 0, minutes = 0;
      if (!r.number(hours)) return failed;
      if (r.take(':') && !r.number(minutes)) return failed;
      if (!r.at_end() || hours > 99 || minutes > 99) return failed;
      offset = (int64_t(hours) * 3600 + int64_t(minutes) * 60) * ticks_per_second;
      if (c == '-') offset = -offset;
      result |= has_zone;
    } else {
      return failed;
    }
  }
  date_time d;
  if (!d.compose(f)) return failed;
  d.ticks -= offset;  // +hh:mm: the local time is ahead of UTC
  flags = result;
  return d;
}

date_time date_time::parse_iso(wchars text, int32_t& flags) {
  string narrow = to_utf8(text.trim());
  return parse_iso(narrow.chars(), flags);
}

}  // namespace tool
