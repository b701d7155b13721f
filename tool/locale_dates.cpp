/*
 * Turns a date_time into locale text and answers questions about a locale's date conventions, on
 * top of ICU. Two routes lead to text: pictures are interpreted here over the split fields, with
 * ICU giving only the names, while short and long forms go to an ICU formatter that is first set
 * to GMT and a pure Gregorian calendar. The convention queries read ICU's short pattern, its
 * calendar or its name tables. ICU objects are built anew in each call, so no state is shared
 * between calls.
 */
#include "tool/locale_dates.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <memory>

#include "tool/icu_locale.h"

namespace tool {

namespace {

// Milliseconds from 1601-01-01 to 1970-01-01.
constexpr double unix_epoch_ms = 11644473600000.0;

// Borrows the characters without copying, so the text passed in must outlive the view.
std::u16string_view view(wchars s) { return std::u16string_view(s.start, static_cast<size_t>(s.size())); }
ustring out(const std::u16string& s) { return ustring(s.data(), static_cast<int32_t>(s.size())); }

std::u16string from_icu(const icu::UnicodeString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), static_cast<size_t>(s.length()));
}

// Digits are collected lowest first, padded with zeros, then written out in reverse: 5 with
// min_digits 2 collects "5", "0" and gives "05". The sign is not counted in the width, so -5 with
// min_digits 4 gives "-0005". min_digits must not exceed the 16 places of the buffer; callers here
// ask for at most 4.
void append_number(std::u16string& out, int n, int min_digits) {
  if (n < 0) {
    out.push_back('-');
    n = -n;
  }
  char16_t digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char16_t>('0' + n % 10);
    n /= 10;
  } while (n && count < 16);
  while (count < min_digits) digits[count++] = '0';
  while (count) out.push_back(digits[--count]);
}

// Counts how often `c` repeats from `i` on.
size_t run_of(std::u16string_view picture, size_t i) {
  // Starts at 1 because the character at i counts itself; i must be inside the picture. The result
  // is thus never 0, which keeps the picture loop moving forward.
  size_t n = 1;
  while (i + n < picture.size() && picture[i + n] == picture[i]) ++n;
  return n;
}

// Name tables of one locale. When ICU cannot load them, data is null and the lookups give empty
// text, except am_pm, which falls back to "AM" and "PM".
struct symbols {
  std::unique_ptr<icu::DateFormatSymbols> data;
  explicit symbols(const icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    data = std::make_unique<icu::DateFormatSymbols>(locale, status);
    if (U_FAILURE(status)) data.reset();
  }
  std::u16string month(int m, bool wide) const {
    if (!data || m < 1 || m > 12) return {};
    int32_t count = 0;
    const icu::UnicodeString* names =
        data->getMonths(count, icu::DateFormatSymbols::FORMAT,
                        wide ? icu::DateFormatSymbols::WIDE : icu::DateFormatSymbols::ABBREVIATED);
    return m - 1 < count ? from_icu(names[m - 1]) : std::u16string();
  }
  // day: 0 = Monday.
  std::u16string weekday(int day, bool wide) const {
    if (!data || day < 0 || day > 6) return {};
    int32_t count = 0;
    const icu::UnicodeString* names =
        data->getWeekdays(count, icu::DateFormatSymbols::FORMAT,
                          wide ? icu::DateFormatSymbols::WIDE : icu::DateFormatSymbols::ABBREVIATED);
    // Monday 0 becomes 2, Saturday 5 becomes 7, and Sunday 6 wraps round to 1.
    int index = day == 6 ? 1 : day + 2;  // the library counts from Sunday = 1, after an empty entry 0
    return index < count ? from_icu(names[index]) : std::u16string();
  }
  std::u16string am_pm(bool pm) const {
    if (!data) return pm ? u"PM" : u"AM";
    int32_t count = 0;
    const icu::UnicodeString* names = data->getAmPmStrings(count);
    int index = pm ? 1 : 0;
    return index < count ? from_icu(names[index]) : std::u16string();
  }
  std::u16string era(int year) const {
    if (!data) return {};
    int32_t count = 0;
    const icu::UnicodeString* names = data->getEras(count);
    // ICU lists the era before year 1 first, so year 0 and negative years take entry 0.
    int index = year > 0 ? 1 : 0;
    return index < count ? from_icu(names[index]) : std::u16string();
  }
};

enum class picture_kind { date, time };

// Interprets a picture in the platform's picture syntax over our own split
// fields, taking names from the locale library.
std::u16string format_picture(date_time dt, std::u16string_view picture, std::u16string_view locale_name,
                              picture_kind kind) {
  icu::Locale locale = icu_locale_of(locale_name);
  symbols names(locale);
  date_time::fields f = dt.split();
  std::u16string out;
  for (size_t i = 0; i < picture.size();) {
    char16_t c = picture[i];
    if (c == '\'') {
      // Quoted text; '' inside or outside quotes is one quote.
      ++i;
      // i is already past the opening quote, so a second quote here means an empty pair, which
      // stands for one literal quote.
      if (i < picture.size() && picture[i] == '\'') {
        out.push_back('\'');
        ++i;
        continue;
      }
      while (i < picture.size()) {
        if (picture[i] == '\'') {
          // A doubled quote inside quoted text gives one quote and the text goes on; a single one
          // ends it. For example, 'o''clock' gives o'clock. Without a closing quote, the rest of
          // the picture is copied as text.
          if (i + 1 < picture.size() && picture[i + 1] == '\'') {
            out.push_back('\'');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        out.push_back(picture[i++]);
      }
      continue;
    }
    // The length of the run picks the form: d and dd give the day number, ddd the abbreviated
    // weekday, dddd or more the full one.
    size_t n = run_of(picture, i);
    bool handled = true;
    if (kind == picture_kind::date) {
      switch (c) {
        case 'd':
          if (n == 1) append_number(out, f.day, 1);
          else if (n == 2) append_number(out, f.day, 2);
          else out += names.weekday(f.day_of_week, n > 3);
          break;
        case 'M':
          if (n <= 2) append_number(out, f.month, static_cast<int>(n));
          else out += names.month(f.month, n > 3);
          break;
        case 'y':
          // The remainder keeps the sign of the year, so 100 is added and the remainder taken
          // again to stay in 0 to 99: 2024 gives 24, and -5 gives 95.
          if (n == 1) append_number(out, ((f.year % 100) + 100) % 100, 1);
          else if (n == 2) append_number(out, ((f.year % 100) + 100) % 100, 2);
          else append_number(out, f.year, 4);
          break;
        case 'g': out += names.era(f.year); break;
        default: handled = false;
      }
    } else {
      switch (c) {
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        case 'h': append_number(out, f.hour % 12 == 0 ? 12 : f.hour % 12, n >= 2 ? 2 : 1); break;
        case 'H': append_number(out, f.hour, n >= 2 ? 2 : 1); break;
        case 'm': append_number(out, f.minute, n >= 2 ? 2 : 1); break;
        case 's': append_number(out, f.second, n >= 2 ? 2 : 1); break;
        case 't': {
          std::u16string marker = names.am_pm(f.hour >= 12);
          out += n == 1 ? marker.substr(0, 1) : marker;
          break;
        }
        default: handled = false;
      }
    }
    // Letters of the other kind land here too: an H in a date picture is copied as it stands, with
    // its whole run.
    if (!handled) out.append(picture.substr(i, n));
    i += n;
  }
  return out;
}

// The locale library's calendar switches to the Julian calendar before 1582;
// ours is proleptic Gregorian, and fields are formatted as given (no zone).
void prepare(icu::DateFormat& format) {
  // The formatter takes ownership of the zone. The milliseconds passed to it are built from the
  // ticks without any zone shift, so another zone would move the hours shown.
  format.adoptTimeZone(icu::TimeZone::createTimeZone(u"GMT"));
  if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(const_cast<icu::Calendar*>(format.getCalendar()))) {
    UErrorCode status = U_ZERO_ERROR;
    // The change date is in milliseconds from 1970, which puts the switch some 57,000 years before
    // it.
    gregorian->setGregorianChange(-1.8e15, status);
  }
}

std::u16string format_style(date_time dt, icu::DateFormat::EStyle date_style, icu::DateFormat::EStyle time_style,
                            std::u16string_view locale_name) {
  icu::Locale locale = icu_locale_of(locale_name);
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(date_style, time_style, locale));
  if (!format) return {};
  prepare(*format);
  icu::UnicodeString text;
  // Ticks are 100 ns units counted from 1601, so 10000 make a millisecond. Rounding down matters
  // before 1601: tick -1 becomes -1 ms, still in 1600, where truncation would give 0 and the next
  // year.
  double ms = std::floor(static_cast<double>(dt.ticks) / 10000.0) - unix_epoch_ms;
  format->format(ms, text);
  return from_icu(text);
}

icu::UnicodeString pattern_of(icu::DateFormat::EStyle date_style, icu::DateFormat::EStyle time_style,
                              const icu::Locale& locale) {
  std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateTimeInstance(date_style, time_style, locale));
  icu::UnicodeString pattern;
  // The cast also yields null when no formatter was created; the pattern then stays empty and the
  // callers' searches find nothing.
  if (auto* simple = dynamic_cast<icu::SimpleDateFormat*>(format.get())) simple->toPattern(pattern);
  return pattern;
}

}  // namespace

ustring format_date_picture(date_time dt, wchars picture, wchars locale) {
  return out(format_picture(dt, view(picture), view(locale), picture_kind::date));
}

ustring format_time_picture(date_time dt, wchars picture, wchars locale) {
  return out(format_picture(dt, view(picture), view(locale), picture_kind::time));
}

ustring format_date_time(date_time dt, bool long_form, int parts, wchars locale_name) {
  std::u16string_view locale = view(locale_name);
  std::u16string text;
  if (parts & date_part)
    text = format_style(dt, long_form ? icu::DateFormat::kFull : icu::DateFormat::kShort, icu::DateFormat::kNone,
                        locale);
  if (parts & time_part) {
    // The space is added only when a date was written, so a time alone has no leading space.
    if (!text.empty()) text.push_back(' ');
    text += format_style(dt, icu::DateFormat::kNone, long_form ? icu::DateFormat::kMedium : icu::DateFormat::kShort,
                         locale);
  }
  return out(text);
}

ustring format_date_field(date_time dt, wchars form_text, wchars locale_name) {
  std::u16string_view form = view(form_text), locale = view(locale_name);
  // The two keywords are matched exactly, before the text is taken as a picture.
  if (form.empty() || form == u"short")
    return out(format_style(dt, icu::DateFormat::kShort, icu::DateFormat::kNone, locale));
  if (form == u"long") return out(format_style(dt, icu::DateFormat::kFull, icu::DateFormat::kNone, locale));
  return out(format_picture(dt, form, locale, picture_kind::date));
}

ustring format_time_field(date_time dt, wchars form_text, wchars locale_name) {
  std::u16string_view form = view(form_text), locale = view(locale_name);
  if (form.empty() || form == u"short")
    return out(format_style(dt, icu::DateFormat::kNone, icu::DateFormat::kShort, locale));
  // Medium is the longest style used for times: it has seconds, while ICU's longer ones also print
  // a time zone, which would be the GMT set in prepare.
  if (form == u"long") return out(format_style(dt, icu::DateFormat::kNone, icu::DateFormat::kMedium, locale));
  return out(format_picture(dt, form, locale, picture_kind::time));
}

int locale_first_day_of_week(wchars locale_name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(icu_locale_of(view(locale_name)), status));
  // Sunday is the answer when ICU gives no calendar.
  if (U_FAILURE(status) || !calendar) return 6;
  int first = calendar->getFirstDayOfWeek(status);  // 1 = Sunday .. 7 = Saturday
  if (U_FAILURE(status)) return 6;
  // Turns ICU's numbering into 0 = Monday: Sunday 1 gives 6, Monday 2 gives 0, Saturday 7 gives 5.
  return (first + 5) % 7;
}

ustring locale_day_name(int index, int length, wchars locale_name) {
  symbols names(icu_locale_of(view(locale_name)));
  std::u16string name = names.weekday(index, false);
  // Must come before the cast to size_t below, where a negative length would turn into a huge one;
  // it gives an empty name instead.
  if (length < 0) length = 0;
  if (length > 63) length = 63;
  if (name.size() > static_cast<size_t>(length)) name.resize(static_cast<size_t>(length));
  return out(name);
}

date_order locale_date_order(wchars locale_name) {
  date_order result;
  icu::UnicodeString pattern = pattern_of(icu::DateFormat::kShort, icu::DateFormat::kNone, icu_locale_of(view(locale_name)));
  // Positions are -1 for a missing field. "y-MM-dd" has y first and gives 2, "dd.MM.yy" has d
  // before M and gives 1, and "M/d/yy" or an empty pattern gives 0.
  int first_y = pattern.indexOf(u'y'), first_m = pattern.indexOf(u'M'), first_d = pattern.indexOf(u'd');
  if (first_y >= 0 && (first_m < 0 || first_y < first_m) && (first_d < 0 || first_y < first_d)) result.order = 2;
  else if (first_d >= 0 && first_m >= 0 && first_d < first_m) result.order = 1;
  else result.order = 0;
  // The separator is the first character after the first field that is not a letter or a quote.
  bool in_field = false;
  for (int i = 0; i < pattern.length(); ++i) {
    char16_t c = pattern.charAt(i);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) {
      // Spaces are passed over, so "d. M. yyyy" gives a dot. When nothing qualifies, the default
      // separator stays.
      in_field = true;
    } else if (in_field && c != '\'' && c != ' ') {
      result.separator = c;
      break;
    }
  }
  return result;
}

time_format locale_time_format(wchars locale_name) {
  time_format result;
  icu::Locale locale = icu_locale_of(view(locale_name));
  icu::UnicodeString pattern = pattern_of(icu::DateFormat::kNone, icu::DateFormat::kShort, locale);
  // In ICU patterns H counts hours 0 to 23 and k 1 to 24; h and K are the 12-hour letters.
  result.is_24_hour = pattern.indexOf(u'H') >= 0 || pattern.indexOf(u'k') >= 0;
  int marker = pattern.indexOf(u'a');
  int hour = pattern.indexOf(u'h');
  if (hour < 0) hour = pattern.indexOf(u'K');
  // "a h:mm" has the marker at 0 and the hour at 2, which gives 1; "h:mm a" gives 0, as does a
  // pattern without a marker.
  result.marker_position = marker >= 0 && hour >= 0 && marker < hour ? 1 : 0;
  symbols names(locale);
  // The markers are filled in for 24-hour locales as well.
  result.am = out(names.am_pm(false).substr(0, 12));
  result.pm = out(names.am_pm(true).substr(0, 12));
  return result;
}

}  // namespace tool
