#pragma once
// Locale texts of dates and times: pictures, short and long forms, day names
// and the locale's date and time conventions. Locale names are BCP 47 tags
// ("en-US"); an empty name means the user's default locale.

#include <string>
#include <string_view>

#include "tool/date_time.h"

namespace tool {

// Formats the date fields of `dt` by a date picture: d dd ddd dddd, M MM MMM
// MMMM, y yy yyyy, g gg, text in single quotes ('' is a quote); every other
// character is copied. Empty on failure.
std::u16string format_date_picture(date_time dt, std::u16string_view picture, std::u16string_view locale = {});
// The same for time pictures: h hh H HH m mm s ss t tt.
std::u16string format_time_picture(date_time dt, std::u16string_view picture, std::u16string_view locale = {});

enum date_time_parts { date_part = 1, time_part = 2 };

// The locale's short (or long) date, a space, then its time without seconds
// (with seconds in the long form); `parts` picks date_part and time_part.
std::u16string format_date_time(date_time dt, bool long_form, int parts, std::u16string_view locale = {});

// Form "short" (or empty), "long", or else a picture.
std::u16string format_date_field(date_time dt, std::u16string_view form, std::u16string_view locale = {});
std::u16string format_time_field(date_time dt, std::u16string_view form, std::u16string_view locale = {});

// 0 = Monday .. 6 = Sunday.
int locale_first_day_of_week(std::u16string_view locale = {});
// The abbreviated name of day `index` (0 = Monday), cut to `length` (below 64).
std::u16string locale_day_name(int index, int length, std::u16string_view locale = {});

struct date_order {
  int order = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  char16_t separator = '/';
};
date_order locale_date_order(std::u16string_view locale = {});

struct time_format {
  bool is_24_hour = false;
  int marker_position = 0;  // 0 after the time, 1 before it
  std::u16string am, pm;    // at most 12 characters each
};
time_format locale_time_format(std::u16string_view locale = {});

}  // namespace tool
