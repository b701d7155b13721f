#pragma once
// Locale-aware number and currency texts and string comparison. Locale names
// are BCP 47 tags ("en-US"); an empty name means the user's default locale,
// and so does a name that is not usable (see is_usable_locale).

#include "tool/string.h"

struct UCollator;

namespace tool {

// Options of format_number and format_currency; every unset field falls back
// to the locale's value.
struct number_format {
  int digits = -1;         // fraction digits
  int leading_zero = 255;  // 1: "0.5", 0: ".5"
  int grouping = -1;       // group sizes as digits: 3 is 1,234,567; 32 is 12,34,567; 30 is 1234,567
  ustring decimal_separator;
  ustring thousands_separator;
  int negative_order = -1;
  int positive_order = -1;
  ustring currency_symbol;

  // Reads the options from value notation read as a map body, e.g.
  // `currency: "EUR"; precision: 0`. False when the text is not a map.
  [[nodiscard]] bool from_text(wchars text);
};

// Joins ';'-separated group sizes into the grouping number: "3;0" is 3,
// "3;2;0" is 32 and a lone "3" is 30 (a part that is not a number counts as 3).
int grouping_of_text(wchars text);

// A double in fixed notation with `digits` decimals (clamped to 0..20), the
// plain decimal text the formatters take; NaN and the infinities as
// "NaN", "Infinity" and "-Infinity", which the formatters pass through.
ustring fixed_number_text(double x, int digits);

// Formats a plain decimal number text ("-1234.5"): rounding to the fraction
// digits, grouping, separators and the negative form. Text that is not such a
// number comes back unchanged.
ustring format_number(wchars locale, wchars number,
                             const number_format& options = number_format());
// Formats a decimal number text as money: with options, by those options (see
// the defaults above); without, in the locale's own currency format.
ustring format_currency(wchars locale, wchars number,
                               const number_format* options = nullptr);

// Flags of compare_locale, as the platform names them.
enum compare_flags : unsigned {
  ignore_case = 0x1,
  ignore_nonspace = 0x2,
  ignore_symbols = 0x4,
  linguistic_ignore_case = 0x10,
  linguistic_ignore_diacritic = 0x20,
  ignore_kana_type = 0x10000,
  ignore_width = 0x20000,
  linguistic_casing = 0x8000000,
};

// Whether the name is empty or a well-formed tag of a language the locale
// data knows ("xx-YY" and "undefined" are not). Callers that must report an
// unusable locale ask this; the formatters fall back to the user's locale.
bool is_usable_locale(wchars locale);

// Collates two texts in the locale's order: -1, 0 or 1.
int compare_locale(wchars locale, unsigned flags, wchars a, wchars b);
// Presets: 0 ignores case, kana type, width and diacritics; 1 the same but
// keeps diacritics; 2 ignores kana type, width and diacritics; 3 only kana
// type and width.
int compare_locale_preset(wchars locale, int preset, wchars a, wchars b);
// The compare flags of a preset; 0 (every difference counts) for others.
unsigned compare_preset_flags(int preset);

// A collator made once for a locale and compare flags, for callers that
// compare many times with the same settings (no per-call lookup). It owns
// its collator and is used by one thread at a time; comparisons answer as
// compare_locale does, in code-unit order when the locale library refused.
class locale_collator {
 public:
  locale_collator() = default;  // code-unit order
  locale_collator(wchars locale, unsigned flags);
  ~locale_collator();
  locale_collator(const locale_collator&) = delete;
  locale_collator& operator=(const locale_collator&) = delete;
  locale_collator(locale_collator&& other) noexcept;
  locale_collator& operator=(locale_collator&& other) noexcept;

  // -1, 0 or 1.
  int compare(wchars a, wchars b) const;

 private:
  UCollator* collator_ = nullptr;
};

}  // namespace tool
