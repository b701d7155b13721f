/*
 * Checks the engine's Date built-in by running short scripts and comparing their results, as text,
 * with literal expected strings. The tables of named rows go through run_cases under a fixed UTC+1
 * zone, so local and UTC results differ by exactly one hour and a mix-up shows. A second test
 * switches the process through real zones to check daylight time changes, and a last one calls the
 * calendar helpers directly, with no engine. The TZ environment variable is state shared by the
 * whole process: SetUp saves and replaces it, tests may change it again, and TearDown puts the
 * first value back. Each change must be followed by tzset().
 */
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

#include "tests/jsengine/engine_fixture.h"
#include "jsengine/builtins/builtin_date.h"

namespace {

using namespace vjs;

// Runs in a fixed zone one hour east of Greenwich without daylight time
// (POSIX zone names count west, hence the minus), restored afterwards.
class date_test : public engine_test {
 protected:
  void SetUp() override {
    // The text is copied at once because the setenv below may invalidate the pointer that getenv
    // returned.
    if (const char* tz = std::getenv("TZ")) saved_tz = tz, had_tz = true;
    setenv("TZ", "CET-1", 1);
    tzset();
    // The base fixture starts only after the zone is in force, so nothing it sets up can see the
    // caller's zone.
    engine_test::SetUp();
  }
  void TearDown() override {
    // Mirrors SetUp: the base fixture is torn down while the test zone still applies, and only
    // then does the environment change.
    engine_test::TearDown();
    if (had_tz)
      setenv("TZ", saved_tz.c_str(), 1);
    else
      unsetenv("TZ");
    // Makes the C library reread TZ; without it later tests in this process could keep the zone of
    // this one.
    tzset();
  }
  // Meaningful only when had_tz is true.
  std::string saved_tz;
  // Tells an unset TZ from one set to an empty string, which saved_tz alone could not; the first
  // needs unsetenv, the second setenv.
  bool had_tz = false;
};

// One row: a label for failure messages, a script, and the text its last evaluated expression must
// give. Rows that expect an exception end in a catch block whose String(e) becomes that value.
// Several results are joined into one string to share a row.
struct date_case {
  const char* name;
  const char* source;
  const char* expected;
};

// Text output. Local forms are one hour ahead of UTC, so 1999-12-31T23:59:59.999Z already has the
// local year 2000. An invalid date must give the text "Invalid Date" from toISOString too, not an
// exception, while toJSON gives null for it.
const date_case format_cases[] = {
    {"toString", "new Date(0).toString()", "Thu Jan 01 1970 01:00:00 GMT+0100"},
    {"toDateString", "new Date(0).toDateString()", "Thu Jan 01 1970"},
    {"toTimeString", "new Date(0).toTimeString()", "01:00:00 GMT+0100"},
    {"toUTCString and its alias",
     "var d = new Date(0); d.toUTCString() + '|' + (Date.prototype.toGMTString === Date.prototype.toUTCString)",
     "Thu, 01 Jan 1970 00:00:00 GMT|true"},
    {"toISOString is UTC", "new Date(0).toISOString()", "1970-01-01T00:00:00.000Z"},
    {"locale forms", "var d = new Date(0); [d.toLocaleDateString(), d.toLocaleTimeString(), d.toLocaleString()].join('|')",
     "01/01/1970|01:00:00 AM|01/01/1970, 01:00:00 AM"},
    {"12-hour clock shows 12 at midnight and noon",
     "[new Date(2020, 0, 1, 0, 5).toLocaleTimeString(), new Date(2020, 0, 1, 12, 5).toLocaleTimeString(),"
     " new Date(2020, 0, 1, 23).toLocaleTimeString()].join('|')",
     "12:05:00 AM|12:05:00 PM|11:00:00 PM"},
    {"Invalid Date in every form",
     "var d = new Date(NaN); [d.toString(), d.toISOString(), d.toUTCString(), d.toLocaleString(), String(d)].join('|')",
     "Invalid Date|Invalid Date|Invalid Date|Invalid Date|Invalid Date"},
    {"years outside 0-9999", "var d = new Date(Date.UTC(10000, 0, 1)); d.toISOString()",
     "+010000-01-01T00:00:00.000Z"},
    {"negative years", "var d = new Date(Date.UTC(-1, 0, 1, 1)); d.toISOString() + '|' + d.toDateString()",
     "-000001-01-01T01:00:00.000Z|Fri Jan 01 -0001"},
    {"ISO form crosses the local date line",
     "var d = new Date(Date.UTC(1999, 11, 31, 23, 59, 59, 999)); d.toISOString() + '|' + d.getFullYear()",
     "1999-12-31T23:59:59.999Z|2000"},
    {"toJSON", "JSON.stringify([new Date(0), new Date(NaN)])", "[\"1970-01-01T00:00:00.000Z\",null]"},
    {"toJSON needs toISOString",
     "try { Date.prototype.toJSON.call({ valueOf() { return 1 } }) } catch (e) { String(e) }",
     "TypeError: object needs toISOString method"},
    {"called as a function gives the string", "typeof Date(2020) + '|' + / GMT\\+0100$/.test(Date())", "string|true"},
};

// Getters, setters, constructors and conversions. Fields overflow into the next unit: 31 January
// 2020 moved to February is 31 February, and with 29 days in that month it becomes 2 March,
// printed as "2,2". On an invalid date setFullYear(2000) starts from time zero and gives local
// midnight, 946684800000 - 3600000 = 946681200000, whereas setHours leaves it NaN.
const date_case field_cases[] = {
    {"day overflow in setMonth", "var d = new Date(2020, 0, 31); d.setMonth(1); [d.getMonth(), d.getDate()].join()",
     "2,2"},
    {"local and UTC getters",
     "var d = new Date(Date.UTC(2021, 11, 31, 23, 30, 15, 250));"
     "[d.getFullYear(), d.getMonth(), d.getDate(), d.getHours(), d.getMinutes(), d.getDay(), d.getYear(),"
     " d.getUTCFullYear(), d.getUTCHours(), d.getUTCDay(), d.getMilliseconds(), d.getTimezoneOffset()].join()",
     "2022,0,1,0,30,6,122,2021,23,5,250,-60"},
    {"two-digit years", "[Date.UTC(99), new Date(99, 0).getTime(), Date.UTC(100)].join()",
     "915148800000,915145200000,-59011459200000"},
    {"time-value range", "[new Date(8.64e15).getTime(), new Date(8.64e15 + 1).getTime(), new Date(-8.64e15).getTime()].join()",
     "8640000000000000,NaN,-8640000000000000"},
    {"TimeClip truncates and drops -0", "[new Date(1.9).getTime(), Object.is(new Date(-0.5).getTime(), 0)].join()",
     "1,true"},
    {"setters: NaN arguments and no argument",
     "var d = new Date(0); var a = d.setHours(NaN); var e = new Date(0); var b = e.setMinutes();"
     "[a, b, d.getTime(), e.getTime()].join()",
     "NaN,NaN,NaN,NaN"},
    {"setters on an invalid date give NaN and keep the date",
     "var d = new Date(NaN); [d.setHours(1), d.getTime(), d.setFullYear(2000), d.getMonth(), d.getHours()].join()",
     "NaN,NaN,946681200000,0,0"},
    {"setters convert every argument",
     "var log = []; var v = n => ({ valueOf() { log.push(n); return n } });"
     "new Date(0).setUTCHours(v(1), v(NaN), v(3)); log.join()",
     "1,NaN,3"},
    {"setYear", "var d = new Date(2000, 5, 1); d.setYear(95); var a = d.getFullYear(); d.setYear(1800);"
     " [a, d.getFullYear(), d.setYear(NaN)].join()",
     "1995,1800,NaN"},
    {"constructor forms",
     "[new Date(new Date(5)).getTime(), new Date('1970-01-01').getTime(), new Date(true).getTime(),"
     " new Date(2020, 0).getDate(), new Date(2020, 0, 1, 0, 0, 0, 0, 99).getTime(), new Date(2020, Infinity).getTime()].join()",
     "5,0,1,1,1577833200000,NaN"},
    {"Date.UTC without arguments and with one", "[Date.UTC(), Date.UTC(2017)].join()", "NaN,1483228800000"},
    {"toPrimitive hints",
     "var d = new Date(0); [d + 1, d - 1, d[Symbol.toPrimitive]('number'), typeof d[Symbol.toPrimitive]('default')].join('|')",
     "Thu Jan 01 1970 01:00:00 GMT+01001|-1|0|string"},
    {"toPrimitive refusals",
     "var r = []; try { new Date(0)[Symbol.toPrimitive]('foo') } catch (e) { r.push(String(e)) }"
     "try { Date.prototype[Symbol.toPrimitive].call(1, 'number') } catch (e) { r.push(String(e)) } r.join('|')",
     "TypeError: invalid hint|TypeError: not an object"},
    {"not a Date", "try { Date.prototype.getTime.call({}) } catch (e) { String(e) }", "TypeError: not a Date object"},
    {"prototype is not a Date", "try { Date.prototype.getTime() } catch (e) { String(e) }",
     "TypeError: not a Date object"},
    {"lengths", "[Date.length, Date.UTC.length, Date.prototype.setHours.length, Date.prototype.toJSON.length].join()",
     "7,7,4,1"},
};

// Parsing. A bare ISO date is UTC but one with a time and no offset is local: 10:00 on 2020-05-17
// is 09:00 UTC, 1589673600000 + 32400000 = 1589706000000. The text form differs, reading a missing
// offset as UTC. It accepts any first word such as "x", but needs a capitalised month, seconds and
// a four-digit offset. Long digit runs must neither wrap around nor be cut short: forty zeros
// before 1970 still give 0.
const date_case parse_cases[] = {
    {"date-only ISO is UTC", "Date.parse('2020-05-17')", "1589673600000"},
    {"ISO with a time is local", "Date.parse('2020-05-17T10:00')", "1589706000000"},
    {"space for T", "Date.parse('2020-05-17 10:00')", "NaN"},
    {"year only and year-month", "[Date.parse('2020'), Date.parse('2020-02')].join()", "1577836800000,1580515200000"},
    {"Z and offsets",
     "[Date.parse('1970-01-01T00:00Z'), Date.parse('1970-01-01T00:00+01:00'), Date.parse('1970-01-01T00:00-0130')].join()",
     "0,-3600000,5400000"},
    {"offset must end the text", "[Date.parse('1970-01-01T00:00+01:00x'), Date.parse('1970-01-01T00:00Zx'),"
     " Date.parse('1970-01-01T00:00+1')].join()", "NaN,NaN,NaN"},
    {"fraction rounds on its fourth digit",
     "[Date.parse('1970-01-01T00:00:00.0005Z'), Date.parse('1970-01-01T00:00:00.0004999Z'), Date.parse('1970-01-01T00:00:00.9Z')].join()",
     "1,0,900"},
    {"signed years", "[Date.parse('+010000-01-01'), Date.parse('-000001-01-01')].join()",
     "253402300800000,-62198755200000"},
    {"digit runs of any length", "[Date.parse('1'.repeat(30) + '-01-01'), Date.parse('0'.repeat(40) + '1970')].join()",
     "NaN,0"},
    {"outside the range", "[Date.parse('+275760-09-13T00:00:00Z'), Date.parse('+275760-09-13T00:00:00.001Z')].join()",
     "8640000000000000,NaN"},
    {"toString and toUTCString read back",
     "var d = new Date(2021, 4, 3, 14, 5, 6, 789); var s = Math.floor(d.getTime() / 1000) * 1000;"
     "[Date.parse(d.toString()) === s, Date.parse(d.toUTCString()) === s, Date.parse(d.toDateString())].join()",
     "true,true,NaN"},
    {"text form rules",
     "[Date.parse('x 17 May 2020 10:00:00'), Date.parse('x May 17 2020 10:00:00 -0200'),"
     " Date.parse('x may 17 2020 10:00:00'), Date.parse('x May 17 2020 10:00'), Date.parse('x May 17 2020 10:00:00 +020')].join()",
     "1589709600000,1589716800000,NaN,NaN,NaN"},
    {"empty and junk", "[Date.parse(''), Date.parse('junk'), Date.parse('-'), Date.parse('2020-')].join()",
     "NaN,NaN,NaN,NaN"},
};


}  // namespace

// Adds the table runner in a class of its own; googletest requires all tests of one suite to share
// a fixture class, so tests using date_test directly form another suite.
class date_fixture : public date_test {
 public:
  // Runs the rows in order within one fixture. Scripts assign every variable they read, so a row
  // does not lean on an earlier one; keep that when adding rows.
  void run_cases(const date_case* cases, size_t count) {
    for (size_t i = 0; i < count; i++) {
      SCOPED_TRACE(cases[i].name);
      // EXPECT rather than ASSERT, so a failing row does not hide the ones after it.
      EXPECT_EQ(run_script(cases[i].source, "date.js"), cases[i].expected) << cases[i].source;
    }
  }
};

TEST_F(date_fixture, string_forms) { run_cases(format_cases, std::size(format_cases)); }
TEST_F(date_fixture, fields_and_setters) { run_cases(field_cases, std::size(field_cases)); }
TEST_F(date_fixture, parse) { run_cases(parse_cases, std::size(parse_cases)); }

// Each date takes the offset its zone's rules give at that date, in both
// directions: time value, getTimezoneOffset() and getHours(). The figures
// come from another engine under the same zones; they include the skipped
// spring hour (the offset before the change applies) and the repeated
// autumn hour (the earlier instant).
struct zone_case {
  const char* zone;
  const char* date;
  // Three numbers parted by spaces: time value, offset in minutes (positive west of Greenwich),
  // local hour.
  const char* expected;
};

// The same dates run under both zones, whose changes fall on different days. In New York 02:30 on
// 10 March is skipped: the earlier offset of 300 minutes makes it 07:30 UTC, which then reads as
// 03:30 at offset 240. In Berlin 02:30 on 27 October happens twice, and the first, at offset -120,
// is 00:30 UTC.
const zone_case zone_cases[] = {
    {"America/New_York", "new Date(2024, 0, 15, 12, 0)", "1705338000000 300 12"},
    {"America/New_York", "new Date(2024, 6, 15, 12, 0)", "1721059200000 240 12"},
    {"America/New_York", "new Date(2024, 2, 10, 2, 30)", "1710055800000 240 3"},
    {"America/New_York", "new Date(2024, 10, 3, 1, 30)", "1730611800000 240 1"},
    {"America/New_York", "new Date(2024, 10, 3, 2, 30)", "1730619000000 300 2"},
    {"America/New_York", "new Date(2024, 2, 31, 2, 30)", "1711866600000 240 2"},
    {"America/New_York", "new Date(2024, 9, 27, 2, 30)", "1730010600000 240 2"},
    {"America/New_York", "new Date(Date.parse('2024-03-10T12:34'))", "1710088440000 240 12"},
    {"America/New_York", "new Date(Date.UTC(2024, 6, 1))", "1719792000000 240 20"},
    {"America/New_York", "new Date(Date.UTC(2024, 2, 31, 1, 0))", "1711846800000 240 21"},
    {"America/New_York", "new Date(Date.UTC(2024, 9, 27, 0, 30))", "1729989000000 240 20"},
    {"Europe/Berlin", "new Date(2024, 0, 15, 12, 0)", "1705316400000 -60 12"},
    {"Europe/Berlin", "new Date(2024, 6, 15, 12, 0)", "1721037600000 -120 12"},
    {"Europe/Berlin", "new Date(2024, 2, 10, 2, 30)", "1710034200000 -60 2"},
    {"Europe/Berlin", "new Date(2024, 10, 3, 1, 30)", "1730593800000 -60 1"},
    {"Europe/Berlin", "new Date(2024, 10, 3, 2, 30)", "1730597400000 -60 2"},
    {"Europe/Berlin", "new Date(2024, 2, 31, 2, 30)", "1711848600000 -120 3"},
    {"Europe/Berlin", "new Date(2024, 9, 27, 2, 30)", "1729989000000 -120 2"},
    {"Europe/Berlin", "new Date(Date.parse('2024-03-10T12:34'))", "1710070440000 -60 12"},
    {"Europe/Berlin", "new Date(Date.UTC(2024, 6, 1))", "1719792000000 -120 2"},
    {"Europe/Berlin", "new Date(Date.UTC(2024, 2, 31, 1, 0))", "1711846800000 -120 3"},
    {"Europe/Berlin", "new Date(Date.UTC(2024, 9, 27, 0, 30))", "1729989000000 -120 2"},
};

// Needs the system's zone database, since these zones are given by name and their rules are looked
// up there.
TEST_F(date_test, offsets_follow_the_zone_rules_of_each_date) {
  for (const zone_case& c : zone_cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.date);
    // The zone changes while the same fixture lives, so an offset kept from an earlier row would
    // fail here. TearDown restores the value saved before SetUp, so no cleanup is needed.
    setenv("TZ", c.zone, 1);
    tzset();
    const std::string source =
        std::string("var d = ") + c.date + "; d.getTime() + ' ' + d.getTimezoneOffset() + ' ' + d.getHours()";
    EXPECT_EQ(run_script(source, "zone.js"), c.expected);
  }
}

TEST(date_calendar, year_arithmetic) {
  // Here days counts from 1 January 1970 to 1 January of the year, negative before 1970.
  struct year_case { int64_t year; int64_t days; int64_t length; };
  // Covers the century rule (1900 is not a leap year, 2000 is) and years at or below zero, where
  // year 0 exists and is leap. Year -400 lies one full 400-year cycle of 146097 days before year
  // 0: -719528 - 146097 = -865625.
  const year_case cases[] = {{1970, 0, 365}, {1972, 730, 366}, {2000, 10957, 366}, {1900, -25567, 365},
                             {1969, -365, 365}, {0, -719528, 366}, {-1, -719893, 365}, {-400, -865625, 366}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    EXPECT_EQ(days_from_year(c.year), c.days);
    EXPECT_EQ(days_in_year(c.year), c.length);
    EXPECT_EQ(year_from_days(c.days), c.year);
    // The last day must still belong to the year. For 1969 that is -365 + 365 - 1 = -1, where
    // rounding toward zero would slip into 1970.
    EXPECT_EQ(year_from_days(c.days + c.length - 1), c.year);
  }
  // Both helpers round down, unlike the built-in operators: -1 / 4 is 0 and -1 % 7 is -1 in C++.
  // Days before 1970 depend on this.
  EXPECT_EQ(floor_div64(-1, 4), -1);
  EXPECT_EQ(floor_mod64(-1, 7), 6);
}
