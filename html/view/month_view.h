#pragma once
// Calendar dates, the escaping of localized text put into generated markup,
// and the markup of one month as a table of days. The calendar widgets and
// the scripts' month views both build on these.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tool/date_time.h"
#include "tool/string.h"

namespace html {

// A day of the Gregorian calendar in some time zone: year, month (1-12),
// day, and the zone's offset from UTC in 100-ns units. Zero fields mean
// "not given".
struct calendar_date {
  int32_t year = 0, month = 0, day = 0;
  int64_t zone_offset = 0;

  // Today in the zone: the current UTC time plus the offset.
  static calendar_date today(int64_t zone_offset);
  // The calendar day of an instant moved by the zone offset.
  static calendar_date of_instant(tool::date_time utc, int64_t zone_offset);

  // "today" or "now" set today; else "%d-%d-%d": two numbers (year and a
  // month 1-12) leave the day 0, three must make a valid date. False on
  // anything else (the day is reset to 0 first).
  [[nodiscard]] bool parse(tool::chars text);
  // All fields non-zero and the date survives a round trip through the
  // calendar arithmetic (February 30 does not).
  bool is_valid() const;
  // Midnight of the date as an instant on the zone's clock (not shifted).
  tool::date_time at_midnight() const;
  // Midnight of the date in the zone, expressed in UTC.
  tool::date_time midnight_utc() const { return tool::date_time(at_midnight().ticks - zone_offset); }
  // Takes year, month and day of an instant on the zone's clock.
  void set_from(tool::date_time local);
  // Adds days through the calendar arithmetic (carries into months and years).
  void add_days(int32_t n);
  // 0 Monday .. 6 Sunday.
  int32_t day_of_week() const;
  // The full month name ("MMMM") in the locale.
  tool::ustring month_name(tool::wchars locale) const;
  // "%04u-%02u-%02u".
  std::string iso_text() const;

  bool same_day(const calendar_date& o) const { return year == o.year && month == o.month && day == o.day; }
  bool before(const calendar_date& o) const {
    if (year != o.year) return year < o.year;
    if (month != o.month) return month < o.month;
    return day < o.day;
  }
};

// Appends `text` as UTF-8 with the five markup characters written as
// entities; surrogate halves are encoded one by one, as three bytes each.
void html_escape(tool::wchars text, std::string& out);

// What month_view_markup writes. A field holding `unset` was not given.
struct month_view_options {
  static constexpr int32_t unset = int32_t(0x80000000u);
  // A provider answers narrow text for a cell's day, month (1-12) and year,
  // or nothing to end the markup (the caller has an error to report).
  using provider = std::function<std::optional<tool::string>(int32_t day, int32_t month, int32_t year)>;

  int32_t year = unset, month = unset;
  int32_t today_year = unset, today_month = unset, today_day = unset;
  int32_t first_day_of_week = unset;  // 0 Monday .. 6 Sunday; unset: the locale's
  int32_t day_name_length = unset;    // carried for the caller; the names are cut to 2
  tool::ustring locale;
  int32_t show_week_days = 255, show_month = 255, show_year = 255;  // 1 shows; anything else hides
  provider day_class, day_content;
};

// The markup of one month: "<div.month-view.nM>", an optional caption,
// a head with the weekday names and at most six weeks of "<td.day>" cells,
// stopping after the month's last week. UTF-8, no byte-order mark. Empty
// (std::nullopt) when a provider ended it.
std::optional<tool::string> month_view_markup(const month_view_options& options);

}  // namespace html
