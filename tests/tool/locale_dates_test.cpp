/*
 * Formats fixed dates with explicit pictures, named forms and locale defaults, and checks the
 * conventions read from the locale data: first weekday, day names, field order and 12- or 24-hour
 * clock. Most comparisons go through narrow(), which makes failure messages readable but maps text
 * outside ASCII to '?'. The expected strings depend on the installed locale data.
 */
#include "tool/locale_dates.h"

#include <gtest/gtest.h>

#include <string>

using namespace tool;

namespace {

std::string narrow(const tool::ustring& s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

date_time at(int y, int mo, int d, int h, int mi, int s) {
  date_time dt(y, mo, d, h, mi, s);
  return dt;
}

}  // namespace

TEST(locale_dates, pictures) {
  struct row {
    const char* name;
    std::u16string_view locale;
    std::u16string_view picture;
    bool time;
    std::u16string_view expected;
  };
  // Within quotes a doubled apostrophe gives a single one, and outside them '' does the same.
  // Letters of the other kind are copied as text: h stays in a date picture, d in a time picture.
  // A single t gives just the marker's first letter.
  const row rows[] = {
      {"long date", u"en-US", u"dddd, MMMM d, yyyy", false, u"Thursday, March 4, 2021"},
      {"padded", u"en-US", u"dd/MM/yy", false, u"04/03/21"},
      {"short names", u"en-US", u"ddd MMM y", false, u"Thu Mar 21"},
      {"german month", u"de-DE", u"d. MMMM yyyy", false, u"4. M\u00e4rz 2021"},
      {"quoted text", u"en-US", u"'day' d 'o''clock' ''", false, u"day 4 o'clock '"},
      {"time letters in a date picture", u"en-US", u"d h", false, u"4 h"},
      {"12-hour", u"en-US", u"hh:mm tt", true, u"01:05 PM"},
      {"24-hour", u"en-US", u"H:mm:ss", true, u"13:05:09"},
      {"marker initial", u"en-US", u"h t", true, u"1 P"},
      {"date letters in a time picture", u"en-US", u"HH 'x' d", true, u"13 x d"},
  };
  date_time dt = at(2021, 3, 4, 13, 5, 9);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    tool::ustring got = r.time ? format_time_picture(dt, r.picture, r.locale) : format_date_picture(dt, r.picture, r.locale);
    EXPECT_EQ(narrow(got), narrow(tool::ustring(tool::wchars(r.expected))));
    // Compares the full text as well, because narrow() turns any non-ASCII letter into '?' and so
    // would accept a wrong letter in place of ä.
    EXPECT_TRUE(got.equals(tool::wchars(r.expected)));
  }
}

// Hour 0 modulo 12 is 0 and has to be shown as 12, with the morning marker.
TEST(locale_dates, midnight_is_twelve_in_the_12_hour_clock) {
  EXPECT_TRUE(format_time_picture(at(2021, 3, 4, 0, 7, 0), u"h:mm tt", u"en-US") == u"12:07 AM");
}

TEST(locale_dates, dates_before_the_gregorian_reform_stay_gregorian) {
  // This day is 22 February in the Julian calendar, so a formatter that switches calendars at the
  // reform would print another date.
  date_time dt = at(1200, 2, 29, 0, 0, 0);  // a Gregorian leap day
  EXPECT_EQ(narrow(format_date_picture(dt, u"yyyy-MM-dd", u"en-US")), "1200-02-29");
  tool::ustring shortform = format_date_field(dt, u"short", u"de-DE");
  EXPECT_NE(narrow(shortform).find(narrow(u"29.02.")), std::string::npos) << narrow(shortform);
}

TEST(locale_dates, locale_forms) {
  date_time dt = at(2021, 3, 4, 10, 20, 30);
  // The short form leaves out the seconds and the full form includes them. Only fragments are
  // searched for, which leaves open what the locale puts between date and time and before the
  // marker.
  tool::ustring both = format_date_time(dt, false, date_part | time_part, u"en-US");
  EXPECT_NE(narrow(both).find(narrow(u"3/4/21")), std::string::npos) << narrow(both);
  EXPECT_NE(narrow(both).find(narrow(u"10:20")), std::string::npos) << narrow(both);
  EXPECT_EQ(narrow(both).find(narrow(u"10:20:30")), std::string::npos) << narrow(both);
  tool::ustring full = format_date_time(dt, true, date_part | time_part, u"en-US");
  EXPECT_NE(narrow(full).find(narrow(u"Thursday, March 4, 2021")), std::string::npos) << narrow(full);
  EXPECT_NE(narrow(full).find(narrow(u"10:20:30")), std::string::npos) << narrow(full);
  EXPECT_EQ(narrow(format_date_time(dt, false, date_part, u"de-DE")), "04.03.21");
  // An empty field type gives the short form, without seconds.
  EXPECT_EQ(narrow(format_time_field(dt, u"", u"de-DE")), "10:20");
  EXPECT_EQ(narrow(format_time_field(dt, u"long", u"de-DE")), "10:20:30");
  // A type that is not a known form name is used as a picture.
  EXPECT_EQ(narrow(format_date_field(dt, u"yyyy", u"de-DE")), "2021");
}

TEST(locale_dates, conventions) {
  // Weekdays count from Monday as 0, so the 6 for en-US is Sunday.
  EXPECT_EQ(locale_first_day_of_week(u"en-US"), 6);
  EXPECT_EQ(locale_first_day_of_week(u"de-DE"), 0);
  // The second argument limits the length: 2 cuts "Mon" to "Mo", while 10 still gives "Sun", since
  // the short name is the source.
  EXPECT_EQ(narrow(locale_day_name(0, 2, u"en-US")), "Mo");
  EXPECT_EQ(narrow(locale_day_name(6, 10, u"en-US")), "Sun");

  struct row {
    std::u16string_view locale;
    int order;
    char16_t separator;
  };
  // Order 0 puts the month first, 1 the day and 2 the year. "en_GB" shows that an underscore is
  // accepted in place of the hyphen.
  const row orders[] = {{u"en-US", 0, '/'}, {u"de-DE", 1, '.'}, {u"sv-SE", 2, '-'}, {u"en_GB", 1, '/'}};
  for (const auto& r : orders) {
    SCOPED_TRACE(narrow(tool::ustring(tool::wchars(r.locale))));
    date_order o = locale_date_order(r.locale);
    EXPECT_EQ(o.order, r.order);
    EXPECT_EQ(o.separator, r.separator);
  }

  time_format us = locale_time_format(u"en-US");
  EXPECT_FALSE(us.is_24_hour);
  // Position 0 puts the marker after the time; 1 puts it before, as Korean does.
  EXPECT_EQ(us.marker_position, 0);
  EXPECT_EQ(narrow(us.am), "AM");
  EXPECT_EQ(narrow(us.pm), "PM");
  EXPECT_TRUE(locale_time_format(u"de-DE").is_24_hour);
  EXPECT_EQ(locale_time_format(u"ko-KR").marker_position, 1);
}
