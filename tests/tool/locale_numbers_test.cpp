/*
 * Checks number and currency formatting, locale-aware comparison, exact decimal text and the
 * options parsed from value notation. A number_format either overrides single conventions or
 * leaves them to the locale, and the same object is passed on to the formatting calls. Comparison
 * is tested both through compare_locale, which works from a cache kept per thread, and through
 * locale_collator objects that have to outlive that cache. Many expected strings come from the
 * locale data, so they hold only where that data has the usual conventions.
 */
#include "tool/locale_numbers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace tool;

namespace {

std::string narrow(const tool::ustring& s) {
  std::string out;
  for (char16_t c : s) {
    // Characters outside ASCII become their code in angle brackets, so a no-break space shows as
    // <160> and cannot pass for an ordinary space.
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else out += "<" + std::to_string(static_cast<int>(c)) + ">";
  }
  return out;
}

}  // namespace

// The group sizes are joined into one decimal number. A final ";0" means the last size repeats and
// is dropped, so "3;2;0" gives 32; without it a 0 is appended, so "3" gives 30, one group only.
// Unreadable text falls back to 3.
TEST(locale_numbers, grouping_text) {
  EXPECT_EQ(grouping_of_text(u"3;0"), 3);
  EXPECT_EQ(grouping_of_text(u"3;2;0"), 32);
  EXPECT_EQ(grouping_of_text(u"3"), 30);
  EXPECT_EQ(grouping_of_text(u"x;0"), 3);
  EXPECT_EQ(grouping_of_text(u"0"), 0);
}

TEST(locale_numbers, format_number_cases) {
  struct row {
    const char* name;
    std::u16string_view locale;
    std::u16string_view number;
    int digits, leading_zero, grouping, negative_order;
    const char* expected;
  };
  // -1, and 255 for leading_zero, leave the choice to the locale. Grouping 32 splits 1234567 into
  // 567, 34 and 12, while 30 splits off 567 once. Rounding must precede grouping: 999.996 gains a
  // digit and then needs a separator. Text that is not a plain decimal number comes back
  // unchanged.
  const row rows[] = {
      {"grouped", u"en-US", u"1234567", -1, 255, -1, -1, "1,234,567"},
      {"locale digits", u"en-US", u"1234.5", -1, 255, -1, -1, "1,234.50"},
      {"rounding carries", u"en-US", u"999.996", 2, 255, -1, -1, "1,000.00"},
      {"rounding down", u"en-US", u"0.124", 2, 255, -1, -1, "0.12"},
      {"no leading zero", u"en-US", u".5", 1, 0, -1, -1, ".5"},
      {"group 3 then 2", u"en-US", u"1234567", 0, 255, 32, -1, "12,34,567"},
      {"one group only", u"en-US", u"1234567", 0, 255, 30, -1, "1234,567"},
      {"no grouping", u"en-US", u"1234567", 0, 255, 0, -1, "1234567"},
      {"indian locale", u"hi-IN", u"1234567", 0, 255, -1, -1, "12,34,567"},
      {"german separators", u"de-DE", u"-1234.5", 1, 255, -1, -1, "-1.234,5"},
      {"negative in parentheses", u"en-US", u"-12", 0, 255, -1, 0, "(12)"},
      {"negative after", u"en-US", u"-12", 0, 255, -1, 4, "12 -"},
      {"not a number", u"en-US", u"12a", -1, 255, -1, -1, "12a"},
      {"exponent is not a plain number", u"en-US", u"1e5", -1, 255, -1, -1, "1e5"},
      {"empty", u"en-US", u"", -1, 255, -1, -1, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    number_format options;
    options.digits = r.digits;
    options.leading_zero = r.leading_zero;
    options.grouping = r.grouping;
    options.negative_order = r.negative_order;
    EXPECT_EQ(narrow(format_number(r.locale, r.number, options)), r.expected);
  }
}

TEST(locale_numbers, currency) {
  number_format options;
  options.currency_symbol = u"$";
  EXPECT_EQ(narrow(format_currency(u"en-US", u"1234.5", &options)), "$1,234.50");
  EXPECT_EQ(narrow(format_currency(u"en-US", u"-1234.5", &options)), "($1,234.50)");
  // From here the same options object carries explicit settings: negative order 8 is minus,
  // number, space, symbol, and positive order 3 is number, space, symbol. The locale argument
  // stays en-US, so the German-style separators come from the options alone.
  options.negative_order = 8;
  options.positive_order = 3;
  options.currency_symbol = u"EUR";
  options.decimal_separator = u",";
  options.thousands_separator = u".";
  EXPECT_EQ(narrow(format_currency(u"en-US", u"-1234.5", &options)), "-1.234,50 EUR");
  EXPECT_EQ(narrow(format_currency(u"en-US", u"7", &options)), "7,00 EUR");
  // Without options the locale's own symbol and conventions apply.
  EXPECT_EQ(narrow(format_currency(u"en-US", u"1234.5")), "$1,234.50");
  EXPECT_EQ(narrow(format_currency(u"en-US", u"abc")), "abc");
}

TEST(locale_numbers, collation_presets) {
  struct row {
    const char* name;
    int preset;
    std::u16string_view a, b;
    int expected;
  };
  // Presets 0 to 3 ignore case and accents, case only, accents only, or neither. Where case
  // counts, lower case sorts first, hence -1 for "abc" against "ABC". Width differences are
  // ignored even in preset 3.
  const row rows[] = {
      {"case ignored", 0, u"abc", u"ABC", 0},
      {"accents ignored", 0, u"resume", u"r\u00e9sum\u00e9", 0},
      {"accents kept", 1, u"resume", u"r\u00e9sum\u00e9", -1},
      {"case kept, accents ignored", 2, u"resume", u"R\u00e9sum\u00e9", -1},
      {"case kept", 3, u"abc", u"ABC", -1},
      {"width ignored", 3, u"abc", u"\uff41\uff42\uff43", 0},
      {"alphabetical", 0, u"apple", u"Banana", -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(compare_locale_preset(u"en-US", r.preset, r.a, r.b), r.expected);
  }
  EXPECT_EQ(compare_locale(u"sv-SE", 0, u"\u00e4", u"z"), 1);  // Swedish puts ä after z
  EXPECT_EQ(compare_locale(u"de-DE", 0, u"\u00e4", u"z"), -1);
  EXPECT_EQ(compare_locale(u"en-US", ignore_symbols, u"a-b", u"ab"), 0);
}

// A kept collator owns its own: it answers as compare_locale after the
// thread's cache has dropped the entry it came from and after the thread
// that made it has ended.
TEST(locale_numbers, kept_collators_outlive_the_cache_they_came_from) {
  std::vector<locale_collator> kept;
  kept.emplace_back(u"sv-SE", 0);
  // Made on another thread so that it originates in that thread's cache. The join both ends that
  // thread and keeps its write to the vector from racing with later reads.
  std::thread([&] { kept.emplace_back(u"de-DE", compare_preset_flags(1)); }).join();
  // Comparing under nine other locales fills this thread's cache with new entries; the list has to
  // stay longer than the cache for the Swedish entry to be dropped.
  const char16_t* const others[] = {u"en-US", u"fr-FR", u"ja-JP", u"es-ES", u"it-IT", u"nl-NL", u"pl-PL", u"da-DK", u"fi-FI"};
  for (const char16_t* name : others) (void)compare_locale(wchars::from_cstr(name), 0, u"a", u"b");
  EXPECT_EQ(kept[0].compare(u"\u00e4", u"z"), 1);  // Swedish puts ä after z
  EXPECT_EQ(kept[1].compare(u"a", u"A"), 0);       // accents kept, case ignored
  EXPECT_EQ(kept[1].compare(u"a", u"\u00e1"), -1);
  EXPECT_EQ(kept[1].compare(u"\u00e4", u"z"), compare_locale_preset(u"de-DE", 1, u"\u00e4", u"z"));

  // Without a collator (made empty or moved from): code-unit order.
  locale_collator moved = std::move(kept[0]);
  // The two orders disagree on this pair: Swedish puts "a" before "B", while by code units 0x61 is
  // greater than 0x42. The results show which object holds the collator after the move.
  EXPECT_EQ(moved.compare(u"a", u"B"), -1);
  EXPECT_EQ(kept[0].compare(u"a", u"B"), 1);
  EXPECT_EQ(locale_collator().compare(u"", u""), 0);
  // A preset number outside the table gives no flags.
  EXPECT_EQ(compare_preset_flags(7), 0u);
}

TEST(locale_numbers, fixed_number_text_rounds_exactly) {
  struct row {
    double x;
    int digits;
    const char* text;
  };
  // Rounding works on the binary value, not the decimal literal: 0.125 is exact and ties to the
  // even 0.12, while 2.5 becomes 2. The sign of negative zero is kept.
  const row rows[] = {
      {1234.5, 6, "1234.500000"},
      {0.125, 2, "0.12"},  // an exact tie rounds to even
      {0.135, 2, "0.14"},  // just above the tie in binary
      {2.5, 0, "2"},
      {-0.0, 1, "-0.0"},
      {1e21, 0, "1000000000000000000000"},
      {1e-7, 6, "0.000000"},
      {1.5, 40, "1.50000000000000000000"},  // at most 20 decimals
      {std::numeric_limits<double>::quiet_NaN(), 2, "NaN"},
      {-std::numeric_limits<double>::infinity(), 2, "-Infinity"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(narrow(fixed_number_text(r.x, r.digits)), r.text);
  }
  // The largest double has 309 digits before the point; the point and two decimals add 3.
  EXPECT_EQ(fixed_number_text(std::numeric_limits<double>::max(), 2).length(), 309 + 3);
}

TEST(locale_numbers, options_from_value_notation) {
  number_format options;
  // The quoted symbol keeps its trailing space, which is why the result below has a gap after EUR.
  // The parentheses come from the negative order, which the text does not set.
  ASSERT_TRUE(options.from_text(tool::wchars(u"currency: \"EUR \"; precision: 1; grouping-sep: '.'; decimal-sep: ','")));
  EXPECT_EQ(narrow(format_currency(u"en-US", u"-1234.56", &options)), "(EUR 1.234,6)");
  EXPECT_EQ(options.grouping, 3);
  EXPECT_EQ(options.leading_zero, 0);

  // Empty text is valid and fills in defaults that do not come from a locale.
  number_format defaults;
  ASSERT_TRUE(defaults.from_text(tool::wchars(u"")));
  EXPECT_EQ(narrow(defaults.currency_symbol), "$");
  EXPECT_EQ(defaults.digits, 2);
  EXPECT_EQ(narrow(format_currency(u"en-US", u"0.5", &defaults)), "$.50");  // leading zero off by default

  number_format indian;
  ASSERT_TRUE(indian.from_text(tool::wchars(u"grouping: '3;2;0'; leading-zero: true")));
  EXPECT_EQ(indian.grouping, 32);
  EXPECT_EQ(indian.leading_zero, 1);

  number_format bad;
  // The map is never closed, so parsing must report failure.
  EXPECT_FALSE(bad.from_text(tool::wchars(u"{a:")));
}

TEST(locale_numbers, unusable_names_fall_back_to_the_user_locale) {
  EXPECT_TRUE(is_usable_locale(u""));
  EXPECT_TRUE(is_usable_locale(u"de-DE"));
  // The language alone decides, so an unknown country does not make the name unusable.
  EXPECT_TRUE(is_usable_locale(u"de-XX"));  // a known language in an unknown country
  EXPECT_FALSE(is_usable_locale(u"xx-YY"));
  EXPECT_FALSE(is_usable_locale(u"undefined"));
  EXPECT_FALSE(is_usable_locale(u"d\u00e9"));
  // Compared with the result for the empty name instead of fixed text, because the user locale
  // differs between machines.
  EXPECT_EQ(narrow(format_number(u"xx-YY", u"1234.5")), narrow(format_number(u"", u"1234.5")));
  // Kept collators and conventions answer the same on every call.
  for (int i = 0; i < 3; ++i) {
    // The loop repeats the same calls so that later rounds can be answered from kept data. Preset
    // 0 ignores the accent and 3 does not, so mixing up the two kept entries would show.
    EXPECT_EQ(compare_locale_preset(u"de-DE", 0, u"a", u"\u00e1"), 0);
    EXPECT_EQ(compare_locale_preset(u"de-DE", 3, u"a", u"\u00e1"), -1);
    EXPECT_EQ(narrow(format_number(u"de-DE", u"1234.5")), "1.234,50");
  }
}
