#include "tool/date_time.h"

#include <time.h>

#include <cstdio>
#include <cstring>

namespace tool {

namespace {

constexpr int days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t unix_epoch_seconds = 11644473600LL;

// Floor division and its remainder, so negative years and instants before
// 1601 split and compose by the same rule.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

// Leap years from year 1 up to and including `year` (negative for years below 0).
int64_t leap_days(int64_t year) {
  return floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400);
}

bool leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Day number of January 1st of `year` in the count where 0000-01-01 is 0.
int64_t year_start(int64_t year) { return year * 365 + leap_days(year) + 1 - (leap(year) ? 1 : 0); }

bool mul_add(int64_t a, int64_t b, int64_t c, int64_t& out) {
  int64_t m;
  if (__builtin_mul_overflow(a, b, &m)) return false;
  return !__builtin_add_overflow(m, c, &out);
}

// Reads decimal digits after optional white space; false when there are none.
bool read_number(const char*& p, const char* end, int64_t& out) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
  if (p >= end || *p < '0' || *p > '9') return false;
  int64_t n = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    if (n < 100'000'000'000LL) n = n * 10 + (*p - '0');
    ++p;
  }
  out = n;
  return true;
}

bool at(const char* p, const char* end, char c) { return p < end && *p == c; }

}  // namespace

date_time::date_time(int year, int month, int day, int hour, int minute, int second) {
  fields f;
  f.year = year;
  f.month = month;
  f.day = day;
  f.hour = hour;
  f.minute = minute;
  f.second = second;
  (void)compose(f);
}

date_time date_time::now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return date_time((static_cast<int64_t>(ts.tv_sec) + unix_epoch_seconds) * ticks_per_second +
                   ts.tv_nsec / 100);
}

int64_t date_time::local_offset() {
  time_t t = time(nullptr);
  struct tm local {};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) * ticks_per_second;
}

void date_time::to_local() {
  ticks -= zone_offset;
  zone_offset = local_offset();
  ticks += zone_offset;
}

bool date_time::is_leap_year(int year) { return leap(year); }

int date_time::days_in_month(int year, int month) {
  switch (month) {
    case 2: return leap(year) ? 29 : 28;
    case 4: case 6: case 9: case 11: return 30;
    case 1: case 3: case 5: case 7: case 8: case 10: case 12: return 31;
    default: return 0;
  }
}

bool date_time::compose(const fields& f) {
  if (f.year < min_year || f.year > max_year) return false;
  int month = f.month < 1 ? 1 : (f.month > 12 ? 12 : f.month);

  // Carry upwards; nanoseconds round to whole 100 ns.
  int64_t hundreds = static_cast<int64_t>(f.nanosecond) + 50;
  int64_t us = f.microsecond + floor_div(hundreds, 1000);
  hundreds = floor_mod(hundreds, 1000) / 100;
  int64_t ms = f.millisecond + floor_div(us, 1000);
  us = floor_mod(us, 1000);
  int64_t sec = f.second + floor_div(ms, 1000);
  ms = floor_mod(ms, 1000);
  int64_t min = f.minute + floor_div(sec, 60);
  sec = floor_mod(sec, 60);
  int64_t hour = f.hour + floor_div(min, 60);
  min = floor_mod(min, 60);
  int64_t carried_days = floor_div(hour, 24);
  hour = floor_mod(hour, 24);

  int64_t day_number;
  if (f.year == 0 && f.month == 0 && f.day == 0) {
    day_number = time_only_day + carried_days;
  } else {
    day_number = static_cast<int64_t>(f.year) * 365 + leap_days(f.year) + days_before_month[month - 1] +
                 f.day + carried_days;
    if (month <= 2 && leap(f.year)) day_number -= 1;
    day_number -= day_of_1601;
  }
  int64_t within_day = ((hour * 3600 + min * 60 + sec) * ticks_per_second) + ms * 10'000 + us * 10 + hundreds;
  int64_t result;
  if (!mul_add(day_number, ticks_per_day, within_day, result)) return false;
  ticks = result;
  return true;
}

date_time::fields date_time::split() const {
  fields f;
  int64_t seconds = floor_div(ticks, ticks_per_second);
  int64_t rest = floor_mod(ticks, ticks_per_second);
  int64_t days = floor_div(seconds, 86400);
  int64_t second_of_day = floor_mod(seconds, 86400);
  f.day_of_week = static_cast<int>(floor_mod(days + 584752, 7));

  int64_t n = days + day_of_1601;  // 0000-01-01 is 0
  // Estimate the year from the mean Gregorian year, then correct it.
  int64_t year = floor_div(n * 400, 146097);
  while (year_start(year + 1) <= n) ++year;
  while (year_start(year) > n) --year;
  int doy = static_cast<int>(n - year_start(year));
  f.year = static_cast<int>(year);
  f.day_of_year = doy;
  bool is_leap = leap(year);
  int month = 12;
  while (month > 1) {
    int before = days_before_month[month - 1] + (is_leap && month > 2 ? 1 : 0);
    if (doy >= before) {
      doy -= before;
      break;
    }
    --month;
  }
  f.month = month;
  f.day = doy + 1;

  f.hour = static_cast<int>(second_of_day / 3600);
  f.minute = static_cast<int>(second_of_day / 60 % 60);
  f.second = static_cast<int>(second_of_day % 60);
  f.millisecond = static_cast<int>(rest / 10000);
  f.microsecond = static_cast<int>(rest / 10 % 1000);
  f.nanosecond = static_cast<int>(rest % 10 * 100);
  return f;
}

bool date_time::set_year(int year) {
  fields f = split();
  f.year = year;
  return compose(f);
}

bool date_time::set_month(int month) {
  fields f = split();
  int year_shift = month / 12;
  int m = month % 12;
  if (m < 0) {
    m += 12;
    --year_shift;
  }
  if (m == 0) {
    m = 12;
    --year_shift;
  }
  f.year += year_shift;
  f.month = m;
  return compose(f);
}

bool date_time::set_day(int day) {
  fields f = split();
  f.day = day;
  return compose(f);
}

bool date_time::set_hour(int hour) {
  fields f = split();
  f.hour = hour;
  return compose(f);
}

bool date_time::set_minute(int minute) {
  fields f = split();
  f.minute = minute;
  return compose(f);
}

bool date_time::set_second(int second) {
  fields f = split();
  f.second = second;
  return compose(f);
}

date_time date_time::parse_iso(chars text, int32_t& flags) {
  flags = 0;
  const char* p = text.start;
  const char* end = text.start + text.size();
  fields f;
  int base = 0;
  int64_t n = 0;
  int64_t offset = 0;
  bool zone = false;

  auto fits = [](int64_t v, int64_t limit) { return v <= limit; };
  if (!read_number(p, end, n)) return date_time();
  bool want_zone = false;
  if (at(p, end, ':')) {
    if (!fits(n, 1'000'000)) return date_time();
    f.hour = static_cast<int>(n);
    base = has_time;
  } else {
    if (!fits(n, max_year)) return date_time();
    f.year = static_cast<int>(n);
    int64_t month, day;
    if (!at(p, end, '-')) return date_time();
    ++p;
    if (!read_number(p, end, month) || !at(p, end, '-')) return date_time();
    ++p;
    if (!read_number(p, end, day)) return date_time();
    if (!fits(month, 1'000'000) || !fits(day, 1'000'000)) return date_time();
    f.month = static_cast<int>(month);
    f.day = static_cast<int>(day);
    if (p == end) {
      base = has_date;
      want_zone = true;
    } else if (*p != 'T' && *p != 't' && *p != ' ') {
      base = has_date;
      want_zone = true;
    } else {
      ++p;
      if (!read_number(p, end, n) || !fits(n, 1'000'000)) return date_time();
      f.hour = static_cast<int>(n);
      base = has_date | has_time;
    }
  }

  if (!want_zone) {
    // Minutes are required after the hour.
    if (!at(p, end, ':')) return date_time();
    ++p;
    if (!read_number(p, end, n) || !fits(n, 1'000'000)) return date_time();
    f.minute = static_cast<int>(n);
    if (at(p, end, ':')) {
      ++p;
      if (!read_number(p, end, n) || !fits(n, 1'000'000)) return date_time();
      f.second = static_cast<int>(n);
      if (at(p, end, '.')) {
        ++p;
        // Milliseconds are the fraction times 1000, truncated.
        int scale = 100, ms = 0;
        while (p < end && *p >= '0' && *p <= '9') {
          ms += (*p - '0') * scale;
          scale /= 10;
          ++p;
        }
        f.millisecond = ms;
      }
      base += has_seconds;
    }
  }

  // Zone.
  if (p < end) {
    if (*p == 'Z' || *p == 'z') {
      ++p;
      zone = true;
    } else if (*p == '+' || *p == '-') {
      bool negative = *p == '-';
      ++p;
      int64_t hours = 0, minutes = 0;
      if (!read_number(p, end, hours) || hours > 99) return date_time();
      if (at(p, end, ':')) {
        ++p;
        if (!read_number(p, end, minutes) || minutes > 99) return date_time();
      }
      offset = (hours * 3600 + minutes * 60) * ticks_per_second;
      if (negative) offset = -offset;
      zone = true;
    }
    if (p != end) return date_time();
  }

  date_time result;
  if (!result.compose(f)) return date_time();
  if (__builtin_sub_overflow(result.ticks, offset, &result.ticks)) return date_time();
  flags = base | (zone ? has_zone : 0);
  return result;
}

date_time date_time::parse_iso(wchars wide, int32_t& flags) {
  flags = 0;
  const char16_t* text = wide.start;
  size_t length = static_cast<size_t>(wide.size());
  size_t start = 0;
  auto space = [](char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; };
  while (start < length && space(text[start])) ++start;
  while (length > start && space(text[length - 1])) --length;
  // Every character a date text may hold is ASCII; anything else cannot parse.
  char narrow[64];
  if (length - start >= sizeof narrow) return date_time();
  size_t n = 0;
  for (size_t i = start; i < length; ++i) {
    if (text[i] > 0x7F) return date_time();
    narrow[n++] = static_cast<char>(text[i]);
  }
  return parse_iso(chars(narrow, static_cast<int32_t>(n)), flags);
}

int64_t date_time::zone_offset_of(chars zone) {
  const char* text = zone.start;
  size_t length = static_cast<size_t>(zone.size());
  auto is = [&](const char* word) { return std::strlen(word) == length && (!length || std::memcmp(text, word, length) == 0); };
  if (is("local")) return local_offset();
  if (is("utc") || is("UTC")) return 0;
  const char* p = text;
  const char* end = text + length;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t hours, minutes;
  if (!read_number(p, end, hours) || hours > 99 || !at(p, end, ':')) return 0;
  ++p;
  if (!read_number(p, end, minutes) || minutes > 99 || p != end) return 0;
  int64_t offset = (hours * 3600 + minutes * 60) * ticks_per_second;
  return negative ? -offset : offset;
}

size_t date_time::print_iso(date_time dt, int flags, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  if (flags & has_zone) dt.to_local();
  fields f = dt.split();
  int n;
  switch (flags & 0xF) {
    case 2: n = std::snprintf(out, capacity, "%02d:%02d", f.hour, f.minute); break;
    case 3:
      n = std::snprintf(out, capacity, "%04d-%02d-%02dT%02d:%02d", f.year, f.month, f.day, f.hour, f.minute);
      break;
    case 6: n = std::snprintf(out, capacity, "%02d:%02d:%02d", f.hour, f.minute, f.second); break;
    case 7:
      n = std::snprintf(out, capacity, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                        f.second);
      break;
    default: n = std::snprintf(out, capacity, "%04d-%02d-%02d", f.year, f.month, f.day); break;
  }
  if (n < 0) n = 0;
  size_t len = static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
  if (flags & has_zone) {
    int64_t minutes = dt.zone_offset / ticks_per_minute;
    char sign = minutes < 0 ? '-' : '+';
    if (minutes < 0) minutes = -minutes;
    int m = std::snprintf(out + len, capacity - len, "%c%02d:%02d", sign, static_cast<int>(minutes / 60),
                          static_cast<int>(minutes % 60));
    if (m > 0) len += static_cast<size_t>(m) < capacity - len ? static_cast<size_t>(m) : capacity - len - 1;
  }
  return len;
}

}  // namespace tool
