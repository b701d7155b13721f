/*
 * Checks calendar dates, HTML escaping and the markup of a month grid. Dates are parsed from text,
 * moved by days and printed back; the grid tests fill a month_view_options, render it to a string
 * and then search or count pieces of that string. Weekdays are numbered from Monday as 0, both in
 * the dates and in the first-day option.
 */
#include "html/view/month_view.h"

#include <gtest/gtest.h>

#include <string>

using html::calendar_date;
using html::month_view_options;

namespace {

std::string text_of(const tool::string& s) { return std::string(s.c_str(), size_t(s.length())); }

// Resumes one character after each match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(calendar_date, parse_cases) {
  struct row {
    const char* text;
    bool ok;
    int year, month, day;
  };
  // A text without a day parses with day 0. February 29th is accepted in 2024, while year 0, month
  // 0 and February 30th are refused.
  const row rows[] = {
      {"2024-03-05", true, 2024, 3, 5},   {"2024-2", true, 2024, 2, 0},     {"2024-13", false, 0, 0, 0},
      {"2023-02-30", false, 0, 0, 0},     {"2024-02-29", true, 2024, 2, 29}, {"0-01-01", false, 0, 0, 0},
      {"9999-12-31", true, 9999, 12, 31}, {"abc", false, 0, 0, 0},           {"", false, 0, 0, 0},
      {"2024-00-10", false, 0, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    calendar_date d;
    ASSERT_EQ(d.parse(tool::chars::from_cstr(r.text)), r.ok);
    // After a refused text the fields are not looked at.
    if (!r.ok) continue;
    EXPECT_EQ(d.year, r.year);
    EXPECT_EQ(d.month, r.month);
    EXPECT_EQ(d.day, r.day);
  }
  calendar_date today;
  // Set before parsing: the offset has to survive the parse, and the result is compared with
  // today's date for the same offset.
  today.zone_offset = 2 * 36000000000LL;
  ASSERT_TRUE(today.parse("today"));
  EXPECT_TRUE(today.is_valid());
  EXPECT_EQ(today.zone_offset, 2 * 36000000000LL);
  EXPECT_TRUE(today.same_day(calendar_date::today(today.zone_offset)));
}

TEST(calendar_date, days_carry_across_months_and_years) {
  calendar_date d;
  ASSERT_TRUE(d.parse("2023-12-31"));
  d.add_days(1);
  EXPECT_EQ(d.iso_text(), "2024-01-01");
  d.add_days(-1);
  EXPECT_EQ(d.iso_text(), "2023-12-31");
  EXPECT_EQ(d.day_of_week(), 6);  // a Sunday
  EXPECT_EQ(text_of(tool::string(d.month_name(u"de-DE"))), "Dezember");
}

TEST(html_escape, entities_and_utf8) {
  std::string out;
  html::html_escape(u"<a href=\"x\">Tom's & co</a>\u00e9\u20ac\xd83d\xde00", out);
  // U+00E9 takes two bytes and U+20AC three. The surrogate pair isn't joined into one four-byte
  // sequence; D83D alone becomes ed a0 bd.
  EXPECT_EQ(out,
            "&lt;a href=&quot;x&quot;&gt;Tom&apos;s &amp; co&lt;/a&gt;\xc3\xa9\xe2\x82\xac"
            "\xed\xa0\xbd\xed\xb8\x80");  // surrogate halves one by one
}

TEST(month_view_markup, rows_stop_after_the_last_week) {
  month_view_options o;
  o.year = 2021;
  o.month = 2;  // February 1st 2021 is a Monday
  o.first_day_of_week = 0;
  o.locale = u"en-US";
  const std::string four = text_of(*html::month_view_markup(o));
  EXPECT_EQ(four.rfind("<div.month-view.n2><table><thead></thead><tbody><tr><td.day date=\"2021-02-01\" >1</td>", 0),
            0u)
      << four;
  // 28 days starting on the first weekday fill exactly four rows.
  EXPECT_EQ(count_of(four, "<tr>"), 4u);
  EXPECT_EQ(count_of(four, ".today"), 0u);  // no today given
  EXPECT_EQ(count_of(four, ".past"), 0u);
  // Saturdays and Sundays: two in each of the four weeks.
  EXPECT_EQ(count_of(four, ".off"), 8u);

  o.first_day_of_week = 6;  // Sunday: the grid starts on January 31st
  // January 1st 2021 is a Friday, so with Sunday first, December 27th to 31st lead the grid. 5 +
  // 31 = 36 cells are one more than five rows hold, hence the six rows expected below.
  o.month = 1;
  o.year = 2021;
  o.show_month = o.show_year = o.show_week_days = 1;
  o.today_year = 2021;
  o.today_month = 1;
  o.today_day = 3;
  const std::string six = text_of(*html::month_view_markup(o));
  EXPECT_NE(six.find("<caption><span.month>January</span> <span.year>2021</span></caption>"), std::string::npos);
  EXPECT_NE(six.find("<tr.weekdays><th.weekday>Su</th><th.weekday>Mo</th>"), std::string::npos);
  // The cell collects every class that applies: a Sunday, before today, and outside the shown
  // month.
  EXPECT_NE(six.find("<td.day.off.past.other-month date=\"2020-12-27\" >27</td>"), std::string::npos);
  EXPECT_NE(six.find("<td.day.off.today date=\"2021-01-03\" >3</td>"), std::string::npos);
  // The weekday row opens with "<tr.weekdays>" and isn't counted.
  EXPECT_EQ(count_of(six, "<tr>"), 6u);
}

TEST(month_view_markup, providers) {
  month_view_options o;
  o.year = 2024;
  o.month = 3;
  o.first_day_of_week = 0;
  o.locale = u"de-DE";
  o.show_year = 1;  // without the month: no caption
  int calls = 0;
  // The class may come with or without a leading dot; both give the same cell markup. An empty
  // string adds no class, which differs from returning nullopt.
  o.day_class = [&](int32_t day, int32_t month, int32_t year) -> std::optional<tool::string> {
    ++calls;
    if (day == 5 && month == 3 && year == 2024) return tool::string("holiday");
    if (day == 6 && month == 3) return tool::string(".holiday");
    return tool::string();
  };
  o.day_content = [](int32_t day, int32_t, int32_t) -> std::optional<tool::string> {
    return day == 1 ? std::optional<tool::string>(tool::string("<b>1</b>")) : std::nullopt;
  };
  // The provider returns nullopt for days other than the 1st, and one such answer leaves the whole
  // result empty.
  EXPECT_FALSE(html::month_view_markup(o).has_value());  // the content provider ended it
  o.day_content = nullptr;
  const std::string markup = text_of(*html::month_view_markup(o));
  EXPECT_EQ(markup.find("<caption>"), std::string::npos);
  EXPECT_NE(markup.find("<td.day.holiday date=\"2024-03-05\" >5</td>"), std::string::npos);
  EXPECT_NE(markup.find("<td.day.holiday date=\"2024-03-06\" >6</td>"), std::string::npos);
  // The counter runs on over both renderings; March alone has 31 days to ask for.
  EXPECT_GT(calls, 28);
}
