/*
 * Does date arithmetic by way of tool::date_time and writes a month as a table of day cells. A
 * date turns into its midnight instant, is moved in ticks and is split back into fields, so
 * carries into months and years need no code here. month_view_markup clamps the month, steps back
 * to the start of the first week and then advances one cell date a day at a time. Optional
 * providers add a class or replace the content of a cell, and either can end the whole markup.
 */
#include "html/view/month_view.h"

#include <cstdio>
#include <cstring>

#include "tool/locale_dates.h"

namespace html {

namespace {

// Grid start: the first of the month stepped back until the weekday is the
// first day of the week (never more than 35 days).
calendar_date grid_start(calendar_date first, int32_t first_day_of_week) {
  first.day = 1;
  // A first day of 0 to 6 is met within six steps: a month starting on Wednesday (2) with weeks
  // from Monday (0) goes back two days. The limit of 35 ends the loop for a value no weekday
  // equals.
  for (int32_t steps = 0; steps < 35 && first.day_of_week() != first_day_of_week; ++steps) first.add_days(-1);
  return first;
}

// 24 bytes are enough for the longest 64-bit number, 20 characters with its sign, and the
// terminator.
void append_int(std::string& out, int64_t n) {
  char buffer[24];
  const int len = std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(n));
  out.append(buffer, size_t(len > 0 ? len : 0));
}

// Only 1 turns a part on, so the default of 255 hides it.
bool is_on(int32_t flag) { return flag == 1; }

}  // namespace

calendar_date calendar_date::today(int64_t zone_offset) {
  return of_instant(tool::date_time::now(), zone_offset);
}

calendar_date calendar_date::of_instant(tool::date_time utc, int64_t zone_offset) {
  calendar_date d;
  d.zone_offset = zone_offset;
  // Shifting before the split gives the local day: 23:30 UTC with an offset of one hour
  // (36,000,000,000 ticks) falls on the next day.
  d.set_from(tool::date_time(utc.ticks + zone_offset));
  return d;
}

// After a failure the day is 0, while year, month and zone keep their earlier values.
bool calendar_date::parse(tool::chars text) {
  day = 0;
  if (text == tool::chars("today") || text == tool::chars("now")) {
    const int64_t zone = zone_offset;
    *this = today(zone);
    return true;
  }
  // sscanf needs a terminated copy; dates are short.
  char buffer[64];
  // Up to 63 characters fit with the terminator; longer text is refused rather than cut.
  if (text.size() >= int32_t(sizeof buffer)) return false;
  std::memcpy(buffer, text.start, size_t(text.size()));
  buffer[text.size()] = 0;
  int y = 0, m = 0, d = 0;
  const int n = std::sscanf(buffer, "%d-%d-%d", &y, &m, &d);
  // "2024-02" fills two numbers and names a month, so the day stays 0 from above.
  if (n == 2) {
    if (m < 1 || m > 12) return false;
    year = y;
    month = m;
    return true;
  }
  if (n != 3 || m < 1 || m > 12) return false;
  // The checks run on a copy, so a date such as 2023-02-30 is refused without changing this one's
  // year or month. The copy also carries the zone offset along.
  calendar_date probe = *this;
  probe.year = y;
  probe.month = m;
  probe.day = d;
  if (!probe.is_valid()) return false;
  *this = probe;
  return true;
}

bool calendar_date::is_valid() const {
  if (year == 0 || month == 0 || day == 0) return false;
  if (year < tool::date_time::min_year || year > tool::date_time::max_year || month < 1 || month > 12) return false;
  const tool::date_time::fields f = at_midnight().split();
  // A day that does not exist in its month cannot come back from the calendar with the same three
  // fields, so the comparison rejects it.
  return f.year == year && f.month == month && f.day == day;
}

tool::date_time calendar_date::at_midnight() const {
  tool::date_time dt;
  tool::date_time::fields f;
  f.year = year;
  f.month = month;
  f.day = day;
  (void)dt.compose(f);  // a year out of range leaves the zero instant
  return dt;
}

void calendar_date::set_from(tool::date_time local) {
  const tool::date_time::fields f = local.split();
  year = f.year;
  month = f.month;
  day = f.day;
}

void calendar_date::add_days(int32_t n) {
  tool::date_time dt = at_midnight();
  // Widened to 64 bits before multiplying, since a day in 100-ns ticks is far beyond 32 bits. A
  // negative `n` steps back.
  dt.ticks += int64_t(n) * tool::date_time::ticks_per_day;
  set_from(dt);
}

int32_t calendar_date::day_of_week() const { return at_midnight().split().day_of_week; }

tool::ustring calendar_date::month_name(tool::wchars locale) const {
  calendar_date first = *this;
  // The first exists in each month, so the name is found even when the day is 0, as after parsing
  // "2024-02".
  first.day = 1;
  return tool::format_date_picture(first.at_midnight(), tool::wchars(u"MMMM"), locale);
}

std::string calendar_date::iso_text() const {
  char buffer[48];
  const int len = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", unsigned(year), unsigned(month), unsigned(day));
  return std::string(buffer, size_t(len > 0 ? len : 0));
}

void html_escape(tool::wchars text, std::string& out) {
  for (const char16_t c : text) {
    switch (c) {
      case u'"': out += "&quot;"; break;
      case u'&': out += "&amp;"; break;
      case u'\'': out += "&apos;"; break;
      case u'<': out += "&lt;"; break;
      case u'>': out += "&gt;"; break;
      default:
        // One to three UTF-8 bytes, chosen by size: U+00E9 becomes C3 A9 and U+20AC becomes E2 82
        // AC.
        if (c < 0x80) {
          out.push_back(char(c));
        } else if (c < 0x800) {
          out.push_back(char(0xC0 | (c >> 6)));
          out.push_back(char(0x80 | (c & 0x3F)));
        } else {
          out.push_back(char(0xE0 | (c >> 12)));
          out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
          out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
  }
}

std::optional<tool::string> month_view_markup(const month_view_options& o) {
  using opts = month_view_options;
  calendar_date shown;
  shown.year = o.year == opts::unset ? 0 : o.year;
  shown.month = o.month == opts::unset ? 0 : o.month;
  shown.day = 1;
  // An unset month has become 0 and so shows as January; 15 is cut to 12.
  if (shown.month < 1 || shown.month > 12) shown.month = shown.month < 1 ? 1 : 12;
  const tool::wchars locale = o.locale.chars();

  std::string out;
  out.reserve(4096);
  out += "<div.month-view.n";
  append_int(out, shown.month);
  out += ">";
  if (is_on(o.show_month)) {
    out += "<caption><span.month>";
    html_escape(shown.month_name(locale).chars(), out);
    out += "</span>";
    // The year sits inside the caption, so show_year has no effect unless show_month is on too.
    if (is_on(o.show_year)) {
      out += " <span.year>";
      append_int(out, shown.year);
      out += "</span>";
    }
    out += "</caption>";
  }
  // The unset value is negative, so it falls outside 0 to 6 and takes the locale's first day like
  // other bad values.
  const int32_t first_day =
      o.first_day_of_week >= 0 && o.first_day_of_week <= 6 ? o.first_day_of_week : tool::locale_first_day_of_week(locale);
  out += "<table><thead>";
  if (is_on(o.show_week_days)) {
    out += "<tr.weekdays>";
    for (int32_t i = 0; i < 7; ++i) {
      out += "<th.weekday>";
      // The remainder wraps the week: a first day of 6 gives 6, 0, 1 and so on up to 5.
      html_escape(tool::locale_day_name((first_day + i) % 7, 2, locale).chars(), out);
      out += "</th>";
    }
    out += "</tr>";
  }
  out += "</thead><tbody>";

  auto field = [](int32_t v) { return v == int32_t(0x80000001u) ? 0 : v; };
  // All three fields must be given, or no cell is marked as today or past.
  const bool has_today = o.today_year != opts::unset && o.today_month != opts::unset && o.today_day != opts::unset;
  calendar_date today;
  today.year = field(o.today_year);
  today.month = field(o.today_month);
  today.day = field(o.today_day);

  // The first cell may belong to the month before, and it starts a row on first_day so the columns
  // match the head.
  calendar_date cell = grid_start(shown, first_day);
  for (int32_t row = 0; row < 6; ++row) {
    out += "<tr>";
    for (int32_t i = 0; i < 7; ++i) {
      const int32_t weekday = cell.day_of_week();
      out += "<td.day";
      // Saturday is 5 and Sunday 6 whatever day the week starts on, so this tests the weekday and
      // not the column.
      if (weekday >= 5) out += ".off";
      if (has_today) {
        if (cell.same_day(today)) out += ".today";
        else if (cell.before(today)) out += ".past";
      }
      if (cell.month != shown.month || cell.year != shown.year) out += ".other-month";
      if (o.day_class) {
        const std::optional<tool::string> extra = o.day_class(cell.day, cell.month, cell.year);
        // Text built so far is dropped, so the caller gets a whole month or nothing.
        if (!extra) return std::nullopt;
        if (!extra->is_empty()) {
          // The classes are chained with dots, so "busy" and ".busy" both add ".busy".
          if ((*extra)[0] != '.') out += ".";
          out.append(extra->c_str(), size_t(extra->length()));
        }
      }
      out += " date=\"";
      out += cell.iso_text();
      out += "\" >";
      std::optional<tool::string> content;
      if (o.day_content) {
        content = o.day_content(cell.day, cell.month, cell.year);
        if (!content) return std::nullopt;
        out.append(content->c_str(), size_t(content->length()));
      } else {
        append_int(out, cell.day);
      }
      out += "</td>";
      cell.add_days(1);
    }
    out += "</tr>";
    // `cell` is already the first day of the next row here. With weeks from Monday, February 2021
    // ends after four rows, as the cell is then March 1. Six rows cover the longest case, six
    // leading days and 31 of the month.
    if (cell.month != shown.month || cell.year != shown.year) break;
  }
  out += "</tbody></table></div>";
  return tool::string(out.data(), int32_t(out.size()));
}

}  // namespace html
