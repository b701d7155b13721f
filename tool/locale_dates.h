#pragma once
// Locale texts of dates and times: pictures, short and long forms, day names
// and the locale's date and time conventions. Locale names are BCP 47 tags
// ("en-US"); an empty name means the user's default locale.

#include "tool/date_time.h"
#include "tool/string.h"

namespace tool {

// Formats the date fields of `dt` by a date picture: d dd ddd dddd, M MM MMM
// MMMM, y yy yyyy, g gg, text in single quotes ('' is a quote); every other
// character is copied. Empty on failure.
ustring format_date_picture(date_time dt, wchars picture, wchars locale = {});
// The same for time pictures: h hh H HH m mm s ss t tt.
ustring format_time_picture(date_time dt, wchars picture, wchars locale = {});

enum date_time_parts { date_part = 1, time_part = 2 };

// The locale's short (or long) date, a space, then its time without seconds
// (with seconds in the long form); `parts` picks date_part and time_part.
ustring format_date_time(date_time dt, bool long_form, int parts, wchars locale = {});

// Form "short" (or empty), "long", or else a picture.
ustring format_date_field(date_time dt, wchars form, wchars locale = {});
ustring format_time_field(date_time dt, wchars form, wchars locale = {});

// 0 = Monday .. 6 = Sunday.
int locale_first_day_of_week(wchars locale = {});
// The abbreviated name of day `index` (0 = Monday), cut to `length` (below 64).
ustring locale_day_name(int index, int length, wchars locale = {});

struct date_order {
  int order = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  char16_t separator = '/';
};
date_order locale_date_order(wchars locale = {});

struct time_format {
  bool is_24_hour = false;
  int marker_position = 0;  // 0 after the time, 1 before it
  ustring am, pm;    // at most 12 characters each
};
time_format locale_time_format(wchars locale = {});

}  // namespace tool
