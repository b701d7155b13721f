/*
 * Implements the Date constructor, its static functions and its prototype methods on top of a
 * small set of calendar routines. A Date object holds one number, the milliseconds since 1970 in
 * UTC, or NaN when invalid. Getters and string forms split that number into an array of fields
 * with date_get_fields; setters, the constructor and the parsers fill such an array and join it
 * again with date_make_time, which also clips the result to the legal range. Many methods share
 * one function and differ by a packed `magic` number from the function lists. date_init builds the
 * prototype first and then the constructor that refers to it.
 */
#include "jsengine/builtins/builtin_date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "jsengine/builtins/builtin_math.h"
#include "jsengine/builtins/builtin_util.h"
#include "jsengine/runtime/call.h"
#include "jsengine/runtime/class_table.h"
#include "jsengine/runtime/context.h"
#include "jsengine/runtime/conversion.h"
#include "jsengine/runtime/exception.h"
#include "jsengine/runtime/function_call.h"
#include "jsengine/runtime/gc.h"
#include "jsengine/runtime/native_function.h"
#include "jsengine/runtime/object.h"
#include "jsengine/runtime/property.h"
#include "jsengine/runtime/shape.h"
#include "jsengine/runtime/string.h"
#include "jsengine/runtime/utility.h"

namespace vjs {

namespace {

// Days here have a fixed length of 86400000 ms: time values leave out leap seconds, so plain
// division separates the day from the time of day.
constexpr double ms_per_day = 86400000.0;
// The legal range is 100000000 days on either side of 1970: 8.64e15 / 86400000 = 1e8. Both ends
// are themselves valid.
constexpr double max_time_value = 8.64e15;
// Years past this bound lie far outside the time-value range; checking it
// first keeps the 64-bit day arithmetic from overflowing.
constexpr double max_year_magnitude = 400000.0;

// February has its common-year length here; the loops that walk this table add the 29th day
// themselves when days_in_year gives 366.
constexpr int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Names are packed three letters each, so month m starts at m * 3: March, month 2, starts at
// offset 6. Both format_date and read_month depend on this layout.
constexpr char month_names[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
// Sunday comes first to match the weekday numbers of date_get_fields, where 0 is Sunday.
constexpr char day_names[] = "SunMonTueWedThuFriSat";

// The order is part of the interface. Values 0-6 follow the argument order of the constructor and
// the setters, so arguments can be written straight into the array, and the magic numbers in
// prototype_list contain these indexes. Moving an entry would change what those methods read or
// write.
enum date_field : int { field_year, field_month, field_day, field_hours, field_minutes, field_seconds,
                        field_ms, field_weekday, field_offset };

// Selector layout of the string forms: parts in bits 0-3, format in bits 4-7.
enum date_part : int { part_date = 1, part_time = 2 };
// The values sit in the upper half of the selector: 0x13 is format 1 with both parts, 0x32 is
// format 3 with the time part alone.
enum date_format : int { format_utc = 0, format_local = 1, format_locale = 3, format_iso = 5 };

// Local minus UTC in milliseconds at the UTC time `utc`.
double local_offset_ms_at(double utc) { return -static_cast<double>(get_timezone_offset_at(utc)) * 60000.0; }

// The UTC time of the local time `local`. Around a change of offset (at most
// one a day is assumed) a repeated local time takes the earlier instant and
// a skipped one the offset in effect before the change.
double local_to_utc(double local) {
  // One day to either side is far enough to see the offset on both sides of a nearby change. If
  // the two agree, that offset is used directly.
  const double before = local_offset_ms_at(local - ms_per_day);
  const double after = local_offset_ms_at(local + ms_per_day);
  if (before == after) return local - before;
  // A candidate fits when the instant it yields really has the offset it was computed with.
  // Example: the offset goes from +60 to +120 minutes at 01:00 UTC. Local 02:30 gives 01:30 UTC
  // with the old offset, where +120 holds, and 00:30 UTC with the new one, where +60 holds, so
  // neither fits.
  const bool before_fits = local_offset_ms_at(local - before) == before;
  const bool after_fits = local_offset_ms_at(local - after) == after;
  // Both fit when clocks go back. With +120 changing to +60 at 01:00 UTC, local 02:30 is 00:30 UTC
  // or 01:30 UTC, and the smaller one, 00:30, is returned.
  if (before_fits && after_fits) return std::min(local - before, local - after);
  if (after_fits) return local - after;
  // Reached when the old offset alone fits and also for a skipped time, where neither does: the
  // 02:30 of the forward change becomes 01:30 UTC, which then reads as 03:30 local.
  return local - before;
}

// The time value of the Date `this_value`, or -1 with the TypeError.
int this_time(JSContext* ctx, double* out, script_value this_value) {
  return date_this_value(ctx, out, this_value);
}

script_value invalid_date_string(JSContext* ctx) { return string_from_cstring(ctx, "Invalid Date"); }

// Maps 0-23 to the 12-hour clock: 0 and 12 both become 12, and 13 becomes 1. The AM or PM letter
// is chosen separately from the unreduced hour.
int clock_hours(int hours) {
  const int h = hours % 12;
  return h == 0 ? 12 : h;
}

// The text of a string form (`magic`: parts and format) for the fields.
size_t format_date(char* buf, size_t size, const double fields[date_field_count], int magic) {
  const int parts = magic & 0xf;
  const int format = (magic >> 4) & 0xf;
  const int year = static_cast<int>(fields[field_year]);
  const int month = static_cast<int>(fields[field_month]);
  const int day = static_cast<int>(fields[field_day]);
  const int hours = static_cast<int>(fields[field_hours]);
  const int minutes = static_cast<int>(fields[field_minutes]);
  const int seconds = static_cast<int>(fields[field_seconds]);
  const int ms = static_cast<int>(fields[field_ms]);
  const int weekday = static_cast<int>(fields[field_weekday]);
  const int offset = static_cast<int>(fields[field_offset]);
  // With the padding of %0*d, year -5 prints as -0005 and year 5 as 0005, so four digits remain in
  // both cases.
  const int year_width = year < 0 ? 5 : 4;  // the sign counts in the width
  const char offset_sign = offset >= 0 ? '+' : '-';
  // The sign is printed on its own, and the division into hours and minutes needs a non-negative
  // number: -210 minutes becomes '-', 03 and 30.
  const int offset_abs = offset >= 0 ? offset : -offset;
  size_t pos = 0;
  auto put = [&](const char* format_text, auto... args) {
    // snprintf returns the length the full text would have had, even when it cut the text short.
    // Limiting pos to size - 1 keeps size - pos at 1 or more, so a later call still has room for
    // its terminator and cannot wrap around.
    const int n = std::snprintf(buf + pos, size - pos, format_text, args...);
    if (n > 0) pos = std::min(size - 1, pos + static_cast<size_t>(n));
  };
  if (parts & part_date) {
    switch (format) {
      case format_utc:
        put("%.3s, %02d %.3s %0*d ", day_names + weekday * 3, day, month_names + month * 3, year_width, year);
        break;
      case format_local:
        put("%.3s %.3s %02d %0*d", day_names + weekday * 3, month_names + month * 3, day, year_width, year);
        if (parts & part_time) put("%s", " ");
        break;
      case format_locale:
        put("%02d/%02d/%0*d", month + 1, day, year_width, year);
        if (parts & part_time) put("%s", ", ");
        break;
      case format_iso:
        // ISO years outside four digits use the expanded form with a sign and six digits: 10000
        // prints as +010000 and -5 as -000005. The width of 7 includes the sign.
        if (year >= 0 && year <= 9999)
          put("%04d", year);
        else
          put("%+07d", year);
        put("-%02d-%02dT", month + 1, day);
        break;
      default:
        break;
    }
  }
  if (parts & part_time) {
    switch (format) {
      case format_utc:
        put("%02d:%02d:%02d GMT", hours, minutes, seconds);
        break;
      case format_local:
        put("%02d:%02d:%02d GMT%c%02d%02d", hours, minutes, seconds, offset_sign, offset_abs / 60, offset_abs % 60);
        break;
      case format_locale:
        put("%02d:%02d:%02d %cM", clock_hours(hours), minutes, seconds, hours < 12 ? 'A' : 'P');
        break;
      case format_iso:
        put("%02d:%02d:%02d.%03dZ", hours, minutes, seconds, ms);
        break;
      default:
        break;
    }
  }
  return pos;
}

script_value date_string_of(JSContext* ctx, double t, int magic) {
  double fields[date_field_count];
  // The format decides between UTC and local fields. With `force` false, an invalid time value
  // leaves the fields unset, so the text for invalid dates must be returned before format_date
  // reads them.
  const int format = (magic >> 4) & 0xf;
  // The ISO form is UTC, as every program reading it expects.
  if (!date_get_fields(t, fields, format != format_utc && format != format_iso, false))
    return invalid_date_string(ctx);
  char buf[64];
  const size_t length = format_date(buf, sizeof buf, fields, magic);
  return string_from_latin1(ctx, buf, length);
}

// Date.parse text reading. Digit runs accumulate in a double: any count is
// read without overflow, and a run too long for an exact value lies far
// outside the time-value range, so the result becomes NaN.
struct date_scanner {
  // The scanner borrows the text and its length; the owner must keep the buffer alive until
  // parsing ends.
  const char* text;
  size_t length;
  size_t pos = 0;

  bool at_end() const { return pos >= length; }
  // Past the end it yields '\0', which is no digit, sign or separator. This is why the digit and
  // space loops can stop at the end without a bounds test of their own.
  char peek(size_t ahead = 0) const { return pos + ahead < length ? text[pos + ahead] : '\0'; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  bool next_is(char c) const { return peek() == c; }
  bool accept(char c) {
    if (!next_is(c)) return false;
    ++pos;
    return true;
  }
  // One or more digits; false (nothing consumed) without a digit.
  bool read_digits(double* out) {
    if (!is_digit(peek())) return false;
    double v = 0;
    while (is_digit(peek())) v = v * 10 + (text[pos++] - '0');
    *out = v;
    return true;
  }
  // Exactly `count` digits.
  bool read_fixed(int count, int* out) {
    // Digits read before a failure stay consumed. That does no harm to the callers here, which
    // give up with NaN as soon as it returns false.
    int v = 0;
    for (int i = 0; i < count; i++) {
      if (!is_digit(peek())) return false;
      v = v * 10 + (text[pos++] - '0');
    }
    *out = v;
    return true;
  }
  bool read_signed(double* out) {
    // The sign is remembered and applied after the digits, because read_digits accepts digits
    // alone. A sign with no digit after it fails.
    const bool negative = next_is('-');
    if (negative || next_is('+')) ++pos;
    if (!read_digits(out)) return false;
    if (negative) *out = -*out;
    return true;
  }
  void skip_spaces() {
    while (next_is(' ')) ++pos;
  }
  // A three-letter English month name (case-sensitive).
  bool read_month(double* out) {
    // memcmp reads three bytes at once, so the remaining length has to be checked first.
    if (pos + 3 > length) return false;
    for (int m = 0; m < 12; m++) {
      if (std::memcmp(text + pos, month_names + m * 3, 3) == 0) {
        pos += 3;
        *out = m;
        return true;
      }
    }
    return false;
  }
};

// The ISO form: [sign]year[-month[-day]][Thh[:mm[:ss[.fff]]]] then nothing, 'Z'
// or an offset. Date-only forms without a zone are UTC, forms with a time local.
double parse_iso_date(date_scanner& s) {
  // Parts missing from the text keep these values: January (0), day 1, midnight. A bare "2024"
  // therefore means the first instant of that year in UTC.
  double fields[date_field_count] = {0, 0, 1, 0, 0, 0, 0, 0, 0};
  if (!s.read_signed(&fields[field_year])) return NAN;
  if (s.accept('-')) {
    if (!s.read_digits(&fields[field_month])) return NAN;
    // The text counts months from 1 and the fields from 0, so "-03" is stored as 2.
    fields[field_month] -= 1;
    if (s.accept('-') && !s.read_digits(&fields[field_day])) return NAN;
  }
  bool has_time = false;
  if (s.accept('T')) {
    has_time = true;
    if (!s.read_digits(&fields[field_hours])) return NAN;
    if (s.accept(':')) {
      if (!s.read_digits(&fields[field_minutes])) return NAN;
      if (s.accept(':')) {
        if (!s.read_digits(&fields[field_seconds])) return NAN;
        if (s.accept('.')) {
          if (!date_scanner::is_digit(s.peek())) return NAN;
          // Three digits of milliseconds, rounded on the fourth.
          int ms = 0;
          // Missing digits count as zeros, which scales short fractions: ".5" goes 5, 50, 500 and
          // ".25" ends at 250.
          for (int i = 0; i < 3; i++) ms = ms * 10 + (date_scanner::is_digit(s.peek()) ? s.text[s.pos++] - '0' : 0);
          // Rounding can reach 1000, as ".9996" does. No carry is needed here, because
          // date_make_time adds the milliseconds arithmetically and the extra second comes out by
          // itself.
          if (date_scanner::is_digit(s.peek()) && s.peek() >= '5') ms++;
          while (date_scanner::is_digit(s.peek())) s.pos++;
          fields[field_ms] = ms;
        }
      }
    }
  }
  bool local = has_time;
  double offset_minutes = 0;
  if (!s.at_end()) {
    // Any text left at this point must be a zone, and an explicit zone replaces the local-time
    // default of forms with a time. It has to end the text, or the result is NaN.
    local = false;
    if (s.accept('Z')) {
      if (!s.at_end()) return NAN;
    } else if (s.next_is('+') || s.next_is('-')) {
      const bool negative = s.text[s.pos++] == '-';
      int hours;
      int minutes;
      if (!s.read_fixed(2, &hours)) return NAN;
      // The colon is optional, so +05:30 and +0530 both give 330 minutes.
      if (s.accept(':')) {
        if (!s.read_fixed(2, &minutes)) return NAN;
      } else if (!s.read_fixed(2, &minutes)) {
        return NAN;
      }
      if (!s.at_end()) return NAN;
      offset_minutes = (negative ? -1 : 1) * (hours * 60 + minutes);
    } else {
      return NAN;
    }
  }
  const double t = date_make_time(fields, local);
  // The offset is local minus UTC, so it is subtracted: 12:00+05:30 becomes 06:30 UTC. A NaN from
  // date_make_time passes through the subtraction and the clip unchanged.
  return date_time_clip(t - offset_minutes * 60000.0);
}

// The text forms of toString and toUTCString: a skipped first word, day and
// month name in either order, year, hh:mm:ss, then an optional +hhmm or -hhmm.
double parse_text_date(date_scanner& s) {
  double fields[date_field_count] = {0, 0, 1, 0, 0, 0, 0, 0, 0};
  while (!s.at_end() && !s.next_is(' ')) s.pos++;
  // The first word, normally the weekday, has been passed over without being checked against the
  // date.
  s.skip_spaces();
  // A digit here means the toUTCString order, "Thu, 01 Jan 1970"; otherwise the toString order,
  // "Thu Jan 01 1970", is expected.
  if (date_scanner::is_digit(s.peek())) {
    if (!s.read_digits(&fields[field_day])) return NAN;
    s.skip_spaces();
    if (!s.read_month(&fields[field_month])) return NAN;
  } else {
    if (!s.read_month(&fields[field_month])) return NAN;
    s.skip_spaces();
    if (!s.read_digits(&fields[field_day])) return NAN;
  }
  s.skip_spaces();
  // The year may have a sign because format_date writes negative years with one.
  if (!s.read_signed(&fields[field_year])) return NAN;
  s.skip_spaces();
  if (!s.read_digits(&fields[field_hours]) || !s.accept(':') || !s.read_digits(&fields[field_minutes]) ||
      !s.accept(':') || !s.read_digits(&fields[field_seconds]))
    return NAN;
  double offset_minutes = 0;
  while (!s.at_end() && !s.next_is('+') && !s.next_is('-')) s.pos++;
  // The loop before this passes over words such as GMT until it finds a sign. If there is none,
  // the offset stays 0 and the fields count as UTC.
  if (!s.at_end()) {
    const bool negative = s.text[s.pos++] == '-';
    int hours;
    int minutes;
    // Exactly four digits are accepted. Text after them that does not start with a digit is
    // ignored, so a zone name in brackets may follow.
    if (!s.read_fixed(2, &hours) || !s.read_fixed(2, &minutes) || date_scanner::is_digit(s.peek())) return NAN;
    offset_minutes = (negative ? -1 : 1) * (hours * 60 + minutes);
  }
  const double t = date_make_time(fields, false);
  return date_time_clip(t - offset_minutes * 60000.0);
}

// Fields 0-6 from `count` arguments converted with ToNumber (all of them, in
// order, even after a non-finite one). Returns 0 (with `*finite` false when
// one was not finite) or -1.
int read_field_arguments(JSContext* ctx, double* fields, int count, const script_value* argv, bool* finite) {
  *finite = true;
  for (int i = 0; i < count; i++) {
    double d;
    // Conversion can run script code and throw, so an error ends the loop at once, while a mere
    // NaN or infinity is noted and the remaining arguments are still converted.
    if (to_float64(ctx, &d, argv[i]) < 0) return -1;
    if (!std::isfinite(d)) *finite = false;
    fields[i] = std::trunc(d);
  }
  return 0;
}

// The constructor's and Date.UTC's field form: year, month, day = 1, ...
double time_from_arguments(JSContext* ctx, int argc, const script_value* argv, bool local, bool* failed) {
  // The day starts at 1 and the other fields at 0, so arguments left out mean the first of the
  // month and midnight.
  double fields[date_field_count] = {0, 0, 1, 0, 0, 0, 0, 0, 0};
  bool finite;
  // Seven arguments cover year to milliseconds. The cap also keeps further arguments out of the
  // weekday and offset slots, and they are not converted.
  const int count = argc < 7 ? argc : 7;
  *failed = read_field_arguments(ctx, fields, count, argv, &finite) < 0;
  if (*failed || !finite) return NAN;
  // Two-digit years mean the 1900s: 99 becomes 1999, while 100 stays as it is. The test comes
  // after truncation, so 99.9 also becomes 1999.
  if (fields[field_year] >= 0 && fields[field_year] <= 99) fields[field_year] += 1900;
  return date_make_time(fields, local);
}

script_value date_constructor(JSContext* ctx, script_value new_target, int argc, script_value* argv, int) {
  // A call without `new` ignores its arguments and returns the current time as text, in the same
  // form as toString: format 1 with parts 3.
  if (value_is_undefined(new_target)) return date_string_of(ctx, current_time_ms(), (format_local << 4) | 3);
  double t;
  if (argc == 0) {
    t = current_time_ms();
  } else if (argc == 1) {
    // A Date argument hands over its time value directly. Going through its string form would lose
    // the milliseconds, which that form does not print.
    if (get_date_value(ctx, &t, argv[0]) == 0) {
      // Another argument is first reduced to a primitive. A string is then parsed as a date, and
      // anything else is converted to a number of milliseconds.
      const script_value primitive = to_primitive(ctx, argv[0], hint_default);
      if (value_is_exception(primitive)) return primitive;
      if (value_is_string(primitive)) {
        size_t length;
        const char* text = value_to_cstring(ctx, &length, primitive);
        release_value(ctx, primitive);
        if (!text) return value_exception;
        t = date_parse_text(text, length);
        release_cstring(ctx, text);
      } else if (to_float64_free(ctx, &t, primitive) < 0) {
        return value_exception;
      }
    }
    // Needed for a single argument, which may be an arbitrary number. The branch with several
    // arguments gets an already clipped value from date_make_time.
    t = date_time_clip(t);
  } else {
    bool failed;
    t = time_from_arguments(ctx, argc, argv, true, &failed);
    if (failed) return value_exception;
  }
  // The object is created after all argument conversions, so an exception in one of them leaves no
  // half-built Date to release.
  const script_value object = create_from_constructor(ctx, new_target, class_date);
  if (value_is_exception(object)) return object;
  if (set_object_data(ctx, object, value_from_number(t)) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

// Takes the same arguments as the field form of the constructor but reads them as UTC and returns
// the number instead of an object. With no arguments the year is missing, hence NaN.
script_value date_utc(JSContext* ctx, script_value, int argc, script_value* argv) {
  if (argc == 0) return value_nan;
  bool failed;
  const double t = time_from_arguments(ctx, argc, argv, false, &failed);
  return failed ? value_exception : value_from_number(t);
}

script_value date_now(JSContext*, script_value, int, script_value*) { return value_from_number(current_time_ms()); }

script_value date_parse(JSContext* ctx, script_value, int, script_value* argv) {
  size_t length;
  const char* text = value_to_cstring(ctx, &length, argv[0]);
  if (!text) return value_exception;
  const double t = date_parse_text(text, length);
  release_cstring(ctx, text);
  return value_from_number(t);
}

script_value date_value_of(JSContext* ctx, script_value this_value, int, script_value*) {
  double t;
  if (this_time(ctx, &t, this_value) < 0) return value_exception;
  return value_from_number(t);
}

script_value date_to_string_form(JSContext* ctx, script_value this_value, int, script_value*, int magic) {
  double t;
  if (this_time(ctx, &t, this_value) < 0) return value_exception;
  return date_string_of(ctx, t, magic);
}

// Getters: bits 0-3 local, bits 4-7 field index, bit 8 subtract 1900.
script_value date_get_field(JSContext* ctx, script_value this_value, int, script_value*, int magic) {
  double t;
  if (this_time(ctx, &t, this_value) < 0) return value_exception;
  double fields[date_field_count];
  if (!date_get_fields(t, fields, magic & 0xf, false)) return value_nan;
  double v = fields[(magic >> 4) & 0xf];
  if (magic & 0x100) v -= 1900;
  return value_from_number(v);
}

// Setters: bits 0-3 local, bits 4-7 the index after the last field set,
// bits 8-11 the first field set.
script_value date_set_field(JSContext* ctx, script_value this_value, int argc, script_value* argv, int magic) {
  double t;
  if (this_time(ctx, &t, this_value) < 0) return value_exception;
  // Example: setHours has 0x371, so it is local, starts at field 3 and ends before field 7. It
  // accepts hours, minutes, seconds and milliseconds, and fields without an argument keep their
  // current value.
  const bool local = magic & 0xf;
  const int end = (magic >> 4) & 0xf;
  const int first = (magic >> 8) & 0xf;
  double fields[date_field_count];
  // setFullYear starts an invalid date from time value 0.
  const bool valid = date_get_fields(t, fields, local, first == field_year);
  const int count = argc < end - first ? argc : end - first;
  bool finite;
  // The old fields were read before this call, because converting an argument may run script that
  // changes this very date. The new time is built from the fields as they were at the start.
  if (read_field_arguments(ctx, fields + first, count, argv, &finite) < 0) return value_exception;
  // An invalid date stays as it is (a conversion may have set it meanwhile).
  if (!valid) return value_nan;
  // A call without arguments, or with a non-finite one, makes the date invalid. Otherwise the
  // fields are joined again, and values beyond their usual range carry over, as minute 75 does
  // into the next hour.
  return date_set_value(ctx, this_value, finite && count > 0 ? date_make_time(fields, local) : NAN);
}

script_value date_set_time(JSContext* ctx, script_value this_value, int, script_value* argv) {
  double t;
  if (this_time(ctx, &t, this_value) < 0) return value_exception;
  // The first read of `t` serves as the type check and its value is overwritten here. Checking
  // first means that a wrong receiver raises its TypeError before the argument is converted.
  if (to_float64(ctx, &t, argv[0]) < 0) return value_exception;
  return date_set_value(ctx, this_value, date_time_clip(t));
}

// setYear: a year from 0 to 99 gets 1900 added; the local full year is set.
script_value date_set_year(JSContext* ctx, script_value this_value, int, script_value* argv) {
  double t;
  if (this_time(ctx, &t, this_value) < 0) return value_exception;
  double year;
  if (to_float64(ctx, &year, argv[0]) < 0) return value_exception;
  double fields[date_field_count];
  (void)date_get_fields(t, fields, true, true);
  // A non-finite year is stored as an invalid date. For a finite one, month, day and time stay as
  // they were, or come from time value 0 if the date was invalid.
  if (!std::isfinite(year)) return date_set_value(ctx, this_value, NAN);
  year = std::trunc(year);
  if (year >= 0 && year <= 99) year += 1900;
  fields[field_year] = year;
  return date_set_value(ctx, this_value, date_make_time(fields, true));
}

script_value date_get_timezone_offset(JSContext* ctx, script_value this_value, int, script_value*) {
  double t;
  if (this_time(ctx, &t, this_value) < 0) return value_exception;
  // The offset is defined for real instants alone, so an invalid date gives NaN before the zone
  // lookup.
  if (std::isnan(t)) return value_nan;
  return value_from_int32(get_timezone_offset_at(t));
}

// Works on any object, not just a Date: it looks up toISOString by name and calls it, so a
// replaced or inherited method is respected. The object reference is released on each way out.
script_value date_to_json(JSContext* ctx, script_value this_value, int, script_value*) {
  const script_value object = to_object(ctx, this_value);
  if (value_is_exception(object)) return object;
  const script_value primitive = to_primitive(ctx, object, hint_number);
  if (value_is_exception(primitive)) {
    release_value(ctx, object);
    return primitive;
  }
  // A primitive that is a non-finite number, as an invalid Date gives, becomes null. Other
  // primitives, strings included, go on to the method call.
  if (value_is_number(primitive)) {
    const double d = value_is_int(primitive) ? value_to_int32(primitive) : value_to_float64(primitive);
    if (!std::isfinite(d)) {
      release_value(ctx, object);
      return value_null;
    }
  }
  release_value(ctx, primitive);
  const script_value method = get_property_named(ctx, object, "toISOString");
  if (value_is_exception(method)) {
    release_value(ctx, object);
    return method;
  }
  if (!is_callable(ctx, method)) {
    release_value(ctx, method);
    release_value(ctx, object);
    return raise_type_error(ctx, "object needs toISOString method");
  }
  const script_value result = call_function_free(ctx, method, object, 0, nullptr);
  release_value(ctx, object);
  return result;
}

script_value date_to_primitive(JSContext* ctx, script_value this_value, int, script_value* argv) {
  if (!value_is_object(this_value)) return raise_type_error(ctx, "not an object");
  // The value -1 stands for no hint recognised, so an argument that is not a string and an unknown
  // word end in the same TypeError.
  int hint = -1;
  if (value_is_string(argv[0])) {
    size_t length;
    const char* name = value_to_cstring(ctx, &length, argv[0]);
    if (!name) return value_exception;
    // For dates "default" means string, which is why adding a Date to something with + joins text
    // instead of adding numbers.
    if (std::strcmp(name, "string") == 0 || std::strcmp(name, "default") == 0)
      hint = hint_string;
    else if (std::strcmp(name, "number") == 0 || std::strcmp(name, "integer") == 0)
      hint = hint_number;
    release_cstring(ctx, name);
  }
  if (hint < 0) return raise_type_error(ctx, "invalid hint");
  // The extra flag asks for the ordinary conversion through toString and valueOf. Without it the
  // conversion would look up this method again and recurse.
  return to_primitive(ctx, this_value, hint | hint_no_to_primitive);
}

// The last argument of the magic entries is read by the shared function, and each function has its
// own layout: 0x31 means format 3 with the date part for toLocaleDateString, field 3 in local time
// for getHours, and fields 0 to 2 in local time for setFullYear. Check the decoding function
// before copying a value.
const function_list_entry prototype_list[] = {
    list_entry_function("valueOf", date_value_of, 0),
    list_entry_function("getTime", date_value_of, 0),
    list_entry_function_magic("toString", date_to_string_form, 0, 0x13),
    list_entry_function("[Symbol.toPrimitive]", date_to_primitive, 1, property_configurable),
    list_entry_function_magic("toUTCString", date_to_string_form, 0, 0x03),
    list_entry_alias("toGMTString", "toUTCString", -1),
    list_entry_function_magic("toISOString", date_to_string_form, 0, 0x53),
    list_entry_function_magic("toDateString", date_to_string_form, 0, 0x11),
    list_entry_function_magic("toTimeString", date_to_string_form, 0, 0x12),
    list_entry_function_magic("toLocaleString", date_to_string_form, 0, 0x33),
    list_entry_function_magic("toLocaleDateString", date_to_string_form, 0, 0x31),
    list_entry_function_magic("toLocaleTimeString", date_to_string_form, 0, 0x32),
    list_entry_function("getTimezoneOffset", date_get_timezone_offset, 0),
    list_entry_function_magic("getYear", date_get_field, 0, 0x101),
    list_entry_function_magic("getFullYear", date_get_field, 0, 0x01),
    list_entry_function_magic("getUTCFullYear", date_get_field, 0, 0x00),
    list_entry_function_magic("getMonth", date_get_field, 0, 0x11),
    list_entry_function_magic("getUTCMonth", date_get_field, 0, 0x10),
    list_entry_function_magic("getDate", date_get_field, 0, 0x21),
    list_entry_function_magic("getUTCDate", date_get_field, 0, 0x20),
    list_entry_function_magic("getHours", date_get_field, 0, 0x31),
    list_entry_function_magic("getUTCHours", date_get_field, 0, 0x30),
    list_entry_function_magic("getMinutes", date_get_field, 0, 0x41),
    list_entry_function_magic("getUTCMinutes", date_get_field, 0, 0x40),
    list_entry_function_magic("getSeconds", date_get_field, 0, 0x51),
    list_entry_function_magic("getUTCSeconds", date_get_field, 0, 0x50),
    list_entry_function_magic("getMilliseconds", date_get_field, 0, 0x61),
    list_entry_function_magic("getUTCMilliseconds", date_get_field, 0, 0x60),
    list_entry_function_magic("getDay", date_get_field, 0, 0x71),
    list_entry_function_magic("getUTCDay", date_get_field, 0, 0x70),
    list_entry_function("setTime", date_set_time, 1),
    list_entry_function_magic("setMilliseconds", date_set_field, 1, 0x671),
    list_entry_function_magic("setUTCMilliseconds", date_set_field, 1, 0x670),
    list_entry_function_magic("setSeconds", date_set_field, 2, 0x571),
    list_entry_function_magic("setUTCSeconds", date_set_field, 2, 0x570),
    list_entry_function_magic("setMinutes", date_set_field, 3, 0x471),
    list_entry_function_magic("setUTCMinutes", date_set_field, 3, 0x470),
    list_entry_function_magic("setHours", date_set_field, 4, 0x371),
    list_entry_function_magic("setUTCHours", date_set_field, 4, 0x370),
    list_entry_function_magic("setDate", date_set_field, 1, 0x231),
    list_entry_function_magic("setUTCDate", date_set_field, 1, 0x230),
    list_entry_function_magic("setMonth", date_set_field, 2, 0x131),
    list_entry_function_magic("setUTCMonth", date_set_field, 2, 0x130),
    list_entry_function("setYear", date_set_year, 1),
    list_entry_function_magic("setFullYear", date_set_field, 3, 0x31),
    list_entry_function_magic("setUTCFullYear", date_set_field, 3, 0x30),
    list_entry_function("toJSON", date_to_json, 1),
};

const function_list_entry constructor_list[] = {
    list_entry_function("now", date_now, 0),
    list_entry_function("parse", date_parse, 1),
    list_entry_function("UTC", date_utc, 7),
};

}  // namespace

// C++ division rounds towards zero, which would put times before 1970 in the wrong day. For -1 /
// 86400000 the quotient is 0 with remainder -1; the signs differ, so the result becomes -1.
int64_t floor_div64(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Matches floor_div64, so a == b * quotient + remainder still holds. With a positive b the result
// lies from 0 to b - 1: -1 ms gives 86399999, the last millisecond of the day before.
int64_t floor_mod64(int64_t a, int64_t b) {
  const int64_t m = a % b;
  return (m != 0 && ((m < 0) != (b < 0))) ? m + b : m;
}

// Days from 1970-01-01 to the first day of `year`, negative for earlier years. The three quotients
// count leap days: add every fourth year, take off centuries, add back every 400th year. For 1973
// this is 365 * 3 + 1 = 1096, the 1 being the leap day of 1972.
int64_t days_from_year(int64_t year) {
  return 365 * (year - 1970) + floor_div64(year - 1969, 4) - floor_div64(year - 1901, 100) +
         floor_div64(year - 1601, 400);
}

int64_t days_in_year(int64_t year) {
  return (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) ? 366 : 365;
}

// Estimates with the mean year length of 365.2425 days, then corrects the estimate with the two
// loops. Day 365 is first estimated as 1970; since 1970 covers days 0 to 364, the second loop
// moves it to 1971.
int64_t year_from_days(int64_t days) {
  int64_t year = floor_div64(days * 10000, 3652425) + 1970;
  while (days < days_from_year(year)) year--;
  while (days >= days_from_year(year) + days_in_year(year)) year++;
  return year;
}

double date_time_clip(double t) {
  // The condition is written as a negation so that NaN, for which both comparisons are false, is
  // rejected along with values out of range.
  if (!(t >= -max_time_value && t <= max_time_value)) return NAN;
  return std::trunc(t) + 0.0;  // + 0.0 turns -0 into +0
}

double current_time_ms() {
  int64_t seconds;
  int32_t microseconds;
  (void)time_of_day(&seconds, &microseconds);
  return static_cast<double>(seconds * 1000 + microseconds / 1000);
}

int date_this_value(JSContext* ctx, double* out, script_value this_value) {
  if (get_date_value(ctx, out, this_value)) return 0;
  raise_type_error(ctx, "not a Date object");
  return -1;
}

// Stores `t` as it is, so callers clip it first or pass NaN. It checks the class itself before it
// touches object_data, and returns the new value, which is what the setters give back to script.
script_value date_set_value(JSContext* ctx, script_value this_value, double t) {
  const script_value v = value_from_number(t);
  if (JSObject* p = object_or_null(this_value); p && p->header.class_id == class_date) {
    replace_value(ctx, &p->u.object_data, v);
    return v;
  }
  return raise_type_error(ctx, "not a Date object");
}

// Splits a time value into all nine fields. For NaN it returns false and leaves them untouched,
// unless `force` asks for time value 0; that case uses no zone offset, even when `local` is set.
bool date_get_fields(double t, double fields[date_field_count], bool local, bool force) {
  int64_t offset_minutes = 0;
  if (std::isnan(t)) {
    if (!force) return false;
    t = 0;
  } else if (local) {
    // get_timezone_offset_at counts UTC minus local, so the sign is turned: for a zone two hours
    // ahead of UTC it gives -120 and the stored field is 120.
    offset_minutes = -get_timezone_offset_at(t);
  }
  const int64_t time = static_cast<int64_t>(t) + offset_minutes * 60000;
  int64_t days = floor_div64(time, 86400000);
  const int64_t in_day = floor_mod64(time, 86400000);
  fields[field_hours] = static_cast<double>(in_day / 3600000);
  fields[field_minutes] = static_cast<double>(in_day / 60000 % 60);
  fields[field_seconds] = static_cast<double>(in_day / 1000 % 60);
  fields[field_ms] = static_cast<double>(in_day % 1000);
  // Day 0, 1 January 1970, was a Thursday, which is 4 when Sunday is 0. The floored remainder
  // keeps earlier days right: day -1 gives 3, Wednesday.
  fields[field_weekday] = static_cast<double>(floor_mod64(days + 4, 7));
  const int64_t year = year_from_days(days);
  days -= days_from_year(year);
  int month = 0;
  // Takes whole months off the day count until the rest fits. Day 59 of a common year leaves 28
  // after January and 0 after February, so it is 1 March; in a leap year 28 is below 29 and it is
  // 29 February. The loop stops at 11, so what remains belongs to December.
  for (; month < 11; month++) {
    const int64_t length = month_days[month] + (month == 1 && days_in_year(year) == 366 ? 1 : 0);
    if (days < length) break;
    days -= length;
  }
  fields[field_year] = static_cast<double>(year);
  fields[field_month] = month;
  fields[field_day] = static_cast<double>(days + 1);
  fields[field_offset] = static_cast<double>(offset_minutes);
  return true;
}

double date_make_time(const double fields[date_field_count], bool local) {
  // Checks the seven fields that enter the sum. Weekday and offset are ignored here, so a setter
  // may pass them back stale.
  for (int i = 0; i < 7; i++) {
    if (!std::isfinite(fields[i])) return NAN;
  }
  // The month is normalised into the year first (MakeDay).
  const double year = fields[field_year] + std::floor(fields[field_month] / 12);
  // This test must come before the cast, since converting a double too large for int64_t is
  // undefined.
  if (std::fabs(year) > max_year_magnitude) return NAN;
  const int64_t whole_year = static_cast<int64_t>(year);
  // Clamped: rounding on huge months may leave the remainder just outside 0-11.
  const int month = std::clamp(static_cast<int>(fields[field_month] - 12 * std::floor(fields[field_month] / 12)), 0, 11);
  int64_t days = days_from_year(whole_year);
  for (int m = 0; m < month; m++) days += month_days[m] + (m == 1 && days_in_year(whole_year) == 366 ? 1 : 0);
  // The day is added as a plain number and may lie outside the month: day 0 of March is the last
  // day of February. Likewise month 14 has already become March of the next year.
  const double day = static_cast<double>(days) + fields[field_day] - 1;
  // MakeTime and MakeDate in double arithmetic, as the language defines them.
  const double time = ((fields[field_hours] * 3600000.0 + fields[field_minutes] * 60000.0) +
                       fields[field_seconds] * 1000.0) +
                      fields[field_ms];
  double t = day * ms_per_day + time;
  if (local) {
    // Limits the value before the zone lookup. The extra day leaves room for local times just past
    // the range whose UTC instant is still inside it; the final clip decides.
    if (!std::isfinite(t) || std::fabs(t) > max_time_value + ms_per_day) return NAN;
    t = local_to_utc(t);
  }
  return date_time_clip(t);
}

double date_parse_text(const char* text, size_t length) {
  if (length == 0) return NAN;
  date_scanner s{text, length};
  const char first = text[0];
  // A digit or sign selects the ISO form and anything else the text form. There is no second try:
  // a text that fails in the chosen form gives NaN.
  if (date_scanner::is_digit(first) || first == '+' || first == '-') return parse_iso_date(s);
  return parse_text_date(s);
}

// For engine code that already has a time value. It is stored without clipping, so `t` should be
// NaN or a whole number within the legal range.
script_value new_date_object(JSContext* ctx, double t) {
  const script_value object = create_object_of_class(ctx, class_date);
  if (value_is_exception(object)) return object;
  if (set_object_data(ctx, object, value_from_number(t)) < 0) {
    release_value(ctx, object);
    return value_exception;
  }
  return object;
}

int date_init(JSContext* ctx) {
  // The prototype is an ordinary object without a time value, so calling a method such as getTime
  // on Date.prototype itself raises the TypeError.
  const script_value proto = create_object_with_proto(ctx, ctx->class_prototypes[class_object], class_object);
  if (value_is_exception(proto)) return -1;
  set_class_prototype(ctx, class_date, proto);
  define_function_list(ctx, proto, prototype_list, static_cast<int>(std::size(prototype_list)));
  const script_value constructor = create_global_constructor(ctx, "Date", date_constructor, 7, proto);
  if (value_is_exception(constructor)) return -1;
  define_function_list(ctx, constructor, constructor_list, static_cast<int>(std::size(constructor_list)));
  release_value(ctx, constructor);
  // The results of define_function_list are not tested one by one; a failure there is picked up
  // here as a pending exception.
  return has_exception(ctx) ? -1 : 0;
}

}  // namespace vjs
