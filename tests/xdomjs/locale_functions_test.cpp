// toLocaleString for numbers and dates, and the Intl classes, in the three
// locales the locale services are pinned to (en-US, de-DE, ja-JP).
#include <gtest/gtest.h>

#include <string>

#include "tests/xdomjs/script_page.h"
#include "tool/date_time.h"
#include "tool/locale_dates.h"

namespace {

using xdomjs_test::script_page;

// The cases run in order in one page, so a var declared by one case can be used by those after it,
// and reordering them can break a table. A script error comes back as text beginning with "throws:
// ", which lets a table expect failures like any other result. The trace names the expression that
// failed.
void expect_cases(script_page& page, std::initializer_list<std::pair<const char*, const char*>> cases) {
  for (const auto& [call, expected] : cases) {
    SCOPED_TRACE(call);
    EXPECT_EQ(page.eval(call), expected);
  }
}

TEST(locale_functions, numbers) {
  script_page page;
  // The first case passes no locale and expects US grouping, so the document's language is fixed
  // before the table runs.
  page.doc->set_attribute(html::ATTR_LANG, u"en-US", page.view.ptr());
  // maximumFractionDigits acts as an exact count here, not as an upper limit: 1234.5 with 3 gives
  // 1,234.500, and with 0 it rounds up to 1,235. Without it two decimals are printed. The currency
  // code is put in front of the number, and the currency style without a code changes nothing. The
  // tie 0.125 rounds away from zero to 0.13.
  expect_cases(page, {
      {"(1234.5).toLocaleString()", "1,234.50"},
      {"(1234.5).toLocaleString('de-DE')", "1.234,50"},
      {"(1234.5).toLocaleString('en-US', {style: 'currency', currency: 'USD'})", "USD1,234.50"},
      {"(1234.5).toLocaleString('en-US', {style: 'currency'})", "1,234.50"},
      {"(1234.5).toLocaleString('en-US', {maximumFractionDigits: 3})", "1,234.500"},
      {"(1234.5).toLocaleString('en-US', {maximumFractionDigits: 0})", "1,235"},
      {"(-0.5).toLocaleString('en-US')", "-0.50"},
      {"(1e21).toLocaleString('en-US', {maximumFractionDigits: 0})", "1,000,000,000,000,000,000,000"},
      {"[NaN.toLocaleString('en-US'), (1/0).toLocaleString(), (-1/0).toLocaleString()].join()",
       "NaN,Infinity,-Infinity"},
      // The object is the locale name, unusable: the user's locale, two decimals of the six printed.
      {"(5).toLocaleString({style: 'currency'})", "5.00"},
      {"(0.125).toLocaleString('en-US', {maximumFractionDigits: 2})", "0.13"},
      {"Number.prototype.toLocaleString.call('x')", "NaN"},
      {"Number.prototype.toLocaleString.call(Symbol())", "throws: TypeError: number expected"},
      {"Number.prototype.toLocaleString.length", "0"},
  });
}

// The first case declares d, which the rest of the table and the evaluations after it use. A
// format picture decides the output by itself, while dateStyle and timeStyle choose the locale's
// own patterns. The options may also come first, without a locale. In the US time the character
// before PM is a narrow no-break space, so an ordinary space would not match.
TEST(locale_functions, dates) {
  script_page page;
  page.doc->set_attribute(html::ATTR_LANG, u"en-US", page.view.ptr());
  // 2024-03-05 14:07:09 UTC.
  expect_cases(page, {
      {"var d = new Date(Date.UTC(2024, 2, 5, 14, 7, 9)); d.toLocaleDateString('en-US', {timeZone: 'UTC', format: "
       "'yyyy-MM-dd'})",
       "2024-03-05"},
      {"d.toLocaleTimeString('de-DE', {timeZone: 'UTC', format: 'HH:mm'})", "14:07"},
      {"d.toLocaleString({timeZone: 'UTC', format: 'dd.MM.yyyy'})", "05.03.2024"},
      {"d.toLocaleDateString('en-US', {timeZone: 'UTC', dateStyle: 'short'})", "3/5/24"},
      {"d.toLocaleDateString('de-DE', {timeZone: 'UTC', dateStyle: 'medium'})", "05.03.24"},
      {"d.toLocaleTimeString('en-US', {timeZone: 'UTC'})", "2:07:09\u202fPM"},
      {"d.toLocaleTimeString('de-DE', {timeZone: 'UTC', timeStyle: 'short'})", "14:07"},
      {"d.toLocaleString('de-DE', {timeZone: 'UTC', dateStyle: 'short'})", "05.03.24 14:07"},
      {"d.toLocaleString('de-DE', {timeZone: 'UTC', dateStyle: 'full'})", "Dienstag, 5. März 2024 14:07:09"},
      {"new Date(NaN).toLocaleString()", "Invalid Date"},
      {"Date.prototype.toLocaleDateString.length", "0"},
  });
  // Any zone but UTC is the machine's own offset.
  const std::string utc = page.eval("d.toLocaleString('en-US', {timeZone: 'UTC', format: 'yyyy-MM-dd'}) + ' ' + "
                                    "d.toLocaleTimeString('en-US', {timeZone: 'UTC', format: 'HH:mm'})");
  // The same moment as d, but months count from 1 here and from 0 in the script, hence 3 against
  // 2. Shifting it to local time makes the expected text depend on the machine: 15:07 where the
  // offset is one hour ahead, 14:07 where it is zero. A fixed string would pass only in some
  // zones.
  tool::date_time local(2024, 3, 5, 14, 7, 9);
  local.to_local();
  const tool::ustring expected = tool::format_time_picture(local, u"HH:mm", u"en-US");
  EXPECT_EQ(page.eval("d.toLocaleTimeString('en-US', {timeZone: 'Europe/Paris', format: 'HH:mm'})"),
            std::string(tool::string(expected).c_str()));
  // The UTC text must be the same on every machine, which is why this one can be compared with a
  // literal.
  EXPECT_EQ(utc, "2024-03-05 14:07");
}

// Unlike toLocaleString, format keeps a whole number whole: 1234 gives 1.234, and only 1234.5 gets
// two decimals. Text that is not a number comes back unchanged, and 1e21 keeps its exponent form.
// The currency style needs no code here and takes the sign from the locale. The last case calls
// format on a foreign object and asks only for some non-empty text.
TEST(intl, number_format) {
  script_page page;
  expect_cases(page, {
      {"var de = new Intl.NumberFormat('de-DE'); [de.format(1234.5), de.format(1234), de.format('abc')].join('|')",
       "1.234,50|1.234|abc"},
      {"new Intl.NumberFormat('en-US', {style: 'currency'}).format(3)", "$3.00"},
      {"new Intl.NumberFormat('ja-JP').format(1e21)", "1e+21"},
      {"new Intl.NumberFormat('en-US').format(NaN)", "NaN"},
      {"Intl.NumberFormat('en-US')", "throws: TypeError: must be called with new"},
      {"Object.prototype.toString.call(new Intl.NumberFormat())", "[object NumberFormat]"},
      {"Intl.NumberFormat.length + ',' + Intl.NumberFormat.prototype.format.length", "2,1"},
      {"Intl.NumberFormat.prototype.format.call({}, 1234.5).length > 0", "true"},
  });
}

// The sensitivity decides which differences count: base ignores case and accents, accent sees only
// accents, case sees only case, and an unknown word counts both. The options may be the first
// argument, and new is optional. Numbers compare as text, so 10 sorts before 9. An unusable locale
// answers -2, which is outside the usual -1, 0 and 1 and so can be told from an ordering.
TEST(intl, collator) {
  script_page page;
  expect_cases(page, {
      {"var base = Intl.Collator({sensitivity: 'base'}); [base.compare('a', 'A'), base.compare('a', '\u00e1')].join()",
       "0,0"},
      {"var accent = new Intl.Collator('en-US', {sensitivity: 'accent'}); [accent.compare('a', 'A'), "
       "accent.compare('a', '\u00e1')].join()",
       "0,-1"},
      {"var kase = Intl.Collator('en-US', {sensitivity: 'case'}); [kase.compare('a', 'A'), kase.compare('a', "
       "'\u00e1')].join()",
       "-1,0"},
      {"var v = Intl.Collator('en-US', {sensitivity: 'nonsense'}); [v.compare('a', 'A'), v.compare('a', '\u00e1'), "
       "v.compare('A', '\u00e1'), v.compare('b', 'a'), v.compare()].join()",
       "-1,-1,-1,1,0"},
      // Texts held wide, narrow ones longer than a short buffer, and numbers read as text.
      {"var w = new Intl.Collator('en-US', {sensitivity: 'base'}); [w.compare('\u0416a', '\u0436A'), "
       "w.compare('x'.repeat(70) + 'a', 'x'.repeat(70) + 'B'), w.compare('\u0436'.repeat(70), 'x'), "
       "w.compare(10, 9)].join()",
       "0,-1,1,-1"},
      {"Intl.Collator('xx-YY').compare('a', 'b')", "-2"},
      {"Intl.Collator().compare('a', 'b')", "-1"},
      {"var detached = Intl.Collator().compare; detached('a', 'b')", "throws: TypeError: Collator instance required"},
      {"Object.prototype.toString.call(Intl.Collator())", "[object Collator]"},
      {"Intl.Collator() instanceof Intl.Collator", "true"},
  });
}

// Months passed to monthView count from 0, while the class on the outer div counts from 1, so
// month 1 gives n2. With today set to 5 March, day 4 is marked past, day 5 today, and day 6 gets
// no extra class. dayClass receives day, zero-based month and year. Its this is undefined in
// strict code and joins as an empty string, hence the trailing comma in "5,2,2024,". A
// firstDayOfWeek of 6 starts the week on Sunday, and an error thrown by a callback reaches the
// caller of monthView.
TEST(intl, date_time_format) {
  script_page page;
  expect_cases(page, {
      {"Intl.DateTimeFormat()", "throws: TypeError: must be called with new"},
      {"var f = new Intl.DateTimeFormat('en-US'); f.format('as is') + '|' + f.format(12)", "as is|12"},
      {"Object.prototype.toString.call(f)", "[object DateTimeFormat]"},
      {"f.monthView(2024, 1).indexOf('<div.month-view.n2><table>') == 0", "true"},
      {"var m = f.monthView(2024, 2, {today: new Date(2024, 2, 5), firstDayOfWeek: 0}); "
       "[/<td.day.today date=\"2024-03-05\" >5</.test(m), /<td.day.past date=\"2024-03-04\" >4</.test(m), "
       "/<td.day date=\"2024-03-06\" >6</.test(m)].join()",
       "true,true,true"},
      {"var seen = []; f.monthView(2024, 2, {dayClass: function(d, m, y) { 'use strict'; if (d == 5 && m == 2) seen.push(d, m, y, "
       "this); return d == 5 ? 'holiday' : ''; }, firstDayOfWeek: 0}).indexOf('<td.day.holiday date=\"2024-03-05\"') > 0 "
       "&& seen.join()",
       "5,2,2024,"},
      {"f.monthView(2024, 0, {showMonth: true, showYear: 1, showWeekDays: true, firstDayOfWeek: 6})"
       ".slice(0, 133)",
       "<div.month-view.n1><caption><span.month>January</span> <span.year>2024</span></caption><table><thead>"
       "<tr.weekdays><th.weekday>Su</th>"},
      {"f.monthView(2024, 0, {dayContent: function() { throw new Error('stop'); }})", "throws: Error: stop"},
  });
}

}  // namespace
